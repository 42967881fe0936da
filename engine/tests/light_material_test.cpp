// Light materials: the Lua evaluation with its errors and the 'lmtl' chunk.
#include <gtest/gtest.h>

#include <memory>

#include "engine/engine_classes.h"
#include "driver3d/texture_kinds.h"
#include "engine/light_material.h"
#include "engine/light_params.h"
#include "engine/omni_light.h"
#include "engine/scene_render_context.h"
#include "lua_test_support.h"
#include "sl/builders.h"
#include "sl/program_generator.h"
#include "sl/shader_params.h"
#include "sl/tex_coord_gen.h"
#include "util/counted_ref_stream.h"
#include "util/memory_stream.h"

namespace {

using namespace EngineTest;
using Engine::CLightMaterial;
using Engine::CLightMaterialBase;
using Engine::CLightMaterialLua;

class LightMaterialTest : public ::testing::Test, public CLuaContextFixture {
 protected:
  // A Lua light material of text `expression` over a script holding `script`.
  Util::CSmartPtr<CLightMaterialLua> material(const std::string& expression,
                                              const std::string& script = "function glow(a) return a end") {
    const std::string name = "light_material" + std::to_string(++s_files) + ".lua";
    addMemoryFile(name, script);
    return new CLightMaterialLua(name, expression);
  }
  static int s_files;
};
int LightMaterialTest::s_files = 0;

TEST_F(LightMaterialTest, EvaluatesOnceWithTheSwitchesOfTheTable) {
  auto m = material("{ shader = tex('glow.tga') }");
  m->attenuation_on = m->color_on = false;  // as read from a file: the script's table decides
  SL::CNodePtr tree = m->getShadeTree(context);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->kind, SL::kNodeTexFetch);
  EXPECT_TRUE(m->attenuation_on && m->color_on);
  EXPECT_TRUE(m->isEvaluated());
  EXPECT_EQ(m->getShadeTree(context).get(), tree.get());  // cached
  EXPECT_EQ(lua.getTop(), 0);

  auto off = material("{ attenuation_on = false, color_on = false }");
  EXPECT_FALSE(off->getShadeTree(context));
  EXPECT_FALSE(off->attenuation_on || off->color_on);
}

TEST_F(LightMaterialTest, ScriptFailuresThrowTheirTextsAndAreTriedAgain) {
  struct {
    const char* expression;
    const char* text;
  } cases[] = {
      {"error('boom')", "Table expected as a result, string found instead"},
      {"42", "Table expected as a result, number found instead"},
      {"{ attenuation_on = 1 }", "Boolean expected for 'attenuation_on' field of light material"},
      {"{ color_on = 'yes' }", "Boolean expected for 'color_on' field of light material"},
      {"{ shader = 'glow.tga' }", "Shade node expected for 'shader' field of light material"},
  };
  for (const auto& c : cases) {
    auto m = material(c.expression);
    try {
      m->getShadeTree(context);
      ADD_FAILURE() << c.expression << " was accepted";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    EXPECT_FALSE(m->isEvaluated());
    EXPECT_EQ(lua.getTop(), 0) << c.expression;
  }
  EXPECT_THROW(material("{ ")->getShadeTree(context), Util::ELuaParseError);
}

TEST_F(LightMaterialTest, EvaluatesInTheContextsCurrentState) {
  auto m = material("{ shader = tex('a.tga') }");
  Engine::CSceneRenderContext bare;
  try {
    m->getShadeTree(bare);
    ADD_FAILURE() << "evaluated without a Lua state";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("without a Lua state"), std::string::npos) << e.what();
  }
  // Bound to a state that dies: the next evaluation uses the current one.
  {
    CLuaContextFixture other;
    EXPECT_TRUE(m->getShadeTree(other.context));
  }
  EXPECT_TRUE(m->getShadeTree(context));
  EXPECT_TRUE(m->isBound());
}

