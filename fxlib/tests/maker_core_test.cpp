// The maker template with an identity functor: inputs of every kind, source
// steps, regimes and writers; single-element reductions; the rounding mode
// around every call; the template's stored record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "fxlib/maker_t_impl.h"
#include "fxlib/maker_blend.h"
#include "fxlib/ps_random.h"
#include "maker_test_support.h"

using namespace FXLIB;
using namespace FXMakerTest;

namespace {

// F(x) = x: the maker hands out the reduced input itself.
struct CIdentityFunc {
  float operator()(float x) const { return x; }
  void serial(Util::IMStream& stream) {
    stream.serialVersion(1);
    stream.serial(tag);
  }
  uint32_t tag = 0;
};

// Throws from inside the mode (after the guard is set).
struct CThrowingFunc {
  float operator()(float x) const {
    if (x >= 0.5f) throw std::runtime_error("functor failed");
    return x;
  }
  void serial(Util::IMStream&) {}
};

template <class F>
class CTestMaker : public CPSAttribMakerT<float, F> {
 public:
  std::string getClassName() const override { return "CTestMaker"; }
  CPSAttribMakerBase* clone() const override { return new CTestMaker(*this); }
};
typedef CTestMaker<CIdentityFunc> CIdentityMaker;

CPSAttribMakerInput kindOf(uint32_t kind, uint32_t index = 0) {
  CPSAttribMakerInput in;
  in.kind = kind;
  in.userParamIndex = index;
  return in;
}

std::vector<float> makeAll(CIdentityMaker& m, CPSLocated& l, uint32_t first, uint32_t count, uint32_t step = 0x10000,
                           bool force = false) {
  std::vector<float> out(count, -99.0f);
  EXPECT_EQ(m.make(l, first, out.data(), 4, count, false, step, force), out.data());
  return out;
}

}  // namespace

template class FXLIB::CPSAttribMakerT<float, CIdentityFunc>;
template class FXLIB::CPSAttribMakerT<float, CThrowingFunc>;

