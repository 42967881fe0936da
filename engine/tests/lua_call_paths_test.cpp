// Every path by which the engine and the program call into Lua, with a script finalizer's error
// kept before the path or raised inside it: the path's own result is what it is without the
// error, and the error fails the script's own call (the one the path runs in, through a
// native, or the next one when the path runs between the script's calls).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver3d/texture_kinds.h"
#include "engine/light_material.h"
#include "engine/lua_material.h"
#include "engine/shader_lua.h"
#include "lua_test_support.h"
#include "sl/lua_shading.h"
#include "sl/node.h"
#include "sl/shader_params.h"
#include "sl/tex_coord_gen.h"
#include "util/format.h"
#include "util/lua_gc.h"
#include "util/lua_gc_finalizer.h"
#include "util/lua_object.h"

namespace {

using namespace EngineTest;

// The order counts: the none round runs first and gives the reference result the other two are
// compared with. The values also index kErrorNames.
enum class EError { none, before, inside };
// These texts label the rounds and are also written into the Lua global mode, where the prelude's
// boom() compares it with 'inside'. Renaming that entry would silently stop the error from being
// raised inside a path.
const char* const kErrorNames[] = {"none", "before", "inside"};

// Gives the table of paths its helpers for turning a result into text, so that rounds with and
// without an error can be compared as strings.
class LuaCallPathsTest : public ::testing::Test, public CLuaContextFixture {
 protected:
  // The value of global name as the path reads it (no metamethod runs).
  template <class T>
  T* global(const char* name) {
    // A global of another type gives null through the dynamic_cast. The pointer is not retained
    // here and the stack slot is popped, so it relies on the global still holding the object.
    lua_getglobal(L(), name);
    T* object = dynamic_cast<T*>(lua.toRefCounted(-1));
    lua_pop(L(), 1);
    return object;
  }
  // Calls the Lua function global name through a raw lua_pcall: its result's text.
  std::string rawCall(const char* name) {
    // Goes past the CLuaState wrappers on purpose, as a native calling Lua directly would. Both
    // outcomes leave the stack as it was found.
    lua_getglobal(L(), name);
    if (lua_pcall(L(), 0, 1, 0) != LUA_OK) return "error: " + Util::popLuaErrorMessage(L());
    std::string text = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "<no text>";
    lua_pop(L(), 1);
    return text;
  }
  // The result of a protectedCall of the value on the stack top's function with no argument.
  std::string resultOf(int status) {
    // Pops exactly one value, so the caller must have left one there, be it a result or an error
    // object. A value without text shows as its type name, for example "nil".
    std::string text = status == LUA_OK ? "" : "error: ";
    text += lua_tostring(L(), -1) ? lua_tostring(L(), -1) : luaL_typename(L(), -1);
    lua_pop(L(), 1);
    return text;
  }
  static std::string texel(Util::CBitmap* bitmap) {
    // The first four bytes of level 0 stand for the whole image, so the bitmap must hold at least
    // four.
    if (!bitmap) return "no bitmap";
    const std::vector<uint8_t>& bytes = bitmap->getLevel(0).bytes;
    return Util::format("%u %u %u %u", bytes[0], bytes[1], bytes[2], bytes[3]);
  }
  static std::string rows(const Util::CVector4& v) { return Util::format("%g %g %g %g", v.x, v.y, v.z, v.w); }

