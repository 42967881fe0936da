// The light base: shadow-mode resolution, the 'ligh' chunk and the light
// side of the links with their summaries.
#include <gtest/gtest.h>

#include <cstring>

#include "anim/track_set.h"
#include "driver3d/tests/recording_driver.h"
#include "driver3d/texture_kinds.h"
#include "engine/engine_classes.h"
#include "engine/light_map.h"
#include "engine/omni_light.h"
#include "engine/scene.h"
#include "engine/scene_description.h"
#include "engine/scene_writer.h"
#include "engine/static_batches.h"
#include "test_nodes.h"
#include "util/memory_stream.h"

namespace {

using namespace EngineTest;
using Engine::CLight;
using Engine::COmniLight;

// Runs body on a writing stream and returns the bytes it produced, so a test can inspect or alter
// them before handing them to readBack().
template <class F>
std::vector<uint8_t> written(F body) {
  Util::CMemoryStream stream(true);
  body(stream);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

// Takes the bytes by value because swapBuffer() exchanges the vector's contents with the stream's.
// The caller's bytes stay whole and can be read several times.
template <class F>
void readBack(std::vector<uint8_t> bytes, F body) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  body(stream);
}

// A scene with both layouts and a recording driver behind a context.
struct LightFixture {
  LightFixture() {
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    context.driver = &driver;
  }
  // Returns the pointer with its own type, so a test can go on setting fields of the concrete
  // class after the scene has the instance.
  template <class T>
  T* add(T* instance) {
    scene.addInstance(instance);
    return instance;
  }
  // Must follow any change of a local matrix: links are found from world boxes, which are out of
  // date until the matrices are updated.
  void update() {
    scene.updateWorldMatrices();
    scene.clearDirtyList();
  }

