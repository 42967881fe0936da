#include "fxlib/particle_system.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>

#include "fxlib/located.h"
#include "fxlib/scope_trace.h"
#include "test_objects.h"
#include "util/ref_counter.h"

using namespace FXLIB;
using namespace FXTest;

namespace {

typedef Util::CSmartPtr<CParticleSystem> TSystemPtr;

Util::CMatrix34 translation(float x, float y, float z) {
  Util::CMatrix34 m;
  m.setIdentity();
  m.setTrans(Util::CVector(x, y, z));
  return m;
}

// The camera at eye looking along +y (the view axis is the second column of
// the camera-to-world matrix).
Util::CMatrix34 viewFrom(const Util::CVector& eye) {
  Util::CMatrix34 cameraToWorld = translation(eye.x, eye.y, eye.z);
  return cameraToWorld.inverted();
}

}  // namespace

TEST(ParticleSystem, Defaults) {
  TSystemPtr system(new CParticleSystem);
  EXPECT_EQ(system->getTimeThreshold(), 0.15f);
  EXPECT_EQ(system->getMaxNbIntegrations(), 2u);
  EXPECT_EQ(system->getMaxViewDist(), 300.0f);
  EXPECT_EQ(system->getPreset(), 5u);
  EXPECT_EQ(system->getAnimType(), 1u);
  EXPECT_EQ(system->getFlagsA(), 0x0F);
  EXPECT_EQ(system->getFlagsB(), 0x4C);
  EXPECT_EQ(system->getDelayBeforeEndTest(), -1.0f);
  EXPECT_EQ(system->getGlobalColor(), Util::CRGBA(255, 255, 255, 255));
}

// Attach, remove, detach: the process numbers always follow the list.
TEST(ParticleSystem, AttachRemoveDetachKeepNumbersInStep) {
  TSystemPtr system(new CParticleSystem);
  CPSLocated* l[4];
  for (auto& p : l) {
    p = new CPSLocated;
    ASSERT_TRUE(system->attach(p));
    EXPECT_EQ(p->getOwner(), system.get());
  }
  EXPECT_EQ(l[3]->getIndex(), 3u);
  EXPECT_FALSE(system->attach(l[1]));  // already held
  EXPECT_TRUE(system->removeProcess(l[1]));
  EXPECT_EQ(system->getNbProcess(), 3u);
  EXPECT_EQ(l[2]->getIndex(), 1u);
  EXPECT_EQ(l[3]->getIndex(), 2u);
  // Detach, then query: every number names the process's place in the list.
  CParticleSystemProcess* detached = system->detachProcess(0);
  ASSERT_EQ(detached, l[0]);
  EXPECT_EQ(detached->getOwner(), nullptr);
  for (uint32_t i = 0; i < system->getNbProcess(); ++i)
    EXPECT_EQ(static_cast<CPSLocated*>(system->getProcess(i))->getIndex(), i);
  EXPECT_EQ(system->processIndexOf(l[3]), 1);
  EXPECT_EQ(system->processIndexOf(detached), -1);
  EXPECT_EQ(system->detachProcess(9), nullptr);
  EXPECT_FALSE(system->removeProcess(detached));  // not in the list: not deleted
  // A detached process can be attached again (to this or another system).
  TSystemPtr other(new CParticleSystem);
  EXPECT_TRUE(other->attach(detached));
  EXPECT_EQ(l[0]->getIndex(), 0u);
}

// Detaching a process makes the others drop their references to it.
TEST(ParticleSystem, DetachReleasesTargetsAndObservers) {
  TSystemPtr system(new CParticleSystem);
  auto* a = new CPSLocated;
  auto* b = new CPSLocated;
  system->attach(a);
  system->attach(b);
  auto* force = new CTestTarget;
  a->bind(force);
  force->attachTarget(b);
  EXPECT_EQ(b->getNbObservers(), 1u);
  CParticleSystemProcess* detached = system->detachProcess(1);
  EXPECT_EQ(force->getNbTargets(), 0u);
  EXPECT_EQ(b->getNbObservers(), 0u);
  delete detached;
  // The other way: deleting a target tells its observers.
  auto* c = new CPSLocated;
  system->attach(c);
  force->attachTarget(c);
  system->removeProcess(c);
  EXPECT_EQ(force->getNbTargets(), 0u);
}