template <class T>
std::vector<uint8_t> writeRef(T* object) {
  Util::CMemoryStream stream(true);
  stream.serialPtr(object);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

template <class T>
T* readRef(std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  T* object = nullptr;
  stream.serialPtr(object);
  return object;
}

TEST(LightMaterialChunkTest, BothKindsRoundTripAndCompare) {
  Engine::registerEngineClasses();
  Util::CSmartPtr<CLightMaterialLua> lua = new CLightMaterialLua("lights.lua", "glow(2)");
  lua->attenuation_on = false;
  const std::vector<uint8_t> bytes = writeRef<CLightMaterialBase>(lua.get());
  const size_t tag = 8 + 4 + std::string("CLightMaterialLua").size();
  EXPECT_EQ(std::string(bytes.begin() + tag, bytes.begin() + tag + 4), "ltml");
  EXPECT_EQ(bytes[tag + 4], 0);  // attenuation_on, then color_on
  EXPECT_EQ(bytes[tag + 5], 1);
  Util::CSmartPtr<CLightMaterialBase> copy = readRef<CLightMaterialBase>(bytes);
  auto* luaCopy = dynamic_cast<CLightMaterialLua*>(copy.get());
  ASSERT_NE(luaCopy, nullptr);
  EXPECT_EQ(luaCopy->getScriptFile(), "lights.lua");
  EXPECT_EQ(luaCopy->getScriptText(), "glow(2)");
  EXPECT_TRUE(lua->equals(*luaCopy));
  luaCopy->color_on = false;  // same file and text, other switches
  EXPECT_FALSE(lua->equals(*luaCopy));

  Util::CSmartPtr<CLightMaterial> stored = new CLightMaterial(nullptr, false, true);
  Util::CSmartPtr<CLightMaterialBase> storedCopy =
      readRef<CLightMaterialBase>(writeRef<CLightMaterialBase>(stored.get()));
  auto* treeCopy = dynamic_cast<CLightMaterial*>(storedCopy.get());
  ASSERT_NE(treeCopy, nullptr);
  EXPECT_FALSE(treeCopy->color_on);
  EXPECT_TRUE(treeCopy->attenuation_on);
  EXPECT_FALSE(stored->equals(*stored));  // a stored tree is its own
  EXPECT_FALSE(lua->equals(*stored));
}

// The stored tree of a light material as the light code and scripts build
// them: a projected image through a generator with a matrix parameter, the
// visibility buffer through the screen projection, light and constant
// parameters, the spot texture and a reflection cube.
// A fetch of texture at the value of generator (one node per fetch).
SL::CNode* fetch(SL::CTexCoordGen* generator, SL::CShaderTexture* texture) {
  auto* n = new SL::CNode;
  n->kind = SL::kNodeTexFetch;
  n->width = SL::kWidthFloat4;
  n->texture = texture;
  n->texCoordGen = generator;
  return n;
}

SL::CNodePtr storedTree() {
  auto* gobo = new SL::CTexCoordGenStd(0, 0);
  gobo->matrix = new SL::CShaderParamLocalToSpotCubeMap;
  auto* uv = new SL::CTexCoordGenStd(1, 2);
  SL::CNodePtr image(fetch(gobo, new SL::CShaderTextureFromPtr(new Driver3D::CTexture2DFile("gobo.tga"))));
  SL::CNodePtr spot(fetch(uv, new SL::CShaderTextureSpot));
  SL::CNodePtr cube(fetch(uv, new SL::CShaderTextureReflect(Driver3D::kTextureCube)));
  SL::CNodePtr lit(SL::mul(image.get(), SL::paramNode(new SL::CShaderParamLightColor)));
  SL::CNodePtr visible(
      SL::screenProjectTex(new Engine::COmniLight::CVBufferShaderTexture, new SL::CLightBiasedProjection));
  SL::CNodePtr sum(SL::makeBinaryOp(SL::kOpAdd, SL::mul(lit.get(), visible.get()), SL::mul(spot.get(), cube.get())));
  return SL::mul(sum.get(), SL::paramNode(new SL::CShaderParamConstant(0.5f, 0.25f, 1, 1)));
}

std::vector<uint8_t> writeSequential(CLightMaterialBase* material) {
  Util::CMemoryStream stream(true);
  stream.setSequentialIds(true);
  stream.serialPtr(material);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

TEST(LightMaterialChunkTest, StoredTreeReadsBackAsTheSamePrograms) {
  Driver3D::registerTextureClasses();
  Engine::registerEngineClasses();
  Util::CSmartPtr<CLightMaterial> stored = new CLightMaterial(storedTree().get(), true, false);
  const std::vector<uint8_t> bytes = writeSequential(stored.get());
  Util::CSmartPtr<CLightMaterialBase> copy = readRef<CLightMaterialBase>(bytes);
  ASSERT_TRUE(copy);
  EXPECT_EQ(writeSequential(copy.get()), bytes);
  Engine::CSceneRenderContext context;
  SL::CNodePtr original = stored->getShadeTree(context), back = copy->getShadeTree(context);
  ASSERT_TRUE(back);
  for (int target = 0; target < 2; ++target) {
    SL::CShaderBuildDesc desc;
    desc.targetPS20 = target;
    SL::CProgramTexts a, b;
    std::string errorA, errorB;
    ASSERT_TRUE(SL::generateProgramTexts(original.get(), false, desc, a, errorA)) << errorA;
    ASSERT_TRUE(SL::generateProgramTexts(back.get(), false, desc, b, errorB)) << errorB;
    EXPECT_EQ(a.vertexText, b.vertexText);
    EXPECT_EQ(a.pixelText, b.pixelText);
    ASSERT_EQ(a.textures.size(), b.textures.size());
    for (size_t i = 0; i < a.textures.size(); ++i) EXPECT_TRUE(a.textures[i]->isEqual(*b.textures[i])) << i;
  }

  // A parameter whose settings the stored form leaves out is not read back
  // as something else: the tree fails with the registry's error.
  Util::CSmartPtr<CLightMaterial> blended = new CLightMaterial(
      SL::paramNode(new SL::CShaderParamColorBlender(2, Util::CVector4(1, 0, 0, 1), Util::CVector4(0, 0, 1, 1))));
  std::vector<uint8_t> blendedBytes = writeSequential(blended.get());
  Util::CMemoryStream in(false);
  in.swapBuffer(blendedBytes);
  Engine::CLightMaterialBasePtr refused;
  EXPECT_THROW(Util::serialCountedPtr(in, refused), std::exception);
}

}  // namespace
