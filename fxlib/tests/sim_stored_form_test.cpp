// Stored forms of the emitters, forces and zones: round trips inside a
// system, and older versions read from hand-made forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fxlib/emitter_kinds.h"
#include "fxlib/force_kinds.h"
#include "fxlib/maker_memory.h"
#include "fxlib/register.h"
#include "fxlib/zone.h"
#include "stored_form_support.h"
#include "sim_support.h"
#include "test_objects.h"
#include "util/memory_stream.h"

using namespace FXLIB;
using namespace FXTest;

namespace {

class SimStoredForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerClasses();
    registerTestClasses();
  }
};

template <class T>
std::unique_ptr<T> readObject(const TBytes& bytes) {
  Util::CMemoryStream s(false);
  TBytes copy = bytes;
  s.swapBuffer(copy);
  CPSLocatedBindable* raw = nullptr;
  try {
    s.serialPtr(raw);
  } catch (...) {
    delete raw;
    throw;
  }
  T* object = dynamic_cast<T*>(raw);
  if (!object) delete raw;
  return std::unique_ptr<T>(object);
}

// Identifiers are addresses: each is replaced by its order of appearance.
std::vector<uint64_t> objectIds(CParticleSystem* system) {
  std::vector<uint64_t> ids = {Util::IMStream::objectId(system)};
  for (uint32_t i = 0; i < system->getNbProcess(); ++i) {
    auto* located = static_cast<CPSLocated*>(system->getProcess(i));
    ids.push_back(Util::IMStream::objectId<CParticleSystemProcess>(located));
    for (uint32_t j = 0; j < located->getNbBoundObjects(); ++j) {
      CPSLocatedBindable* object = located->getBoundObject(j);
      ids.push_back(Util::IMStream::objectId(object));
      if (auto* e = dynamic_cast<CPSEmitter*>(object)) ids.push_back(Util::IMStream::objectId(e->getPeriodScheme()));
      if (auto* m = dynamic_cast<CPSModulatedEmitter*>(object))
        ids.push_back(Util::IMStream::objectId(m->getEmitteeSpeedScheme()));
      if (auto* f = dynamic_cast<CPSForceIntensity*>(object))
        ids.push_back(Util::IMStream::objectId(f->getIntensityScheme()));
    }
  }
  return ids;
}

}  // namespace

