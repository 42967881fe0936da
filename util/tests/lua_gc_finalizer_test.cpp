// Script finalizers (util/lua_gc_finalizer.h): where their errors are raised, and what running
// many of them costs.
#include "util/lua_gc_finalizer.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <random>
#include <string>

#include "util/tests/lua_test_fixture.h"

using namespace Util;

namespace {

class LuaGcFinalizerTest : public LuaStateFixture {
 protected:
  // The chunk's outcome: what it returns, or the text of its error.
  std::string outcome(const std::string& chunk) {
    try {
      return runForText(chunk);
    } catch (const ELuaParseError& e) {
      return std::string("error: ") + e.what();
    }
  }
};

constexpr size_t kMegabyte = 1024 * 1024;

const char* const kFailing = "setmetatable({}, {__gc = function() error('boom') end}) ";
const char* const kBoom = "error: error in __gc metamethod ([string \"test\"]:1: boom)";

// Each row: what the collection runs in, and where the finalizer's error comes out. A later
// call of the program's sees no error once one was raised.
TEST_F(LuaGcFinalizerTest, AFinalizersErrorIsRaisedAtTheNextProtectedPoint) {
  struct TCase {
    const char* label;
    std::string chunk;
    const char* result;
    const char* first;  // the error the script caught, in its global first (null: none)
  };
  const TCase cases[] = {
      // The collection steps inside the call's allocations: the call runs to its end, then
      // fails with the error.
      {"during a call", std::string(kFailing) + "reached = false for i = 1, 1e5 do local t = {i} end reached = true",
       kBoom, nullptr},
      // The script's own collectgarbage raises it, as in plain Lua: a pcall catches it.
      {"pcall'ed collectgarbage",
       std::string(kFailing) +
           "local ok, e = pcall(collectgarbage) return tostring(ok) .. ' ' .. e .. ' ' .. collectgarbage('count') * 0",
       "false error in __gc metamethod ([string \"test\"]:1: boom) 0", nullptr},
      // The first error (the newest finalizer's: they run newest first) is raised; the second
      // waits for the next point, the end of the call.
      {"two errors",
       std::string(kFailing) + "setmetatable({}, {__gc = function() error('second') end}) "
                               "local ok, e = pcall(collectgarbage) first = e return e",
       kBoom, "error in __gc metamethod ([string \"test\"]:1: second)"},
      // Twenty, collected in a coroutine whose resume catches the first: the call fails with
      // the second, which counts the others.
      {"errors after a caught one",
       "for i = 1, 20 do setmetatable({}, {__gc = function() error('boom ' .. i) end}) end "
       "local ok, e = coroutine.resume(coroutine.create(function() collectgarbage('collect') end)) "
       "first = e return e",
       "error: error in __gc metamethod ([string \"test\"]:1: boom 19) (and 18 more finalizer errors)",
       "error in __gc metamethod ([string \"test\"]:1: boom 20)"},
      // The same twenty collected by the call itself: the call fails with the first, which
      // counts all the others.
      {"errors after one let pass",
       "for i = 1, 20 do setmetatable({}, {__gc = function() error('boom ' .. i) end}) end collectgarbage('collect')",
       "error: error in __gc metamethod ([string \"test\"]:1: boom 20) (and 19 more finalizer errors)", nullptr},
      // A finalizer after a failed one runs to its end (the finalizers run newest first).
      {"after a failed one",
       "done = false setmetatable({}, {__gc = function() for i = 1, 1e5 do end done = true end}) "
       "setmetatable({}, {__gc = function() error('boom') end}) "
       "pcall(collectgarbage) return tostring(done)",
       "true", nullptr},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(outcome(c.chunk), c.result) << c.label;
    if (c.first) {
      EXPECT_EQ(outcome("return first"), c.first) << c.label;
    }
    EXPECT_EQ(outcome("return 'next'"), "next") << c.label;
    EXPECT_EQ(lua.getTop(), 0) << c.label;
  }
  EXPECT_EQ(outcome("return tostring(reached)"), "true");
}

// Outside any call (a collection in the program's own code): the next call fails with the
// error before its function runs, whatever function setmetatable found in "__gc" (a native
// too: no panic), and with Lua's words for an error value that is not a string.
TEST_F(LuaGcFinalizerTest, AnErrorOutsideAnyCallFailsTheNextCall) {
  const struct {
    const char* finalizer;
    const char* result;
  } cases[] = {
      {"function() error('boom') end", kBoom},
      {"error", "error: error in __gc metamethod (no message)"},  // error (the object)
      {"function() error({}) end", "error: error in __gc metamethod (no message)"},
  };
  for (const auto& c : cases) {
    run(std::string("ran = nil setmetatable({}, {__gc = ") + c.finalizer + "})");
    lua_gc(L(), LUA_GCCOLLECT, 0);  // no protected call: no panic either
    EXPECT_EQ(outcome("ran = true"), c.result) << c.finalizer;
    EXPECT_EQ(outcome("return tostring(ran)"), "nil") << c.finalizer;
  }
}

// An engine's call into Lua (any call but the program's own into the script) takes no kept
// error, whichever way it calls, the count hook and the script's collectgarbage included:
// every form runs to its end, and the script's next call fails with the error (kept before
// the engine call, or during it).
TEST_F(LuaGcFinalizerTest, AnEngineCallLeavesTheErrorForTheScriptsCall) {
  const struct {
    const char* label;
    const char* chunk;  // run by the engine call
    bool hook;          // the count hook runs over it, as in a script run
  } cases[] = {
      {"protected call", "return 1", false},
      {"an error of its own", "error('own')", false},
      {"collectgarbage", "collectgarbage() return 1", false},
      {"the count hook", "for i = 1, 1e5 do local t = {i} end return 1", true},
      {"failing during it",
       "if not dropped then dropped = true setmetatable({}, {__gc = function() error('boom') end}) end "
       "collectgarbage()",
       true},
  };
  for (const auto& c : cases) {
    const bool before = std::string(c.chunk).find("boom") == std::string::npos;
    if (before) {
      run("setmetatable({}, {__gc = function() error('boom') end})");
      lua_gc(L(), LUA_GCCOLLECT, 0);
    }
    if (c.hook)
      lua_sethook(
          L(), [](lua_State* L, lua_Debug*) { raiseKeptFinalizerError(L); }, LUA_MASKCOUNT, 1000);
    std::string engineError;
    {
      lua.loadChunk(c.chunk, "test");
      if (lua.protectedCall(0, 0) != LUA_OK) engineError = popLuaErrorMessage(L());
      try {
        lua.runChunk(c.chunk, "test");
        lua_settop(L(), 0);
      } catch (const ELuaParseError& e) {
        if (engineError.empty()) engineError = e.what();
      }
    }
    lua_sethook(L(), nullptr, 0, 0);
    EXPECT_EQ(engineError.find("__gc"), std::string::npos) << c.label << ": " << engineError;
    EXPECT_EQ(outcome("return 'next'"), kBoom) << c.label;
    EXPECT_EQ(outcome("return 'next'"), "next") << c.label;
    EXPECT_EQ(lua.getTop(), 0) << c.label;
  }
}

// A script call the program makes inside another (the viewer's dofile, a native that runs a
// script file) takes no kept error at its edges: it runs, and the outer call, the script's
// own, fails with the error at its end.
TEST_F(LuaGcFinalizerTest, AScriptCallInsideAnotherLeavesTheErrorToTheOuterOne) {
  lua.registerFunction("nested", [](CLuaState& state) {
    lua_gc(state.getStatePointer(), LUA_GCCOLLECT, 0);
    state.runScript("nestedRan = true", "nested");
    return 0;
  });
  EXPECT_EQ(outcome(std::string(kFailing) + "nested() after = true"), kBoom);
  EXPECT_EQ(outcome("return tostring(nestedRan) .. ' ' .. tostring(after)"), "true true");
  EXPECT_EQ(lua.getTop(), 0);
}

// Whether a finalizer with hooks off runs, as another thread reads it (here the state's own,
// through a native the finalizer calls): only one Lua runs itself, not one setmetatable
// wrapped, not the script's own code, and not while the script holds the collector stopped.
TEST_F(LuaGcFinalizerTest, ARunnerTellsAFinalizerWithHooksOff) {
  lua_pushcfunction(L(), [](lua_State* L) {
    lua_pushboolean(L, runsFinalizerWithHooksOff(L, finalizerRunnerOf(L)));
    return 1;
  });
  lua_setglobal(L(), "hooksOff");
  const struct {
    const char* expected;
    const char* chunk;
  } cases[] = {
      {"true",
       "local mt = {__gc = true} setmetatable({}, mt) "
       "rawset(mt, '__gc', function() seen = hooksOff() end) collectgarbage() return tostring(seen)"},
      {"false", "return tostring(hooksOff())"},
      {"false", "setmetatable({}, {__gc = function() seen = hooksOff() end}) collectgarbage() return tostring(seen)"},
      {"false", "collectgarbage('stop') local off = hooksOff() collectgarbage('restart') return tostring(off)"},
      // A finalizer's stop or restart lasts only while it runs (Lua puts the collector's flag
      // back): afterwards the runner reads the collector as the script left it.
      {"true",
       "setmetatable({}, {__gc = function() collectgarbage('stop') end}) collectgarbage() "
       "local mt = {__gc = true} setmetatable({}, mt) "
       "rawset(mt, '__gc', function() seen = hooksOff() end) collectgarbage() return tostring(seen)"},
      {"true",
       "local stopper = {__gc = true} setmetatable({}, stopper) "
       "rawset(stopper, '__gc', function() collectgarbage('stop') end) collectgarbage() "
       "local mt = {__gc = true} setmetatable({}, mt) "
       "rawset(mt, '__gc', function() seen = hooksOff() end) collectgarbage() return tostring(seen)"},
      {"false",
       "collectgarbage('stop') setmetatable({}, {__gc = function() collectgarbage('restart') end}) "
       "collectgarbage() local off = hooksOff() collectgarbage('restart') return tostring(off)"},
      // A finalizer Lua runs itself, reached through a wrapped finalizer's collection; a wrapped
      // one reached so runs with hooks on again.
      {"true",
       "setmetatable({}, {__gc = function() local mt = {__gc = true} setmetatable({}, mt) "
       "rawset(mt, '__gc', function() seen = hooksOff() end) collectgarbage() end}) "
       "collectgarbage() return tostring(seen)"},
      {"false",
       "setmetatable({}, {__gc = function() setmetatable({}, {__gc = function() seen = hooksOff() end}) "
       "collectgarbage() end}) collectgarbage() return tostring(seen)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.chunk), c.expected) << c.chunk;
  EXPECT_EQ(outcome("return tostring(hooksOff())"), "false");
}

// A script run's count hook is a protected point: a run that goes on raises the error there.
// Inside a finalizer the hook raises nothing.
TEST_F(LuaGcFinalizerTest, TheCountHookRaisesTheError) {
  lua_sethook(
      L(), [](lua_State* L, lua_Debug*) { raiseKeptFinalizerError(L); }, LUA_MASKCOUNT, 1000);
  EXPECT_EQ(outcome(std::string(kFailing) + "for i = 1, 1e6 do local t = {i} end reached = true"),
            "error: error in __gc metamethod ([string \"test\"]:1: boom)");
  lua_sethook(L(), nullptr, 0, 0);
  EXPECT_EQ(outcome("return tostring(reached)"), "nil");
}

// A "__gc" written into the metatable after setmetatable runs as Lua runs it: its error is
// raised by the collector where it ran it, here inside the script's call.
TEST_F(LuaGcFinalizerTest, AFinalizerWrittenLaterFailsTheCallItRunsIn) {
  EXPECT_EQ(outcome("local mt = {__gc = true} setmetatable({}, mt) "
                    "rawset(mt, '__gc', function() error('late boom') end) "
                    "for i = 1, 1e5 do local t = {i} end"),
            "error: error in __gc metamethod ([string \"test\"]:1: late boom)");
}

// The errors an error text stands for: itself and the others it counts.
int errorsIn(const std::string& text) {
  const size_t more = text.rfind("(and ");
  return 1 + (more == std::string::npos ? 0 : std::atoi(text.c_str() + more + 5));
}

// The collector made to step at every allocation (a new cycle at once, each step a whole one),
// while script runs drop failing finalizers at random and the program's own code allocates and
// calls the script between them: the collector runs inside the bookkeeping of the kept errors
// too (taking one allocates its text). No panic, and every failure is counted once, by the
// program's calls or by the script's own pcall of collectgarbage.
TEST_F(LuaGcFinalizerTest, KeptErrorsHoldWithTheCollectorSteppingAtEveryAllocation) {
  std::mt19937 random(7);
  run("failures = 0 caught = 0 "
      "mt = {__gc = function() failures = failures + 1 error(failures % 2 == 0 and 'gc boom' or {}) end} "
      "function drop(n) for i = 1, n do setmetatable({}, mt) end end "
      "function catch() local ok, e = pcall(collectgarbage) if not ok then "
      "local more = string.match(e, '%(and (%d+) more') caught = caught + 1 + (tonumber(more) or 0) end end "
      "function empty() end");
  lua_gc(L(), LUA_GCSETPAUSE, 0);
  lua_gc(L(), LUA_GCSETSTEPMUL, 1000000);
  int seen = 0;
  int engineFailures = 0;
  const auto call = [&](const char* function, int arg) {
    // An engine's call before each of the program's: it leaves every error for the latter.
    lua_getglobal(L(), "empty");
    if (lua.protectedCall(0, 0) != LUA_OK) {
      ++engineFailures;
      lua_pop(L(), 1);
    }
    lua_getglobal(L(), function);
    lua_pushinteger(L(), arg);
    if (lua.callScript(1, 0) != LUA_OK) seen += errorsIn(popLuaErrorMessage(L()));
  };
  for (int round = 0; round < 300; ++round) {
    call("drop", int(random() % 25));
    const int tables = int(random() % 400);
    const int every = 1 + int(random() % 60);
    for (int i = 0; i < tables; ++i) {
      lua_createtable(L(), 0, 0);
      lua_pop(L(), 1);
      if (i % every == 0) call(random() % 5 == 0 ? "catch" : "empty", 0);
    }
  }
  lua_gc(L(), LUA_GCSETPAUSE, 200);
  lua_gc(L(), LUA_GCSETSTEPMUL, 200);
  for (int i = 0; i < 3; ++i) {
    lua_gc(L(), LUA_GCCOLLECT, 0);
    call("empty", 0);
    call("empty", 0);
  }
  const int failures = std::atoi(runForText("return tostring(failures)").c_str());
  const int caught = std::atoi(runForText("return tostring(caught)").c_str());
  EXPECT_GT(failures, 1000);
  EXPECT_EQ(seen + caught, failures) << seen << " seen by the program, " << caught << " caught by the script";
  EXPECT_EQ(engineFailures, 0);
}

// Finalizers that return cost next to nothing of their own: 100,000 collected in one call
// leave no memory behind them (a coroutine kept per finalizer until the collection's end
// took 110 MB), and a close that runs 1,000,000 ends well inside the close's limit.
TEST_F(LuaGcFinalizerTest, ManyFinalizersCostLittle) {
  run("mt = {__gc = function(o) count = count + 1 end} count = 0 "
      "for i = 1, 100000 do setmetatable({}, mt) end");
  lua.getCollector().resetPeak();
  const size_t before = lua.getCollector().getBytesInUse();
  run("collectgarbage()");
  EXPECT_EQ(runForText("return tostring(count)"), "100000");
  EXPECT_LE(lua.getCollector().getPeakBytes(), before + kMegabyte);

  CLuaState closing;
  closing.openLibraries();
  closing.runChunk(
      "local mt = {__gc = function() end} keep = {} "
      "for i = 1, 1000000 do keep[i] = setmetatable({}, mt) end",
      "test");
  const size_t kept = closing.getCollector().getBytesInUse();
  closing.getCollector().resetPeak();
  closing.closeWithin(60.0);  // minutes under a sanitizer: the process would end here
  EXPECT_LE(closing.getCollector().getPeakBytes(), kept + kMegabyte);
}

}  // namespace
