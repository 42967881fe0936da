#include "util/lua_gc_finalizer.h"

#include <lua.hpp>

#include <new>

namespace Util {

namespace {

// Registry keys: the runner below, its kept coroutine, the kept error.
const char kRunnerKey = 0;
const char kCoroutineKey = 0;
const char kKeptErrorKey = 0;

// The state's finalizer runner, a userdata (no destructor: Lua frees it).
struct TRunner {
  lua_State* coroutine;  // the kept coroutine (anchored in the registry), or null
  bool busy;             // the kept coroutine runs a finalizer
  int depth;             // wrapped finalizers under way
};

TRunner* runnerOf(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kRunnerKey);
  TRunner* runner = static_cast<TRunner*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return runner;
}

// The coroutine's body: [finalizer, object] -> calls finalizer (object). A
// native's plain lua_call admits no yield below it.
int callFinalizer(lua_State* L) {
  lua_call(L, 1, 0);
  return 0;
}

// Keeps the error on co's top as Lua's collector words it, unless an
// earlier one waits already.
void keepError(lua_State* L, lua_State* co) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kKeptErrorKey);
  const bool waiting = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (waiting) return;
  lua_pushfstring(L, "error in __gc metamethod (%s)", lua_tostring(co, -1));
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kKeptErrorKey);
}

// The "__gc" that stands for a script's finalizer (upvalue 1; upvalue 2: the
// runner). It never raises the finalizer's error. Nothing with a destructor
// lives here: Lua's errors (memory) leave by longjmp.
int runInCoroutine(lua_State* L) {
  TRunner& runner = *static_cast<TRunner*>(lua_touserdata(L, lua_upvalueindex(2)));
  lua_settop(L, 1);
  lua_State* co = runner.busy ? nullptr : runner.coroutine;
  if (!co) {
    co = lua_newthread(L);  // anchored on L's stack while it runs
    if (!runner.coroutine) {
      lua_pushvalue(L, -1);
      lua_rawsetp(L, LUA_REGISTRYINDEX, &kCoroutineKey);
      runner.coroutine = co;
    }
  }
  const bool kept = co == runner.coroutine;
  if (kept) runner.busy = true;
  // The hook may have been set after the coroutine was made.
  lua_sethook(co, lua_gethook(L), lua_gethookmask(L), lua_gethookcount(L));
  lua_pushcfunction(co, callFinalizer);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_xmove(L, co, 2);
  ++runner.depth;
  const int status = lua_resume(co, L, 2);
  --runner.depth;
  if (kept) runner.busy = false;
  if (status == LUA_OK) {
    lua_settop(co, 0);
    return 0;
  }
  keepError(L, co);
  if (kept) {  // a coroutine that failed cannot run again
    runner.coroutine = nullptr;
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCoroutineKey);
  }
  return 0;
}

bool isScriptFunction(lua_State* L, int index) { return lua_isfunction(L, index) && !lua_iscfunction(L, index); }

// setmetatable (object, metatable), the base library's at upvalue 1 (upvalue
// 2: the runner); then a script function in metatable.__gc is put in a
// coroutine's runner.
int setMetatableHooked(lua_State* L) {
  const int argCount = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  for (int i = 1; i <= argCount; ++i) lua_pushvalue(L, i);
  lua_call(L, argCount, 1);  // the object
  if (argCount >= 2 && lua_istable(L, 2)) {
    lua_pushliteral(L, "__gc");
    lua_rawget(L, 2);
    if (isScriptFunction(L, -1)) {
      lua_pushvalue(L, lua_upvalueindex(2));
      lua_pushcclosure(L, runInCoroutine, 2);
      lua_pushliteral(L, "__gc");
      lua_insert(L, -2);
      lua_rawset(L, 2);
    } else {
      lua_pop(L, 1);
    }
  }
  return 1;
}

// The script's collectgarbage; upvalue 1: the one it replaces. A finalizer's
// error kept by then is raised here, as plain Lua raises it from the call.
int collectGarbage(lua_State* L) {
  const int argCount = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, argCount, LUA_MULTRET);
  lua_checkstack(L, 2);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kKeptErrorKey);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return lua_gettop(L);
  }
  lua_pushnil(L);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kKeptErrorKey);
  return lua_error(L);
}

}  // namespace

void openHookedFinalizers(lua_State* L) {
  new (lua_newuserdata(L, sizeof(TRunner))) TRunner{nullptr, false, 0};
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kRunnerKey);
  lua_getglobal(L, "setmetatable");
  lua_insert(L, -2);
  lua_pushcclosure(L, setMetatableHooked, 2);
  lua_setglobal(L, "setmetatable");
  lua_getglobal(L, "collectgarbage");
  lua_pushcclosure(L, collectGarbage, 1);
  lua_setglobal(L, "collectgarbage");
}

bool takeKeptFinalizerError(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kKeptErrorKey);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  const TRunner* runner = runnerOf(L);
  if (runner && runner->depth > 0) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushnil(L);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kKeptErrorKey);
  return true;
}

void raiseKeptFinalizerError(lua_State* L) {
  if (takeKeptFinalizerError(L)) lua_error(L);
}

}  // namespace Util
