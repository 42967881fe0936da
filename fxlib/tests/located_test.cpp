#include "fxlib/located.h"
#include "fxlib/step_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fxlib/particle_system.h"
#include "test_objects.h"
#include "util/ref_counter.h"

using namespace FXLIB;
using namespace FXTest;

namespace {

CPSNewElementInfo at(float x, float speedX = 0.0f) {
  CPSNewElementInfo info;
  info.position = Util::CVector(x, 0, 0);
  info.speed = Util::CVector(speedX, 0, 0);
  return info;
}

}  // namespace

TEST(Located, CreatedEmptyLastingForEver) {
  CPSLocated located;
  EXPECT_EQ(located.getSize(), 0u);
  EXPECT_EQ(located.getMaxSize(), 1u);
  EXPECT_TRUE(located.getLastForever());
  EXPECT_EQ(located.getTriggerId(), CPSLocated::kNoTriggerId);
  EXPECT_EQ(located.getClassName(), "CPSLocated");
  EXPECT_EQ(located.getLongestLife(), -1.0f);
}

// Elements 0..4 created, index 3 removed: element 4 moves into 3 in every
// array, in the bound objects and in their memory makers.
TEST(Located, RemovalKeepsEveryArrayInStep) {
  CPSLocated emitterLocated;
  CPSLocated located;
  located.setCapacity(10);
  auto* object = new CTestBindable;
  auto* memory = new CMemoryMaker;
  object->maker = memory;
  ASSERT_TRUE(located.bind(object));
  EXPECT_EQ(object->resized, 10u);
  located.setInitialMass(2.0f);
  for (int i = 0; i < 5; ++i) {
    CPSNewElementInfo info = at(float(i), float(10 * i));
    info.emitterLocated = &emitterLocated;
    info.emitterTime = float(100 + i);
    EXPECT_EQ(located.newElement(info), i);
  }
  ASSERT_EQ(located.getSize(), 5u);
  located.deleteElement(3);
  ASSERT_EQ(located.getSize(), 4u);
  EXPECT_EQ(located.getPos()[3].x, 4.0f);
  EXPECT_EQ(located.getSpeed()[3].x, 40.0f);
  EXPECT_EQ(located.getInvMass()[3], 0.5f);
  EXPECT_EQ(object->born, (std::vector<int32_t>{0, 1, 2, 4}));
  EXPECT_EQ(memory->values[3], 104.0f);
  for (const CPSAttrib<float>* a : {&located.getInvMass(), &located.getTime(), &located.getTimeIncrement()})
    EXPECT_EQ(a->size(), 4u);
  EXPECT_EQ(memory->values.size(), 4u);
  // Removing the last element moves nothing.
  located.deleteElement(3);
  EXPECT_EQ(object->born, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(located.getPos()[2].x, 2.0f);
  // An index out of range is ignored.
  located.deleteElement(7);
  EXPECT_EQ(located.getSize(), 3u);
}

TEST(Located, FullLocatedRefusesNewElements) {
  CPSLocated located;
  located.setCapacity(10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(located.newElement(at(0)), i);
  EXPECT_EQ(located.newElement(at(0)), -1);
  EXPECT_EQ(located.getSize(), 10u);
  EXPECT_EQ(located.getPos().size(), 10u);
}

TEST(Located, LifeMassAndTimeOfNewElements) {
  CPSLocated emitterLocated;
  CPSLocated located;
  located.setCapacity(8);
  // Inside a pass (the real-to-step ratio 1); lasting for ever: the time is
  // the age in seconds.
  stepState().realToStepRatio = 1.0f;
  CPSNewElementInfo info = at(1, 2);
  info.elapsedTime = 0.25f;
  located.newElement(info);
  EXPECT_EQ(located.getTime()[0], 0.25f);
  EXPECT_EQ(located.getPos()[0].x, 1.5f);  // moved by speed x birth offset
  // Mortal, life 2 s: time = offset / life.
  located.setInitialLife(2.0f);
  EXPECT_FALSE(located.getLastForever());
  EXPECT_EQ(located.getTime()[0], 0.0f);  // every age restarts
  located.newElement(info);
  EXPECT_EQ(located.getTimeIncrement()[1], 0.5f);
  EXPECT_EQ(located.getTime()[1], 0.125f);
  stepState().realToStepRatio = 0.0f;
  // A life of 0 gives the largest increment, not infinity.
  located.setInitialLife(0.0f);
  located.newElement(info);
  EXPECT_EQ(located.getTimeIncrement()[2], CPSLocatedLimits::kZeroLifeIncrement);
  // The schemes are asked only for emitted elements.
  located.setLifeScheme(new CConstMaker<float>(4.0f));
  located.setMassScheme(new CConstMaker<float>(8.0f));
  located.newElement(info);
  EXPECT_EQ(located.getTimeIncrement()[3], CPSLocatedLimits::kZeroLifeIncrement);  // no emitter: initial life 0
  EXPECT_EQ(located.getInvMass()[3], 1.0f);
  info.emitterLocated = &emitterLocated;
  located.newElement(info);
  EXPECT_EQ(located.getTimeIncrement()[4], 0.25f);
  EXPECT_EQ(located.getInvMass()[4], 0.125f);
  EXPECT_EQ(located.getLongestLife(), 4.0f);
}

// A mass of 0 is clamped to the smallest mass, so inverse masses stay finite.
TEST(Located, MassZeroIsClampedNotInfinite) {
  CPSLocated emitterLocated;
  CPSLocated located;
  located.setCapacity(4);
  located.setInitialMass(0.0f);
  EXPECT_EQ(located.getInitialMass(), CPSLocatedLimits::kMinMass);
  located.newElement(at(0));
  located.setMassScheme(new CConstMaker<float>(0.0f));
  CPSNewElementInfo info = at(0);
  info.emitterLocated = &emitterLocated;
  located.newElement(info);
  located.setMassScheme(new CConstMaker<float>(-0.0f));
  located.newElement(info);
  located.setMassScheme(new CConstMaker<float>(std::nanf("")));
  located.newElement(info);
  for (float invMass : located.getInvMass()) EXPECT_TRUE(std::isfinite(invMass)) << invMass;
  EXPECT_EQ(located.getInvMass()[0], 1.0f / CPSLocatedLimits::kMinMass);
  EXPECT_EQ(located.getInvMass()[2], -1.0f / CPSLocatedLimits::kMinMass);
  EXPECT_EQ(located.getInvMass()[3], 1.0f);
  EXPECT_EQ(clampMass(3.0f), 3.0f);
  EXPECT_EQ(clampMass(-3.0f), -3.0f);
}

TEST(Located, CapacityDeletesFromTheEndAndResizesBoundObjects) {
  CPSLocated located;
  std::vector<std::string> log;
  auto* object = new CTestBindable;
  located.setCapacity(5);
  located.bind(object);
  for (int i = 0; i < 5; ++i) located.newElement(at(float(i)));
  object->log = &log;
  located.setCapacity(3);
  EXPECT_EQ(log, (std::vector<std::string>{"delete 4", "delete 3"}));
  EXPECT_EQ(located.getSize(), 3u);
  EXPECT_EQ(object->resized, 3u);
  EXPECT_EQ(located.getPos().getMaxSize(), 3u);
  EXPECT_EQ(located.newElement(at(9)), -1);
}

TEST(Located, BindOrdersByPriorityNewestFirstAndReplaysElements) {
  CPSLocated located;
  located.setCapacity(4);
  located.newElement(at(0));
  located.newElement(at(1));
  auto* force = new CTestBindable(PSForce, PSForcePriority);
  auto* emitter = new CTestBindable(PSEmitter, PSEmitterPriority);
  auto* particle = new CTestBindable(PSParticle, PSParticlePriority);
  auto* emitter2 = new CTestBindable(PSEmitter, PSEmitterPriority);
  auto* zone = new CTestBindable(PSZone, PSZonePriority);
  for (CTestBindable* b : {force, emitter, particle, emitter2, zone}) ASSERT_TRUE(located.bind(b));
  const CPSLocatedBindable* expected[] = {emitter2, emitter, particle, zone, force};
  ASSERT_EQ(located.getNbBoundObjects(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(located.getBoundObject(i), expected[i]) << i;
  // Each bound object heard of the two existing elements at indices 0 and 1.
  EXPECT_EQ(force->born, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(located.getSize(), 2u);
  // Binding an object twice (or one bound elsewhere) is refused.
  CPSLocated other;
  EXPECT_FALSE(located.bind(force));
  EXPECT_FALSE(other.bind(force));
}

// indexOfBindable answers 0 for an object that is not bound; findBindable tells.
TEST(Located, UnbindAndRemoveThenQuery) {
  CPSLocated located;
  auto* a = new CTestBindable;
  auto* b = new CTestBindable;
  located.setCapacity(3);
  located.bind(a);
  located.bind(b);  // b comes first (same priority, newer)
  located.newElement(at(0));
  EXPECT_EQ(located.indexOfBindable(a), 1u);
  CPSLocatedBindable* unbound = located.unbind(0);
  ASSERT_EQ(unbound, b);
  EXPECT_EQ(b->getOwner(), nullptr);
  EXPECT_TRUE(b->born.empty());  // its element data went with the owner
  EXPECT_EQ(located.indexOfBindable(a), 0u);
  EXPECT_EQ(located.indexOfBindable(b), 0u);
  EXPECT_EQ(located.findBindable(b), -1);
  EXPECT_FALSE(located.isBound(b));
  EXPECT_EQ(located.unbind(5), nullptr);
  EXPECT_FALSE(located.removeBindable(b));  // not bound: not deleted
  EXPECT_TRUE(located.removeBindable(a));
  EXPECT_EQ(located.getNbBoundObjects(), 0u);
  // The unbound object may be bound again.
  EXPECT_TRUE(located.bind(b));
  EXPECT_EQ(b->born, (std::vector<int32_t>{0}));
}

// Position, speed, inverse mass, time and time increment: 36 bytes an element.
TEST(Located, MemoryPerElement) {
  CPSLocated located;
  const uint32_t n = 1000;
  located.setCapacity(n);
  for (uint32_t i = 0; i < n; ++i) located.newElement(at(float(i)));
  const size_t bytes = located.getPos().capacity() * sizeof(Util::CVector) +
                       located.getSpeed().capacity() * sizeof(Util::CVector) +
                       located.getInvMass().capacity() * sizeof(float) + located.getTime().capacity() * sizeof(float) +
                       located.getTimeIncrement().capacity() * sizeof(float);
  EXPECT_LE(bytes, size_t(36) * n);
  EXPECT_EQ(located.getParametricInfos().capacity(), 0u);  // no parametric records unless enabled
  EXPECT_EQ(located.getCollisionBuffer(), nullptr);
}

// The death form tells the bound objects through their two-argument
// deleteElement, whose base form falls back to the one-argument one.
TEST(Located, DeathIsToldWithTheTimeSinceDeath) {
  CPSLocated located;
  located.setCapacity(3);
  std::vector<std::string> log;
  auto* object = new CTestBindable;
  located.bind(object);
  for (int i = 0; i < 3; ++i) located.newElement(at(float(i)));
  object->log = &log;
  located.deleteElement(0, 0.25f);
  EXPECT_EQ(log, (std::vector<std::string>{"death 0", "delete 0"}));
  EXPECT_EQ(located.getPos()[0].x, 2.0f);
  EXPECT_EQ(object->born, (std::vector<int32_t>{2, 1}));
}

// A located going away tells the objects that target it.
TEST(Located, DeletionReleasesObservers) {
  CPSLocated source;
  auto* target = new CPSLocated;
  auto* force = new CTestTarget;
  source.bind(force);
  force->attachTarget(target);
  EXPECT_EQ(target->getNbObservers(), 1u);
  delete target;
  EXPECT_EQ(force->getNbTargets(), 0u);
}
