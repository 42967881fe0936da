// Work the collector and the script finalizers are measured on (lua_gc_test, lua_gc_bench),
// each run two ways on the same heap of the C library: on the program's state (CLuaState with
// its libraries, the calls through its protectedCall under the viewer's count hook) and on a plain Lua state (Lua's own
// libraries and finalizers, the calls through lua_pcall, no hook). Both allocators count the bytes in use,
// so each run gives its peak and its seconds.
#pragma once

#include <lua.hpp>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "util/lua_gc_watch.h"
#include "util/lua_state.h"
#include "util/lua_gc_finalizer.h"

namespace LuaGcWorkloads {

struct TWorkload {
  const char* name;
  const char* setUp;  // run once, not measured, with the global N = size
  const char* call;   // a chunk run `calls` times, given the call's number
  int calls;
  bool close;  // the state's close is measured too
  int size;
};

// Script garbage: in one call, a string grown, a coroutine; a tick that leaves garbage of
// every kind each call.
const TWorkload kStringsInOneCall = {
    "strings_in_one_call", "", "for i = 1, N do local s = string.rep('x', 1048576) end", 1, false, 2000};
const TWorkload kConcatenation = {"concatenation", "",    "local s = '' for i = 1, N do s = s .. 'x' end", 1,
                                  false,           200000};
const TWorkload kCoroutineStrings = {"coroutine_strings",
                                     "",
                                     "assert(coroutine.resume(coroutine.create(function() "
                                     "for i = 1, N do local s = string.rep('x', 1048576) end end)))",
                                     1,
                                     false,
                                     2000};
const TWorkload kTickGarbage = {
    "tick_garbage",
    "function tick(n) for i = 1, 400 do "
    "local t = {i, n, name = 'n' .. i} local s = string.format('%d:%s', i, t.name) "
    "local f = function() return t, s end local v = {x = math.sin(i) * 0.5, y = math.cos(n)} f() end end",
    "tick(...)",
    2000,
    false,
    0};
// Finalizers that return: many collected in one call, many run by the close.
const TWorkload kFinalizers100k = {"finalizers_100k",
                                   "mt = {__gc = function() end}",
                                   "for i = 1, N do setmetatable({}, mt) end collectgarbage()",
                                   1,
                                   false,
                                   100000};
const TWorkload kFinalizers1m = {"finalizers_1m",
                                 "mt = {__gc = function() end}",
                                 "for i = 1, N do setmetatable({}, mt) end collectgarbage()",
                                 1,
                                 false,
                                 1000000};
const TWorkload kClose1m = {
    "close_1m", "local mt = {__gc = function() end} keep = {} for i = 1, N do keep[i] = setmetatable({}, mt) end",
    "",         0,
    true,       1000000};
const TWorkload kClose3m = {
    "close_3m", "local mt = {__gc = function() end} keep = {} for i = 1, N do keep[i] = setmetatable({}, mt) end",
    "",         0,
    true,       3000000};

struct TResult {
  size_t peakBytes;  // the most in use from the set-up's end to the work's end
  double seconds;    // of the calls and the close
};

inline void check(bool ok, lua_State* L, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + Util::popLuaErrorMessage(L));
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The viewer's Escape watch: a count hook every 4,096 instructions of a script run, a
// protected point for the program's state.
inline void watchHook(lua_State* L, lua_Debug*) { Util::raiseKeptFinalizerError(L); }

inline TResult onProgramState(const TWorkload& work) {
  Util::CLuaState lua;
  lua.openLibraries();
  lua_State* L = lua.getStatePointer();
  lua_pushinteger(L, work.size);
  lua_setglobal(L, "N");
  lua.runChunk(work.setUp, "setup");
  lua.loadChunk(work.call, "call");
  lua_sethook(L, watchHook, LUA_MASKCOUNT, 4096);
  lua.getCollector().resetPeak();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < work.calls; ++i) {
    lua_pushvalue(L, -1);
    lua_pushinteger(L, i);
    check(lua.protectedCall(1, 0) == LUA_OK, L, work.name);
  }
  if (work.close) lua.close();
  const double seconds = secondsSince(start);
  return {lua.getCollector().getPeakBytes(), seconds};
}

inline TResult onPlainState(const TWorkload& work) {
  Util::CLuaCollector record;  // a counting allocator; Lua's state and collector as they come
  lua_State* L = record.newState();
  luaL_openlibs(L);
  lua_pushinteger(L, work.size);
  lua_setglobal(L, "N");
  check(luaL_dostring(L, work.setUp) == LUA_OK, L, work.name);
  check(luaL_loadstring(L, work.call) == LUA_OK, L, work.name);
  record.resetPeak();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < work.calls; ++i) {
    lua_pushvalue(L, -1);
    lua_pushinteger(L, i);
    check(lua_pcall(L, 1, 0, 0) == LUA_OK, L, work.name);
  }
  if (work.close) lua_close(L);
  const double seconds = secondsSince(start);
  const TResult result{record.getPeakBytes(), seconds};
  if (!work.close) lua_close(L);
  return result;
}

}  // namespace LuaGcWorkloads
