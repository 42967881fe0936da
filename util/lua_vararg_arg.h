// Lua 5.0's implicit "arg" table of vararg functions, on a Lua 5.2 compiler.
//
// In 5.0 a function declared with "..." finds its extra arguments in a local
// table arg = {n = <count>, ...}; 5.2 only has the "..." expression. The text
// of a chunk is rewritten before it is compiled: every vararg function whose
// body names arg and does not use "..." itself (the rule of 5.1's
// compatibility mode) gets, right after its parameter list and on the same
// line, the declaration of that table. Line numbers in messages stay those of
// the original text.
#pragma once

#include <cstddef>
#include <string>

namespace Util {

// The name of the chunk-level local through which the declarations count the
// arguments; the loader binds it to a native that returns its argument count,
// so the declarations work in any environment a script gives the function.
inline constexpr const char* kVarargCountName = "__vararg_count50";

// Returns false when the text needs no change (the common case). Otherwise
// out is the rewritten chunk: a function of two parameters (the counting
// native and the for helper of lua_source50.h) that returns the script's own
// chunk as a vararg function:
//   local <count>, <forin> = ...; return function(...) <text with declarations>
//   end
// The loader compiles it, calls it once with the native, and uses the result.
bool addVarargArgTables(const char* text, size_t size, std::string& out);

}  // namespace Util
