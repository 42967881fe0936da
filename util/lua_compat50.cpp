#include "util/lua_compat50.h"

#include <lua.hpp>

#include <climits>
#include <cstring>

#include "util/lua_gc.h"
#include "util/lua_state.h"

namespace Util {

// The functions below are plain Lua C functions: they raise Lua errors, so no
// C++ object with a destructor lives in their frames.

namespace {

// Index of the function's _ENV upvalue, 0 when it has none (a C function, or a
// Lua function that names no global).
int findEnvUpvalue(lua_State* L, int function) {
  for (int i = 1;; ++i) {
    const char* name = lua_getupvalue(L, function, i);
    if (!name) return 0;
    lua_pop(L, 1);
    if (std::strcmp(name, "_ENV") == 0) return i;
  }
}

// Pushes the function that argument 1 names: a function itself, or a stack
// level counted from the caller (1 by default). False, with nothing pushed,
// for level 0.
bool pushFunctionArgument(lua_State* L) {
  if (lua_type(L, 1) == LUA_TFUNCTION) {
    lua_pushvalue(L, 1);
    return true;
  }
  const int level = int(luaL_optinteger(L, 1, 1));
  if (level < 0) luaL_argerror(L, 1, "level must be non-negative");
  if (level == 0) return false;
  lua_Debug record;
  if (!lua_getstack(L, level, &record)) luaL_argerror(L, 1, "invalid level");
  lua_getinfo(L, "f", &record);
  return true;
}

int unpack50(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushliteral(L, "n");
  lua_rawget(L, 1);
  lua_Integer n = lua_type(L, -1) == LUA_TNUMBER ? lua_tointeger(L, -1) : -1;
  lua_pop(L, 1);
  if (n < 0) {
    for (n = 0;; ++n) {
      lua_rawgeti(L, 1, int(n + 1));
      const bool end = lua_isnil(L, -1);
      lua_pop(L, 1);
      if (end) break;
    }
  }
  if (n >= INT_MAX || !lua_checkstack(L, int(n))) return luaL_error(L, "table too big to unpack");
  for (int i = 1; i <= int(n); ++i) lua_rawgeti(L, 1, i);
  return int(n);
}

int gcinfo50(lua_State* L) {
  lua_pushinteger(L, getGCCount(L));
  lua_pushinteger(L, getGCThreshold(L));
  return 2;
}

// Upvalue 1: the base library's collectgarbage.
int collectgarbage50(lua_State* L) {
  if (lua_isnoneornil(L, 1) || lua_type(L, 1) == LUA_TNUMBER) {
    setGCThreshold(L, int(luaL_optinteger(L, 1, 0)));
    return 0;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int getfenv50(lua_State* L) {
  if (pushFunctionArgument(L)) {
    const int up = findEnvUpvalue(L, -1);
    if (up) {
      lua_getupvalue(L, -1, up);
      return 1;
    }
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  return 1;
}

int setfenv50(lua_State* L) {
  luaL_checktype(L, 2, LUA_TTABLE);
  if (!pushFunctionArgument(L)) return luaL_error(L, "'setfenv' cannot change the globals of the thread on this host");
  const int function = lua_gettop(L);
  lua_pushvalue(L, 2);
  if (!setFunctionEnvironment(L, function)) return luaL_error(L, "'setfenv' cannot change environment of given object");
  lua_pushvalue(L, function);
  return 1;
}

// string.gsub with 5.0's replacement strings: "%x" with x neither a digit
// nor "%" stands for x (5.2 refuses it), and a "%" at the end for a zero
// byte, as 5.0 read past it. Everything else goes to 5.2's gsub (upvalue 1).
// Only Lua values live here: errors of the call unwind through no C++ scope.
int gsub50(lua_State* L) {
  if (lua_type(L, 3) == LUA_TSTRING) {
    size_t length = 0;
    const char* replacement = lua_tolstring(L, 3, &length);
    if (std::memchr(replacement, '%', length)) {
      luaL_Buffer buffer;
      luaL_buffinit(L, &buffer);
      for (size_t i = 0; i < length; ++i) {
        const char c = replacement[i];
        if (c != '%') {
          luaL_addchar(&buffer, c);
          continue;
        }
        const char next = i + 1 < length ? replacement[i + 1] : '\0';
        ++i;
        if (next == '%' || (next >= '0' && next <= '9')) {
          luaL_addchar(&buffer, '%');
          luaL_addchar(&buffer, next);
        } else {  // also the zero byte after a final "%"
          luaL_addchar(&buffer, next);
        }
      }
      luaL_pushresult(&buffer);
      lua_replace(L, 3);
    }
  }
  const int args = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, args, LUA_MULTRET);
  return lua_gettop(L);
}

// Makes target[alias] the value of target[name], for a library table.
void aliasField(lua_State* L, const char* table, const char* name, const char* alias) {
  lua_getglobal(L, table);
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, name);
    lua_setfield(L, -2, alias);
  }
  lua_pop(L, 1);
}

}  // namespace

bool setFunctionEnvironment(lua_State* L, int function) {
  function = lua_absindex(L, function);
  if (lua_iscfunction(L, function)) {
    lua_pop(L, 1);
    return false;
  }
  const int up = findEnvUpvalue(L, function);
  if (up) {
    // A closure of its own upvalue, so that the change stays with this
    // function: every function of a chunk shares the chunk's _ENV.
    // The helper chunk runs without the state's hook: an error a hook raised
    // in it would unwind through the native frames that called this.
    const lua_Hook hook = lua_gethook(L);
    const int hookMask = lua_gethookmask(L), hookCount = lua_gethookcount(L);
    lua_sethook(L, nullptr, 0, 0);
    luaL_loadstring(L, "local env return function() return env end");
    lua_call(L, 0, 1);
    lua_sethook(L, hook, hookMask, hookCount);
    lua_upvaluejoin(L, function, up, -1, 1);
    lua_pop(L, 1);
    lua_setupvalue(L, function, up);
  } else {
    lua_pop(L, 1);
  }
  return true;
}

void openLua50Compatibility(CLuaState& state) {
  lua_State* L = state.getStatePointer();
  CLuaStackRestorer restorer(L);
  static const luaL_Reg functions[] = {
      {"unpack", unpack50}, {"gcinfo", gcinfo50}, {"getfenv", getfenv50}, {"setfenv", setfenv50}};
  for (const luaL_Reg& f : functions) {
    lua_pushcfunction(L, f.func);
    lua_setglobal(L, f.name);
  }
  lua_getglobal(L, "collectgarbage");
  lua_pushcclosure(L, collectgarbage50, 1);
  lua_setglobal(L, "collectgarbage");
  aliasField(L, LUA_MATHLIBNAME, "fmod", "mod");
  aliasField(L, LUA_STRLIBNAME, "gmatch", "gfind");
  lua_getglobal(L, LUA_STRLIBNAME);
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "gsub");
    lua_pushcclosure(L, gsub50, 1);
    lua_setfield(L, -2, "gsub");
  }
  lua_pop(L, 1);
}

}  // namespace Util
