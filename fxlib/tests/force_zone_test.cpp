// Forces and collision zones.
#include <gtest/gtest.h>

#include <cmath>

#include "fxlib/force_kinds.h"
#include "fxlib/zone.h"
#include "sim_support.h"
#include "test_objects.h"

using namespace FXLIB;
using namespace FXTest;

namespace {

// A force owned by a located of n elements, acting on a target.
template <class F>
F* addForce(CSim& sim, CPSLocated* target, uint32_t owners, F* force) {
  CPSLocated* owner = sim.add(owners);
  for (uint32_t i = 0; i < owners; ++i) CSim::put(owner, Util::CVector());
  owner->bind(force);
  force->attachTarget(target);
  return force;
}

}  // namespace

// Gravity of 2 owner elements adds 2 g dt per step; the closed form of a
// parametric target applies g once.
TEST(Forces, GravityStepsAndClosedForm) {
  CSim sim;
  CPSLocated* stepped = sim.add(1);
  CPSLocated* parametric = sim.add(1);
  CSim::put(stepped, Util::CVector(), Util::CVector(1, 0, 0));
  CSim::put(parametric, Util::CVector(0, 0, 10), Util::CVector(1, 0, 0));
  auto* gravity = addForce(sim, stepped, 2, new CPSGravity(9.8f));
  gravity->attachTarget(parametric);
  EXPECT_EQ(stepped->getNbIntegrableForces(), 1u);
  parametric->enableParametricMotion();
  sim.step(0.5f);
  expectVec(stepped->getSpeed()[0], Util::CVector(1, 0, -9.8f));
  expectVec(parametric->getPos()[0], Util::CVector(0.5f, 0, 10 - 9.8f * 0.125f));
  sim.step(0.5f);
  expectVec(stepped->getPos()[0], Util::CVector(1, 0, -4.9f));
  expectVec(parametric->getPos()[0], Util::CVector(1, 0, 10 - 4.9f));

  // A scheme makes it non-integrable: targets in the owner's basis move to
  // the non-integrable count and leave parametric motion; a value brings it back.
  gravity->setIntensityScheme(new CConstMaker<float>(9.8f));
  EXPECT_FALSE(gravity->isIntegrable());
  EXPECT_EQ(parametric->getNbIntegrableForces(), 0u);
  EXPECT_EQ(parametric->getNbNonIntegrableForces(), 1u);
  EXPECT_FALSE(parametric->usesParametricMotion());
  gravity->setIntensity(9.8f);
  EXPECT_EQ(parametric->getNbIntegrableForces(), 1u);
  EXPECT_EQ(parametric->getNbNonIntegrableForces(), 0u);
}

// Gravity through a conversion that maps (0, 0, -1) to (0, 0.6, -0.8).
TEST(Forces, GravityThroughARotation) {
  CSim sim;
  const Util::CMatrix34 rotation(Util::CMatrix3(1, 0, 0, 0, 0.8f, -0.6f, 0, 0.6f, 0.8f), Util::CVector());
  sim.system->setSystemMatrix(&rotation);
  CPSLocated* target = sim.add(1);
  target->setMatrixMode(PSIdentityMatrix);
  CSim::put(target, Util::CVector());
  addForce(sim, target, 1, new CPSGravity(1.0f));
  sim.step(1.0f);
  expectVec(target->getSpeed()[0], Util::CVector(0, 0.6f, -0.8f));
  sim.system->setSystemMatrix(nullptr);
}

TEST(Forces, NearFieldsAndViscosities) {
  CSim sim;
  // Central gravity leaves alone an element closer than sqrt(0.00001).
  CPSLocated* near = sim.add(2);
  CSim::put(near, Util::CVector(0.001f, 0, 0));
  CSim::put(near, Util::CVector(2, 0, 0));
  addForce(sim, near, 1, new CPSCentralGravity);
  // Fluid friction: K w dt = 1 stops an element, 2 reverses it.
  CPSLocated* sliding = sim.add(2);
  CSim::put(sliding, Util::CVector(), Util::CVector(1, 0, 0));
  auto* friction = addForce(sim, sliding, 1, new CPSFluidFriction);
  // The vortex leaves alone elements outside its radius and on its axis.
  CPSLocated* swirl = sim.add(3);
  CSim::put(swirl, Util::CVector(2, 0, 0), Util::CVector(1, 0, 0));
  CSim::put(swirl, Util::CVector(0, 0, 0.5f), Util::CVector(1, 0, 0));
  CSim::put(swirl, Util::CVector(0.5f, 0, 0), Util::CVector(1, 0, 0));
  addForce(sim, swirl, 1, new CPSCylindricVortex);
  stepState().stepTime = 1.0f;
  near->applyNonIntegrableForces();
  expectVec(near->getSpeed()[0], Util::CVector());
  expectVec(near->getSpeed()[1], Util::CVector(-0.5f, 0, 0));
  sliding->applyNonIntegrableForces();
  expectVec(sliding->getSpeed()[0], Util::CVector());
  sliding->getSpeed()[0] = Util::CVector(1, 0, 0);
  friction->setIntensity(2.0f);
  sliding->applyNonIntegrableForces();
  expectVec(sliding->getSpeed()[0], Util::CVector(-1, 0, 0));
  swirl->applyNonIntegrableForces();
  expectVec(swirl->getSpeed()[0], Util::CVector(1, 0, 0));
  expectVec(swirl->getSpeed()[1], Util::CVector(1, 0, 0));
  // Inside: radial part damped by 0.1, tangent (0, 1, 0) driven towards 0.5.
  expectVec(swirl->getSpeed()[2], Util::CVector(0.9f, 0.05f, 0));
  stepState().stepTime = 0.0f;
}

