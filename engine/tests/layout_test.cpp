/*
 * Checks how a linear layout picks instances and the polygon work behind portal views. The layout
 * tests fill a scene, update it so that the world boxes are current, then collect by box or by
 * frustum and compare results in list order. The polygon tests cover clipping, inflating, bounds
 * and moving. The portal tests join the two: a polygon in the source frustum's space becomes a new
 * volume bounded by the lines of sight through its corners, and a polygon with nothing in view
 * leaves that volume empty.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera.h"
#include "engine/frustum.h"
#include "engine/polygon.h"
#include "test_nodes.h"

namespace {

using namespace EngineTest;
using Engine::CFrustum;
using Engine::CInstance;
using Engine::CPlane;
using Engine::TPoint2D;

// The boxes placed here reach 1 to each side of their position, from which the expected hits below
// can be worked out. Positions count once the scene has been updated.
struct LayoutTest : ::testing::Test {
  CBoxInstance* place(const char* name, float x, float y, float z) {
    CBoxInstance* instance = scene.add(new CBoxInstance(name));
    instance->setLocalMatrix(translation(x, y, z));
    return instance;
  }
  Engine::CLinearLayout& layout() { return *static_cast<Engine::CLinearLayout*>(scene.getLayout()); }

  CTestScene scene;
};

TEST_F(LayoutTest, TouchingCollectsOverlappingAndTouchingBoxesInListOrder) {
  CBoxInstance* inside = place("inside.", 0, 0, 0);
  CBoxInstance* touching = place("touching.", 3, 0, 0);  // box [2, 4] meets [-1, 2] at x = 2
  place("apart.", 3.01f, 0, 0);
  place("above.", 0, 3.5f, 0);
  CBoxInstance* corner = place("corner.", 3, 3, 0);  // touches at a corner
  scene.update();
  // The null entry has to survive: this collector appends to what the caller passes in. The box of
  // apart. starts at x = 2.01 and that of above. at y = 2.5, both just past the bound 2.
  std::vector<CInstance*> out{nullptr};  // not emptied first
  layout().collectTouching(CAABBox(CVector(-1, -1, -1), CVector(2, 2, 2)), out);
  EXPECT_EQ(out, (std::vector<CInstance*>{nullptr, inside, touching, corner}));

  // Inactive at the scene time: skipped.
  touching->getTimeRanges() = {{10.0f, 20.0f}};
  scene.setTime(30.0f);
  out.clear();
  layout().collectTouching(CAABBox(CVector(-1, -1, -1), CVector(2, 2, 2)), out);
  EXPECT_EQ(out, (std::vector<CInstance*>{inside, corner}));

  // Removing keeps the order of the rest.
  layout().remove(inside);
  EXPECT_EQ(layout().getInstances().front(), touching);
}

TEST_F(LayoutTest, VisibleCollectsWhatTheFrustumSees) {
  auto* camera = new Engine::CCamera;
  // Far is 100 here, so that the box at z 149..151 lies past it.
  camera->setFrustum(Engine::TFrustumParams{-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 100.0f});
  scene.add(camera);
  CBoxInstance* ahead = place("ahead.", 0, 0, 10);
  place("behind.", 0, 0, -5);
  CBoxInstance* edge = place("edge.", 10.5f, 0, 10);  // straddles the right plane
  place("aside.", 13, 0, 10);
  CBoxInstance* beyond = place("beyond.", 0, 0, 150);  // inside the sides, past the far plane
  CBoxInstance* timed = place("timed.", 0, 0, 20);
  timed->getTimeRanges() = {{0.0f, 1000.0f}};
  scene.update();

  // Unlike collectTouching, this collector replaces the contents: the null entry is gone
  // afterwards.
  std::vector<CInstance*> out{nullptr};
  scene.setTime(500.0f);
  layout().collectVisible(camera->getFrustum(), out, false);
  // At z 9..11 the right plane reaches x = 11: edge. starts at 9.5 and is in, aside. starts at 12
  // and is out. The camera's own point fails the near plane.
  EXPECT_EQ(out, (std::vector<CInstance*>{ahead, edge, timed}));
  // With true the near and far planes are left out, which lets in beyond. and the camera. The box
  // behind the camera still fails: even its best corner, x = -1 and z = -4, lies 3 past the right
  // plane x = z.
  layout().collectVisible(camera->getFrustum(), out, true);
  // The camera's own point lies on every side plane: inside them.
  EXPECT_EQ(out, (std::vector<CInstance*>{camera, ahead, edge, beyond, timed}));
  // Time 2000 lies outside the range 0..1000 of timed., so it drops out.
  scene.setTime(2000.0f);
  layout().collectVisible(camera->getFrustum(), out, false);
  EXPECT_EQ(out, (std::vector<CInstance*>{ahead, edge}));
  layout().clear();
  layout().collectVisible(camera->getFrustum(), out, false);
  EXPECT_TRUE(out.empty());
}

// The corners run around from (-half, -half); the clipping results below depend on this order.
std::vector<CVector> square(float half, float z) {
  return {CVector(-half, -half, z), CVector(half, -half, z), CVector(half, half, z), CVector(-half, half, z)};
}

TEST(PolygonTest, ClippingKeepsTheNonNegativeSide) {
  const CPlane keepAboveZero(CVector(0, 1, 0), 0.0f);
  std::vector<CVector> kept = {CVector(0, 1, 0), CVector(1, 1, 0), CVector(1, 2, 0)};
  Engine::clipPolygon(keepAboveZero, kept);
  // Even an uncut polygon comes back starting at its second corner, since each edge contributes
  // its end point. Compare the order as a cycle if the start does not matter.
  EXPECT_EQ(kept, (std::vector<CVector>{CVector(1, 1, 0), CVector(1, 2, 0), CVector(0, 1, 0)}));
  std::vector<CVector> dropped = {CVector(0, -1, 0), CVector(1, -1, 0), CVector(1, -2, 0)};
  Engine::clipPolygon(keepAboveZero, dropped);
  EXPECT_TRUE(dropped.empty());
  std::vector<CVector> half = square(1.0f, 0.0f);
  Engine::clipPolygon(keepAboveZero, half);
  // The edge from (1, -1) to (1, 1) enters and gives the crossing (1, 0) before its end; the last
  // edge leaves and gives (-1, 0) alone.
  EXPECT_EQ(half, (std::vector<CVector>{CVector(1, 0, 0), CVector(1, 1, 0), CVector(-1, 1, 0), CVector(-1, 0, 0)}));

  std::vector<TPoint2D> flat = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  Engine::clipPolygon2D(Engine::TLine2D{-1.0f, 0.0f, 0.5f}, flat);  // keep x <= 0.5
  float minX, minY, maxX, maxY;
  Engine::polygonBounds2D(flat.data(), flat.size(), minX, minY, maxX, maxY);
  // The line's value is -x + 0.5, so the corners at x = 1 are cut back to 0.5 and the other bounds
  // stay.
  EXPECT_EQ(maxX, 0.5f);
  EXPECT_EQ(minX, -1.0f);
  EXPECT_EQ(maxY, 1.0f);
}

TEST(PolygonTest, InflatingASquareMovesEveryEdgeOut) {
  for (bool clockwise : {false, true}) {
    std::vector<TPoint2D> points = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    // Both directions must grow the square, so the outward side cannot be taken from a fixed
    // winding.
    if (clockwise) std::reverse(points.begin(), points.end());
    Engine::inflatePolygon2D(0.1f, points);
    ASSERT_EQ(points.size(), 4u);
    for (const TPoint2D& p : points) {
      // Each corner moves to where its two shifted edges meet, 0.5 + 0.1 on both axes.
      EXPECT_NEAR(std::fabs(p.x), 0.6f, 1e-6f);
      EXPECT_NEAR(std::fabs(p.y), 0.6f, 1e-6f);
    }
  }
  // A repeated point (zero-length edge, parallel neighbours) still moves out.
  std::vector<TPoint2D> repeated = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  Engine::inflatePolygon2D(0.1f, repeated);
  for (const TPoint2D& p : repeated) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  EXPECT_EQ(Engine::polygonCentroid(square(1.0f, 3.0f)), CVector(0, 0, 3));
  std::vector<CVector> moved = square(1.0f, 0.0f);
  Engine::transformPolygon(translation(0, 0, 2), moved);
  EXPECT_EQ(moved[0], CVector(-1, -1, 2));
}

// The source's sides are 1 from the axis at near 1, so at depth z they stand z from it.
struct PortalTest : ::testing::Test {
  PortalTest() { source.set(-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 100.0f); }
  CFrustum source, portal;
  CPlane plane;
};

TEST_F(PortalTest, TheVolumeThroughAMirrorSeesOnlyWhatLiesBehindIt) {
  portal.volumeFromPolygon(source, square(2.0f, 10.0f), plane);
  Engine::CVolume& volume = portal.getVolume();
  ASSERT_EQ(volume.getLocalPlanes().size(), 6u);
  ASSERT_EQ(volume.getPoints().size(), 8u);
  // The far ring: each near point carried along its line of sight.
  EXPECT_EQ(volume.getPoints()[4], volume.getPoints()[0] * 10.0f);
  // The polygon's plane with the camera outside.
  EXPECT_GE(volume.getLocalPlanes()[0].value(CVector(0, 0, 0)), 0.0f);
  // The sides pass through the eye and the square's edges, so |x| may reach 0.2 z. At z 50..51
  // that is about 10: the box from x = 8 is in, the one from 15 is out. The box at z 5..6 stands
  // before the polygon and fails its plane.
  EXPECT_TRUE(volume.intersectsBox(CAABBox(CVector(-0.1f, -0.1f, 20), CVector(0.1f, 0.1f, 21))));
  EXPECT_FALSE(volume.intersectsBox(CAABBox(CVector(-0.1f, -0.1f, 5), CVector(0.1f, 0.1f, 6))));
  EXPECT_TRUE(volume.intersectsBox(CAABBox(CVector(8, 0, 50), CVector(9, 1, 51))));
  EXPECT_FALSE(volume.intersectsBox(CAABBox(CVector(15, 0, 50), CVector(16, 1, 51))));
  EXPECT_FALSE(volume.intersectsBox(CAABBox(CVector(0, 0, 150), CVector(1, 1, 151))));
  // The absolute values leave open which way the reported plane faces.
  EXPECT_EQ(std::fabs(plane.normal.z), 1.0f);
  EXPECT_EQ(std::fabs(plane.d), 10.0f);
}

TEST_F(PortalTest, ThePlaneGoesToWorldSpaceWithTheSourcePlacement) {
  source.getVolume().setLocalMatrix(translation(0, 0, 100));
  portal.volumeFromPolygon(source, square(2.0f, 10.0f), plane);
  // The polygon is given in the source's space, so its depth 10 plus the source's offset 100 makes
  // 110 in world space.
  EXPECT_EQ(std::fabs(plane.d), 110.0f);
  EXPECT_EQ(portal.getVolume().getLocalMatrix().t, CVector(0, 0, 100));
}

TEST_F(PortalTest, APolygonBehindTheCameraGivesAnEmptyVolumeAndNoRectangle) {
  // A polygon in view fills the portal first, so the empty result afterwards shows that the old
  // volume was cleared.
  portal.volumeFromPolygon(source, square(1.0f, 5.0f), plane);
  ASSERT_FALSE(portal.isEmpty());
  portal.volumeFromPolygon(source, square(1.0f, -5.0f), plane);
  EXPECT_TRUE(portal.isEmpty());
  Engine::TScreenRect rect{-7, -7, -7, -7};
  // At depth 0.5 the square lies before the near plane at 1 and is clipped away; the rectangle
  // keeps its -7 values.
  portal.volumeFromPolygonClipped(source, square(1.0f, 0.5f), 0.1f, rect, plane);
  EXPECT_TRUE(portal.isEmpty());
  EXPECT_EQ(rect.left, -7.0f);
}

TEST_F(PortalTest, TheClippedVolumeReportsItsScreenRectangle) {
  // Half size 2 at depth 10 projects to +-0.2, which is 0.4..0.6 of the screen. With the margin,
  // +-0.3414 gives left 0.5 - 0.1707 and width 0.3414.
  struct TCase {
    float margin, left, width, widen;
  } cases[] = {
      {0.0f, 0.4f, 0.2f, 1.0f},
      // Inflated by 0.1 sqrt 2 and kept within 0.2 of the bounds: +-0.3414.
      {0.1f, 0.5f - 0.1f - 0.1f * 1.41421356f / 2, 0.2f + 0.1f * 1.41421356f, 1.1f},
  };
  for (const TCase& c : cases) {
    Engine::TScreenRect rect;
    portal.volumeFromPolygonClipped(source, square(2.0f, 10.0f), c.margin, rect, plane);
    EXPECT_NEAR(rect.left, c.left, 1e-6f) << c.margin;
    EXPECT_NEAR(rect.top, c.left, 1e-6f) << c.margin;
    EXPECT_NEAR(rect.width, c.width, 1e-6f) << c.margin;
    EXPECT_NEAR(rect.height, c.width, 1e-6f) << c.margin;
    // The reported parameters widen with the margin too: right goes from 1 to 1.1, while near
    // stays at the source's 1.
    EXPECT_FLOAT_EQ(portal.getParams().right, c.widen);
    EXPECT_EQ(portal.getParams().nearDist, 1.0f);
    ASSERT_EQ(portal.getVolume().getPoints().size(), 8u);
    // The near ring lies on the source's near plane.
    EXPECT_EQ(portal.getVolume().getPoints()[0].z, 1.0f);
    EXPECT_TRUE(portal.getVolume().intersectsBox(CAABBox(CVector(0, 0, 20), CVector(0.1f, 0.1f, 21))));
  }
}

}  // namespace