  // Members are destroyed in reverse order, so the scene goes first, while the driver and context
  // it was used with still exist.
  Driver3DTest::CRecordingDriver driver;
  Engine::CSceneRenderContext context;
  Engine::CScene scene;
};

struct TModeCase {
  int stored, sceneDefault;
  bool driver, fp16;
  int psMajor, shaderModel;
  int expected;
};

TEST(LightShadowModeTest, ResolvesAgainstTheSceneAndTheHardware) {
  // The default replaces a stored 3 before the hardware limits apply: stored 3 with default 6
  // becomes 6, then 4 under model 1.4. The replacement happens once, so a default that is itself 3
  // ends as 0.
  const TModeCase cases[] = {
      // 3 takes the scene's default; 2 needs FP16 targets, ps 2 and model 2.0.
      {3, 2, true, false, 2, 1, 1},
      {3, 2, true, true, 2, 0, 1},
      {3, 2, true, true, 2, 1, 2},
      {2, 0, true, true, 1, 1, 1},
      {2, 0, false, true, 2, 1, 1},
      {0, 1, true, true, 2, 1, 0},
      {1, 0, true, true, 2, 1, 1},
      // 4-8 act as 4 with model 1.4 only when there is a driver.
      {7, 1, true, true, 2, 0, 4},
      {7, 1, true, true, 2, 1, 7},
      {7, 1, false, true, 2, 0, 7},
      {3, 6, true, true, 2, 0, 4},
      // No technique: acts as 0 (logged once), whatever the hardware.
      {3, 3, true, true, 2, 1, 0},
      {9, 1, true, true, 2, 1, 0},
      {-1, 1, true, true, 2, 1, 0},
  };
  for (const TModeCase& c : cases) {
    LightFixture f;
    f.scene.defaultShadowMode = c.sceneDefault;
    f.driver.caps.renderable[Driver3D::CTexture::ColorBufferFP16] = c.fp16;
    f.driver.caps.psMajor = c.psMajor;
    f.context.shaderModel = c.shaderModel;
    // Both targets are made while the driver is still set. In the rows without a driver, its
    // absence is then the only thing that differs.
    f.context.viewSpaceCoordTarget =
        f.driver.createRenderTarget2D(Driver3D::CTexture::ColorBufferFP16, 8, 8, "view_space_coord_tex");
    f.context.visibilityBuffer = f.driver.createRenderTarget2D(Driver3D::CTexture::ColorBuffer, 8, 8, "vbuffer");
    if (!c.driver) f.context.driver = nullptr;
    auto* light = f.add(new COmniLight);
    light->shadowMode = c.stored;
    EXPECT_EQ(light->getShadowMode(f.context), c.expected)
        << "stored " << c.stored << ", scene default " << c.sceneDefault;
    // Resolving must not write back, or a light that follows the scene's default would be pinned
    // to the first answer and ignore later changes.
    EXPECT_EQ(light->shadowMode, c.stored);  // the stored value stays
  }
}

TEST(LightShadowModeTest, StaticModeTakesTheSceneDefaultForThree) {
  LightFixture f;
  // A new light follows the scene, so it reports this 0; once a mode of its own is stored, the
  // default no longer matters.
  f.scene.defaultStaticShadowMode = 0;
  auto* light = f.add(new COmniLight);
  EXPECT_EQ(light->getStaticShadowMode(), 0);
  light->staticShadowMode = 1;
  EXPECT_EQ(light->getStaticShadowMode(), 1);
}

TEST(LightChunkTest, WritesVersionTwoAndReadsTheOlderForms) {
  COmniLight light;
  light.shadowMode = 5;
  light.staticShadowMode = 0;
  // The qualified call runs only the base part, even though the object is a COmniLight, so the
  // last eight bytes are the two modes.
  const std::vector<uint8_t> bytes = written([&](Util::IMStream& s) { light.CLight::serial(s); });
  // Four bytes of tag, one of version and two modes of four bytes make 13, the least the accesses
  // below need.
  ASSERT_GE(bytes.size(), 13u);
  // The tag is stored as a little-endian integer, so its letters appear in reverse order.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "hgil");
  EXPECT_EQ(bytes[4], 2);
  int32_t modes[2];
  std::memcpy(modes, bytes.data() + bytes.size() - 8, 8);
  EXPECT_EQ(modes[0], 5);
  EXPECT_EQ(modes[1], 0);
  COmniLight copy;
  readBack(bytes, [&](Util::IMStream& s) { copy.CLight::serial(s); });
  EXPECT_EQ(copy.shadowMode, 5);
  EXPECT_EQ(copy.staticShadowMode, 0);

  // Versions 0 and 1 hold one skipped value: both modes read as 3.
  for (uint8_t version : {0, 1}) {
    // Dropping the last four bytes leaves room for a single value, the length of the older forms.
    // Byte 4, right after the tag, is then patched to the old version.
    std::vector<uint8_t> old(bytes.begin(), bytes.end() - 4);
    old[4] = version;
    COmniLight oldLight;
    // Starts from 1 so that the expected 3 can only come from reading, not from a default left in
    // place.
    oldLight.shadowMode = oldLight.staticShadowMode = 1;
    readBack(old, [&](Util::IMStream& s) { oldLight.CLight::serial(s); });
    EXPECT_EQ(oldLight.shadowMode, 3);
    EXPECT_EQ(oldLight.staticShadowMode, 3);
  }
  std::vector<uint8_t> newer = bytes;
  // One above the version written today: a newer chunk must be refused rather than read with the
  // wrong layout.
  newer[4] = 3;
  COmniLight refused;
  EXPECT_THROW(readBack(newer, [&](Util::IMStream& s) { refused.CLight::serial(s); }), Util::EVersionException);
}

TEST(LightChunkTest, LightMapCountIsBounded) {
  // The instance's relations (version 0, no dependants), then the count.
  auto relations = [](uint32_t count, size_t extraBytes) {
    // One version byte and a four-byte count of dependants, all zero.
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0};
    // Appends the count with its low byte first, so 1 becomes 1, 0, 0, 0.
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(count >> (8 * i)));
    bytes.resize(bytes.size() + extraBytes, 0);
    return bytes;
  };
  COmniLight light;
  EXPECT_NO_THROW(readBack(relations(0, 0), [&](Util::IMStream& s) { light.serialRelations(s); }));
  EXPECT_TRUE(light.lightMaps.empty());
  try {
    // Claims 0x40000000 entries, over a thousand million, with 16 bytes behind them. The count has
    // to be checked against what is left in the stream, and the message must say so.
    readBack(relations(0x40000000u, 16), [&](Util::IMStream& s) { light.serialRelations(s); });
    FAIL() << "a count past the bytes left was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("corrupt stream"), std::string::npos) << e.what();
  }
  // One light-map reference of id 0: an empty entry.
  EXPECT_NO_THROW(readBack(relations(1, 8), [&](Util::IMStream& s) { light.serialRelations(s); }));
  ASSERT_EQ(light.lightMaps.size(), 1u);
  EXPECT_EQ(light.lightMaps[0], nullptr);
}

