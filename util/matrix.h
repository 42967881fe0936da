// Single-precision matrices. CMatrix3 and CMatrix34 are row-major and multiply
// column vectors (v' = M v), so the columns of the 3 x 3 part are the images of
// the x, y and z axes, called I, J and K. CMatrix4 is row-major with the
// translation in its fourth column; the device's row-vector form is its
// transpose.
#pragma once

#include <array>
#include <type_traits>

#include "util/vector.h"

namespace Util {

struct CMatrix3 {
  // Element (r, c) at index 3 r + c.
  float m[9];

  // Default-constructed matrices are all zeros.
  constexpr CMatrix3() : m{} {}
  constexpr CMatrix3(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8)
      : m{m0, m1, m2, m3, m4, m5, m6, m7, m8} {}

  float operator()(int r, int c) const { return m[3 * r + c]; }
  float& operator()(int r, int c) { return m[3 * r + c]; }

  // (a b)(r, c) = sum over k of a(r, k) b(k, c).
  static CMatrix3 multiply(const CMatrix3& a, const CMatrix3& b) {
    CMatrix3 p;
    for (int r = 0; r < 3; ++r) {
      const float* row = a.m + 3 * r;
      for (int c = 0; c < 3; ++c) p.m[3 * r + c] = row[0] * b.m[c] + row[1] * b.m[3 + c] + row[2] * b.m[6 + c];
    }
    return p;
  }
  static CMatrix3 add(const CMatrix3& a, const CMatrix3& b) {
    CMatrix3 s;
    for (int i = 0; i < 9; ++i) s.m[i] = a.m[i] + b.m[i];
    return s;
  }
  static CMatrix3 subtract(const CMatrix3& a, const CMatrix3& b) {
    CMatrix3 d;
    for (int i = 0; i < 9; ++i) d.m[i] = a.m[i] - b.m[i];
    return d;
  }
  static CMatrix3 multiplyScalar(const CMatrix3& a, float s) {
    CMatrix3 p;
    for (int i = 0; i < 9; ++i) p.m[i] = a.m[i] * s;
    return p;
  }
  // Element-wise times 1 / s.
  static CMatrix3 divideScalar(const CMatrix3& a, float s) { return multiplyScalar(a, 1.0f / s); }
  // Exact equality of all nine elements.
  static bool equals(const CMatrix3& a, const CMatrix3& b) {
    for (int i = 0; i < 9; ++i)
      if (a.m[i] != b.m[i]) return false;
    return true;
  }

  // M v, v a column vector.
  CVector transform(const CVector& v) const {
    return CVector(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                   m[6] * v.x + m[7] * v.y + m[8] * v.z);
  }

  float det() const {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
  }
  // Adjugate over determinant, without a singularity test: a zero
  // determinant gives non-finite elements.
  CMatrix3 inverted() const;
  CMatrix3 transposed() const { return CMatrix3(m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]); }

  // The columns: the images of the x, y and z axes.
  CVector getI() const { return CVector(m[0], m[3], m[6]); }
  CVector getJ() const { return CVector(m[1], m[4], m[7]); }
  CVector getK() const { return CVector(m[2], m[5], m[8]); }
  void setI(const CVector& v) { setColumn(0, v.x, v.y, v.z); }
  void setJ(const CVector& v) { setColumn(1, v.x, v.y, v.z); }
  void setK(const CVector& v) { setColumn(2, v.x, v.y, v.z); }
  void setI(float x, float y, float z) { setColumn(0, x, y, z); }
  void setJ(float x, float y, float z) { setColumn(1, x, y, z); }
  void setK(float x, float y, float z) { setColumn(2, x, y, z); }
  // Sets the three columns.
  void setRot(const CVector& i, const CVector& j, const CVector& k) {
    setI(i);
    setJ(j);
    setK(k);
  }
  // Diagonal (v.x, v.y, v.z), every other element 0.
  void setScale(const CVector& v) { *this = CMatrix3(v.x, 0.0f, 0.0f, 0.0f, v.y, 0.0f, 0.0f, 0.0f, v.z); }
  void setIdentity();

  // Stored as the nine floats in memory order.
  void serial(IMStream& stream);

 private:
  void setColumn(int c, float x, float y, float z) {
    m[c] = x;
    m[3 + c] = y;
    m[6 + c] = z;
  }
};

