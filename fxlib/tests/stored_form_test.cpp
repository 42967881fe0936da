#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/register.h"
#include "fxlib/step_state.h"
#include "stored_form_support.h"
#include "test_objects.h"
#include "util/memory_stream.h"
#include "util/ref_counter.h"

using namespace FXLIB;
using namespace FXTest;

namespace {

typedef Util::CSmartPtr<CParticleSystem> TSystemPtr;

class StoredForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerClasses();
    registerTestClasses();
  }
};

// A located read on its own; when it names a system that holds it, the
// system is returned as its owner.
struct CReadLocated {
  TSystemPtr system;
  std::unique_ptr<CParticleSystemProcess> located;
};
CReadLocated readLocated(const TBytes& bytes) {
  Util::CMemoryStream s(false);
  TBytes copy = bytes;
  s.swapBuffer(copy);
  CParticleSystemProcess* raw = nullptr;
  CReadLocated result;
  try {
    s.serialPtr(raw);
  } catch (...) {
    delete raw;
    throw;
  }
  if (raw && raw->getOwner())
    result.system = raw->getOwner();
  else
    result.located.reset(raw);
  return result;
}

// Object identifiers are addresses: to compare two stored forms, each
// identifier of the graph's objects is replaced by its order of appearance.
std::vector<uint64_t> objectIds(CParticleSystem* system) {
  std::vector<uint64_t> ids = {Util::IMStream::objectId(system), Util::IMStream::objectId(system->getColorScheme())};
  for (uint32_t i = 0; i < system->getNbProcess(); ++i) {
    auto* located = static_cast<CPSLocated*>(system->getProcess(i));
    ids.push_back(Util::IMStream::objectId<CParticleSystemProcess>(located));
    ids.push_back(Util::IMStream::objectId(located->getLifeScheme()));
    ids.push_back(Util::IMStream::objectId(located->getMassScheme()));
    for (uint32_t j = 0; j < located->getNbBoundObjects(); ++j) {
      CPSLocatedBindable* object = located->getBoundObject(j);
      ids.push_back(Util::IMStream::objectId(object));
      if (auto* test = dynamic_cast<CTestBindable*>(object)) ids.push_back(Util::IMStream::objectId(test->maker));
    }
  }
  return ids;
}
// Two locateds: the first holds a particle object with a memory maker and an
// identifier, and a force that targets the second; the second is mortal with
// a life scheme, a collision buffer and parametric motion.
TSystemPtr makeSystem() {
  TSystemPtr system(new CParticleSystem);
  system->setAutoComputeBBox(false);
  system->setBBox(Util::CAABBox(Util::CVector(-1, -2, -3), Util::CVector(3, 2, 1)));
  system->setAutoLOD(true);
  system->setMinAutoLODRatio(0.25f);
  system->setColorScheme(new CConstMaker<Util::CRGBA>(Util::CRGBA(1, 2, 3, 4)));
  system->bindUserParam("fx.stored.p2", 2);
  system->setDestroyCondition(CParticleSystem::noMoreParticles);
  auto* first = new CPSLocated;
  auto* second = new CPSLocated;
  system->attach(first);
  system->attach(second);
  first->setCapacity(4);
  auto* particle = new CTestBindable;
  particle->maker = new CMemoryMaker;
  particle->setExternalId(0x41424344);
  first->bind(particle);
  auto* force = new CTestTarget;
  first->bind(force);
  force->attachTarget(second);
  CPSNewElementInfo info;
  for (int i = 0; i < 3; ++i) {
    info.position.set(float(i), 1, 2);
    info.speed.set(0, float(i), 0);
    first->newElement(info);
  }
  second->setCapacity(6);
  second->setLifeScheme(new CConstMaker<float>(3.0f));
  second->setInitialMass(2.0f);
  second->addCollisionBufferUser();
  second->setMatrixMode(PSIdentityMatrix);
  second->newElement(info);
  second->enableParametricMotion();
  second->setTriggerId(0x31323334);
  second->setFlag(CPSLocated::TriggerOnDeath, true);
  return system;
}

}  // namespace

