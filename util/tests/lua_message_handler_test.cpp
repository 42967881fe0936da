// xpcall with its message handlers counted: the same results as plain Lua's xpcall, and the
// count right while a handler runs and after, an error in the handler included.
#include "util/lua_message_handler.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "util/tests/lua_test_fixture.h"

using namespace Util;

namespace {

// Runs the chunk in a protected call and describes its status and results, each value by
// type and text.
std::string describe(lua_State* L, const std::string& chunk) {
  const int base = lua_gettop(L);
  std::string text;
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) text = "error: ";
  for (int i = base + 1; i <= lua_gettop(L); ++i) {
    const char* value = lua_tostring(L, i);
    text += std::string(luaL_typename(L, i)) + " " + (value ? value : "?") + "; ";
  }
  lua_settop(L, base);
  return text;
}

class LuaMessageHandlerTest : public LuaStateFixture {};

// The forms a script uses, on the program's state and on a plain Lua state with its own
// xpcall. No handler runs once each is over.
TEST_F(LuaMessageHandlerTest, XpcallBehavesAsPlainLuas) {
  const char* const chunks[] = {
      "return xpcall(function(a, b) return a + b, 'x' end, tostring, 1, 2)",
      "return xpcall(function() error('e') end, function(m) return 'handled: ' .. m end)",
      "return xpcall(function() error({}) end, function(m) return type(m) end)",
      // An error in the handler: Lua calls it again for that one, until it gives up.
      "return xpcall(function() error('e') end, function(m) error('again') end)",
      "local n = 0 return xpcall(function() error('e') end, function(m) n = n + 1 "
      "if n < 3 then error('again ' .. n, 0) end return m end)",
      "return xpcall(function() error('e') end, 42)",
      "local ok, e = pcall(xpcall, tostring) return ok, string.match(e, 'value expected')",
      // A yield inside the protected function, and xpcall inside a handler.
      "local co = coroutine.wrap(function() return xpcall(function() return coroutine.yield(1) + 1 end, "
      "tostring) end) return co(), co(41)",
      "return xpcall(function() error('outer') end, function(m) "
      "return select(2, xpcall(function() error('inner', 0) end, function(n) return m .. ' / ' .. n end)) end)",
  };
  lua_State* plain = luaL_newstate();
  luaL_openlibs(plain);
  for (const char* chunk : chunks) {
    EXPECT_EQ(describe(L(), chunk), describe(plain, chunk)) << chunk;
    EXPECT_FALSE(runsMessageHandler(messageHandlersOf(L()))) << chunk;
  }
  lua_close(plain);
}

// The count is seen inside the handler, the handler's own error and a nested xpcall's included.
TEST_F(LuaMessageHandlerTest, AHandlerIsCountedWhileItRuns) {
  lua_pushcfunction(L(), [](lua_State* L) {
    lua_pushboolean(L, runsMessageHandler(messageHandlersOf(L)));
    return 1;
  });
  lua_setglobal(L(), "inHandler");
  EXPECT_EQ(runForText("local seen, n = '', 0 "
                       "xpcall(function() error('e') end, function(m) seen = seen .. tostring(inHandler()) .. ' ' "
                       "n = n + 1 if n < 2 then error('again') end return m end) "
                       "return seen .. tostring(inHandler())"),
            "true true false");
}

}  // namespace
