#include "util/lua_state.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/lua_checks.h"
#include "util/lua_object.h"
#include "util/ref_counter.h"
#include "util/tests/lua_test_fixture.h"

using namespace Util;

namespace {

class LuaStateTest : public LuaStateFixture {};

// The native that the check table drives.
std::function<int(CLuaState&)> g_native;
int callCurrentNative(CLuaState& state) { return g_native(state); }

// Counts its destructions.
struct CCounted : CRefCounter {
  explicit CCounted(int* destroyed) : destroyed(destroyed) {}
  ~CCounted() override { ++*destroyed; }
  int* destroyed;
};

}  // namespace

TEST_F(LuaStateTest, NativeExceptionsBecomeLuaErrorsWithTheSameText) {
  struct TCase {
    const char* label;
    std::function<int(CLuaState&)> native;
    const char* message;
  };
  const TCase cases[] = {
      {"standard exception", [](CLuaState&) -> int { throw std::runtime_error("boom"); }, "boom"},
      {"Lua exception", [](CLuaState&) -> int { throw ELuaBadType("bad thing"); }, "bad thing"},
      {"pushes then throws",
       [](CLuaState& s) -> int {
         for (int i = 0; i < 5; ++i) lua_pushinteger(s.getStatePointer(), i);
         throw std::logic_error("after pushes");
       },
       "after pushes"},
      {"not a standard exception", [](CLuaState&) -> int { throw 42; }, "Unknown exception in a native function"},
  };
  lua.registerFunction("f", &callCurrentNative);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    g_native = c.native;
    // Inside a protected call: pcall gives false and the text; the argument
    // stack of the native was cut before the text was pushed.
    EXPECT_EQ(runForText("local ok, msg = pcall(f, 1, 2) assert(not ok) return msg"), c.message);
    EXPECT_EQ(ELuaException::getLiveCount(), 0);
    // Without one: the chunk fails with the same text.
    try {
      run("f()");
      ADD_FAILURE() << "no error";
    } catch (const ELuaParseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(lua.getTop(), 0);
    EXPECT_EQ(ELuaException::getLiveCount(), 0);
  }
  // A native that succeeds returns its results.
  g_native = [](CLuaState& s) {
    lua_pushinteger(s.getStatePointer(), 7);
    return 1;
  };
  EXPECT_EQ(runForText("return tostring(f())"), "7");
}

TEST_F(LuaStateTest, ChunkErrorsBecomeParseErrors) {
  EXPECT_THROW(run("x = = 1"), ELuaParseError);
  EXPECT_THROW(run("error('at run time')"), ELuaParseError);
  EXPECT_EQ(lua.getTop(), 0);
  try {
    run("local a = nil\nreturn a.b");
    ADD_FAILURE();
  } catch (const ELuaParseError& e) {
    EXPECT_NE(std::string(e.what()).find("test\"]:2:"), std::string::npos) << e.what();
  }
  // Precompiled chunks are refused.
  EXPECT_THROW(lua.loadChunk(std::string("\x1bLua", 4), "binary"), ELuaParseError);
  EXPECT_EQ(lua.getTop(), 0);
  // Results stay on the stack.
  run("return 1, 'two'");
  EXPECT_EQ(lua.getTop(), 2);
  EXPECT_EQ(lua_tointeger(L(), 1), 1);
  lua_settop(L(), 0);
  // loadChunk leaves the compiled function.
  EXPECT_EQ(lua.loadChunk("return 3", "c"), 0);
  EXPECT_TRUE(lua_isfunction(L(), -1));
  lua_settop(L(), 0);
}

TEST_F(LuaStateTest, OpensOnlyBaseCoroutineStringAndMath) {
  EXPECT_EQ(runForText("return type(coroutine.create) .. type(string.format) .. type(math.sin) .. type(print)"),
            "functionfunctionfunctionfunction");
  EXPECT_EQ(runForText("return type(io) .. type(os) .. type(table) .. type(debug) .. type(package)"),
            "nilnilnilnilnil");
}