// Every emitter, force and zone, with settings away from their defaults,
// round-trips byte for byte inside a system.
TEST_F(SimStoredForm, EveryClassRoundTrips) {
  CSim sim;
  CPSLocated* target = sim.add(8);
  CPSLocated* owner = sim.add(4);
  CSim::put(target, Util::CVector(1, 2, 3), Util::CVector(0, 1, 0));
  CSim::put(owner, Util::CVector(4, 5, 6), Util::CVector(1, 0, 0));
  CSim::put(owner, Util::CVector(7, 8, 9), Util::CVector(0, 0, 1));

  auto* omni = new CPSEmitterOmni;
  auto* directional = new CPSEmitterDirectionnal;
  auto* radial = new CPSRadialEmitter;
  auto* conic = new CPSEmitterConic;
  auto* sphere = new CPSSphericalEmitter;
  auto* rect = new CPSEmitterRectangle;
  CPSEmitter* emitters[] = {omni, directional, radial, conic, sphere, rect};
  for (CPSEmitter* e : emitters) {
    owner->bind(e);
    ASSERT_TRUE(e->setEmittedType(target));
  }
  omni->setPeriodScheme(new CConstMaker<float>(0.25f));
  ASSERT_TRUE(omni->setMaxEmissionCount(7));
  omni->setEmitDelay(0.5f);
  directional->setDirection(Util::CVector(1, 2, 3));
  directional->setGenNb(4);
  directional->enableUserMatrixModeForEmissionDirection(true);
  directional->setUserMatrixModeForEmissionDirection(PSIdentityMatrix);
  ASSERT_TRUE(radial->setEmissionType(CPSEmitter::onBounce));
  conic->setRadius(0.3f);
  conic->setEmitteeSpeedScheme(new CConstMaker<float>(2.0f));
  conic->setSpeedInheritanceFactor(0.5f);
  sphere->getRadii()[1] = 2.5f;
  rect->setScale(0, Util::CVector(3, 4, 0));
  rect->setBypassAutoLOD(true);

  auto* spring = new CPSSpring;
  auto* dirForce = new CPSDirectionnalForce;
  auto* gravity = new CPSGravity(3.0f);
  auto* brownian = new CPSBrownianForce(2.0f);
  auto* central = new CPSCentralGravity;
  auto* friction = new CPSFluidFriction;
  auto* turbul = new CPSTurbul;
  auto* vortex = new CPSCylindricVortex;
  auto* magnetic = new CPSMagneticForce;
  CPSForce* forces[] = {spring, dirForce, gravity, brownian, central, friction, turbul, vortex, magnetic};
  for (CPSForce* f : forces) {
    owner->bind(f);
    f->attachTarget(target);
  }
  spring->setIntensityScheme(new CConstMaker<float>(0.75f));
  dirForce->bindGlobalDirection("fx.stored.wind");
  magnetic->setDirection(Util::CVector(0, 1, 0));
  brownian->setParametricFactor(0.5f);
  friction->setIntensity(0.2f);
  turbul->functor.scale = 3.0f;
  turbul->functor.numLevels = 6;
  vortex->getRadii()[0] = 4.0f;
  vortex->setViscosities(0.2f, 0.3f);

  CPSZone* zones[] = {new CPSZonePlane, new CPSZoneSphere, new CPSZoneDisc, new CPSZoneRectangle, new CPSZoneCylinder};
  for (CPSZone* z : zones) {
    owner->bind(z);
    z->attachTarget(target);
  }
  zones[0]->setHitAction(CPSZone::destroy);
  zones[1]->setRestitution(0.5f);
  static_cast<CPSZoneCylinder*>(zones[4])->setScale(1, Util::CVector(1, 2, 3));

  const TBytes bytes = writeSystem(sim.system.get());
  TSystemPtr read = readSystem(bytes);
  const TBytes again = writeSystem(read.get());
  ASSERT_EQ(again.size(), bytes.size());
  EXPECT_EQ(normaliseIds(again, objectIds(read.get())), normaliseIds(bytes, objectIds(sim.system.get())));

  // The links came back on both sides.
  auto* readTarget = static_cast<CPSLocated*>(read->getProcess(0));
  auto* readOwner = static_cast<CPSLocated*>(read->getProcess(1));
  EXPECT_EQ(readTarget->getNbObservers(), 6u + 9u + 5u);
  EXPECT_EQ(readTarget->getNbIntegrableForces(), 2u);  // gravity and Brownian
  EXPECT_EQ(readTarget->getNbNonIntegrableForces(), 7u + 5u);
  EXPECT_FALSE(readTarget->usesParametricMotion());
  EXPECT_NE(readTarget->getCollisionBuffer(), nullptr);
  ASSERT_EQ(readOwner->getNbBoundObjects(), 20u);
  // Among equal priorities the newest comes first: the omni emitter is the last emitter.
  const auto* readOmni = dynamic_cast<CPSEmitterOmni*>(readOwner->getBoundObject(5));
  ASSERT_NE(readOmni, nullptr);
  EXPECT_EQ(readOmni->getEmittedType(), readTarget);
  EXPECT_EQ(readOmni->getMaxEmissionCount(), 7u);
  EXPECT_EQ(readOmni->getEmissionCounts().size(), 2u);
  // The read system steps.
  for (int i = 0; i < 20; ++i) read->step(0, 0.05f, nullptr);
}

