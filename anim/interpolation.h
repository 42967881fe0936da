// Interpolation of track values: linear for floats and vectors, spherical for
// quaternions.
#pragma once

#include "util/quat.h"
#include "util/vector.h"

namespace Anim {

// Spherical interpolation from q0 (f = 0) to q1 (f = 1), along the arc that
// the four-dimensional dot product d (clamped to [-1, 1]) gives: no sign flip
// towards the shorter arc, so a negative d goes the long way round. When
// 1 - d <= 0.08 the two are blended linearly instead. Opposite keys (d at -1,
// where sin of the angle vanishes) turn through a quaternion perpendicular to
// q0, so the result stays defined and of q0's length. Not normalised.
Util::CQuat slerp(const Util::CQuat& q0, const Util::CQuat& q1, float f);

// The same, normalised (times 1 / length; a zero result stays zero).
Util::CQuat slerpNormed(const Util::CQuat& q0, const Util::CQuat& q1, float f);

// (1 - f) a + f b, per component.
inline float lerpValue(float a, float b, float f) { return (1.0f - f) * a + f * b; }
inline Util::CVector lerpValue(const Util::CVector& a, const Util::CVector& b, float f) {
  const float g = 1.0f - f;
  return Util::CVector(g * a.x + f * b.x, g * a.y + f * b.y, g * a.z + f * b.z);
}
// Keyed and sampled quaternion tracks interpolate spherically, then normalise.
inline Util::CQuat lerpValue(const Util::CQuat& a, const Util::CQuat& b, float f) { return slerpNormed(a, b, f); }

}  // namespace Anim