TEST_F(StoredForm, SystemRoundTripsByteForByte) {
  TSystemPtr system = makeSystem();
  const TBytes bytes = writeSystem(system.get());
  TSystemPtr read = readSystem(bytes);
  const TBytes again = writeSystem(read.get());
  ASSERT_EQ(again.size(), bytes.size());
  EXPECT_EQ(normaliseIds(again, objectIds(read.get())), normaliseIds(bytes, objectIds(system.get())));

  ASSERT_EQ(read->getNbProcess(), 2u);
  auto* first = static_cast<CPSLocated*>(read->getProcess(0));
  auto* second = static_cast<CPSLocated*>(read->getProcess(1));
  EXPECT_EQ(first->getOwner(), read.get());
  EXPECT_EQ(second->getIndex(), 1u);
  EXPECT_EQ(first->getSize(), 3u);
  EXPECT_EQ(first->getPos()[2], Util::CVector(2, 1, 2));
  ASSERT_EQ(first->getNbBoundObjects(), 2u);
  auto* particle = dynamic_cast<CTestBindable*>(first->getBoundObject(0));
  ASSERT_NE(particle, nullptr);
  EXPECT_EQ(read->getBindableWithId(0x41424344, 0), particle);
  ASSERT_NE(dynamic_cast<CMemoryMaker*>(particle->maker), nullptr);
  auto* force = dynamic_cast<CTestTarget*>(first->getBoundObject(1));
  ASSERT_NE(force, nullptr);
  ASSERT_EQ(force->getNbTargets(), 1u);
  EXPECT_EQ(force->getTarget(0), second);
  ASSERT_EQ(second->getNbObservers(), 1u);
  EXPECT_EQ(second->getObserver(0), force);
  EXPECT_EQ(second->getMatrixMode(), uint32_t(PSIdentityMatrix));
  EXPECT_TRUE(second->usesParametricMotion());
  EXPECT_EQ(second->getParametricInfos().size(), 1u);
  ASSERT_NE(second->getCollisionBuffer(), nullptr);
  EXPECT_EQ(second->getCollisionBuffer()->size(), 1u);
  EXPECT_EQ(second->getLongestLife(), 3.0f);
  EXPECT_EQ(read->getUserParamName(2), "fx.stored.p2");
  EXPECT_EQ(read->getMinAutoLODRatio(), 0.25f);
  Util::CAABBox box;
  read->getBBox(box);
  EXPECT_EQ(box, Util::CAABBox(Util::CVector(-1, -2, -3), Util::CVector(3, 2, 1)));
  EXPECT_EQ(read->getColorScheme()->getValue(0), Util::CRGBA(1, 2, 3, 4));
}

// Reading a located sets every element's time to 0 and keeps positions and speeds.
TEST_F(StoredForm, ReadingResetsAges) {
  TSystemPtr system(new CParticleSystem);
  auto* located = new CPSLocated;
  system->attach(located);
  located->setCapacity(2);
  CPSNewElementInfo info;
  info.position.set(5, 6, 7);
  info.speed.set(1, 0, 0);
  info.elapsedTime = 0.5f;
  stepState().realToStepRatio = 1.0f;  // as inside a pass
  located->newElement(info);
  stepState().realToStepRatio = 0.0f;
  ASSERT_EQ(located->getTime()[0], 0.5f);
  TSystemPtr read = readSystem(writeSystem(system.get()));
  auto* copy = static_cast<CPSLocated*>(read->getProcess(0));
  EXPECT_EQ(copy->getTime()[0], 0.0f);
  EXPECT_EQ(copy->getPos()[0], Util::CVector(5.5f, 6, 7));
  EXPECT_EQ(copy->getSpeed()[0], Util::CVector(1, 0, 0));
}

// A located stored on its own carries its system; the system then holds it.
TEST_F(StoredForm, LocatedOnItsOwn) {
  TSystemPtr system = makeSystem();
  CParticleSystemProcess* first = system->getProcess(0);
  Util::CMemoryStream s(true);
  s.serialPtr(first);
  TBytes bytes;
  s.swapBuffer(bytes);
  CReadLocated read = readLocated(bytes);
  ASSERT_TRUE(read.system);
  EXPECT_EQ(read.system->getNbProcess(), 2u);
  EXPECT_EQ(static_cast<CPSLocated*>(read.system->getProcess(0))->getSize(), 3u);
  // A detached located stores no system.
  TSystemPtr other(new CParticleSystem);
  auto* lone = new CPSLocated;
  Util::CMemoryStream s2(true);
  CParticleSystemProcess* p = lone;
  s2.serialPtr(p);
  delete lone;
  s2.swapBuffer(bytes);
  CReadLocated alone = readLocated(bytes);
  EXPECT_FALSE(alone.system);
  ASSERT_TRUE(alone.located);
  EXPECT_TRUE(static_cast<CPSLocated*>(alone.located.get())->getLastForever());
}

