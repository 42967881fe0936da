// Trails (by age and by date) and ribbons on the recording driver.
#include <gtest/gtest.h>

#include "driver3d/texture_kinds.h"
#include "fxlib/emitter_kinds.h"
#include "fxlib/force_kinds.h"
#include "fxlib/ribbon.h"
#include "fxlib/step_state.h"
#include "renderer_support.h"
#include "test_objects.h"
#include "util/memory_stream.h"

using namespace FXLIB;
using namespace Driver3D;
using FXTest::CScene;
using FXTest::expectNear;
using Util::CVector;

namespace {

typedef Util::CSmartPtr<CTexture> TTexturePtr;

// A ribbon bound to the scene's located.
CPSRibbon* addRibbon(CScene& scene) {
  auto* r = new CPSRibbon;
  scene.located->bind(r);
  return r;
}

std::vector<uint16_t> indicesOf(FXTest::CDrawDriver& driver) {
  auto* ib = static_cast<Driver3DTest::CFakeIndexBuffer*>(driver.lastIndices);
  return ib ? ib->storage : std::vector<uint16_t>();
}

}  // namespace

TEST(Trail, ByAgeShiftsAndFills) {
  CScene scene;
  auto* r = addRibbon(scene);
  r->setSegmentDuration(0.1f);
  r->setTrailSegmentCount(4);
  scene.add(CVector(0, 0, 0));
  // Three durations in one step: three slots shift in, filled from the history.
  scene.located->getPos()[0] = CVector(3, 0, 0);
  r->updateTrails(0.35f);
  expectNear(r->getSample(0, 0), CVector(3, 0, 0));
  // Between the origin at age 0 and (3, 0, 0) at age 0.35, at ages 0.3, 0.2, 0.1.
  for (uint32_t k = 1; k <= 3; ++k)
    EXPECT_NEAR(r->getSample(0, k).x, 3.0f * (0.3f - 0.1f * float(k - 1)) / 0.35f, 1e-4f) << k;
  // More than the segment count: shifted by the segment count.
  scene.located->getPos()[0] = CVector(10, 0, 0);
  r->updateTrails(2.0f);
  expectNear(r->getSample(0, 0), CVector(10, 0, 0));
  // A trail reset for an element older than all segments: a straight line
  // from the origin, the segment count of slots. Born 10 s before the end
  // of a step (the located stores that age only inside a pass).
  CPSNewElementInfo info;
  info.emitterLocated = scene.located;
  info.position = CVector(0, 0, 8);
  info.elapsedTime = 10.0f;
  FXLIB::stepState().realToStepRatio = 1.0f;
  scene.located->newElement(info);
  FXLIB::stepState().realToStepRatio = 0.0f;
  EXPECT_EQ(scene.located->getAgeSeconds(1), 10.0f);
  expectNear(r->getSample(1, 0), CVector(0, 0, 8));
  for (uint32_t k = 1; k <= 4; ++k) {
    EXPECT_GT(r->getSample(1, k).z, 7.6f) << k;  // near the end of the line, not at the origin
    EXPECT_LT(r->getSample(1, k).z, r->getSample(1, k - 1).z + 1e-4f) << k;
  }
}

TEST(Trail, ByDateAndSettings) {
  CScene scene;
  auto* r = addRibbon(scene);
  r->setSampleByAge(false);
  EXPECT_EQ(r->getSampleDates(), std::vector<float>(10, 0.0f));  // refilled at the switch
  r->setTrailSegmentCount(3);
  r->setSegmentDuration(0.0625f);
  EXPECT_EQ(r->getSampleDates().size(), 5u);
  scene.add(CVector(1, 2, 3));
  r->setInterpolationMode(CPSRibbonBase::hermiteInterpolation);
  r->refreshDetailLevel();
  // All dates equal: every point at the current position.
  CVector points[4];
  r->computeTrail(0, points, sizeof(CVector));
  for (const CVector& p : points) expectNear(p, CVector(1, 2, 3));
  // Moving along x, one sample each segment duration: points back along x.
  for (int i = 1; i <= 6; ++i) {
    scene.located->getPos()[0] = CVector(1 + float(i), 2, 3);
    r->updateTrails(0.0625f * float(i));  // the system date stays 0
  }
  r->setInterpolationMode(CPSRibbonBase::linearInterpolation);
  r->computeTrail(0, points, sizeof(CVector));
  expectNear(points[0], CVector(7, 2, 3));
  EXPECT_NEAR(points[1].x, 6.0f, 1e-3f);
  EXPECT_NEAR(points[3].x, 4.0f, 1e-3f);
  // Settings from files are bounded.
  r->setTrailSegmentCount(0);
  EXPECT_EQ(r->getTrailSegmentCount(), 1u);
  r->setTrailSegmentCount(1u << 30);
  EXPECT_EQ(r->getTrailSegmentCount(), CPSRendererLimits::kMaxTrailSegments);
  r->setSegmentDuration(0.0f);
  EXPECT_GT(r->getSegmentDuration(), 0.0f);
  // Far detail share 0 at distance ratio 0: nothing drawn.
  r->setFarDetailShare(0.0f);
  r->refreshDetailLevel();
  EXPECT_EQ(r->getDrawnSegmentCount(), 0u);
}

