// Lua 5.0 source constructs that the 5.2 compiler reads otherwise, fitted to
// it before a chunk is compiled (line numbers stay those of the original):
//
// - `for k, v in t do` over a table: 5.0 iterated the table with next; 5.2
//   calls the value. Every generic for's expression list is passed through
//   a chunk-level helper that returns (next, t, nil) for a table without a
//   "__call" metamethod and the values unchanged otherwise.
// - Nested long strings and long comments (`[[a [[b]] c]]`): 5.0 nested
//   level-0 brackets; such a bracket is rewritten with a level of "=" that
//   its contents do not use.
#pragma once

#include <cstddef>
#include <string>

namespace Util {

// The chunk-level local through which the rewritten for loops reach their
// helper; the loader binds it with the vararg counter (lua_vararg_arg.h).
inline constexpr const char* kForInName = "__forin50";

// Rewrites the level-0 long brackets that nest into brackets of a level of
// their own. False (out untouched) when none nests or one is not closed.
bool nestLongBrackets(const char* text, size_t size, std::string& out);

// Wraps every generic for's expression list in the helper call. False (out
// untouched) when the text has no generic for.
bool wrapGenericFors(const char* text, size_t size, std::string& out);

// The text as the loader compiles it: the for loops wrapped, then the vararg
// arg tables added (lua_vararg_arg.h), with nestBrackets the nested brackets
// first. When anything changed, out is a chunk of two parameters (the vararg
// counter and the for helper) that returns the script's chunk:
//   local <count>, <forin> = ...; return function(...) <text>
//   end
bool rewriteLua50Chunk(const char* text, size_t size, bool nestBrackets, std::string& out);

// The header of the wrapped chunk.
std::string lua50ChunkHeader();

}  // namespace Util
