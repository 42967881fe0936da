// An integer quotient or remainder by zero has no value (the front end leaves such a division of
// constants unfolded, and the optimiser would fold one to 0): a program with one whose divisor is
// 0 on the optimiser's paths (a constant, a local, a branch, a helper's parameter, a loop's
// counter) is refused, as one with a float constant that folds to infinity on them is.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class TIntermNode;  // glslang's tree node (declared outside its namespace)

namespace spvtools {
class Optimizer;
}

namespace Driver3D {
namespace Hlsl {

// The line of the first integer '/', '%', '/=' or '%=' of the front end's tree whose divisor is a
// constant with a zero component (0: none).
int integerDivisionByZeroLine(TIntermNode* root);

// Whether an integer division of the module has a divisor with a zero component once the passes
// `registerPasses` registers have run on it (helpers inlined, branches and constants folded). The
// optimiser folds such a division to 0, so a copy of the module stores each divisor into an output
// of its own first, which the passes keep and fold as they fold the divisor. Modules without
// integer divisions are answered without running the passes.
bool dividesIntegersByZeroOnceFolded(const std::vector<uint32_t>& spirv,
                                     const std::function<bool(spvtools::Optimizer&)>& registerPasses);

}  // namespace Hlsl
}  // namespace Driver3D
