// Effect files (reader, writer, shapes), effect models and instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "driver3d/tests/recording_driver.h"
#include "driver3d/texture_kinds.h"
#include "fxlib/texture_grouped.h"
#include "engine/scene_render_context.h"
#include "fxlib/effect_shape.h"
#include "fxlib/emitter.h"
#include "fxlib/face_look_at.h"
#include "fxlib/fx_instance.h"
#include "fxlib/fx_model.h"
#include "fxlib/fx_scene_text.h"
#include "engine/frustum.h"
#include "engine/layout.h"
#include "engine/omni_light.h"
#include "engine/model.h"
#include "engine/scene.h"
#include "anim/track_set.h"
#include "engine/scene_description.h"
#include "fxlib/fx_startup.h"
#include "fxlib/located.h"
#include "fxlib/particle.h"
#include "fxlib/particle_system.h"
#include "fxlib/sample_effects.h"
#include "fxlib/step_state.h"
#include "util/class_registry.h"
#include "util/file_stream.h"
#include "util/memory_stream.h"

using namespace FXLIB;
using Engine::CFX;
using Engine::CFXFrame;
using Engine::CFXInstance;

namespace {

typedef Util::CSmartPtr<CParticleSystem> TSystemPtr;

class CFrameDriver : public Driver3DTest::CRecordingDriver {
 public:
  uint64_t frame = 1;
  uint64_t getFrameCount() override { return frame; }
};

struct CEffectTest : ::testing::Test {
  CFrameDriver driver;
  void SetUp() override { Engine::registerFXClasses(); }
  void TearDown() override { Engine::releaseFXDriverResources(); }

  CFXFrame frameAt(double date, float step = 0.1f) {
    CFXFrame frame;
    frame.driver = &driver;
    frame.date = date;
    frame.timeStep = step;
    return frame;
  }
};

std::vector<uint8_t> bytesOf(Util::CMemoryStream& stream) {
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

std::vector<uint8_t> effectBytes(CParticleSystem& system, const Util::CAABBox* box = nullptr) {
  Util::CMemoryStream out(true);
  writeEffectFile(out, system, box, 250.0f);
  return bytesOf(out);
}

std::unique_ptr<CParticleSystemShape> readBytes(std::vector<uint8_t> bytes) {
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  return readEffectFile(in);
}

std::vector<uint8_t> systemBytes(CParticleSystem& system) {
  Util::CMemoryStream out(true);
  CParticleSystem* raw = &system;
  out.serialTypedPtr(raw);
  return bytesOf(out);
}

// A hand-made effect file of an older shape version.
std::vector<uint8_t> oldEffectFile(int version, const std::vector<uint8_t>& system, uint8_t boxGiven) {
  Util::CMemoryStream out(true);
  uint32_t header[3] = {0xDEADBEEF, 0x12345678, 0xFFFFFFFF};
  for (uint32_t& w : header) out.serial(w);
  std::string name = "CParticleSystemShape";
  out.serialString(name);
  uint8_t v = uint8_t(version);
  out.serial(v);
  uint32_t length = uint32_t(system.size());
  out.serial(length);
  out.serial(const_cast<uint8_t*>(system.data()), system.size());
  std::vector<uint8_t> dropped(4 * 5 + 3 * 13 + 4, 0);
  out.serial(dropped.data(), dropped.size());
  float dist = 42.0f;
  out.serial(dist);
  uint8_t two[2] = {};
  out.serial(two, 2);
  if (version > 4) out.serial(boxGiven);
  return bytesOf(out);
}

CPSLocated& locatedOf(CParticleSystem& system, uint32_t index) {
  return *static_cast<CPSLocated*>(system.getProcess(index));
}

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = ::testing::TempDir() + name;
  Util::CFileStream file;
  file.open(path, true);
  file.serial(const_cast<uint8_t*>(bytes.data()), bytes.size());
  file.close();
  return path;
}

// A new instance of model (its effect file read on first use).
std::unique_ptr<CFXInstance> newInstance(CFX& model) {
  return std::unique_ptr<CFXInstance>(static_cast<CFXInstance*>(model.createInstance(nullptr)));
}

TEST_F(CEffectTest, ReaderAcceptsAnyHeaderAndOlderVersions) {
  TSystemPtr sample(makeSampleEffect());
  const std::vector<uint8_t> system = systemBytes(*sample);
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    auto shape = readBytes(oldEffectFile(version, system, 0));
    EXPECT_FALSE(shape->hasBBox());
    EXPECT_EQ(shape->getMaxViewDist(), 42.0f);
    TSystemPtr made(shape->instantiate());
    EXPECT_EQ(made->getNbProcess(), 2u);
  }
  std::vector<uint8_t> bad = effectBytes(*sample);
  bad[16] = 'X';  // first character of the class name
  try {
    readBytes(bad);
    FAIL() << "a wrong class name was read";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Bad fx format");
  }
}