// Emitter versions 2 to 5 read without the fields they did not have.
TEST_F(SimStoredForm, OlderEmitterVersions) {
  for (uint8_t version = 1; version <= 7; ++version) {
    SCOPED_TRACE(int(version));
    CBytes form;
    form.u64(1).str("CPSEmitterOmni").u8(1).u8(version).bindable().u64(0).emptyFloats();
    form.f32(0.25f).u8(1).u32(CPSEmitter::regular);
    form.u8(0).f32(0.5f);
    if (version > 2) form.f32(0.125f).u8(3);
    form.u8(0).u32(9);
    if (version >= 2 && version <= 5) form.u8(0);  // old own-direction byte: mode 1 in the system basis
    if (version > 3) form.u8(0);
    if (version > 4) form.u8(1);
    if (version > 5) form.u8(1).u32(PSUserMatrix);
    form.u8(0).f32(2.0f);
    if (version == 7) {
      EXPECT_THROW(readObject<CPSEmitterOmni>(form.b), Util::EVersionException);
      continue;
    }
    std::unique_ptr<CPSEmitterOmni> e = readObject<CPSEmitterOmni>(form.b);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getSpeedInheritanceFactor(), 0.25f);
    EXPECT_EQ(e->getPeriod(), 0.5f);
    EXPECT_EQ(e->getEmitDelay(), version > 2 ? 0.125f : 0.0f);
    EXPECT_EQ(e->getMaxEmissionCount(), version > 2 ? 3u : 0u);
    EXPECT_EQ(e->getGenNb(), 9u);
    EXPECT_EQ(e->getEmitteeSpeed(), 2.0f);
    EXPECT_EQ(bool(e->getFlags() & CPSEmitter::SpeedBasisEmission), true);
    EXPECT_EQ(bool(e->getFlags() & CPSEmitter::ConsistentEmission), version <= 3);
    EXPECT_EQ(bool(e->getFlags() & CPSEmitter::BypassAutoLOD), version > 4);
    EXPECT_EQ(bool(e->getFlags() & CPSEmitter::UserMatrixModeForDirection), version >= 2);
    EXPECT_EQ(e->getUserMatrixModeForEmissionDirection(), version > 5 ? uint32_t(PSUserMatrix) : 0u);
  }
}

// The directional force of version 1 and the Brownian force of versions 1
// and 2 read from their older forms.
TEST_F(SimStoredForm, OlderForceVersions) {
  CBytes dir;
  dir.u64(1).str("CPSDirectionnalForce").u8(1).u8(1).u8(1).targets().bindable().intensity(2.0f).f32(1).f32(2).f32(3);
  std::unique_ptr<CPSDirectionnalForce> d = readObject<CPSDirectionnalForce>(dir.b);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->getIntensity(), 2.0f);
  EXPECT_EQ(d->getDirection(), Util::CVector(1, 2, 3));
  EXPECT_EQ(d->getGlobalDirectionName(), "");

  for (uint8_t version : {1, 2}) {
    CBytes form;
    form.u64(1).str("CPSBrownianForce").u8(version).u8(0).u8(1).targets().bindable().u8(0).intensity(3.0f);
    if (version == 2) form.u8(1).u8(1).targets().bindable().intensity(4.0f).f32(0.25f);
    std::unique_ptr<CPSBrownianForce> b = readObject<CPSBrownianForce>(form.b);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getIntensity(), version == 1 ? 3.0f : 4.0f);
    EXPECT_EQ(b->getParametricFactor(), version == 1 ? 1.0f : 0.25f);
  }
}

// A located that lists an observer which does not refer to it (or an object
// that refers to a located that does not list it) is refused: deleting the
// system would leave a pointer to a freed object.
TEST_F(SimStoredForm, OneSidedLinksAreRefused) {
  CSim sim;
  CPSLocated* target = sim.add(2);
  CPSLocated* owner = sim.add(2);
  auto* plane = new CPSZonePlane;
  owner->bind(plane);
  plane->attachTarget(target);
  auto* other = new CPSZonePlane;
  owner->bind(other);
  EXPECT_NO_THROW(readSystem(writeSystem(sim.system.get())));
  // The located lists an observer that does not refer to it.
  target->addObserver(other);
  const TBytes extraObserver = writeSystem(sim.system.get());
  target->removeObserver(other);
  EXPECT_THROW(readSystem(extraObserver), std::runtime_error);
  // A zone refers to a located that does not list it.
  target->removeObserver(plane);
  const TBytes missingObserver = writeSystem(sim.system.get());
  target->addObserver(plane);
  EXPECT_THROW(readSystem(missingObserver), std::runtime_error);
}

