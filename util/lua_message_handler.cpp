// The counted message handlers: xpcall's handler argument wrapped in a
// native closure; the base library's xpcall then runs as it comes.
#include "util/lua_message_handler.h"

#include <lua.hpp>

#include <atomic>
#include <new>

namespace Util {

// A userdata (trivially destructible: Lua frees it); read by other threads.
struct TMessageHandlers {
  std::atomic<int> running{0};       // handlers under way
  std::atomic<unsigned> outside{0};  // xpcall calls made while no handler ran
};

namespace {

// Registry key of the state's count.
const char kHandlersKey = 0;

// The handler that stands for the script's (upvalue 1; upvalue 2: the
// count). The script's runs in a protected call, so the count is put back
// before its error, if any, goes on. Nothing with a destructor lives here.
int runCounted(lua_State* L) {
  TMessageHandlers& handlers = *static_cast<TMessageHandlers*>(lua_touserdata(L, lua_upvalueindex(2)));
  const int argCount = lua_gettop(L);
  lua_checkstack(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  ++handlers.running;
  const int status = lua_pcall(L, argCount, 1, 0);
  --handlers.running;
  if (status != LUA_OK) return lua_error(L);
  return 1;
}

// xpcall (f, handler, ...); upvalue 1: the base library's, upvalue 2: the
// count. It is called in this native's own frame, so a yield inside f
// resumes through its continuation as it would from the script's call.
int xpcallCounted(lua_State* L) {
  TMessageHandlers& handlers = *static_cast<TMessageHandlers*>(lua_touserdata(L, lua_upvalueindex(2)));
  if (handlers.running == 0) ++handlers.outside;
  if (lua_gettop(L) >= 2 && lua_isfunction(L, 2)) {
    lua_checkstack(L, 2);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushcclosure(L, runCounted, 2);
    lua_replace(L, 2);
  }
  return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

}  // namespace

void openCountedMessageHandlers(lua_State* L) {
  lua_getglobal(L, "xpcall");
  if (!lua_tocfunction(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  new (lua_newuserdata(L, sizeof(TMessageHandlers))) TMessageHandlers();
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kHandlersKey);
  lua_pushcclosure(L, xpcallCounted, 2);
  lua_setglobal(L, "xpcall");
}

const TMessageHandlers* messageHandlersOf(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kHandlersKey);
  const TMessageHandlers* handlers = static_cast<const TMessageHandlers*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return handlers;
}

bool runsMessageHandler(const TMessageHandlers* handlers) { return handlers && handlers->running > 0; }

unsigned xpcallsOutsideHandlers(const TMessageHandlers* handlers) { return handlers ? handlers->outside.load() : 0; }

}  // namespace Util
