// The Lua 5.0 functions that show scripts find in the libraries the program
// opens (base, coroutine, string, math) and that Lua 5.2 moved or removed,
// given back on the 5.2 host. Nothing of io, os, package or debug is opened.
//
//   unpack (t)               t[1] .. t[n], n = t.n when a number, else the
//                            count up to the first nil (5.0's getn)
//   gcinfo ()                kilobytes in use, collection threshold (lua_gc.h)
//   collectgarbage ([limit]) with a number or nothing: 5.0's threshold call
//                            (lua_gc.h); the 5.2 options still work
//   math.mod (a, b)          math.fmod
//   string.gfind (s, p)      string.gmatch
//   getfenv ([f])            the function's _ENV upvalue (f a function or a
//                            stack level, 1 by default); the globals for 0, a
//                            C function or a function that uses no global
//   setfenv (f, t)           gives the function (or the function at stack
//                            level f) its own _ENV, shared with no other
//                            closure, and returns it; level 0 (the thread's
//                            globals) and C functions are refused with an error
//
// The implicit arg table of vararg functions comes with the chunk loaders
// (lua_chunk_loading.h).
#pragma once

struct lua_State;

namespace Util {

class CLuaState;

// Sets the functions above; after the libraries are opened.
void openLua50Compatibility(CLuaState& state);

// Pops a value and makes it the environment of the Lua function at index:
// its _ENV upvalue, first detached from every other closure that shared it
// (a function that uses no global has none, and nothing changes). False for a
// C function.
bool setFunctionEnvironment(lua_State* state, int functionIndex);

}  // namespace Util
