// Vectors, matrices and quaternions: conventions and algebraic identities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "util/memory_stream.h"
#include "util/quat.h"

using namespace Util;

namespace {

constexpr float kEps = 1e-5f;

void expectNear(const CVector& a, const CVector& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void expectNear(const CMatrix3& a, const CMatrix3& b, float eps = kEps) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

void expectNear(const CMatrix34& a, const CMatrix34& b, float eps = kEps) {
  expectNear(a.m, b.m, eps);
  expectNear(a.t, b.t, eps);
}

void expectNear(const CMatrix4& a, const CMatrix4& b, float eps = kEps) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

// A rigid transform and a general affine one (shear and scale).
CMatrix34 rigid() { return CMatrix34(eulerMatrix3(CVector(0.3f, -1.1f, 2.0f)), CVector(4, -5, 6)); }
CMatrix34 affine() { return CMatrix34(CMatrix3(2, 0.5f, 0, 0, 3, -1, 1, 0, 0.25f), CVector(1, 2, 3)); }

}  // namespace

TEST(Vector, Arithmetic) {
  const CVector a(1, 2, 3), b(4, -5, 6);
  EXPECT_EQ(CVector::dot(a, b), 4.0f - 10.0f + 18.0f);
  // The double form keeps what a float sum loses: 2^24 + 1 is not a float.
  const CVector big(16777216.0f, 1.0f, 0.0f), ones(1, 1, 1);
  EXPECT_EQ(CVector::dot(big, ones), 16777216.0f);
  EXPECT_EQ(CVector::dotDouble(big, ones), 16777217.0);
  EXPECT_EQ(CVector::dotDouble(CVector(0.1f, 0.2f, 0.3f), ones), (double(0.1f) + double(0.2f)) + double(0.3f));
  EXPECT_EQ(CVector::cross(a, b), CVector(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4));
  EXPECT_EQ(CVector::cross(g_axisX, g_axisY), g_axisZ);
  EXPECT_EQ(a - b, CVector(-3, 7, -3));
  EXPECT_EQ(CVector::subtract(a, b), a - b);
  EXPECT_EQ(a + b, CVector(5, -3, 9));
  EXPECT_EQ(2.0f * a, CVector(2, 4, 6));
  EXPECT_EQ(a * 2.0f, CVector(2, 4, 6));
  EXPECT_EQ(CVector(2, 4, 8) / 4.0f, CVector(0.5f, 1, 2));
  EXPECT_EQ(a.norm2(), 14.0f);
  EXPECT_FLOAT_EQ(CVector(3, 4, 12).norm(), 13.0f);
  EXPECT_EQ(CVector::blend(a, b, 0.0f), a);
  EXPECT_EQ(CVector::blend(a, b, 1.0f), b);
  EXPECT_EQ(CVector::blend(CVector(0, 0, 0), CVector(2, 4, 6), 0.5f), CVector(1, 2, 3));
  EXPECT_EQ(a[0], 1.0f);
  EXPECT_EQ(a[2], 3.0f);
}

TEST(Vector, NormalizeKeepsZeroAndScalesOthers) {
  CVector zero;
  EXPECT_EQ(zero, g_zeroVector);  // default construction gives zeros
  zero.normalize();
  EXPECT_EQ(zero, g_zeroVector);
  EXPECT_EQ(g_zeroVector.normed(), g_zeroVector);

  CVector v(0, 3, 4);
  expectNear(v.normed(), CVector(0, 0.6f, 0.8f));
  v.normalize();
  expectNear(v, CVector(0, 0.6f, 0.8f));
}

TEST(Vector, LexicographicOrderAndEquality) {
  struct Case {
    CVector a, b;
    bool less;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3}, false}, {{1, 2, 3}, {1, 3, 0}, true}, {{1, 3, 0}, {1, 2, 3}, false},
      {{0, 9, 9}, {1, 0, 0}, true},  {{1, 2, 3}, {1, 2, 4}, true}, {{1, 2, 4}, {1, 2, 3}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVector::lessThan(c.a, c.b), c.less) << c.a.x << "," << c.a.y << "," << c.a.z;
    EXPECT_EQ(c.a < c.b, c.less);
  }
  EXPECT_TRUE(CVector(1, 2, 3) == CVector(1, 2, 3));
  EXPECT_FALSE(CVector(1, 2, 3) == CVector(1, 2, 3.0001f));
  // w takes no part in the CVector4 order.
  EXPECT_FALSE(CVector4(1, 2, 3, 0) < CVector4(1, 2, 3, 9));
  EXPECT_TRUE(CVector4(1, 2, 3, 9) < CVector4(1, 2, 4, 0));
  EXPECT_FALSE(CVector4(1, 2, 3, 0) == CVector4(1, 2, 3, 1));
}

