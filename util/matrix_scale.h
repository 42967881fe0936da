// Uniform scaling of a whole affine transform under the name the shader
// parameters use for it.
#pragma once

#include "util/matrix.h"

namespace Util {

// All twelve values of a (its 3 x 3 part and its translation) times s.
inline CMatrix34 scaleMatrix34(const CMatrix34& a, float s) { return CMatrix34::multiplyScalar(a, s); }

}  // namespace Util
