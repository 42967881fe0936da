#include "util/lua_gc_finalizer.h"

#include <lua.hpp>

#include <atomic>
#include <cstring>
#include <new>

namespace Util {

// The state's finalizer runner, a userdata (trivially destructible: Lua
// frees it). depth, collectingAt and collectorStopped are also read by
// other threads.
//
// The kept errors' bookkeeping holds with the collector running inside it:
// composing an error's text allocates, and an allocation may step the
// collector, which may run failing finalizers (that add to the later
// errors) or a finalizer that takes the kept error itself (the script's
// collectgarbage in a "__gc" Lua runs). So every text is composed first,
// from a snapshot, and the slots and counts are then updated with no
// allocation between; a take that finds another take happened while it
// composed starts again.
struct TFinalizerRunner {
  lua_State* coroutine = nullptr;             // the kept coroutine (anchored in the registry), or null
  bool busy = false;                          // the kept coroutine runs a finalizer
  std::atomic<int> depth{0};                  // wrapped finalizers under way
  std::atomic<int> collectingAt{0};           // the depth whose finalizer's collectgarbage runs (0: none)
  std::atomic<bool> collectorStopped{false};  // the script stopped the collector
  unsigned keptExtra = 0;                     // errors counted into the kept one
  unsigned laterErrors = 0;                   // errors that came while one was kept (the first in its slot)
  unsigned raisedExtra = 0;                   // errors counted into the last one taken
  unsigned takes = 0;                         // kept errors taken so far
  bool scriptRuns = false;                    // the innermost call into Lua is the script's: it takes
  int scriptCalls = 0;                        // the program's calls into the script under way
};

namespace {

// Registry keys: the runner below, its kept coroutine, the kept error, the
// first error that came while it was kept, and the last error taken (as
// raised, and without its count).
const char kRunnerKey = 0;
const char kCoroutineKey = 0;
const char kKeptErrorKey = 0;
const char kLaterErrorKey = 0;
const char kRaisedErrorKey = 0;
const char kRaisedBaseKey = 0;

TFinalizerRunner* runnerOf(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kRunnerKey);
  TFinalizerRunner* runner = static_cast<TFinalizerRunner*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return runner;
}

// The coroutine's body: [finalizer, object] -> calls finalizer (object). A
// native's plain lua_call admits no yield below it.
int callFinalizer(lua_State* L) {
  lua_call(L, 1, 0);
  return 0;
}

// Keeps the error on co's top as Lua's collector words it (only a string is
// a message). While an earlier one waits, the first such error is kept
// beside it and the others are counted. The text is made before any slot is
// read: nothing allocates between the reading and the writing.
void keepError(lua_State* L, lua_State* co, TFinalizerRunner& runner) {
  const char* message = lua_type(co, -1) == LUA_TSTRING ? lua_tostring(co, -1) : "no message";
  lua_pushfstring(L, "error in __gc metamethod (%s)", message);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kKeptErrorKey);
  const bool waiting = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (waiting && runner.laterErrors++ > 0) {
    lua_pop(L, 1);
    return;
  }
  lua_rawsetp(L, LUA_REGISTRYINDEX, waiting ? &kLaterErrorKey : &kKeptErrorKey);
}

// Pushes the text at index with " (and N more finalizer errors)" for N =
// extra > 0, else the text itself. Allocates.
void pushCounted(lua_State* L, int index, unsigned extra) {
  lua_pushvalue(L, index);
  if (extra == 0) return;
  lua_pushfstring(L, " (and %d more finalizer error%s)", int(extra), extra > 1 ? "s" : "");
  lua_concat(L, 2);
}

// Takes the kept error: pushes it, counted, and the errors that came while
// it was kept wait in its place, as one error. With failed, the top is the
// error a protected call failed with: when it is the last error taken (the
// script let it pass), the kept one is counted into it instead. Returns
// false, nothing pushed, when no error is kept.
bool takeKept(lua_State* L, TFinalizerRunner& runner, bool failed, bool all) {
  const int error = lua_gettop(L);
  lua_checkstack(L, 6);
  unsigned extra = 0;
  unsigned later = 0;  // with all: the errors waiting behind the kept one, counted into it
  for (;;) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kKeptErrorKey);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      return false;
    }
    const unsigned takes = runner.takes;
    later = all ? runner.laterErrors : 0;
    bool folded = false;
    if (failed) {
      lua_rawgetp(L, LUA_REGISTRYINDEX, &kRaisedErrorKey);
      folded = lua_rawequal(L, -1, error) != 0;
      lua_pop(L, 1);
    }
    // [kept, base]: the text the result is made of, and the errors it counts.
    if (folded) {
      lua_rawgetp(L, LUA_REGISTRYINDEX, &kRaisedBaseKey);
      extra = runner.raisedExtra + 1 + runner.keptExtra;
    } else {
      lua_pushvalue(L, -1);
      extra = runner.keptExtra;
    }
    extra += later;
    pushCounted(L, -1, extra);
    if (runner.takes == takes && (!all || runner.laterErrors == later)) break;
    lua_settop(L, error);  // taken, or more come, meanwhile: the slots moved on
  }
  // [kept, base, result]: from here on nothing allocates.
  ++runner.takes;
  runner.raisedExtra = extra;
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kRaisedErrorKey);
  lua_insert(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kRaisedBaseKey);
  lua_remove(L, -2);
  if (later > 0) {  // all of them are in the result
    lua_pushnil(L);
  } else {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kLaterErrorKey);
  }
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kKeptErrorKey);
  runner.keptExtra = later == 0 && runner.laterErrors > 0 ? runner.laterErrors - 1 : 0;
  runner.laterErrors = 0;
  lua_pushnil(L);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kLaterErrorKey);
  return true;
}