TEST(ParticleSystem, IdentifierTableFollowsBinding) {
  TSystemPtr system(new CParticleSystem);
  auto* located = new CPSLocated;
  system->attach(located);
  auto* a = new CTestBindable;
  auto* b = new CTestBindable;
  a->setExternalId(7);  // before binding: registered when bound
  located->bind(a);
  located->bind(b);
  b->setExternalId(7);
  b->setExternalId(3);
  b->setExternalId(7);
  EXPECT_EQ(system->countBindablesWithId(7), 2u);
  EXPECT_EQ(system->getBindableWithId(7, 2), nullptr);
  std::vector<uint32_t> ids;
  system->listIds(ids);
  EXPECT_EQ(ids, (std::vector<uint32_t>{7, 7}));
  EXPECT_EQ(system->getIdCount(), 2u);
  EXPECT_EQ(system->getId(1), 7u);
  EXPECT_EQ(system->getId(2), 0u);
  // An unbound object leaves the table; a deleted one too.
  CPSLocatedBindable* unbound = located->unbind(located->findBindable(a));
  EXPECT_EQ(system->countBindablesWithId(7), 1u);
  EXPECT_EQ(system->getBindableWithId(7, 0), b);
  delete unbound;
  located->removeBindable(b);
  EXPECT_EQ(system->countBindablesWithId(7), 0u);
  // A detached located takes its objects' identifiers along.
  auto* c = new CTestBindable;
  c->setExternalId(9);
  located->bind(c);
  EXPECT_EQ(system->countBindablesWithId(9), 1u);
  CParticleSystemProcess* detached = system->detachProcess(0);
  EXPECT_EQ(system->countBindablesWithId(9), 0u);
  delete detached;
}

TEST(ParticleSystem, MatrixBetweenModes) {
  TSystemPtr system(new CParticleSystem);
  const Util::CMatrix34 sys = translation(1, 2, 3), user = translation(10, 0, 0);
  system->setSystemMatrix(&sys);
  EXPECT_EQ(system->matrixBetweenModes(1, 0).t, sys.t);
  EXPECT_EQ(system->matrixBetweenModes(0, 1).t, Util::CVector(-1, -2, -3));
  // Without a user matrix: (1, 2) the system matrix, (2, 1) its inverse, (0, 2) identity.
  EXPECT_EQ(system->matrixBetweenModes(1, 2).t, sys.t);
  EXPECT_EQ(system->matrixBetweenModes(2, 1).t, Util::CVector(-1, -2, -3));
  EXPECT_EQ(system->matrixBetweenModes(0, 2).t, Util::g_zeroVector);
  EXPECT_EQ(system->matrixBetweenModes(1, 1).t, Util::g_zeroVector);
  // The user-matrix record exists while a process works in the user basis.
  auto* located = new CPSLocated;
  system->attach(located);
  system->setUserMatrix(&user);
  EXPECT_EQ(system->getUserMatrix(), nullptr);
  located->setMatrixMode(PSUserMatrix);
  EXPECT_EQ(system->getUserMatrixUsers(), 1u);
  system->setUserMatrix(&user);
  EXPECT_EQ(system->matrixBetweenModes(1, 2).t, user.t);
  EXPECT_EQ(system->matrixBetweenModes(0, 2).t, Util::CVector(9, -2, -3));
  EXPECT_EQ(system->matrixBetweenModes(2, 0).t, Util::CVector(-9, 2, 3));
  located->setMatrixMode(PSIdentityMatrix);
  EXPECT_FALSE(system->hasUserMatrixRecord());
}

