// An integer quotient or remainder by zero has no value (the front end leaves such a division of
// constants unfolded, and the optimiser would fold one to 0): a program with one whose divisor is
// a constant is refused at its line, and one whose divisor is a local holding a constant zero at
// the entry, as a float constant that folds to infinity is.
#pragma once

#include <cstdint>
#include <vector>

class TIntermNode;  // glslang's tree node (declared outside its namespace)

namespace Driver3D {
namespace Hlsl {

// The line of the first integer '/', '%', '/=' or '%=' of the front end's tree whose divisor is a
// constant with a zero component (0: none).
int integerDivisionByZeroLine(TIntermNode* root);

// Whether the module (as the front end writes it, before optimisation) divides integers by a
// constant with a zero component once its locals are values: `int d = 0; ... a / d`.
bool dividesIntegersByALocalZero(const std::vector<uint32_t>& spirv);

}  // namespace Hlsl
}  // namespace Driver3D
