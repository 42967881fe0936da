/*
 * Checks the metaball surface builder from its case table up to the balls that animate themselves.
 * A fixture joins a recording driver, a render context and a scene; tests add a system and its
 * balls, draw, then look at the samples, the vertices and the recorded draw calls. The surface is
 * built once per driver frame count, so a test that changes something after a draw must raise the
 * frame before it draws again. Further tests write objects to memory, patch bytes at known offsets
 * and read them back. The last group swaps the global random generator or seeds it to show where
 * ball parameters come from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "driver3d/tests/recording_driver.h"
#include "engine/engine_classes.h"
#include "engine/layout.h"
#include "engine/metaball_auto.h"
#include "engine/metaball_cases.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "util/memory_stream.h"
#include "util/random.h"

namespace {

using Engine::CMetaball;
using Engine::CMetaballCaseTable;
using Engine::CMetaballSystem;
using Engine::CMetaballSystemAuto;
using Util::CVector;

// The corner number is three bits: bit 0 is x, bit 1 is y and bit 2 is z, so corner 5 is (1, 0,
// 1). The coordinates are exactly 0 or 1, which lets later checks compare floats for equality.
CVector cornerOf(int i) { return CVector(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)); }

// Every mask but 0 and 255 emits the triangles of its class, each vertex on
// an edge that changes side, each right-handed normal pointing from the
// corners above the level towards the others.
TEST(MetaballCaseTableTest, EveryMaskEmitsOutwardTrianglesOnCrossingEdges) {
  // Triangle count by class. Class 9 holds -1 because no mask may map to it; the assertions on the
  // class below run before this table is indexed.
  static const int kTriangles[23] = {0, 1, 2, 2, 3, 2, 4, 4, 4, -1, 2, 3, 3, 4, 4, 3, 5, 2, 5, 4, 2, 1, 0};
  const CMetaballCaseTable& table = CMetaballCaseTable::get();
  for (int mask = 0; mask < 256; ++mask) {
    SCOPED_TRACE(mask);
    const Engine::TMetaballCase& entry = table.entry(mask);
    ASSERT_GE(entry.cls, 0);
    ASSERT_LT(entry.cls, 23);
    ASSERT_NE(entry.cls, 9);
    int seen = 0;
    // Eight entries can set eight different bits only if no corner repeats, so 255 proves a
    // permutation.
    for (int i = 0; i < 8; ++i) seen |= 1 << entry.cornerMap[i];
    EXPECT_EQ(seen, 255) << "the corner map is a permutation";
    const Engine::TMetaballEdges& edges = table.edges(mask);
    EXPECT_EQ(edges.count, 3 * kTriangles[entry.cls]);
    // Both directions are checked: masks 0 and 255 give no edges, and no other mask may come out
    // empty.
    EXPECT_EQ(edges.count == 0, mask == 0 || mask == 255);
    for (int t = 0; t + 2 < edges.count; t += 3) {
      CVector p[3], across(0, 0, 0);
      for (int v = 0; v < 3; ++v) {
        int a = edges.a[t + v], b = edges.b[t + v];
        const bool aAbove = (mask >> a) & 1, bAbove = (mask >> b) & 1;
        ASSERT_NE(aAbove, bAbove) << "vertex on an edge that does not change side";
        const CVector d = cornerOf(a) - cornerOf(b);
        // A squared length of 1 means the two corners differ in one coordinate only. A face
        // diagonal would give 2 and a space diagonal 3.
        ASSERT_EQ(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f) << "not a cell edge";
        // The table may name the two ends in either order, so they are swapped until a is the
        // corner above the level. The direction summed below depends on this.
        if (!aAbove) std::swap(a, b);
        p[v] = (cornerOf(a) + cornerOf(b)) * 0.5f;
        across += cornerOf(b) - cornerOf(a);  // from above to below
      }
      // The edge midpoints stand in for the interpolated vertices. The sum of the three
      // above-to-below directions serves as the outward reference, so a positive dot product means
      // the winding is right.
      const CVector normal = CVector::cross(p[1] - p[0], p[2] - p[0]);
      EXPECT_GT(CVector::dot(normal, across), 0.0f) << "triangle " << t / 3 << " faces into the blob";
    }
  }
}

// A driver whose frame count the test sets.
class CFrameDriver : public Driver3DTest::CRecordingDriver {
 public:
  // Starts at 1 and moves only when a test raises it, so two draws in a row count as the same
  // frame.
  uint64_t frame = 1;
  uint64_t getFrameCount() override { return frame; }
};

// A scene with a render context on the frame driver, and a system of grid n
// over the box (0, 0, 0) - (n, n, n), so that grid and local units agree.
struct CMetaballFixture {
  // Members die in reverse order, so the scene goes first, then the context it points to, then the
  // driver the context points to. Keep this order.
  CFrameDriver driver;
  Engine::CSceneRenderContext context;
  Engine::CScene scene;
  CMetaballFixture() {
    context.driver = &driver;
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    scene.setDrawingContext(&context);
  }
  // Sets the box before the grid is built, but a test may still replace the box before its first
  // draw. The system is handed to the scene and not deleted here.
  template <class T = CMetaballSystem>
  T* system(uint32_t n) {
    T* s = new T;
    s->box = Util::CAABBox(CVector(0, 0, 0), CVector(float(n), float(n), float(n)));
    s->buildCaseTable(n);
    scene.addInstance(s);
    return s;
  }
  // The ball joins both the scene and the system's children. World matrices are updated last, so
  // the new position is in place before the next draw.
  CMetaball* ball(CMetaballSystem* s, CVector position, float radius) {
    CMetaball* b = new CMetaball;
    b->radius = radius;
    b->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, position));
    scene.addInstance(b);
    s->addChild(b);
    scene.updateWorldMatrices();
    return b;
  }
  // Clears the recorded calls first, so the result counts this render alone. It leaves the frame
  // count as it is; after a change the caller must raise it or the old surface is drawn.
  size_t draw(CMetaballSystem* s) {
    driver.calls.clear();
    s->render(context);
    return driver.callsStartingWith("drawTriangles").size();
  }
  // Samples are stored with x running fastest, then y, then z. With n = 8, sample (3, 2, 2) is at
  // 2 * 64 + 2 * 8 + 3 = 147.
  float sample(const CMetaballSystem* s, int x, int y, int z) {
    const size_t n = s->getGridSize();
    return s->getSamples()[z * n * n + y * n + x];
  }
};

TEST(MetaballSystemTest, CellsStartAtIndexOneAndStopBeforeTheLastTwoLayers) {
  // Only the sample (2, 2, 2) is above the level (d^2 < 0.5 r^2 there
  // alone): every cell that has it as a corner gives one triangle.
  struct TCase {
    uint32_t n;
    size_t vertices;
  };
  // Cells start at indices 1 to n - 3 on each axis. For n = 3 there are none, for n = 4 there is
  // one cell and 3 vertices, and for n = 5 there are 2 * 2 * 2 = 8 cells and 24 vertices.
  for (const TCase& c : {TCase{1, 0}, TCase{2, 0}, TCase{3, 0}, TCase{4, 3}, TCase{5, 24}}) {
    SCOPED_TRACE(c.n);
    CMetaballFixture f;
    CMetaballSystem* s = f.system(c.n);
    // Half the squared radius is 0.72. The nearest other samples lie at a squared distance of 1,
    // so they stay below the level.
    f.ball(s, CVector(2, 2, 2), 1.2f);
    EXPECT_EQ(f.draw(s), c.vertices ? 1u : 0u);
    EXPECT_EQ(s->getVertices().size(), c.vertices);
  }
}

TEST(MetaballSystemTest, ABallAddsItsCubedFalloffWithinItsRadiusOnly) {
  CMetaballFixture f;
  CMetaballSystem* s = f.system(8);
  f.draw(s);
  for (float v : s->getSamples()) ASSERT_EQ(v, CMetaballSystem::kBackground);
  EXPECT_TRUE(s->getVertices().empty()) << "an empty system draws nothing";

  f.ball(s, CVector(2, 2, 2), 2.0f);
  // The empty draw above already built the surface for this frame, so the new ball shows only
  // after the count moves.
  f.driver.frame++;
  f.draw(s);
  // A ball adds the cube of t = 1 - d^2 / r^2 to the background of 0.375. At the centre t is 1;
  // one unit away with r = 2 it is 1 - 1/4 = 3/4, whose cube is 0.421875.
  EXPECT_FLOAT_EQ(f.sample(s, 2, 2, 2), 0.375f + 1.0f);
  EXPECT_FLOAT_EQ(f.sample(s, 3, 2, 2), 0.375f + 0.421875f);  // t = 3/4
  EXPECT_FLOAT_EQ(f.sample(s, 4, 2, 2), 0.375f);              // d = r: nothing
  EXPECT_FLOAT_EQ(f.sample(s, 0, 0, 2), 0.375f);              // d^2 = 8 > r^2
}

TEST(MetaballSystemTest, OneBallSurfacesAtHalfItsSquaredRadiusWithOutwardNormals) {
  CMetaballFixture f;
  CMetaballSystem* s = f.system(32);
  // Replaces the fixture's box, so grid units no longer equal local units: 32 samples span 2
  // units, a step of about 0.06.
  s->box = Util::CAABBox(CVector(-1, -1, -1), CVector(1, 1, 1));
  const CVector centre(0.05f, -0.02f, 0.03f);
  f.ball(s, centre, 0.5f);
  f.draw(s);
  ASSERT_GT(s->getVertices().size(), 300u);
  ASSERT_EQ(s->getVertices().size() % 3, 0u);
  // At half the squared radius t is 1/2, which adds 0.125 to the background and reaches 0.5. For r
  // = 0.5 this puts the surface at 0.5 / sqrt(2), about 0.354 from the centre.
  const float expected = 0.5f / std::sqrt(2.0f);
  for (const Engine::TMetaballVertex& v : s->getVertices()) {
    const CVector d = v.position - centre;
    EXPECT_NEAR(d.norm(), expected, 0.01f);
    EXPECT_NEAR(v.normal.norm(), 1.0f, 1e-4f);
    // A dot product above 0.95 allows the interpolated normal to lean about 18 degrees from the
    // true radial direction.
    EXPECT_GT(CVector::dot(v.normal, d.normed()), 0.95f);
  }
  // The triangles wind outwards too.
  const auto& vs = s->getVertices();
  for (size_t i = 0; i < vs.size(); i += 3) {
    const CVector n = CVector::cross(vs[i + 1].position - vs[i].position, vs[i + 2].position - vs[i].position);
    EXPECT_GT(CVector::dot(n, vs[i].position - centre), 0.0f);
  }
}

TEST(MetaballSystemTest, TheSurfaceIsRebuiltOncePerDriverFrame) {
  CMetaballFixture f;
  CMetaballSystem* s = f.system(8);
  CMetaball* b = f.ball(s, CVector(4, 4, 4), 2.0f);
  EXPECT_EQ(f.draw(s), 1u);
  // Taken as a copy, because the system's own vertex list changes when the surface is rebuilt.
  const std::vector<Engine::TMetaballVertex> first = s->getVertices();
  // The ball moves far outside the grid but the frame count stays, so the next draw must still use
  // the surface already built.
  b->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(20, 20, 20)));
  f.scene.updateWorldMatrices();
  EXPECT_EQ(f.draw(s), 1u) << "the same frame draws the same triangles again";
  EXPECT_EQ(s->getVertices().size(), first.size());
  f.driver.frame++;
  EXPECT_EQ(f.draw(s), 0u) << "the ball left the grid";
}

TEST(MetaballSystemTest, BadBoxesAndBallsDrawNothing) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Boxes: flat, inverted, not finite.
  for (const Util::CAABBox& box :
       {Util::CAABBox(CVector(0, 0, 0), CVector(8, 0, 8)), Util::CAABBox(CVector(0, 0, 0), CVector(8, 8, -8)),
        Util::CAABBox(CVector(0, nan, 0), CVector(8, 8, 8)), Util::CAABBox(CVector(-inf, 0, 0), CVector(8, 8, 8))}) {
    CMetaballFixture f;
    CMetaballSystem* s = f.system(8);
    s->box = box;
    f.ball(s, CVector(4, 4, 4), 3.0f);
    EXPECT_EQ(f.draw(s), 0u);
    // A new frame asks for another rebuild, so the bad box has to be refused again and not only
    // the first time.
    f.driver.frame++;
    EXPECT_EQ(f.draw(s), 0u);
  }
  // Balls: far away, huge, NaN, zero radius (only the good one surfaces).
  CMetaballFixture f;
  CMetaballSystem* s = f.system(8);
  f.ball(s, CVector(1e30f, 4, 4), 3.0f);
  f.ball(s, CVector(-1e30f, 4, 4), 1e30f);
  f.ball(s, CVector(nan, 4, 4), 3.0f);
  f.ball(s, CVector(4, 4, 4), nan);
  f.ball(s, CVector(4, 4, 4), 0.0f);
  f.ball(s, CVector(4, 4, 4), inf);
  EXPECT_EQ(f.draw(s), 0u);
  // The bad balls are still in the system. One draw call here shows that they neither block the
  // good ball nor spoil the samples it adds to.
  f.ball(s, CVector(4, 4, 4), 3.0f);
  f.driver.frame++;
  EXPECT_EQ(f.draw(s), 1u);
}

TEST(MetaballSystemTest, ANullMaterialOrAnUnreadSystemDrawsNothing) {
  CMetaballFixture f;
  CMetaballSystem* s = f.system(8);
  f.ball(s, CVector(4, 4, 4), 3.0f);
  s->setMaterial(nullptr);
  EXPECT_EQ(f.draw(s), 0u);
  // These entry points are called directly with a null shader, past the check in render, and must
  // return without drawing.
  s->drawGroup(f.context, 0, nullptr);
  s->drawAll(f.context, nullptr);
  s->drawWithProbe(f.context, 0, 0.0f);
  EXPECT_EQ(s->getProbeCount(f.context), 0u);
  EXPECT_FALSE(s->isLightable(f.context));
  // The last draw cleared the call list, so this covers that draw and the three direct calls after
  // it.
  EXPECT_TRUE(f.driver.callsStartingWith("drawTriangles").empty());

  CMetaballSystem* fresh = new CMetaballSystem;  // gridSize 0, never read
  f.scene.addInstance(fresh);
  f.ball(fresh, CVector(0, 0, 0), 1.0f);
  EXPECT_EQ(f.draw(fresh), 0u);
}

// --- stored forms ---------------------------------------------------------------

std::vector<uint8_t> bytesOf(Util::IStreamable& object) {
  // A stream made with true writes and one made with false reads; the same serial method serves
  // both directions. Swapping the buffer takes the bytes out without a copy.
  Util::CMemoryStream stream(true);
  object.serial(stream);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

// Takes the bytes by value because the swap hands them to the stream; the caller's vector stays
// usable for further cases.
void readInto(Util::IStreamable& object, std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  object.serial(stream);
}

template <class T>
void put(std::vector<uint8_t>& bytes, size_t at, T value) {
  // Copies byte by byte, so the offset need not be aligned. The caller must keep at + sizeof(T)
  // within the vector.
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}

TEST(MetaballStoredFormTest, EveryClassReadsBackWhatItWrote) {
  CMetaball ball;
  ball.radius = 2.5f;
  CMetaball ballBack;
  readInto(ballBack, bytesOf(ball));
  EXPECT_EQ(ballBack.radius, 2.5f);
  EXPECT_EQ(bytesOf(ballBack), bytesOf(ball));

  CMetaballSystemAuto system;
  system.setMaterial(nullptr);  // a stored null material stays null
  system.box = Util::CAABBox(CVector(-1, -2, -3), CVector(4, 5, 6));
  system.buildCaseTable(6);
  system.ballCount = 7;
  system.seed = 1234;
  system.radiusMin = 0.1f, system.radiusMax = 0.2f, system.frequencyMin = 0.3f, system.frequencyMax = 0.4f;
  system.amplitudeMin = 0.5f, system.amplitudeMax = 0.6f;
  const std::vector<uint8_t> bytes = bytesOf(system);
  // The tail: version bytes 1 and 0, ballCount, seed, the six ranges.
  ASSERT_GT(bytes.size(), 34u);
  // The tail is 1 + 1 + 4 + 4 + 6 * 4 = 34 bytes, so it is found from the end whatever the length
  // of the base part. The ball count sits at offset 2 and the seed at offset 6.
  const uint8_t* tail = bytes.data() + bytes.size() - 34;
  EXPECT_EQ(tail[0], 1);
  EXPECT_EQ(tail[1], 0);
  uint32_t count, seed;
  std::memcpy(&count, tail + 2, 4);
  std::memcpy(&seed, tail + 6, 4);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(seed, 1234u);

  CMetaballSystemAuto back;
  readInto(back, bytes);
  EXPECT_EQ(back.getMaterial(), nullptr);
  EXPECT_EQ(back.getGridSize(), 6u);
  // Reading sizes the sample grid at once, before any draw: 6 * 6 * 6 = 216.
  EXPECT_EQ(back.getSamples().size(), 216u);
  EXPECT_EQ(back.box.min, system.box.min);
  EXPECT_EQ(back.box.max, system.box.max);
  EXPECT_EQ(back.amplitudeMax, 0.6f);
  EXPECT_EQ(bytesOf(back), bytes);

  // A material reference is read back by class name.
  CMetaballSystem withMaterial;
  withMaterial.buildCaseTable(4);
  // The classes must be registered before the read, which creates the material from its stored
  // class name.
  Engine::registerEngineClasses();
  CMetaballSystem materialBack;
  // Cleared first, so a material found afterwards can only have come from the stream.
  materialBack.setMaterial(nullptr);
  readInto(materialBack, bytesOf(withMaterial));
  ASSERT_NE(materialBack.getMaterial(), nullptr);
  EXPECT_EQ(materialBack.getMaterial()->getClassName(), "CMaterial");
}

TEST(MetaballStoredFormTest, ReadingRefusesBadVersionsAndCountsAboveTheLimits) {
  CMetaballSystemAuto system;
  system.setMaterial(nullptr);
  system.buildCaseTable(4);
  const std::vector<uint8_t> good = bytesOf(system);
  // Offsets are taken from the start of the 34-byte tail. The grid size is the last four bytes
  // before it, and the ball count follows the two version bytes.
  const size_t tail = good.size() - 34;
  struct TCase {
    const char* what;
    size_t at;
    uint32_t value;
    bool byte;
  };
  for (const TCase& c : {TCase{"grid size", tail - 4, Engine::TMetaballLimits::kMaxGridSize + 1, false},
                         TCase{"grid size 2^31", tail - 4, 0x80000000u, false},
                         TCase{"ball count", tail + 2, Engine::TMetaballLimits::kMaxBallCount + 1, false},
                         TCase{"first version", tail, 2, true}, TCase{"second version", tail + 1, 1, true}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    if (c.byte)
      bytes[c.at] = uint8_t(c.value);
    else
      put(bytes, c.at, c.value);
    CMetaballSystemAuto back;
    // Accepts any exception type, since the cases fail in different checks. The block below pins
    // the type for the first version byte.
    EXPECT_ANY_THROW(readInto(back, bytes));
  }
  {
    std::vector<uint8_t> bytes = good;
    bytes[tail] = 2;
    CMetaballSystemAuto back;
    EXPECT_THROW(readInto(back, bytes), Util::EVersionException);
  }
  // The limits themselves are accepted.
  std::vector<uint8_t> bytes = good;
  // Exactly the limit must pass, which together with the limit + 1 case above fixes the comparison
  // at the boundary.
  put(bytes, tail + 2, Engine::TMetaballLimits::kMaxBallCount);
  CMetaballSystemAuto back;
  readInto(back, bytes);
  EXPECT_EQ(back.ballCount, Engine::TMetaballLimits::kMaxBallCount);
}

// --- the self-animating system --------------------------------------------------------

int g_counter = 0;
// Draws 0, 1000, 2000, ... so that every parameter shows which draw it took.
int countingGenerator() { return (g_counter++ * 1000) % 32768; }

// Installs the counting generator for one test. The destructor detaches it even when a failed
// assertion leaves the test early, so later tests do not draw from it.
struct CGeneratorScope {
  CGeneratorScope() {
    g_counter = 0;
    Util::Random::setGenerator(&countingGenerator);
  }
  ~CGeneratorScope() { Util::Random::setGenerator(nullptr); }
};

TEST(MetaballAutoTest, BallsTakeTheirParametersFromTheGeneratorInDrawOrder) {
  CGeneratorScope generator;
  CMetaballFixture f;
  auto* s = f.system<CMetaballSystemAuto>(8);
  s->ballCount = 2;
  // The generator's range is 0 to 32767, so a range of 0 to 32.767 turns a raw value of 13000 into
  // 13.0. Frequencies and amplitudes therefore show the number of their draw directly.
  s->radiusMin = 1, s->radiusMax = 2, s->frequencyMin = 0, s->frequencyMax = 32.767f;
  s->amplitudeMin = 0, s->amplitudeMax = 32.767f;
  f.draw(s);
  ASSERT_EQ(s->getBalls().size(), 2u);
  ASSERT_EQ(s->getChildren().size(), 2u);
  // Each ball takes ten draws, so the second starts at draw 10. The reference stays good over the
  // next draw because the ball count does not change and the balls are not remade.
  const auto& r = s->getBalls()[1];  // draws 10 to 19
  ASSERT_TRUE(r.ball);
  EXPECT_FLOAT_EQ(r.ball->radius, 1.0f + 10000.0f / 32767.0f);
  // The components are not drawn in x, y, z order: frequency takes draws 13, 12, 11, phase 15, 14,
  // 16 and amplitude 19, 18, 17. Reordering the draws would give other balls for the same seed.
  EXPECT_FLOAT_EQ(r.frequency[0], 13.0f);
  EXPECT_FLOAT_EQ(r.frequency[1], 12.0f);
  EXPECT_FLOAT_EQ(r.frequency[2], 11.0f);
  EXPECT_FLOAT_EQ(r.phase[0], 15000.0f / 32767.0f * 6.2831855f);
  EXPECT_FLOAT_EQ(r.phase[1], 14000.0f / 32767.0f * 6.2831855f);
  // The factor is 2 pi / 32767, the same scale as in the two lines above folded into one constant.
  EXPECT_FLOAT_EQ(r.phase[2], 16000.0f * 0.00019175345f);
  EXPECT_FLOAT_EQ(r.amplitude[0], 19.0f);
  EXPECT_FLOAT_EQ(r.amplitude[1], 18.0f);
  EXPECT_FLOAT_EQ(r.amplitude[2], 17.0f);

  // The balls sit on their cosine paths at the drawing context's time.
  f.context.shadingContext.time = 0.25;
  f.driver.frame++;
  f.draw(s);
  const CVector& at = r.ball->getLocalMatrix().t;
  // Reads x, y and z as three consecutive floats. For x the path is 19 * cos(2 pi * 13 * 0.25 +
  // phase), that is 3.25 turns past the phase.
  for (int a = 0; a < 3; ++a)
    EXPECT_NEAR((&at.x)[a], r.amplitude[a] * std::cos(6.28318530717958 * r.frequency[a] * 0.25 + r.phase[a]), 1e-3);
}

TEST(MetaballAutoTest, TheSameSeedGivesTheSameBallsAndCountChangesRemakeThem) {
  CMetaballFixture f;
  auto* a = f.system<CMetaballSystemAuto>(8);
  auto* b = f.system<CMetaballSystemAuto>(8);
  for (auto* s : {a, b}) {
    s->ballCount = 3;
    s->seed = 77;
    s->radiusMin = 0.5f, s->radiusMax = 1.5f, s->frequencyMax = 1.0f, s->amplitudeMax = 2.0f;
  }
  Util::Random::srand(5);
  f.draw(a);
  // The global generator is put in a different state before each draw, so equal balls can only
  // come from the systems' own seed.
  Util::Random::srand(9);
  f.draw(b);
  ASSERT_EQ(a->getBalls().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(a->getBalls()[i].ball->radius, b->getBalls()[i].ball->radius);
    EXPECT_EQ(a->getBalls()[i].phase[2], b->getBalls()[i].phase[2]);
  }

  // Another count: the old balls leave the scene, new ones come.
  const size_t before = f.scene.getInstances().size();
  a->ballCount = 1;
  f.driver.frame++;
  f.draw(a);
  EXPECT_EQ(a->getBalls().size(), 1u);
  EXPECT_EQ(a->getChildren().size(), 1u);
  // Three balls leave and one new ball enters, a net change of -2. The other system's balls stay.
  EXPECT_EQ(f.scene.getInstances().size(), before - 2);

  // None at all.
  a->ballCount = 0;
  f.driver.frame++;
  EXPECT_EQ(f.draw(a), 0u);
  EXPECT_TRUE(a->getChildren().empty());
}

TEST(MetaballAutoTest, ABallDeletedElsewhereLeavesItsRecordAndIsNotRemade) {
  CMetaballFixture f;
  auto* s = f.system<CMetaballSystemAuto>(8);
  s->ballCount = 2;
  s->radiusMin = s->radiusMax = 2.0f;
  f.draw(s);
  ASSERT_EQ(s->getBalls().size(), 2u);
  // The record refers to the ball without keeping it alive, so it reads as empty after the
  // removal.
  f.scene.removeInstance(s->getBalls()[0].ball.get());
  f.driver.frame++;
  f.draw(s);
  // The record list keeps its length of 2 and still matches ballCount, so the system sees no count
  // change and does not make a new ball.
  EXPECT_EQ(s->getBalls().size(), 2u);
  EXPECT_FALSE(s->getBalls()[0].ball);
  EXPECT_TRUE(s->getBalls()[1].ball);
  EXPECT_EQ(s->getChildren().size(), 1u);
  // Must cope with the record whose ball is already gone.
  s->removeBalls();
  EXPECT_TRUE(s->getChildren().empty());
}

TEST(MetaballAutoTest, ASystemOutsideASceneMakesNoBalls) {
  CFrameDriver driver;
  CMetaballSystemAuto s;
  s.buildCaseTable(8);
  s.ballCount = 3;
  // Called directly because there is no scene to render from. Without a scene there is nowhere to
  // add balls, so the count of 3 must have no effect.
  s.updateSurface(driver);
  EXPECT_TRUE(s.getBalls().empty());
}

}  // namespace
