// The simulation step: how a pass is split, the process order, spawn lists
// and the element life cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fxlib/emitter_kinds.h"
#include "fxlib/force_kinds.h"
#include "fxlib/sample_effects.h"
#include "fxlib/zone.h"
#include "sim_support.h"
#include "test_objects.h"

using namespace FXLIB;
using namespace FXTest;

namespace {

struct CSplitCase {
  const char* name;
  float dt, threshold;
  uint32_t maxSteps;
  bool canSlowDown, keepElapsed, bypass;
  // Expected: steps, step time, real step time, date after the pass.
  uint32_t steps;
  float stepTime, realStepTime, date;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

}  // namespace

TEST(SimulationStep, PassSplitsIntoIntegrationSteps) {
  const CSplitCase cases[] = {
      {"slow down", 0.5f, 0.15f, 2, true, false, false, 2, 0.15f, 0.15f, 0.3f},
      {"slow down, real time", 0.5f, 0.15f, 2, true, true, false, 2, 0.15f, 0.25f, 0.5f},
      {"no slow down", 0.5f, 0.15f, 2, false, false, false, 2, 0.25f, 0.25f, 0.5f},
      {"bypass", 0.5f, 0.15f, 2, true, false, true, 4, 0.125f, 0.125f, 0.5f},
      {"dt equal to threshold", 0.15f, 0.15f, 2, true, false, false, 1, 0.15f, 0.15f, 0.15f},
      {"threshold 0", 0.5f, 0.0f, 2, true, false, false, 1, 0.5f, 0.5f, 0.5f},
      {"negative threshold", 0.5f, -1.0f, 2, true, false, false, 1, 0.5f, 0.5f, 0.5f},
      {"NaN threshold", 0.5f, kNaN, 2, true, false, false, 1, 0.5f, 0.5f, 0.5f},
      {"stored maximum 0 acts as 1", 0.5f, 0.15f, 0, true, false, false, 1, 0.15f, 0.15f, 0.15f},
      {"tiny threshold, bypass: bounded", 1.0f, 1e-30f, 2, true, false, true, CPSStepLimits::kMaxStepsPerPass,
       1.0f / CPSStepLimits::kMaxStepsPerPass, 1.0f / CPSStepLimits::kMaxStepsPerPass, 1.0f},
  };
  for (const CSplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSim sim;
    CPSLocated* located = sim.add(1);
    auto* recorder = new CStepRecorder;
    located->bind(recorder);
    CSim::put(located, Util::CVector());
    sim.system->setFlagA(CParticleSystem::AccurateIntegration, true);
    sim.system->setTimeThreshold(c.threshold, c.maxSteps, c.canSlowDown);
    sim.system->setFlagB(CParticleSystem::KeepEllapsedTimeForLife, c.keepElapsed);
    sim.system->setFlagB(CParticleSystem::BypassMaxNumSteps, c.bypass);
    sim.step(c.dt);
    ASSERT_EQ(recorder->stepTimes.size(), c.steps);
    EXPECT_FLOAT_EQ(recorder->stepTimes[0], c.stepTime);
    EXPECT_FLOAT_EQ(recorder->realStepTimes[0], c.realStepTime);
    EXPECT_NEAR(sim.system->getSystemDate(), c.date, 1e-5f);
    EXPECT_EQ(stepState().realToStepRatio, 0.0f);
    EXPECT_FALSE(stepState().inSimulation);
  }
}

// A time that is not above 0 or not finite does nothing at all.
TEST(SimulationStep, NonPositiveOrNonFiniteTimeDoesNothing) {
  for (float dt : {0.0f, -1.0f, kNaN, kInf, -kInf}) {
    CSim sim;
    CPSLocated* located = sim.add(1);
    auto* recorder = new CStepRecorder;
    located->bind(recorder);
    CSim::put(located, Util::CVector(), Util::CVector(1, 0, 0));
    const uint8_t flagsA = sim.system->getFlagsA();
    sim.step(dt);
    EXPECT_TRUE(recorder->stepTimes.empty());
    EXPECT_EQ(sim.system->getSystemDate(), 0.0f);
    EXPECT_EQ(sim.system->getFlagsA(), flagsA);
    EXPECT_EQ(located->getPos()[0], Util::CVector());
  }
}

// A located comes after the locateds that emit into it; a cycle is left out.
TEST(SimulationStep, ProcessOrderFollowsEmissionChains) {
  CSim sim;
  CPSLocated* a = sim.add(1);  // 0: emits into 2
  CPSLocated* b = sim.add(1);  // 1: emits into 0
  CPSLocated* c = sim.add(1);  // 2
  auto emitter = [](CPSLocated* from, CPSLocated* to) {
    auto* em = new CPSEmitterOmni;
    from->bind(em);
    return em->setEmittedType(to);
  };
  EXPECT_TRUE(emitter(a, c));
  EXPECT_TRUE(emitter(b, a));
  // Inside a system the setter refuses a loop (c -> b -> a -> c).
  testing::internal::CaptureStderr();
  EXPECT_FALSE(emitter(c, b));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "<CPSLocated::setEmittedType> Can't set new emitted type : this causes the system to last forever, and it "
            "has been flagged with 'BypassMaxNumIntegrationSteps'. New emitted type is not set\n");
  // A file may hold a loop: made outside a system, then attached.
  auto* d = new CPSLocated;  // 3: emits into 4
  auto* e = new CPSLocated;  // 4: emits into 3
  d->setCapacity(1);
  e->setCapacity(1);
  EXPECT_TRUE(emitter(d, e));
  EXPECT_TRUE(emitter(e, d));
  sim.system->attach(d);
  sim.system->attach(e);
  std::vector<uint32_t> order;
  sim.system->computeProcessOrder(order);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 0, 2}));
  EXPECT_FALSE(sim.system->hasFiniteDuration());

  // Stepping skips the cycle: its elements neither move nor age.
  CSim::put(d, Util::CVector(), Util::CVector(1, 0, 0));
  CSim::put(c, Util::CVector(), Util::CVector(1, 0, 0));
  sim.step(0.1f);
  EXPECT_EQ(d->getPos()[0], Util::CVector());
  EXPECT_NEAR(c->getPos()[0].x, 0.1f, 1e-6f);
  // An order shared with a system that has fewer processes skips what is missing.
  std::vector<uint32_t> shared = {7, 2, 99};
  sim.system->step(0, 0.1f, &shared);
  EXPECT_NEAR(c->getPos()[0].x, 0.2f, 1e-6f);
}

