// A fold of constants that leaves the float range (`1e38 * 10`, `0.0 / 0.0` in a constant
// expression) gives infinity or NaN, which no constant register can be defined with: a program
// whose optimised module still computes with such a constant is refused at the line where the
// front end folded it, or at the entry where the optimiser did.
#pragma once

#include <cstdint>
#include <vector>

class TIntermNode;  // glslang's tree node (declared outside its namespace)

namespace Driver3D {
namespace Hlsl {

// The line of the first float constant of the front end's tree that is NaN or that a float holds
// only as infinity (0: none).
int nonFiniteConstantLine(TIntermNode* root);

// Whether the module defines a 32-bit float constant that is infinite or NaN.
bool hasNonFiniteConstant(const std::vector<uint32_t>& spirv);

}  // namespace Hlsl
}  // namespace Driver3D
