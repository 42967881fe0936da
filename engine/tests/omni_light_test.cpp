// The omni light: its stored form, the spot frustum, the sorting of the
// light pass and the unshadowed draw of both records.
#include <gtest/gtest.h>

#include <cstring>

#include "driver3d/texture_kinds.h"
#include "engine/engine_classes.h"
#include "engine/frustum.h"
#include "engine/light_material.h"
#include "engine/omni_light.h"
#include "engine/scene.h"
#include "mesh_fixtures.h"
#include "render_test_support.h"
#include "sl/builders.h"
#include "test_nodes.h"
#include "util/class_registry.h"
#include "util/memory_stream.h"

namespace {

using namespace EngineTest;
using Engine::CInstance;
using Engine::COmniLight;
using Engine::TCasterRecord;

// Writes through serialPtr and not serial, so an id and the class name come before the light's own
// data. The local pointer is needed because serialPtr takes the pointer itself as its argument.
std::vector<uint8_t> writeRef(COmniLight& light) {
  Util::CMemoryStream stream(true);
  COmniLight* p = &light;
  stream.serialPtr(p);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

// The stream creates the light from its stored class name, so the engine classes must be
// registered first. The caller owns the result.
std::unique_ptr<COmniLight> readRef(std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  COmniLight* p = nullptr;
  stream.serialPtr(p);
  return std::unique_ptr<COmniLight>(p);
}

// Registers once for the whole suite. The texture classes are needed as well, since a spot light
// stores a reference to its texture.
struct OmniChunkTest : ::testing::Test {
  static void SetUpTestSuite() {
    Engine::registerEngineClasses();
    Driver3D::registerTextureClasses();
  }
};

TEST_F(OmniChunkTest, PointSpotAndMergedLightsRoundTrip) {
  COmniLight point;
  point.color = Util::CRGBA(10, 20, 30, 40);
  point.radius = 7.5f;
  point.sourceRadius = 0.25f;
  point.shadowMapSize = 512;
  point.attenuationOn = false;
  point.depthBias = 0.5f;
  point.invertCullInShadowMap = false;
  point.lightMaterial = new Engine::CLightMaterialLua("lights.lua", "glow(1)");
  const std::vector<uint8_t> bytes = writeRef(point);
  // After the id and class name: 'omni', then the 'ligh' block.
  const size_t tag = 8 + 4 + std::string("COmniLight").size();
  // The tag is stored as a little-endian integer, so its four characters appear in reverse.
  EXPECT_EQ(std::string(bytes.begin() + tag, bytes.begin() + tag + 4), "inmo");
  std::unique_ptr<COmniLight> copy = readRef(bytes);
  EXPECT_EQ(copy->color.value, point.color.value);
  EXPECT_EQ(copy->radius, 7.5f);
  EXPECT_EQ(copy->sourceRadius, 0.25f);
  EXPECT_EQ(copy->shadowMapSize, 512);
  EXPECT_FALSE(copy->attenuationOn);
  EXPECT_EQ(copy->depthBias, 0.5f);
  EXPECT_FALSE(copy->invertCullInShadowMap);
  EXPECT_EQ(copy->spot, 0);
  EXPECT_EQ(copy->spotFrustum, nullptr);
  auto* material = dynamic_cast<Engine::CLightMaterialLua*>(copy->lightMaterial.get());
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->getScriptText(), "glow(1)");
  EXPECT_EQ(writeRef(*copy).size(), bytes.size());

  // The colour travels as R, G, B, A bytes.
  COmniLight plain;
  plain.color = Util::CRGBA(1, 2, 3, 4);
  const std::vector<uint8_t> plainBytes = writeRef(plain);
  const size_t ligh = tag + 4;
  // Counts back from the end because the part before it holds fields of varying length. The sum is
  // 34, and the first four of those bytes are the colour.
  const size_t colour = plainBytes.size() - (4 + 4 + 8 + 4 + 4 + 4 + 1 + 4 + 1);
  ASSERT_GT(colour, ligh);
  EXPECT_EQ(std::vector<uint8_t>(plainBytes.begin() + colour, plainBytes.begin() + colour + 4),
            (std::vector<uint8_t>{1, 2, 3, 4}));

  // A spot keeps its six parameters and rebuilds its frustum.
  COmniLight spot;
  spot.spot = 1;
  // The order is left, right, top, bottom, near, far. The window is off centre, so swapped sides
  // would show.
  const float params[6] = {-0.2f, 0.3f, 0.4f, -0.1f, 0.5f, 50.0f};
  std::memcpy(spot.spotParams, params, sizeof(params));
  spot.spotTexture = new Driver3D::CTexture2DFile("spot.tga");
  std::unique_ptr<COmniLight> spotCopy = readRef(writeRef(spot));
  EXPECT_EQ(std::memcmp(spotCopy->spotParams, params, sizeof(params)), 0);
  // The frustum must be there right after reading, without a call to updateSpotFrustum from the
  // test.
  ASSERT_NE(spotCopy->spotFrustum, nullptr);
  EXPECT_EQ(spotCopy->spotFrustum->getParams().farDist, 50.0f);
  ASSERT_NE(spotCopy->spotTexture, nullptr);
  EXPECT_EQ(writeRef(*spotCopy).size(), writeRef(spot).size());

  // A merged light carries its box; reading a point light over a spot
  // deletes the frustum.
  COmniLight merged;
  merged.mode = CInstance::ModeMerged;
  merged.mergedBox = CAABBox(CVector(-1, -2, -3), CVector(4, 5, 6));
  const std::vector<uint8_t> mergedBytes = writeRef(merged);
  // The box adds two vectors of three floats, 24 bytes. Lights in other modes do not spend them.
  EXPECT_EQ(mergedBytes.size(), plainBytes.size() + 24);
  std::unique_ptr<COmniLight> mergedCopy = readRef(mergedBytes);
  EXPECT_EQ(mergedCopy->mergedBox.max, CVector(4, 5, 6));
  Util::CAABBox box;
  mergedCopy->computeBBox(box);
  EXPECT_EQ(box.min, CVector(-1, -2, -3));
}

TEST(OmniLightTest, SpotWithoutFrustumLightsNothingAndOddSpotValuesStay) {
  struct TCase {
    float params[6];
    bool frustum;
  };
  // One good window, then five with a single fault each. Equal sides or equal distances leave no
  // volume, and a right or top of 0 would be a divisor of 0 in the projection.
  const TCase cases[] = {
      {{-0.1f, 0.1f, 0.1f, -0.1f, 0.1f, 100.0f}, true},
      {{0.1f, 0.1f, 0.1f, -0.1f, 0.1f, 100.0f}, false},   // left = right
      {{-0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 100.0f}, false},   // top = bottom
      {{-0.1f, 0.1f, 0.1f, -0.1f, 5.0f, 5.0f}, false},    // far = near
      {{-0.1f, 0.0f, 0.1f, -0.1f, 0.1f, 100.0f}, false},  // right 0
      {{-0.1f, 0.1f, 0.0f, -0.1f, 0.1f, 100.0f}, false},  // top 0
  };
  for (const TCase& c : cases) {
    COmniLight light;
    light.spot = 1;
    std::memcpy(light.spotParams, c.params, sizeof(c.params));
    light.updateSpotFrustum();
    EXPECT_EQ(light.spotFrustum != nullptr, c.frustum);
    // Usability and the box test must follow the frustum: a spot light that has none reaches no
    // box, even one straight ahead.
    EXPECT_EQ(light.isUsable(), c.frustum);
    EXPECT_EQ(light.touchesBox(CAABBox(CVector(-1, -1, 0), CVector(1, 1, 1))), c.frustum);
    if (c.frustum) {
      EXPECT_TRUE(std::isfinite(light.spotProjection.m.m[0]));
    }
  }
  // A spot flag other than 1 is a point light, written back unchanged.
  COmniLight odd;
  // Only the value 1 means spot. The value 2 must survive a round trip, so it may not be reduced
  // to 0 or 1 on the way.
  odd.spot = 2;
  odd.updateSpotFrustum();
  EXPECT_EQ(odd.spotFrustum, nullptr);
  EXPECT_TRUE(odd.isUsable());
  EXPECT_FALSE(odd.isSpot());
  Engine::registerEngineClasses();
  std::unique_ptr<COmniLight> copy = readRef(writeRef(odd));
  EXPECT_EQ(copy->spot, 2);
}

TEST(OmniLightTest, SpotProjectionScalesTheInverseWorldMatrix) {
  COmniLight light;
  light.spot = 1;
  const float params[6] = {-0.5f, 0.25f, 0.2f, -0.1f, 0.1f, 10.0f};
  std::memcpy(light.spotParams, params, sizeof(params));
  light.setLocalMatrix(translation(1, 2, 3));
  // The world matrix must be current before the frustum is updated, because the projection is
  // built from its inverse.
  light.updateWorldMatrix();
  light.updateSpotFrustum();
  // A point 2 ahead of the light and 1 to its right: x (0.1 / 0.25), y 0.
  const CVector p = light.spotProjection.transformPoint(CVector(2, 2, 5));
  // Relative to the light the point is (1, 0, 2). The x is scaled by near / right = 0.1 / 0.25 =
  // 0.4, with no division by depth, and z passes through as 2.
  EXPECT_NEAR(p.x, 0.4f, 1e-6f);
  EXPECT_NEAR(p.y, 0.0f, 1e-6f);
  EXPECT_NEAR(p.z, 2.0f, 1e-6f);
  EXPECT_EQ(light.spotFrustum->getVolume().getLocalMatrix().t, CVector(1, 2, 3));
}

TEST(OmniLightTest, SpotAnimationRecordAimsTheLight) {
  COmniLight light;
  light.spot = 1;
  light.updateSpotFrustum();
  light.enableAnimation(true);
  auto* record = dynamic_cast<COmniLight::CAnimSpot*>(light.getAnimation());
  ASSERT_NE(record, nullptr);
  record->pos.value = CVector(0, 0, 0);
  record->targetPos.value = CVector(5, 0, 0);
  record->apply();
  // The light looks along its local z axis, so aiming from the origin at (5, 0, 0) must turn that
  // axis to world x.
  EXPECT_NEAR(light.getLocalMatrix().m.transform(CVector(0, 0, 1)).x, 1.0f, 1e-5f);
  light.enableAnimation(false);
  EXPECT_EQ(light.getAnimation(), nullptr);
  // The kind of record is chosen when animation is switched on, from the spot flag at that moment.
  // The old record has to be removed before the flag change takes effect.
  light.spot = 0;
  light.enableAnimation(true);
  EXPECT_NE(dynamic_cast<Engine::CTransformable::CAnimTransform*>(light.getAnimation()), nullptr);
}

// --- the light pass ---------------------------------------------------------------

// A box with one lit material group; draws are logged by name.
class CLitBox : public CBoxInstance {
 public:
  // Holds the log by reference and shares the material, so several boxes can use the same one.
  CLitBox(const std::string& name, Engine::CMaterialBase* material, std::vector<std::string>& log)
      : CBoxInstance(name), material(material), log(log) {}
  unsigned getGroupCount() const override { return 1; }
  Engine::CMaterialBase* getGroupMaterial(unsigned) override { return material.get(); }
  bool needsAmbientPass(Engine::CSceneRenderContext&) override { return ambientPass; }
  bool canCastShadow() const override { return true; }
  int getGeometryVertexFormat() const override { return int(meshFormat()); }
  bool isSkinned() const override { return skinned; }
  // Sets up the shader on the driver as a real draw would, then logs the name, so the log gives
  // the order of draws and one entry per draw.
  void drawGroup(Engine::CSceneRenderContext& context, unsigned group, SL::CShader* shader) override {
    shader->setup(context.driver, context.shadingContext);
    log.push_back(getName());
  }
  Engine::CMaterialBasePtr material;
  std::vector<std::string>& log;
  bool ambientPass = true;
  bool skinned = false;
};

struct LightPassTest : ::testing::Test {
  LightPassTest() {
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    // With the scene defaults at 0, a shadow mode comes into play only where a test sets one on
    // the light.
    scene.defaultShadowMode = 0;
    scene.defaultStaticShadowMode = 0;
    context.driver = &driver;
    context.camera = &camera;
    context.currentScene = &scene;
    context.currentLists = &context.listSetFor(false, 0);  // as the scene render sets it
    camera.set(-0.1f, 0.1f, 0.1f, -0.1f, 0.1f, 1000.0f);
    context.shadingContext.viewMatrix = Util::g_identityMatrix34;  // the camera at the origin
    material = new MeshTest::CTestMaterial;
    material->desc.ambient = SL::constant(0.1f, 0.1f, 0.1f, 1);
    light = new COmniLight;
    // The light reaches from z = 1 to z = 9, and boxes stand at z = 5 by default, well inside that
    // range.
    light->setLocalMatrix(translation(0, 0, 5));
    light->radius = 4.0f;
    scene.addInstance(light);
  }
  CLitBox* box(const std::string& name, float x, float z = 5.0f) {
    auto* b = new CLitBox(name, material.get(), log);
    b->setLocalMatrix(translation(x, 0, z));
    scene.addInstance(b);
    return b;
  }
  // Links, visibility stamps and the pass.
  void run() {
    // The steps depend on their order. The stamp advances first so that the visibility stamps
    // below belong to this frame, matrices are updated before links are found by position, and
    // links must exist before their flags are set.
    scene.advanceFrameStamp();
    scene.updateWorldMatrices();
    scene.clearDirtyList();
    light->refreshLitInstances(context);
    light->updateLinkFlags(context);
    // Stamps the instances by hand in place of camera culling, including hidden ones, so that what
    // drops out later does so for another reason.
    for (CInstance* i : scene.getInstances()) i->stampVisible();
    light->renderLight(context);
  }
  std::vector<std::string> namesOf(int list, bool dynamic) {
    std::vector<std::string> names;
    // The two records are reached through the class and not the light, so they are shared. Read
    // them before another light pass refills them.
    TCasterRecord& record = dynamic ? COmniLight::dynamicRecord() : COmniLight::staticRecord();
    for (Engine::CLightInfo* link : record.lists[list]) names.push_back(link->getInstance()->getName());
    // The order within a list is not part of what is tested, so the names are sorted before
    // comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  MeshTest::CTraceDriver driver;
  Engine::CSceneRenderContext context;
  Engine::CFrustum camera;
  Engine::CScene scene;
  Util::CSmartPtr<MeshTest::CTestMaterial> material;
  // Plain pointer for convenience: the light is added to the scene, and the fixture does not
  // delete it.
  COmniLight* light;
  std::vector<std::string> log;
};

TEST_F(LightPassTest, SortsLinksIntoRecordsByFlags) {
  box("plain.", 0.0f);
  box("moving.", 0.5f)->enableAnimation(true);
  auto* receiver = box("receiver.", -0.5f);
  receiver->receiveShadows = true;
  auto* caster = box("caster.", 1.0f);
  caster->castShadows = true;
  box("merged.", 1.5f)->mode = CInstance::ModeMerged;
  box("noAmbient.", -1.0f)->ambientPass = false;
  box("hidden.", -1.5f)->hidden = true;
  box("skinned.", 2.0f)->skinned = true;
  auto* inactive = box("inactive.", 0.2f);
  // Active only from 10 to 20 while the scene time is 0, so this box must appear in no list.
  inactive->getTimeRanges() = {{10.0f, 20.0f}};
  scene.setTime(0.0f);
  run();
  using L = TCasterRecord;
  // A box can be in more than one list: "caster." is lit here and also listed as a caster below,
  // and "receiver." also has a shadow region. The hidden and inactive boxes are missing
  // throughout.
  EXPECT_EQ(namesOf(L::kReceivers, false), (std::vector<std::string>{"caster.", "plain.", "receiver."}));
  // Animation and skinning each make a link dynamic on their own.
  EXPECT_EQ(namesOf(L::kReceivers, true), (std::vector<std::string>{"moving.", "skinned."}));
  EXPECT_EQ(namesOf(L::kOthers, false), (std::vector<std::string>{"merged.", "noAmbient."}));
  EXPECT_EQ(namesOf(L::kCasters, false), (std::vector<std::string>{"caster."}));
  EXPECT_EQ(namesOf(L::kShadowRegions, false), (std::vector<std::string>{"receiver."}));
  EXPECT_TRUE(namesOf(L::kShadowedReceivers, false).empty());

  // In mode 1 a receiver of shadows is drawn unlit first and lit by the
  // stencil-tested list.
  light->shadowMode = 1;
  // Running again refills the lists from nothing; names from the first pass must not linger.
  run();
  EXPECT_EQ(namesOf(L::kShadowedReceivers, false), (std::vector<std::string>{"receiver."}));
  EXPECT_EQ(namesOf(L::kOthers, false), (std::vector<std::string>{"merged.", "noAmbient.", "receiver."}));

  // An animated light (or static shadows drawn in real time) makes every
  // link dynamic.
  light->shadowMode = 0;
  light->staticShadowMode = 1;
  run();
  EXPECT_TRUE(namesOf(L::kReceivers, false).empty());
  // The three static receivers join the two dynamic ones: caster, plain, receiver, moving and
  // skinned.
  EXPECT_EQ(namesOf(L::kReceivers, true).size(), 5u);
}

TEST_F(LightPassTest, ModeZeroDrawsTheDynamicRecordFirstWithoutStencil) {
  box("static.", 0.0f);
  box("moving.", 0.5f)->enableAnimation(true);
  run();
  // "static." was added first, so the order shows that the dynamic record is drawn before the
  // static one.
  EXPECT_EQ(log, (std::vector<std::string>{"moving.", "static."}));
  const Driver3D::CRenderStates& s = driver.lastStates;
  EXPECT_FALSE(s.isStencilEnabled());
  EXPECT_FALSE(s.isDepthWriteEnabled());
  EXPECT_TRUE(s.isDepthTestEnabled());
  // The light draws the same surfaces again, so it tests for equal depth and leaves the depth
  // buffer unwritten.
  EXPECT_EQ(s.depthFunc, uint32_t(Driver3D::kCmpEqual));
  EXPECT_TRUE(s.isBlendingEnabled());
  // Bits 5 to 8 of the packed blend state hold the destination factor. Zero discards what is there
  // and one adds to it.
  EXPECT_EQ((s.blend >> 5) & 15, uint32_t(Driver3D::kBlendZero));  // replaces: no base pass yet
  // A second light in the same frame adds to the first.
  light->renderLight(context);
  EXPECT_EQ((driver.lastStates.blend >> 5) & 15, uint32_t(Driver3D::kBlendOne));
}

TEST_F(LightPassTest, LightWhollyBeforeTheNearPlaneDrawsNothing) {
  // At the origin the box is within the light's radius of 4 in both positions, so only the near
  // plane test can make the difference.
  box("plain.", 0.0f, 0.0f);
  light->setLocalMatrix(translation(0, 0, -3.95f));  // view z + radius = 0.05 < near 0.1
  run();
  EXPECT_TRUE(log.empty());
  // Now view z + radius is 0.2, beyond the near distance of 0.1, so the light reaches into the
  // view.
  light->setLocalMatrix(translation(0, 0, -3.8f));
  run();
  EXPECT_EQ(log, (std::vector<std::string>{"plain."}));
}

}  // namespace

// Shadow-map modes draw the receivers unshadowed (no map pass, no target
// held) for a point light, a map size the pool cannot serve, and a pool that
// cannot supply the targets: the receivers would otherwise read a previous
// or returned map.
TEST_F(LightPassTest, ShadowMapModesWithoutAMapDrawTheReceiversUnshadowed) {
  // The caster at z = 6 stands between the light at z = 5 and the receiver at z = 8, and both lie
  // within the radius of 4.
  box("receiver.", 0.0f, 8.0f)->receiveShadows = true;
  CLitBox* caster = box("caster.", 0.0f, 6.0f);
  caster->castShadows = true;
  caster->skinned = true;
  light->shadowMode = 6;
  struct {
    const char* what;
    int spot;
    int32_t size;
  } const kCases[] = {
      {"point light", 0, 256}, {"map size 0", 1, 0}, {"map size 300", 1, 300}, {"no pooled targets", 1, 256}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    light->spot = c.spot;
    // Must follow each change of the spot flag, or the light would keep the frustum state of the
    // previous case.
    light->updateSpotFrustum();
    light->shadowMapSize = c.size;
    log.clear();
    driver.calls.clear();
    run();
    // Both boxes are still drawn once each: losing the map costs the shadow, not the light.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(driver.callsStartingWith("setRenderTarget").empty());
    EXPECT_EQ(light->shadowMapColor, nullptr);
  }
  // With a pool the same spot draws its map, and gives the targets back.
  context.renderTargetPool.setDriver(&driver);
  driver.calls.clear();
  run();
  EXPECT_FALSE(driver.callsStartingWith("setRenderTarget").empty());
  // Null again after the pass, so the light holds no target that the pool could hand to someone
  // else.
  EXPECT_EQ(light->shadowMapColor, nullptr);
  context.renderTargetPool.releaseAll();
}
