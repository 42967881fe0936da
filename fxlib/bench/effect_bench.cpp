// Effect instantiation: the sample effect with located B's capacity raised to
// 1,000 and 1,000 stored elements, made from its shape (median of 15 runs of
// 100 instances), and heap allocations of simulate once warm.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "bench/bench_timing.h"
#include "fxlib/effect_shape.h"
#include "fxlib/fx_instance.h"
#include "fxlib/fx_startup.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/sample_effects.h"
#include "util/ref_counter.h"
#include "bench/alloc_count.h"

int main() {
  Engine::registerFXClasses();
  constexpr uint32_t kElements = 1000;
  constexpr int kInstances = 100;
  Util::CSmartPtr<FXLIB::CParticleSystem> sample(FXLIB::makeSampleEffect(kElements));
  auto& b = static_cast<FXLIB::CPSLocated&>(*sample->getProcess(1));
  FXLIB::CPSNewElementInfo info;
  for (uint32_t i = 0; i < kElements; ++i) {
    info.position.set(float(i % 10), float(i / 10 % 10), float(i / 100));
    b.newElement(info);
  }
  FXLIB::CParticleSystemShape shape;
  shape.setSystem(*sample);
  const double seconds = Bench::medianSeconds(15, [&] {
    for (int i = 0; i < kInstances; ++i) Util::CSmartPtr<FXLIB::CParticleSystem> made(shape.instantiate());
  });
  Bench::report("fx_instantiate_1000", seconds / kInstances * 1e6, "us");
  Bench::report("fx_sample_1000_system_bytes", double(shape.getSystemByteCount()), "bytes");

  Engine::CFXInstance instance(nullptr, shape.instantiate());
  for (int i = 0; i < 100; ++i) instance.simulate(0.02f);  // warm: every array at its size
  const uint64_t before = g_allocations.load();
  constexpr int kSteps = 100;
  for (int i = 0; i < kSteps; ++i) instance.simulate(0.02f);
  Bench::report("fx_simulate_allocations_per_step", double(g_allocations.load() - before) / kSteps, "allocations");
  return 0;
}