namespace {

// A system stored in an older version, without processes, with the given
// destroy condition and, for version 7, the animation byte.
TBytes oldSystem(int version, uint8_t animByte = 0, int bypassB6 = -1) {
  CBytes b;
  b.u64(1).u8(uint8_t(version));  // the system's identifier, then its stored form
  if (version < 19) b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9});
  b.u64(0).u32(0);  // draw counter, no processes
  if (version > 1) b.str("old");
  if (version > 2) b.u8(0).f32(0.01f).f32(0.25f);  // A2 off, inverse view distance 100, LOD ratio
  if (version > 3) b.u8(1);                        // automatic box
  if (version > 4) b.u8(0).u32(0);
  if (version > 5) b.u8(0);
  if (version == 7) b.u8(animByte);
  if (version > 7) b.u32(2).u32(5);
  if (version > 8) b.u8(0).u8(0).u8(0).u64(0);
  if (version > 10) b.u8(0);
  if (version > 11) b.u8(0);
  if (version > 13) b.u8(0);
  if (version > 14) b.u8(0);
  if (version > 16) b.u8(0);
  if (version > 17) b.u8(uint8_t(bypassB6));
  return b.b;
}

}  // namespace

TEST_F(StoredForm, OlderSystemVersions) {
  TSystemPtr v7 = readSystem(oldSystem(7, 0));
  EXPECT_EQ(v7->getAnimType(), 0u);
  EXPECT_EQ(v7->getPreset(), 5u);
  EXPECT_EQ(v7->getMaxViewDist(), 100.0f);
  EXPECT_EQ(v7->getLODRatio(), 0.25f);
  EXPECT_EQ(v7->getName(), "");  // the stored name is dropped
  EXPECT_EQ(readSystem(oldSystem(7, 3))->getAnimType(), 1u);
  TSystemPtr v17 = readSystem(oldSystem(17));
  EXPECT_TRUE(v17->getFlagsB() & CParticleSystem::AutoComputeDelayBeforeDeathTest);
  EXPECT_EQ(v17->getDelayBeforeEndTest(), -1.0f);
  TSystemPtr v18 = readSystem(oldSystem(18, 0, 0));
  EXPECT_FALSE(v18->getFlagsB() & CParticleSystem::AutoComputeDelayBeforeDeathTest);
  for (int version : {1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 13, 14, 15, 16}) {
    try {
      readSystem(oldSystem(version));
    } catch (const std::exception& e) {
      ADD_FAILURE() << version << ": " << e.what();
    }
  }
  TBytes newer = oldSystem(18, 0, 0);
  newer[8] = 20;
  EXPECT_THROW(readSystem(newer), Util::EVersionException);
}

namespace {

// A located of version 6 or 1 holding two elements, on its own.
TBytes oldLocated(int version, float mass, uint32_t count = 2) {
  CBytes b;
  b.u64(1).str("CPSLocated");
  b.u8(uint8_t(version));
  b.u8(1).u64(0).u8(version == 1 ? 0 : 1);  // process part version 1: no owner, basis byte
  b.str("old");
  b.u8(4).u32(4).u32(2).floats({0.5f, 0.25f});                 // inverse masses (attribute version 4)
  b.u8(4).u32(4).u32(2).floats({1, 2, 3, 4, 5, 6});            // positions
  b.u8(3).u32(4).u32(2).u32(4).floats({7, 8, 9, 10, 11, 12});  // speeds (version 3)
  b.u8(5).u32(4).u32(2).floats({0.3f, 0.6f});                  // times
  b.u8(1).u32(0).u32(4).u32(2).floats({0.5f, 0.5f});           // time increments (version 1)
  b.u32(count).u32(4).u8(0);                                   // count, capacity, mortal
  b.u64(0x0101);                                               // an old record container follows
  b.u8(1).u8(5).u32(4).u32(1).u8(1).u32(1).u32(2).u32(3).u32(4).u32(5).u32(6).u32(7);
  b.u32(0);                  // no collision buffer
  b.u8(0).f32(2.0f);         // life
  b.u8(0).f32(mass);         // mass
  b.u32(0);                  // dropped
  b.u32(0);                  // observers
  b.u32(0).u8(0);            // dropped
  b.u32(0);                  // bound objects
  if (version > 1) b.u8(1);  // limited by distance
  if (version > 2) b.u8(0);  // parametric motion
  if (version > 3) b.u8(1).u32(0x44434241);
  return b.b;
}

}  // namespace

TEST_F(StoredForm, OlderLocatedVersions) {
  CReadLocated v6 = readLocated(oldLocated(6, 0.0f));
  ASSERT_TRUE(v6.located);
  auto* located = static_cast<CPSLocated*>(v6.located.get());
  EXPECT_EQ(located->getSize(), 2u);
  EXPECT_EQ(located->getMaxSize(), 4u);
  EXPECT_EQ(located->getMatrixMode(), uint32_t(PSFXWorldMatrix));
  EXPECT_EQ(located->getPos()[1], Util::CVector(4, 5, 6));
  EXPECT_EQ(located->getSpeed()[1], Util::CVector(10, 11, 12));
  EXPECT_EQ(located->getTime()[1], 0.0f);
  EXPECT_EQ(located->getInitialLife(), 2.0f);
  EXPECT_EQ(located->getInitialMass(), CPSLocatedLimits::kMinMass);  // a stored mass of 0 is clamped
  EXPECT_FALSE(located->getLastForever());
  EXPECT_EQ(located->getFlags() & CPSLocated::LimitedByDistance, CPSLocated::LimitedByDistance);
  EXPECT_EQ(located->getTriggerId(), 0x44434241u);
  EXPECT_EQ(located->getName(), "");
  CReadLocated v1 = readLocated(oldLocated(1, 1.0f));
  ASSERT_TRUE(v1.located);
  EXPECT_EQ(v1.located->getMatrixMode(), uint32_t(PSIdentityMatrix));
  EXPECT_EQ(static_cast<CPSLocated*>(v1.located.get())->getFlags() & CPSLocated::LimitedByDistance, 0);
}