// Two light maps naming one mesh share it (each holds it counted); the
// target comes back as the instance reference; ranges the scene's batches
// lack are named.
TEST(LightMapTest, MapsRoundTripSharingTheirMeshAndCheckTheirRanges) {
  Util::CSmartPtr<Engine::CMesh> mesh(new Engine::CMesh);
  mesh->name = "baked";
  COmniLight light;
  for (int k = 0; k < 2; ++k) {
    Util::CSmartPtr<Engine::CLightMap> map(new Engine::CLightMap);
    map->mesh = mesh;
    // Map 0 gets range 0 in row 1 and map 1 gets range 1 in row 2. The two differ in both numbers,
    // so a mix-up on reading would show.
    map->ranges[k + 1] = {{0, uint32_t(k)}};
    light.lightMaps.push_back(map);
  }
  const std::vector<uint8_t> bytes = written([&](Util::IMStream& s) { light.serialRelations(s); });
  COmniLight copy;
  readBack(bytes, [&](Util::IMStream& s) { copy.serialRelations(s); });
  ASSERT_EQ(copy.lightMaps.size(), 2u);
  ASSERT_NE(copy.lightMaps[0]->mesh, nullptr);
  // Pointer equality: the mesh is restored once and shared, not loaded separately for each map.
  EXPECT_EQ(copy.lightMaps[0]->mesh, copy.lightMaps[1]->mesh);
  EXPECT_EQ(copy.lightMaps[0]->mesh->name, "baked");
  EXPECT_EQ(copy.lightMaps[1]->ranges[2].size(), 1u);
  EXPECT_EQ(copy.lightMaps[1]->ranges[2][0].range, 1u);
  copy.lightMaps[0] = nullptr;  // the other map still holds the mesh
  EXPECT_EQ(copy.lightMaps[1]->mesh->name, "baked");

  Engine::CStaticBatches batches;
  std::string why;
  // These batches are empty, so row 2 of this map refers to a range that does not exist, and the
  // reason must name the row.
  EXPECT_FALSE(copy.lightMaps[1]->checkBatchRanges(batches, why));
  EXPECT_NE(why.find("row 2"), std::string::npos) << why;
  // A map without ranges asks for nothing, so even empty batches satisfy it.
  EXPECT_TRUE(Engine::CLightMap().checkBatchRanges(batches, why));
}

// Links of a point light of radius 2 at the origin over three boxes.
struct LightLinksTest : ::testing::Test, LightFixture {
  // The near box sits at the light, the caster's centre lies exactly 2 away, on the edge of the
  // radius, and the last box is 10 away, out of reach. Only the caster casts shadows.
  LightLinksTest() {
    light = add(new COmniLight);
    light->radius = 2.0f;
    near = add(new CBoxInstance("near."));
    caster = add(new CBoxInstance("caster."));
    caster->setLocalMatrix(translation(0, 2, 0));
    caster->castShadows = true;
    away = add(new CBoxInstance("away."));
    away->setLocalMatrix(translation(10, 0, 0));
    update();
  }
  // Sorts by address, so the tests compare which instances are linked and do not depend on the
  // order of the list.
  std::vector<Engine::CInstance*> lit() const {
    std::vector<Engine::CInstance*> out;
    light->collectLitInstances(out);
    std::sort(out.begin(), out.end());
    return out;
  }
  COmniLight* light;
  CBoxInstance *near, *caster, *away;
};

TEST_F(LightLinksTest, RefreshKeepsFoundLinksAndDropsStaleOnes) {
  light->refreshLitInstances(context);
  std::vector<Engine::CInstance*> expected = {near, caster};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lit(), expected);
  EXPECT_TRUE(light->linksChanged);
  EXPECT_FALSE(light->needsRefresh);
  EXPECT_TRUE(light->hasStaticCasters);
  EXPECT_FALSE(light->hasDynamicCasters);
  // The marks are scratch state of the refresh and must be clear afterwards, or the next refresh
  // would start from stale ones.
  EXPECT_FALSE(near->lightRefreshMark || near->lightRefreshTouched);

  // Unchanged candidates keep every link object.
  const Engine::CLightInfo* first = light->getLinks();
  // Cleared by hand, so that a true value after the next refresh could only come from that
  // refresh.
  light->linksChanged = false;
  light->refreshLitInstances(context);
  // The same first link object is still there: links that are found again are kept, not dropped
  // and rebuilt.
  EXPECT_EQ(light->getLinks(), first);
  EXPECT_FALSE(light->linksChanged);

  // The light moves away from the caster: its link goes from both lists.
  light->setLocalMatrix(translation(0, -2, 0));
  update();
  EXPECT_TRUE(light->needsRefresh);
  light->refreshLitInstances(context);
  EXPECT_EQ(lit(), (std::vector<Engine::CInstance*>{near}));
  // A link hangs in the light's list and in the instance's; dropping it from one alone would leave
  // the other pointing at a dead link.
  EXPECT_EQ(caster->getLightLinks(), nullptr);
  EXPECT_TRUE(light->linksChanged);

  // An instance that is not lightable is not linked.
  near->lightable = false;
  light->refreshLitInstances(context);
  EXPECT_TRUE(lit().empty());
}

