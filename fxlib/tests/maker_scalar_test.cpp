// Blenders, gradients and float curves: the values the examples give bit for
// bit, bounds, stored records (golden bytes), clones, malformed records.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "fxlib/maker_blend.h"
#include "fxlib/maker_curve.h"
#include "fxlib/maker_gradient.h"
#include "maker_test_support.h"

using namespace FXLIB;
using namespace FXMakerTest;

namespace {
// Leaves the other input fields at their defaults, so a user parameter input made this way reads
// parameter 0.
CPSAttribMakerInput kindOf(uint32_t kind) {
  CPSAttribMakerInput in;
  in.kind = kind;
  return in;
}
}  // namespace

TEST(Blender, ExactValuesAndRounding) {
  CRoundingReset reset;
  CPSFloatBlender f;
  EXPECT_EQ(bitsOf(f.functor.startValue), 0x3DCCCCCDu);
  EXPECT_EQ(f.getValue(0.0f), 0.1f);
  EXPECT_EQ(f.getValue(1.0f), 1.0f);
  EXPECT_EQ(f.getValue(0.5f), 0.54999995f);  // rounded down; to nearest would give 0.55000001
  EXPECT_EQ(bitsOf(f.getValue(0.5f)), bitsOf(0.54999995f));
  CPSIntBlender i;
  // 0.7f lies just below 0.7, so the product stays under 7 when rounded down and is cut to 6.
  // Integer results are cut toward zero: -0.5 gives 0, -5.5 gives -5 and -7.5 gives -7.
  EXPECT_EQ(i.getValue(0.7f), 6);
  EXPECT_EQ(i.getValue(0.99f), 9);
  EXPECT_EQ(i.getValue(-0.05f), 0);
  EXPECT_EQ(i.getValue(0.55f), 5);
  EXPECT_EQ(CPSIntBlender(0, -10).getValue(0.55f), -5);
  EXPECT_EQ(CPSIntBlender(-10, 0).getValue(0.25f), -7);
  CPSUIntBlender u(10, 0);
  EXPECT_EQ(u.getValue(2.0f), 4294967286u);  // 2^32 - 10 through 64 bits
  // F(0) and F(1) exact for awkward pairs of every type.
  CPSFloatBlender odd(1e-30f, 3.4e38f);
  // 1e-30 is lost beside 3.4e38 in single precision. Adding x × (end - start) to the start with
  // downward rounding would end one step below 3.4e38, so both ends need an exact path.
  EXPECT_EQ(odd.getValue(0), 1e-30f);
  EXPECT_EQ(odd.getValue(1), 3.4e38f);
  CPSIntBlender wide(INT32_MIN, INT32_MAX);
  // The span 2^32 - 1 does not fit an int32, and INT32_MAX does not fit a float's 24 bits, so
  // neither type can carry this blend exactly.
  EXPECT_EQ(wide.getValue(0), INT32_MIN);
  EXPECT_EQ(wide.getValue(1), INT32_MAX);
  CPSUIntBlender uwide(0, 4000000000u);
  EXPECT_EQ(uwide.getValue(1), 4000000000u);
  // Bounds compare by type.
  CPSIntBlender down(7, -3);
  EXPECT_EQ(down.getMinValue(), -3);
  EXPECT_EQ(down.getMaxValue(), 7);
  CPSUIntBlender big(4000000000u, 5);
  // Compared as signed numbers, 4000000000 would be negative and come out as the minimum.
  EXPECT_EQ(big.getMinValue(), 5u);
  EXPECT_EQ(big.getMaxValue(), 4000000000u);
  EXPECT_STREQ(i.getTypeName(), "UNKNOWN");
  EXPECT_STREQ(u.getTypeName(), "int32");
  EXPECT_STREQ(f.getTypeName(), "float");
}

