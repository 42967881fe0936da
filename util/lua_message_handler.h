// xpcall's message handlers, counted while they run.
//
// Lua calls a message handler where the error was raised, before the stack
// unwinds: for an error a hook raised, inside the hook, with hooks off and
// out of a count hook's reach. Once the error is caught, hooks are on again,
// whatever long native call the script makes next. So that another thread
// (the viewer's Escape watch) can tell the two apart, the script-visible
// xpcall runs a handler that is a function through a native that counts the
// handlers under way. Everything else is as in plain Lua: xpcall's results,
// a yield inside its function, and an error in the handler (the handler is
// called again for it, up to Lua's "error in error handling"); the count
// stays right through such an error.
#pragma once

struct lua_State;

namespace Util {

struct TMessageHandlers;

// Replaces the global xpcall (the base library's) with the one above.
void openCountedMessageHandlers(lua_State* state);

// The state's count, or null; a registry read, on the state's thread.
const TMessageHandlers* messageHandlersOf(lua_State* state);
// Whether a message handler runs now; any thread may ask while the state
// exists, and gets an answer a moment old.
bool runsMessageHandler(const TMessageHandlers* handlers);
// How many xpcall calls were made while no handler ran (so with hooks on, or
// in a finalizer Lua runs itself); any thread may ask.
unsigned xpcallsOutsideHandlers(const TMessageHandlers* handlers);

}  // namespace Util