TEST_F(LuaStateTest, OpeningMathKeepsFieldsAlreadyInTheMathTable) {
  CLuaState fresh;
  lua_State* F = fresh.getStatePointer();
  lua_newtable(F);
  lua_pushinteger(F, 5);
  lua_setfield(F, -2, "extra");
  lua_pushinteger(F, 6);
  lua_setfield(F, -2, "sin");  // the library's own function wins
  lua_setglobal(F, "math");
  fresh.openLibraries();
  EXPECT_EQ(fresh.getTop(), 0);
  fresh.runChunk("assert(math.extra == 5) assert(type(math.sin) == 'function')", "m");
}

TEST_F(LuaStateTest, ArgumentCheckMessages) {
  struct TCase {
    std::function<void(CLuaState&)> check;
    const char* arguments;
    std::string message;  // empty: the check passes
  };
  const std::string site = "In C function 'f' called from 'caller' at line 2";
  const std::string badType = "Bad type for argument ";
  const TCase cases[] = {
      {[](CLuaState& s) { checkArgCount(s, 2); }, "1, 2", ""},
      {[](CLuaState& s) { checkArgCount(s, 2); }, "1, 2, 3",
       "Bad number of arguments '" + site + "', function expect exactly 2 arguments, 3 arguments found instead"},
      {[](CLuaState& s) { checkArgCountRange(s, 1, 2); }, "1, 2", ""},
      {[](CLuaState& s) { checkArgCountRange(s, 1, 2); }, "",
       "Bad number of arguments for function '" + site +
           "', function expect from 1 to 2 arguments, 0 arguments found instead"},
      {[](CLuaState& s) { checkNumberArg(s, 1); }, "'12'",
       badType + "1 of function '" + site +
           "', expectedType is number, argument of type 'string' found instead, with value = 12."},
      {[](CLuaState& s) { checkStringArg(s, 1); }, "12",
       badType + "1 of function '" + site +
           "', expectedType is string, argument of type 'number' found instead, with value = 12."},
      {[](CLuaState& s) { checkTableArg(s, 1); }, "{}", ""},
      {[](CLuaState& s) { checkTableArg(s, 1); }, "nil",
       badType + "1 of function '" + site +
           "', expectedType is table, argument of type 'nil' found instead, with value = <NULL>."},
      {[](CLuaState& s) { checkFunctionArg(s, 1); }, "{}",
       badType + "1 of function '" + site +
           "', expectedType is function, argument of type 'table' found instead, with value = <NULL>."},
      {[](CLuaState& s) { checkBooleanArg(s, 1); }, "false", ""},
      {[](CLuaState& s) { checkNilArg(s, 1); }, "true",
       badType + "1 of function '" + site +
           "', expectedType is nil, argument of type 'boolean' found instead, with value = <NULL>."},
      {[](CLuaState& s) { checkBooleanArg(s, 2); }, "1",
       badType + "2 of function '" + site +
           "', expectedType is <bad arg index '2', '1' argument were supplied>, argument of type 'no value' found "
           "instead, with value = <bad index>."},
      {[](CLuaState& s) { checkArgIndex(s, 0); }, "1",
       badType + "0 of function '" + site +
           "', expectedType is <bad arg index '0', '1' argument were supplied>, argument of type 'no value' found "
           "instead, with value = <bad index>."},
      {[](CLuaState& s) { checkEnumArg(s, 1, 4); }, "0", ""},
      {[](CLuaState& s) { checkEnumArg(s, 1, 4); }, "3", ""},
      {[](CLuaState& s) { checkEnumArg(s, 1, 4); }, "2.5", ""},
      {[](CLuaState& s) { checkEnumArg(s, 1, 4); }, "4",
       badType + "1 of function '" + site +
           "', expectedType is enum value, argument of type 'number' found instead, with value = 4."},
      {[](CLuaState& s) { checkEnumArg(s, 1, 4); }, "-1",
       badType + "1 of function '" + site +
           "', expectedType is enum value, argument of type 'number' found instead, with value = -1."},
      {[](CLuaState& s) { checkEnumArg(s, 1, 4); }, "'1'",
       badType + "1 of function '" + site +
           "', expectedType is number, argument of type 'string' found instead, with value = 1."},
      {[](CLuaState& s) { checkRefCounterArg(s, 1); }, "{}",
       badType + "1 of function '" + site +
           "', expectedType is userdata, argument of type 'table' found instead, with value = <NULL>."},
      {[](CLuaState& s) { checkRefCounterArg(s, 1); }, "",
       badType + "1 of function '" + site +
           "', expectedType is <bad arg index '1', '0' arguments were supplied>, argument of type 'no value' found "
           "instead, with value = <bad index>."},
      {[](CLuaState& s) { s.raiseError("own check"); }, "", "(" + site + ") : own check"},
  };
  lua.registerFunction("f", &callCurrentNative);
  run("function caller(...)\n local r = f(...)\n return r\nend\n"
      "function outer(...) local r = caller(...) return r end");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    g_native = [&c](CLuaState& s) {
      c.check(s);
      return 0;
    };
    const std::string result = runForText(std::string("local ok, msg = pcall(outer") + (*c.arguments ? ", " : "") +
                                          c.arguments + ") return ok and '' or msg");
    EXPECT_EQ(result, c.message);
    EXPECT_EQ(ELuaException::getLiveCount(), 0);
  }
  // A caller that Lua cannot name (called from pcall) prints as "?".
  g_native = [](CLuaState& s) {
    checkArgCount(s, 0);
    return 0;
  };
  EXPECT_EQ(runForText("local ok, msg = pcall(caller, 1) return msg"),
            "Bad number of arguments 'In C function 'f' called from '?' at line 2', function expect exactly 0 "
            "arguments, 1 arguments found instead");
  // Outside any native there is no call site and no stack.
  EXPECT_EQ(lua.getCallSiteText(), "<unknown function>");
  EXPECT_EQ(lua.getStackTrace(), "");
}