// The sample with a texture group shared by two renderers and a bump map:
// name-only references, one of them written twice.
CParticleSystem* makeGroupedEffect() {
  CParticleSystem* system = makeSampleEffect();
  CPSLocated& b = locatedOf(*system, 1);
  Util::CSmartPtr<CTextureGrouped> group(new CTextureGrouped({"g0.tga", "g1.tga"}));
  for (int k = 0; k < 2; ++k) {
    auto* quads = k ? new CPSFaceLookAt : static_cast<CPSFaceLookAt*>(b.getBoundObject(0));
    if (k) b.bind(quads);
    quads->setTextureGroup(group.get());
  }
  auto* quads = static_cast<CPSFaceLookAt*>(b.getBoundObject(0));
  quads->enableMultiTexture(true);
  quads->setMainTexOp(CPSMultiTexturedParticle::opEnvBumpMap);
  quads->setTexture2(new Driver3D::CTexture2DFile("height.tga", Driver3D::kFileDuDv));
  return system;
}

TEST_F(CEffectTest, WriteReadWriteIsByteIdentical) {
  const Util::CAABBox box(Util::CVector(-1, -2, -3), Util::CVector(4, 5, 6));
  CParticleSystem* (*const makers[])() = {[] { return makeSampleEffect(); }, makeDefaultEffect, makeGroupedEffect};
  for (auto make : makers) {
    TSystemPtr system(make());
    const std::vector<uint8_t> first = effectBytes(*system, &box);
    EXPECT_EQ(std::memcmp(first.data(), "SHAP", 4), 0);
    auto shape = readBytes(first);
    ASSERT_TRUE(shape->hasBBox());
    EXPECT_EQ(shape->getBBox().max.y, 5.0f);
    TSystemPtr again(shape->instantiate());
    EXPECT_EQ(again->getNbProcess(), 2u);
    EXPECT_EQ(effectBytes(*again, &box), first);
  }
}

TEST_F(CEffectTest, InstancesOfOneShapeAreIndependent) {
  TSystemPtr sample(makeSampleEffect());
  auto shape = readBytes(effectBytes(*sample));
  TSystemPtr a(shape->instantiate()), b(shape->instantiate());
  for (int i = 0; i < 5; ++i) a->step(0, 0.1f, &shape->getProcessOrder());
  EXPECT_GT(locatedOf(*a, 1).getSize(), 0u);
  EXPECT_EQ(locatedOf(*b, 1).getSize(), 0u);
  EXPECT_EQ(locatedOf(*b, 0).getSize(), 1u);
  EXPECT_EQ(shape->getProcessOrder().size(), 2u);
}

TEST_F(CEffectTest, ConvertFXMatrixExchangesYAndZ) {
  EXPECT_TRUE(Util::CMatrix34::equals(Engine::convertFXMatrix(Util::g_identityMatrix34), Util::g_identityMatrix34));
  Util::CMatrix34 moved = Util::g_identityMatrix34;
  moved.setTrans(1, 2, 3);
  const Util::CMatrix34 converted = Engine::convertFXMatrix(moved);
  EXPECT_EQ(converted.t, Util::CVector(1, 3, 2));
  EXPECT_TRUE(Util::CMatrix3::equals(converted.m, Util::g_identityMatrix3));
}

