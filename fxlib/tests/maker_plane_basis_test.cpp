// Plane-basis makers: blends of normals, gradient samples, spinner tables,
// bases from speeds; values within 1e-6 of hand-computed bases.
#include <gtest/gtest.h>

#include "fxlib/maker_binop.h"
#include "fxlib/maker_plane_basis.h"
#include "maker_test_support.h"

using namespace FXLIB;
using namespace FXMakerTest;
using Util::CVector;

namespace {

// Compares X and Y component by component. The trace adds the label to a failure, which tells the
// rows of a table apart.
void expectBasis(const CPlaneBasis& b, CVector x, CVector y, const char* what) {
  SCOPED_TRACE(what);
  const float e = 1e-6f;
  EXPECT_NEAR(b.X.x, x.x, e);
  EXPECT_NEAR(b.X.y, x.y, e);
  EXPECT_NEAR(b.X.z, x.z, e);
  EXPECT_NEAR(b.Y.x, y.x, e);
  EXPECT_NEAR(b.Y.y, y.y, e);
  EXPECT_NEAR(b.Y.z, y.z, e);
}

// The result expected where no direction is left to build from, such as cancelled normals or a
// zero speed.
const CVector kZero(0, 0, 0);

}  // namespace

TEST(PlaneBasisBlender, BlendsNormals) {
  CRoundingReset reset;
  CPSPlaneBasisBlender m;
  struct Row {
    float x;
    CVector X, Y;
  };
  // The blend works on the normals X × Y, here from (1, 0, 0) to (0, 1, 0), and builds a new basis
  // from the normalized result. At 0.25 the normal is (0.75, 0.25) / 0.79057 = (0.9487, 0.3162),
  // which gives Y = (-0.3162, 0.9487). X changes sign between 0.04 and 0.05, because a normal
  // almost along the x axis gets its basis in another way. At 2 the blend runs on past the end
  // value.
  const Row rows[] = {
      {0, {0, 0, 1}, {0, -1, 0}},
      {0.5f, {0, 0, -1}, {-0.7071068f, 0.7071068f, 0}},
      {1, {0, 0, -1}, {-1, 0, 0}},
      {0.04f, {0, 0, 1}, {0.0416305f, -0.9991331f, 0}},
      {0.05f, {0, 0, -1}, {-0.0525588f, 0.9986178f, 0}},
      {0.25f, {0, 0, -1}, {-0.3162278f, 0.9486833f, 0}},
      {2, {0, 0, -1}, {-0.8944272f, -0.4472136f, 0}},
  };
  for (const Row& r : rows) expectBasis(m.getValue(r.x), r.X, r.Y, std::to_string(r.x).c_str());
  // getValues gives the bases rebuilt from the normals, serial the stored ones.
  CPSPlaneBasisBlender s(CPlaneBasis(CVector(1, 0, 0), CVector(0, 1, 0)), CPlaneBasis(CVector(0, 0, -1)));
  CPlaneBasis a, b;
  // The start has normal (0, 0, 1). Its rebuilt basis is turned a quarter about that normal, so
  // getValues does not return the vectors that were set.
  s.functor.getValues(a, b);
  expectBasis(a, {0, 1, 0}, {-1, 0, 0}, "rebuilt start");
  CPSPlaneBasisBlender back;
  readFrom(bytesOf(s), back);
  EXPECT_EQ(back.functor.startValue, CPlaneBasis(CVector(1, 0, 0), CVector(0, 1, 0)));
  // Opposite normals cancel at 0.5.
  expectBasis(s.getValue(0.5f), kZero, kZero, "opposite normals");
  // Cycles: 0.75 with c = 2 blends at 0.5 (wrap) or 1 (clamp).
  m.cycleCount = 2;
  {
    // The guard sets the makers' rounding mode for these direct lookups, and the braces end it
    // before the later checks.
    CPSRoundingGuard down;
    expectBasis(m.getValueWithCycles(0.75f), {0, 0, -1}, {-0.7071068f, 0.7071068f, 0}, "wrapped");
    m.setClamping(true);
    expectBasis(m.getValueWithCycles(0.75f), {0, 0, -1}, {-1, 0, 0}, "clamped");
  }
  // Bounds by the order of X then Y.
  EXPECT_EQ(m.getMinValue(), m.getValue(1));
  // The two bases differ first in X.z, which is 1 at the start and -1 at the end, so the start is
  // the maximum.
  EXPECT_EQ(m.getMaxValue(), m.getValue(0));
  std::unique_ptr<CPSAttribMakerBase> copy(m.clone());
  // Changing the original after the clone shows that the copy holds its own values.
  m.functor.setValues(CPlaneBasis(), CPlaneBasis());
  expectBasis(static_cast<CPSPlaneBasisBlender*>(copy.get())->getValue(1), {0, 0, -1}, {-1, 0, 0}, "clone");
}

