// What bound objects read of the located's basis and the camera.
#include <gtest/gtest.h>

#include "driver3d/tests/recording_driver.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "test_objects.h"

using namespace FXLIB;
using FXTest::expectNear;

namespace {

typedef Util::CSmartPtr<CParticleSystem> TSystemPtr;

}  // namespace

// The system matrix scales by 2 and turns 90 degrees about z (x -> y); the
// camera looks along world x.
TEST(LocatedView, CameraAxesInTheLocatedBasis) {
  TSystemPtr system(new CParticleSystem);
  auto* located = new CPSLocated;
  system->attach(located);
  Util::CMatrix34 sys(Util::CMatrix3(0, -2, 0, 2, 0, 0, 0, 0, 2), Util::CVector(5, 0, 0));
  system->setSystemMatrix(&sys);
  // Camera to world: columns right = (0, -1, 0), forward = (1, 0, 0), up = (0, 0, 1).
  Util::CMatrix34 cameraToWorld(Util::CMatrix3(0, 1, 0, -1, 0, 0, 0, 0, 1), Util::CVector(0, 0, 0));
  system->setViewMatrix(cameraToWorld.inverted());
  // World basis: the axes times the scale (2).
  located->setMatrixMode(PSIdentityMatrix);
  expectNear(located->getViewForwardAxis(), Util::CVector(2, 0, 0));
  expectNear(located->getWorldUpAxis(), Util::CVector(0, 0, 2));
  // System basis: through the inverse system matrix (which halves) times 2:
  // world x is the system's -y.
  located->setMatrixMode(PSFXWorldMatrix);
  expectNear(located->getViewForwardAxis(), Util::CVector(0, -1, 0));
  expectNear(located->getViewRightAxis(), Util::CVector(-1, 0, 0));
  expectNear(located->getViewUpAxis(), Util::CVector(0, 0, 1));
  expectNear(located->getViewRightAxisFlat(), Util::CVector(-1, 0, 0));
  // Local-to-world follows the mode.
  EXPECT_EQ(located->getLocalToWorldMatrix().t, Util::CVector(5, 0, 0));
  expectNear(located->getWorldToLocalMatrix().transformPoint(Util::CVector(5, 2, 0)), Util::CVector(1, 0, 0));
}

TEST(LocatedView, DriverWorldMatrixInEngineAxes) {
  TSystemPtr system(new CParticleSystem);
  auto* located = new CPSLocated;
  system->attach(located);
  Driver3DTest::CRecordingDriver driver;
  located->setDriverWorldMatrix();  // no driver yet: nothing
  system->setDriver(&driver);
  Util::CMatrix34 sys(Util::CMatrix3(1, 2, 3, 4, 5, 6, 7, 8, 9), Util::CVector(10, 20, 30));
  system->setSystemMatrix(&sys);
  located->setDriverWorldMatrix();
  EXPECT_EQ(driver.world.t, Util::CVector(10, 30, 20));
  EXPECT_TRUE(Util::CMatrix3::equals(driver.world.m, Util::CMatrix3(1, 2, 3, 7, 8, 9, 4, 5, 6)));
  located->setMatrixMode(PSIdentityMatrix);
  located->setDriverWorldMatrix();
  EXPECT_EQ(driver.world.t, Util::g_zeroVector);
  system->setDriver(nullptr);
}

TEST(LocatedView, PresetsAndEndTest) {
  TSystemPtr system(new CParticleSystem);
  auto* located = new CPSLocated;
  system->attach(located);
  located->setCapacity(2);
  located->setInitialLife(3.0f);
  auto* particle = new FXTest::CTestBindable;
  located->bind(particle);
  located->newElement(CPSNewElementInfo());
  EXPECT_EQ(system->computeEndDelay(), 3.0f);
  system->applyPreset(6);
  EXPECT_EQ(system->getPreset(), 6u);
  EXPECT_TRUE(system->getFlagsB() & CParticleSystem::KeepEllapsedTimeForLife);
  EXPECT_EQ(system->getAnimType(), 0u);
  system->applyPreset(4);
  EXPECT_TRUE(system->getFlagsA() & CParticleSystem::PresetFlag5);
  EXPECT_EQ(system->getDestroyCondition(), 1u);
  system->applyPreset(42);  // only the stored number changes
  EXPECT_EQ(system->getPreset(), 42u);
  EXPECT_EQ(system->getDestroyCondition(), 1u);
  // The end test waits for the delay, then for the particles to go.
  system->setDate(2.0f);
  EXPECT_FALSE(system->isEndConditionMet());
  system->setDate(3.5f);
  EXPECT_FALSE(system->isEndConditionMet());  // a particle is left
  located->deleteElement(0);
  EXPECT_TRUE(system->isEndConditionMet());
  located->setLastForever();
  EXPECT_EQ(system->computeEndDelay(), 0.0f);  // no elements left to last
}
