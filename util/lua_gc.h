// Lua 5.0's collector calls, mapped onto Lua 5.2's lua_gc.
//
// Lua 5.0 collected in full cycles: one started when the kilobytes in use
// reached a threshold, and after it the threshold became twice the kilobytes
// still in use. Lua 5.2's collector is incremental and has no threshold: it
// starts a cycle when the memory in use reaches "pause" percent of what the
// last cycle left (LUA_GCSETPAUSE, 200 by default: the same doubling). The
// mapping, for the program's uses of the 5.0 calls:
//
//   lua_getgccount (L)        -> getGCCount (L):     lua_gc (L, LUA_GCCOUNT, 0)
//   lua_getgcthreshold (L)    -> getGCThreshold (L): the threshold kept for
//                                the state (below) until a collector cycle
//                                ends; then, and before any is kept, the
//                                kilobytes in use at which the collector's
//                                next cycle starts (lua_gc_watch.h: "pause"
//                                percent of what the last cycle left,
//                                estimated)
//   lua_setgcthreshold (L, n) -> setGCThreshold (L, n): when n is at most the
//                                kilobytes in use, a full cycle
//                                (lua_gc (L, LUA_GCCOLLECT, 0)) and the
//                                threshold becomes twice what is left, as in
//                                5.0; otherwise n is kept as the threshold.
//
// A kept threshold above the use does not hold the 5.2 collector back: it
// keeps its own pace, so memory stays bounded as before; as 5.0 did, the
// collector replaces the threshold when its cycle ends. "n = 0", the common
// 5.0 idiom ("collect now"), behaves exactly as in 5.0. The kept threshold
// lives in the state's registry. The scripts' gcinfo () and collectgarbage
// (limit) of the 5.0 layer use these same functions.
#pragma once

#include <cstdint>

struct lua_State;

namespace Util {

class CLuaState;

int getGCCount(lua_State* state);
int getGCThreshold(lua_State* state);
// Collector cycles ended since the state was made (0 for a state the
// program's CLuaState did not make).
uint32_t getGCCycleCount(lua_State* state);
void setGCThreshold(lua_State* state, int kilobytes);
// The same as the program's own call, outside Lua: inside the state's protected
// call, so that a finalizer's error throws ELuaException with its text.
void setGCThreshold(CLuaState& state, int kilobytes);

}  // namespace Util
