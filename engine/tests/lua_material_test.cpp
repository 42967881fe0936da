/*
 * Checks how Lua materials turn a script's table into a material description, and how they behave
 * when the script, the state or the collector gets in the way. A test puts script text into a
 * memory file, names it with a function expression in a material, and lets getDesc run the file,
 * call the function and read the table. Failures are seen through the log and the null shader that
 * takes the description's place. The finalizer test goes through a native and the global g_build,
 * which must be filled before the script's call. The last test covers storing, cloning and
 * comparing, without running a script.
 */
#include "engine/lua_material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/engine_classes.h"
#include "engine/light_material.h"
#include "lua_test_support.h"
#include "sl/builders.h"
#include "sl/lua_shading.h"
#include "util/material_file_reload.h"
#include "util/counted_ref_stream.h"
#include "util/memory_stream.h"

namespace {

using namespace EngineTest;
using Engine::CLuaMaterial;

// The counter is static and so goes on across test cases, each of which has its own fixture
// object: a script file name is not used twice in a run.
class LuaMaterialTest : public ::testing::Test, public CLuaContextFixture {
 protected:
  // A material of function `expression` in a script holding `script`.
  Util::CSmartPtr<CLuaMaterial> material(const std::string& script, const std::string& expression) {
    // A fresh name matters because a state runs a file once: with a repeated name the second
    // script would not be run and the old function would answer.
    const std::string name = "material" + std::to_string(++s_files) + ".lua";
    addMemoryFile(name, script);
    return new CLuaMaterial(name, expression);
  }
  int loadedFileCount() {
    // Counts the keys of the Lua table that records the files already run. The table may not exist
    // yet, which counts as 0.
    lua.runChunk("local n = 0 for k in pairs(loaded_material_files or {}) do n = n + 1 end return n", "count");
    const int n = int(lua_tonumber(L(), -1));
    lua_settop(L(), 0);
    return n;
  }
  static int s_files;
};
int LuaMaterialTest::s_files = 0;

// The table names diffuse alone, so every other value checked is a default.
TEST_F(LuaMaterialTest, ReadsTheTableWithItsDefaults) {
  auto m = material("function stone() return { diffuse = tex('stone.tga') } end", "stone()");
  const Engine::CMaterialDesc& d = m->getDesc(context);
  EXPECT_TRUE(m->isBuilt());
  EXPECT_TRUE(d.lighted);
  EXPECT_FALSE(d.transparent);
  EXPECT_FALSE(d.double_sided);
  ASSERT_TRUE(d.diffuse);
  EXPECT_EQ(d.diffuse->kind, SL::kNodeTexFetch);
  EXPECT_FLOAT_EQ(d.specularity, 1.0f);
  EXPECT_EQ(d.src_blend, 1);
  EXPECT_EQ(d.dest_blend, 1);
  EXPECT_EQ(d.alpha_test_threshold, 128);
  EXPECT_FLOAT_EQ(d.reflection.opacity, 1.0f);
  EXPECT_EQ(d.reflection.glossmode, 1);
  EXPECT_FLOAT_EQ(d.refraction.offset, 1.0f);
  EXPECT_EQ(d.custom_envmap_gloss_mode, 1);
  EXPECT_EQ(lua.getTop(), 0);
}

TEST_F(LuaMaterialTest, NumbersConvertSafely) {
  // The expected thresholds fit a conversion that drops the fraction, limits the number to the int
  // range and keeps the low eight bits: 300 is 256 + 44 and gives 44, while 1e300 becomes
  // INT32_MAX, whose low byte is 255. Not-a-number gives 0. Fields a case does not name keep their
  // defaults, 128, 1 and 1.
  struct {
    const char* fields;
    int alphaRef, srcBlend, gloss;
  } const cases[] = {
      {"alpha_test_threshold = 300", 44, 1, 1},
      {"alpha_test_threshold = 127.9", 127, 1, 1},
      {"alpha_test_threshold = 0/0", 0, 1, 1},
      {"alpha_test_threshold = 1e300", 255, 1, 1},
      {"src_blend = 5.7", 128, 5, 1},
      {"reflection_glossmode = 1e300", 128, 1, INT32_MAX},
      {"reflection_glossmode = 0/0", 128, 1, 0},
  };
  for (const auto& c : cases) {
    auto m = material(std::string("function f() return { ") + c.fields + " } end", "f()");
    const Engine::CMaterialDesc& d = m->getDesc(context);
    // A table without diffuse leaves it empty, whereas a failed read would put the null shader
    // there. This shows that the odd number was accepted.
    EXPECT_FALSE(d.diffuse) << c.fields;
    EXPECT_EQ(d.alpha_test_threshold, c.alphaRef) << c.fields;
    EXPECT_EQ(d.src_blend, c.srcBlend) << c.fields;
    EXPECT_EQ(d.reflection.glossmode, c.gloss) << c.fields;
  }
}

TEST_F(LuaMaterialTest, BrokenTablesGiveTheNullShaderWithTheirTexts) {
  // Several cases put transparent = true after the broken field, to show that reading stops at the
  // first bad one. The blend cases try both sides of the range and a value that is not a number.
  struct {
    const char* script;
    const char* text;
  } const cases[] = {
      {"function f() return 3 end", "Table expected as a result of material lua function 'f()', number found instead"},
      {"function f() return { lighted = 1 } end", "Boolean expected for 'lighted' field of material"},
      {"function f() return { diffuse = 3, transparent = true } end",
       "Shade node expected for 'diffuse' field of material (color(...), tex(...) or an operation on them), number "
       "found instead"},
      {"function f() return { diffuse = tex_lua_2d(1, 1, function() return 0, 0, 0, 255 end, 't'), transparent = true "
       "} end",
       "Shade node expected for 'diffuse' field of material (color(...), tex(...) or an operation on them), texture "
       "found instead"},
      {"function f() return { reflection_color = texPanner(0.1, 0), transparent = true } end",
       "Shade node expected for 'reflection_color' field of material (color(...), tex(...) or an operation on them), "
       "shader parameter found instead"},
      {"function f() return { src_blend = 10 } end", "Enum expected for 'src_blend' field of material"},
      {"function f() return { dest_blend = -1 } end", "Enum expected for 'dest_blend' field of material"},
      {"function f() return { src_blend = 0/0 } end", "Enum expected for 'src_blend' field of material"},
      {"function f() error({}) end", "table"},
      // The material's file names the chunk, as a show's files are named.
      {"function f() error('boom') end", ".lua:1: boom"},
      {"syntax error here", ".lua:1: syntax error near"},
  };
  for (const auto& c : cases) {
    auto m = material(c.script, "f()");
    testing::internal::CaptureStderr();
    // The first getDesc is what runs the script and reads the table, so the capture has to
    // surround it.
    const Engine::CMaterialDesc& d = m->getDesc(context);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.text), std::string::npos) << c.script << "\n" << log;
    // Here a set diffuse means failure: it is the null shader, as none of these scripts gives a
    // usable node.
    ASSERT_TRUE(d.diffuse) << c.script;
    EXPECT_FALSE(d.transparent) << c.script;  // fields after the broken one are untouched
    EXPECT_EQ(lua.getTop(), 0) << c.script;
  }
}