TEST(Vector, MinMax) {
  CVector v(1, 5, -2);
  v.setMax(CVector(3, 0, -2));
  EXPECT_EQ(v, CVector(3, 5, -2));
  v.setMin(CVector(0, 9, -7));
  EXPECT_EQ(v, CVector(0, 5, -7));
  v.setMax(CVector(1, -1, 0), CVector(-1, 1, 0));
  EXPECT_EQ(v, CVector(1, 1, 0));
  v.setMin(CVector(1, -1, 0), CVector(-1, 1, 0));
  EXPECT_EQ(v, CVector(-1, -1, 0));
}

TEST(Vector, PolarCoordinates) {
  expectNear(polarCoordsToVector3(0, 0, 2), CVector(2, 0, 0));
  expectNear(polarCoordsToVector3(float(M_PI / 2), 0, 2), CVector(0, 0, 2));
  expectNear(polarCoordsToVector3(1.0f, float(M_PI / 2), 3), CVector(0, 3, 0));
  expectNear(polarCoordsToVector3(0.5f, 0.25f, 2),
             CVector(2 * std::cos(0.25f) * std::cos(0.5f), 2 * std::sin(0.25f), 2 * std::cos(0.25f) * std::sin(0.5f)));
}

TEST(Vector4, DefaultsAndRowVectorTransform) {
  EXPECT_EQ(CVector4(), CVector4(0, 0, 0, 0));
  EXPECT_EQ(CVector4(1, 2, 3).w, 1.0f);
  EXPECT_EQ(2.0f * CVector4(1, 2, 3, 4), CVector4(2, 4, 6, 8));
  EXPECT_EQ(CVector4(1, 2, 3, 4) * 2.0f, CVector4(2, 4, 6, 8));

  CMatrix4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = float(i + 1);
  // Row vector times m: result j = sum over i of v_i m(i, j).
  const CVector4 r = CVector4::transform(CVector4(1, 0, 0, 0), m);
  EXPECT_EQ(r, CVector4(1, 2, 3, 4));
  const CVector4 s = CVector4::transform(CVector4(1, 2, 3, 4), m);
  EXPECT_EQ(s, CVector4(1 * 1 + 2 * 5 + 3 * 9 + 4 * 13, 1 * 2 + 2 * 6 + 3 * 10 + 4 * 14,
                        1 * 3 + 2 * 7 + 3 * 11 + 4 * 15, 1 * 4 + 2 * 8 + 3 * 12 + 4 * 16));
}