  // Numbers the script files of the material paths, so that every round builds from a file name
  // not loaded before and its function is defined and called afresh.
  int m_files = 0;
};

// The path under way, for the native the script calls, and its result.
std::function<std::string()> g_path;
// Carries the path's text out of the native, since runPath returns nothing to Lua.
std::string g_result;

// The native the script calls: the error kept before the path comes from the garbage the
// script left in global "kept"; then the path.
int runPath(Util::CLuaState& state) {
  // Setting kept to nil removes the last reference to the failing object, and the full collection
  // then runs its finalizer while the script's call is still under way. In rounds where kept was
  // already nil this is a plain collection.
  lua_State* L = state.getStatePointer();
  lua_pushnil(L);
  lua_setglobal(L, "kept");
  lua_gc(L, LUA_GCCOLLECT, 0);
  g_result = g_path();
  return 0;
}

TEST_F(LuaCallPathsTest, AKeptFinalizerErrorIsTheScriptsAndNoPathsOwn) {
  struct TPath {
    const char* label;
    const char* setup;                       // run by the script before each round
    bool runsLua;                            // Lua code of the script's runs inside the path
    std::function<std::string(EError)> run;  // the path; its result as text
  };
  driver.realCompile = false;
  const TPath paths[] = {
      // The Lua host's own ways in.
      {"CLuaState::protectedCall", "function f() boom() return 'f ran' end", true,
       [&](EError) {
         // One value is left either way, the function's result or the error object, and resultOf
         // pops it.
         lua_getglobal(L(), "f");
         return resultOf(lua.protectedCall(0, 1));
       }},
      {"CLuaState::runChunk", "", true,
       [&](EError) {
         // A thrown error is turned into text with the "error: " prefix, which the none round
         // refuses as a result. The other throwing paths do the same.
         try {
           lua.runChunk("boom() return 'chunk ran'", "chunk");
         } catch (const std::exception& e) {
           return std::string("error: ") + e.what();
         }
         return resultOf(LUA_OK);
       }},
      {"CLuaObject::call", "function f() boom() return 'f ran' end", true,
       [&](EError) {
         try {
           lua.getGlobals().get("f").call(0, 1);
         } catch (const std::exception& e) {
           return std::string("error: ") + e.what();
         }
         return resultOf(LUA_OK);
       }},
      {"CLuaObject::tryCall", "function f() boom() return 'f ran' end", true,
       [&](EError) {
         CLuaObject f = lua.getGlobals().get("f");
         // Failure comes back as false here and not as an exception, hence no try block.
         return f.tryCall(0, 1) ? resultOf(LUA_OK) : std::string("failed");
       }},
      {"CLuaObject::callMethod", "obj = {} function obj:m() boom() return 'method ran' end", true,
       [&](EError) {
         try {
           lua.getGlobals().get("obj").callMethod("m", 0, 1);
         } catch (const std::exception& e) {
           return std::string("error: ") + e.what();
         }
         return resultOf(LUA_OK);
       }},
      {"table read (__index)", "proxy = setmetatable({}, {__index = function(t, k) boom() return 'read ' .. k end})",
       true, [&](EError) { return lua.getGlobals().get("proxy").get("key").toString(); }},
      {"table write (__newindex)",
       "written = nil sink = setmetatable({}, {__newindex = function(t, k, v) boom() written = k end})", true,
       [&](EError) {
         // A write has no result of its own, so the metamethod notes the key in written after
         // boom(). The setup clears it first: a metamethod cut short would leave "nil" where
         // "field" is expected.
         try {
           lua.getGlobals().get("sink").setBoolean("field", true);
         } catch (const std::exception& e) {
           return std::string("error: ") + e.what();
         }
         lua_getglobal(L(), "written");
         return resultOf(LUA_OK);
       }},
      {"equality (__eq)",
       "local eq = {__eq = function() boom() return true end} a = setmetatable({}, eq) b = setmetatable({}, eq)", true,
       [&](EError) {
         // The two tables are distinct but share one metatable; Lua asks __eq only when the
         // operands are not already the same table.
         try {
           return std::string(lua.getGlobals().get("a").equals(lua.getGlobals().get("b")) ? "equal" : "different");
         } catch (const std::exception& e) {
           return std::string("error: ") + e.what();
         }
       }},
      {"CLuaObject::CEnumerator", "list = {10, 20, 30}", false,
       [&](EError) {
         // The list is a plain table, so no script code runs during the walk and the inside round
         // is skipped. The expected text is "3 entries".
         int count = 0;
         CLuaObject::CEnumerator it;
         for (lua.getGlobals().get("list").enumerate(it); it.isValid(); it.next()) ++count;
         return std::to_string(count) + " entries";
       }},
      {"an error object's __tostring",
       "shown = setmetatable({}, {__tostring = function() boom() return 'error object text' end})", true,
       [&](EError) {
         lua_getglobal(L(), "shown");
         return Util::popLuaErrorMessage(L());
       }},
      {"a native's own lua_pcall", "function g() boom() return 'g ran' end", true,
       [&](EError) { return rawCall("g"); }},
      // The collection it makes runs the finalizer dropped just before.
      {"setGCThreshold", "", true,
       [&](EError error) {
         // This path never calls boom(), so the inside round makes its garbage by hand. The table
         // is unreachable once drop() has returned and waits for the collection.
         if (error == EError::inside) rawCall("drop");
         try {
           Util::setGCThreshold(lua, 0);
         } catch (const std::exception& e) {
           return std::string("error: ") + e.what();
         }
         return std::string("set");
       }},
      // The shading layer's.
      {"tex_lua_2d colour function",
       "image = tex_lua_2d(2, 2, function(u, v) boom() return 10, 20, 30, 255 end, 'p2d')", true,
       [&](EError) { return texel(&global<Driver3D::CTexture2D>("image")->getBitmap()); }},
      {"tex_lua_cube colour function",
       "cube = tex_lua_cube(2, function(x, y, z) boom() return 40, 50, 60, 255 end, 'pcube')", true,
       [&](EError) { return texel(global<Driver3D::CCubicTextureProc>("cube")->getFaceBitmap(0)); }},
      {"tex_cube of a list", "sides = {'a.tga', 'b.tga', 'c.tga', 'd.tga', 'e.tga', 'f.tga'}", false,
       [&](EError) {
         // Function and argument are pushed by hand for a call with one argument and one result.
         // On success the node is popped unread; that the call succeeded is what is compared.
         lua_getglobal(L(), "tex_cube");
         lua_getglobal(L(), "sides");
         const int status = lua.protectedCall(1, 1);
         if (status != LUA_OK) return resultOf(status);
         lua_pop(L(), 1);
         return std::string("cube node");
       }},
      {"colour function value", "node = color(function(c) boom() return 0.25, 0.5, 0.75, 1 end)", true,
       [&](EError) {
         // A colour function fills a single row, its four returned numbers.
         Util::CVector4 out[1];
         try {
           global<SL::CNode>("node")->params.at(0)->evaluate(context.shadingContext, out);
         } catch (const std::exception& e) {
           return std::string("error: ") + e.what();
         }
         return rows(out[0]);
       }},
      {"texture matrix function",
       "coords = tex_coord({mode = 1, gen = function(c) boom() local m = CMatrix34() m:setTrans(CVector(1, 2, 3)) "
       "return m end})",
       true,
       [&](EError) {
         // The matrix takes three rows, so the array must have room for all of them even though
         // just the first and the last are printed.
         Util::CVector4 out[3];
         try {
           global<SL::CNode>("coords")->texCoordGen->matrix->evaluate(context.shadingContext, out);
         } catch (const std::exception& e) {
           return std::string("error: ") + e.what();
         }
         return rows(out[0]) + ", " + rows(out[2]);
       }},
      {"texture from a table",
       "IMAGE = tex_lua_2d(1, 1, function() return 0, 0, 0, 0 end, 'pt') "
       "fetch = tex({getTexture = function(self, c) boom() return IMAGE end})",
       true,
       [&](EError) {
         try {
           // Compares pointers with the texture in IMAGE, so a substitute handed out after a
           // failure would show as "another texture".
           Driver3D::CTexture* t = global<SL::CNode>("fetch")->texture->getTexture(context.shadingContext);
           return std::string(t == global<Driver3D::CTexture>("IMAGE") ? "its texture" : "another texture");
         } catch (const std::exception& e) {
           return std::string("error: ") + e.what();
         }
       }},
      // The engine's.
      {"Lua material", "", true,
       [&](EError) {
         const std::string file = "path_material" + std::to_string(++m_files) + ".lua";
         addMemoryFile(file, "function made() boom() return { diffuse = tex('stone.tga'), transparent = true } end");
         Util::CSmartPtr<Engine::CLuaMaterial> m = new Engine::CLuaMaterial(file, "made()");
         // No exception is expected from this path: a material whose table can't be read falls
         // back to the null shader and logs. Checking both the node kind and transparent, the
         // later field, shows that the table was read to its end.
         const Engine::CMaterialDesc& d = m->getDesc(context);
         return std::string(d.diffuse && d.diffuse->kind == SL::kNodeTexFetch ? "texture" : "null shader") +
                (d.transparent ? ", transparent" : "");
       }},
      {"Lua light material", "", true,
       [&](EError) {
         const std::string file = "path_light" + std::to_string(++m_files) + ".lua";
         addMemoryFile(file, "function glow() boom() return tex('glow.tga') end");
         Util::CSmartPtr<Engine::CLightMaterialLua> light = new Engine::CLightMaterialLua(file, "{ shader = glow() }");
         try {
           SL::CNodePtr tree = light->getShadeTree(context);
           return std::string(tree && tree->kind == SL::kNodeTexFetch ? "texture" : "other");
         } catch (const std::exception& e) {
           return std::string("error: ") + e.what();
         }
       }},
      {"scripted shader's setup",
       "T = {} function T:setup(c) boom() set_ps_constant('tint', 1, 0, 0, 1) end "
       "shader = create_shader({Name = 'probe', VertexShader = 'vs', PixelShader = 'ps', setup = T.setup})",
       true,
       [&](EError) {
         // Earlier rounds and the shader's creation may have left calls, and the count below must
         // cover this setup alone. The answered pixel shader places 'tint' at 0, which is why
         // calls beginning with "setPixelShaderConstant(0," are counted.
         driver.calls.clear();
         try {
           global<Engine::CShaderLua>("shader")->setup(&driver, context.shadingContext);
         } catch (const std::exception& e) {
           return std::string("error: ") + e.what();
         }
         return std::to_string(driver.callsStartingWith("setPixelShaderConstant(0,").size()) + " constant set";
       }},
  };
  // Must come before the setups, which use the shading functions, and before the prelude. In the
  // prelude, boom() switches mode to 'dropped' before it makes garbage, so a colour function
  // called for each texel of a 2 by 2 image still raises one error and not four.
  SL::registerLuaShadingAPI(lua);
  lua.registerFunction("runPath", runPath);
  lua.runScript(
      "failing = {__gc = function() error('gc boom') end} mode = 'none' "
      "function drop() setmetatable({}, failing) end "
      // Inside the path: a failing finalizer run by a collection the path's Lua code asks
      // for, then code long enough for the count hook.
      "function boom() if mode == 'inside' then mode = 'dropped' drop() collectgarbage() end "
      "for i = 1, 2000 do end end",
      "prelude");
  // A count hook as the viewer's: it raises a kept error where it may.
  lua_sethook(
      L(), [](lua_State* L, lua_Debug*) { Util::raiseKeptFinalizerError(L); }, LUA_MASKCOUNT, 100);
  // Gives the error text of a chunk, or an empty string on success. It clears the whole stack in
  // both cases, so nothing the test still needs may be on it.
  const auto scriptError = [&](const std::string& chunk) {
    try {
      lua.runScript(chunk, "call");
    } catch (const std::exception& e) {
      lua_settop(L(), 0);
      return std::string(e.what());
    }
    lua_settop(L(), 0);
    return std::string();
  };
  for (const TPath& path : paths) {
    std::string reference;
    for (EError error : {EError::none, EError::before, EError::inside}) {
      // Without Lua code in the path there is nowhere to call boom(), so the round would repeat
      // the none round and then wait for an error that never comes.
      if (error == EError::inside && !path.runsLua) continue;
      for (bool inNative : {true, false}) {
        const std::string label = std::string(path.label) + ", error " + kErrorNames[int(error)] +
                                  (inNative ? ", in the script's native" : ", between the script's calls");
        SCOPED_TRACE(label);
        // The scripted shader's compiles are answered.
        driver.vertexAnswers = {SLTest::TScriptedCompile()};
        // The answers are set again in each round because the setup chunk creates the scripted
        // shader anew.
        SLTest::TScriptedCompile pixel;
        pixel.constants = {{"tint", {0, 1}}};
        driver.pixelAnswers = {pixel};
        // The script's own setup, with nothing kept.
        if (path.setup[0]) {
          ASSERT_EQ(scriptError(path.setup), "");
        }
        // Set after the setup, so that a boom() the setup itself runs can't use up the round's
        // single error. For the before round the failing object stays reachable through kept until
        // the path is about to start.
        ASSERT_EQ(scriptError(std::string("mode = '") + kErrorNames[int(error)] + "' " +
                              (error == EError::before ? "kept = setmetatable({}, failing)" : "kept = nil")),
                  "");
        std::string failure;
        // What the path logs (a failure of its own would be a log line).
        std::string log;
        // Catches everything, so no C++ exception leaves through the native, and captures stderr
        // around the path alone, so the script's own failure later is not taken for the path's
        // log.
        g_path = [&] {
          testing::internal::CaptureStderr();
          std::string result;
          try {
            result = path.run(error);
          } catch (const std::exception& e) {
            result = std::string("error: ") + e.what();
          }
          log = testing::internal::GetCapturedStderr();
          return result;
        };
        if (inNative) {
          failure = scriptError("runPath()");
        } else {
          // The same steps as runPath, but with no script call under way. The error has no call to
          // fail yet, so the trivial chunk that follows has to receive it.
          lua_pushnil(L());
          lua_setglobal(L(), "kept");
          lua_gc(L(), LUA_GCCOLLECT, 0);
          g_result = g_path();
          failure = scriptError("local next = 1");
        }
        EXPECT_EQ(log.find("gc boom"), std::string::npos) << log;
        if (error == EError::none) {
          EXPECT_EQ(failure, "");
          // A result starting with "error: " would make a useless reference: the later rounds
          // could match it while the path was broken. The reference is taken once, from the native
          // round, and the round between calls is compared with it.
          EXPECT_NE(g_result.rfind("error: ", 0), 0u) << g_result;
          if (reference.empty()) reference = g_result;
        } else {
          // The text must begin with the finalizer error, which shows that the script's call
          // failed with it and not with an error of its own. The absence of a count of further
          // errors shows that exactly one was kept.
          EXPECT_EQ(failure.find("error in __gc metamethod"), 0u) << failure;
          EXPECT_NE(failure.find("gc boom)"), std::string::npos) << failure;
          EXPECT_EQ(failure.find("more finalizer error"), std::string::npos) << failure;
        }
        EXPECT_EQ(g_result, reference);
        // Nothing is left waiting.
        EXPECT_EQ(scriptError("mode = 'none'"), "");
        EXPECT_EQ(lua.getTop(), 0);
      }
    }
  }
  // The hook and g_path are undone before the test ends; the function stored in g_path refers to
  // locals of the loop that are already gone.
  lua_sethook(L(), nullptr, 0, 0);
  g_path = nullptr;
}

}  // namespace
