// Expressions the compile refuses before the front end reads them, found on the code token
// stream (source_tokens.h, without directives and effect syntax):
// - more than kCompileLimits.maxExpressionOperators operators in one expression (X3000), member
//   accesses and commas counted: the front end recurses once per operator of a chain, and the
//   optimiser's time grows with the square of a chain of conditionals (compile_limits.h);
// - a write through a swizzle that names a component twice (`x.xzzx = ...`, `m._11_11 += ...`,
//   X3025), which the platform compiler refuses.
#pragma once

#include "hlsl/source_declarations.h"
#include "hlsl/source_tokens.h"

#include <string>

namespace Driver3D {
namespace Hlsl {

struct TSourceRefusal {
  size_t token = TTokens::npos;  // where it is reported; npos: nothing refused
  std::string code, message;
};

// `declarations`: readDeclarations(code).
TSourceRefusal checkExpressions(const TTokens& code, const TDeclarations& declarations);

}  // namespace Hlsl
}  // namespace Driver3D
