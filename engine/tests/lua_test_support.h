// A Lua state as the scene viewer prepares it (luabind, the math bindings,
// the libraries), attached to a render context, and scripts served as memory
// files.
#pragma once

#include <lua.hpp>

#include <list>
#include <string>

#include "render_test_support.h"
#include "util/lua_bindings.h"
#include "util/lua_state.h"
#include "util/memory_files.h"

namespace EngineTest {

// Registers text as the memory file name (kept to the end of the process).
inline void addMemoryFile(const std::string& name, const std::string& text) {
  static std::list<Util::TMemoryFile> files;
  files.emplace_back(text.begin(), text.end());
  Util::registerMemoryFile(name, &files.back());
}

struct CLuaContextFixture : CContextFixture {
  Util::CLuaState lua;
  CLuaContextFixture() {
    Util::openLuabind(lua.getStatePointer());
    Util::registerMathBindings(lua.getStatePointer());
    lua.openLibraries();
    context.setLuaState(&lua);
  }
  ~CLuaContextFixture() { context.setLuaState(nullptr); }
  lua_State* L() { return lua.getStatePointer(); }
  // The message of the error that code raises ("" when it runs).
  std::string errorOf(const std::string& code) {
    try {
      lua.runChunk(code, "test");
    } catch (const std::exception& e) {
      lua_settop(L(), 0);
      return e.what();
    }
    lua_settop(L(), 0);
    return std::string();
  }
};

}  // namespace EngineTest