TEST(Matrix3, LayoutColumnsAndDefaults) {
  EXPECT_EQ(CMatrix3(), CMatrix3(0, 0, 0, 0, 0, 0, 0, 0, 0));
  const CMatrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(m(1, 2), 6.0f);  // element (r, c) at 3 r + c
  EXPECT_EQ(m.getI(), CVector(1, 4, 7));
  EXPECT_EQ(m.getJ(), CVector(2, 5, 8));
  EXPECT_EQ(m.getK(), CVector(3, 6, 9));
  EXPECT_EQ(m.transform(g_axisY), m.getJ());  // columns are the images of the axes
  EXPECT_EQ(m * CVector(1, 1, 1), CVector(6, 15, 24));
  EXPECT_EQ(m.transposed(), CMatrix3(1, 4, 7, 2, 5, 8, 3, 6, 9));

  CMatrix3 r;
  r.setRot(CVector(1, 2, 3), CVector(4, 5, 6), CVector(7, 8, 9));
  EXPECT_EQ(r, m.transposed());
  r.setJ(0, -1, 0);
  EXPECT_EQ(r.getJ(), CVector(0, -1, 0));
  r.setK(g_axisX);
  EXPECT_EQ(r.getK(), g_axisX);
  r.setScale(CVector(2, 3, 4));
  EXPECT_EQ(r, CMatrix3(2, 0, 0, 0, 3, 0, 0, 0, 4));
  r.setIdentity();
  EXPECT_EQ(r, g_identityMatrix3);
  // The identity's rows are the unit axes.
  EXPECT_EQ(CVector(g_identityMatrix3.m[0], g_identityMatrix3.m[1], g_identityMatrix3.m[2]), g_axisX);
  EXPECT_EQ(CVector(g_identityMatrix3.m[6], g_identityMatrix3.m[7], g_identityMatrix3.m[8]), g_axisZ);
}

TEST(Matrix3, ProductDeterminantInverse) {
  const CMatrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 10);
  const CMatrix3 b(0, 1, 0, -1, 0, 0, 0, 0, 2);
  // (a b)(r, c) = sum a(r, k) b(k, c); the product applies b first to vectors.
  EXPECT_EQ(a * b, CMatrix3(-2, 1, 6, -5, 4, 12, -8, 7, 20));
  const CVector v(1, -2, 3);
  expectNear((a * b) * v, a * (b * v));

  EXPECT_FLOAT_EQ(a.det(), -3.0f);
  EXPECT_FLOAT_EQ(b.det(), 2.0f);
  expectNear(a * a.inverted(), g_identityMatrix3);
  expectNear(a.inverted() * a, g_identityMatrix3);
  const CMatrix3 r = eulerMatrix3(CVector(0.4f, 0.7f, -1.3f));
  expectNear(r.inverted(), r.transposed());
  EXPECT_NEAR(r.det(), 1.0f, kEps);

  // No singularity test: a singular matrix gives non-finite elements.
  const CMatrix3 singular = CMatrix3(1, 2, 3, 2, 4, 6, 0, 0, 1).inverted();
  EXPECT_FALSE(std::isfinite(singular.m[0]));
}

