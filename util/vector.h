// Single-precision 3- and 4-component vectors: points, directions, Euler
// angles, homogeneous coordinates. Plain values, copied freely; every hot
// operation is inline and works by value.
#pragma once

#include <cmath>
#include <type_traits>

namespace Util {

class IMStream;
struct CMatrix4;

struct CVector {
  float x, y, z;

  // Default-constructed vectors are (0, 0, 0).
  constexpr CVector() : x(0.0f), y(0.0f), z(0.0f) {}
  constexpr CVector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  void set(float x_, float y_, float z_) {
    x = x_;
    y = y_;
    z = z_;
  }

  // Component i (0 = x, 1 = y, 2 = z).
  float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }

  static float dot(const CVector& a, const CVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // The same sum formed in double precision (x, y, z in that order) and not
  // rounded to float: lengths and distances that must round only once.
  static double dotDouble(const CVector& a, const CVector& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
  }
  static CVector cross(const CVector& a, const CVector& b) {
    return CVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  }
  static CVector add(const CVector& a, const CVector& b) { return CVector(a.x + b.x, a.y + b.y, a.z + b.z); }
  static CVector subtract(const CVector& a, const CVector& b) { return CVector(a.x - b.x, a.y - b.y, a.z - b.z); }
  // a (1 - t) + b t.
  static CVector blend(const CVector& a, const CVector& b, float t) {
    const float u = 1.0f - t;
    return CVector(a.x * u + b.x * t, a.y * u + b.y * t, a.z * u + b.z * t);
  }
  // Lexicographic order: x decides, then y on equal x, then z on equal y.
  // Equal vectors are not less.
  static bool lessThan(const CVector& a, const CVector& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
  }

  float norm2() const { return x * x + y * y + z * z; }
  float norm() const { return std::sqrt(norm2()); }

  // Divides by the length in place; a zero vector stays unchanged.
  void normalize() {
    const float length = norm();
    if (length == 0.0f) return;
    x /= length;
    y /= length;
    z /= length;
  }
  // The components times the float 1 / length; a zero vector comes back
  // unchanged.
  CVector normed() const {
    const float length = norm();
    if (length == 0.0f) return *this;
    const float inv = 1.0f / length;
    return CVector(x * inv, y * inv, z * inv);
  }

  // Component-wise maximum with other, or this = component-wise max (a, b).
  void setMax(const CVector& other) { setMax(*this, other); }
  void setMax(const CVector& a, const CVector& b) {
    x = a.x > b.x ? a.x : b.x;
    y = a.y > b.y ? a.y : b.y;
    z = a.z > b.z ? a.z : b.z;
  }
  // The same with the minimum.
  void setMin(const CVector& other) { setMin(*this, other); }
  void setMin(const CVector& a, const CVector& b) {
    x = a.x < b.x ? a.x : b.x;
    y = a.y < b.y ? a.y : b.y;
    z = a.z < b.z ? a.z : b.z;
  }

  CVector& operator+=(const CVector& v) { return *this = add(*this, v); }
  CVector& operator-=(const CVector& v) { return *this = subtract(*this, v); }
  CVector& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  CVector& operator/=(float s) { return *this *= 1.0f / s; }
  CVector operator-() const { return CVector(-x, -y, -z); }

  // Stored as x, y, z (three little-endian floats).
  void serial(IMStream& stream);
};

inline CVector operator+(const CVector& a, const CVector& b) { return CVector::add(a, b); }
inline CVector operator-(const CVector& a, const CVector& b) { return CVector::subtract(a, b); }
inline CVector operator*(const CVector& v, float s) { return CVector(v.x * s, v.y * s, v.z * s); }
inline CVector operator*(float s, const CVector& v) { return v * s; }
// Each component times 1 / s.
inline CVector operator/(const CVector& v, float s) { return v * (1.0f / s); }
inline bool operator==(const CVector& a, const CVector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator!=(const CVector& a, const CVector& b) { return !(a == b); }
inline bool operator<(const CVector& a, const CVector& b) { return CVector::lessThan(a, b); }

// (r cos b cos a, r sin b, r cos b sin a): a turns about the y axis, b is the
// elevation above the x-z plane.
CVector polarCoordsToVector3(float a, float b, float r);

struct CVector4 {
  float x, y, z, w;

  // Default-constructed vectors are (0, 0, 0, 0).
  constexpr CVector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
  constexpr CVector4(float x_, float y_, float z_, float w_ = 1.0f) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr CVector4(const CVector& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

  CVector xyz() const { return CVector(x, y, z); }

  // The row vector v times m: result j = x m(0, j) + y m(1, j) + z m(2, j) + w m(3, j).
  static CVector4 transform(const CVector4& v, const CMatrix4& m);

  // Stored as x, y, z, w (four little-endian floats).
  void serial(IMStream& stream);
};

inline CVector4 operator*(const CVector4& v, float s) { return CVector4(v.x * s, v.y * s, v.z * s, v.w * s); }
inline CVector4 operator*(float s, const CVector4& v) { return v * s; }
inline bool operator==(const CVector4& a, const CVector4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
inline bool operator!=(const CVector4& a, const CVector4& b) { return !(a == b); }
// The order of CVector::lessThan on x, y, z; w takes no part.
inline bool operator<(const CVector4& a, const CVector4& b) { return CVector::lessThan(a.xyz(), b.xyz()); }

// Shared constants: the zero vector and the unit axes (the rows of the 3 x 3
// identity). Constant-initialised, so usable from any static initialiser.
inline constexpr CVector g_zeroVector(0.0f, 0.0f, 0.0f);
inline constexpr CVector g_axisX(1.0f, 0.0f, 0.0f);
inline constexpr CVector g_axisY(0.0f, 1.0f, 0.0f);
inline constexpr CVector g_axisZ(0.0f, 0.0f, 1.0f);

// Stored files and the device rely on these exact layouts.
static_assert(sizeof(CVector) == 12 && std::is_trivially_copyable<CVector>::value, "CVector layout");
static_assert(sizeof(CVector4) == 16 && std::is_trivially_copyable<CVector4>::value, "CVector4 layout");

}  // namespace Util