TEST_F(CEffectTest, DrawnTwiceInOneFrameIsSimulatedOnce) {
  CFXInstance instance(nullptr, makeSampleEffect());
  instance.update(frameAt(1.0));
  const float date = instance.getSystem().getSystemDate();
  EXPECT_GT(date, 0.0f);
  instance.update(frameAt(1.0));
  EXPECT_EQ(instance.getSystem().getSystemDate(), date);
  driver.frame = 2;
  instance.update(frameAt(1.1));
  EXPECT_GT(instance.getSystem().getSystemDate(), date);
  EXPECT_EQ(instance.getLastDate(), 1.1);
}

// A light in stencil-shadow mode whose reach covers an effect: the light
// links nothing to it (no light pass sorts, shadows or draws it), and each
// render draws its particles once, in the transparent pass.
TEST_F(CEffectTest, ShadowedLightLeavesTheEffectToTheTransparentPass) {
  Engine::CScene scene;
  scene.setLayout(new Engine::CLinearLayout);
  scene.setLightLayout(new Engine::CLinearLayout);
  auto* effect = new CFXInstance(nullptr, makeSampleEffect());
  effect->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(0, 0, 5)));
  effect->castShadows = effect->receiveShadows = true;
  scene.addInstance(effect);
  auto* light = new Engine::COmniLight;
  light->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(0, 1, 5)));
  light->radius = 20.0f;
  light->shadowMode = Engine::CLight::kShadowStencil;
  scene.addInstance(light);
  effect->simulate(0.5f);
  const uint32_t particles = locatedOf(effect->getSystem(), 1).getSize();
  ASSERT_GT(particles, 0u);

  Engine::CFrustum camera;
  camera.set(-1, 1, 1, -1, 1, 100);
  Engine::CSceneRenderContext context;
  context.driver = &driver;
  context.camera = &camera;
  for (uint64_t f = 2; f < 4; ++f) {
    driver.frame = f;
    const uint64_t drawn = drawnElementCount();
    scene.render(context, false);
    EXPECT_EQ(drawnElementCount() - drawn, particles) << "render " << f;
    EXPECT_EQ(effect->getLightLinks(), nullptr);
    EXPECT_EQ(light->getLinks(), nullptr);
  }
}

TEST_F(CEffectTest, DateGoingBackResetsToTheFileState) {
  TSystemPtr sample(makeSampleEffect());
  const std::string path = writeFile("reset.fx", effectBytes(*sample));
  Util::CSmartPtr<CFX> model(new CFX(path, "reset"));
  std::unique_ptr<CFXInstance> instance = newInstance(*model);
  instance->setStartDate(2.0f);
  instance->update(frameAt(1.0));  // before the start: waits
  EXPECT_FALSE(instance->isRunning());
  EXPECT_EQ(instance->getSystem().getSystemDate(), 0.0f);
  for (uint64_t f = 2; f < 8; ++f) {
    driver.frame = f;
    instance->update(frameAt(2.0 + f));
  }
  EXPECT_TRUE(instance->isRunning());
  const CParticleSystem* ran = &instance->getSystem();
  EXPECT_GT(locatedOf(instance->getSystem(), 1).getSize(), 0u);
  instance->update(frameAt(1.5));
  EXPECT_FALSE(instance->isRunning());
  EXPECT_NE(&instance->getSystem(), ran);
  EXPECT_EQ(locatedOf(instance->getSystem(), 1).getSize(), 0u);
  EXPECT_EQ(locatedOf(instance->getSystem(), 0).getSize(), 1u);
}

