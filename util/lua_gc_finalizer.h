// Script finalizers run where hooks reach them, and their errors wait for a
// protected point.
//
// Lua runs a finalizer ("__gc") with the hooks of its thread turned off, so a
// count hook (the viewer's Escape watch) never sees a finalizer that loops.
// A coroutine has its own hook switch, on while it runs. The script-visible
// setmetatable therefore replaces a function found in the metatable's "__gc"
// (a Lua function or a native, such as the base library's error) with a
// native that runs it in a coroutine, with the hook of the thread the
// collector runs it on copied onto it. The coroutine is kept for the next
// finalizer: one whose function returned is resumed again with the next; one
// that failed is dropped; while it is busy (a finalizer that collects runs
// others) a new one is made for the nested finalizer.
//
// The native never raises the finalizer's error from inside the collector
// (wherever an allocation stepped it, the program's own code included): it
// keeps the first error not yet raised, as Lua's text "error in __gc
// metamethod (...)" ("no message" for an error value that is not a string),
// and the error is raised at the next protected point:
// - at the end of the program's call into the script during which it came
//   (the call fails with it, whatever the call did after it), or at the
//   start of the next one when it came outside any (CLuaState::callScript);
// - in a script run's count hook (raiseKeptFinalizerError);
// - from the script's collectgarbage, as in plain Lua.
// Errors that come while one is kept are not lost: the first of them is kept
// with the count of the others, and once the kept error is raised they wait
// in its place as one error ("... (and N more finalizer errors)"), so a
// script that catches the first (its pcall, a coroutine's resume) still
// fails at the next point. A protected call that fails with the error taken
// last (the script let it pass) keeps it and counts the waiting ones into
// it. The bookkeeping holds with the collector running inside it (taking an
// error allocates its text, and the collector may step there and run
// failing finalizers). Inside a running finalizer only the script's
// collectgarbage raises. Other things that hold:
// - a yield in the finalizer fails (the coroutine calls it through a
//   native; the text is "attempt to yield across a C-call boundary");
// - getmetatable (x).__gc reads the native, which called with x runs the
//   script's function (an error there is kept as well).
// Which of these points take a kept error is decided in one place, by who
// the innermost call from the program into Lua is for (a mark on the
// runner, put by beginLuaCall): only the program's own calls into the
// script (CLuaState::callScript: the show's entry points, the viewer's
// calls) take one, at their edges, in the count hook and in the script's
// collectgarbage while they are the innermost call (a script call inside
// another, a file the script's dofile runs, takes none at its edges: the
// outer one does). Every other call into
// Lua is the engine's and handles its own failure: CLuaState::protectedCall
// (CLuaObject::call, tryCall and its enumerator, runChunk), the protected
// table reads and writes, and whatever a native runs (every native goes
// through CLuaState's trampoline, which marks it so). While one is the
// innermost call no kept error is taken: every error waits for the
// script's call the engine call runs inside, or for the next one.
// A "__gc" written into a metatable after setmetatable, and the finalizers
// of natives, run as Lua runs them: out of the hook's reach, their errors
// raised by the collector where it ran them.
#pragma once

struct lua_State;

namespace Util {

struct TFinalizerRunner;

// Replaces the globals setmetatable and collectgarbage (the base library's
// or those of the 5.0 layer) with the ones above.
void openHookedFinalizers(lua_State* state);

// Outside a running finalizer, inside a script call (the innermost call
// into Lua is the script's): when a finalizer's error is kept, pushes it,
// puts the errors that came while it was kept in its place and returns true.
// Otherwise false, nothing pushed. With callFailed, the stack's top is the
// error a protected call failed with: when that is the error taken last, the
// pushed error is it, counting the kept one and those counted into that.
// With all (the end of the program's call, where the script can catch no
// more), the errors that came while it was kept are counted into the pushed
// one too, and none waits.
bool takeKeptFinalizerError(lua_State* state, bool callFailed = false, bool all = false);

// What a call into Lua leaves on the runner while it runs: whose it is
// (script: the program's own call into the script; otherwise the engine's),
// and what endLuaCall puts back. Trivially destructible: it may live in a
// frame a Lua error leaves by longjmp. A null runner (a state without the
// hooked finalizers) marks nothing.
struct TLuaCallMark {
  bool script;       // the call is the script's
  bool outerScript;  // the call it runs inside was the script's
  bool outermost;    // a script call not inside another one: its edges take kept errors
};
TLuaCallMark beginLuaCall(TFinalizerRunner* runner, bool script);
void endLuaCall(TFinalizerRunner* runner, const TLuaCallMark& mark);
// Puts the call's own mark back after a Lua error that left a native
// without its endLuaCall (memory exhausted inside it).
void resumeLuaCall(TFinalizerRunner* runner, const TLuaCallMark& mark);

// A protected point inside a script run (the count hook): raises the kept
// error, if takeKeptFinalizerError gives one.
void raiseKeptFinalizerError(lua_State* state);

// What a thread other than the state's (the Escape watch's) may ask of the
// state's finalizers while the state runs: made by openHookedFinalizers.
// The state's runner, or null; a registry read, on the state's thread.
TFinalizerRunner* finalizerRunnerOf(lua_State* state);
// Whether the state runs, now, a finalizer with hooks off: one Lua runs
// itself (a "__gc" written into a metatable after setmetatable, a native's),
// not one the native above runs in its coroutine. Lua holds its collector
// back while any finalizer runs; this reads that flag and the runner's count
// of finalizers under way, nothing else of the state, so any thread may ask
// while the state and the runner exist, and gets an answer a moment old.
// While the script holds the collector stopped it cannot tell: false. A
// collectgarbage call a wrapped finalizer makes (the innermost thing under
// way) counts as such a finalizer: Lua's API does not tell the collection's
// own work from a finalizer it runs with hooks off there, and the call
// ends once the collection is done.
bool runsFinalizerWithHooksOff(lua_State* state, const TFinalizerRunner* runner);

}  // namespace Util