TEST(ParticleSystem, LODVectorsInEveryBasis) {
  TSystemPtr system(new CParticleSystem);
  const Util::CMatrix34 sys = translation(0, 50, 0);
  system->setSystemMatrix(&sys);
  system->setViewMatrix(viewFrom(Util::CVector(0, -100, 0)));
  auto* located = new CPSLocated;
  system->attach(located);
  // World: a point at y = 200 is 300 in front of the viewer: depth 1.
  Util::CVector axis;
  float offset;
  system->getLODVect(axis, offset, PSIdentityMatrix);
  expectNear(axis, Util::CVector(0, 1.0f / 300, 0));
  EXPECT_NEAR(Util::CVector::dot(Util::CVector(0, 200, 0), axis) + offset, 1.0f, 1e-5f);
  // The system basis is 50 further along y.
  system->getLODVect(axis, offset, PSFXWorldMatrix);
  EXPECT_NEAR(Util::CVector::dot(Util::CVector(0, 150, 0), axis) + offset, 1.0f, 1e-5f);
  // The located forwards the three-argument form and uses its own mode in the two-argument one.
  Util::CVector axis2;
  float offset2;
  located->getLODVect(axis2, offset2);
  EXPECT_EQ(axis2, axis);
  EXPECT_EQ(offset2, offset);
  located->getLODVect(axis2, offset2, PSIdentityMatrix);
  EXPECT_NEAR(Util::CVector::dot(Util::CVector(0, -100, 0), axis2) + offset2, 0.0f, 1e-5f);
  // A mode outside 0..2 writes nothing.
  axis2.set(7, 7, 7);
  offset2 = 7;
  located->getLODVect(axis2, offset2, 3);
  EXPECT_EQ(axis2, Util::CVector(7, 7, 7));
  EXPECT_EQ(offset2, 7.0f);
  // Another maximum view distance scales the axis.
  system->setMaxViewDist(100.0f);
  system->getLODVect(axis, offset, PSIdentityMatrix);
  EXPECT_NEAR(Util::CVector::dot(Util::CVector(0, 0, 0), axis) + offset, 1.0f, 1e-5f);
  // Distances and levels.
  EXPECT_NEAR(system->distanceToViewer(), 150.0f, 1e-4f);
  EXPECT_NEAR(system->refreshDistanceRatio(), 150.0f, 1e-4f);
  EXPECT_EQ(system->getDistanceRatio(), 0.0f);  // 1 - 150/100 clamped
  EXPECT_EQ(system->currentLODLevel(), 2u);
  system->setMaxViewDist(1000.0f);
  EXPECT_EQ(system->currentLODLevel(), 1u);
}

TEST(ParticleSystem, UserParametersAndGlobalValues) {
  TSystemPtr system(new CParticleSystem);
  auto* located = new CPSLocated;
  system->attach(located);
  system->setUserParam(2, 0.75f);
  EXPECT_EQ(located->getUserParam(2), 0.75f);
  EXPECT_EQ(located->getUserParam(4), 0.0f);  // beyond the four: 0, not past the array
  system->setUserParam(4, 9.0f);              // sets nothing beyond the four
  EXPECT_EQ(system->getUserParam(4), 0.0f);
  EXPECT_EQ(system->getUserParam(uint32_t(-1)), 0.0f);
  EXPECT_EQ(CParticleSystem::getGlobalValue("fx.test.unknown"), 0.0f);
  CParticleSystem::setGlobalValue("fx.test.a", 2.5f);
  EXPECT_EQ(CParticleSystem::getGlobalValue("fx.test.a"), 1.0f);
  system->bindUserParam("fx.test.b", 1);
  EXPECT_EQ(system->getUserParamName(1), "fx.test.b");
  EXPECT_EQ(system->getUserParamName(0), "");
  EXPECT_EQ(CParticleSystem::getGlobalValue("fx.test.b"), 0.0f);  // created with 0
  CParticleSystem::setGlobalValue("fx.test.b", 0.5f);
  system->refreshUserParamsFromGlobals();
  EXPECT_EQ(system->getUserParam(1), 0.5f);
  system->setUserParamExplicit(1, true);
  CParticleSystem::setGlobalValue("fx.test.b", 0.25f);
  system->refreshUserParamsFromGlobals();
  EXPECT_EQ(system->getUserParam(1), 0.5f);  // explicit: no longer follows
  system->bindUserParam("", 1);
  EXPECT_EQ(system->getUserParamName(1), "");
  CParticleSystem::setGlobalVectorValue("fx.test.v", Util::CVector(1, 2, 3));
  EXPECT_EQ(CParticleSystem::getGlobalVectorValue("fx.test.v"), Util::CVector(1, 2, 3));
  EXPECT_EQ(CParticleSystem::getGlobalVectorValue("fx.test.none"), Util::g_zeroVector);
  CParticleSystem::CGlobalVectorValueHandle handle = CParticleSystem::getGlobalVectorHandle("fx.test.h");
  EXPECT_EQ(*handle.name, "fx.test.h");
  *handle.value = Util::CVector(4, 5, 6);
  EXPECT_EQ(CParticleSystem::getGlobalVectorValue("fx.test.h"), Util::CVector(4, 5, 6));
  system->setMinAutoLODRatio(-1.0f);
  EXPECT_EQ(system->getMinAutoLODRatio(), 0.0f);
}

