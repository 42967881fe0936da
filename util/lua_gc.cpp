#include "util/lua_gc.h"

#include <lua.hpp>

#include "util/lua_gc_watch.h"
#include "util/lua_state.h"

namespace Util {

namespace {
// Registry keys of the threshold kept for the state and of the cycle count
// when it was kept: it holds while no cycle has ended since.
const char kThresholdKey = 0;
const char kThresholdCycleKey = 0;

lua_Integer registryInteger(lua_State* L, const char* key) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, key);
  const lua_Integer value = lua_isnumber(L, -1) ? lua_tointeger(L, -1) : -1;
  lua_pop(L, 1);
  return value;
}

int setThresholdInLua(lua_State* L) {
  setGCThreshold(L, int(lua_tointeger(L, 1)));
  return 0;
}
}  // namespace

int getGCCount(lua_State* L) { return lua_gc(L, LUA_GCCOUNT, 0); }

int getGCThreshold(lua_State* L) {
  const lua_Integer kept = registryInteger(L, &kThresholdKey);
  if (kept >= 0 && registryInteger(L, &kThresholdCycleKey) == lua_Integer(getGCCycleCount(L))) return int(kept);
  CLuaCollector* record = CLuaCollector::of(L);
  return record ? int(record->getThreshold(L) / 1024) : 2 * getGCCount(L);
}

uint32_t getGCCycleCount(lua_State* L) {
  const CLuaCollector* record = CLuaCollector::of(L);
  return record ? record->getCycleCount() : 0;
}

void setGCThreshold(lua_State* L, int kilobytes) {
  // Both entries exist before the use is read: setting them then allocates nothing.
  for (const char* key : {&kThresholdKey, &kThresholdCycleKey}) {
    lua_pushinteger(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
  }
  if (kilobytes <= getGCCount(L)) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    kilobytes = 2 * getGCCount(L);
  }
  lua_pushinteger(L, kilobytes);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kThresholdKey);
  lua_pushinteger(L, lua_Integer(getGCCycleCount(L)));
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kThresholdCycleKey);
}

void setGCThreshold(CLuaState& state, int kilobytes) {
  lua_State* L = state.getStatePointer();
  lua_checkstack(L, 2);
  lua_pushcfunction(L, setThresholdInLua);
  lua_pushinteger(L, kilobytes);
  if (state.protectedCall(1, 0) != LUA_OK) throw ELuaException(popLuaErrorMessage(L));
}

}  // namespace Util
