// A product by the constant 1.0 is its other operand, exactly (x * 1 = x for every float, zeros,
// infinities and NaNs too). The source step that makes the operand of a cast to a matrix a float
// (matrix_casts.h) multiplies an operand it cannot see the type of by 1.0; for a float matrix the
// optimiser keeps that product (one multiply per element), so it is removed from the front end's
// SPIR-V before the optimiser runs, and a float operand compiles as if it had not been touched.
#pragma once

#include <cstdint>
#include <vector>

namespace Driver3D {
namespace Hlsl {

// Removes every OpFMul, OpVectorTimesScalar and OpMatrixTimesScalar one of whose factors is the
// float constant 1.0 (a scalar, or a composite of 1.0 of the result's type) and whose other
// factor has the result's type: its uses read the other factor. The module is left as it was when
// it has none (or does not parse).
void removeProductsByOne(std::vector<uint32_t>& spirv);

}  // namespace Hlsl
}  // namespace Driver3D
