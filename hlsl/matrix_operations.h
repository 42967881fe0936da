// Operations on whole matrices that HLSL applies per component and the front end does not: a
// comparison of a matrix with a vector or one of another shape gives one bool there, `!m`,
// `m && n` and a matrix as a condition (`m ? a : b`) make matrices of bools, which the module
// cannot hold, and the intrinsic functions (`floor(m)`, `lerp(m, n, t)`, `abs(m)` ...) take no
// matrix. Each is refused (X3000) at its line, telling to apply it to the rows; `mul`,
// `transpose`, `determinant`, `rcp`, the arithmetic operators, conversions and comparisons of a
// matrix with one of its type or a scalar (`m == n`, `m > 0.5`: a float matrix of 1 and 0), which
// the front end does per component, are not.
#pragma once

#include <string>

class TIntermNode;  // glslang's tree node (declared outside its namespace)

namespace Driver3D {
namespace Hlsl {

// The first such operation in the front end's tree: its refusal's text (without the position)
// and its line; "" when there is none.
std::string findWholeMatrixOperation(TIntermNode* root, int& line);

// The refusal's text of a matrix as a condition.
std::string matrixConditionRefusal();

// The refusal of a vector condition of `?:` whose arms the front end cannot select by it.
std::string vectorConditionRefusal();

}  // namespace Hlsl
}  // namespace Driver3D