TEST(PlaneBasisGradient, DefaultSamplesAndKeys) {
  CRoundingReset reset;
  CPSPlaneBasisGradient g;
  const std::vector<CPlaneBasis>& t = g.functor.table;
  // Two keys with 16 stages between them make 16 + 1 entries. Entry 1 blends the normals to (15,
  // 1) / 16, which normalizes to (0.9978, 0.0665).
  ASSERT_EQ(t.size(), 17u);
  expectBasis(t[0], {0, 0, 1}, {0, -1, 0}, "0");
  expectBasis(t[1], {0, 0, -1}, {-0.066519f, 0.9977852f, 0}, "1");
  expectBasis(t[8], {0, 0, -1}, {-0.7071068f, 0.7071068f, 0}, "8");
  expectBasis(t[15], {0, 0, -1}, {-0.9977852f, 0.066519f, 0}, "15");
  expectBasis(t[16], {0, 0, -1}, {-1, 0, 0}, "16");
  // The last key stays as given; others are rebuilt; bounds ignore the last key.
  const CPlaneBasis turned(CVector(1, 0, 0), CVector(0, 1, 0));
  const CPlaneBasis keys[] = {turned, CPlaneBasis(CVector(0, 0, 1)), turned};
  CPSPlaneBasisGradient k(keys, 3, 2);
  // An exact comparison: a rebuilt basis would have X = (0, 1, 0), as key 0 has below.
  EXPECT_EQ(k.getValue(1.0f), turned);
  expectBasis(k.functor.getKey(0), {0, 1, 0}, {-1, 0, 0}, "rebuilt key");
  const CPlaneBasis last(CVector(-5, 0, 0), CVector(0, 0, 1));
  const CPlaneBasis two[] = {turned, last};
  CPSPlaneBasisGradient b2(two, 2, 4);
  // The last key has X.x = -5 and would be the minimum if it counted. The bounds also equal the
  // key as given, not the rebuilt basis in the table.
  EXPECT_EQ(b2.getMinValue(), turned);
  EXPECT_EQ(b2.getMaxValue(), turned);
  // Opposite normals: the half-way sample of a power-of-two stage count is zero.
  const CPlaneBasis opposite[] = {CPlaneBasis(CVector(0, 0, 1)), CPlaneBasis(CVector(0, 0, -1))};
  // Entry 2 of 4 has both weights at exactly 0.5, so the normals cancel without a remainder that
  // could be normalized into an arbitrary direction.
  expectBasis(CPSPlaneBasisGradient(opposite, 2, 4).functor.table[2], kZero, kZero, "zero normal");
  CPSPlaneBasisGradient back(nullptr, 0, 0);
  readFrom(bytesOf(g), back);
  EXPECT_EQ(back.functor.table.size(), 17u);
}