TEST_F(LuaMaterialTest, ReadingKeepsTheCallersStack) {
  auto m = material("function f() return { specularity = 0.25 } end", "f()");
  // readMaterialTable is called directly below, so the steps getDesc would otherwise take, binding
  // the state and running the file, are done by hand first.
  m->bindLuaState(context);
  SL::runLuaShadingScript(m->getScriptFile(), lua);
  lua_pushinteger(L(), 7);
  lua_pushinteger(L(), 8);
  // An empty table is left on top as a trap: a read that took the caller's table for the
  // function's result would find no specularity and keep the default 1 instead of 0.25.
  lua_newtable(L());
  m->readMaterialTable();
  EXPECT_EQ(lua.getTop(), 3);
  EXPECT_TRUE(lua_istable(L(), -1));
  EXPECT_FLOAT_EQ(m->getBuiltDesc().specularity, 0.25f);
  lua_settop(L(), 0);
}

TEST_F(LuaMaterialTest, ScriptsRunOncePerStateAndAgainAfterAReload) {
  addMemoryFile("shared.lua", "runs = (runs or 0) + 1 function f() return { lighted = false } end");
  Util::CSmartPtr<CLuaMaterial> a = new CLuaMaterial("shared.lua", "f()");
  Util::CSmartPtr<CLuaMaterial> b = new CLuaMaterial("shared.lua", "f()");
  // Taken after both materials are made, so the difference of one below shows that construction
  // loads nothing and that the two share a single load.
  const int before = loadedFileCount();
  EXPECT_FALSE(a->getDesc(context).lighted);
  EXPECT_FALSE(b->getDesc(context).lighted);
  EXPECT_EQ(loadedFileCount(), before + 1);
  lua.runChunk("return runs", "runs");
  EXPECT_EQ(lua_tonumber(L(), -1), 1);
  lua_settop(L(), 0);
  // Pass shaders built from the old description are dropped on a reload.
  a->getUnlitPassShader(context, meshFormat(), 0, nullptr, 128);
  // One shader is cached first, so that the count of 0 after the reload means it was dropped and
  // not that none was ever built.
  EXPECT_EQ(a->getCachedShaderCount(), 1u);
  // Forgetting the files does not rebuild anything by itself; the next getDesc notices it, runs
  // the script again and so brings runs to 2.
  Util::forgetLoadedMaterialFiles(lua);
  a->getDesc(context);
  EXPECT_EQ(a->getCachedShaderCount(), 0u);
  lua.runChunk("return runs", "runs");
  EXPECT_EQ(lua_tonumber(L(), -1), 2);
  lua_settop(L(), 0);
}

