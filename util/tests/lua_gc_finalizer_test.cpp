// Script finalizers (util/lua_gc_finalizer.h): where their errors are raised, and what running
// many of them costs.
#include "util/lua_gc_finalizer.h"

#include <gtest/gtest.h>
#include <lua.hpp>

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
    const char* chunk;
    const char* result;
  };
  const TCase cases[] = {
      // The collection steps inside the call's allocations: the call runs to its end, then
      // fails with the error.
      {"during a call", "reached = false for i = 1, 1e5 do local t = {i} end reached = true", kBoom},
      // The script's own collectgarbage raises it, as in plain Lua: a pcall catches it.
      {"pcall'ed collectgarbage",
       "local ok, e = pcall(collectgarbage) return tostring(ok) .. ' ' .. e .. ' ' .. collectgarbage('count') * 0",
       "false error in __gc metamethod ([string \"test\"]:1: boom) 0"},
      // The first error waits; the second is dropped.
      {"two errors",
       "setmetatable({}, {__gc = function() error('second') end}) "
       "local ok, e = pcall(collectgarbage) return e",
       "error in __gc metamethod ([string \"test\"]:1: second)"},
      // A finalizer after a failed one runs to its end (the finalizers run newest first).
      {"after a failed one",
       "done = false setmetatable({}, {__gc = function() for i = 1, 1e5 do end done = true end}) "
       "setmetatable({}, {__gc = function() error('boom') end}) "
       "pcall(collectgarbage) return tostring(done)",
       "true"},
  };
  for (const TCase& c : cases) {
    const std::string chunk = std::string(c.label) == "two errors" ? c.chunk : std::string(kFailing) + c.chunk;
    EXPECT_EQ(outcome(chunk), c.result) << c.label;
    EXPECT_EQ(outcome("return 'next'"), "next") << c.label;
    EXPECT_EQ(lua.getTop(), 0) << c.label;
  }
  EXPECT_EQ(outcome("return tostring(reached)"), "true");
}

// Outside any call (a collection in the program's own code): the next call fails with the
// error before its function runs.
TEST_F(LuaGcFinalizerTest, AnErrorOutsideAnyCallFailsTheNextCall) {
  run(kFailing);
  lua_gc(L(), LUA_GCCOLLECT, 0);  // no protected call: no panic either
  EXPECT_EQ(outcome("ran = true"), kBoom);
  EXPECT_EQ(outcome("return tostring(ran)"), "nil");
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
