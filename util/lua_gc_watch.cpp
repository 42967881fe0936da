#include "util/lua_gc_watch.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdlib>

namespace Util {

namespace {

// Registry key of the sentinels' metatable.
const char kSentinelClassKey = 0;

}  // namespace

// lua_Alloc: the C library's realloc and free, counted. A failed allocation
// returns null: Lua then collects in full and tries once more.
void* CLuaCollector::allocate(void* self, void* block, size_t oldSize, size_t newSize) {
  CLuaCollector& record = *static_cast<CLuaCollector*>(self);
  const size_t had = block ? oldSize : 0;  // without a block, oldSize names a type
  if (newSize == 0) {
    std::free(block);
    record.m_bytesInUse -= had;
    if (record.m_bytesInUse < record.m_leastSinceCycle) record.m_leastSinceCycle = record.m_bytesInUse;
    return nullptr;
  }
  void* result = std::realloc(block, newSize);
  if (!result) return nullptr;
  record.m_bytesInUse = record.m_bytesInUse - had + newSize;
  if (record.m_bytesInUse > record.m_peakBytes) record.m_peakBytes = record.m_bytesInUse;
  return result;
}

lua_State* CLuaCollector::newState() {
  lua_State* L = lua_newstate(&CLuaCollector::allocate, this);
  if (!L) return nullptr;
  // The sentinels' metatable: its "__gc" holds the record and the metatable.
  lua_createtable(L, 0, 1);
  lua_pushlightuserdata(L, this);
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, &CLuaCollector::sentinelFinalizer, 2);
  lua_setfield(L, -2, "__gc");
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kSentinelClassKey);
  makeSentinel(L);
  return L;
}

CLuaCollector* CLuaCollector::of(lua_State* L) {
  void* self = nullptr;
  return lua_getallocf(L, &self) == &CLuaCollector::allocate ? static_cast<CLuaCollector*>(self) : nullptr;
}

// An empty userdata with the sentinels' metatable, kept by nothing.
void CLuaCollector::makeSentinel(lua_State* L) {
  lua_newuserdata(L, 0);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kSentinelClassKey);
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
}

// Upvalues: the record, the sentinels' metatable. Runs with the collector
// held back (inside a finalizer Lua takes no step): nothing here collects.
int CLuaCollector::sentinelFinalizer(lua_State* L) {
  CLuaCollector& record = *static_cast<CLuaCollector*>(lua_touserdata(L, lua_upvalueindex(1)));
  ++record.m_cycles;
  record.m_leastSinceCycle = record.m_bytesInUse;
  if (record.m_closed) return 0;
  lua_newuserdata(L, 0);
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_setmetatable(L, -2);
  return 0;
}

size_t CLuaCollector::getThreshold(lua_State* L) const {
  // The pause is read by setting it back.
  const int pause = lua_gc(L, LUA_GCSETPAUSE, 0);
  lua_gc(L, LUA_GCSETPAUSE, pause);
  const size_t least = m_leastSinceCycle < m_bytesInUse ? m_leastSinceCycle : m_bytesInUse;
  const double threshold = double(least) * double(pause) / 100.0;
  return threshold < double(SIZE_MAX / 2) ? size_t(threshold) : SIZE_MAX / 2;
}

}  // namespace Util
