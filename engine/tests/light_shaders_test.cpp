// The per-light shaders: keys, cache slots and their failures, the trees of
// both forms, and the parameters defined with the lights.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "driver3d/texture_kinds.h"
#include "engine/light_material.h"
#include "engine/material_base.h"
#include "engine/light_params.h"
#include "engine/light_shaders.h"
#include "engine/omni_light.h"
#include "engine/specular_lookup.h"
#include "mesh_fixtures.h"
#include "render_test_support.h"
#include "sl/builders.h"
#include "sl/program_generator.h"
#include "sl/shader_texture.h"
#include "sl/shading_context.h"
#include "sl/tex_coord_gen.h"
#include "util/bitmap.h"

namespace {

using namespace EngineTest;
using Engine::COmniLight;
using Engine::TLightShaderRequest;

// Each row sets up one light and compares its whole key. Attenuation contributes 22, a spot with a
// texture adds 8 and the base terms add 1, so a textured spot with attenuation gives 22 + 8 = 30.
TEST(LightShaderKeyTest, KeysFollowSpotTextureAndAttenuation) {
  struct TCase {
    int spot;
    bool spotTexture;
    int lightMaterial;  // 0 none, 1 attenuation on, 2 attenuation off
    bool attenuationOn;
    bool baseTerms;
    uint32_t key;
  };
  // A spot texture counts only when spot is set: row three has the texture without the spot and
  // stays at 22. A light material's attenuation switch overrides the light's own: row six has the
  // light's on but the material's off, which leaves 8 + 1 = 9.
  const TCase cases[] = {
      {0, false, 0, true, false, 22},  {0, false, 0, false, false, 0}, {0, true, 0, true, false, 22},
      {1, true, 0, true, false, 30},   {1, false, 0, true, false, 22}, {1, true, 2, true, true, 9},
      {0, false, 1, false, false, 22}, {0, false, 0, true, true, 23},
  };
  for (const TCase& c : cases) {
    COmniLight light;
    light.spot = c.spot;
    light.updateSpotFrustum();
    if (c.spotTexture) light.spotTexture = new Driver3D::CTexture2DFile("spot.tga");
    // The second constructor argument is the colour switch and the third the attenuation switch,
    // so only value 1 turns attenuation on. Value 0 leaves the light without a material, and its
    // own attenuationOn decides.
    if (c.lightMaterial) light.lightMaterial = new Engine::CLightMaterial(nullptr, true, c.lightMaterial == 1);
    light.attenuationOn = c.attenuationOn;
    EXPECT_EQ(Engine::lightShaderKey(light, c.baseTerms), c.key) << c.spot << c.spotTexture << c.lightMaterial;
  }
}

// What a tree reads: texture names, shader-texture and parameter classes,
// generator modes and the nodes themselves.
struct TInventory {
  std::set<std::string> textures, classes;
  std::set<int> modes;
  // Doubles as the visited set of collect(), so a subtree shared by several inputs is walked once.
  std::set<const SL::CNode*> nodes;
};

// Walks the tree depth first. A null node or one already in the set ends the branch, which lets
// callers pass optional inputs without checking them.
void collect(const SL::CNode* node, TInventory& out) {
  if (!node || !out.nodes.insert(node).second) return;
  auto addParams = [&](const SL::TParamList& params) {
    for (const SL::CShaderParamPtr& p : params)
      if (p) out.classes.insert(p->getClassName());
  };
  if (node->texture) {
    out.classes.insert(node->texture->getClassName());
    // A default context is enough to ask for the texture. When none comes back, only the class
    // name is recorded, so such a texture can be found by class but not by name.
    SL::CShadingContext context;
    if (Driver3D::CTexture* t = node->texture->getTexture(context)) out.textures.insert(t->getName());
  }
  addParams(node->params);
  if (const SL::CTexCoordGen* gen = node->texCoordGen.get()) {
    addParams(gen->params);
    if (gen->matrix) out.classes.insert(gen->matrix->getClassName());
    // Only the standard generator carries a mode; other generators still contribute their
    // parameters and matrix.
    if (auto* std = dynamic_cast<const SL::CTexCoordGenStd*>(gen)) out.modes.insert(std->mode);
  }
  for (const SL::CNodeInput& input : node->inputs) collect(input.node.get(), out);
}

// A texture whose name holds text, or a class of that name.
bool reads(const TInventory& inv, const std::string& text) {
  // Classes must match exactly while texture names match on any part, so "SpecCubeMap128:" finds a
  // generated name that goes on after the colon.
  if (inv.classes.count(text)) return true;
  for (const std::string& name : inv.textures)
    if (name.find(text) != std::string::npos) return true;
  return false;
}

struct LightTreeTest : ::testing::Test, CContextFixture {
  // The request gets the material through get(), and the smart pointer member keeps that material
  // alive for the whole test. Tests then change material->desc or the request and call inventory()
  // again.
  LightTreeTest() {
    material = new MeshTest::CTestMaterial;
    request.material = material.get();
    request.vertexFormat = meshFormat();
  }
  // Builds a new tree on each call, so changes to the request show up at once. The tree is a
  // temporary that may be gone on return: the node pointers in the result serve for identity
  // checks against nodes held elsewhere and must not be dereferenced.
  TInventory inventory() {
    TInventory out;
    collect(Engine::buildLightShadeTree(context, request).get(), out);
    return out;
  }
  Util::CSmartPtr<MeshTest::CTestMaterial> material;
  TLightShaderRequest request;
};

// Each row describes a material and a request, then lists what the resulting tree must read and
// must not read. The absent list matters as much as the present one, since a tree that read every
// lookup would pass the first alone.
TEST_F(LightTreeTest, TreesByFormNormalAnisoSpecularAndModel) {
  const std::string nhk = "nhk.tga", normalizer = "normalizerCubeMap:128", diffuseCube = "SpecCubeMap128:";
  const std::string ownCube = "CShaderTextureSpecularCubeMap", aniso = "aniso.tga";
  struct TCase {
    const char* name;
    bool tangent, normal, anisoTex, specular, specularityMap;
    int model;
    std::set<std::string> present, absent;
  };
  // The model column is 0 for ps 1.4 and 1 for ps 2.0. With a normal map the tangent form reads
  // the normalizer cube only in the 1.4 row, and a specularity map replaces the cube of the
  // material's own exponent by the nhk lookup.
  const std::vector<TCase> cases = {
      {"tangent, normal map, ps 2.0", true, true, false, true, false, 1, {nhk}, {normalizer, diffuseCube, ownCube}},
      {"tangent, normal map, ps 1.4", true, true, false, true, false, 0, {nhk, normalizer}, {diffuseCube}},
      {"tangent, plain, own exponent", true, false, false, true, false, 1, {diffuseCube, ownCube}, {nhk}},
      {"tangent, plain, specularity map", true, false, false, true, true, 1, {diffuseCube, nhk}, {ownCube}},
      {"tangent, plain, no specular", true, false, false, false, false, 0, {diffuseCube}, {nhk, ownCube}},
      {"tangent, aniso with normal", true, true, true, false, false, 1, {aniso}, {diffuseCube, nhk}},
      {"tangent, aniso plain", true, false, true, false, false, 1, {aniso}, {diffuseCube}},
      {"object, ps 1.4", false, true, false, true, false, 0, {nhk, normalizer}, {diffuseCube, ownCube}},
      {"object, ps 2.0", false, false, false, true, false, 1, {nhk}, {normalizer}},
      {"object, aniso", false, false, true, false, false, 1, {}, {aniso}},
  };
  for (const TCase& c : cases) {
    Engine::CMaterialDesc& d = material->desc;
    // Starts every row from a default description, so no term set by the row before can leak into
    // this one.
    d = Engine::CMaterialDesc();
    d.normal = c.normal ? SL::constant(0, 0, 1, 0) : nullptr;
    d.aniso_tex = c.anisoTex ? new Driver3D::CTexture2DFile(aniso) : nullptr;
    d.specular_on = c.specular;
    d.specularity_map = c.specularityMap ? SL::constant(0.3f, 0.3f, 0.3f, 0.3f) : nullptr;
    request.tangentSpace = c.tangent;
    context.shaderModel = c.model;
    const TInventory inv = inventory();
    for (const std::string& s : c.present) EXPECT_TRUE(reads(inv, s)) << c.name << ": no " << s;
    for (const std::string& s : c.absent) EXPECT_FALSE(reads(inv, s)) << c.name << ": has " << s;
    // The object-space form never reads the material's normal term.
    if (c.normal) {
      // The count is 1 or 0 because nodes is a set. The row "object, ps 1.4" sets a normal on
      // purpose to show that its node stays out of the tree.
      EXPECT_EQ(inv.nodes.count(d.normal.get()), c.tangent ? 1u : 0u) << c.name;
    }
    if (c.anisoTex) {
      // Holds after the build for each row with an anisotropy texture, including the object-space
      // row whose tree does not read it.
      EXPECT_EQ(d.aniso_tex->minFilter, uint32_t(Driver3D::kFilterPoint)) << c.name;
    }
    // Every tree makes both programs.
    for (bool skinned : {false, true}) {
      SL::CShaderBuildDesc b;
      b.targetPS20 = c.model;
      // Only the generator is told about the skinned format. The request keeps the plain mesh
      // format, so one kind of tree has to serve both vertex layouts.
      b.vertexFormat = skinned ? skinnedFormat() : meshFormat();
      b.skinning = skinned;
      SL::CProgramTexts texts;
      std::string error;
      EXPECT_TRUE(SL::generateProgramTexts(Engine::buildLightShadeTree(context, request).get(), false, b, texts, error))
          << c.name << ": " << error;
    }
  }
}

// Takes three inventories of one material while the request changes step by step. Settings carry
// over from one step to the next, so the order of the assignments is part of the test.
TEST_F(LightTreeTest, ColourAttenuationSpotAndMaskFollowTheRequest) {
  TInventory inv = inventory();
  EXPECT_TRUE(inv.classes.count("CShaderParamLightColor"));
  EXPECT_TRUE(inv.modes.count(2));  // the attenuation vector
  EXPECT_TRUE(inv.classes.count("CShaderParamLightAtten"));
  EXPECT_FALSE(inv.classes.count("CShaderTextureSpot"));

  Util::CSmartPtr<Engine::CLightMaterial> lightMaterial =
      new Engine::CLightMaterial(SL::constant(0.5f, 0.5f, 0.5f, 1), false, true);
  request.lightMaterial = lightMaterial.get();
  // The light material was made with attenuation on, yet the tree must drop the attenuation
  // vector: the request's flag is what the builder follows here.
  request.attenuation = false;
  request.spot = 1;
  material->texture = new Driver3D::CTexture2DFile("mask.tga");
  inv = inventory();
  EXPECT_FALSE(inv.classes.count("CShaderParamLightColor"));
  EXPECT_FALSE(inv.modes.count(2));
  EXPECT_TRUE(inv.classes.count("CShaderTextureSpot"));
  EXPECT_TRUE(inv.classes.count("CShaderParamLocalToSpotCubeMap"));
  EXPECT_TRUE(reads(inv, "mask.tga"));
  // Compares by address, so the tree must contain the very node that getShadeTree() returns, not
  // an equal copy.
  EXPECT_TRUE(inv.nodes.count(lightMaterial->getShadeTree(context).get()));

  // Per-vertex light data: the colour from the vertex, the spot from set B.
  request.lightMaterial = nullptr;
  // With the light material cleared the colour parameter would be back, as in the first inventory.
  // That it stays out shows the vertex data has taken its place.
  request.perVertexLight = true;
  request.perVertexSetB = 3;
  inv = inventory();
  EXPECT_FALSE(inv.classes.count("CShaderParamLightColor"));
  EXPECT_FALSE(inv.classes.count("CShaderParamLocalToSpotCubeMap"));
  EXPECT_TRUE(inv.modes.count(1));
}

// A light and a material whose per-light shaders build through the
// placeholder compiler of the trace driver.
struct LightSlotTest : ::testing::Test {
  LightSlotTest() {
    context.driver = &driver;
    context.shaderModel = 1;
    material = new MeshTest::CTestMaterial;
    light.setName("lamp.");
  }
  // Fixes the arguments these tests do not vary. The fifth argument of getLightShader is the
  // light-shader flag, on here and switched off only in the last check of the slot test.
  SL::CShader* shader(bool shadowed, Driver3D::TVertexFormat format = meshFormat(), bool tangent = true,
                      int variant = 0) {
    return Engine::getLightShader(light, *material, context, false, true, tangent, shadowed, format, variant);
  }
  // Declared first so that it is destroyed last: the context points at it, and the material may
  // still hold shaders made through it.
  MeshTest::CRefusingDriver driver;
  Engine::CSceneRenderContext context;
  Util::CSmartPtr<MeshTest::CTestMaterial> material;
  COmniLight light;
};

TEST_F(LightSlotTest, SlotsByKeyModeFormatAndTangentSwitch) {
  SL::CShader* plain = shader(false);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(shader(false), plain);  // cached
  // Held by reference, so the size checks further down see the records that later calls add.
  auto& records = material->getLitMaterials(0);
  ASSERT_EQ(records.size(), 1u);
  // A slot is the key times nine plus the shadow mode. This light has key 22 and is drawn
  // unshadowed, which gives 22 * 9 + 0 = 198.
  EXPECT_EQ(records[0]->shaders[22 * 9 + 0].get(), plain);

  light.shadowMode = 1;
  SL::CShader* stencil = shader(true);
  ASSERT_NE(stencil, nullptr);
  EXPECT_NE(stencil, plain);
  // Same record, next slot: mode 1 gives 199, so shadowed and unshadowed shaders of one light live
  // side by side.
  EXPECT_EQ(records[0]->shaders[22 * 9 + 1].get(), stencil);
  EXPECT_FALSE(stencil->getRenderStates(true).isDepthWriteEnabled());

  // A metaball system (no tangent, object-space form) sharing the material
  // gets its own record: neither draws with the other's program.
  const Driver3D::TVertexFormat metaball = Driver3D::kFormatPosition | Driver3D::kFormatNormal;
  SL::CShader* object = shader(false, metaball, false);
  ASSERT_NE(object, nullptr);
  EXPECT_NE(object, plain);
  // Same format as the first shader but with the tangent switch off, which makes the third record:
  // mesh with tangent, metaball without, mesh without.
  EXPECT_NE(shader(false, meshFormat(), false), plain);
  EXPECT_EQ(records.size(), 3u);
  // A format without a tangent is lit in the object-space form whatever the
  // instance's switch says.
  EXPECT_EQ(shader(false, metaball, true), object);
  EXPECT_EQ(records.size(), 3u);
  // Adding records must leave the first one usable, so the original request still returns the same
  // shader.
  EXPECT_EQ(shader(false), plain);

  // Without the light-shader flag: the material's ambient pass shader.
  EXPECT_EQ(Engine::getLightShader(light, *material, context, false, false, true, false, meshFormat(), 0),
            material->getAmbientPassShader(context, meshFormat(), 0));
}

// Without the memory of a failure, each later request for the slot would run the compiler again.
// The failure belongs to one slot and lasts as long as the record.
TEST_F(LightSlotTest, AFailedBuildIsRememberedUntilTheShadersAreReleased) {
  light.shadowMode = 6;
  driver.refuse = true;
  EXPECT_EQ(shader(true), nullptr);
  auto& records = material->getLitMaterials(0);
  ASSERT_EQ(records.size(), 1u);
  // The record exists although its build failed, because it is where the failure is kept. The slot
  // is 22 * 9 + 6 = 204.
  EXPECT_TRUE(records[0]->failed[22 * 9 + 6]);
  driver.refuse = false;
  // The driver would accept the program now, so a null result proves that nothing was tried again.
  EXPECT_EQ(shader(true), nullptr);
  EXPECT_NE(shader(false), nullptr);  // other slots still build
  material->releaseShaders();
  // Asks for the list anew after the release. With the record gone, its failed marks are gone too.
  EXPECT_TRUE(material->getLitMaterials(0).empty());
}

TEST(LightParamsTest, EvaluateFromTheShadingContext) {
  SL::CShadingContext c;
  // The alpha of 0.5 is there to show that it is not passed on: the colour parameter must give 1
  // in the fourth component.
  c.lightColor = Util::CVector4(0.2f, 0.4f, 0.6f, 0.5f);
  c.specularFactor = 0.75f;
  c.depthPlane = Util::CVector4(1, 2, 3, 4);
  // Each element holds its own index, so row r must come out as 4r to 4r + 3; row 2 gives 8, 9,
  // 10, 11. A transposed read would give 2, 6, 10, 14.
  for (int i = 0; i < 16; ++i) c.modelView.m[i] = float(i);
  expectFloatsOf(SL::CShaderParamLightColor(), c, {0.2f, 0.4f, 0.6f, 1.0f});
  expectFloatsOf(SL::CShaderParamSpecularity(), c, {0.75f, 0.75f, 0.75f, 0.75f});
  expectFloatsOf(SL::CShadowMapViewSpaceGradient(), c, {1, 2, 3, 4});
  expectFloatsOf(SL::CShaderParamModelViewRow0(), c, {0, 1, 2, 3});
  expectFloatsOf(SL::CShaderParamModelViewRow1(), c, {4, 5, 6, 7});
  expectFloatsOf(SL::CShaderParamModelViewRow2(), c, {8, 9, 10, 11});
  SL::CShaderParamModelViewRow1 row1;
  Util::CSmartPtr<SL::CShaderParam> clone = row1.clone();
  EXPECT_TRUE(clone->isEqual(row1));
  // Equality has to tell the row classes apart, or two different rows could be taken for one
  // parameter.
  EXPECT_FALSE(SL::CShaderParamModelViewRow0().isEqual(row1));
  EXPECT_EQ(clone->getClassName(), "CShaderParamModelViewRow1");
}

}  // namespace

