// Emitters: timing, kinds of emission, counts, speeds and their faults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "fxlib/emitter_kinds.h"
#include "sim_support.h"

using namespace FXLIB;
using namespace FXTest;

namespace {

// A count maker whose single-element value differs from its bulk value, to
// tell which one an emission kind asks.
class CSplitCountMaker : public CPSAttribMaker<uint32_t> {
 public:
  uint32_t single = 1, bulk = 2;
  std::string getClassName() const override { return "CTestSplitCount"; }
  CPSAttribMakerBase* clone() const override { return new CSplitCountMaker(*this); }
  uint32_t getValue(float) override { return single; }
  uint32_t getForNewElement(const CPSNewElementInfo&) override { return single; }
  uint32_t getForElement(const CPSLocated&, uint32_t) override { return single; }
  void* doMake(const CPSLocated&, uint32_t, void* dest, uint32_t stride, uint32_t count, bool, uint32_t,
               bool) override {
    for (uint32_t k = 0; k < count; ++k) std::memcpy(static_cast<uint8_t*>(dest) + k * stride, &bulk, 4);
    return dest;
  }
  void doMake4(const CPSLocated&, uint32_t, void*, uint32_t, uint32_t, uint32_t) override {}
  void doMakeN(const CPSLocated&, uint32_t, void*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  uint32_t getMinValue() const override { return 0; }
  uint32_t getMaxValue() const override { return 0; }
};

// One emitting element at the origin moving along x at 1 unit/s, emitting
// with speed 0 into a located of the given capacity.
struct CEmitterBench : CSim {
  CPSLocated* owner;
  CPSLocated* target;
  CPSEmitterDirectionnal* emitter;
  explicit CEmitterBench(uint32_t capacity = 100) {
    owner = add(1);
    target = add(capacity);
    emitter = new CPSEmitterDirectionnal;
    owner->bind(emitter);
    emitter->setEmittedType(target);
    emitter->setEmitteeSpeed(0.0f);
    put(owner, Util::CVector(), Util::CVector(1, 0, 0));
  }
};

}  // namespace

// Period 0.1 s, step 0.35 s: simple emission emits once and keeps 0.05; the
// accurate one emits three times, 0.05, 0.15 and 0.25 s before the end, each
// from where the element was then.
TEST(Emitter, SimpleAndAccurateRegularEmission) {
  CEmitterBench simple;
  simple.emitter->setPeriod(0.1f);
  simple.emitter->enableConsistenEmission(false);
  simple.step(0.35f);
  EXPECT_EQ(simple.target->getSize(), 1u);
  EXPECT_NEAR(simple.emitter->getPhases()[0], 0.05f, 1e-6f);

  CEmitterBench accurate;
  accurate.emitter->setPeriod(0.1f);
  accurate.step(0.35f);
  ASSERT_EQ(accurate.target->getSize(), 3u);
  const float x[] = {0.3f, 0.2f, 0.1f}, age[] = {0.05f, 0.15f, 0.25f};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(accurate.target->getPos()[i].x, x[i], 1e-5f);
    EXPECT_NEAR(accurate.target->getTime()[i], age[i], 1e-5f);
  }
  EXPECT_NEAR(accurate.emitter->getPhases()[0], 0.05f, 1e-6f);
}

// A phase above step + period is cut first: a shortened period does not
// release the whole backlog at once.
TEST(Emitter, PhaseIsCutToOneStepAndPeriod) {
  CEmitterBench bench;
  bench.emitter->setPeriod(1.0f);
  for (int i = 0; i < 9; ++i) bench.step(0.1f);
  EXPECT_EQ(bench.target->getSize(), 0u);
  bench.emitter->setPeriod(0.1f);
  bench.step(0.05f);
  EXPECT_EQ(bench.target->getSize(), 1u);
}

// Maximum count 3 against 5 emissions in one step: 3 happen, never more.
TEST(Emitter, MaximumEmissionCount) {
  CEmitterBench bench;
  bench.emitter->setPeriod(0.1f);
  EXPECT_TRUE(bench.emitter->setMaxEmissionCount(3));
  EXPECT_TRUE(bench.emitter->setMaxEmissionCount(3));  // unchanged: true
  bench.step(0.5f);
  EXPECT_EQ(bench.target->getSize(), 3u);
  EXPECT_EQ(bench.emitter->getEmissionCounts()[0], 3u);
  bench.step(0.5f);
  EXPECT_EQ(bench.target->getSize(), 3u);
  // Without an owner in a system the count cannot be set.
  CPSEmitterOmni loose;
  EXPECT_FALSE(loose.setMaxEmissionCount(2));
}