TEST_F(LightLinksTest, SummariesFollowTheLinkedInstances) {
  light->refreshLitInstances(context);
  // Leaves the caster as the only linked instance that is not merged, so the unmerged flag below
  // can come from it alone.
  near->mode = Engine::CInstance::ModeMerged;
  light->updateLinkFlags(context);
  EXPECT_TRUE(light->hasStaticCasters);
  EXPECT_FALSE(light->hasDynamicCasters);
  EXPECT_FALSE(light->hasAnimatedLitInstances);
  EXPECT_TRUE(light->hasUnmergedLitInstances);  // the caster
  // Set by the refresh and cleared by updateLinkFlags(), which has now taken the new links into
  // account.
  EXPECT_FALSE(light->linksChanged);

  // Shadow mode 1 with static casters draws stencil shadows only when they
  // are treated like moving ones.
  light->shadowMode = 1;
  light->staticShadowMode = 0;
  light->updateLinkFlags(context);
  EXPECT_FALSE(light->stencilShadowed);
  light->staticShadowMode = 1;
  light->updateLinkFlags(context);
  EXPECT_TRUE(light->stencilShadowed);

  // An animated caster is a dynamic one; a lit instance without the flag
  // changes no caster flag.
  caster->enableAnimation(true);
  caster->mode = Engine::CInstance::ModeMerged;
  // Back to the setting that gave no stencil shadows above. They stay on this time because the
  // caster now counts as dynamic.
  light->staticShadowMode = 0;
  light->updateLinkFlags(context);
  EXPECT_TRUE(light->hasDynamicCasters);
  EXPECT_FALSE(light->hasStaticCasters);
  EXPECT_TRUE(light->hasAnimatedLitInstances);
  EXPECT_FALSE(light->hasUnmergedLitInstances);
  EXPECT_TRUE(light->stencilShadowed);
  // Still linked and lit, but no longer a caster, so both caster flags must go.
  caster->castShadows = false;
  light->updateLinkFlags(context);
  EXPECT_FALSE(light->hasDynamicCasters || light->hasStaticCasters);
}

TEST_F(LightLinksTest, ZeroRadiusLinksNothing) {
  // NaN compares false with everything, so a test for radius <= 0 would let it through; it has to
  // link nothing, just like zero and negative radii.
  for (float radius : {0.0f, -1.0f, std::nanf("")}) {
    light->radius = radius;
    light->refreshLitInstances(context);
    EXPECT_TRUE(lit().empty()) << radius;
    // Even the box at the light's own position is not touched.
    EXPECT_FALSE(light->touchesBox(near->getWorldBBox()));
  }
}

TEST_F(LightLinksTest, DestroyingTheLightLeavesNoLinkBehind) {
  light->refreshLitInstances(context);
  // From here on only the instances are examined, as the light may be gone. Their lists must be
  // empty, or later passes would follow links to a destroyed light.
  scene.removeInstance(light);
  EXPECT_EQ(near->getLightLinks(), nullptr);
  EXPECT_EQ(caster->getLightLinks(), nullptr);
}

}  // namespace