// Leftover spawns of a located are never created in another system's located
// that has the same process index.
TEST(SimulationStep, SpawnLeftoversStayWithTheirLocated) {
  CSim first;
  CPSLocated* source = first.add(1);
  CPSLocated* full = first.add(3);
  CSim::put(source, Util::CVector());
  CSim::put(full, Util::CVector());
  CSim::put(full, Util::CVector());
  for (int k = 0; k < 3; ++k) full->postNewElement(Util::CVector(5, 0, 0), Util::CVector(), *source, 0, 0, 0.0f);
  first.step(0.01f);
  EXPECT_EQ(full->getSize(), 3u);  // one created, two wait

  CSim second;
  second.add(1);
  CPSLocated* other = second.add(10);
  second.step(0.01f);
  EXPECT_EQ(other->getSize(), 0u);
  // The lists are shared by process index: the first located's leftovers
  // were dropped, not created elsewhere.
  full->deleteElement(0);
  first.step(0.01f);
  EXPECT_EQ(full->getSize(), 2u);
}

// A located of capacity 65535 or more takes no queued emission.
TEST(SimulationStep, LargeLocatedTakesNoQueuedEmission) {
  CSim sim;
  CPSLocated* source = sim.add(1);
  CPSLocated* big = sim.add(CPSStepLimits::kMaxSpawnCapacity);
  CSim::put(source, Util::CVector());
  big->postNewElement(Util::CVector(), Util::CVector(), *source, 0, 0, 0.0f);
  sim.step(0.01f);
  EXPECT_EQ(big->getSize(), 0u);
  EXPECT_TRUE(big->isSpawnListFull());
}

// Two sample effects stepped in turn, the second with a larger located that
// has a collision buffer: the shared collision records are grown for it,
// and no collision listed in the first effect's step may be reached then
// (the sanitizer build sees the write into moved records).
TEST(SimulationStep, CollisionRecordsEndWithTheirStep) {
  // Without room left by earlier tests, the large effect's first pass moves the records.
  std::vector<CPSCollisionRecord>().swap(stepState().collisions);
  TSystemPtr small(makeSampleEffect(100)), large(makeSampleEffect(5000));
  std::vector<uint32_t> smallOrder, largeOrder;
  bool collided = false;
  for (int frame = 0; frame < 200; ++frame) {
    for (auto [system, order] : {std::make_pair(small.get(), &smallOrder), std::make_pair(large.get(), &largeOrder)}) {
      system->step(0, 0.05f, order);
      ASSERT_EQ(stepState().collisionList, nullptr) << frame;
      ASSERT_EQ(stepState().collisionOwner, nullptr) << frame;
    }
    // The sample's floor catches every particle at its birth.
    for (const CPSCollisionRecord& record : stepState().collisions) collided = collided || record.zone;
  }
  EXPECT_TRUE(collided);
  EXPECT_GE(stepState().collisions.capacity(), 5000u);
}