// 8-bit counts saturate: 1001 emissions against a maximum of 250 make 250.
TEST(Emitter, EmissionCountSaturates) {
  CEmitterBench bench(1000);
  bench.emitter->setPeriod(0.001f);
  ASSERT_TRUE(bench.emitter->setMaxEmissionCount(250));
  bench.step(1.0f);
  EXPECT_EQ(bench.emitter->getEmissionCounts()[0], 250u);
  EXPECT_EQ(bench.target->getSize(), 250u);
}

// Period 0: once per step without the zero-period guard, every 1/75 s with it;
// a negative or NaN period acts as 0; a tiny period saturates the count and
// each of the target's capacity positions emits once.
TEST(Emitter, ZeroNegativeAndTinyPeriods) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float period : {0.0f, -1.0f, nan}) {
    CEmitterBench once;
    once.emitter->setPeriod(period);
    once.system->setFlagB(CParticleSystem::EmitThreshold, false);
    once.step(0.1f);
    once.step(0.1f);
    EXPECT_EQ(once.target->getSize(), 2u);
  }
  CEmitterBench guarded;
  guarded.emitter->setPeriod(0.0f);
  guarded.step(0.1f);  // 0.1 / (1/75) = 7.5
  EXPECT_EQ(guarded.target->getSize(), 7u);

  CEmitterBench tiny(5);
  tiny.emitter->setPeriod(1e-30f);
  tiny.step(1.0f);
  EXPECT_EQ(tiny.target->getSize(), 5u);
}

// Auto-LOD ratio 0.5 with generation count 1 still creates 1 element per
// emission; a maximum of 3 becomes 1.
TEST(Emitter, AutoLODScalesCountsAndMaximum) {
  CEmitterBench bench;
  bench.system->setAutoLOD(true);
  bench.system->setMinAutoLODRatio(0.5f);
  Util::CMatrix34 far;
  far.setIdentity();
  far.setTrans(Util::CVector(0, 1000, 0));
  bench.system->setViewMatrix(far.inverted());
  bench.emitter->setPeriod(0.1f);
  ASSERT_TRUE(bench.emitter->setMaxEmissionCount(3));
  bench.step(0.5f);
  EXPECT_FLOAT_EQ(bench.system->getAutoLODRatio(), 0.5f);
  EXPECT_EQ(bench.target->getSize(), 2u);  // phase 0.25: two emissions of one element
  bench.step(0.5f);
  EXPECT_EQ(bench.target->getSize(), 2u);
  EXPECT_EQ(bench.emitter->getEmissionCounts()[0], 3u);
}

// Regular emissions ask the count scheme per element; creation and triggered
// emissions ask it in bulk.
TEST(Emitter, GenerationCountsPerEmissionKind) {
  CEmitterBench regular;
  auto* counts = new CSplitCountMaker;
  regular.emitter->setGenNbScheme(counts);
  regular.emitter->setPeriod(1.0f);
  regular.emitter->enableConsistenEmission(false);
  regular.step(1.0f);
  EXPECT_EQ(regular.target->getSize(), 1u);

  CEmitterBench creation;
  creation.emitter->setGenNbScheme(new CSplitCountMaker);
  ASSERT_TRUE(creation.emitter->setEmissionType(CPSEmitter::once));
  creation.step(0.1f);  // date 0: the existing element emits
  EXPECT_EQ(creation.target->getSize(), 2u);
  creation.step(0.1f);
  EXPECT_EQ(creation.target->getSize(), 2u);
}

// No emitted type, or a deleted one: nothing is emitted, nothing fails.
TEST(Emitter, WithoutEmittedType) {
  CEmitterBench bench;
  bench.emitter->setPeriod(0.01f);
  bench.system->removeProcess(bench.target);
  EXPECT_EQ(bench.emitter->getEmittedType(), nullptr);
  bench.step(0.1f);
  bench.step(0.1f);
  EXPECT_EQ(bench.owner->getSize(), 1u);
}

// On-death emission: immediate for a plain deletion, cut to what the target can hold.
TEST(Emitter, OnDeathEmissionIsCutToCapacity) {
  CEmitterBench bench(5);
  ASSERT_TRUE(bench.emitter->setEmissionType(CPSEmitter::onDeath));
  bench.emitter->setGenNb(1000000000u);
  bench.owner->deleteElement(0);
  EXPECT_EQ(bench.target->getSize(), 5u);
  EXPECT_EQ(bench.owner->getSize(), 0u);
}