TEST(Ribbon, TopologyByShape) {
  CScene scene;
  auto* r = addRibbon(scene);
  r->setTrailSegmentCount(4);
  scene.add(CVector(0, 0, 0));
  const CVector square[4] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(-1, 0, 0), CVector(0, -1, 0)};
  struct Case {
    uint32_t n;
    bool brace, textured;
    uint32_t triangles;  // 4 segments
  } cases[] = {
      {4, false, false, 4 * 8},                        // closed tube of 4 sides
      {4, true, false, 4 * 4},                         // two bands
      {3, true, false, 4 * 2},                         // an odd count: the pair only
      {4, false, true, 4 * 8},  {1, false, false, 0},  // no surface
      {0, true, false, 0},
  };
  TTexturePtr tex(new CTexture2DFile("t.tga"));
  for (const Case& c : cases) {
    r->setShape(square, c.n, c.brace);
    r->setTexture(c.textured ? tex.get() : nullptr);
    scene.driver.indexedDraws.clear();
    r->step(2);
    const uint32_t drawn = scene.driver.indexedDraws.empty() ? 0 : scene.driver.indexedDraws[0];
    EXPECT_EQ(drawn, c.triangles) << c.n << c.brace << c.textured;
    if (drawn) {
      uint32_t highest = 0;
      for (uint16_t i : indicesOf(scene.driver)) highest = std::max<uint32_t>(highest, i);
      EXPECT_LT(highest, CPSRendererLimits::kRibbonBatchVertices);
    }
  }
  // Fewer than two drawn segments: nothing.
  r->setShape(square, 4, false);
  r->setTrailSegmentCount(1);
  scene.driver.indexedDraws.clear();
  r->step(2);
  EXPECT_TRUE(scene.driver.indexedDraws.empty());
}

TEST(Ribbon, LargeShapesStayWithin16BitIndices) {
  CScene scene;
  auto* r = addRibbon(scene);
  r->setTrailSegmentCount(CPSRendererLimits::kMaxTrailSegments);
  std::vector<CVector> shape(600, CVector(1, 0, 0));
  r->setShape(shape.data(), uint32_t(shape.size()), false);
  scene.add(CVector());
  r->step(2);
  ASSERT_EQ(scene.driver.indexedDraws.size(), 1u);
  for (uint16_t i : indicesOf(scene.driver)) ASSERT_LE(i, 65535u);
  EXPECT_LE((r->getDrawnSegmentCount() + 1) * 600u, 65536u);
}

// Drawn unseen (a pre-draw), a ribbon with no element sends one ribbon whose
// vertices are one point, through the buffers and shader its draws of that
// detail use; no element counts as drawn.
TEST(Ribbon, DrawnUnseen) {
  CScene scene;
  auto* r = addRibbon(scene);
  r->setTrailSegmentCount(4);  // 5 slices of the default 3-vertex shape: 4 x 3 x 2 triangles
  const uint64_t drawnBefore = drawnElementCount();
  scene.system->drawUnseen(1);
  EXPECT_TRUE(scene.driver.indexedDraws.empty());
  scene.system->drawUnseen(2);
  EXPECT_EQ(scene.driver.indexedDraws, std::vector<uint32_t>({4 * 3 * 2}));
  EXPECT_EQ(drawnElementCount(), drawnBefore);
  const std::vector<float> drawn = scene.driver.vertexBuffers.back()->lastFloats();
  const uint32_t vertices = 5 * 3, floatsPerVertex = uint32_t(drawn.size()) / vertices;
  ASSERT_EQ(drawn.size(), vertices * floatsPerVertex);
  for (uint32_t v = 0; v < vertices; ++v)
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(drawn[v * floatsPerVertex + i], 0.0f) << "vertex " << v;
  Driver3D::IIndexBuffer* const indices = scene.driver.lastIndices;
  Driver3D::CVertexShader* const shader = scene.driver.shader;
  scene.add(CVector(1, 0, 0));
  r->step(2);
  EXPECT_EQ(scene.driver.indexedDraws, std::vector<uint32_t>({4 * 3 * 2, 4 * 3 * 2}));
  EXPECT_EQ(scene.driver.lastIndices, indices);
  EXPECT_EQ(scene.driver.shader, shader);
}

