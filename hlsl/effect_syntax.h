// Effect-file syntax in a program's source: annotations (`< ... >` after a declarator or its
// semantic), `technique` blocks with their passes, `sampler_state` bodies (the sampler keeps its
// declaration and register binding) and the globals only an effect can use (`string`, `texture`,
// `VertexShader` and `PixelShader` objects). None of it matters to a program's entry, so the
// source steps skip it and the front end never sees it.
#pragma once

#include "hlsl/source_tokens.h"

#include <map>
#include <string>
#include <vector>

namespace Driver3D {
namespace Hlsl {

struct TEffectSyntax {
  std::vector<bool> skipped;                   // by token of the whole stream
  std::map<std::string, std::string> objects;  // effect-only global -> its type
};

TEffectSyntax findEffectSyntax(const TTokens& tokens);

}  // namespace Hlsl
}  // namespace Driver3D
