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
class ValidatorOptions;
}  // namespace spvtools

namespace Driver3D {
namespace Hlsl {

// The line of the first integer '/', '%', '/=' or '%=' of the front end's tree whose divisor is a
// constant with a zero component (0: none).
int integerDivisionByZeroLine(TIntermNode* root);

// An integer division of a module: its result id and its opcode.
struct TIntegerDivision {
  uint32_t id;
  uint32_t op;
};

// The integer divisions of `spirv`, in its order.
std::vector<TIntegerDivision> integerDivisionsOf(const std::vector<uint32_t>& spirv);

// The integer division of the module (its result id; 0: none) that has a divisor with a zero
// component once the passes `registerPasses` registers have run on it (helpers inlined, branches
// and constants folded). The optimiser folds such a division to 0, so a copy of the module stores
// each divisor into an output of its own first, which the passes keep and fold as they fold the
// divisor. Modules without integer divisions are answered without running the passes. The passes
// only run on a module that `validation` accepts (they may crash on an invalid one): an invalid
// module answers 0 and is refused by the compile's own optimisation, which validates it.
uint32_t integerDivisionByZeroOnceFolded(const std::vector<uint32_t>& spirv,
                                         const std::function<bool(spvtools::Optimizer&)>& registerPasses,
                                         const spvtools::ValidatorOptions& validation);

// The line of the division `id` of `divisions` (the module as the front end wrote it from the tree
// `root`): the tree's integer divisions, in the order the front end writes them (operands before
// the operation), paired one to one with `divisions`. 0 when they do not pair (the same count
// and kinds) or `id` is not among them (the module was rewritten before the check: a program
// with loops is inlined and legalised first).
int integerDivisionLine(TIntermNode* root, const std::vector<TIntegerDivision>& divisions, uint32_t id);

}  // namespace Hlsl
}  // namespace Driver3D
