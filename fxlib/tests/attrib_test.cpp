#include "fxlib/ps_attrib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fxlib/plane_basis.h"
#include "util/memory_stream.h"

using namespace FXLIB;

namespace {

typedef std::vector<uint8_t> TBytes;

void put32(TBytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void putFloat(TBytes& b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, v);
}

template <class T>
void readFrom(const TBytes& bytes, CPSAttrib<T>& a) {
  Util::CMemoryStream s(false);
  TBytes copy = bytes;
  s.swapBuffer(copy);
  a.serial(s);
}

template <class T>
TBytes writeOut(CPSAttrib<T>& a) {
  Util::CMemoryStream s(true);
  a.serial(s);
  TBytes out;
  s.swapBuffer(out);
  return out;
}

std::vector<float> values(const CPSAttrib<float>& a) { return std::vector<float>(a.begin(), a.end()); }

}  // namespace

TEST(PSAttrib, InsertRefusesOnlyAtAMaximumSizeAboveOne) {
  CPSAttrib<float> a;  // maximum size 1 by default
  EXPECT_EQ(a.getMaxSize(), 1u);
  EXPECT_EQ(a.insert(1.0f), 0);
  EXPECT_EQ(a.insert(2.0f), 1);  // a maximum size of 1 never refuses
  CPSAttrib<float> zero;
  zero.setMaxSize(0);
  EXPECT_EQ(zero.insert(1.0f), 0);
  CPSAttrib<float> three;
  three.setMaxSize(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(three.insert(float(i)), i);
  EXPECT_EQ(three.insert(9.0f), -1);
  EXPECT_EQ(three.size(), 3u);
}

TEST(PSAttrib, RemoveMovesTheLastValueIntoTheHole) {
  CPSAttrib<float> a;
  a.setMaxSize(5);
  for (int i = 0; i < 5; ++i) a.insert(float(i));
  a.remove(1);
  EXPECT_EQ(values(a), (std::vector<float>{0, 4, 2, 3}));
  a.remove(3);  // the last one: nothing moves
  EXPECT_EQ(values(a), (std::vector<float>{0, 4, 2}));
  a.reserve(100);
  const size_t room = a.capacity();
  a.reserve(2);  // never shrinks
  EXPECT_EQ(a.capacity(), room);
}

TEST(PSAttrib, CurrentVersionRoundTripsByteForByte) {
  CPSAttrib<Util::CVector> a;
  a.setMaxSize(7);
  a.insert(Util::CVector(1, 2, 3));
  a.insert(Util::CVector(-4, 5.5f, 6));
  const TBytes bytes = writeOut(a);
  TBytes expected = {5};
  put32(expected, 7);
  put32(expected, 2);
  for (float f : {1.0f, 2.0f, 3.0f, -4.0f, 5.5f, 6.0f}) putFloat(expected, f);
  EXPECT_EQ(bytes, expected);
  CPSAttrib<Util::CVector> b;
  readFrom(bytes, b);
  EXPECT_EQ(b.getMaxSize(), 7u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1], Util::CVector(-4, 5.5f, 6));
  EXPECT_GE(b.capacity(), 7u);  // room for the maximum size
  EXPECT_EQ(writeOut(b), bytes);
}

// Older versions, read into an array that already holds {9}.
TEST(PSAttrib, ReadsOlderVersions) {
  struct Case {
    const char* name;
    TBytes bytes;
    uint32_t maxSize;
    std::vector<float> expected;
  };
  auto make = [](std::initializer_list<uint32_t> words, std::initializer_list<float> floats, uint8_t version) {
    TBytes b = {version};
    for (uint32_t w : words) put32(b, w);
    for (float f : floats) putFloat(b, f);
    return b;
  };
  const Case cases[] = {
      {"v0 holds nothing", {0}, 1, {9}},
      {"v2 holds nothing", {2}, 1, {9}},
      {"v1 appends", make({77, 4, 2}, {1, 2}, 1), 4, {9, 1, 2}},
      {"v3 keeps the stored capacity", make({4, 3, 2}, {1, 2, 3}, 3), 4, {1, 2}},
      {"v3 keeps all below it", make({4, 2, 5}, {1, 2}, 3), 4, {1, 2}},
      {"v4 keeps the maximum size", make({2, 3}, {1, 2, 3}, 4), 2, {1, 2}},
      {"v5 replaces", make({3, 2}, {1, 2}, 5), 3, {1, 2}},
  };
  for (const Case& c : cases) {
    CPSAttrib<float> a;
    a.insert(9.0f);
    readFrom(c.bytes, a);
    EXPECT_EQ(a.getMaxSize(), c.maxSize) << c.name;
    EXPECT_EQ(values(a), c.expected) << c.name;
  }
}

