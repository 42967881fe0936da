// Integer and bool types in the forms the front end cannot take or the constant table leaves out.
// - The constant table lists float constants only, as the backend enters them: a constant of an
//   integer or bool type (`int`, `uint`, `dword`, `bool`, their vectors, matrices and arrays)
//   declared at file scope is one no caller can set, so it becomes a `static` of the value it is
//   declared with (0 without an initialiser) and the program reads that value. A struct constant
//   is listed whole, its integer and bool members with it.
// - The front end holds a matrix of `int` or `uint` as a float matrix of integers (their quotients
//   truncate): matrices of the other integer scalars are written with those (`dword2x2` ->
//   `uint2x2`). It holds a bool matrix as a float matrix of 0 and 1, whose elements, rows and
//   swizzles it reads as bools beside integers; the value a bool matrix is initialised with,
//   assigned, constructed or cast from goes through a conversion written here that holds 1 where
//   the value is not 0, 0 elsewhere.
// - A loop whose header reads such a constant (`int n; ... for (int i = 0; i < n; i++)`) is
//   refused (X3511): the caller would set its bound, and the profiles have no loops. A `const`
//   or `static` global is a bound of the program's own.
#pragma once

#include "hlsl/expression_checks.h"
#include "hlsl/source_declarations.h"
#include "hlsl/source_tokens.h"

#include <string>

namespace Driver3D {
namespace Hlsl {

// `text` (lines kept) with both rewrites made.
std::string rewriteIntegerTypes(const std::string& text);

// The scalar a swizzle of several elements of the matrix named at token `name` reads as
// (`m._m00_m11` of an `int2x2` is an `int2`): "int" or "uint" for a matrix of integers, so that
// its quotients truncate; "bool" for a bool matrix; "float" for any other.
std::string matrixSwizzleScalar(const TTokens& code, const TDeclarations& declarations, size_t name);

// The first loop whose header reads an integer or bool constant the caller would set.
// `declarations`: readDeclarations(code).
TSourceRefusal checkIntegerLoopBounds(const TTokens& code, const TDeclarations& declarations);

}  // namespace Hlsl
}  // namespace Driver3D