// The Brownian kicks are used cyclically: 1500 elements use 476 entries twice.
TEST(Forces, BrownianKicksAndPath) {
  CPSBrownianForce::initPrecalc();
  CSim sim;
  CPSLocated* target = sim.add(1500);
  for (int i = 0; i < 1500; ++i) CSim::put(target, Util::CVector());
  addForce(sim, target, 1, new CPSBrownianForce(1.0f));
  stepState().stepTime = 1.0f;
  Random::srand(5);
  const uint32_t first = uint32_t(Random::rand()) % 1024;
  Random::srand(5);
  target->applyNonIntegrableForces();
  stepState().stepTime = 0.0f;
  const Util::CVector* kick = CPSBrownianForce::kickTable();
  for (uint32_t k = 0; k < 1500; k += 97) EXPECT_EQ(target->getSpeed()[k], kick[(first + k) % 1024]) << k;
  uint32_t twice = 0;
  for (uint32_t k = 0; k + 1024 < 1500; ++k) twice += target->getSpeed()[k] == target->getSpeed()[k + 1024];
  EXPECT_EQ(twice, 476u);
  EXPECT_EQ(CPSBrownianForce::pathTable()[0], Util::CVector());

  // The path index of any date and factor is defined.
  const std::pair<std::pair<float, float>, uint32_t> cases[] = {
      {{0.0f, 1.0f}, 0},   {{1.0f / 8192, 1.0f}, 1},   {{1.0f, 1.0f}, 0},   {{-1.0f / 8192, 1.0f}, 8191},
      {{1e30f, 1e10f}, 0}, {{std::nanf(""), 1.0f}, 0}, {{3.0f, 1e-3f}, 24}, {{1e9f, 1.0f}, uint32_t(0)}};
  for (const auto& [in, expected] : cases)
    EXPECT_EQ(CPSBrownianForce::pathIndex(in.first, in.second), expected) << in.first << " " << in.second;
}

// integrateSingle: dates before the start give the start position; integrate
// with no output does nothing.
TEST(Forces, ClosedFormSeries) {
  CSim sim;
  CPSLocated* target = sim.add(1);
  CSim::put(target, Util::CVector(1, 2, 3), Util::CVector(1, 0, 0));
  auto* gravity = addForce(sim, target, 1, new CPSGravity(2.0f));
  target->enableParametricMotion();
  sim.system->setDate(5.0f);
  Util::CVector out[4];
  target->integrateSingle(-3.0f, 0.5f, 4, 0, out, sizeof(Util::CVector));
  for (const Util::CVector& p : out) EXPECT_EQ(p, Util::CVector(1, 2, 3));
  target->integrateSingle(-0.5f, 0.5f, 4, 0, out, sizeof(Util::CVector));
  EXPECT_EQ(out[0], Util::CVector(1, 2, 3));
  EXPECT_EQ(out[1], Util::CVector(1, 2, 3));
  expectVec(out[2], Util::CVector(1.5f, 2, 3 - 0.25f));
  expectVec(out[3], Util::CVector(2, 2, 2));
  gravity->integrate(1.0f, *target, 0, 1, nullptr, nullptr, false, 12, 12);
}

