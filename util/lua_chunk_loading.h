// Loading Lua chunks: text only, for the program and for every loader that
// scripts can reach.
//
// A precompiled (binary) chunk is never loaded: malformed bytecode can
// corrupt memory, and a show's scripts come from outside (its archive). Every
// loader compiles through loadTextChunk, which also gives 5.0's vararg
// functions their implicit arg table (lua_vararg_arg.h).
#pragma once

#include <cstddef>

struct lua_State;

namespace Util {

class CLuaState;

// Compiles text under chunkName, in mode "t" whatever mode says (a mode
// without "t" only refuses text, with Lua's message). A file's text (a name
// beginning with "@", Lua's mark of a file) loses a leading UTF-8
// byte-order mark, as Lua's loadfile skips it. Returns LUA_OK with the
// function on the stack top, or Lua's status with the error message there;
// raises no Lua error.
int loadTextChunk(lua_State* state, const char* text, size_t size, const char* chunkName, const char* mode = "t");

// Sets the chunk loaders of the scripts' globals, after the base library:
// - load (chunk [, name [, mode [, env]]]) and loadstring (the same, as in
//   5.2): text only; a precompiled chunk gives nil and "attempt to load a
//   binary chunk", whatever the mode; a reader function is read through the
//   base library's load, in mode "t";
// - loadfile (name [, mode [, env]]): the file read through the program's
//   file access (disk, then the memory files); nil and the message when it
//   cannot be read or compiled;
// - dofile (name): loadfile, then runs the chunk and returns its results; an
//   error of either is a Lua error;
// - require (name): runs the file once per name compared in lower case
//   (logged as "Loading lua package : <name>"); a failed load is not
//   recorded, so a later require tries again.
// Chunk names are the file names as given, marked as files ("@name": errors
// read "name.lua:3: ...", as Lua's own loaders name them).
void openScriptLoaders(CLuaState& state);

}  // namespace Util