TEST(Matrix3, ElementWiseOperations) {
  const CMatrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 9);
  const CMatrix3 one(1, 1, 1, 1, 1, 1, 1, 1, 1);
  EXPECT_EQ(a + one, CMatrix3(2, 3, 4, 5, 6, 7, 8, 9, 10));
  EXPECT_EQ(a - one, CMatrix3(0, 1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_EQ(a * 2.0f, CMatrix3(2, 4, 6, 8, 10, 12, 14, 16, 18));
  EXPECT_EQ(2.0f * a, a * 2.0f);
  EXPECT_EQ(a / 2.0f, CMatrix3::multiplyScalar(a, 0.5f));
  EXPECT_TRUE(CMatrix3::equals(a, a));
  CMatrix3 b = a;
  b.m[8] = 9.5f;
  EXPECT_FALSE(CMatrix3::equals(a, b));
}

TEST(Matrix3, Rotations) {
  const float a = 0.6f, c = std::cos(a), s = std::sin(a);
  expectNear(zRotation3(a).getI(), CVector(c, s, 0));
  EXPECT_EQ(xRotation3(a), CMatrix3(1, 0, 0, 0, c, -s, 0, s, c));
  EXPECT_EQ(yRotation3(a), CMatrix3(c, 0, s, 0, 1, 0, -s, 0, c));
  EXPECT_EQ(zRotation3(a), CMatrix3(c, -s, 0, s, c, 0, 0, 0, 1));
  // A quarter turn about z takes x to y, about x takes y to z, about y takes z to x.
  const float q = float(M_PI / 2);
  expectNear(zRotation3(q) * g_axisX, g_axisY);
  expectNear(xRotation3(q) * g_axisY, g_axisZ);
  expectNear(yRotation3(q) * g_axisZ, g_axisX);
  // Euler order: x first, then y, then z.
  const CVector angles(0.1f, 0.2f, 0.3f);
  expectNear(eulerMatrix3(angles), zRotation3(0.3f) * yRotation3(0.2f) * xRotation3(0.1f));
  expectNear(eulerMatrix3(CVector(q, q, 0)) * g_axisY, g_axisX);
}

TEST(Quat, ToMatrixIsTheConjugateRotation) {
  EXPECT_EQ(CQuat(1, 0, 0, 0).toMatrix3(), g_identityMatrix3);
  const float a = 0.8f;
  const CVector axes[] = {g_axisX, g_axisY, g_axisZ};
  CMatrix3 (*const rotations[])(float) = {xRotation3, yRotation3, zRotation3};
  for (int i = 0; i < 3; ++i) {
    const CVector v = axes[i] * std::sin(a / 2);
    // (cos a/2, sin a/2 axis) gives the rotation by -a about the axis.
    expectNear(CQuat(std::cos(a / 2), v.x, v.y, v.z).toMatrix3(), rotations[i](-a));
  }
  // An arbitrary unit quaternion gives an orthonormal matrix, rows as stated.
  const CVector axis = CVector(1, 2, -2).normed() * std::sin(0.7f);
  const CQuat q(std::cos(0.7f), axis.x, axis.y, axis.z);
  const CMatrix3 m = q.toMatrix3();
  expectNear(m * m.transposed(), g_identityMatrix3);
  EXPECT_NEAR(m.det(), 1.0f, kEps);
  EXPECT_FLOAT_EQ(m(0, 1), 2 * q.x * q.y + 2 * q.w * q.z);
  EXPECT_FLOAT_EQ(m(1, 0), 2 * q.x * q.y - 2 * q.w * q.z);
  EXPECT_FLOAT_EQ(m(2, 1), 2 * q.y * q.z - 2 * q.w * q.x);
}

TEST(Matrix34, TransformAndComposition) {
  EXPECT_EQ(CMatrix34(), CMatrix34(CMatrix3(), g_zeroVector));  // zeros, not the identity
  const CMatrix34 a = affine(), b = rigid();
  const CVector p(0.5f, -1, 2);
  expectNear(a.transformPoint(p), a.m * p + a.t);
  EXPECT_EQ(a * p, a.transformPoint(p));
  // multiply applies b, then a.
  expectNear((a * b).transformPoint(p), a.transformPoint(b.transformPoint(p)));
  expectNear(CMatrix34::multiply(a, b), CMatrix34(a.m * b.m, a.m * b.t + a.t));
  EXPECT_EQ(g_identityMatrix34 * p, p);
  EXPECT_EQ(g_identityMatrix34.m, g_identityMatrix3);
  EXPECT_EQ(g_identityMatrix34.t, g_zeroVector);
}

TEST(Matrix34, InverseAndRigidInverse) {
  for (const CMatrix34& m : {rigid(), affine()}) {
    expectNear(m * m.inverted(), g_identityMatrix34);
    expectNear(m.inverted() * m, g_identityMatrix34);
    CMatrix34 inPlace = m;
    inPlace.inverse();
    EXPECT_EQ(inPlace, m.inverted());
  }
  // For a rotation plus translation the transpose form is the inverse.
  const CMatrix34 r = rigid();
  expectNear(r.transposed(), r.inverted());
  EXPECT_EQ(r.transposed().m, r.m.transposed());
  expectNear(r.transposed().t, -(r.m.transposed() * r.t));
  CMatrix34 inPlace = r;
  inPlace.transpose();
  EXPECT_EQ(inPlace, r.transposed());
}

TEST(Matrix34, SettersAndElementWise) {
  CMatrix34 x = affine();
  x.setScale(CVector(2, 3, 4));
  EXPECT_EQ(x.m, CMatrix3(2, 0, 0, 0, 3, 0, 0, 0, 4));
  EXPECT_EQ(x.t, affine().t);  // t unchanged
  x.setRot(CVector(1, 2, 3), CVector(4, 5, 6), CVector(7, 8, 9));
  EXPECT_EQ(x.m.getJ(), CVector(4, 5, 6));
  x.setRot(g_identityMatrix3);
  x.setTrans(7, 8, 9);
  EXPECT_EQ(x.t, CVector(7, 8, 9));
  x.setTrans(g_axisY);
  EXPECT_EQ(x.t, g_axisY);
  x.setIdentity();
  EXPECT_EQ(x, g_identityMatrix34);

  const CMatrix34 a = affine(), b = rigid();
  const CMatrix34 sum = a + b;
  EXPECT_EQ(sum.m, a.m + b.m);
  EXPECT_EQ(sum.t, a.t + b.t);
  EXPECT_EQ((a - b).t, a.t - b.t);
  EXPECT_EQ((2.0f * a).t, CVector(2, 4, 6));
  EXPECT_EQ(a * 2.0f, 2.0f * a);
  EXPECT_EQ(a / 4.0f, CMatrix34::multiplyScalar(a, 0.25f));
  CMatrix34 c = a;
  c.t.z += 1;
  EXPECT_FALSE(CMatrix34::equals(a, c));
  EXPECT_TRUE(CMatrix34::equals(a, affine()));

  const auto rows = a.toRows3x4();
  const float expected[12] = {2, 0.5f, 0, 1, 0, 3, -1, 2, 1, 0, 0.25f, 3};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(rows[i], expected[i]) << i;
}

TEST(Matrix34, Reflection) {
  // The plane y = 2, i.e. (0, 1, 0) . p - 2 = 0.
  CMatrix34 mirror;
  mirror.setReflection(g_axisY, -2.0f);
  expectNear(mirror * CVector(1, 5, 3), CVector(1, -1, 3));
  expectNear(mirror * CVector(-4, 2, 0), CVector(-4, 2, 0));  // points on the plane stay
  expectNear(mirror * mirror, g_identityMatrix34);
  // A slanted plane through (1, 1, 0).
  const CVector n = CVector(1, 1, 0).normed();
  mirror.setReflection(n, -CVector::dot(n, CVector(1, 1, 0)));
  expectNear(mirror * CVector(0, 0, 5), CVector(2, 2, 5));
}

TEST(Matrix34, SegmentFrame) {
  const CVector start(1, 2, 3), end(1, 2, 7);
  CMatrix34 f;
  f.setSegmentFrame(start, end, 0.0f, g_axisY, g_axisX);
  // Column 2 along the segment, column 1 the up direction, column 0 = u x a.
  expectNear(f.m.getK(), g_axisZ);
  expectNear(f.m.getJ(), g_axisY);
  expectNear(f.m.getI(), CVector::cross(g_axisY, g_axisZ));
  EXPECT_EQ(f.t, start);

  // Up not perpendicular: the part of up across the segment, normalised.
  f.setSegmentFrame(start, end, 0.0f, CVector(0, 2, 2), g_axisX);
  expectNear(f.m.getJ(), g_axisY);

  // Up parallel to the segment: minus the sign of a . up times the fallback.
  f.setSegmentFrame(start, end, 0.0f, g_axisZ, CVector(0, 1, 0));
  expectNear(f.m.getJ(), CVector(0, -1, 0));
  f.setSegmentFrame(start, end, 0.0f, -g_axisZ, CVector(0, 1, 0));
  expectNear(f.m.getJ(), CVector(0, 1, 0));

  // The angle turns the frame about the segment by the conjugate quaternion
  // rotation: toMatrix3 (cos a/2, sin a/2 z) is zRotation3 (-a).
  const float angle = 0.9f;
  CMatrix34 turned;
  turned.setSegmentFrame(start, end, angle, g_axisY, g_axisX);
  f.setSegmentFrame(start, end, 0.0f, g_axisY, g_axisX);
  expectNear(turned.m, zRotation3(-angle) * f.m);
  expectNear(turned.m.getK(), g_axisZ);
  EXPECT_EQ(turned.t, start);
}

TEST(Matrix4, ProductInverseAndConversions) {
  const CMatrix34 a = affine();
  const CMatrix4 m = CMatrix4::fromMatrix34(a);
  EXPECT_EQ(m, CMatrix4(2, 0.5f, 0, 1, 0, 3, -1, 2, 1, 0, 0.25f, 3, 0, 0, 0, 1));
  // Translation in the fourth column: m (p, 1) is the affine image of p.
  const CVector p(1, -2, 0.5f);
  const CVector4 column(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
                        m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
                        m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3), 1);
  expectNear(column.xyz(), a * p);
  // The device's row-vector form is the transpose.
  expectNear(CVector4::transform(CVector4(p, 1), m.transposed()).xyz(), a * p);

  CMatrix4 identity;
  identity.setIdentity();
  EXPECT_EQ(CMatrix4::fromMatrix34(g_identityMatrix34), identity);
  // The product of two affine forms is the form of the composition.
  expectNear(CMatrix4::fromMatrix34(a) * CMatrix4::fromMatrix34(rigid()), CMatrix4::fromMatrix34(a * rigid()));

  // A general matrix with a projective last row.
  const CMatrix4 g(2, 1, 0, 3, -1, 4, 2, 0, 0.5f, 0, 1, -2, 1, 1, 0, 2);
  expectNear(g * g.inverse(), identity);
  expectNear(g.inverse() * g, identity);
  expectNear(m.inverse(), CMatrix4::fromMatrix34(a.inverted()));
  CMatrix4 inPlace = g;
  inPlace.invert();
  EXPECT_EQ(inPlace, g.inverse());
  // No singularity test.
  EXPECT_FALSE(std::isfinite(CMatrix4().inverse().m[0]));
}