// Emit-once: the new element's creation emitters emit for it alone; through a
// loop read from a file the immediate creations stop at the nesting cap.
TEST(Emitter, EmitOnceAndNestingCap) {
  CSim sim;
  CPSLocated* a = sim.add(100);
  CPSLocated* b = sim.add(100);
  auto* em = new CPSEmitterOmni;
  a->bind(em);
  ASSERT_TRUE(em->setEmittedType(b));
  ASSERT_TRUE(em->setEmissionType(CPSEmitter::once));
  CPSNewElementInfo info;
  for (int i = 0; i < 3; ++i) a->newElement(info, true);
  EXPECT_EQ(b->getSize(), 3u);

  auto* x = new CPSLocated;
  auto* y = new CPSLocated;
  x->setCapacity(100);
  y->setCapacity(100);
  for (auto [from, to] : {std::pair<CPSLocated*, CPSLocated*>{x, y}, {y, x}}) {
    auto* e = new CPSEmitterOmni;
    from->bind(e);
    e->setEmittedType(to);
    e->setEmissionType(CPSEmitter::once);
  }
  x->newElement(info, true);
  EXPECT_EQ(x->getSize() + y->getSize(), 1u + CPSStepLimits::kMaxEmitNowDepth);
  EXPECT_EQ(stepState().emitNowDepth, 0u);
  delete x;
  delete y;
}

TEST(Emitter, TestEmitForever) {
  CSim sim;
  CPSLocated* forever = sim.add(1);
  auto* em = new CPSEmitterOmni;
  forever->bind(em);
  const std::pair<uint32_t, bool> cases[] = {{CPSEmitter::once, false},
                                             {CPSEmitter::onDeath, true},
                                             {CPSEmitter::regular, true},
                                             {CPSEmitter::onBounce, true},
                                             {CPSEmitter::externEmit, true}};
  for (auto [type, expected] : cases) {
    ASSERT_TRUE(em->setEmissionType(type));
    EXPECT_EQ(em->testEmitForever(), expected) << type;
  }
  forever->setInitialLife(1.0f);
  EXPECT_FALSE(em->testEmitForever());
  CPSEmitterOmni loose;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(loose.testEmitForever());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "<CPSEmitter::testEmitForever> The emitter should be inserted in a CPSLocated instance for this call to "
            "work.\n");
}

// The kinds' placements and speeds.
TEST(EmitterKinds, PositionsAndSpeeds) {
  CSim sim;
  CPSLocated* owner = sim.add(1);
  CSim::put(owner, Util::CVector(1, 2, 3), Util::CVector(2, 0, 0));
  Util::CVector pos, speed;

  auto* omni = new CPSEmitterOmni;
  owner->bind(omni);
  omni->setEmitteeSpeed(2.0f);
  for (int i = 0; i < 20; ++i) {
    omni->emit(Util::CVector(1, 2, 3), 0, pos, speed);
    EXPECT_EQ(pos, Util::CVector(1, 2, 3));
    EXPECT_NEAR(speed.norm(), 2.0f, 1e-5f);
  }

  // The radial emitter emits across its direction.
  auto* radial = new CPSRadialEmitter;
  owner->bind(radial);
  radial->setDirection(Util::CVector(0, 0, 1));
  for (int i = 0; i < 20; ++i) {
    radial->emit(Util::CVector(), 0, pos, speed);
    EXPECT_EQ(speed.z, 0.0f);
    EXPECT_NEAR(speed.norm(), 1.0f, 1e-5f);
  }

  auto* conic = new CPSEmitterConic;
  owner->bind(conic);
  conic->setRadius(0.0f);
  conic->setDirection(Util::CVector(0, 0, 2));
  conic->setEmitteeSpeed(3.0f);
  conic->emit(Util::CVector(), 0, pos, speed);
  expectVec(speed, Util::CVector(0, 0, 3));

  auto* sphere = new CPSSphericalEmitter;
  owner->bind(sphere);
  sphere->getRadii()[0] = 0.0f;
  sphere->emit(Util::CVector(1, 2, 3), 0, pos, speed);
  EXPECT_EQ(pos, Util::CVector(1, 2, 3));
  EXPECT_NEAR(speed.norm(), 1.0f, 1e-5f);

  auto* rect = new CPSEmitterRectangle;
  owner->bind(rect);
  rect->setScale(0, Util::CVector(0, 0, 7));
  EXPECT_EQ(rect->getScale(0), Util::CVector(0, 0, 1));
  rect->emit(Util::CVector(1, 2, 3), 0, pos, speed);
  EXPECT_EQ(pos, Util::CVector(1, 2, 3));
  expectVec(speed, Util::CVector(0, 0, -1));  // (0, 0, -1) along -(X x Y)

  // Speed basis: the returned speed is turned so that K follows the
  // element's speed; inheritance adds a share of that speed.
  auto* directional = new CPSEmitterDirectionnal;
  owner->bind(directional);
  directional->setDirection(Util::CVector(0, 0, 1));
  directional->enableSpeedBasisEmission(true);
  directional->setSpeedInheritanceFactor(0.5f);
  CPSLocated* target = sim.add(4);
  directional->setEmittedType(target);
  directional->setEmissionType(CPSEmitter::onDeath);
  owner->deleteElement(0);
  ASSERT_EQ(target->getSize(), 1u);
  expectVec(target->getSpeed()[0], Util::CVector(2, 0, 0));
}