TEST_F(CEffectTest, RegistryInstanceHoldsTheDefaultEffectAndSteps) {
  std::unique_ptr<Util::IStreamable> made(Util::createClassInstance("CFXInstance"));
  auto* instance = dynamic_cast<CFXInstance*>(made.get());
  ASSERT_NE(instance, nullptr);
  CParticleSystem& system = instance->getSystem();
  ASSERT_EQ(system.getNbProcess(), 2u);
  CPSLocated& b = locatedOf(system, 1);
  EXPECT_EQ(b.getMaxSize(), 50u);
  auto* quads = dynamic_cast<CPSFaceLookAt*>(b.getBoundObject(0));
  ASSERT_NE(quads, nullptr);
  auto* texture = dynamic_cast<Driver3D::CTexture2DFile*>(quads->getTexture());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->getFileName(), "ball.tga");
  // No model, no shape: the instance steps with its own order holder.
  instance->simulate(0.1f);
  instance->update(frameAt(0.5));
  EXPECT_GT(b.getSize(), 0u);
  EXPECT_FLOAT_EQ(instance->getIntegrationTimeThreshold(), 0.15f);
}

TEST_F(CEffectTest, PrepareUploadsTexturesOnceAndModelRoundTrips) {
  TSystemPtr sample(makeSampleEffect());
  const std::string path = writeFile("prepare.fx", effectBytes(*sample));
  Util::CSmartPtr<CFX> model(new CFX(path, "fx/prepare"));
  Engine::CSceneRenderContext context;
  context.driver = &driver;
  model->prepare(context);
  model->prepare(context);
  EXPECT_EQ(driver.callsStartingWith("uploadTexture").size(), 1u);
  EXPECT_EQ(model->getTextures().size(), 1u);
  // CFX version 0.
  Util::CMemoryStream out(true);
  model->serial(out);
  Util::CMemoryStream in(false);
  std::vector<uint8_t> bytes = bytesOf(out);
  EXPECT_EQ(bytes[0], 0);
  in.swapBuffer(bytes);
  CFX copy;
  copy.serial(in);
  EXPECT_EQ(copy.getFileName(), path);
  EXPECT_EQ(copy.getRscKey(), "fx/prepare");
}

TEST_F(CEffectTest, InstanceRecordVersionsOneAndTwo) {
  CFXInstance instance;
  instance.setStartDate(3.5f);
  Util::CMemoryStream out(true);
  instance.serial(out);
  std::vector<uint8_t> bytes = bytesOf(out);
  EXPECT_EQ(std::memcmp(bytes.data(), "nixf", 4), 0);
  EXPECT_EQ(bytes[4], 2);
  {
    Util::CMemoryStream in(false);
    std::vector<uint8_t> copy = bytes;
    in.swapBuffer(copy);
    CFXInstance read;
    read.serial(in);
    EXPECT_EQ(read.getStartDate(), 3.5f);
  }
  bytes[4] = 1;
  bytes.resize(bytes.size() - 4);
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  CFXInstance read;
  read.serial(in);
  EXPECT_EQ(read.getStartDate(), 0.0f);
  EXPECT_EQ(in.getRemaining(), 0u);
}

TEST_F(CEffectTest, MergeShapeAcceptedAndRefusedUnderBypass) {
  TSystemPtr sample(makeSampleEffect());
  auto shape = readBytes(effectBytes(*sample));
  TSystemPtr host(new CParticleSystem);
  EXPECT_TRUE(host->merge(*shape));
  EXPECT_EQ(host->getNbProcess(), 2u);
  TSystemPtr strict(new CParticleSystem);
  strict->setFlagB(CParticleSystem::BypassMaxNumSteps, true);
  EXPECT_FALSE(strict->merge(*shape));  // A lasts for ever and emits
  EXPECT_EQ(strict->getNbProcess(), 0u);
}