TEST_F(LuaStateTest, StackTraceListsEveryLevel) {
  std::string trace;
  g_native = [&trace](CLuaState& s) {
    trace = s.getStackTrace();
    return 0;
  };
  lua.registerFunction("f", &callCurrentNative);
  run("function g()\n f()\nend\ng()");
  EXPECT_EQ(trace.substr(0, trace.find("level 3")), "level 1 : func = f, line = ?\nlevel 2 : func = g, line = 2\n");
  EXPECT_NE(trace.find("level 3 : func = ?, line = 4\n"), std::string::npos) << trace;
}

TEST_F(LuaStateTest, TableFieldReaders) {
  run("return {b = true, n = 2.5, digits = '12', s = 'text', num = 7, t = {}}");
  const int top = lua.getTop();
  EXPECT_TRUE(readBooleanField(lua, "b", false));
  EXPECT_TRUE(readBooleanField(lua, "missing", true));
  EXPECT_EQ(readNumberField(lua, "n", 0), 2.5);
  EXPECT_EQ(readNumberField(lua, "digits", 0), 12);
  EXPECT_EQ(readNumberField(lua, "missing", -1), -1);
  EXPECT_STREQ(readStringField(lua, "s", "d"), "text");
  const char* seven = readStringField(lua, "num", "d");
  lua_gc(L(), LUA_GCCOLLECT, 0);
  EXPECT_STREQ(seven, "7");
  EXPECT_STREQ(readStringField(lua, "missing", "d"), "d");
  struct TBad {
    std::function<void()> read;
    const char* message;
  };
  const TBad bad[] = {
      {[&] { readBooleanField(lua, "n", true); }, "Bad type for 'n', boolean expected"},
      {[&] { readStringField(lua, "t", "x"); }, "Bad type for 't', string expected"},
      {[&] { readNumberField(lua, "s", 1); }, "Bad type for 's', number expected"},
      {[&] { readNumberField(lua, "s", 1, "own text"); }, "own text"},
  };
  for (const TBad& b : bad) {
    try {
      b.read();
      ADD_FAILURE() << b.message;
    } catch (const ELuaBadType& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
    EXPECT_EQ(lua.getTop(), top);
  }
  lua_settop(L(), 0);
}

TEST_F(LuaStateTest, StringArrayField) {
  struct TCase {
    const char* table;
    std::vector<std::string> expected;
    const char* error;  // null: no error
  };
  const TCase cases[] = {
      {"{}", {}, nullptr},
      {"{list = {'a', 'b'}}", {"a", "b"}, nullptr},
      {"{list = {}}", {}, nullptr},
      {"{list = {'a', 2}}", {"a", "2"}, nullptr},
      // Explicit keys 1..n, written in any order.
      {"{list = {[3] = 'c', [1] = 'a', [2] = 'b'}}", {"a", "b", "c"}, nullptr},
      {"{list = {[8] = 'h', [7] = 'g', [6] = 'f', [5] = 'e', [4] = 'd', [3] = 'c', [2] = 'b', [1] = 'a'}}",
       {"a", "b", "c", "d", "e", "f", "g", "h"},
       nullptr},
      {"{list = {[1] = 'a', [3] = 'c'}}",
       {},
       "Bad type for list, string array expected, indices are not those of an array"},
      {"{list = {x = 'a'}}", {}, "Bad type for list, string array expected, indices are not those of an array"},
      {"{list = {[1.5] = 'a'}}", {}, "Bad type for list, string array expected, indices are not those of an array"},
      {"{list = {'a', {}}}", {}, "Bad type for list, string expected, element 1 has type table"},
      {"{list = 'a'}", {}, "Bad type for 'list', string array expected"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.table);
    run(std::string("return ") + c.table);
    std::vector<std::string> out = {"untouched"};
    try {
      readStringArrayField(lua, "list", out);
      EXPECT_EQ(c.error, nullptr);
      EXPECT_EQ(out, c.expected);
    } catch (const ELuaBadType& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.error);
      EXPECT_EQ(out, std::vector<std::string>{"untouched"});
    }
    EXPECT_EQ(lua.getTop(), 1);
    lua_settop(L(), 0);
  }
  run("return {list = {1, {}}}");
  std::vector<std::string> out;
  EXPECT_THROW(readStringArrayField(lua, "list", out, "custom"), ELuaBadType);
  lua_settop(L(), 0);
}

