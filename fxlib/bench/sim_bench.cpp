// The simulation step at scale: one located of 100,000 particles under
// gravity bouncing on a plane zone, with a stand-in particle object that
// evaluates a colour gradient for every particle each step. Prints
// "BENCH <name> <value> <unit>" lines: particle-steps per second on one core
// (median of 7 runs) and heap allocations per step once warm.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/bench_timing.h"
#include "fxlib/bindable.h"
#include "fxlib/force_kinds.h"
#include "fxlib/located.h"
#include "fxlib/maker_color.h"
#include "fxlib/particle_system.h"
#include "fxlib/ps_random.h"
#include "fxlib/zone.h"
#include "util/ref_counter.h"
#include "bench/alloc_count.h"

using namespace FXLIB;

namespace {

const uint32_t kParticles = 100000;
const int kSteps = 100;
const int kRuns = 7;
const float kStep = 1.0f / 60.0f;

// Stands in for a particle renderer: evaluates its colour scheme for every
// element each simulation step into memory sized by the capacity.
class CColorEvaluator : public CPSLocatedBindable {
 public:
  CPSColorGradient* colors = nullptr;
  std::vector<Util::CRGBA> out;
  ~CColorEvaluator() override { delete colors; }
  std::string getClassName() const override { return "CColorEvaluator"; }
  uint32_t getType() const override { return PSParticle; }
  uint32_t getPriority() const override { return PSParticlePriority; }
  void step(uint32_t pass) override {
    if (pass == 0 && m_owner->getSize())
      colors->make(*m_owner, 0, out.data(), sizeof(Util::CRGBA), m_owner->getSize(), true, 0x10000, true);
  }
  void newElement(const CPSNewElementInfo&) override {}
  void deleteElement(uint32_t) override {}
  void resize(uint32_t capacity) override { out.resize(capacity); }
};

struct CScene {
  Util::CSmartPtr<CParticleSystem> system{new CParticleSystem};
  std::vector<uint32_t> order;
  CPSLocated* particles;

  CScene() {
    Random::srand(7);
    particles = new CPSLocated;
    system->attach(particles);
    particles->setCapacity(kParticles);
    auto* evaluator = new CColorEvaluator;
    const Util::CRGBA keys[] = {Util::CRGBA(255, 0, 0, 255), Util::CRGBA(0, 255, 0, 255), Util::CRGBA(0, 0, 255, 0)};
    evaluator->colors = new CPSColorGradient(keys, 3, 16);
    particles->bind(evaluator);
    CPSNewElementInfo info;
    auto uniform = [] { return float(Random::rand()) / float(Random::kMax); };
    for (uint32_t i = 0; i < kParticles; ++i) {
      info.position = Util::CVector(uniform() * 20 - 10, uniform() * 20 - 10, uniform() * 10 + 0.5f);
      info.speed = Util::CVector(uniform() * 2 - 1, uniform() * 2 - 1, uniform() * 4);
      particles->newElement(info);
    }
    auto* forces = new CPSLocated;
    system->attach(forces);
    CPSLocated* zones = new CPSLocated;
    system->attach(zones);
    forces->newElement(CPSNewElementInfo());
    zones->newElement(CPSNewElementInfo());
    auto* gravity = new CPSGravity(9.8f);
    forces->bind(gravity);
    gravity->attachTarget(particles);
    auto* plane = new CPSZonePlane;
    zones->bind(plane);
    plane->attachTarget(particles);
    plane->setRestitution(0.9f);
  }
  void step() { system->step(0, kStep, &order); }
};

}  // namespace

int main() {
  std::vector<double> rates;
  double allocationsPerStep = 0.0;
  for (int run = 0; run < kRuns; ++run) {
    CScene scene;
    for (int i = 0; i < 10; ++i) scene.step();  // warm: orders, step-state arrays
    const uint64_t before = g_allocations.load();
    const double s = Bench::seconds([&] {
      for (int i = 0; i < kSteps; ++i) scene.step();
    });
    allocationsPerStep = double(g_allocations.load() - before) / kSteps;
    rates.push_back(double(kParticles) * kSteps / s);
  }
  Bench::report("fx_sim_particle_steps_per_second", Bench::median(rates) / 1e6, "M/s");
  Bench::report("fx_sim_allocations_per_step", allocationsPerStep, "allocations");
  return 0;
}