// The global colour: the scheme's value at the scaled distance, modulated by
// the user colour, and by the lighting colour for the lighted one.
TEST(ParticleSystem, GlobalColour) {
  TSystemPtr system(new CParticleSystem);
  system->refreshGlobalColor(10.0f);
  EXPECT_EQ(system->getGlobalColor(), Util::CRGBA(255, 255, 255, 255));
  system->setColorScheme(new CConstMaker<Util::CRGBA>(Util::CRGBA(200, 100, 50, 255)));
  system->setUserColor(Util::CRGBA(255, 128, 255, 255));
  system->setLightingColor(Util::CRGBA(128, 255, 255, 0));
  system->refreshGlobalColor(10.0f);
  // (a + 1) b >> 8 per channel
  EXPECT_EQ(system->getGlobalColor(), Util::CRGBA(200, 50, 50, 255));
  EXPECT_EQ(system->getGlobalColorLighted(), Util::CRGBA(100, 50, 50, 0));
}

TEST(ParticleSystem, BoundingBox) {
  TSystemPtr system(new CParticleSystem);
  Util::CAABBox box(Util::CVector(1, 1, 1), Util::CVector(2, 2, 2));
  system->getBBox(box);
  EXPECT_EQ(box, Util::CAABBox());  // no process has a box
  auto* located = new CPSLocated;
  system->attach(located);
  located->setCapacity(4);
  located->bind(new CTestBindable);
  CPSNewElementInfo info;
  info.position.set(1, -2, 3);
  located->newElement(info);
  info.position.set(-1, 5, 0);
  located->newElement(info);
  system->getBBox(box);
  EXPECT_EQ(box, Util::CAABBox());  // computed box not out of date yet
  system->setFlagA(CParticleSystem::BBoxOutOfDate, true);
  system->getBBox(box);
  EXPECT_EQ(box, Util::CAABBox(Util::CVector(-1, -2, 0), Util::CVector(1, 5, 3)));
}

TEST(ParticleSystem, CountsAndCapacities) {
  TSystemPtr system(new CParticleSystem);
  auto* located = new CPSLocated;
  system->attach(located);
  located->setCapacity(10);
  located->bind(new CTestBindable(PSParticle, PSParticlePriority));
  located->bind(new CTestBindable(PSParticle, PSParticlePriority));
  located->bind(new CTestBindable(PSEmitter, PSEmitterPriority));
  for (int i = 0; i < 3; ++i) located->newElement(CPSNewElementInfo());
  EXPECT_EQ(system->getCurrNumParticles(), 6u);
  EXPECT_EQ(system->getMaxNumParticles(), 20u);
  EXPECT_TRUE(system->hasActiveEmitters());
  system->activateEmitters(false);
  EXPECT_FALSE(system->hasActiveEmitters());
  system->fitCapacities();
  EXPECT_EQ(located->getMaxSize(), 3u);
}

// Bypassing the step cap needs a system that ends; a located lasting for ever
// with particles does not.
TEST(ParticleSystem, BypassRefusals) {
  TSystemPtr system(new CParticleSystem);
  auto* located = new CPSLocated;
  system->attach(located);
  located->setInitialLife(1.0f);
  located->bind(new CTestBindable);
  EXPECT_TRUE(system->setBypassMaxNumIntegrationSteps(true));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(located->setLastForever());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "<CPSLocated::setLastForever> Can't set flag : this causes the system to last forever, and it has been "
            "flagged with 'BypassMaxNumIntegrationSteps'. Flag is not set\n");
  EXPECT_FALSE(located->getLastForever());
  // A second located, lasting for ever: attaching it is fine, binding a
  // particle object to it is refused (unbound, not deleted).
  auto* immortal = new CPSLocated;
  EXPECT_TRUE(system->attach(immortal));
  auto* particle = new CTestBindable;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(immortal->bind(particle));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "<CPSLocated::bind> Can't bind the located : this causes the system to last forever, and it has been "
            "flagged with 'BypassMaxNumIntegrationSteps'. Located is not bound.\n");
  EXPECT_EQ(particle->getOwner(), nullptr);
  delete particle;
  // Attaching a process that would run for ever deletes it.
  auto* forever = new CPSLocated;
  forever->bind(new CTestBindable);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(system->attach(forever));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "<void CParticleSystem::attach> Can't attach object : this causes the system to last forever, and it has "
            "been flagged with 'BypassMaxNumIntegrationSteps'. Object is not attached\n");
  EXPECT_EQ(system->getNbProcess(), 2u);
  // Preset 2 on a system that cannot end: bypass refused, the rest applied.
  TSystemPtr endless(new CParticleSystem);
  auto* l = new CPSLocated;
  endless->attach(l);
  l->bind(new CTestBindable);
  testing::internal::CaptureStderr();
  endless->applyPreset(2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "<CParticleSystem::setBypassMaxNumIntegrationSteps> Can't set flag to true. The system must have a finite "
            "duration\n");
  EXPECT_FALSE(endless->getFlagsB() & CParticleSystem::BypassMaxNumSteps);
  EXPECT_EQ(endless->getDestroyCondition(), 1u);
  EXPECT_TRUE(endless->getFlagsA() & CParticleSystem::PresetFlag4);
  EXPECT_EQ(endless->getPreset(), 2u);
}

