// A cast of an integer or bool value to a matrix (`(float4x4)1`, `(float2x2)k` with `int k`,
// `(float3x3)(c > 0)`) gives the value in every element, as the platform compiler gives it. The
// front end folds such a cast of a constant from memory it never wrote and refuses one of a
// variable, while it casts a float scalar, and any vector, right: so the operand of every cast to
// a matrix type that is not plainly a float (a float literal or variable, a float constructor or
// cast) is multiplied by 1.0 first (`(float4x4)(1 * 1.0)`), which makes it a float of the same
// value and shape; where the operand was a float already (a struct member, a call's result), the
// product is removed again from the front end's output (products_by_one.h).
#pragma once

#include <string>

namespace Driver3D {
namespace Hlsl {

// `text` (lines kept) with the operands of casts to matrix types made floats.
std::string castToMatricesFromFloats(const std::string& text);

}  // namespace Hlsl
}  // namespace Driver3D