// Removing index 3 of 5 moves element 4 into index 3 in every array.
TEST(ElementLifeCycle, RemovalMovesTheLastElement) {
  CSim sim;
  CPSLocated* located = sim.add(5);
  located->addCollisionBufferUser();
  for (int i = 0; i < 5; ++i) CSim::put(located, Util::CVector(float(i), 0, 0), Util::CVector(0, float(i), 0));
  located->enableParametricMotion();
  located->removeElement(3);
  ASSERT_EQ(located->getSize(), 4u);
  EXPECT_EQ(located->getPos()[3], Util::CVector(4, 0, 0));
  EXPECT_EQ(located->getSpeed()[3], Util::CVector(0, 4, 0));
  EXPECT_EQ(located->getParametricInfos()[3].pos, Util::CVector(4, 0, 0));
  EXPECT_EQ(located->getCollisionBuffer()->size(), 4u);
  EXPECT_EQ(located->getTime().size(), 4u);
}

// Life: a life of 2 s at date 0.5 with steps of 0.1 s skips the death test;
// an element spawned with a birth offset beyond its life is created and dies
// in the same step with its time since death.
TEST(ElementLifeCycle, AgesDeathsAndSpawnsDyingAtBirth) {
  CSim sim;
  CPSLocated* source = sim.add(1);
  CPSLocated* mortal = sim.add(10);
  mortal->setInitialLife(0.1f);
  auto* recorder = new CStepRecorder;
  mortal->bind(recorder);
  CSim::put(source, Util::CVector());
  mortal->postNewElement(Util::CVector(), Util::CVector(1, 0, 0), *source, 0, 0, 0.25f);
  mortal->postNewElement(Util::CVector(), Util::CVector(1, 0, 0), *source, 0, 0, 0.05f);
  sim.step(0.3f);
  ASSERT_EQ(recorder->deaths.size(), 1u);
  // Born 0.25 s before the end with a life of 0.1 s: dead for 0.15 s.
  EXPECT_NEAR(recorder->deaths[0], 0.15f, 1e-5f);
  ASSERT_EQ(mortal->getSize(), 1u);
  EXPECT_NEAR(mortal->getTime()[0], 0.5f, 1e-5f);
  EXPECT_NEAR(mortal->getPos()[0].x, 0.05f, 1e-6f);
  // Next step: it passes its life and moves back to where it died.
  sim.step(0.3f);
  EXPECT_EQ(mortal->getSize(), 0u);
  ASSERT_EQ(recorder->deaths.size(), 2u);
  EXPECT_NEAR(recorder->deaths[1], 0.25f, 1e-5f);

  // Skipped death test: no element of a 2 s life dies before the date allows it.
  CSim late;
  CPSLocated* aging = late.add(2);
  aging->setInitialLife(2.0f);
  CSim::put(aging, Util::CVector());
  aging->getTime()[0] = 1.5f;  // already past its life: still not tested
  late.system->setDate(0.5f);
  late.step(0.1f);
  EXPECT_EQ(aging->getSize(), 1u);
  EXPECT_NEAR(aging->getTime()[0], 1.55f, 1e-5f);

  // A negative or NaN life dies as life 0 (never immortal in a mortal located).
  for (float life : {-1.0f, kNaN}) {
    CSim s;
    CPSLocated* l = s.add(2);
    l->setInitialLife(life);
    CSim::put(l, Util::CVector());
    s.step(0.01f);
    EXPECT_EQ(l->getSize(), 0u);
  }
}