TEST(ParticleSystem, ForeignForceCountFollowsBases) {
  TSystemPtr system(new CParticleSystem);
  auto* target = new CPSLocated;
  auto* worldLocated = new CPSLocated;
  system->attach(target);
  system->attach(worldLocated);
  worldLocated->setMatrixMode(PSIdentityMatrix);
  auto* force = new CTestTarget;
  worldLocated->bind(force);
  target->registerIntegrableForce(force);
  EXPECT_EQ(target->getNbForeignIntegrableForces(), 1u);
  target->setMatrixMode(PSUserMatrix);
  EXPECT_EQ(target->getNbForeignIntegrableForces(), 1u);
  target->setMatrixMode(PSIdentityMatrix);
  EXPECT_EQ(target->getNbForeignIntegrableForces(), 0u);
  target->enableParametricMotion();
  EXPECT_TRUE(target->usesParametricMotion());
  worldLocated->setMatrixMode(PSFXWorldMatrix);
  target->integrableForceBasisChanged(force);
  EXPECT_EQ(target->getNbForeignIntegrableForces(), 1u);
  EXPECT_FALSE(target->usesParametricMotion());
  target->unregisterIntegrableForce(force);
  EXPECT_EQ(target->getNbForeignIntegrableForces(), 0u);
}

TEST(ParticleSystem, ParametricMotionFollowsRecords) {
  TSystemPtr system(new CParticleSystem);
  auto* located = new CPSLocated;
  system->attach(located);
  located->setCapacity(3);
  CPSNewElementInfo info;
  info.position.set(1, 0, 0);
  info.speed.set(0, 2, 0);
  located->newElement(info);
  located->enableParametricMotion();
  located->computeParametricMotion(1.5f);
  EXPECT_EQ(located->getPos()[0], Util::CVector(1, 3, 0));
  located->newElement(info);
  located->deleteElement(0);
  EXPECT_EQ(located->getParametricInfos().size(), 1u);
  located->disableParametricMotion();
  EXPECT_EQ(located->getParametricInfos().size(), 0u);
}

TEST(ScopeTrace, LogsNestedScopesUpToTheMaximumDepth) {
  CPSScopeTrace::setContextName("ctx");
  CPSScopeTrace::setMaxDepth(1);
  testing::internal::CaptureStderr();
  {
    CPSScopeTrace outer("outer");
    CPSScopeTrace inner("inner");  // depth 2: beyond the maximum
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Entering outer in ctx\nLeaving outer in ctx\n");
  CPSScopeTrace::setMaxDepth(2);
  testing::internal::CaptureStderr();
  {
    CPSScopeTrace outer("a");
    CPSScopeTrace inner("b");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Entering a in ctx\nEntering  b in ctx\nLeaving b in ctx\nLeaving a in ctx\n");
  EXPECT_EQ(CPSScopeTrace::getDepth(), 0);
  CPSScopeTrace::setMaxDepth(0);
}

// The values clamped to [0, 1] stay there when the input is not a number:
// makers turn them into indices, and a NaN there would not be one.
TEST(ParticleSystem, ClampedValuesRefuseNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  CParticleSystem::setGlobalValue("fx.test.nan", nan);
  const float global = CParticleSystem::getGlobalValue("fx.test.nan");
  EXPECT_TRUE(global >= 0.0f && global <= 1.0f) << global;

  Util::CSmartPtr<CParticleSystem> system(new CParticleSystem);
  system->setMinAutoLODRatio(nan);
  EXPECT_TRUE(system->getMinAutoLODRatio() >= 0.0f && system->getMinAutoLODRatio() <= 1.0f);
  // A system placed at a point that is not a number has no distance ratio
  // outside [0, 1] either.
  Util::CMatrix34 lost(Util::CMatrix3(1, 0, 0, 0, 1, 0, 0, 0, 1), Util::CVector(nan, 0, 0));
  system->setSystemMatrix(&lost);
  system->refreshDistanceRatio();
  EXPECT_TRUE(system->getDistanceRatio() >= 0.0f && system->getDistanceRatio() <= 1.0f);
  system->setSystemMatrix(nullptr);
}