TEST_F(LuaMaterialTest, WithoutALuaStateTheNullShaderIsDrawn) {
  auto m = material("function f() return {} end", "f()");
  context.setLuaState(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(m->getDesc(context).diffuse);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("without a Lua state"), std::string::npos);
  // Attaching a state makes it read its table.
  context.setLuaState(&lua);
  // The empty table has no diffuse, so an empty field now proves that the null shader from the
  // failed attempt was replaced by the real description.
  EXPECT_FALSE(m->getDesc(context).diffuse);
}

// The materials a script's native builds (as preDrawScene does): set before the script's call.
struct TBuild {
  // The raw pointers are borrowed from the test and must stay valid until the script's call
  // returns, while tree keeps its node alive by itself.
  Engine::CSceneRenderContext* context = nullptr;
  CLuaMaterial* material = nullptr;
  Engine::CLightMaterialLua* light = nullptr;
  SL::CNodePtr tree;
} g_build;

// The description is not kept here; the test reads it afterwards through getBuiltDesc, which shows
// what this build produced.
int buildMaterials(Util::CLuaState&) {
  g_build.material->getDesc(*g_build.context);
  g_build.tree = g_build.light->getShadeTree(*g_build.context);
  return 0;
}

int collectNow(Util::CLuaState& state) {
  lua_gc(state.getStatePointer(), LUA_GCCOLLECT, 0);
  return 0;
}

