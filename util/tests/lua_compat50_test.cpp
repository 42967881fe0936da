#include "util/lua_compat50.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <fstream>
#include <string>

#include "util/lua_chunk_loading.h"
#include "util/lua_gc.h"
#include "util/lua_state.h"
#include "util/lua_vararg_arg.h"
#include "util/tests/lua_test_fixture.h"

using namespace Util;

namespace {

class LuaCompat50Test : public LuaStateFixture {
 protected:
  void TearDown() override {
    LuaStateFixture::TearDown();
    EXPECT_EQ(lua.getTop(), 0);
  }
  void setGlobal(const char* name, const std::string& value) {
    lua_pushlstring(L(), value.data(), value.size());
    lua_setglobal(L(), name);
  }
};

TEST_F(LuaCompat50Test, AScriptInLua50StyleGivesItsLua50Results) {
  setGlobal("DATA_DIR", MORVANE_TEST_DATA_DIR);
  runDataScript("lua50_compat.lua", 40);
}

TEST_F(LuaCompat50Test, ClosedLibrariesAndNoPrecompiledChunkThroughAnyLoader) {
  const std::string binaryFile = std::string(MORVANE_TEST_TMP_DIR) + "/dumped.luac";
  lua.runChunk("return string.dump(function() return 'ran' end)", "dump");
  size_t size = 0;
  const char* bytes = lua_tolstring(L(), -1, &size);
  const std::string dumped(bytes, size);
  lua_settop(L(), 0);
  std::ofstream(binaryFile, std::ios::binary) << dumped;
  setGlobal("BINARY_FILE", binaryFile);
  runDataScript("lua_closed.lua", 14);
  // The program's own loader refuses it too.
  EXPECT_THROW(lua.loadChunk(dumped, "binary"), ELuaParseError);
}

// The implicit arg table: which functions get one, and what stays untouched.
TEST_F(LuaCompat50Test, VarargArgTablesOnlyWhereA50ScriptNeedsThem) {
  struct TCase {
    const char* code;
    const char* result;
  } cases[] = {
      {"local function f(...) return arg.n .. ':' .. tostring(arg[1]) end return f(nil, 2)", "2:nil"},
      // A function that uses "..." is 5.1 style: arg stays the global.
      {"arg = 'global' local function f(...) local t = {...} return arg .. #t end return f(1, 2)", "global2"},
      // Not vararg: arg is the global.
      {"arg = 'global' local function f(a) return arg end return f(1)", "global"},
      // Tokens inside strings, comments and long brackets are not code.
      {"local s = 'function(...) arg end' --[==[ function(...) end ]==]\n return s", "function(...) arg end"},
      {"local f = function(...) return \"end\" .. arg.n end return f(1)", "end1"},
      // Keywords as fields do not open or close blocks.
      {"local t = {} t['end'] = 1 local function f(...) return t['end'] + arg.n end return f(1, 2)", "3"},
      // Nested vararg functions each get their own.
      {"local function f(...) local function g(...) return arg.n end return g(1) .. arg.n end return f(1, 2, 3)", "13"},
      // The chunk itself keeps "..." (5.2's main chunk is vararg).
      {"local function f(...) return arg.n end return f() .. select('#', ...)", "00"},
      // Line numbers in messages are those of the text.
      {"local function f(...)\n return arg.n\nend\nlocal ok, msg = pcall(error, 'x', 1)\n"
       "local ok2, msg2 = pcall(function() local a = nil return a.b end)\nreturn msg2",
       "test\"]:5: attempt to index local 'a' (a nil value)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    std::string result;
    try {
      result = runForText(c.code);
    } catch (const ELuaException& e) {
      result = std::string("error: ") + e.what();
    }
    const std::string expected = c.result;
    EXPECT_NE(result.find(expected), std::string::npos) << result;
  }
  std::string out;
  EXPECT_FALSE(addVarargArgTables("return 1", 8, out));
  EXPECT_FALSE(addVarargArgTables("function f(...) return ... end", 31, out));
}

TEST_F(LuaCompat50Test, CollectorMapping) {
  lua.runChunk("garbage = {} for i = 1, 20000 do garbage[i] = {i} end garbage = nil", "alloc");
  const int before = getGCCount(L());
  setGCThreshold(L(), 0);  // "collect now", as lua_setgcthreshold (L, 0)
  const int after = getGCCount(L());
  EXPECT_LT(after, before);
  EXPECT_EQ(getGCThreshold(L()), 2 * after);
  setGCThreshold(L(), after + 5000);  // above the use: kept, no cycle
  EXPECT_EQ(getGCThreshold(L()), after + 5000);
  // The 5.2 options of collectgarbage still work.
  EXPECT_EQ(runForText("return type(collectgarbage('count'))"), "number");
}

TEST_F(LuaCompat50Test, RequireRunsEachPackageOnceWhateverItsCase) {
  const std::string dir = MORVANE_TEST_TMP_DIR;
  std::ofstream(dir + "/counted.lua") << "runs = (runs or 0) + 1\n";
  std::ofstream(dir + "/broken.lua") << "error('broken package')\n";
  setGlobal("DIR", dir);
  EXPECT_EQ(runForText("require(DIR .. '/counted.lua') require(DIR .. '/COUNTED.lua') return tostring(runs)"), "1");
  // A failed package is not recorded: a later require tries again.
  const std::string failed = runForText(
      "local ok, msg = pcall(require, DIR .. '/broken.lua') "
      "local ok2 = pcall(require, DIR .. '/broken.lua') "
      "return tostring(ok or ok2) .. ' ' .. msg");
  EXPECT_EQ(failed.substr(0, 6), "false ");
  EXPECT_NE(failed.find("broken.lua:1: broken package"), std::string::npos) << failed;
  EXPECT_NE(runForText("local ok, msg = pcall(dofile, DIR .. '/missing.lua') return msg").find("unable to open file"),
            std::string::npos);
  EXPECT_EQ(runForText("local f, msg = loadfile(DIR .. '/missing.lua') return type(f) .. ' ' .. type(msg)"),
            "nil string");
  // Every loader names a file's chunk as Lua's own loaders do ("name.lua:2:"), and skips a
  // UTF-8 byte-order mark at its start, as Lua's loadfile does.
  std::ofstream(dir + "/named.lua") << "\xEF\xBB\xBFlocal x = 1\nerror('at two')\n";
  for (const char* loader :
       {"dofile(DIR .. '/named.lua')", "loadfile(DIR .. '/named.lua')()", "require(DIR .. '/named.lua')"}) {
    const std::string message =
        runForText(std::string("local ok, msg = pcall(function() ") + loader + " end) return msg");
    EXPECT_NE(message.find("named.lua:2: at two"), std::string::npos) << loader << ": " << message;
    EXPECT_EQ(message.find("[string"), std::string::npos) << loader << ": " << message;
  }
  // Only a file's text: a string with the mark is Lua's text as it is.
  EXPECT_EQ(runForText("return tostring(load('\\239\\187\\191return 1'))"), "nil");
}

}  // namespace

namespace {

// The same text with CR LF line ends.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Lua 5.0 constructs that 5.2 reads otherwise, with LF and with CR LF line
// ends; the line numbers of messages stay those of the text.
TEST_F(LuaCompat50Test, Lua50ConstructsOnLfAndCrLfText) {
  struct TCase {
    const char* code;
    const char* result;
  } cases[] = {
      // A table in a generic for is iterated with next.
      {"local t, s = {a = 1}, '' for k, v in t do s = s .. k .. v end return s", "a1"},
      {"local n = 0 for k in {1, 2, 3} do n = n + k end return n", "6"},
      // Functions, calls and callable tables keep 5.2's meaning.
      {"local s = '' for k, v in pairs({x = 2}) do s = s .. k .. v end return s", "x2"},
      {"local c = setmetatable({}, {__call = function(self, _, i) if not i then return 7 end end})\n"
       "local r for v in c do r = v end return r",
       "7"},
      // Nested for loops, and a for inside a function in the list.
      {"local s = 0 for _, t in {{1}, {2}} do for _, v in t do s = s + v end end return s", "3"},
      {"local s = '' for k in (function() local r = {} for i = 1, 2 do r[i] = i end return r end)() do s = s .. k "
       "end return s",
       "12"},
      // "in" and "do" inside strings and fields are no loop.
      {"local t = {['do'] = 'in'} local s = 'for x in y do' return t['do'] .. s", "infor x in y do"},
      // Nested long strings and long comments.
      {"return [[a [[b]] c]]", "a [[b]] c"},
      {"--[[ a [[ nested ]] comment ]]\nreturn 'after'", "after"},
      {"local s = [[x [[y]] ]=] z]] return s", "x [[y]] ]=] z"},
      // A replacement's "%x" is x.
      {"return (string.gsub('hello', 'l', '%-'))", "he--o"},
      {"return (('a.b'):gsub('%.', '%/'))", "a/b"},
      {"return (string.gsub('ab', '(a)', '%1%%'))", "a%b"},
      // An escaped line end in a string keeps the arg rewrite in place.
      {"local s = 'x\\\ny' local function f(...) return arg.n end return f(1, 2) .. #s", "23"},
      // Line numbers.
      {"local t = {}\nfor k in t do end\nlocal x = [[\n[[ ]]\n]]\nlocal ok, msg = pcall(function() local a "
       "return a.b end)\nreturn msg",
       ":6: attempt to index"},
  };
  for (const TCase& c : cases) {
    for (int lineEnds = 0; lineEnds < 2; ++lineEnds) {
      const std::string code = lineEnds ? crlf(c.code) : std::string(c.code);
      SCOPED_TRACE(code);
      std::string result;
      try {
        result = runForText(code);
      } catch (const ELuaException& e) {
        result = std::string("error: ") + e.what();
      }
      EXPECT_NE(result.find(c.result), std::string::npos) << result;
    }
  }
}

// What the rewrites leave alone: text that compiles in 5.2 keeps compiling.
TEST_F(LuaCompat50Test, Lua50RewritesKeepValidTextValid) {
  const char* const texts[] = {
      "for i = 1, 3 do end",
      "for k, v in next, {} do end",
      "local x = [[ [[ ]] .. 'y'",  // 5.2: the string " [[ "
      "f = function() for k in x do end end",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(LUA_OK, loadTextChunk(L(), text, std::strlen(text), "valid"));
    lua_settop(L(), 0);
  }
  // An empty expression list stays an error.
  EXPECT_NE(LUA_OK, loadTextChunk(L(), "for k in do end", 15, "empty"));
  lua_settop(L(), 0);
}

}  // namespace