// The "__gc" that stands for a script's finalizer (upvalue 1; upvalue 2: the
// runner). It never raises the finalizer's error. Nothing with a destructor
// lives here: Lua's errors (memory) leave by longjmp.
int runInCoroutine(lua_State* L) {
  TFinalizerRunner& runner = *static_cast<TFinalizerRunner*>(lua_touserdata(L, lua_upvalueindex(2)));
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
  keepError(L, co, runner);
  if (kept) {  // a coroutine that failed cannot run again
    runner.coroutine = nullptr;
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCoroutineKey);
  }
  return 0;
}

// A finalizer the collector would run itself: any function but the native
// above (a metatable given to setmetatable again holds it already).
bool needsRunner(lua_State* L, int index) {
  return lua_isfunction(L, index) && lua_tocfunction(L, index) != &runInCoroutine;
}

// setmetatable (object, metatable), the base library's at upvalue 1 (upvalue
// 2: the runner); then a function in metatable.__gc is put in a coroutine's
// runner.
int setMetatableHooked(lua_State* L) {
  const int argCount = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  for (int i = 1; i <= argCount; ++i) lua_pushvalue(L, i);
  lua_call(L, argCount, 1);  // the object
  if (argCount >= 2 && lua_istable(L, 2)) {
    lua_pushliteral(L, "__gc");
    lua_rawget(L, 2);
    if (needsRunner(L, -1)) {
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

// The script's collectgarbage; upvalue 1: the one it replaces, upvalue 2:
// the runner. A finalizer's error kept by then is raised here, as plain Lua
// raises it from call, while the script's call is the innermost call into
// Lua (inside the engine's it waits). A stop or restart is the script's only outside any
// finalizer: Lua holds the collector back while one runs and puts its flag
// back afterwards. Outside a wrapped one, a collector found held back that
// the script did not stop means a finalizer Lua runs itself.
int collectGarbage(lua_State* L) {
  TFinalizerRunner& runner = *static_cast<TFinalizerRunner*>(lua_touserdata(L, lua_upvalueindex(2)));
  const int argCount = lua_gettop(L);
  const char* option = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
  const bool stop = option && std::strcmp(option, "stop") == 0;
  const bool restart = option && std::strcmp(option, "restart") == 0;
  const bool outsideFinalizers = runner.depth == 0 && (runner.collectorStopped || lua_gc(L, LUA_GCISRUNNING, 0) != 0);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  if (runner.depth == 0) {
    lua_call(L, argCount, LUA_MULTRET);
  } else {
    // Inside a wrapped finalizer: the collection may run finalizers Lua runs
    // itself, with hooks off; it is marked while it runs (an error it
    // raises passes through once the mark is put back).
    const int outer = runner.collectingAt;
    runner.collectingAt = runner.depth.load();
    const int status = lua_pcall(L, argCount, LUA_MULTRET, 0);
    runner.collectingAt = outer;
    if (status != LUA_OK) return lua_error(L);
  }
  if ((stop || restart) && outsideFinalizers) runner.collectorStopped = stop;
  if (!runner.scriptRuns || !takeKept(L, runner, false, false)) return lua_gettop(L);
  return lua_error(L);
}

}  // namespace

void openHookedFinalizers(lua_State* L) {
  new (lua_newuserdata(L, sizeof(TFinalizerRunner))) TFinalizerRunner();
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kRunnerKey);
  lua_getglobal(L, "setmetatable");
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, setMetatableHooked, 2);
  lua_setglobal(L, "setmetatable");
  lua_getglobal(L, "collectgarbage");
  lua_insert(L, -2);
  lua_pushcclosure(L, collectGarbage, 2);
  lua_setglobal(L, "collectgarbage");
}

bool takeKeptFinalizerError(lua_State* L, bool callFailed, bool all) {
  TFinalizerRunner* runner = runnerOf(L);
  return runner && runner->scriptRuns && runner->depth == 0 && takeKept(L, *runner, callFailed, all);
}

TLuaCallMark beginLuaCall(TFinalizerRunner* runner, bool script) {
  if (!runner) return TLuaCallMark{script, false, false};
  const TLuaCallMark mark{script, runner->scriptRuns, script && runner->scriptCalls == 0};
  runner->scriptRuns = script;
  if (script) ++runner->scriptCalls;
  return mark;
}

void endLuaCall(TFinalizerRunner* runner, const TLuaCallMark& mark) {
  if (!runner) return;
  runner->scriptRuns = mark.outerScript;
  if (mark.script) --runner->scriptCalls;
}

void raiseKeptFinalizerError(lua_State* L) {
  if (takeKeptFinalizerError(L)) lua_error(L);
}

void resumeLuaCall(TFinalizerRunner* runner, const TLuaCallMark& mark) {
  if (runner) runner->scriptRuns = mark.script;
}

TFinalizerRunner* finalizerRunnerOf(lua_State* L) { return runnerOf(L); }

bool runsFinalizerWithHooksOff(lua_State* L, const TFinalizerRunner* runner) {
  if (!runner) return false;
  // The innermost thing under way is a wrapped finalizer's collection.
  const int collectingAt = runner->collectingAt;
  if (collectingAt > 0 && collectingAt == runner->depth) return true;
  if (runner->collectorStopped || runner->depth > 0) return false;
  return lua_gc(L, LUA_GCISRUNNING, 0) == 0;
}

}  // namespace Util
