#include "anim/interpolation.h"

#include <cmath>

namespace Anim {

using Util::CQuat;

namespace {
// Below this |sin a| the two keys are opposite and the slerp formula divides
// by (almost) zero.
constexpr float kOppositeSin = 1e-4f;
}  // namespace

CQuat slerp(const CQuat& q0, const CQuat& q1, float f) {
  float d = CQuat::dot(q0, q1);
  if (d > 1.0f) d = 1.0f;
  if (d < -1.0f) d = -1.0f;
  if (1.0f - d > 0.08f) {
    const float a = std::acos(d);
    const float s = std::sin(a);
    if (std::fabs(s) >= kOppositeSin) {
      const float inv = 1.0f / s;
      return q0 * (std::sin((1.0f - f) * a) * inv) + q1 * (std::sin(f * a) * inv);
    }
    // q1 = -q0 (up to rounding): half a turn through p, perpendicular to q0,
    // reaching -q0 at f = 1.
    const CQuat p(-q0.x, q0.w, -q0.z, q0.y);
    const float angle = f * 3.14159265358979f;
    return q0 * std::cos(angle) + p * std::sin(angle);
  }
  return q0 * (1.0f - f) + q1 * f;
}

CQuat slerpNormed(const CQuat& q0, const CQuat& q1, float f) {
  const CQuat q = slerp(q0, q1, f);
  const float length = q.norm();
  return length > 0.0f ? q * (1.0f / length) : q;
}

}  // namespace Anim