namespace {

TEST(LightTexturesTest, DefaultTexturesAreMadeAndUploadedOnce) {
  Driver3DTest::CRecordingDriver driver;
  Engine::CSceneRenderContext context;
  context.driver = &driver;
  context.createDefaultTextures();
  ASSERT_EQ(context.lightTextures.size(), size_t(Engine::kNumLightTextures));
  // One upload for each texture: a larger count would mean that something was sent twice.
  EXPECT_EQ(driver.callsStartingWith("uploadTexture").size(), size_t(Engine::kNumLightTextures));
  Driver3D::CTexture* nhk = context.lightTextures[Engine::kLightTexSpecularLookup].get();
  EXPECT_NE(nhk->getName().find("nhk.tga"), std::string::npos);
  EXPECT_FALSE(nhk->compressible);
  // Lookups are stored as computed: compressing the 64-slice attenuation
  // volume alone took most of a second of the start-up.
  for (const auto& texture : context.lightTextures) EXPECT_FALSE(texture->compressible) << texture->getName();
  EXPECT_EQ(nhk->magFilter, uint32_t(Driver3D::kFilterPoint));
  // Compares addresses: the context holds the same object that lightTexture() hands out, so a
  // change to it is seen through both.
  EXPECT_EQ(context.lightTextures[Engine::kLightTexNormalizer].get(),
            Engine::lightTexture(Engine::kLightTexNormalizer));
}

TEST(LightTexturesTest, SpecularLookupFileHoldsTheFormula) {
  using Engine::TSpecularLookup;
  const std::vector<uint8_t> tga = Engine::specularLookupTga();
  // A TGA header takes 18 bytes, and each texel takes four more.
  ASSERT_EQ(tga.size(), 18u + TSpecularLookup::kWidth * TSpecularLookup::kHeight * 4);
  const std::string path = ::testing::TempDir() + "nhk_test.tga";
  {
    // The inner scope closes the stream, which flushes the file before the bitmap loads it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
  }
  Util::CBitmap bitmap;
  bitmap.loadFromFile(path);
  ASSERT_EQ(bitmap.getWidth(), TSpecularLookup::kWidth);
  ASSERT_EQ(bitmap.getHeight(), TSpecularLookup::kHeight);
  // Bitmap row 0 (what v = 0 reads) is s near 0: the pixels follow the formula.
  const Util::CBitmap::CLevel& level = bitmap.getLevel(0);
  for (uint32_t y : {0u, 13u, 31u}) {
    for (uint32_t x : {0u, 100u, 200u, 255u}) {
      // Samples at texel centres: x = 0 stands for 0.5 / kWidth, not 0. Dropping the half would
      // shift every expected value by half a texel.
      const float c = (x + 0.5f) / TSpecularLookup::kWidth, s = (y + 0.5f) / TSpecularLookup::kHeight;
      const uint8_t stored = level.bytes[(size_t(y) * level.width + x) * 4];
      EXPECT_EQ(stored, Engine::specularLookupTexel(c, s)) << x << "," << y;
      // Rounding to a byte can be off by half a step, 0.5 / 255 or about 0.002; the extra 1e-6
      // absorbs float error.
      EXPECT_NEAR(stored / 255.0f, Engine::specularLookupValue(c, s), 0.5f / 255.0f + 1e-6f);
    }
  }
  // Arguments outside 0 to 1 are clamped, so -1 and 2 must give the texel of 0 and 1.
  EXPECT_EQ(Engine::specularLookupTexel(-1.0f, 2.0f), Engine::specularLookupTexel(0.0f, 1.0f));
  EXPECT_EQ(Engine::specularLookupValue(-0.5f, 0.5f), 0.0f);
}

}  // namespace