TEST_F(LuaStateTest, CountedObjectsAreReleasedOnceByTheCollector) {
  int destroyed = 0;
  lua.pushRefCounted(nullptr);
  EXPECT_TRUE(lua_isnil(L(), -1));
  lua_pop(L(), 1);

  // Held only by Lua: the collector deletes it, once.
  CCounted* lonely = new CCounted(&destroyed);
  lua.pushRefCounted(lonely);
  EXPECT_EQ(lonely->getRefCount(), 1);
  EXPECT_EQ(lua.toRefCounted(-1), lonely);
  lua_setglobal(L(), "obj");
  // A script calling the finaliser by hand does not release it twice.
  run("local mt = getmetatable(obj) mt.__gc(obj) mt.__gc(obj) obj = nil");
  EXPECT_EQ(destroyed, 1);
  lua_gc(L(), LUA_GCCOLLECT, 0);
  EXPECT_EQ(destroyed, 1);

  // Held by C++ too: each Lua value holds one reference.
  CSmartPtr<CCounted> kept(new CCounted(&destroyed));
  lua.pushRefCounted(kept.get());
  lua.pushRefCounted(kept.get());
  EXPECT_EQ(kept->getRefCount(), 3);
  lua_settop(L(), 0);
  lua_gc(L(), LUA_GCCOLLECT, 0);
  EXPECT_EQ(kept->getRefCount(), 1);
  EXPECT_EQ(destroyed, 1);

  // Values still alive at close are released by lua_close.
  lua.pushRefCounted(kept.get());
  lua_setglobal(L(), "kept");
  lua.pushRefCounted(new CCounted(&destroyed));
  lua_setglobal(L(), "other");
  lua.close();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(kept->getRefCount(), 1);
}