TEST_F(CEffectTest, SceneDescriptionHoldsEffectInstances) {
  Engine::registerFXSceneText();
  TSystemPtr sample(makeSampleEffect());
  const std::string path = writeFile("scene.fx", effectBytes(*sample));
  Engine::CScene scene;
  scene.setLayout(new Engine::CLinearLayout);
  scene.setLightLayout(new Engine::CLinearLayout);
  scene.setModelBank(new Engine::CModelBank);
  Anim::CTrackSet tracks;
  const std::string text = "model CFX Sparks file=\"" + path +
                           "\"\n"
                           "instance Fx01 model=Sparks start=1.5 pos=1,2,3\n"
                           "instance Fx02 class=CFXInstance\n";
  Engine::readSceneDescription(text, scene, tracks);
  std::vector<Engine::CInstance*> found;
  scene.findInstances("Fx01", found);
  ASSERT_EQ(found.size(), 1u);
  auto* fx = dynamic_cast<CFXInstance*>(found[0]);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->getStartDate(), 1.5f);
  EXPECT_EQ(locatedOf(fx->getSystem(), 1).getMaxSize(), 100u);
  found.clear();
  scene.findInstances("Fx02", found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(locatedOf(static_cast<CFXInstance*>(found[0])->getSystem(), 1).getMaxSize(), 50u);
  EXPECT_THROW(Engine::readSceneDescription("model CFX Bad\n", scene, tracks), std::runtime_error);
}

// --- damaged inputs ----------------------------------------------------------

TEST_F(CEffectTest, SystemLengthIsBoundedByTheBytesLeft) {
  TSystemPtr sample(makeSampleEffect());
  std::vector<uint8_t> bytes = effectBytes(*sample);
  const size_t lengthAt = 16 + std::strlen("CParticleSystemShape") + 1;
  const uint32_t huge = 0xFFFFFFF0u;
  std::memcpy(&bytes[lengthAt], &huge, 4);
  EXPECT_THROW(readBytes(bytes), std::runtime_error);
}

TEST_F(CEffectTest, DamagedSystemBytesKeepNoShapeAndNullGivesDefault) {
  TSystemPtr sample(makeSampleEffect());
  std::vector<uint8_t> system = systemBytes(*sample);
  // A truncated system: the length matches, the stored form ends too soon.
  std::vector<uint8_t> cut(system.begin(), system.begin() + system.size() / 2);
  Util::CSmartPtr<CFX> broken(new CFX(writeFile("cut.fx", oldEffectFile(5, cut, 0)), "cut"));
  EXPECT_ANY_THROW(delete broken->createInstance(nullptr));
  EXPECT_EQ(broken->getShape(), nullptr);
  // A null system reference: the default effect, also after a reset.
  std::vector<uint8_t> null(8, 0);
  Util::CSmartPtr<CFX> empty(new CFX(writeFile("null.fx", oldEffectFile(5, null, 0)), "null"));
  std::unique_ptr<CFXInstance> instance = newInstance(*empty);
  EXPECT_EQ(locatedOf(instance->getSystem(), 1).getMaxSize(), 50u);
  instance->setStartDate(1.0f);
  instance->update(frameAt(2.0));
  instance->update(frameAt(0.0));
  EXPECT_EQ(locatedOf(instance->getSystem(), 1).getMaxSize(), 50u);
}

TEST_F(CEffectTest, FailedResetKeepsTheRunningSystemAndIsTriedAgain) {
  TSystemPtr sample(makeSampleEffect());
  const std::string path = writeFile("retry.fx", effectBytes(*sample));
  Util::CSmartPtr<CFX> model(new CFX(path, "retry"));
  std::unique_ptr<CFXInstance> instance = newInstance(*model);
  instance->setStartDate(1.0f);
  instance->update(frameAt(2.0));
  CParticleSystem* running = &instance->getSystem();
  // The model's shape now holds system bytes that end too soon.
  const std::vector<uint8_t> system = systemBytes(*sample);
  std::vector<uint8_t> damaged =
      oldEffectFile(5, std::vector<uint8_t>(system.begin(), system.begin() + system.size() / 2), 0);
  const size_t shapeAt = 16 + std::strlen(CEffectFileLimits::kClassName);
  damaged.erase(damaged.begin(), damaged.begin() + shapeAt);
  Util::CMemoryStream in(false);
  in.swapBuffer(damaged);
  model->getShape()->serial(in);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_ANY_THROW(instance->update(frameAt(0.5)));
    EXPECT_EQ(&instance->getSystem(), running);
    EXPECT_TRUE(instance->isRunning());
  }
  // The kept system still steps and draws.
  driver.frame = 2;
  instance->update(frameAt(2.5));
  EXPECT_GT(locatedOf(instance->getSystem(), 1).getSize(), 0u);
}

