// Rotation quaternion (w, x, y, z), the scalar part first.
#pragma once

#include <cmath>
#include <type_traits>

#include "util/matrix.h"

namespace Util {

struct CQuat {
  float w, x, y, z;

  // Default-constructed quaternions are (0, 0, 0, 0).
  constexpr CQuat() : w(0.0f), x(0.0f), y(0.0f), z(0.0f) {}
  constexpr CQuat(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}

  // The matrix of a unit quaternion, rows
  //   (1 - 2y² - 2z², 2xy + 2wz, 2xz - 2wy),
  //   (2xy - 2wz, 1 - 2x² - 2z², 2yz + 2wx),
  //   (2xz + 2wy, 2yz - 2wx, 1 - 2x² - 2y²).
  // Applied to column vectors it rotates by the conjugate of the quaternion;
  // stored frames and the segment frame rely on exactly this matrix.
  CMatrix3 toMatrix3() const {
    const float xx = 2.0f * x * x, yy = 2.0f * y * y, zz = 2.0f * z * z;
    const float xy = 2.0f * x * y, xz = 2.0f * x * z, yz = 2.0f * y * z;
    const float wx = 2.0f * w * x, wy = 2.0f * w * y, wz = 2.0f * w * z;
    return CMatrix3(1.0f - yy - zz, xy + wz, xz - wy,  //
                    xy - wz, 1.0f - xx - zz, yz + wx,  //
                    xz + wy, yz - wx, 1.0f - xx - yy);
  }

  // Four-component dot product.
  static float dot(const CQuat& a, const CQuat& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }
  float norm() const { return std::sqrt(dot(*this, *this)); }

  // Stored as w, x, y, z (four little-endian floats).
  void serial(IMStream& stream);
};

// Component-wise sum and scaling, as four-vectors.
inline CQuat operator+(const CQuat& a, const CQuat& b) { return CQuat(a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z); }
inline CQuat operator*(const CQuat& q, float s) { return CQuat(q.w * s, q.x * s, q.y * s, q.z * s); }
inline CQuat operator*(float s, const CQuat& q) { return q * s; }

inline bool operator==(const CQuat& a, const CQuat& b) { return a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator!=(const CQuat& a, const CQuat& b) { return !(a == b); }

static_assert(sizeof(CQuat) == 16 && std::is_trivially_copyable<CQuat>::value, "CQuat layout");

}  // namespace Util
