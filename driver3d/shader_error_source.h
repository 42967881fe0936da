// HLSL compile errors read "SOURCE(line,col): error XNNNN: message", one error a line; callers
// find the X code after the position. A source compiled from text is named "memory", as the
// platform compiler names it. A caller that knows the source by a better name (a file, a
// scripted shader's program) puts that name in its place; the rest of each line is kept.
#pragma once

#include <string>

namespace Driver3D {

// The name the compilers give a source compiled from text.
constexpr const char* kTextSourceName = "memory";

// "memory(line,col)": the place of an error in a source compiled from text.
std::string textSourcePosition(int line, int column);

// `errors` with each line's leading "memory(LINE,COL)" reading "name(LINE,COL)"; other lines,
// and text elsewhere in a line, are left as they are.
std::string nameErrorSource(const std::string& errors, const std::string& name);

}  // namespace Driver3D
