// Source-level steps in front of the HLSL front end: rewrites of constructs the front end
// mistranslates, and refusals of constructs that would make it fail hard. Both keep every line
// where it was, so that error positions stay the caller's.
#pragma once

#include <map>
#include <string>

namespace Driver3D {
namespace Hlsl {

// `x._11_22_33` (a matrix swizzle of several elements of a named value) becomes
// `float3(x._11, x._22, x._33)`.
std::string expandMatrixSwizzles(const std::string& source);

// Constructs the front end cannot take: a `uniform` parameter of the entry point named like a
// global (X3003), a call of `noise` without a definition of that name (X4532). Returns false with
// the error in the platform compiler's form.
bool checkSource(const std::string& source, const std::string& entry, std::string& error);

// Globals the entry point writes (the platform compiler gives the function a local copy of a
// uniform it writes, initialised from the constant): each gets `T name = name;` at the start of
// the entry's body, on the same line, so the front end sees a local shadowing the constant.
std::string copyWrittenGlobals(const std::string& source, const std::string& entry);

// The old `for` scope rule: a variable declared in a `for` header and used after the loop (the
// platform compiler accepts it with a warning) is declared in front of the loop instead.
std::string hoistForVariables(const std::string& source);

// Constant registers the source binds explicitly: `: register(cN)`, or `: register(vs, cN)` /
// `: register(ps, cN)` (any profile name of the stage) for the stage being compiled.
std::map<std::string, unsigned> explicitConstantRegisters(const std::string& source, bool pixel);

// The source with those constant-register clauses blanked (the translator places constants
// itself; the front end would pack the block around them).
std::string withoutConstantRegisters(const std::string& source);

}  // namespace Hlsl
}  // namespace Driver3D