namespace {

TEST(LightDescriptionTest, OmniLightsAndLightMaterialsAreWrittenAndReadBack) {
  // Both registrations come before the text is read, since the description and the scene file
  // create objects by class name.
  Driver3D::registerTextureClasses();
  Engine::registerEngineClasses();
  // Lamp covers the plain settings and a scripted material, Spot the spot settings with one
  // texture file, and Cube a list of six names with two left empty.
  const char* text = R"txt(shadows 0 0
instance Lamp. class=COmniLight pos=1,2,3 color=10,20,30 radius=6 shadow_mode=0 static_shadow_mode=1 attenuation=0 material_script=lights.lua material_text="glow(1, 2)" material_color=0
instance Spot. class=COmniLight spot=1 spot_params=-0.2,0.2,0.3,-0.3,0.5,40 source_radius=0.5 depth_bias=0.25 spot_texture=gobo.tga
instance Cube. class=COmniLight spot=1 spot_texture=px.tga,,py.tga,,pz.tga,nz.tga
)txt";
  // Prepares both scenes alike, before anything is read into them.
  auto load = [](Engine::CScene& scene) {
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    scene.setModelBank(new Engine::CModelBank);
  };
  Engine::CScene described;
  load(described);
  Anim::CTrackSet tracks;
  Engine::TSceneWriteOptions options;
  // The reader returns the format version, which the writer needs to produce a matching file.
  options.version = Engine::readSceneDescription(text, described, tracks);
  Util::CMemoryStream out(true);
  out.setSequentialIds(true);
  Engine::writeSceneFile(out, described, &tracks, options);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);

  Engine::CScene scene;
  load(scene);
  Engine::CSceneRenderContext context;
  Util::CMemoryStream in(false);
  std::vector<uint8_t> copy = bytes;
  in.swapBuffer(copy);
  scene.serial(in, context);
  // Gives null unless exactly one instance has the name and it is a COmniLight, so a duplicate
  // fails the test just as an absent light does.
  auto find = [&](const char* name) {
    std::vector<Engine::CInstance*> found;
    scene.findInstances(name, found);
    return found.size() == 1 ? dynamic_cast<COmniLight*>(found[0]) : nullptr;
  };
  COmniLight* lamp = find("Lamp.");
  COmniLight* spot = find("Spot.");
  ASSERT_TRUE(lamp && spot);
  // The text gives three components; alpha is filled in as 255.
  EXPECT_EQ(lamp->color.value, Util::CRGBA(10, 20, 30, 255).value);
  EXPECT_EQ(lamp->radius, 6.0f);
  EXPECT_EQ(lamp->shadowMode, 0);
  EXPECT_EQ(lamp->staticShadowMode, 1);
  EXPECT_FALSE(lamp->attenuationOn);
  EXPECT_EQ(lamp->getLocalMatrix().t, CVector(1, 2, 3));
  auto* material = dynamic_cast<Engine::CLightMaterialLua*>(lamp->lightMaterial.get());
  ASSERT_NE(material, nullptr);
  // The quotes are gone, while the comma and space inside them survive the parsing.
  EXPECT_EQ(material->getScriptText(), "glow(1, 2)");
  EXPECT_FALSE(material->color_on);
  // Independent of the light's own switch: the line says attenuation=0, which turned off
  // lamp->attenuationOn but not the material's.
  EXPECT_TRUE(material->attenuation_on);
  EXPECT_TRUE(spot->isSpot());
  EXPECT_EQ(spot->spotParams[5], 40.0f);
  EXPECT_EQ(spot->sourceRadius, 0.5f);
  EXPECT_EQ(spot->depthBias, 0.25f);
  // The line names no shadow mode, so the light keeps 3 and follows the scene's default.
  EXPECT_EQ(spot->shadowMode, 3);
  // Spot textures are cubes: one file is the face the spot looks at (+Z),
  // six name every face (an empty name leaves its face empty).
  auto faces = [](COmniLight* light) {
    std::vector<std::string> files;
    // A null light or a texture of another type yields an empty list, which fails the comparison
    // instead of crashing.
    auto* cube = dynamic_cast<Driver3D::CCubicTextureComposite*>(light ? light->spotTexture.get() : nullptr);
    if (!cube) return files;
    for (uint32_t face = 0; face < Driver3D::CCubicTexture::kNumFaces; ++face) {
      auto* file = dynamic_cast<Driver3D::CTexture2DFile*>(cube->getFace(face));
      files.push_back(file ? file->getFileName() : "");
    }
    return files;
  };
  // Six entries in face order; the single file lands at index 4, the +Z face.
  EXPECT_EQ(faces(spot), (std::vector<std::string>{"", "", "", "", "gobo.tga", ""}));
  EXPECT_EQ(faces(find("Cube.")), (std::vector<std::string>{"px.tga", "", "py.tga", "", "pz.tga", "nz.tga"}));
  EXPECT_FALSE(lamp->spotTexture);

  // Colour components must fit a byte, so 300 is refused instead of wrapping to 44.
  EXPECT_THROW(Engine::readSceneDescription("instance L. class=COmniLight color=300,0,0\n", described, tracks),
               std::runtime_error);
  // A material text without a material script is refused.
  EXPECT_THROW(Engine::readSceneDescription("instance L. class=COmniLight material_text=x\n", described, tracks),
               std::runtime_error);
  // Refused in turn: a texture on a light that is not a spot, two names where one or six are
  // needed, and six names that are all empty.
  for (const char* refused : {"instance L. class=COmniLight spot_texture=a.tga\n",
                              "instance L. class=COmniLight spot=1 spot_texture=a.tga,b.tga\n",
                              "instance L. class=COmniLight spot=1 spot_texture=,,,,,\n"})
    EXPECT_THROW(Engine::readSceneDescription(refused, described, tracks), std::runtime_error) << refused;
}

}  // namespace
