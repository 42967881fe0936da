// Light materials: the Lua evaluation with its errors and the 'lmtl' chunk.
#include <gtest/gtest.h>

#include <memory>

#include "engine/engine_classes.h"
#include "engine/light_material.h"
#include "lua_test_support.h"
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

  // (Shade-tree parameters are not in the class registry yet: the stored
  // tree here is none.)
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

}  // namespace