// Rows: kind, cycle count, clamping, force clamp, last-forever, the inputs
// the elements give, and the values the run writes.
TEST(MakerLoops, KindByRegimeTable) {
  CRoundingReset reset;
  struct Row {
    const char* what;
    uint32_t kind;
    float cycles;
    bool clamping, force, lastForever;
    std::vector<float> inputs;  // per element: time, |pos| (along x), inv mass, |speed|, or depth (y)
    std::vector<float> expected;
  };
  typedef CPSAttribMakerInput In;
  const Row rows[] = {
      {"age plain (mortal)", In::inputAge, 1, false, false, false, {0, 0.25f, 1.0f}, {0, 0.25f, 1.0f}},
      {"age wrap (last forever)", In::inputAge, 1, false, false, true, {0.5f, 2.25f, 1.0f}, {0.5f, 0.25f, 0}},
      {"age forced clamp", In::inputAge, 1, false, true, true, {0.5f, 2.25f, 1.0f}, {0.5f, 1, 1}},
      {"age c=2 wrap", In::inputAge, 2, false, false, false, {0, 0.25f, 0.5f, 0.75f}, {0, 0.5f, 0, 0.5f}},
      {"age c=2 clamp", In::inputAge, 2, true, false, false, {0, 0.25f, 0.5f, 0.75f}, {0, 0.5f, 1, 1}},
      {"age c=0.5 plain", In::inputAge, 0.5f, false, false, false, {1.0f}, {0.5f}},
      {"position norm c=0.5 wraps", In::inputPositionNorm, 0.5f, false, false, false, {3.0f}, {0.5f}},
      {"position norm clamp", In::inputPositionNorm, 1, true, false, false, {0.5f, 3.0f}, {0.5f, 1}},
      {"inverse mass wraps", In::inputInverseMass, 1, false, false, false, {0.25f, 1.5f}, {0.25f, 0.5f}},
      {"speed norm wraps", In::inputSpeedNorm, 1, false, false, false, {2.75f}, {0.75f}},
      {"distance", In::inputDistance, 1, false, false, false, {-0.5f, 0, 1.5f}, {0.5f, 0, 1}},
      {"square distance", In::inputSquareDistance, 1, false, false, false, {-0.5f, -2, 1.5f}, {0.25f, 1, 1}},
      {"front distance", In::inputFrontDistance, 1, false, false, false, {-0.5f, 0.25f, 1.5f}, {1, 0.25f, 1}},
      {"square front distance",
       In::inputSquareFrontDistance,
       1,
       false,
       false,
       false,
       {-0.5f, 0.5f, 1.5f},
       {1, 0.25f, 1}},
      {"front distance c=0.5", In::inputFrontDistance, 0.5f, false, false, false, {-1.0f}, {0.5f}},
      {"distance c=2 wraps", In::inputDistance, 2, false, false, false, {0.3f, 0.75f}, {0.6f, 0.5f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const uint32_t n = uint32_t(row.inputs.size());
    CFakeLocated fake(n);
    fake.setMortal(!row.lastForever);
    for (uint32_t i = 0; i < n; ++i) {
      const float v = row.inputs[i];
      fake.set(i, v, row.kind >= In::inputDistance ? Util::CVector(0, v, 0) : Util::CVector(v, 0, 0),
               Util::CVector(0, 0, v), v);
    }
    CIdentityMaker m;
    m.cycleCount = row.cycles;
    m.setClamping(row.clamping);
    m.setInput(kindOf(row.kind));
    const std::vector<float> got = makeAll(m, *fake, 0, n, 0x10000, row.force);
    for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(got[i], row.expected[i], 1e-6f) << "element " << i;
    // The stepped loops agree with the contiguous ones at the step 0x10000
    // position scheme: step 0x10001 reads the same elements for small indices.
    const std::vector<float> stepped = makeAll(m, *fake, 0, n, 0x10001, row.force);
    EXPECT_EQ(stepped, got);
    // make4 and makeN (which have no forced clamp) write the values 4 and 3 times.
    if (row.force) continue;
    std::vector<float> four(4 * n), three(3 * n);
    m.make4(*fake, 0, four.data(), 4, n);
    m.makeN(*fake, 0, three.data(), 4, n, 3);
    for (uint32_t i = 0; i < 4 * n; ++i) EXPECT_EQ(four[i], got[i / 4]);
    for (uint32_t i = 0; i < 3 * n; ++i) EXPECT_EQ(three[i], got[i / 3]);
  }
}

TEST(MakerLoops, UserParamSteppingAndWriters) {
  CRoundingReset reset;
  CFakeLocated fake(10);
  for (uint32_t i = 0; i < 10; ++i) fake.set(i, float(i) / 10);
  fake.setMortal(true);
  CIdentityMaker m;
  // Stepped reading: first 3, step 1.5 reads 4, 6, 7; step 0.5 from 10 reads 5, 5, 6.
  EXPECT_EQ(makeAll(m, *fake, 3, 3, 0x18000), (std::vector<float>{0.4f, 0.6f, 0.7f}));
  EXPECT_EQ(makeAll(m, *fake, 10, 3, 0x8000), (std::vector<float>{0.5f, 0.5f, 0.6f}));
  EXPECT_EQ(makeAll(m, *fake, 0, 3, 0x20000), (std::vector<float>{0, 0.2f, 0.4f}));
  // A negative user parameter reaches F unchanged (plain, and clamp: no lower
  // bound) and as its fraction when wrapped; first and the step play no part.
  fake.system->setUserParam(2, -0.25f);
  m.setInput(kindOf(CPSAttribMakerInput::inputUserParam, 2));
  EXPECT_EQ(makeAll(m, *fake, 7, 3, 0x8000), (std::vector<float>{-0.25f, -0.25f, -0.25f}));
  m.setClamping(true);
  EXPECT_EQ(makeAll(m, *fake, 0, 2, 0x10000, true), (std::vector<float>{-0.25f, -0.25f}));
  m.setClamping(false);
  m.cycleCount = 2;
  EXPECT_EQ(makeAll(m, *fake, 0, 1), (std::vector<float>{0.5f}));
  // make4 at stride 32: element 0 at 0..96, element 1 at 128..224; the bytes
  // between are untouched.
  m.setInput(kindOf(CPSAttribMakerInput::inputAge));
  m.cycleCount = 1;
  std::vector<uint8_t> buffer(8 * 32, 0xAB);
  m.make4(*fake, 1, buffer.data(), 32, 2);
  for (int k = 0; k < 8; ++k) {
    float v;
    std::memcpy(&v, &buffer[k * 32], 4);
    EXPECT_EQ(v, k < 4 ? 0.1f : 0.2f);
    EXPECT_EQ(buffer[k * 32 + 4], 0xAB);
  }
  // Count 0 and a kind of 10 write nothing and return dest.
  std::vector<float> out(2, -1.0f);
  EXPECT_EQ(m.make(*fake, 0, out.data(), 4, 0), out.data());
  m.setInput(kindOf(10));
  EXPECT_EQ(m.make(*fake, 0, out.data(), 4, 2), out.data());
  m.make4(*fake, 0, out.data(), 4, 0);
  EXPECT_EQ(out, (std::vector<float>{-1.0f, -1.0f}));
  EXPECT_EQ(m.getForElement(*fake, 0), 0.0f);
}

// One draw per value, in output order, whatever the writer; the largest draw
// stays below 1; single elements ignore the cycle count.
TEST(MakerLoops, RandomDrawsOnePerValue) {
  CRoundingReset reset;
  CFakeLocated fake(4);
  CIdentityMaker m;
  m.setInput(kindOf(CPSAttribMakerInput::inputRandom));
  auto expectedDraws = [](unsigned seed, int n) {
    Random::srand(seed);
    CPSRoundingGuard down;
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(float(MakerFpu::randomDraw() * MakerFpu::kInvRandMax));
    return v;
  };
  const std::vector<float> draws = expectedDraws(7, 5);
  Random::srand(7);
  std::vector<float> out(12);
  m.makeN(*fake, 0, out.data(), 4, 4, 3);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(out[i], draws[i / 3], 2e-7f);
  // Exactly four draws were taken.
  const int next = Random::rand();
  Random::srand(7);
  for (int i = 0; i < 4; ++i) Random::rand();
  EXPECT_EQ(next, Random::rand());
  CPSRoundingGuard down;
  EXPECT_EQ(bitsOf(float(32767 * MakerFpu::kInvRandMax)), 0x3F7FFFFFu);  // 0.99999994
}

TEST(MakerSingle, CyclesClampAndWrap) {
  CRoundingReset reset;
  CIdentityMaker m;
  m.cycleCount = 2;
  CPSRoundingGuard down;
  EXPECT_EQ(m.getValueWithCycles(0.25f), 0.5f);
  EXPECT_EQ(m.getValueWithCycles(0.5f), 1.0f);  // exactly 1 is not wrapped
  EXPECT_EQ(m.getValueWithCycles(0.75f), 0.5f);
  EXPECT_EQ(m.getValueWithCycles(1.0f), 0.0f);
  m.setClamping(true);
  EXPECT_EQ(m.getValueWithCycles(0.75f), 1.0f);
  EXPECT_EQ(m.getValueWithCycles(-0.5f), -1.0f);
  m.setClamping(false);
  m.cycleCount = 1;
  EXPECT_EQ(m.getValueWithCycles(-0.25f), 0.75f);
  EXPECT_EQ(m.getValueWithCycles(1.25f), 0.25f);
  // Huge and NaN inputs have no fraction to keep.
  EXPECT_EQ(m.getValueWithCycles(3e9f), 0.0f);
  EXPECT_EQ(m.getValueWithCycles(std::nanf("")), 0.0f);
}

TEST(MakerSingle, ElementInputs) {
  CRoundingReset reset;
  typedef CPSAttribMakerInput In;
  CFakeLocated fake(3);
  CIdentityMaker m;
  m.cycleCount = 2;
  // Distance kind 6, c = 2: 0.3 gives 0.6, 0.75 gives 0.5 (wrapped), -2 gives 0.
  m.setInput(kindOf(In::inputDistance));
  const float depths[] = {0.3f, 0.75f, -2.0f};
  for (uint32_t i = 0; i < 3; ++i) fake.set(i, 0, Util::CVector(0, depths[i], 0));
  EXPECT_NEAR(m.getForElement(*fake, 0), 0.6f, 1e-6f);
  EXPECT_EQ(m.getForElement(*fake, 1), 0.5f);
  EXPECT_EQ(m.getForElement(*fake, 2), 0.0f);
  // Kind 7, c = 1: d = -1.5 passes the bound (it tests d) and wraps 2.25;
  // d = -2 gives 4 wrapped to 0 where the runs give 1.
  m.cycleCount = 1;
  m.setInput(kindOf(In::inputSquareDistance));
  fake.set(0, 0, Util::CVector(0, -1.5f, 0));
  EXPECT_EQ(m.getForElement(*fake, 0), 0.25f);
  EXPECT_EQ(m.getForElement(*fake, 2), 0.0f);
  EXPECT_EQ(makeAll(m, *fake, 2, 1), std::vector<float>{1.0f});
  // Kinds 8 and 9 behind the viewer give F(1) whatever the cycle count and clamping.
  for (uint32_t kind : {uint32_t(In::inputFrontDistance), uint32_t(In::inputSquareFrontDistance)}) {
    m.setInput(kindOf(kind));
    m.cycleCount = 3;
    EXPECT_EQ(m.getForElement(*fake, 2), 1.0f);
  }
  // Kind 5 at 1.5: clamped 1, wrapped 0.5; the run (not forced) gives 1.5.
  fake.system->setUserParam(1, 1.5f);
  m.cycleCount = 1;
  m.setInput(kindOf(In::inputUserParam, 1));
  EXPECT_EQ(m.getForElement(*fake, 0), 0.5f);
  EXPECT_EQ(makeAll(m, *fake, 0, 1), std::vector<float>{1.5f});
  m.setClamping(true);
  EXPECT_EQ(m.getForElement(*fake, 0), 1.0f);
  // A new element reads the emitter's fields and, for kind 5, its located.
  CPSNewElementInfo info;
  info.emitterLocated = fake.located;
  info.emitterTime = 0.25f;
  info.emitterSpeed = Util::CVector(0, 0.5f, 0);
  EXPECT_EQ(m.getForNewElement(info), 1.0f);
  m.setInput(kindOf(In::inputSpeedNorm));
  EXPECT_EQ(m.getForNewElement(info), 0.5f);
  m.setInput(kindOf(In::inputAge));
  EXPECT_EQ(m.getForNewElement(info), 0.25f);
  // Without an emitting located the depth is 0 and the user parameter 0.
  info.emitterLocated = nullptr;
  m.setInput(kindOf(In::inputSquareFrontDistance));
  EXPECT_EQ(m.getForNewElement(info), 0.0f);
  m.setInput(kindOf(12));
  EXPECT_EQ(m.getForNewElement(info), 0.0f);
  // Random single elements ignore cycles and clamping and stay below 1.
  m.setInput(kindOf(In::inputRandom));
  m.cycleCount = 2;
  for (int i = 0; i < 200; ++i) {
    const float v = m.getForElement(*fake, 0);
    EXPECT_TRUE(v >= 0.0f && v < 1.0f);
  }
}

// Every evaluating operation restores the caller's rounding mode, on the
// normal path and when the functor throws.
TEST(MakerFpu, CallerModeRestored) {
  CRoundingReset reset;
  CFakeLocated fake(2);
  fake.set(0, 0.25f);
  fake.set(1, 0.75f);
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO, FE_DOWNWARD}) {
    std::fesetround(mode);
    CIdentityMaker m;
    float out[8];
    m.make(*fake, 0, out, 4, 2);
    m.make4(*fake, 0, out, 4, 2);
    m.makeN(*fake, 0, out, 4, 2, 4);
    m.getValue(0.5f);
    m.getForElement(*fake, 0);
    m.getForNewElement(CPSNewElementInfo());
    EXPECT_EQ(std::fegetround(), mode);
    CTestMaker<CThrowingFunc> thrower;
    EXPECT_THROW(thrower.make(*fake, 0, out, 4, 2), std::runtime_error);
    EXPECT_EQ(std::fegetround(), mode);
    EXPECT_THROW(thrower.getForElement(*fake, 1), std::runtime_error);
    EXPECT_THROW(thrower.getValue(0.9f), std::runtime_error);
    EXPECT_EQ(std::fegetround(), mode);
  }
}