TEST(BasisSpinner, TableAndLookups) {
  CRoundingReset reset;
  CPSBasisSpinner s;
  EXPECT_EQ(s.getValue(0.5f), CPlaneBasis());  // no table yet
  // N samples fill N + 1 entries, each a turn of 360 / N degrees further about the axis. With 4,
  // the last one closes the circle and matches the first up to the rounding of sine and cosine,
  // hence the small tolerance.
  s.functor.setNumSamples(4);
  const CVector expectX[] = {{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}};
  const CVector expectY[] = {{-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(s.functor.samples[i].X.x, expectX[i].x, 2e-7f);
    EXPECT_NEAR(s.functor.samples[i].X.y, expectX[i].y, 2e-7f);
    EXPECT_NEAR(s.functor.samples[i].Y.x, expectY[i].x, 2e-7f);
    EXPECT_NEAR(s.functor.samples[i].Y.y, expectY[i].y, 2e-7f);
  }
  // The index is the input times 4, cut to a whole number and held in 0..4: 0.2499 gives 0.9996
  // and entry 0, 0.99 gives 3.96 and entry 3.
  const std::pair<float, int> lookups[] = {{0.2499f, 0}, {0.25f, 1}, {0.99f, 3}, {1.0f, 4}, {-1.0f, 0}, {3.0f, 4}};
  for (auto& l : lookups) EXPECT_EQ(s.getValue(l.first), s.functor.samples[l.second]) << l.first;
  s.cycleCount = 2;
  {
    CPSRoundingGuard down;
    // 0.65 × 2 = 1.3 wraps to 0.3, and 0.3 × 4 = 1.2 picks entry 1. A product of exactly 1, as on
    // the next line, is not wrapped and picks the last entry.
    EXPECT_EQ(s.getValueWithCycles(0.65f), s.functor.samples[1]);
    EXPECT_EQ(s.getValueWithCycles(0.5f), s.functor.samples[4]);
    s.setClamping(true);
    EXPECT_EQ(s.getValueWithCycles(0.6f), s.functor.samples[4]);
  }
  s.functor.setAxis(CVector(0, 0, 5));
  // The axis is kept at the length given, while the samples are built from its direction.
  EXPECT_EQ(s.functor.getAxis(), CVector(0, 0, 5));
  expectBasis(s.functor.samples[0], {0, 1, 0}, {-1, 0, 0}, "scaled axis");
  s.functor.setAxis(CVector(1, 0, 0));
  // setAxis must rebuild the table at once, since lookups read the stored samples.
  expectBasis(s.functor.samples[0], {0, 0, 1}, {0, -1, 0}, "axis x");
  CPSBasisSpinner back;
  readFrom(bytesOf(s), back);
  EXPECT_EQ(back.functor.samples, s.functor.samples);
  // N + 1 would wrap at 0xFFFFFFFF; huge counts are refused on reading and ignored by the setter.
  std::vector<uint8_t> bytes = bytesOf(s.functor);
  // Overwrites the four bytes of the sample count, which follow the version byte and the axis.
  for (int i = 13; i < 17; ++i) bytes[i] = 0xFF;
  CSpinnerFunctor f = s.functor;
  EXPECT_ANY_THROW(readFrom(bytes, f));
  // A refused record must leave the functor as it was, so the count has to be checked before the
  // table is touched.
  EXPECT_EQ(f.samples, s.functor.samples);
  f.setNumSamples(0xFFFFFFFFu);
  EXPECT_EQ(f.getNumSamples(), 4u);
}

TEST(PlaneBasisFollowSpeed, ProjectionsAndWriters) {
  CRoundingReset reset;
  CFakeLocated fake(4);
  fake.set(0, 0, CVector(), CVector(1, 2, 2));
  fake.set(1, 0, CVector(), CVector(3, 4, 0));
  fake.set(2, 0, CVector(), CVector(0, 0, 5));
  fake.set(3, 0, CVector(), CVector(0, 0, 0));
  CPSPlaneBasisFollowSpeed m;
  struct Row {
    uint32_t mode;
    CVector X, Y;
  };
  // Mode 0 takes the speed as the normal: (1, 2, 2) / 3 is X × Y of the first row. Modes 1 to 3
  // drop one component (z, y, x) and lay X along what is left, with Y a quarter turn from it in
  // the same plane. Mode 1 keeps (1, 2), so X = (1, 2) / 2.236 = (0.4472, 0.8944).
  const Row rows[] = {
      {0, {0, 0.7071068f, -0.7071068f}, {-0.9428090f, 0.2357023f, 0.2357023f}},
      {1, {0.4472136f, 0.8944272f, 0}, {-0.8944272f, 0.4472136f, 0}},
      {2, {0.4472136f, 0, 0.8944272f}, {-0.8944272f, 0, 0.4472136f}},
      {3, {0, 0.7071068f, 0.7071068f}, {0, -0.7071068f, 0.7071068f}},
  };
  for (const Row& r : rows) {
    m.projectionMode = r.mode;
    CPlaneBasis out[4];
    m.make(*fake, 0, out, sizeof(CPlaneBasis), 4);
    expectBasis(out[0], r.X, r.Y, ("mode " + std::to_string(r.mode)).c_str());
    expectBasis(out[3], kZero, kZero, "zero speed");
  }
  m.projectionMode = 0;
  CPlaneBasis b[4];
  m.make(*fake, 0, b, sizeof(CPlaneBasis), 2);
  expectBasis(b[1], {0, 0, -1}, {-0.8f, 0.6f, 0}, "(3, 4, 0)");
  // XY of a vertical speed: zero from make, the 3D basis elsewhere.
  m.projectionMode = 1;
  m.make(*fake, 2, b, sizeof(CPlaneBasis), 1);
  expectBasis(b[0], kZero, kZero, "vertical XY");
  CPlaneBasis four[8];
  m.make4(*fake, 1, four, sizeof(CPlaneBasis), 2);
  // Each source element fills four consecutive entries, so entry 7 belongs to element 2, whose
  // speed is vertical. With mode 1 still set, a projected result would have been zero.
  expectBasis(four[7], {0, 1, 0}, {-1, 0, 0}, "make4 ignores the projection");
  EXPECT_EQ(four[0], four[3]);
  expectBasis(m.getForElement(*fake, 2), {0, 1, 0}, {-1, 0, 0}, "single");
  CPSNewElementInfo info;
  info.emitterSpeed = CVector(0, 0, 5);
  info.speed = CVector(1, 0, 0);
  // The emitter's speed decides here: the element's own speed (1, 0, 0) would give X = (0, 0, 1).
  expectBasis(m.getForNewElement(info), {0, 1, 0}, {-1, 0, 0}, "emitter speed");
  // Stepped: step 0.5 from 3 reads 1, 2, 2, 3.
  m.projectionMode = 0;
  CPlaneBasis stepped[4];
  m.make(*fake, 3, stepped, sizeof(CPlaneBasis), 4, false, 0x8000);
  // The source positions are 1.5, 2, 2.5 and 3, cut to whole indices, so the two middle outputs
  // share element 2.
  EXPECT_EQ(stepped[1], stepped[2]);
  expectBasis(stepped[0], {0, 0, -1}, {-0.8f, 0.6f, 0}, "element 1");
  expectBasis(stepped[3], kZero, kZero, "element 3");
  // Stored form: version 2 and the mode; version 1 reads as mode 0.
  m.projectionMode = 3;
  EXPECT_EQ(bytesOf(m), (std::vector<uint8_t>{2, 3, 0, 0, 0}));
  // A version 1 record ends after its version byte. Reading has to reset the mode, or the 3 set
  // above would survive.
  readFrom({1}, m);
  EXPECT_EQ(m.projectionMode, 0u);
  EXPECT_THROW(readFrom({3, 0, 0, 0, 0}, m), Util::EVersionException);
}

TEST(PlaneBasisCompose, IdentityFrames) {
  const CPlaneBasis id(CVector(1, 0, 0), CVector(0, 1, 0));
  const CPlaneBasis other(CVector(0, 0.6f, 0.8f), CVector(1, 0, 0));
  // The identity as first operand must give the other basis bit for bit; as second operand it is
  // held to the tolerance.
  EXPECT_EQ(composePlaneBases(id, other), other);
  expectBasis(composePlaneBases(other, id), other.X, other.Y, "identity second");
}