// A finalizer's error comes from wherever the collector runs, inside any call
// that allocates, the program's own calls (new tables, pushed strings) among
// them: a script finalizer's error is kept, never raised there, and the next
// protected call reports it. A script's own collectgarbage ("stop") stays in
// force across the program's calls.
TEST_F(LuaStateTest, FinalizerErrorsReachOnlyProtectedCalls) {
  run("setmetatable({}, {__gc = function() error('gc boom') end})");
  for (int i = 0; i < 200000; ++i) {  // garbage for many collector steps
    lua_newtable(L());
    lua_pushfstring(L(), "string %d", i);
    lua_settop(L(), 0);
  }
  try {
    run("collectgarbage()");
    ADD_FAILURE() << "the finalizer's error was not raised";
  } catch (const ELuaParseError& e) {
    EXPECT_NE(std::string(e.what()).find("error in __gc metamethod"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("gc boom"), std::string::npos) << e.what();
  }
  EXPECT_EQ(runForText("return tostring(collectgarbage('isrunning'))"), "true");
  run("collectgarbage('stop')");
  EXPECT_EQ(runForText("return tostring(collectgarbage('isrunning'))"), "false");
  run("collectgarbage('restart')");
  EXPECT_EQ(runForText("return tostring(collectgarbage('isrunning'))"), "true");
  EXPECT_EQ(lua.getTop(), 0);
}

// A script's finalizer runs where a count hook reaches it (Lua runs finalizers
// with hooks off): the hook below stops any chunk after a few hundred calls,
// as the viewer's Escape watch does, so a finalizer that loops ends with the
// hook's error. What finalizers did before holds: their errors and yields
// fail the collection with Lua's texts, a finalizer the script reads back
// runs the script's function, and natives' finalizers are left as they are.
TEST_F(LuaStateTest, ScriptFinalizersRunWithinTheHooksReach) {
  static int s_hookCalls;
  struct TCase {
    const char* label;
    const char* chunk;
    const char* result;  // what the chunk returns, or a text of its error
  };
  const TCase cases[] = {
      {"endless", "setmetatable({}, {__gc = function() while true do end end}) collectgarbage()", "stopped by hook"},
      {"error", "setmetatable({}, {__gc = function() error('gc boom') end}) collectgarbage()", "gc boom"},
      {"error object", "setmetatable({}, {__gc = function() error({}) end}) collectgarbage()",
       "error in __gc metamethod"},
      {"yield", "setmetatable({}, {__gc = function() coroutine.yield(1) end}) collectgarbage()", "attempt to yield"},
      {"read back",
       "local seen local x = setmetatable({}, {__gc = function(o) seen = o end}) "
       "getmetatable(x).__gc(x) return tostring(seen == x)",
       "true"},
      {"written later",
       "local f = function() end local mt = {} setmetatable({}, mt) mt.__gc = f "
       "return tostring(rawget(mt, '__gc') == f)",
       "true"},
      {"result", "return tostring(setmetatable({}, {__gc = tostring}) ~= nil)", "true"},
  };
  // The finalizers' coroutine is made before any hook is set: each run takes
  // the hook of the thread the collector runs it on.
  run("setmetatable({}, {__gc = function() end}) collectgarbage()");
  for (const TCase& c : cases) {
    s_hookCalls = 0;
    lua_sethook(
        L(),
        [](lua_State* L, lua_Debug*) {
          if (++s_hookCalls > 300) luaL_error(L, "stopped by hook");
        },
        LUA_MASKCOUNT, 1000);
    std::string outcome;
    try {
      outcome = runForText(c.chunk);
    } catch (const ELuaParseError& e) {
      outcome = e.what();
      EXPECT_NE(outcome.find("error in __gc metamethod"), std::string::npos) << c.label << ": " << outcome;
    }
    lua_sethook(L(), nullptr, 0, 0);
    EXPECT_NE(outcome.find(c.result), std::string::npos) << c.label << ": " << outcome;
    EXPECT_EQ(lua.getTop(), 0) << c.label;
  }
}

// The close runs the finalizers that remain, the script's among them; one
// that never returns ends the process after the close's limit with a
// "*** Crash" line, never leaving it running. A close that ends in time
// returns as close () does.
TEST(LuaStateCloseTest, AFinalizerThatNeverReturnsAtCloseEndsTheProcess) {
  {
    CLuaState lua;
    lua.openLibraries();
    lua.runChunk("kept = setmetatable({}, {__gc = function() for i = 1, 1e5 do end end})", "test");
    lua.closeWithin(5.0);
    EXPECT_EQ(lua.getStatePointer(), nullptr);
  }
  EXPECT_EXIT(
      {
        CLuaState lua;
        lua.openLibraries();
        lua.runChunk("kept = setmetatable({}, {__gc = function() while true do end end})", "test");
        lua.closeWithin(0.2);
      },
      ::testing::ExitedWithCode(int(kLuaCloseOverdueExitCode & 0xFF)),
      "\\*\\*\\* Crash: the Lua state's finalizers did not end within 0.2 s of its close");
}

// A panic that still happens (an error outside any protected call) ends the
// process at once with a "*** Crash" line, never leaving it running.
TEST(LuaStatePanicTest, APanicEndsTheProcessWithACrashLine) {
  EXPECT_EXIT(
      {
        CLuaState lua;
        lua_pushstring(lua.getStatePointer(), "boom at the top");
        lua_error(lua.getStatePointer());
      },
      ::testing::ExitedWithCode(int(kLuaPanicExitCode)),
      "\\*\\*\\* Crash: unprotected error in call to Lua API \\(boom at the top\\)");
}

// A coroutine has a stack of its own: natives called from one read their
// arguments, push their results and report errors on that stack, and the
// collector finalises counted objects from any thread.
TEST_F(LuaStateTest, NativesCalledFromACoroutineUseItsStack) {
  lua.registerFunction("twice", [](CLuaState& state) {
    checkArgCount(state, 1);
    checkNumberArg(state, 1);
    lua_pushnumber(state.getStatePointer(), 2 * lua_tonumber(state.getStatePointer(), 1));
    return 1;
  });
  lua.registerFunction("fail", [](CLuaState&) -> int { throw std::runtime_error("fail in coroutine"); });
  lua_pushinteger(L(), 7);
  lua_pushinteger(L(), 8);
  EXPECT_EQ(runForText("local co = coroutine.wrap(function(x) return twice(x) end) "
                       "local ok, m = coroutine.resume(coroutine.create(function() fail() end)) "
                       "return co(21) .. ' ' .. tostring(ok) .. ' ' .. m"),
            "42 false fail in coroutine");

  int destroyed = 0;
  lua.pushRefCounted(new CCounted(&destroyed));
  lua_setglobal(L(), "obj");
  run("obj = nil coroutine.wrap(function() collectgarbage() end)()");
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(lua.getTop(), 0);
}

TEST_F(LuaStateTest, RefCounterArguments) {
  int destroyed = 0;
  CSmartPtr<CCounted> object(new CCounted(&destroyed));
  lua.pushRefCounted(object.get());
  lua_newuserdata(L(), sizeof(void*));  // a userdata of no class
  lua_pushlightuserdata(L(), object.get());
  lua_newtable(L());
  EXPECT_EQ(lua.toRefCounted(1), object.get());
  EXPECT_EQ(lua.toRefCounted(2), nullptr);
  EXPECT_EQ(lua.toRefCounted(3), nullptr);
  EXPECT_EQ(lua.toRefCounted(4), nullptr);
  EXPECT_NO_THROW(checkRefCounterArg(lua, 1));
  EXPECT_THROW(checkRefCounterArg(lua, 2), ELuaBadType);
  EXPECT_THROW(checkRefCounterArg(lua, 3), ELuaBadType);
  EXPECT_EQ(lua.getUserDataMetatable(1), lua.getRefCounterClass());
  EXPECT_EQ(lua.getUserDataMetatable(2), nullptr);
  EXPECT_EQ(lua.getUserDataMetatable(4), nullptr);
  EXPECT_EQ(lua.getTop(), 4);
  lua_settop(L(), 0);
  lua_gc(L(), LUA_GCCOLLECT, 0);
  EXPECT_EQ(object->getRefCount(), 1);
}

TEST_F(LuaStateTest, ClassMetatables) {
  EXPECT_EQ(lua.findClassMetatable("CRefCounter"), lua.getRefCounterClass());
  EXPECT_EQ(lua.createClassMetatable("CRefCounter"), nullptr);
  EXPECT_EQ(lua.findClassMetatable("CRefCounter"), lua.getRefCounterClass());
  const void* mine = lua.createClassMetatable("Mine");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(lua.findClassMetatable("Mine"), mine);
  EXPECT_EQ(lua.findClassMetatable("Nobody"), nullptr);
  EXPECT_TRUE(lua.pushClassMetatable(mine));
  EXPECT_EQ(lua_topointer(L(), -1), mine);
  lua_pop(L(), 1);
  int local = 0;
  EXPECT_FALSE(lua.pushClassMetatable(&local));
  void* block = lua.newClassUserData(mine, 16);
  EXPECT_EQ(lua_touserdata(L(), -1), block);
  EXPECT_EQ(lua.getUserDataMetatable(-1), mine);
  lua_pop(L(), 1);
  EXPECT_EQ(lua.getTop(), 0);
}

TEST_F(LuaStateTest, StackGuardsRestoreUnderAnyException) {
  lua_pushinteger(L(), 1);
  try {
    CLuaStackBalance balance(L(), 1);
    lua_pushinteger(L(), 2);
    lua_pushinteger(L(), 3);
    throw std::runtime_error("not a Lua exception");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(lua.getTop(), 1);
  {
    CLuaStackBalance balance(L(), 1);
    lua_pushinteger(L(), 2);  // a normal exit leaves the stack alone
  }
  EXPECT_EQ(lua.getTop(), 2);
  {
    CLuaStackRestorer restorer(L());
    lua_pushinteger(L(), 3);
  }
  EXPECT_EQ(lua.getTop(), 2);
  try {
    CLuaStackRestorer restorer(L(), 0);
    throw ELuaException("x");
  } catch (const ELuaException&) {
    EXPECT_EQ(ELuaException::getLiveCount(), 1);
  }
  EXPECT_EQ(lua.getTop(), 0);
}

TEST_F(LuaStateTest, UpvaluesAndGuardedGlobals) {
  int target = 0;
  lua_pushlightuserdata(L(), &target);
  lua.pushFunction(
      [](CLuaState& s) {
        ++*static_cast<int*>(s.getUpvalueUserData(1));
        return 0;
      },
      1);
  lua_setglobal(L(), "bump");
  run("bump() bump()");
  EXPECT_EQ(target, 2);

  // Globals guarded by a script ("strict" mode): registering is refused with
  // an exception, not a Lua error without a protected call around it.
  run("setmetatable(_G, {__newindex = function(t, k) error('undeclared ' .. k, 2) end})");
  EXPECT_THROW(lua.registerFunction("late", [](CLuaState&) { return 0; }), ELuaException);
  EXPECT_EQ(lua.getTop(), 0);
}

namespace {

// A script's error object reads as Lua's own interpreter shows it: a string or a number as
// it is, one with a "__tostring" as its text, anything else by its type (also when the
// "__tostring" fails or gives no string).
TEST_F(LuaStateTest, ErrorObjectsReadAsLuaShowsThem) {
  const struct {
    const char* error;
    const char* message;
  } cases[] = {
      {"'text'", "text"},
      {"42", "42"},
      {"setmetatable({}, {__tostring = function() return 'shown' end})", "shown"},
      {"setmetatable({}, {__tostring = function() error('broken') end})", "(error object is a table value)"},
      {"setmetatable({}, {__tostring = function() return {} end})", "(error object is a table value)"},
      {"{}", "(error object is a table value)"},
      {"nil", "(error object is a nil value)"},
  };
  for (const auto& c : cases) {
    try {
      run(std::string("error(") + c.error + ", 0)");
      ADD_FAILURE() << c.error;
    } catch (const ELuaParseError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.error;
    }
    EXPECT_EQ(lua.getTop(), 0) << c.error;
  }
}

}  // namespace