TEST(PSAttrib, RefusesCorruptCountsAndNewerVersions) {
  // A count beyond the remaining bytes throws before anything is allocated.
  TBytes huge = {5};
  put32(huge, 0xFFFFFFFFu);
  put32(huge, 0x40000000u);
  putFloat(huge, 1.0f);
  CPSAttrib<float> a;
  EXPECT_THROW(readFrom(huge, a), std::runtime_error);
  // A huge maximum size reserves no more than the remaining bytes could fill.
  TBytes bigMax = {5};
  put32(bigMax, 0xFFFFFFFFu);
  put32(bigMax, 1);
  putFloat(bigMax, 1.0f);
  CPSAttrib<float> b;
  readFrom(bigMax, b);
  EXPECT_EQ(b.size(), 1u);
  EXPECT_LE(b.capacity() * sizeof(float), 64u * 1024 + 16);
  EXPECT_THROW(readFrom(TBytes{6, 0, 0, 0, 0, 0, 0, 0, 0}, b), Util::EVersionException);
}

TEST(PSAttrib, ColoursAreStoredRedGreenBlueAlpha) {
  CPSAttrib<Util::CRGBA> a;
  a.insert(Util::CRGBA(0x11, 0x22, 0x33, 0x44));
  const TBytes bytes = writeOut(a);
  const TBytes expected = {5, 1, 0, 0, 0, 1, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(bytes, expected);
  CPSAttrib<Util::CRGBA> b;
  readFrom(bytes, b);
  EXPECT_EQ(b[0], Util::CRGBA(0x11, 0x22, 0x33, 0x44));
}

TEST(PSAttrib, PlaneBasesAreStoredAsSixFloats) {
  CPSAttrib<CPlaneBasis> a;
  a.insert(CPlaneBasis(Util::CVector(1, 2, 3), Util::CVector(4, 5, 6)));
  const TBytes bytes = writeOut(a);
  TBytes expected = {5};
  put32(expected, 1);
  put32(expected, 1);
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) putFloat(expected, f);
  EXPECT_EQ(bytes, expected);
}

TEST(PlaneBasis, FromANormal) {
  struct Case {
    Util::CVector normal, x, y;
  };
  const Case cases[] = {
      {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}, {{0, 0, 5}, {0, 1, 0}, {-1, 0, 0}},  // the length does not matter
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const CPlaneBasis basis(c.normal);
    EXPECT_EQ(basis.X, c.x) << c.normal.x << " " << c.normal.y << " " << c.normal.z;
    EXPECT_EQ(basis.Y, c.y);
  }
  // Any direction: X, Y and the normalised normal form a right-handed frame.
  const Util::CVector n(0.3f, -2.0f, 0.7f);
  const CPlaneBasis basis(n);
  const Util::CVector k = basis.getNormal(), unit = n.normed();
  EXPECT_NEAR(k.x, unit.x, 1e-6f);
  EXPECT_NEAR(k.y, unit.y, 1e-6f);
  EXPECT_NEAR(k.z, unit.z, 1e-6f);
  EXPECT_NEAR(Util::CVector::dot(basis.X, basis.Y), 0.0f, 1e-6f);
  EXPECT_NEAR(basis.X.norm(), 1.0f, 1e-6f);
}

TEST(PlaneBasis, MakeMatrixFromKNearTheXAxisTakesY) {
  Util::CMatrix34 m;
  m.setTrans(Util::CVector(5, 5, 5));
  makeMatrixFromK(Util::CVector(1, 0.0001f, 0), m);
  EXPECT_EQ(m.t, Util::g_zeroVector);
  // The reference axis is Y: I = K x Y lies along Z.
  EXPECT_NEAR(m.m.getI().z, 1.0f, 1e-6f);
  EXPECT_NEAR(Util::CVector::dot(m.m.getI(), m.m.getK()), 0.0f, 1e-6f);
}