namespace {

// The lines of a vertex program's assembly that place the position: its
// declaration and every instruction writing oPos. (With fog the position is
// computed into a temporary first, the same way in every program.)
std::vector<std::string> positionCode(const std::string& assembly) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < assembly.size()) {
    size_t end = assembly.find('\n', start);
    // The last line may lack a newline; its end is then the end of the text, and the loop stops
    // after it.
    if (end == std::string::npos) end = assembly.size();
    lines.push_back(assembly.substr(start, end - start));
    start = end + 1;
  }
  // One past the last line that writes oPos: a write at index 8 gives 9. It stays 0 if there is
  // none, and the result is then empty.
  size_t last = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("oPos") != std::string::npos) last = i + 1;
  std::vector<std::string> code;
  for (size_t i = 0; i < last; ++i)
    if (lines[i].find("oPos") != std::string::npos || lines[i].find("dcl_position") != std::string::npos)
      code.push_back(lines[i]);
  return code;
}

TEST(LightPositionCodeTest, EveryProgramOfAFormatComputesThePositionAlike) {
  // The light pass tests depth equal against the depth pass: the override,
  // ambient and per-light programs of a format (both forms, both models, the
  // skinned variant) must compute the position with the same instructions.
  for (int variant : {0, 1}) {
    for (int model : {0, 1}) {
      // A new context and new materials for every combination, so no shader cached for another
      // model or format can be compared by mistake.
      CContextFixture f;
      f.context.shaderModel = model;
      const Driver3D::TVertexFormat format = variant ? skinnedFormat() : meshFormat();
      Util::CSmartPtr<MeshTest::CTestMaterial> material = new MeshTest::CTestMaterial;
      material->desc.diffuse = SL::constant(0.5f, 0.5f, 0.5f, 1);
      material->desc.ambient = SL::constant(0.1f, 0.1f, 0.1f, 1);
      // Legal as a variable name, since override is a keyword only in certain places of a
      // declaration. This material keeps its default description and supplies the depth pass
      // program.
      Util::CSmartPtr<MeshTest::CTestMaterial> override = new MeshTest::CTestMaterial;
      COmniLight light;
      std::vector<std::pair<std::string, SL::CShader*>> shaders = {
          {"override", override->getUnlitPassShader(f.context, format, variant, nullptr, 128)},
          {"ambient", material->getAmbientPassShader(f.context, format, variant)},
          {"light, tangent form",
           Engine::getLightShader(light, *material, f.context, false, true, true, false, format, variant)},
          {"light, object form",
           Engine::getLightShader(light, *material, f.context, false, true, false, false, format, variant)},
      };
      std::vector<std::string> reference[2];  // with fog, without
      for (const auto& entry : shaders) {
        auto* tree = dynamic_cast<SL::CShaderShadeTree*>(entry.second);
        // Also stops on a null shader, since the cast of null gives null; the programs are read
        // right after.
        ASSERT_NE(tree, nullptr) << entry.first;
        for (int program : {SL::CShaderShadeTree::kMainFog, SL::CShaderShadeTree::kMainNoFog}) {
          const std::vector<std::string> code = positionCode(tree->programs[program].vertexShader.text);
          // Two empty lists would compare equal, so a program in which no position code is found
          // has to fail here first.
          ASSERT_FALSE(code.empty()) << entry.first;
          std::vector<std::string>& expected = reference[program == SL::CShaderShadeTree::kMainNoFog];
          // The first entry, the override shader, sets the reference for its fog variant, and the
          // others are compared with it. Programs with and without fog are never compared with
          // each other.
          if (expected.empty()) expected = code;
          EXPECT_EQ(code, expected) << entry.first << ", variant " << variant << ", model " << model;
        }
      }
    }
  }
}

}  // namespace