inline CMatrix3 operator*(const CMatrix3& a, const CMatrix3& b) { return CMatrix3::multiply(a, b); }
inline CVector operator*(const CMatrix3& a, const CVector& v) { return a.transform(v); }
inline CMatrix3 operator+(const CMatrix3& a, const CMatrix3& b) { return CMatrix3::add(a, b); }
inline CMatrix3 operator-(const CMatrix3& a, const CMatrix3& b) { return CMatrix3::subtract(a, b); }
inline CMatrix3 operator*(const CMatrix3& a, float s) { return CMatrix3::multiplyScalar(a, s); }
inline CMatrix3 operator*(float s, const CMatrix3& a) { return CMatrix3::multiplyScalar(a, s); }
inline CMatrix3 operator/(const CMatrix3& a, float s) { return CMatrix3::divideScalar(a, s); }
inline bool operator==(const CMatrix3& a, const CMatrix3& b) { return CMatrix3::equals(a, b); }
inline bool operator!=(const CMatrix3& a, const CMatrix3& b) { return !CMatrix3::equals(a, b); }

// The 3 x 3 identity; its rows are g_axisX, g_axisY and g_axisZ.
inline constexpr CMatrix3 g_identityMatrix3(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);

inline void CMatrix3::setIdentity() { *this = g_identityMatrix3; }

// Rotations by an angle in radians about one axis, and the Euler rotation
// zRotation3 (v.z) yRotation3 (v.y) xRotation3 (v.x).
CMatrix3 xRotation3(float angle);  // rows (1, 0, 0), (0, c, -s), (0, s, c)
CMatrix3 yRotation3(float angle);  // rows (c, 0, s), (0, 1, 0), (-s, 0, c)
CMatrix3 zRotation3(float angle);  // rows (c, -s, 0), (s, c, 0), (0, 0, 1)
CMatrix3 eulerMatrix3(const CVector& angles);

// Affine transform p' = m p + t.
struct CMatrix34 {
  CMatrix3 m;
  CVector t;

  // Default-constructed transforms are all zeros (not the identity).
  constexpr CMatrix34() = default;
  constexpr CMatrix34(const CMatrix3& m_, const CVector& t_) : m(m_), t(t_) {}

  CVector transformPoint(const CVector& p) const { return m.transform(p) + t; }

  // Apply b, then a: m = a.m b.m, t = a.m b.t + a.t.
  static CMatrix34 multiply(const CMatrix34& a, const CMatrix34& b) {
    return CMatrix34(CMatrix3::multiply(a.m, b.m), a.m.transform(b.t) + a.t);
  }
  static CMatrix34 add(const CMatrix34& a, const CMatrix34& b) { return CMatrix34(a.m + b.m, a.t + b.t); }
  static CMatrix34 subtract(const CMatrix34& a, const CMatrix34& b) { return CMatrix34(a.m - b.m, a.t - b.t); }
  // All twelve elements times s, or times 1 / s.
  static CMatrix34 multiplyScalar(const CMatrix34& a, float s) { return CMatrix34(a.m * s, a.t * s); }
  static CMatrix34 divideScalar(const CMatrix34& a, float s) { return multiplyScalar(a, 1.0f / s); }
  // Exact equality of m, then t.
  static bool equals(const CMatrix34& a, const CMatrix34& b) { return CMatrix3::equals(a.m, b.m) && a.t == b.t; }

  // General inverse: m' = m.inverted (), t' = -(m' t). inverse () in place.
  CMatrix34 inverted() const {
    const CMatrix3 mi = m.inverted();
    return CMatrix34(mi, -mi.transform(t));
  }
  void inverse() { *this = inverted(); }
  // The inverse of a rigid transform: m' = transpose of m, t' = -(m' t).
  // transpose () in place.
  CMatrix34 transposed() const {
    const CMatrix3 mt = m.transposed();
    return CMatrix34(mt, -mt.transform(t));
  }
  void transpose() { *this = transposed(); }

  void setRot(const CMatrix3& rot) { m = rot; }
  void setRot(const CVector& i, const CVector& j, const CVector& k) { m.setRot(i, j, k); }
  void setTrans(const CVector& v) { t = v; }
  void setTrans(float x, float y, float z) { t.set(x, y, z); }
  // m = diagonal (v.x, v.y, v.z); t unchanged.
  void setScale(const CVector& v) { m.setScale(v); }
  // m = identity, t = 0.
  void setIdentity() {
    m.setIdentity();
    t = g_zeroVector;
  }

  // Three 4-float rows (row i of m, then t component i): the layout of three
  // shader constant registers.
  std::array<float, 12> toRows3x4() const {
    return {m.m[0], m.m[1], m.m[2], t.x, m.m[3], m.m[4], m.m[5], t.y, m.m[6], m.m[7], m.m[8], t.z};
  }

  // The mirror through the plane n . p + d = 0 (n of unit length):
  // m = I - 2 n n^T, t = -2 d n.
  void setReflection(const CVector& n, float d);

