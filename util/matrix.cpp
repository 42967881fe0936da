#include "util/matrix.h"

#include <cmath>

#include "util/quat.h"
#include "util/stream.h"

namespace Util {

CVector4 CVector4::transform(const CVector4& v, const CMatrix4& m) {
  const float* r0 = m.m;
  const float* r1 = m.m + 4;
  const float* r2 = m.m + 8;
  const float* r3 = m.m + 12;
  return CVector4(
      v.x * r0[0] + v.y * r1[0] + v.z * r2[0] + v.w * r3[0], v.x * r0[1] + v.y * r1[1] + v.z * r2[1] + v.w * r3[1],
      v.x * r0[2] + v.y * r1[2] + v.z * r2[2] + v.w * r3[2], v.x * r0[3] + v.y * r1[3] + v.z * r2[3] + v.w * r3[3]);
}

CMatrix3 CMatrix3::inverted() const {
  const float inv = 1.0f / det();
  return CMatrix3((m[4] * m[8] - m[5] * m[7]) * inv, (m[2] * m[7] - m[1] * m[8]) * inv,
                  (m[1] * m[5] - m[2] * m[4]) * inv,  //
                  (m[5] * m[6] - m[3] * m[8]) * inv, (m[0] * m[8] - m[2] * m[6]) * inv,
                  (m[2] * m[3] - m[0] * m[5]) * inv,  //
                  (m[3] * m[7] - m[4] * m[6]) * inv, (m[1] * m[6] - m[0] * m[7]) * inv,
                  (m[0] * m[4] - m[1] * m[3]) * inv);
}

CMatrix3 xRotation3(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return CMatrix3(1.0f, 0.0f, 0.0f, 0.0f, c, -s, 0.0f, s, c);
}

CMatrix3 yRotation3(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return CMatrix3(c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c);
}

CMatrix3 zRotation3(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return CMatrix3(c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f);
}

CMatrix3 eulerMatrix3(const CVector& angles) {
  return zRotation3(angles.z) * yRotation3(angles.y) * xRotation3(angles.x);
}

void CMatrix34::setReflection(const CVector& n, float d) {
  m = CMatrix3(1.0f - 2.0f * n.x * n.x, -2.0f * n.x * n.y, -2.0f * n.x * n.z,  //
               -2.0f * n.y * n.x, 1.0f - 2.0f * n.y * n.y, -2.0f * n.y * n.z,  //
               -2.0f * n.z * n.x, -2.0f * n.z * n.y, 1.0f - 2.0f * n.z * n.z);
  t = n * (-2.0f * d);
}

void CMatrix34::setSegmentFrame(const CVector& start, const CVector& end, float angle, const CVector& up,
                                const CVector& fallback) {
  const CVector a = (end - start).normed();
  const float c = CVector::dot(a, up);
  CVector u;
  if (std::fabs(1.0f - std::fabs(c)) < 0.0001f) {
    const float sign = c > 0.0f ? 1.0f : (c < 0.0f ? -1.0f : 0.0f);
    u = fallback * -sign;
  } else {
    u = (up - a * c).normed();
  }
  m.setRot(CVector::cross(u, a), u, a);
  t = start;
  const float s = std::sin(angle * 0.5f);
  m = CQuat(std::cos(angle * 0.5f), s * a.x, s * a.y, s * a.z).toMatrix3() * m;
}

// Inverse by cofactors: with the 2 x 2 minors s of the top two rows and c of
// the bottom two, det = s0 c5 - s1 c4 + s2 c3 + s3 c2 - s4 c1 + s5 c0.
CMatrix4 CMatrix4::inverse() const {
  const float* a = m;
  const float s0 = a[0] * a[5] - a[4] * a[1];
  const float s1 = a[0] * a[6] - a[4] * a[2];
  const float s2 = a[0] * a[7] - a[4] * a[3];
  const float s3 = a[1] * a[6] - a[5] * a[2];
  const float s4 = a[1] * a[7] - a[5] * a[3];
  const float s5 = a[2] * a[7] - a[6] * a[3];
  const float c5 = a[10] * a[15] - a[14] * a[11];
  const float c4 = a[9] * a[15] - a[13] * a[11];
  const float c3 = a[9] * a[14] - a[13] * a[10];
  const float c2 = a[8] * a[15] - a[12] * a[11];
  const float c1 = a[8] * a[14] - a[12] * a[10];
  const float c0 = a[8] * a[13] - a[12] * a[9];
  const float inv = 1.0f / (s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0);
  return CMatrix4((a[5] * c5 - a[6] * c4 + a[7] * c3) * inv,      //
                  (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv,     //
                  (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv,   //
                  (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv,   //
                  (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv,     //
                  (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv,      //
                  (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv,  //
                  (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv,    //
                  (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv,      //
                  (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv,     //
                  (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv,   //
                  (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv,    //
                  (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv,     //
                  (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv,      //
                  (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv,  //
                  (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv);
}

// Floats only: the memory image is the fields in order as little-endian
// floats, so one block transfer moves a whole value.
void CQuat::serial(IMStream& stream) { stream.serial(this, sizeof(*this)); }
void CMatrix3::serial(IMStream& stream) { stream.serial(this, sizeof(*this)); }
void CMatrix34::serial(IMStream& stream) { stream.serial(this, sizeof(*this)); }
void CMatrix4::serial(IMStream& stream) { stream.serial(this, sizeof(*this)); }

}  // namespace Util
