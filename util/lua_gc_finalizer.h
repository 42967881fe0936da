// Script finalizers run where hooks reach them, and their errors wait for a
// protected point.
//
// Lua runs a finalizer ("__gc") with the hooks of its thread turned off, so a
// count hook (the viewer's Escape watch) never sees a finalizer that loops.
// A coroutine has its own hook switch, on while it runs. The script-visible
// setmetatable therefore replaces a Lua function found in the metatable's
// "__gc" with a native that runs it in a coroutine, with the hook of the
// thread the collector runs it on copied onto it. The coroutine is kept for
// the next finalizer: one whose function returned is resumed again with the
// next; one that failed is dropped; while it is busy (a finalizer that
// collects runs others) a new one is made for the nested finalizer.
//
// The native never raises the finalizer's error from inside the collector
// (wherever an allocation stepped it, the program's own code included): it
// keeps the first error not yet raised, as Lua's text "error in __gc
// metamethod (...)", and the error is raised at the next protected point:
// - at the end of the program's protected call during which it came (the
//   call fails with it, whatever the call did after it), or at the start of
//   the next one when it came outside any (CLuaState::protectedCall);
// - in a script run's count hook (raiseKeptFinalizerError);
// - from the script's collectgarbage, as in plain Lua.
// Inside a running finalizer only the last raises. Other things that hold:
// - a yield in the finalizer fails (the coroutine calls it through a
//   native; the text is "attempt to yield across a C-call boundary");
// - getmetatable (x).__gc reads the native, which called with x runs the
//   script's function (an error there is kept as well).
// A "__gc" written into a metatable after setmetatable, and the finalizers
// of natives, run as Lua runs them: out of the hook's reach, their errors
// raised by the collector where it ran them.
#pragma once

struct lua_State;

namespace Util {

// Replaces the globals setmetatable and collectgarbage (the base library's
// or those of the 5.0 layer) with the ones above.
void openHookedFinalizers(lua_State* state);

// Outside a running finalizer: when a finalizer's error is kept, pushes it,
// forgets it and returns true. Otherwise false, nothing pushed.
bool takeKeptFinalizerError(lua_State* state);

// A protected point inside a script run (the count hook): raises the kept
// error, if takeKeptFinalizerError gives one.
void raiseKeptFinalizerError(lua_State* state);

}  // namespace Util
