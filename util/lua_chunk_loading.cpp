#include "util/lua_chunk_loading.h"

#include <lua.hpp>

#include <cstring>
#include <stdexcept>
#include <string>

#include "util/file_watcher.h"
#include "util/format.h"
#include "util/log.h"
#include "util/lua_checks.h"
#include "util/lua_compat50.h"
#include "util/lua_state.h"
#include "util/lua_source50.h"
#include "util/lua_vararg_arg.h"
#include "util/text_case.h"

namespace Util {

namespace {

// The one reader call of lua_load: the whole text, then the end.
struct TChunkReader {
  const char* text;
  size_t size;
  bool done;
};

const char* readChunk(lua_State*, void* data, size_t* size) {
  TChunkReader* reader = static_cast<TChunkReader*>(data);
  if (reader->done) {
    *size = 0;
    return nullptr;
  }
  reader->done = true;
  *size = reader->size;
  return reader->text;
}

// The native bound to the rewritten chunks' argument counter.
int countArguments(lua_State* L) {
  lua_pushinteger(L, lua_gettop(L));
  return 1;
}

// The for helper of the rewritten chunks: (next, t, nil) for a table that
// cannot be called, the values unchanged otherwise.
int tableNext(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

int forInValues(lua_State* L) {
  lua_settop(L, 3);
  if (lua_type(L, 1) == LUA_TTABLE && !luaL_getmetafield(L, 1, "__call")) {
    lua_pushcfunction(L, tableNext);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
  }
  lua_settop(L, 3);
  return 3;
}

// Compiles text as rewritten for 5.0 (lua_source50.h); rewritten keeps the
// compiled text (empty when the text was compiled as it is). The function
// or the message is left on the stack.
int compileLua50(lua_State* L, const char* text, size_t size, const char* chunkName, bool nestBrackets,
                 std::string& rewritten) {
  rewritten.clear();
  const bool changed = rewriteLua50Chunk(text, size, nestBrackets, rewritten);
  TChunkReader reader =
      changed ? TChunkReader{rewritten.data(), rewritten.size(), false} : TChunkReader{text, size, false};
  return lua_load(L, readChunk, &reader, chunkName, "t");
}

// Registry key of the set of packages loaded by require.
const char kLoadedPackagesKey = 0;

// [function or message] -> the results of a loader: the function, or nil and
// the message.
int loaderResults(lua_State* L, int status) {
  if (status == LUA_OK) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// Sets the environment of the function just loaded to argument envIndex when
// the caller gave one (also an explicit nil), as 5.2's load does.
void applyEnvironment(lua_State* L, int envIndex) {
  if (lua_isnone(L, envIndex)) return;
  lua_pushvalue(L, envIndex);
  setFunctionEnvironment(L, -2);
}

// The mode argument at index: a script may narrow the loader to text ("t")
// but never widen it to precompiled chunks.
const char* modeArgument(lua_State* L, int index) {
  const char* mode = lua_tostring(L, index);
  return mode ? mode : "t";
}

int scriptLoad(CLuaState& state) {
  lua_State* L = state.getStatePointer();
  if (lua_type(L, 1) == LUA_TFUNCTION) {
    // Pieces from a reader: the base library's load, forced to text.
    lua_settop(L, 4);
    lua_pushvalue(L, lua_upvalueindex(3));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushliteral(L, "t");
    lua_pushvalue(L, 4);
    if (lua_pcall(L, 4, LUA_MULTRET, 0) != LUA_OK) return loaderResults(L, LUA_ERRRUN);
    return lua_gettop(L) - 4;
  }
  if (lua_type(L, 1) != LUA_TSTRING) throwBadArgType(state, 1, "string");
  size_t size = 0;
  const char* text = lua_tolstring(L, 1, &size);
  const char* name = lua_isnoneornil(L, 2) ? text : lua_tostring(L, 2);
  if (!name) throwBadArgType(state, 2, "string");
  const int status = loadTextChunk(L, text, size, name, modeArgument(L, 3));
  if (status == LUA_OK) applyEnvironment(L, 4);
  return loaderResults(L, status);
}

// Reads a script through the program's file access and compiles it under
// Lua's name for a file ("@" and its name: its errors read "name.lua:3:");
// the status of loadTextChunk. A file that cannot be read throws.
int loadScriptFile(lua_State* L, const std::string& name, const char* mode = "t") {
  std::string text;
  readFileToString(name, text);
  return loadTextChunk(L, text.data(), text.size(), ("@" + name).c_str(), mode);
}

int scriptLoadFile(CLuaState& state) {
  lua_State* L = state.getStatePointer();
  checkStringArg(state, 1);
  int status;
  try {
    status = loadScriptFile(L, lua_tostring(L, 1), modeArgument(L, 2));
  } catch (const std::exception& e) {
    lua_pushnil(L);
    lua_pushstring(L, e.what());
    return 2;
  }
  if (status == LUA_OK) applyEnvironment(L, 3);
  return loaderResults(L, status);
}

// Runs the file's chunk with its results left above base.
void runScriptFile(lua_State* L, const std::string& name) {
  if (loadScriptFile(L, name) != LUA_OK) throw ELuaParseError(popLuaErrorMessage(L));
  if (lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) throw ELuaParseError(popLuaErrorMessage(L));
}

int scriptDoFile(CLuaState& state) {
  lua_State* L = state.getStatePointer();
  checkStringArg(state, 1);
  lua_settop(L, 1);
  runScriptFile(L, lua_tostring(L, 1));
  return lua_gettop(L) - 1;
}

int scriptRequire(CLuaState& state) {
  lua_State* L = state.getStatePointer();
  checkArgCount(state, 1);
  checkStringArg(state, 1);
  const std::string name = lua_tostring(L, 1);
  const std::string key = toLower(name);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kLoadedPackagesKey);
  lua_getfield(L, -1, key.c_str());
  const bool loaded = lua_toboolean(L, -1) != 0;
  lua_pop(L, 2);
  if (loaded) return 0;
  log("Loading lua package : %s", key.c_str());
  runScriptFile(L, name);
  lua_settop(L, 1);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kLoadedPackagesKey);
  lua_pushboolean(L, 1);
  lua_setfield(L, -2, key.c_str());
  return 0;
}

}  // namespace

int loadTextChunk(lua_State* L, const char* text, size_t size, const char* chunkName, const char* mode) {
  // A text chunk under a mode that refuses text: Lua's own message. Anything
  // else compiles in mode "t", which refuses a precompiled chunk.
  // A file's text (Lua's "@" name) may begin with a UTF-8 byte-order mark,
  // which Lua's own loadfile skips.
  if (chunkName && chunkName[0] == '@' && size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    size -= 3;
  }
  const bool binary = size > 0 && text[0] == LUA_SIGNATURE[0];
  if (!binary && !std::strchr(mode, 't')) {
    lua_pushfstring(L, "attempt to load a text chunk (mode is '%s')", mode);
    return LUA_ERRSYNTAX;
  }
  std::string rewritten;
  int status = compileLua50(L, text, size, chunkName, false, rewritten);
  if (status == LUA_ERRSYNTAX) {
    // 5.0 nested its long brackets: text that 5.2 cannot read may be such.
    std::string nested;
    if (nestLongBrackets(text, size, nested)) {
      std::string nestedRewritten;
      lua_checkstack(L, 1);
      if (compileLua50(L, text, size, chunkName, true, nestedRewritten) == LUA_OK) {
        lua_remove(L, -2);  // the first error
        rewritten.swap(nestedRewritten);
        status = LUA_OK;
      } else {
        lua_pop(L, 1);  // the first error stands
      }
    }
  }
  if (status != LUA_OK || rewritten.compare(0, lua50ChunkHeader().size(), lua50ChunkHeader()) != 0) return status;
  // The rewritten chunk returns the script's own chunk once given its helpers.
  lua_pushcfunction(L, countArguments);
  lua_pushcfunction(L, forInValues);
  return lua_pcall(L, 2, 1, 0);
}

void openScriptLoaders(CLuaState& state) {
  lua_State* L = state.getStatePointer();
  CLuaStackRestorer restorer(L);
  lua_newtable(L);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kLoadedPackagesKey);

  lua_getglobal(L, "load");  // the base library's, kept for reader functions
  state.pushFunction(scriptLoad, 1);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "load");
  lua_setglobal(L, "loadstring");
  const struct {
    const char* name;
    CLuaState::TNativeFunction function;
  } loaders[] = {{"loadfile", scriptLoadFile}, {"dofile", scriptDoFile}, {"require", scriptRequire}};
  for (const auto& loader : loaders) state.registerFunction(loader.name, loader.function);
}

}  // namespace Util