// A full located refuses new elements; limiting by distance with a ratio of
// 0 removes every element.
TEST(ElementLifeCycle, FullLocatedAndDistanceLimit) {
  CSim sim;
  CPSLocated* located = sim.add(10);
  for (int i = 0; i < 10; ++i) CSim::put(located, Util::CVector());
  EXPECT_EQ(CSim::put(located, Util::CVector()), -1);
  located->setFlag(CPSLocated::LimitedByDistance, true);
  // The viewer is at the system: ratio 1 keeps all; far away: ratio 0.
  sim.step(0.01f);
  EXPECT_EQ(located->getSize(), 10u);
  Util::CMatrix34 far;
  far.setIdentity();
  far.setTrans(Util::CVector(0, 1000, 0));
  sim.system->setViewMatrix(far.inverted());
  sim.step(0.01f);
  EXPECT_EQ(located->getSize(), 0u);
}

// A located that triggers on death makes the emitters with its trigger
// identifier emit at their next emission step.
TEST(ElementLifeCycle, TriggerOnDeath) {
  CSim sim;
  CPSLocated* dying = sim.add(2);
  dying->setInitialLife(0.05f);
  dying->setFlag(CPSLocated::TriggerOnDeath, true);
  dying->setTriggerId(0x54524947);
  CPSLocated* source = sim.add(2);
  CPSLocated* target = sim.add(10);
  auto* emitter = new CPSEmitterDirectionnal;
  source->bind(emitter);
  emitter->setEmittedType(target);
  ASSERT_TRUE(emitter->setEmissionType(CPSEmitter::externEmit));
  emitter->setExternalId(0x54524947);
  emitter->setGenNb(2);
  CSim::put(dying, Util::CVector());
  CSim::put(source, Util::CVector(1, 2, 3));
  CSim::put(source, Util::CVector(4, 5, 6));
  sim.step(0.01f);
  EXPECT_EQ(target->getSize(), 0u);
  sim.step(0.1f);  // the element dies; the trigger is pending
  sim.step(0.01f);
  EXPECT_EQ(target->getSize(), 4u);
  EXPECT_FALSE(emitter->getFlags() & CPSEmitter::EmitTriggered);
  sim.step(0.01f);
  EXPECT_EQ(target->getSize(), 4u);
}

// Finite duration follows emission loops and emitters of locateds that last
// for ever; the end delay follows chains of emitted types.
TEST(SimulationStep, FiniteDurationAndEndDelay) {
  CSim sim;
  CPSLocated* source = sim.add(2);  // lasts for ever
  CPSLocated* sparks = sim.add(10);
  sparks->setInitialLife(2.0f);
  sparks->bind(new CStepRecorder);
  auto* emitter = new CPSEmitterOmni;
  source->bind(emitter);
  ASSERT_TRUE(emitter->setEmittedType(sparks));
  CSim::put(source, Util::CVector());
  CPSLocatedBindable* culprit = nullptr;
  EXPECT_FALSE(sim.system->hasFiniteDuration(&culprit));  // regular, no maximum
  EXPECT_EQ(culprit, emitter);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sim.system->setBypassMaxNumIntegrationSteps(true));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(emitter->setMaxEmissionCount(4));
  emitter->setPeriod(0.5f);
  emitter->setEmitDelay(1.0f);
  EXPECT_TRUE(sim.system->hasFiniteDuration());
  // delay 1 + 4 emissions x 0.5 s, then the sparks' life of 2 s.
  EXPECT_FLOAT_EQ(sim.system->computeEndDelay(), 5.0f);
  ASSERT_TRUE(sim.system->setBypassMaxNumIntegrationSteps(true));
  // With bypass set, changes that would run for ever are refused.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(emitter->setMaxEmissionCount(0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "<CPSEmitter::setMaxEmissionCount> can't set max emission count to 0  \t\t\t\t\t   with the current "
            "configuration : the system has been flagged with     \t\t\t\t\t   'BypassMaxNumIntegrationSteps', and "
            "should have a finite duration.    \t\t\t\t\t   The new value is not set\n");
  EXPECT_EQ(emitter->getMaxEmissionCount(), 4u);
  EXPECT_FALSE(emitter->setEmissionType(CPSEmitter::onDeath));
  EXPECT_EQ(emitter->getEmissionType(), uint32_t(CPSEmitter::regular));
  // A mortal emitting located adds its life instead.
  source->setInitialLife(3.0f);
  EXPECT_FLOAT_EQ(sim.system->computeEndDelay(), 5.0f);
}