// A script finalizer's error that waits while a script's native builds a Lua material and a
// Lua light material (kept before the build, or come during the materials' own calls) is the
// script's: both materials are read whole and the script's call fails with the error. With
// the collector stepping at every allocation (a whole cycle each step) and as it comes.
TEST_F(LuaMaterialTest, AFinalizerErrorWaitsForTheScriptsCall) {
  lua.registerFunction("buildMaterials", buildMaterials);
  lua.registerFunction("collectNow", collectNow);
  // drop() leaves its table without a reference at once, so every call adds one finalizer that
  // will fail.
  lua.runChunk("mt = {__gc = function() error('gc boom') end} function drop() setmetatable({}, mt) end", "setup");
  struct {
    const char* call;          // the script's call
    const char* materialBody;  // run in the material's function before its table
    bool everyAllocation;
    int drops;          // failing finalizers dropped
    bool allInTheCall;  // all of them run before the script's call ends
  } const cases[] = {
      {"drop() collectNow() buildMaterials()", "", false, 1, true},
      {"drop() buildMaterials()", "", true, 1, true},
      {"for i = 1, 20 do drop() end buildMaterials()", "", true, 20, true},
      {"buildMaterials()", "drop() local t = {} ", true, 2, false},  // in each material
  };
  // The errors a text stands for: itself and those it counts.
  const auto errorsIn = [](const std::string& text) {
    // A text may stand for several errors: one with "(and 3 " counts as 1 + 3 = 4, the 5 skipping
    // the characters of "(and ". Without that part it is a single error.
    const size_t more = text.find("(and ");
    return 1 + (more == std::string::npos ? 0 : std::atoi(text.c_str() + more + 5));
  };
  for (const auto& c : cases) {
    auto m =
        material(std::string("function f() ") + c.materialBody + "return { diffuse = tex('stone.tga') } end", "f()");
    const std::string lightFile = "light_material_gc" + std::to_string(++s_files) + ".lua";
    addMemoryFile(lightFile, std::string("function glow() ") + c.materialBody + "return tex('glow.tga') end");
    Util::CSmartPtr<Engine::CLightMaterialLua> light = new Engine::CLightMaterialLua(lightFile, "{ shader = glow() }");
    g_build = {&context, m.get(), light.get(), nullptr};
    if (c.everyAllocation) {
      lua_gc(L(), LUA_GCSETPAUSE, 0);
      lua_gc(L(), LUA_GCSETSTEPMUL, 1000000);
      lua_gc(L(), LUA_GCCOLLECT, 0);  // the pause holds from the end of a cycle
    }
    lua.loadChunk(c.call, "call");
    testing::internal::CaptureStderr();
    const int status = lua.callScript(0, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    // The collector's settings are put back before the first ASSERT, which may leave the test
    // early.
    lua_gc(L(), LUA_GCSETPAUSE, 200);
    lua_gc(L(), LUA_GCSETSTEPMUL, 200);
    ASSERT_NE(status, LUA_OK) << c.call;
    const std::string error = Util::popLuaErrorMessage(L());
    EXPECT_NE(error.find("error in __gc metamethod"), std::string::npos) << c.call << ": " << error;
    EXPECT_NE(error.find("gc boom"), std::string::npos) << c.call << ": " << error;
    EXPECT_EQ(log.find("gc boom"), std::string::npos) << c.call << ": " << log;
    // Read through getBuiltDesc and not getDesc, so that a material spoilt during the native can't
    // be rebuilt here and pass.
    ASSERT_TRUE(m->getBuiltDesc().diffuse) << c.call;
    EXPECT_EQ(m->getBuiltDesc().diffuse->kind, SL::kNodeTexFetch) << c.call;
    ASSERT_TRUE(g_build.tree) << c.call;
    EXPECT_EQ(g_build.tree->kind, SL::kNodeTexFetch) << c.call;
    EXPECT_EQ(lua.getTop(), 0) << c.call;
    // Lets go of the tree and forgets the borrowed pointers before the materials of this round are
    // destroyed.
    g_build = TBuild();
    // The script's call counts every error come by its end, the others reach the next calls.
    if (c.allInTheCall) EXPECT_EQ(errorsIn(error), c.drops) << c.call << ": " << error;
    // Collects what is still waiting and adds up the errors that later calls deliver. Each failing
    // call delivers at least one, so c.drops empty calls are enough, and a sum equal to c.drops
    // shows that none was lost or reported twice.
    int errors = errorsIn(error);
    lua_gc(L(), LUA_GCCOLLECT, 0);
    for (int call = 0; call < c.drops; ++call) {
      lua.loadChunk("", "empty");
      if (lua.callScript(0, 0) != LUA_OK) errors += errorsIn(Util::popLuaErrorMessage(L()));
    }
    EXPECT_EQ(errors, c.drops) << c.call;
    EXPECT_EQ(lua.getTop(), 0) << c.call;
  }
}

TEST_F(LuaMaterialTest, StoredFormAndIdentity) {
  // Has to come before the read, which makes the object again from its stored class name.
  Engine::registerEngineClasses();
  Util::CSmartPtr<CLuaMaterial> m = new CLuaMaterial("glass.lua", "glass(2)");
  m->name = "window";
  m->maskCoordSet = 1;
  Util::CMemoryStream out(true);
  // Written through a base pointer, as a holder of any material would do, so the stored form must
  // carry the class name.
  Engine::CMaterialBase* raw = m.get();
  out.serialPtr(raw);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  // The class name has 12 characters, so the body starts at 8 + 4 + 12 = 24 and the compared text
  // takes bytes 24 to 31. The check must come before swapBuffer hands the bytes to the reading
  // stream.
  const size_t body = 8 + 4 + std::string("CLuaMaterial").size();
  EXPECT_EQ(std::string(bytes.begin() + body, bytes.begin() + body + 8), "amulbtam");
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  Util::CSmartPtr<Engine::CMaterialBase> back;
  Util::serialCountedPtr(in, back);
  // This local hides the fixture's Lua state of the same name for the rest of the test.
  auto* lua = dynamic_cast<CLuaMaterial*>(back.get());
  ASSERT_NE(lua, nullptr);
  EXPECT_EQ(lua->getScriptFile(), "glass.lua");
  EXPECT_EQ(lua->getMaterialFunction(), "glass(2)");
  // The script and function texts are stored, the binding and the built description are not: a
  // material read back starts unbuilt.
  EXPECT_FALSE(lua->isBound());
  EXPECT_FALSE(lua->isBuilt());
  EXPECT_TRUE(lua->equals(*m));
  EXPECT_EQ(lua->getTypeId(), CLuaMaterial::kTypeId);
  Util::CSmartPtr<Engine::CMaterialBase> copy = m->clone();
  EXPECT_TRUE(copy->equals(*m));
  // Name and coordinate set are made the same as in m, so the function text is the one difference
  // that equals has to notice.
  CLuaMaterial other("glass.lua", "glass(3)");
  other.name = "window";
  other.maskCoordSet = 1;
  EXPECT_FALSE(other.equals(*m));
}

}  // namespace