  // A frame along the segment from start to end. With a = the unit vector
  // from start to end and c = a . up: u = normed (up - c a), or, when up is
  // parallel to a (|1 - |c|| < 0.0001), u = -sign (c) fallback. The columns
  // are u x a, u, a; t = start. The rotation is then turned about a by angle:
  // m = CQuat (cos (angle / 2), sin (angle / 2) a).toMatrix3 () m.
  void setSegmentFrame(const CVector& start, const CVector& end, float angle, const CVector& up,
                       const CVector& fallback);

  // Stored as m (nine floats), then t (three floats).
  void serial(IMStream& stream);
};

inline CMatrix34 operator*(const CMatrix34& a, const CMatrix34& b) { return CMatrix34::multiply(a, b); }
inline CVector operator*(const CMatrix34& a, const CVector& p) { return a.transformPoint(p); }
inline CMatrix34 operator+(const CMatrix34& a, const CMatrix34& b) { return CMatrix34::add(a, b); }
inline CMatrix34 operator-(const CMatrix34& a, const CMatrix34& b) { return CMatrix34::subtract(a, b); }
inline CMatrix34 operator*(const CMatrix34& a, float s) { return CMatrix34::multiplyScalar(a, s); }
inline CMatrix34 operator*(float s, const CMatrix34& a) { return CMatrix34::multiplyScalar(a, s); }
inline CMatrix34 operator/(const CMatrix34& a, float s) { return CMatrix34::divideScalar(a, s); }
inline bool operator==(const CMatrix34& a, const CMatrix34& b) { return CMatrix34::equals(a, b); }
inline bool operator!=(const CMatrix34& a, const CMatrix34& b) { return !CMatrix34::equals(a, b); }

// The identity transform: m the 3 x 3 identity, t the zero vector.
inline constexpr CMatrix34 g_identityMatrix34(g_identityMatrix3, g_zeroVector);

struct CMatrix4 {
  // Element (r, c) at index 4 r + c.
  float m[16];

  // Default-constructed matrices are all zeros.
  constexpr CMatrix4() : m{} {}
  constexpr CMatrix4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8, float m9,
                     float m10, float m11, float m12, float m13, float m14, float m15)
      : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}

  float operator()(int r, int c) const { return m[4 * r + c]; }
  float& operator()(int r, int c) { return m[4 * r + c]; }

  // (a b)(r, c) = sum over k of a(r, k) b(k, c).
  static CMatrix4 multiply(const CMatrix4& a, const CMatrix4& b) {
    CMatrix4 p;
    for (int r = 0; r < 4; ++r) {
      const float* row = a.m + 4 * r;
      for (int c = 0; c < 4; ++c)
        p.m[4 * r + c] = row[0] * b.m[c] + row[1] * b.m[4 + c] + row[2] * b.m[8 + c] + row[3] * b.m[12 + c];
    }
    return p;
  }
  // Rows (m0, m1, m2, t.x), (m3, m4, m5, t.y), (m6, m7, m8, t.z), (0, 0, 0, 1).
  static CMatrix4 fromMatrix34(const CMatrix34& a) {
    const float* r = a.m.m;
    return CMatrix4(r[0], r[1], r[2], a.t.x, r[3], r[4], r[5], a.t.y, r[6], r[7], r[8], a.t.z, 0.0f, 0.0f, 0.0f, 1.0f);
  }

  // Cofactors over determinant, without a singularity test; invert () in place.
  CMatrix4 inverse() const;
  void invert() { *this = inverse(); }
  // The transpose: between this form and the device's row-vector form.
  CMatrix4 transposed() const {
    CMatrix4 t;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) t.m[4 * c + r] = m[4 * r + c];
    return t;
  }
  void setIdentity() { *this = CMatrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

  // Stored as the sixteen floats in memory order.
  void serial(IMStream& stream);
};

inline CMatrix4 operator*(const CMatrix4& a, const CMatrix4& b) { return CMatrix4::multiply(a, b); }
inline bool operator==(const CMatrix4& a, const CMatrix4& b) {
  for (int i = 0; i < 16; ++i)
    if (a.m[i] != b.m[i]) return false;
  return true;
}
inline bool operator!=(const CMatrix4& a, const CMatrix4& b) { return !(a == b); }

static_assert(sizeof(CMatrix3) == 36 && std::is_trivially_copyable<CMatrix3>::value, "CMatrix3 layout");
static_assert(sizeof(CMatrix34) == 48 && std::is_trivially_copyable<CMatrix34>::value, "CMatrix34 layout");
static_assert(sizeof(CMatrix4) == 64 && std::is_trivially_copyable<CMatrix4>::value, "CMatrix4 layout");

}  // namespace Util