// An emitter that stored fewer phases than its located has elements (with a
// maximum emission count its counts are made from the phases read): after
// the read both hold one entry per element, and the effect steps.
TEST_F(CEffectTest, EmitterArraysFollowTheElementsWhateverTheFileHolds) {
  TSystemPtr sample(makeSampleEffect());
  CPSLocated& a = locatedOf(*sample, 0);
  a.setCapacity(3);
  for (int i = 0; i < 2; ++i) a.newElement(CPSNewElementInfo());
  auto* emitter = asEmitter(a.getBoundObject(0));
  ASSERT_NE(emitter, nullptr);
  ASSERT_TRUE(emitter->setMaxEmissionCount(200));
  // Phases -1000, -1001, -1002: found in the bytes, then cut to the first.
  for (uint32_t i = 0; i < 3; ++i) emitter->cutNewElementPhase(i, 1000.0f + float(i));
  std::vector<uint8_t> system = systemBytes(*sample);
  const float phases[3] = {-1000.0f, -1001.0f, -1002.0f};
  const uint8_t* pattern = reinterpret_cast<const uint8_t*>(phases);
  const auto at = std::search(system.begin(), system.end(), pattern, pattern + sizeof(phases));
  ASSERT_NE(at, system.end());
  const size_t valuesAt = size_t(at - system.begin());
  const uint32_t one = 1;
  std::memcpy(&system[valuesAt - 4], &one, 4);
  system.erase(system.begin() + valuesAt + 4, system.begin() + valuesAt + 12);

  auto shape = readBytes(oldEffectFile(5, system, 0));
  TSystemPtr made(shape->instantiate());
  const CPSEmitter* read = asEmitter(locatedOf(*made, 0).getBoundObject(0));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->getPhases().size(), 3u);
  ASSERT_EQ(read->getEmissionCounts().size(), 3u);
  EXPECT_EQ(read->getPhases()[0], -1000.0f);
  EXPECT_EQ(read->getPhases()[2], 0.0f);
  EXPECT_EQ(read->getEmissionCounts().getMaxSize(), 3u);
  for (int i = 0; i < 40; ++i) made->step(0, 0.05f, &shape->getProcessOrder());
  EXPECT_GT(locatedOf(*made, 1).getSize(), 0u);
}

// A located whose stored capacity is near 2^32, fed by an emitter of a tiny
// period (as many emissions a step as a count holds): it takes no queued
// emission, and the emitter computes no position for it (not one per unit
// of capacity, some 51 GB).
TEST_F(CEffectTest, CapacityNear4GiBIsReadAndStepsWithoutHugeScratch) {
  TSystemPtr sample(makeSampleEffect(12345));
  asEmitter(locatedOf(*sample, 0).getBoundObject(0))->setPeriod(1e-30f);
  std::vector<uint8_t> system = systemBytes(*sample);
  // B's element count 0 and capacity 12345, after its arrays.
  const uint32_t countAndCapacity[2] = {0, 12345};
  const uint8_t* pattern = reinterpret_cast<const uint8_t*>(countAndCapacity);
  const auto at = std::search(system.begin(), system.end(), pattern, pattern + 8);
  ASSERT_NE(at, system.end());
  const uint32_t huge = 0xFFFFFFF0u;
  std::memcpy(&*(at + 4), &huge, 4);

  auto shape = readBytes(oldEffectFile(5, system, 0));
  TSystemPtr made(shape->instantiate());
  ASSERT_EQ(locatedOf(*made, 1).getMaxSize(), huge);
  std::vector<Util::CVector>().swap(stepState().emitterPositions);
  for (int i = 0; i < 3; ++i) made->step(0, 0.05f, &shape->getProcessOrder());
  EXPECT_EQ(locatedOf(*made, 1).getSize(), 0u);
  EXPECT_LT(stepState().emitterPositions.capacity(), size_t(CPSStepLimits::kMaxSpawnCapacity));
}