// The process header: version 0 holds no matrix mode; a mode above 2 is kept
// and converts as the identity.
TEST_F(SimStoredForm, ProcessHeaderVersionsAndModes) {
  CPSLocated located;
  located.setCapacity(2);
  located.setMatrixMode(PSIdentityMatrix);
  Util::CMemoryStream out(true);
  CParticleSystemProcess* raw = &located;
  out.serialPtr(raw);
  TBytes bytes;
  out.swapBuffer(bytes);
  // id (8), class name (4 + 10), located version, process version, owner (8), mode (4).
  ASSERT_EQ(bytes[22], 7u);
  ASSERT_EQ(bytes[23], 2u);
  ASSERT_EQ(bytes[32], uint8_t(PSIdentityMatrix));
  auto read = [](const TBytes& b) {
    Util::CMemoryStream in(false);
    TBytes copy = b;
    in.swapBuffer(copy);
    CParticleSystemProcess* p = nullptr;
    try {
      in.serialPtr(p);
    } catch (...) {
      delete p;
      throw;
    }
    return std::unique_ptr<CParticleSystemProcess>(p);
  };
  TBytes version0 = bytes;
  version0[23] = 0;
  version0.erase(version0.begin() + 32, version0.begin() + 36);
  EXPECT_EQ(read(version0)->getMatrixMode(), uint32_t(PSFXWorldMatrix));
  TBytes mode5 = bytes;
  mode5[32] = 5;
  std::unique_ptr<CParticleSystemProcess> odd = read(mode5);
  EXPECT_EQ(odd->getMatrixMode(), 5u);
  TSystemPtr system(new CParticleSystem);
  const Util::CMatrix34 moved(Util::g_identityMatrix3, Util::CVector(1, 2, 3));
  system->setSystemMatrix(&moved);
  EXPECT_TRUE(Util::CMatrix34::equals(system->matrixBetweenModes(0, 5), system->matrixBetweenModes(0, 0)));
  EXPECT_TRUE(Util::CMatrix34::equals(system->matrixBetweenModes(5, 1), system->matrixBetweenModes(0, 0)));
  auto* l = static_cast<CPSLocated*>(odd.release());
  system->attach(l);
  CSim::put(l, Util::CVector(), Util::CVector(1, 0, 0));
  system->step(0, 0.1f, nullptr);
  EXPECT_NEAR(l->getPos()[0].x, 0.1f, 1e-6f);
  system->setSystemMatrix(nullptr);
}

// A stored memory scheme of 1 value beside a located of 50 elements is
// resized to the located after reading (its bulk values are read per element).
TEST_F(SimStoredForm, MemorySchemesFollowTheirOwnerAfterReading) {
  CSim sim;
  CPSLocated* owner = sim.add(64);
  CPSLocated* target = sim.add(1000);
  for (int i = 0; i < 50; ++i) CSim::put(owner, Util::CVector(float(i), 0, 0));
  auto* emitter = new CPSEmitterOmni;
  owner->bind(emitter);
  emitter->setEmittedType(target);
  auto* periods = new CPSFloatMemory;
  periods->setDefaultValue(0.05f);
  emitter->setPeriodScheme(periods);
  auto* speeds = new CPSFloatMemory;
  emitter->setEmitteeSpeedScheme(speeds);
  ASSERT_EQ(periods->storedValues.size(), 50u);
  periods->storedValues.resize(1);  // as a damaged file would store it
  speeds->storedValues.resize(1);
  TSystemPtr read = readSystem(writeSystem(sim.system.get()));
  auto* readOwner = static_cast<CPSLocated*>(read->getProcess(0));
  auto* readEmitter = dynamic_cast<CPSEmitterOmni*>(readOwner->getBoundObject(0));
  ASSERT_NE(readEmitter, nullptr);
  EXPECT_EQ(static_cast<CPSFloatMemory*>(readEmitter->getPeriodScheme())->storedValues.size(), 50u);
  EXPECT_EQ(static_cast<CPSFloatMemory*>(readEmitter->getEmitteeSpeedScheme())->storedValues.size(), 50u);
  read->step(0, 0.1f, nullptr);
  EXPECT_GT(static_cast<CPSLocated*>(read->getProcess(1))->getSize(), 0u);
}
