// The Lua state's memory and collector cycles, as the program sees them.
//
// Lua 5.2's own incremental collector runs as in plain Lua: it steps inside
// allocations, collects in full when an allocation fails, and a script's
// collectgarbage acts on it directly. A script finalizer's error never leaves
// the collector (lua_gc_finalizer.h), so an allocation in the program's own
// code cannot reach Lua's panic through one. What the program reads of the
// collector comes from the state's allocator and a sentinel:
// - the allocator counts the bytes in use, the most in use since the last
//   resetPeak, and the least in use since the last cycle's marking ended;
// - the sentinel is an object with a native finalizer and nothing keeping
//   it: each cycle finds it dead and runs its finalizer after the cycle's
//   marking, which counts the cycle and makes the next sentinel.
// Lua starts its next cycle at "pause" percent (collectgarbage ("setpause"),
// 200 by default) of what the last cycle found alive, a figure the API does
// not give. The estimate here: the pause of the least use seen since the
// last cycle's marking ended, which is the use once its sweep has freed the
// garbage (with what was made meanwhile).
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace Util {

class CLuaCollector {
 public:
  CLuaCollector() = default;
  CLuaCollector(const CLuaCollector&) = delete;
  CLuaCollector& operator=(const CLuaCollector&) = delete;

  // A new state whose allocator counts for this record, its cycles watched;
  // null when memory is short.
  lua_State* newState();
  // The record of a state made by newState, else null.
  static CLuaCollector* of(lua_State* state);
  // The state closes: its last sentinel makes no other.
  void close() { m_closed = true; }

  size_t getBytesInUse() const { return m_bytesInUse; }
  size_t getPeakBytes() const { return m_peakBytes; }
  // The peak starts again from the bytes in use now.
  void resetPeak() { m_peakBytes = m_bytesInUse; }
  // Cycles ended since the state was made.
  uint32_t getCycleCount() const { return m_cycles; }
  // The bytes in use at which the next cycle starts, estimated (above).
  size_t getThreshold(lua_State* state) const;

 private:
  static void* allocate(void* self, void* block, size_t oldSize, size_t newSize);
  static int sentinelFinalizer(lua_State* state);
  static void makeSentinel(lua_State* state);

  size_t m_bytesInUse = 0;
  size_t m_peakBytes = 0;
  size_t m_leastSinceCycle = SIZE_MAX;
  uint32_t m_cycles = 0;
  bool m_closed = false;
};

}  // namespace Util