// Damaged or inconsistent data throws, and nothing leaks or is freed twice
// (the sanitizer build checks both).
TEST_F(StoredForm, InconsistentDataIsRefused) {
  // Element arrays that disagree with the element count.
  EXPECT_THROW(readLocated(oldLocated(6, 1.0f, 3)), std::runtime_error);
  EXPECT_THROW(readLocated(oldLocated(6, 1.0f, 1)), std::runtime_error);

  // The same located listed twice in a system, or a bound object in two lists.
  TSystemPtr system(new CParticleSystem);
  auto* a = new CPSLocated;
  auto* b = new CPSLocated;
  system->attach(a);
  system->attach(b);
  a->bind(new CTestBindable);
  TBytes bytes = writeSystem(system.get());
  // Locate the two 8-byte identifiers of the process list and make the second
  // repeat the first.
  const size_t list = 1 + 8 + 8 + 4;  // version, system id, draw counter, count
  uint64_t firstId;
  std::memcpy(&firstId, &bytes[list], 8);
  TBytes twice = bytes;
  // The second reference follows the first located's whole stored form: find it.
  uint64_t secondId = Util::IMStream::objectId<CParticleSystemProcess>(b);
  for (size_t i = list + 8; i + 8 <= twice.size(); ++i) {
    uint64_t v;
    std::memcpy(&v, &twice[i], 8);
    if (v == secondId) {
      std::memcpy(&twice[i], &firstId, 8);
      break;
    }
  }
  EXPECT_THROW(readSystem(twice), std::runtime_error);

  // Every truncation of a whole effect fails cleanly.
  TSystemPtr full = makeSystem();
  const TBytes whole = writeSystem(full.get());
  for (size_t n = 0; n < whole.size(); ++n) {
    TBytes cut(whole.begin(), whole.begin() + n);
    EXPECT_THROW(readSystem(cut), std::runtime_error) << n;
  }
}

TEST_F(StoredForm, WrongClassIsRefused) {
  // A bound object's class where a process is expected.
  CBytes b;
  b.u8(19).u64(1).u64(0).u32(1).u64(2).str("CTestBindable");
  EXPECT_THROW(readSystem(b.b), std::runtime_error);
  // An unknown class.
  CBytes c;
  c.u8(19).u64(1).u64(0).u32(1).u64(2).str("CNoSuchClass");
  EXPECT_THROW(readSystem(c.b), std::runtime_error);
}

// A located read into in place whose stored data turns out bad keeps no half
// state: its element count agrees with its arrays, so it can still be used.
TEST_F(StoredForm, FailedReadLeavesTheLocatedConsistent) {
  CPSLocated source;
  source.setCapacity(7);
  CPSNewElementInfo info;
  for (int i = 0; i < 3; ++i) source.newElement(info);
  Util::CMemoryStream out(true);
  source.serial(out);
  TBytes bytes;
  out.swapBuffer(bytes);
  // The element count (3) and capacity (7) follow the arrays: make the count 5.
  const uint8_t counts[8] = {3, 0, 0, 0, 7, 0, 0, 0};
  auto at = std::find_end(bytes.begin(), bytes.end(), counts, counts + 8);
  ASSERT_NE(at, bytes.end());
  *at = 5;

  CPSLocated target;
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  EXPECT_THROW(target.serial(in), std::runtime_error);
  const uint32_t size = target.getSize();
  EXPECT_EQ(target.getPos().size(), size);
  EXPECT_EQ(target.getSpeed().size(), size);
  EXPECT_EQ(target.getInvMass().size(), size);
  EXPECT_EQ(target.getTime().size(), size);
  EXPECT_EQ(target.getTimeIncrement().size(), size);
  EXPECT_LE(size, target.getMaxSize());
  // Usable again: elements come and go without reaching past an array.
  if (size) target.deleteElement(size - 1);
  target.setCapacity(4);
  EXPECT_GE(target.newElement(info), 0);
  EXPECT_EQ(target.getPos().size(), target.getSize());
}