// A merge that would make a bypassing system run for ever is refused: this
// system is as it was, the instantiated one is deleted once.
TEST(SimulationStep, MergeMovesOrRollsBack) {
  CSim sim;
  CPSLocated* own = sim.add(2);
  own->setInitialLife(1.0f);
  ASSERT_TRUE(sim.system->setBypassMaxNumIntegrationSteps(true));
  auto* endless = new CParticleSystem;
  auto* forever = new CPSLocated;
  endless->attach(forever);
  auto* other = new CPSLocated;
  endless->attach(other);
  forever->bind(new CStepRecorder);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sim.system->merge(endless));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "<CParticleSystem::merge> Can't do the merge : this causes the system to last forever, and it has been "
            "flagged with 'BypassMaxNumIntegrationSteps'. Merge is not done.\n");
  ASSERT_EQ(sim.system->getNbProcess(), 1u);
  EXPECT_EQ(sim.system->getProcess(0), own);

  auto* finite = new CParticleSystem;
  auto* a = new CPSLocated;
  auto* b = new CPSLocated;
  finite->attach(a);
  finite->attach(b);
  a->setInitialLife(1.0f);
  b->setInitialLife(1.0f);
  auto* emitter = new CPSEmitterOmni;
  a->bind(emitter);
  emitter->setEmittedType(b);
  EXPECT_TRUE(sim.system->merge(finite));
  ASSERT_EQ(sim.system->getNbProcess(), 3u);
  EXPECT_EQ(a->getOwner(), sim.system.get());
  EXPECT_EQ(b->getIndex(), 2u);
  EXPECT_EQ(emitter->getEmittedType(), b);
}

// After many steps of a busy effect every per-element array still holds one
// entry per element.
TEST(SimulationStep, ArraysFollowTheElementCount) {
  CSim sim;
  sim.system->setFlagA(CParticleSystem::AccurateIntegration, true);
  CPSLocated* source = sim.add(3);
  CPSLocated* sparks = sim.add(200);
  CPSLocated* debris = sim.add(50);
  sparks->setInitialLife(0.7f);
  debris->setLifeScheme(new CConstMaker<float>(0.3f));
  auto* fountain = new CPSEmitterConic;
  source->bind(fountain);
  fountain->setEmittedType(sparks);
  fountain->setPeriod(0.01f);
  fountain->setGenNb(3);
  fountain->setEmitteeSpeed(4.0f);
  auto* split = new CPSSphericalEmitter;
  sparks->bind(split);
  split->setEmittedType(debris);
  split->setEmissionType(CPSEmitter::onBounce);
  auto* dust = new CPSEmitterRectangle;
  sparks->bind(dust);
  dust->setEmittedType(debris);
  dust->setEmissionType(CPSEmitter::onDeath);
  auto* gravity = new CPSGravity;
  source->bind(gravity);
  gravity->attachTarget(sparks);
  gravity->attachTarget(debris);
  auto* ground = new CPSZonePlane;
  source->bind(ground);
  ground->attachTarget(sparks);
  ground->attachTarget(debris);
  ground->setRestitution(0.6f);
  auto* kill = new CPSZoneSphere;
  source->bind(kill);
  kill->attachTarget(sparks);
  kill->setHitAction(CPSZone::destroy);
  auto* vortex = new CPSCylindricVortex;
  source->bind(vortex);
  vortex->attachTarget(debris);
  for (int i = 0; i < 3; ++i) CSim::put(source, Util::CVector(float(i) * 3, 0, 0.5f), Util::CVector());
  kill->setScale(2, 0.5f);
  uint32_t most = 0;
  for (int s = 0; s < 300; ++s) {
    sim.step(s % 7 == 0 ? 0.4f : 0.033f);
    most = std::max(most, sparks->getSize());
    for (CPSLocated* l : {source, sparks, debris}) {
      const uint32_t n = l->getSize();
      ASSERT_EQ(l->getPos().size(), n);
      ASSERT_EQ(l->getSpeed().size(), n);
      ASSERT_EQ(l->getTime().size(), n);
      ASSERT_EQ(l->getTimeIncrement().size(), n);
      ASSERT_EQ(l->getInvMass().size(), n);
      ASSERT_EQ(l->getCollisionBuffer() ? l->getCollisionBuffer()->size() : n, n);
    }
    ASSERT_EQ(split->getPhases().size(), sparks->getSize());
    ASSERT_EQ(split->getRadii().size(), sparks->getSize());
    ASSERT_EQ(dust->getBases().size(), sparks->getSize());
    ASSERT_EQ(dust->getWidths().size(), sparks->getSize());
  }
  EXPECT_GT(most, 20u);
  EXPECT_GT(debris->getSize() + sparks->getSize(), 0u);
}