TEST(MakerFpu, FractionAndFloorByBias) {
  CRoundingReset reset;
  CPSRoundingGuard down;
  EXPECT_EQ(MakerFpu::fraction(2.0f), 0.0f);
  EXPECT_EQ(MakerFpu::fraction(-0.25f), 0.75f);
  EXPECT_EQ(MakerFpu::fraction(2.25f), 0.25f);
  EXPECT_LT(MakerFpu::fraction(-1e-10f), 1.0f);
  EXPECT_EQ(MakerFpu::floorDown(-3.5), -4);
  EXPECT_EQ(MakerFpu::floorDown(7.999999), 7);
}

// Template record: version 2, common record (1, cycles), functor, input, clamping.
TEST(MakerRecord, VersionsAndInputForms) {
  CRoundingReset reset;
  CIdentityMaker m;
  m.cycleCount = 2;
  m.functor.tag = 0x11223344;
  m.setInput(kindOf(5, 2));
  m.setClamping(true);
  const std::vector<uint8_t> bytes = bytesOf(m);
  const std::vector<uint8_t> expected = {2, 1, 0, 0, 0, 0x40, 1, 0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0, 2, 0, 0, 0, 1};
  EXPECT_EQ(bytes, expected);
  // The input record alone: kind 5 index 2 is 8 bytes, kind 3 four.
  CPSAttribMakerInput in = kindOf(5, 2);
  EXPECT_EQ(bytesOf(in), (std::vector<uint8_t>{5, 0, 0, 0, 2, 0, 0, 0}));
  in = kindOf(3, 2);
  EXPECT_EQ(bytesOf(in), (std::vector<uint8_t>{3, 0, 0, 0}));
  CIdentityMaker back;
  readFrom(bytes, back);
  EXPECT_EQ(back.cycleCount, 2.0f);
  EXPECT_EQ(back.functor.tag, 0x11223344u);
  EXPECT_EQ(back.getInput().kind, 5u);
  EXPECT_EQ(back.getInput().userParamIndex, 2u);
  EXPECT_TRUE(back.getClamping());
  // Version 1: the kind alone (kind 5 leaves the index unread); version 0:
  // no input, the maker keeps its own.
  CIdentityMaker v1;
  v1.setInput(kindOf(0, 3));
  readFrom({1, 1, 0, 0, 0x80, 0x3F, 1, 0, 0, 0, 0, 5, 0, 0, 0, 0}, v1);
  EXPECT_EQ(v1.getInput().kind, 5u);
  EXPECT_EQ(v1.getInput().userParamIndex, 3u);
  EXPECT_FALSE(v1.getClamping());
  CIdentityMaker v0;
  v0.setInput(kindOf(4));
  readFrom({0, 1, 0, 0, 0x80, 0x3F, 1, 0, 0, 0, 0, 1}, v0);
  EXPECT_EQ(v0.getInput().kind, 4u);
  EXPECT_TRUE(v0.getClamping());
  // Newer versions and truncated records throw.
  CIdentityMaker bad;
  EXPECT_THROW(readFrom({3, 1, 0, 0, 0x80, 0x3F, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, bad), Util::EVersionException);
  EXPECT_THROW(readFrom({2, 2, 0, 0, 0x80, 0x3F, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, bad), Util::EVersionException);
  EXPECT_THROW(readFrom({2, 1, 0, 0, 0x80, 0x3F, 1, 0, 0}, bad), std::runtime_error);
}

TEST(MakerInterface, TemplateDefaults) {
  CIdentityMaker m;
  EXPECT_EQ(m.cycleCount, 1.0f);
  EXPECT_EQ(m.getInput().kind, 0u);
  EXPECT_FALSE(m.getClamping());
  EXPECT_TRUE(m.hasCustomInput());
  EXPECT_TRUE(m.isClampingSupported());
  EXPECT_FALSE(m.hasMemory);
  m.cycleCount = 4;
  m.setInput(kindOf(4));
  EXPECT_EQ(m.getValue(0.5f), 0.5f);
}

// A single element's random input stays in double: the float blender 0.1 to
// 1 gives, for every draw r, the blend of r x (the double nearest 1/32767)
// rounded once (rounding r to float first differs on about a third of draws).
TEST(MakerLoops, SingleRandomInputStaysDouble) {
  CRoundingReset reset;
  CFakeLocated fake(1);
  CPSFloatBlender blender(0.1f, 1.0f);
  blender.setInput(kindOf(CPSAttribMakerInput::inputRandom));
  static int next;
  next = 0;
  Random::setGenerator([] { return next++; });
  uint32_t differing = 0;
  for (int r = 0; r <= Random::kMax; ++r) {
    float expected, viaFloat;
    {
      CPSRoundingGuard down;
      const double v = r * MakerFpu::kInvRandMax;
      expected = float(0.1f * (1.0 - v) + 1.0 * v);
      const double f = double(float(v));
      viaFloat = float(0.1f * (1.0 - f) + 1.0 * f);
    }
    differing += expected != viaFloat;
    ASSERT_EQ(bitsOf(blender.getForElement(*fake, 0)), bitsOf(expected)) << r;
  }
  Random::setGenerator(nullptr);
  EXPECT_GT(differing, 10000u);
}