// Zones: the sphere catches only entering particles; the nearer of two zones
// wins in either order; a destroying zone still reports the bounce.
TEST(Zones, SphereCatchesOnlyEnteringParticles) {
  CSim sim;
  CPSLocated* target = sim.add(3);
  auto* recorder = new CStepRecorder;
  target->bind(recorder);
  CSim::put(target, Util::CVector(2, 0, 0), Util::CVector(-2, 0, 0));       // enters
  CSim::put(target, Util::CVector(0.5f, 0, 0), Util::CVector(0.2f, 0, 0));  // starts inside
  CSim::put(target, Util::CVector(-3, 0, 0), Util::CVector(6, 0, 0));       // crosses it
  CPSLocated* owner = sim.add(1);
  CSim::put(owner, Util::CVector());
  auto* sphere = new CPSZoneSphere;
  owner->bind(sphere);
  sphere->attachTarget(target);
  sphere->setRestitution(0.5f);
  sim.step(1.0f);
  ASSERT_EQ(recorder->bounces.size(), 1u);
  // Time since the collision: the distance 1 is measured at the new speed 1.
  EXPECT_NEAR(recorder->bounces[0], 0.0f, 1e-5f);
  expectVec(target->getPos()[0], Util::CVector(1.01f, 0, 0));
  expectVec(target->getSpeed()[0], Util::CVector(1, 0, 0));
  expectVec(target->getPos()[1], Util::CVector(0.7f, 0, 0));
  expectVec(target->getPos()[2], Util::CVector(3, 0, 0));
}

TEST(Zones, NearerZoneWinsAndDestroyReportsTheBounce) {
  for (bool nearFirst : {true, false}) {
    CSim sim;
    CPSLocated* target = sim.add(1);
    auto* recorder = new CStepRecorder;
    target->bind(recorder);
    CSim::put(target, Util::CVector(0, 0, 1), Util::CVector(0, 0, -2));
    CPSZonePlane* planes[2];
    for (int k = 0; k < 2; ++k) {
      CPSLocated* owner = sim.add(1);
      const float z = (k == 0) == nearFirst ? 0.5f : 0.0f;
      CSim::put(owner, Util::CVector(0, 0, z));
      planes[k] = new CPSZonePlane;
      owner->bind(planes[k]);
      planes[k]->attachTarget(target);
    }
    sim.step(1.0f);
    expectVec(target->getPos()[0], Util::CVector(0, 0, 0.51f));
    expectVec(target->getSpeed()[0], Util::CVector(0, 0, 2));
    for (CPSZonePlane* p : planes) p->setHitAction(CPSZone::destroy);
    target->getSpeed()[0] = Util::CVector(0, 0, -2);
    sim.step(1.0f);
    EXPECT_EQ(target->getSize(), 0u);
    EXPECT_EQ(recorder->bounces.size(), 2u);
    EXPECT_EQ(recorder->deaths.size(), 1u);
  }
}

// A cylinder of zero radius catches nothing (no division by zero); a cylinder
// bounces at full speed whatever the restitution.
TEST(Zones, Cylinder) {
  for (float radius : {0.0f, 1.0f}) {
    CSim sim;
    CPSLocated* target = sim.add(1);
    CSim::put(target, Util::CVector(0, 0, 3), Util::CVector(0, 0, -2.5f));
    CPSLocated* owner = sim.add(1);
    CSim::put(owner, Util::CVector());
    auto* cylinder = new CPSZoneCylinder;
    owner->bind(cylinder);
    cylinder->attachTarget(target);
    cylinder->setRestitution(0.5f);
    cylinder->setScale(0, Util::CVector(radius, radius, 1));
    sim.step(1.0f);
    if (radius == 0.0f) {
      expectVec(target->getPos()[0], Util::CVector(0, 0, 0.5f));
    } else {
      expectVec(target->getPos()[0], Util::CVector(0, 0, 1.01f));
      expectVec(target->getSpeed()[0], Util::CVector(0, 0, 2.5f));
    }
  }
}

// Disc and rectangle hits exactly at the rim or half size are rejected.
TEST(Zones, DiscAndRectangleEdges) {
  CSim sim;
  CPSLocated* target = sim.add(2);
  CSim::put(target, Util::CVector(0, 0, 1), Util::CVector());
  CSim::put(target, Util::CVector(0.5f, 0, 1), Util::CVector());
  CPSLocated* owner = sim.add(1);
  CSim::put(owner, Util::CVector());
  auto* disc = new CPSZoneDisc;
  owner->bind(disc);
  auto* rect = new CPSZoneRectangle;
  owner->bind(rect);
  target->resetCollisionRecords(2);
  const Util::CVector before[] = {Util::CVector(0, 0, 1), Util::CVector(0.5f, 0, 1)};
  const Util::CVector after[] = {Util::CVector(0, 0, -1), Util::CVector(0.5f, 0, -1)};
  disc->setScale(0, 0.5f);  // squared radius 0.25: (0.5, 0, 0.01) lies on the rim
  disc->testTargetCrossings(*target, 0, before, after);
  EXPECT_NE(stepState().collisions[0].dist, -1.0f);
  EXPECT_EQ(stepState().collisions[1].dist, -1.0f);
  target->resetCollisionRecords(2);
  rect->setScale(0, 0.5f);
  rect->testTargetCrossings(*target, 0, before, after);
  EXPECT_NE(stepState().collisions[0].dist, -1.0f);
  EXPECT_EQ(stepState().collisions[1].dist, -1.0f);
  target->resetCollisionRecords(0);
}
