// Limits of the compile itself (not of a profile): how deep a program may nest and the stack the
// compile runs on. The front end's parser recurses once per bracket level, about 4 KB a level in
// an optimised build (measured: 4000 levels need 16 MB, 8000 need 32 MB); sanitizer builds take
// about three times as much, so the stack holds four times what the deepest accepted program needs.
// The optimiser's time grows with the square of how deep structures and arrays nest (measured:
// 1000 levels 0.6 s, 3000 levels 5 s, 10000 levels 130 s).
// An expression is a tree as deep as its chain of operators: the front end recurses once per
// operator of a chain (85000 terms of `t + t + ...` overflow 64 MB), and a chain of conditionals
// costs the optimiser the square of its length (measured: 1000 `?:` 0.5 s, 4000 2.7 s, 16000 59 s).
#pragma once

#include <cstddef>

namespace Driver3D {
namespace Hlsl {

struct TCompileLimits {
  size_t maxNesting;              // brackets open at once, after macro expansion
  size_t stackBytes;              // the stack of the thread a compile runs on
  size_t maxTypeNesting;          // structures and arrays inside one another (the constant block is one)
  size_t maxExpressionOperators;  // operators in one expression (a statement, or an initialiser's item)
  // Loops that return or kill inside are unrolled by the layer (unroll_returning_loops.h): at most
  // this many iterations a loop, as the platform compiler, and this many SPIR-V instructions of
  // copies in all (far more than the profiles' instruction slots).
  size_t maxUnrolledIterations;
  size_t maxUnrolledInstructions;
};

inline constexpr TCompileLimits kCompileLimits = {4096, size_t(64) << 20, 1024, 4096, 1024, 65536};

}  // namespace Hlsl
}  // namespace Driver3D