// A texture read only for its file name (a group member, a bump's height
// image) leaves no object behind its identifier: a later reference to that
// identifier reads as no texture, never as the released object.
TEST_F(CEffectTest, IdentifierOfANameOnlyTextureReadsAsNone) {
  // The span of the reference "CTextureFile" of name: identifier, class
  // name, two versions, five words, a byte, the name and a byte.
  auto referenceOf = [](const std::vector<uint8_t>& bytes, const std::string& name) {
    std::vector<uint8_t> pattern(4);
    const uint32_t length = uint32_t(name.size());
    std::memcpy(pattern.data(), &length, 4);
    pattern.insert(pattern.end(), name.begin(), name.end());
    const auto found = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    EXPECT_NE(found, bytes.end()) << name;
    const size_t nameAt = size_t(found - bytes.begin());
    const size_t start = nameAt - 1 - 20 - 2 - (4 + 12) - 8;
    return std::make_pair(start, nameAt + pattern.size() + 1);
  };
  for (const char* reused : {"member.tga", "height.tga"}) {
    SCOPED_TRACE(reused);
    // A renderer bound to B goes before the sample's (equal priorities): it
    // is written first, the sample's "ball.tga" after it.
    TSystemPtr system(makeSampleEffect());
    CPSLocated& b = locatedOf(*system, 1);
    auto* first = new CPSFaceLookAt;
    b.bind(first);
    ASSERT_EQ(b.getBoundObject(0), first);
    Util::CSmartPtr<CTextureGrouped> group(new CTextureGrouped({"member.tga"}));
    first->setTextureGroup(group.get());
    first->enableMultiTexture(true);
    first->setMainTexOp(CPSMultiTexturedParticle::opEnvBumpMap);
    first->setTexture2(new Driver3D::CTexture2DFile("height.tga", Driver3D::kFileDuDv));

    // The written file, with the sample renderer's texture reference
    // replaced by the identifier alone of the name-only reference.
    std::vector<uint8_t> file = effectBytes(*system);
    const size_t lengthAt = 16 + std::strlen(CEffectFileLimits::kClassName) + 1;
    const auto named = referenceOf(file, reused);
    const auto later = referenceOf(file, "ball.tga");
    ASSERT_LT(named.first, later.first);
    const std::vector<uint8_t> id(file.begin() + named.first, file.begin() + named.first + 8);
    file.erase(file.begin() + later.first, file.begin() + later.second);
    file.insert(file.begin() + later.first, id.begin(), id.end());
    uint32_t length;
    std::memcpy(&length, &file[lengthAt], 4);
    length -= uint32_t(later.second - later.first - 8);
    std::memcpy(&file[lengthAt], &length, 4);

    auto shape = readBytes(file);
    for (int round = 0; round < 2; ++round) {
      TSystemPtr made(shape->instantiate());
      CPSLocated& madeB = locatedOf(*made, 1);
      auto* readFirst = static_cast<CPSFaceLookAt*>(madeB.getBoundObject(0));
      CTextureGrouped* readGroup = readFirst->getTextureGroup();
      ASSERT_NE(readGroup, nullptr);
      EXPECT_EQ(readGroup->getFileNames(), std::vector<std::string>({"member.tga"}));
      auto* readSecond = static_cast<CPSFaceLookAt*>(madeB.getBoundObject(1));
      EXPECT_EQ(readSecond->getTexture(), nullptr);
    }
  }
}

TEST_F(CEffectTest, ThresholdOutsideItsRangeAnswersTheDefault) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float stored, expected;
  } cases[] = {{0.05f, 0.05f}, {0.0f, 0.15f}, {-1.0f, 0.15f}, {1e-9f, 0.15f}, {nan, 0.15f}, {inf, 0.15f}};
  for (const auto& c : cases) {
    CFXInstance instance(nullptr, makeSampleEffect());
    instance.getSystem().setTimeThreshold(c.stored, 2, false);
    EXPECT_EQ(instance.getIntegrationTimeThreshold(), c.expected) << c.stored;
  }
}

}  // namespace