TEST(Blender, CyclesSinglesAndRuns) {
  CRoundingReset reset;
  CPSFloatBlender b(0, 10, 2);
  {
    CPSRoundingGuard down;
    // The input times 2 gives 1, 1.5 and 2 on these three lines. Exactly 1 stays and reads the end
    // value, 1.5 wraps to 0.5, and 2 wraps to 0.
    EXPECT_EQ(b.getValueWithCycles(0.5f), 10.0f);
    EXPECT_EQ(b.getValueWithCycles(0.75f), 5.0f);
    EXPECT_EQ(b.getValueWithCycles(1.0f), 0.0f);
    b.setClamping(true);
    EXPECT_EQ(b.getValueWithCycles(0.75f), 10.0f);
    // Clamping limits the product at 1 but not below 0: -0.25 × 2 = -0.5 still extrapolates to -5.
    EXPECT_EQ(b.getValueWithCycles(-0.25f), -5.0f);
    b.setClamping(false);
  }
  // A mortal located at ages 0, 0.25, 0.5: plain 0, 2.5, 5; c = 2 wraps to
  // 0, 5, 0; clamping 0, 5, 10.
  CFakeLocated fake(3);
  fake.setMortal(true);
  for (uint32_t k = 0; k < 3; ++k) fake.set(k, 0.25f * k);
  float out[3];
  b.cycleCount = 1;
  b.make(*fake, 0, out, 4, 3);
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0, 2.5f, 5}));
  b.cycleCount = 2;
  b.make(*fake, 0, out, 4, 3);
  // Age 0.5 × 2 is exactly 1, which a run wraps to 0, while the single lookup above returns 10 for
  // the same input. Keep the two paths apart when changing the wrapping.
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0, 5, 0}));
  b.setClamping(true);
  b.make(*fake, 0, out, 4, 3);
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0, 5, 10}));
  // The random kind's largest draw gives 9 for an unsigned blender 0..10,
  // in runs and singles; unsigned makers agree on every path for negatives.
  CPSUIntBlender u(10, 0);
  u.setInput(kindOf(CPSAttribMakerInput::inputUserParam));
  // Input 2 runs past the end: 10 + 2 × (0 - 10) = -10, stored as 2^32 - 10.
  fake.system->setUserParam(0, 2.0f);
  // Room for two elements: one entry each from make, four copies each from make4 and three each
  // from makeN.
  uint32_t o1[2], o4[8], oN[6];
  u.make(*fake, 0, o1, 4, 2);
  u.make4(*fake, 0, o4, 4, 2);
  u.makeN(*fake, 0, oN, 4, 2, 3);
  for (uint32_t v : o1) EXPECT_EQ(v, 4294967286u);
  for (uint32_t v : o4) EXPECT_EQ(v, 4294967286u);
  for (uint32_t v : oN) EXPECT_EQ(v, 4294967286u);
}

TEST(Blender, RecordsClonesAndMalformed) {
  CRoundingReset reset;
  CPSFloatBlender f;
  const std::vector<uint8_t> bytes = bytesOf(f);
  // 2, 1, cycles 1.0, functor (1, 0.1f, 1.0f), kind 0, clamping 0.
  EXPECT_EQ(bytes,
            (std::vector<uint8_t>{2, 1, 0, 0, 0x80, 0x3F, 1, 0xCD, 0xCC, 0xCC, 0x3D, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0}));
  CPSIntBlender i(3, -4, 2.5f);
  i.setInput(kindOf(3));
  i.setClamping(true);
  CPSIntBlender back;
  readFrom(bytesOf(i), back);
  EXPECT_EQ(back.functor.startValue, 3);
  EXPECT_EQ(back.functor.endValue, -4);
  EXPECT_EQ(back.cycleCount, 2.5f);
  EXPECT_EQ(back.getInput().kind, 3u);
  EXPECT_TRUE(back.getClamping());
  std::unique_ptr<CPSAttribMakerBase> copy(i.clone());
  auto* c = dynamic_cast<CPSIntBlender*>(copy.get());
  // The cast checks the dynamic type, which a clone made by a base class would fail.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getClassName(), "CPSIntBlender");
  i.functor.setValues(0, 0);
  EXPECT_EQ(c->functor.endValue, -4);
  // Functor version 2 throws; so does a cut record.
  std::vector<uint8_t> bad = bytes;
  // Byte 6 is the functor's version: two version bytes and four bytes of cycleCount come before
  // it.
  bad[6] = 2;
  EXPECT_THROW(readFrom(bad, back), Util::EVersionException);
  bad.resize(10);
  // The version is put back so that the cut, which falls inside the start value, is the sole
  // reason to throw.
  bad[6] = 1;
  EXPECT_THROW(readFrom(bad, back), std::runtime_error);
}

