// SPIR-V has no vectors of one component and no matrices of one column, yet the front end writes
// HLSL's matrices of one row or one column (`float3x1`, `float1x3`, `float1x1`) with them. This
// step, run on the front end's module before the optimiser, makes such a module valid: a vector
// of one component becomes its scalar, a matrix of one column its column, a matrix of
// one-component columns a vector of its column count; the instructions on them become their
// vector and scalar forms (a product with such a matrix is a dot product or a scale).
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace Driver3D {
namespace Hlsl {

// Struct members (struct type id, member index) that were such matrices laid out one element per
// constant register: a column-major `float1xN` (a column a register) or a row-major `floatNx1`
// (a row a register). The others take one register, as the vector they became.
using TElementPerRegister = std::set<std::pair<uint32_t, uint32_t>>;

// Rewrites `spirv` in place; a module without such types is left as it is.
void narrowOneWideTypes(std::vector<uint32_t>& spirv, TElementPerRegister& elementPerRegister);

}  // namespace Hlsl
}  // namespace Driver3D