TEST(Ribbon, BatchesRunThroughAllElements) {
  CScene scene(64);
  auto* r = addRibbon(scene);
  r->setTrailSegmentCount(4);  // 5 slices x 3 vertices: 34 ribbons a batch
  for (int i = 0; i < 40; ++i) scene.add(CVector(float(i), 0, 0));
  r->step(2);
  EXPECT_EQ(scene.driver.indexedDraws, std::vector<uint32_t>({34 * 4 * 6, 6 * 4 * 6}));
  // The second batch shows elements 34 to 39, not the first ones again (the
  // trails have not moved: every vertex sits on its element).
  EXPECT_EQ(scene.driver.vertexBuffers.back()->lastFloats()[0], 34.0f);
  EXPECT_EQ(scene.located->getNumWantedFaces(), 40u * 4u);
}

TEST(Ribbon, FadingSharingAndParametric) {
  CScene scene;
  auto* a = addRibbon(scene);
  auto* b = addRibbon(scene);
  EXPECT_TRUE(a->hasTrailFading());
  scene.add(CVector());
  a->step(2);
  const size_t buffers = scene.driver.vertexBuffers.size();
  b->step(2);
  EXPECT_EQ(scene.driver.vertexBuffers.size(), buffers);  // one cached pair for both
  // Through a stream, fading is off.
  Util::CMemoryStream out;
  CPSLocatedBindable* p = a;
  out.serialPtr(p);
  EXPECT_FALSE(a->hasTrailFading());
  Util::CMemoryStream in(false);
  std::vector<uint8_t> bytes = out.getBuffer();
  in.swapBuffer(bytes);
  CPSLocatedBindable* read = nullptr;
  in.serialPtr(read);
  auto* ribbon = dynamic_cast<CPSRibbon*>(read);
  ASSERT_NE(ribbon, nullptr);
  EXPECT_FALSE(ribbon->hasTrailFading());
  EXPECT_EQ(ribbon->getShapeVertexCount(), 3u);
  EXPECT_EQ(ribbon->getTrailSegmentCount(), 8u);
  FXTest::releaseRead(read);
  // A parametric located: no trails drawn.
  b->onParametricMotionChanged(true);
  scene.driver.indexedDraws.clear();
  b->step(2);
  EXPECT_TRUE(scene.driver.indexedDraws.empty());
}

// A ribbon of version 1 written by hand.
TEST(Ribbon, Version1) {
  registerClasses();
  Util::CMemoryStream out;
  auto u8 = [&out](uint8_t v) { out.serial(v); };
  auto u32 = [&out](uint32_t v) { out.serial(v); };
  auto f32 = [&out](float v) { out.serial(v); };
  auto u64 = [&out](uint64_t v) { out.serial(v); };
  u8(1);  // ribbon version
  u8(2);  // renderer part
  u8(4);  // bound object
  u64(0);
  u32(0);
  u32(0);
  u32(0);
  u8(1);                                                    // disableAutoLOD
  u8(1), u8(0), u8(1), u8(2), u8(3), u8(4);                 // colour
  u8(1), u8(0), f32(0.5f);                                  // size
  u8(1), u8(0), f32(7.0f);                                  // dropped angle
  u8(0), u8(0);                                             // dropped bytes
  u8(3), u32(0), u8(1);                                     // material: add, z test
  u8(0);                                                    // dropped
  u32(9);                                                   // segment count 9 / 2 = 4
  u64(0);                                                   // no texture
  u32(2), f32(1), f32(0), f32(0), f32(-1), f32(0), f32(0);  // shape of two vertices
  Util::CMemoryStream in(false);
  std::vector<uint8_t> bytes = out.getBuffer();
  in.swapBuffer(bytes);
  CPSRibbon r;
  r.serial(in);
  EXPECT_EQ(in.getRemaining(), 0u);
  EXPECT_EQ(r.getTrailSegmentCount(), 4u);
  EXPECT_EQ(r.getSize(), 0.5f);
  EXPECT_EQ(r.getColor(), Util::CRGBA(1, 2, 3, 4));
  EXPECT_EQ(r.getShapeVertexCount(), 2u);
  EXPECT_TRUE(r.getDisableAutoLOD());
  EXPECT_FALSE(r.hasTrailFading());
}