TEST(Gradient, FloatTables) {
  CRoundingReset reset;
  const float k01[] = {0, 1};
  CPSFloatGradient g(k01, 2, 4);
  // The table has (keys - 1) × stages + 1 entries, here 1 × 4 + 1 = 5, and lastIndex is the index
  // of the final one.
  EXPECT_EQ(g.functor.table, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(g.functor.lastIndex, 4u);
  EXPECT_EQ(g.getValue(0.5f), 0.5f);
  // Lookups do not interpolate: 0.74 × 4 = 2.96 is cut to entry 2.
  EXPECT_EQ(g.getValue(0.74f), 0.5f);
  EXPECT_EQ(g.getValue(0.99f), 0.75f);
  EXPECT_EQ(g.getValue(1.0f), 1.0f);
  // Outside [0, 1], NaN: the ends of the table.
  EXPECT_EQ(g.getValue(-3.0f), 0.0f);
  EXPECT_EQ(g.getValue(7.0f), 1.0f);
  // Scaled by 4, this input is far outside the 32-bit integer range, so it has to be limited
  // before it becomes an index.
  EXPECT_EQ(g.getValue(3e9f), 1.0f);
  EXPECT_EQ(g.getValue(std::nanf("")), 0.0f);
  // Ten stages: running sums in single precision, the last entry the key.
  CPSFloatGradient ten(k01, 2, 10);
  EXPECT_EQ(ten.functor.table[3], float(0.300000011920929));
  // The float nearest to 0.7 is 0.69999999, so this value shows the accumulated sum. Computing
  // each entry directly from its index would change the stored tables.
  EXPECT_EQ(ten.functor.table[7], float(0.700000047683716));
  EXPECT_EQ(bitsOf(ten.functor.table[3]), 0x3E99999Au);
  EXPECT_EQ(ten.functor.table[10], 1.0f);
  const float k240[] = {2, 4, 0};
  CPSFloatGradient g3(k240, 3, 2);
  // The middle key ends one interval and starts the next but is stored once: (3 - 1) × 2 + 1 = 5
  // entries. Reading the keys back takes every second entry.
  EXPECT_EQ(g3.functor.table, (std::vector<float>{2, 3, 4, 2, 0}));
  EXPECT_EQ(g3.getMinValue(), 0.0f);
  EXPECT_EQ(g3.getMaxValue(), 4.0f);
  float keys[3];
  g3.functor.getValues(keys);
  EXPECT_EQ(std::vector<float>(keys, keys + 3), (std::vector<float>{2, 4, 0}));
  EXPECT_EQ(g3.functor.getKey(1), 4.0f);
  const float k7 = 7;
  CPSFloatGradient one(&k7, 1, 5);
  // A single key has no interval to divide, so the stage count adds nothing and each input reads
  // the one entry.
  EXPECT_EQ(one.functor.table.size(), 1u);
  EXPECT_EQ(one.getValue(0.3f), 7.0f);
  EXPECT_EQ(one.functor.getNumValues(), 1u);
  const float unpacked[] = {1, 5, 2};
  CPSFloatGradient u;
  // The samples go into the table as they are, two keys with two stages between them. The 5 is not
  // a key, yet it counts for the bounds, while getValues returns the keys 1 and 2.
  u.functor.setValuesUnpacked(unpacked, 2, 2);
  EXPECT_EQ(u.functor.table, (std::vector<float>{1, 5, 2}));
  EXPECT_EQ(u.getMinValue(), 1.0f);
  EXPECT_EQ(u.getMaxValue(), 5.0f);
  u.functor.getValues(keys);
  EXPECT_EQ(keys[0], 1.0f);
  EXPECT_EQ(keys[1], 2.0f);
  // Cycles: with c = 2, wrap gives 1 at 0.5, 0.75 at 0.875, 0 at 0.6; clamp 1, 1, 0.5 at 0.3.
  g.cycleCount = 2;
  {
    CPSRoundingGuard down;
    EXPECT_EQ(g.getValueWithCycles(0.5f), 1.0f);
    // 0.875 × 2 = 1.75 wraps to 0.75, entry 3. Likewise 0.6 gives 1.2, wraps to 0.2, and 0.2 × 4 =
    // 0.8 is cut to entry 0.
    EXPECT_EQ(g.getValueWithCycles(0.875f), 0.75f);
    EXPECT_EQ(g.getValueWithCycles(0.6f), 0.0f);
    g.setClamping(true);
    EXPECT_EQ(g.getValueWithCycles(0.6f), 1.0f);
    EXPECT_EQ(g.getValueWithCycles(0.3f), 0.5f);
    g.setClamping(false);
  }
  // In runs (mortal located, c = 2): ages 0.25, 0.5 give 0.5 and 0; forced clamp 0.5 and 1.
  CFakeLocated fake(2);
  fake.setMortal(true);
  fake.set(0, 0.25f);
  fake.set(1, 0.5f);
  float out[2];
  g.make(*fake, 0, out, 4, 2);
  // As with the blenders, a product of exactly 1 wraps to 0 in a run, where the single lookup
  // above gives the last entry.
  EXPECT_EQ(std::vector<float>(out, out + 2), (std::vector<float>{0.5f, 0}));
  g.make(*fake, 0, out, 4, 2, false, 0x10000, true);
  EXPECT_EQ(std::vector<float>(out, out + 2), (std::vector<float>{0.5f, 1}));
  // An empty gradient reads zeros and never outside its table.
  CPSFloatGradient empty;
  EXPECT_EQ(empty.getValue(0.5f), 0.0f);
  empty.make(*fake, 0, out, 4, 2);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(Gradient, IntegerTables) {
  CRoundingReset reset;
  struct Case {
    std::vector<int32_t> keys;
    uint32_t stages;
    std::vector<int32_t> table;
    // The bounds are taken from the keys, not the table: {3, 3} with 10 stages has a 2 in its
    // table but keeps 3 as its minimum.
    int32_t lo, hi;
  };
  // Entries are cut toward zero: 1.5 becomes 1 and -6.67 becomes -6. With equal keys of 3 and 10
  // stages, the weights cannot be exact in binary, and entry 1 lands just below 3 and is cut to 2.
  // With 4 stages the weights are exact and the table stays at 3. Rounding the entries instead
  // would change these tables.
  const Case cases[] = {
      {{0, 3}, 2, {0, 1, 3}, 0, 3},          {{0, -10}, 3, {0, -3, -6, -10}, -10, 0},
      {{10, 0}, 4, {10, 7, 5, 2, 0}, 0, 10}, {{0, 100, 50}, 4, {0, 25, 50, 75, 100, 87, 75, 62, 50}, 0, 100},
      {{5, 1, 9}, 2, {5, 3, 1, 5, 9}, 1, 9}, {{3, 3}, 10, {3, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 3, 3},
      {{3, 3}, 4, {3, 3, 3, 3, 3}, 3, 3},    {{7}, 6, {7}, 7, 7},
  };
  for (const Case& c : cases) {
    CPSIntGradient g(c.keys.data(), uint32_t(c.keys.size()), c.stages);
    EXPECT_EQ(g.functor.table, c.table);
    EXPECT_EQ(g.getMinValue(), c.lo);
    EXPECT_EQ(g.getMaxValue(), c.hi);
  }
  CPSIntGradient def;
  EXPECT_EQ(def.functor.table, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(def.getValue(0.55f), 5);
  EXPECT_EQ(def.getValue(1.0f), 10);
  CPSUIntGradient udef;
  EXPECT_EQ(udef.getValue(0.0f), 0u);
  EXPECT_EQ(udef.getValue(1.0f), 10u);
  // 2^24 is where floats stop holding each whole number, and sevenths are inexact, so a difference
  // between the signed and unsigned arithmetic would show up here.
  const uint32_t ukeys[] = {0, 16777216};
  const int32_t ikeys[] = {0, 16777216};
  CPSUIntGradient ug(ukeys, 2, 7);
  CPSIntGradient ig(ikeys, 2, 7);
  EXPECT_EQ(std::vector<uint32_t>(ug.functor.table.begin(), ug.functor.table.end()),
            std::vector<uint32_t>(ig.functor.table.begin(), ig.functor.table.end()));
  const int32_t samples[] = {4, 9, 2};
  CPSIntGradient u;
  u.functor.setValuesUnpacked(samples, 2, 2);
  // The minimum 2 is a key and the maximum 9 an inner sample: for unpacked values the bounds cover
  // both.
  EXPECT_EQ(u.getMinValue(), 2);
  EXPECT_EQ(u.getMaxValue(), 9);
}

TEST(Gradient, RecordsLimitsAndClones) {
  CRoundingReset reset;
  const float k01[] = {0, 1};
  CPSFloatGradient g(k01, 2, 4);
  // The record holds the version, the stage count, the key count and the keys. The table is not
  // stored, so reading has to rebuild it.
  EXPECT_EQ(bytesOf(g.functor), (std::vector<uint8_t>{1, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}));
  CPSIntGradient def;
  EXPECT_EQ(bytesOf(def.functor), (std::vector<uint8_t>{1, 0x0A, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0, 0, 0}));
  CPSIntGradient back(nullptr, 0, 0);  // ignored counts: an empty gradient
  readFrom(bytesOf(def), back);
  EXPECT_EQ(back.functor.table, def.functor.table);
  EXPECT_EQ(back.getMaxValue(), 10);
  // An empty gradient writes one zero key (no division by its 0 stages).
  CPSFloatGradient empty;
  EXPECT_EQ(bytesOf(empty.functor), (std::vector<uint8_t>{1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  // Key or stage counts of 0, tables beyond the limit (also where the 32-bit
  // product would wrap) and counts beyond the bytes throw; setters ignore them.
  const std::vector<std::vector<uint8_t>> bad = {
      {1, 4, 0, 0, 0, 0, 0, 0, 0},                                         // no keys
      {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                 // no stages
      {1, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                 // 2^16 stages: within the limit
      {1, 0, 0, 0, 0x80, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 2 x 2^31 + 1 wraps in 32 bits
      {1, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},                       // more keys than bytes
      {2, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},                             // newer version
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    if (i == 2) continue;  // within the limit: read below
    // Each record is read into a functor that already has a table, so the check below also shows
    // that a refused read changes nothing.
    CPSValueGradientFunc<float> f = g.functor;
    EXPECT_ANY_THROW(readFrom(bad[i], f)) << "record " << i;
    EXPECT_EQ(f.table, g.functor.table) << "record " << i;
  }
  CPSValueGradientFunc<float> wide;
  readFrom(bad[2], wide);
  // One interval of 2^16 stages plus the closing entry.
  EXPECT_EQ(wide.table.size(), 65537u);
  const float many[3] = {0, 1, 2};
  CPSValueGradientFunc<float> f = g.functor;
  f.setValues(many, 0, 4);
  f.setValues(many, 3, 0);
  // 2 × 2^31 + 1 is 2^32 + 1, which would wrap to a table of one entry in 32 bits. The size must
  // be worked out in a wider type before it is compared with the limit.
  f.setValues(many, 3, 0x80000000u);
  f.setValuesUnpacked(many, 3, 0x80000000u);
  EXPECT_EQ(f.table, g.functor.table);
  // Clones own their tables.
  std::unique_ptr<CPSAttribMakerBase> copy(g.clone());
  const float k2[] = {5, 6};
  // A clone that shared the table would now show 5 and 6.
  g.functor.setValues(k2, 2, 1);
  auto* c = static_cast<CPSFloatGradient*>(copy.get());
  EXPECT_EQ(c->functor.table, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(c->getClassName(), "CPSFloatGradient");
}

TEST(Curve, TablesAndExactCurve) {
  CRoundingReset reset;
  typedef CPSFloatCurveFunctor::CCurveKey K;
  CPSFloatCurveFunctor none;
  none.setNumSamples(4);
  // Four samples fill five entries, with both ends of [0, 1] included; without keys they are all
  // zero.
  EXPECT_EQ(none.getSamples(), (std::vector<float>(5, 0.0f)));
  CPSFloatCurveFunctor one;
  one.addKey(K(0.3f, 2));
  one.setNumSamples(3);
  EXPECT_EQ(one.getSamples(), (std::vector<float>(4, 2.0f)));
  one.setNumSamples(0);
  // A sample count of 0 still leaves one entry, so a lookup has something to read.
  EXPECT_EQ(one.getSamples(), std::vector<float>{2.0f});
  CPSFloatCurveFunctor line;
  // The later date is added first; the curve must sort its keys for the rising table below to come
  // out.
  line.addKey(K(1, 10));
  line.addKey(K(0, 0));
  line.setNumSamples(4);
  EXPECT_EQ(line.getSamples(), (std::vector<float>{0, 2.5f, 5, 7.5f, 10}));
  line.setSmoothing(false);
  EXPECT_EQ(line.getSamples(), (std::vector<float>{0, 2.5f, 5, 7.5f, 10}));
  line.setNumSamples(100);
  // 1/100 has no exact binary form, so the last sample falls just short of date 1 and of the value
  // 10. The maximum follows the samples rather than the keys, hence the same number below.
  EXPECT_EQ(line.getSamples().back(), 9.9999933f);
  EXPECT_EQ(line.getMaxValue(), 9.9999933f);
  CPSFloatCurveFunctor peak;
  peak.addKey(K(0, 0));
  peak.addKey(K(0.5f, 1));
  peak.addKey(K(1, 0));
  peak.setNumSamples(4);
  // Smoothing is a cubic through the keys that uses their tangents. At 0.25, half-way through the
  // first segment, the values contribute 0.5 and the start tangent 0.125 × 2 × 0.5 = 0.125, which
  // makes 0.625.
  EXPECT_EQ(peak.getSamples(), (std::vector<float>{0, 0.625f, 1, 0.625f, 0}));
  // An end key takes the slope to its one neighbour, 1 / 0.5 = 2. An inner key takes the slope
  // between its two neighbours, here (0 - 0) / 1 = 0.
  EXPECT_EQ(peak.getTangent(0), 2.0f);
  EXPECT_EQ(peak.getTangent(1), 0.0f);
  EXPECT_EQ(peak.getTangent(2), -2.0f);
  peak.setSmoothing(false);
  EXPECT_EQ(peak.getSamples(), (std::vector<float>{0, 0.5f, 1, 0.5f, 0}));
  EXPECT_EQ(peak.getMinValue(), 0.0f);
  EXPECT_EQ(peak.getMaxValue(), 1.0f);
  CPSRoundingGuard down;  // lookups run in the makers' mode
  // 0.49 × 4 = 1.96 is cut to entry 1: sampled lookups do not interpolate, unlike getValue on the
  // exact curve.
  EXPECT_EQ(peak.getSampledValue(0.49f), 0.5f);
  EXPECT_EQ(peak.getSampledValue(0.5f), 1.0f);
  EXPECT_EQ(peak.getSampledValue(1.0f), 0.0f);
  EXPECT_EQ(peak.getSampledValue(-1.0f), 0.0f);
  EXPECT_EQ(peak.getSampledValue(std::nanf("")), 0.0f);
  // The guard lives until the end of the test, so the mode is set back by hand before more tables
  // are built.
  std::fesetround(FE_TONEAREST);
  // Stored out of order (as read from a file): the later key at 0.5 wins.
  CPSFloatCurveFunctor jump;
  readFrom({1, 4, 0, 0,    0, 0, 4,    0,    0, 0,  // numSamples 4, no smoothing, 4 keys
            0, 0, 0, 0,    0, 0, 0,    0,    0, 0, 0,    0x3F, 0, 0, 0x80, 0x3F,
            0, 0, 0, 0x3F, 0, 0, 0xA0, 0x40, 0, 0, 0x80, 0x3F, 0, 0, 0,    0},
           jump);
  // Two keys on one date make a jump. The 0.5 lies half-way up to the earlier key's value 1, and
  // the 2.5 half-way down from the later key's 5. The empty segment between them must not lead to
  // a division by zero.
  EXPECT_EQ(jump.getSamples(), (std::vector<float>{0, 0.5f, 5, 2.5f, 0}));
  // Keys not covering [0, 1]; clamped and NaN dates.
  CPSFloatCurveFunctor part;
  part.addKey(K(0.2f, 5));
  part.addKey(K(0.8f, 7));
  // Outside the keys the curve holds the nearest end value; a NaN date reads the first key.
  EXPECT_EQ(part.getValue(0.1f), 5.0f);
  EXPECT_EQ(part.getValue(0.9f), 7.0f);
  EXPECT_EQ(part.getValue(1.5f), 7.0f);
  EXPECT_EQ(part.getValue(-3.0f), 5.0f);
  EXPECT_EQ(part.getValue(std::nanf("")), 5.0f);
  CPSFloatCurveFunctor ordered;
  ordered.addKey(K(0.7f, 0));
  ordered.addKey(K(0.1f, 0));
  ordered.addKey(K(0.4f, 0));
  EXPECT_EQ(ordered.getKey(0).date, 0.1f);
  EXPECT_EQ(ordered.getKey(2).date, 0.7f);
  // Changing a date sorts the keys again: 0.1, 0.4, 0.7 become 0.4, 0.7, 0.9, and the key set at
  // index 0 is now at index 2. An index held across setKey may name another key.
  ordered.setKey(0, K(0.9f, 1));
  EXPECT_EQ(ordered.getKey(2).date, 0.9f);
  ordered.removeKey(0);
  EXPECT_EQ(ordered.getKey(0).date, 0.7f);
  // An index past the end is ignored when removing but throws when reading, as the last line
  // checks.
  ordered.removeKey(9);
  EXPECT_EQ(ordered.getNumKeys(), 2u);
  EXPECT_THROW(ordered.getKey(5), std::out_of_range);
}

TEST(Curve, MakerRecordsAndLimits) {
  CRoundingReset reset;
  typedef CPSFloatCurveFunctor::CCurveKey K;
  CPSFloatCurve curve;
  curve.functor.addKey(K(0, 0));
  curve.functor.addKey(K(1, 10));
  curve.functor.setNumSamples(4);
  curve.cycleCount = 2;
  {
    CPSRoundingGuard down;
    // 0.6 × 2 = 1.2 wraps to 0.2, and 0.2 × 4 = 0.8 reads entry 0. With clamping the product stops
    // at 1 and reads the last entry, 10.
    EXPECT_EQ(curve.getValueWithCycles(0.6f), 0.0f);
    curve.setClamping(true);
    EXPECT_EQ(curve.getValueWithCycles(0.6f), 10.0f);
  }
  CFakeLocated fake(1);
  fake.setMortal(true);
  fake.set(0, 0.6f);
  float out;
  // The run at age 0.6 must agree with the single lookups above, first clamped, then wrapped.
  curve.make(*fake, 0, &out, 4, 1);
  EXPECT_EQ(out, 10.0f);
  curve.setClamping(false);
  curve.make(*fake, 0, &out, 4, 1);
  EXPECT_EQ(out, 0.0f);
  CPSFloatCurve back;
  readFrom(bytesOf(curve), back);
  EXPECT_EQ(back.functor.getSamples(), curve.functor.getSamples());
  EXPECT_EQ(back.getMaxValue(), 10.0f);
  EXPECT_EQ(back.cycleCount, 2.0f);
  std::unique_ptr<CPSAttribMakerBase> copy(curve.clone());
  // The new key lifts the original's maximum, while the clone made before it keeps 10.
  curve.functor.addKey(K(0.5f, 100));
  EXPECT_EQ(static_cast<CPSFloatCurve*>(copy.get())->getMaxValue(), 10.0f);
  // Sample counts that would wrap (0xFFFFFFFF + 1) or exceed the limit, key
  // counts beyond the bytes, newer versions: refused.
  const std::vector<std::vector<uint8_t>> bad = {
      {1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0},
      {1, 0, 0, 0x20, 0, 1, 0, 0, 0, 0},
      {1, 4, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0x0F},
      {2, 4, 0, 0, 0, 1, 0, 0, 0, 0},
  };
  for (const auto& record : bad) {
    CPSFloatCurveFunctor f = curve.functor;
    EXPECT_ANY_THROW(readFrom(record, f));
    // A refused record leaves the old samples in place, as for the gradients.
    EXPECT_EQ(f.getSamples(), curve.functor.getSamples());
  }
  CPSFloatCurveFunctor f;
  f.setNumSamples(0xFFFFFFFFu);
  // The setter ignores the count that would wrap, so the default of 0 remains.
  EXPECT_EQ(f.getNumSamples(), 0u);
}
