// A small simulation bench for the step tests: a system, its process order,
// locateds with elements, and a stand-in particle object that records what
// the step tells it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fxlib/bindable.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/ps_random.h"
#include "fxlib/step_state.h"
#include "util/ref_counter.h"

namespace FXTest {

using namespace FXLIB;

typedef Util::CSmartPtr<CParticleSystem> TSystemPtr;

// A particle object (type 1) that records the step times it sees, the
// deaths (time since death, -1 for an immediate deletion) and the bounces.
class CStepRecorder : public CPSLocatedBindable {
 public:
  std::vector<float> stepTimes, realStepTimes, deaths, bounces;
  std::string getClassName() const override { return "CStepRecorder"; }
  uint32_t getType() const override { return PSParticle; }
  uint32_t getPriority() const override { return PSParticlePriority; }
  bool hasParticles() const override { return getOwner() && getOwner()->getSize() > 0; }
  void step(uint32_t pass) override {
    if (pass != 0) return;
    stepTimes.push_back(stepState().stepTime);
    realStepTimes.push_back(stepState().realStepTime);
  }
  void newElement(const CPSNewElementInfo&) override {}
  void deleteElement(uint32_t) override { deaths.push_back(-1.0f); }
  void deleteElement(uint32_t, float timeSinceDeath) override { deaths.push_back(timeSinceDeath); }
  void resize(uint32_t) override {}
  void bounceOccurred(uint32_t, float t) override { bounces.push_back(t); }
};

struct CSim {
  TSystemPtr system{new CParticleSystem};
  std::vector<uint32_t> order;

  CSim() {
    // No split unless a test asks for it.
    system->setFlagA(CParticleSystem::AccurateIntegration, false);
    Random::srand(1);
  }
  CPSLocated* add(uint32_t capacity) {
    auto* located = new CPSLocated;
    system->attach(located);
    located->setCapacity(capacity);
    return located;
  }
  static int32_t put(CPSLocated* located, const Util::CVector& pos, const Util::CVector& speed = Util::CVector()) {
    CPSNewElementInfo info;
    info.position = pos;
    info.speed = speed;
    return located->newElement(info);
  }
  void step(float dt) { system->step(0, dt, &order); }
};

inline void expectVec(const Util::CVector& a, const Util::CVector& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace FXTest