TEST(MathStream, ValuesRoundTripAsLittleEndianFloats) {
  CMemoryStream out(true);
  CVector v(1, 2, 3);
  CVector4 v4(4, 5, 6, 7);
  CQuat q(0.5f, -0.5f, 0.25f, 1);
  CMatrix3 m3 = eulerMatrix3(CVector(0.1f, 0.2f, 0.3f));
  CMatrix34 m34 = affine();
  CMatrix4 m4 = CMatrix4::fromMatrix34(rigid());
  v.serial(out);
  v4.serial(out);
  q.serial(out);
  m3.serial(out);
  m34.serial(out);
  m4.serial(out);

  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  ASSERT_EQ(bytes.size(), size_t(12 + 16 + 16 + 36 + 48 + 64));
  // x, y, z in order: 1.0f is 00 00 80 3f, 2.0f is 00 00 00 40.
  EXPECT_EQ(bytes[3], 0x3f);
  EXPECT_EQ(bytes[7], 0x40);
  // A quaternion is stored w first.
  float w;
  std::memcpy(&w, &bytes[28], 4);
  EXPECT_EQ(w, 0.5f);

  CMemoryStream in(false);
  in.swapBuffer(bytes);
  CVector v2;
  CVector4 v42;
  CQuat q2;
  CMatrix3 m32;
  CMatrix34 m342;
  CMatrix4 m42;
  v2.serial(in);
  v42.serial(in);
  q2.serial(in);
  m32.serial(in);
  m342.serial(in);
  m42.serial(in);
  EXPECT_EQ(v2, v);
  EXPECT_EQ(v42, v4);
  EXPECT_EQ(q2, q);
  EXPECT_EQ(m32, m3);
  EXPECT_EQ(m342, m34);
  EXPECT_EQ(m42, m4);
  EXPECT_THROW(v2.serial(in), std::exception);  // nothing left
}