// The system's simulation pass steps the trails with its own step times.
TEST(Trail, FollowTheSystemStep) {
  CScene scene;
  auto* r = addRibbon(scene);
  r->setSegmentDuration(0.05f);
  CPSNewElementInfo info;
  info.speed = CVector(10, 0, 0);
  scene.located->newElement(info);
  std::vector<uint32_t> order;
  for (int i = 0; i < 4; ++i) scene.system->step(0, 0.1f, &order);
  EXPECT_GT(r->getSample(0, 0).x, 3.0f);                  // the newest slot follows the element
  EXPECT_LT(r->getSample(0, 2).x, r->getSample(0, 0).x);  // older slots lie behind it
}

// A located in parametric motion under gravity: the slots a pass shifts in
// lie on the element's trajectory under its forces, not on its start line.
TEST(Trail, ParametricSlotsFollowTheForces) {
  CScene scene;
  scene.add(CVector(0, 0, 0), CVector(1, 0, 0));
  auto* home = new CPSLocated;
  scene.system->attach(home);
  home->newElement(CPSNewElementInfo());
  auto* gravity = new CPSGravity(10.0f);
  home->bind(gravity);
  gravity->attachTarget(scene.located);
  scene.located->enableParametricMotion();
  auto* r = addRibbon(scene);
  r->setSegmentDuration(0.1f);
  r->setTrailSegmentCount(4);
  ASSERT_TRUE(r->getParametricMotion());
  std::vector<uint32_t> order;
  for (int pass = 0; pass < 5; ++pass) scene.system->step(0, 0.1f, &order);
  expectNear(scene.located->getPos()[0], CVector(0.5f, 0, -1.25f));
  // Slot k: the element at date 0.5 - 0.1 k, (t, 0, -5 t^2).
  for (uint32_t k = 1; k <= 4; ++k) {
    const float t = 0.5f - 0.1f * float(k);
    EXPECT_NEAR(r->getSample(0, k).x, t, 1e-4f) << k;
    EXPECT_NEAR(r->getSample(0, k).z, -5.0f * t * t, 1e-4f) << k;
  }
}

// An emitter in the world emits into the ribbon's located, in the system's
// basis, while the system moves during the pass: every fresh trail starts
// where the located put its element (shifted to where the system was at the
// birth), not where the record alone would put it.
TEST(Trail, FreshTrailStartsAtTheStoredPosition) {
  CScene scene;
  auto* source = new CPSLocated;
  scene.system->attach(source);
  source->setMatrixMode(PSIdentityMatrix);
  source->newElement(CPSNewElementInfo());
  auto* emitter = new CPSEmitterOmni;
  source->bind(emitter);
  emitter->setEmittedType(scene.located);
  emitter->setEmitteeSpeed(0.0f);
  emitter->setPeriod(0.1f);
  auto* r = addRibbon(scene);
  r->setActive(false);  // the pass leaves slot 0 as the trail's reset wrote it
  Util::CMatrix34 placement = Util::g_identityMatrix34;
  scene.system->setSystemMatrix(&placement);
  scene.system->setFlagP(CParticleSystem::PositionNotSet, false);
  std::vector<uint32_t> order;
  scene.system->step(0, 0.05f, &order);
  const uint32_t before = scene.located->getSize();
  placement.setTrans(10, 0, 0);
  scene.system->step(0, 0.5f, &order);
  ASSERT_GT(scene.located->getSize(), before + 2);
  float spread = 0.0f;
  for (uint32_t i = before; i < scene.located->getSize(); ++i) {
    expectNear(r->getSample(i, 0), scene.located->getPos()[i]);
    spread = std::max(spread, std::fabs(scene.located->getPos()[i].x - scene.located->getPos()[before].x));
  }
  EXPECT_GT(spread, 1.0f);  // births along the move, each with its own shift
  scene.system->setSystemMatrix(nullptr);
}
