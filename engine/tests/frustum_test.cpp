/*
 * Checks the view frustum through its numbers: the projection matrix, the order and sign of its
 * planes, its box test and the screen rectangle of a box seen through it. Some tests set left,
 * right, top, bottom, near and far directly on a frustum. Those with a camera go through a scene,
 * where a new placement reaches the world planes at the next update, so the update has to come
 * before the results that rely on it.
 */
#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/frustum.h"
#include "engine/polygon.h"
#include "test_nodes.h"

namespace {

using namespace EngineTest;
using Engine::CFrustum;
using Engine::CPlane;
using Engine::TScreenRect;

CAABBox cube(float x, float y, float z, float half) {
  return CAABBox(CVector(x - half, y - half, z - half), CVector(x + half, y + half, z + half));
}

TEST(FrustumTest, DefaultCameraProjection) {
  Engine::CCamera camera;
  Util::CMatrix4 p;
  camera.getFrustum().getProjectionMatrix(p);
  EXPECT_EQ(p(0, 0), 1.0f);
  EXPECT_EQ(p(1, 1), 1.0f);
  EXPECT_EQ(p(0, 2), 0.0f);
  // Depth maps near to 0 and far to 1: z = 1 gives 1000/999 - 1000/999 = 0. The row below makes w
  // the view depth.
  EXPECT_FLOAT_EQ(p(2, 2), 1000.0f / 999.0f);
  EXPECT_FLOAT_EQ(p(2, 3), -1000.0f / 999.0f);
  EXPECT_EQ(p(3, 2), 1.0f);
  EXPECT_EQ(p(3, 3), 0.0f);
  // An off-centre frustum moves the centre column.
  CFrustum off;
  off.set(0.0f, 2.0f, 1.0f, -3.0f, 2.0f, 10.0f);
  off.getProjectionMatrix(p);
  // The scale is 2 near / (right - left) = 4 / 2 and the centre term -(left + right) / (right -
  // left) = -2 / 2; vertically they are 4 / 4 and -(1 - 3) / 4 = 0.5.
  EXPECT_FLOAT_EQ(p(0, 0), 2.0f);
  EXPECT_FLOAT_EQ(p(0, 2), -1.0f);
  EXPECT_FLOAT_EQ(p(1, 1), 1.0f);
  EXPECT_FLOAT_EQ(p(1, 2), 0.5f);
}

TEST(FrustumTest, PlanesInOrderWithTheInsideNegative) {
  CFrustum frustum;
  frustum.set(-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 100.0f);
  const std::vector<CPlane>& planes = frustum.getVolume().getLocalPlanes();
  ASSERT_EQ(planes.size(), 6u);
  ASSERT_EQ(frustum.getVolume().getPoints().size(), 8u);
  EXPECT_EQ(frustum.getVolume().getPoints()[4], CVector(-100, 100, 100));
  // One point just outside each plane, in plane order: near, far, top,
  // bottom, left, right.
  const CVector outside[6] = {CVector(0, 0, 0.9f),  CVector(0, 0, 100.1f), CVector(0, 5.1f, 5),
                              CVector(0, -5.1f, 5), CVector(-5.1f, 0, 5),  CVector(5.1f, 0, 5)};
  const CVector centre(0, 0, 5);
  // At depth 5 the side planes stand 5 from the axis, so a point at 5.1 fails its own plane and
  // passes the other five.
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_LT(planes[i].value(centre), 0.0f) << i;
    EXPECT_GT(planes[i].value(outside[i]), 0.0f) << i;
    for (size_t j = 0; j < 6; ++j)
      if (j != i) {
        EXPECT_LT(planes[j].value(outside[i]), 0.0f) << i << " " << j;
      }
  }
  EXPECT_FALSE(frustum.isEmpty());
  CAABBox box;
  frustum.getVolume().computeBBox(box);
  EXPECT_EQ(box, CAABBox(CVector(-100, -100, 1), CVector(100, 100, 100)));
}

TEST(FrustumTest, BoxesAgainstTheVolume) {
  CFrustum frustum;
  frustum.set(-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 100.0f);
  // At depth z the side planes stand at x = -z and x = z. The box at x -14..-12 reaches depth 11,
  // where the left plane is at -11, so it is out; the one at -11..-9 crosses it. A box that just
  // touches a plane, such as z 100..102 against far 100, counts as in.
  struct TCase {
    const char* what;
    CAABBox box;
    bool in;
  } cases[] = {
      {"inside", cube(0, 0, 10, 1), true},
      {"just behind the near plane", CAABBox(CVector(-1, -1, 0.5f), CVector(1, 1, 0.99f)), false},
      {"across the near plane", CAABBox(CVector(-1, -1, 0.5f), CVector(1, 1, 1.5f)), true},
      {"straddling the left plane", cube(-10, 0, 10, 1), true},
      {"left of the volume", cube(-13, 0, 10, 1), false},
      {"beyond the far plane", cube(0, 0, 102, 1), false},
      {"touching the far plane", cube(0, 0, 101, 1), true},
      {"above", cube(0, 20, 10, 1), false},
  };
  for (const TCase& c : cases) EXPECT_EQ(frustum.getVolume().intersectsBox(c.box), c.in) << c.what;
  // Only the side planes: the box beyond the far plane passes.
  EXPECT_TRUE(frustum.getVolume().intersectsBox(cube(0, 0, 102, 1), 2, -1));
  // Plane 1 alone, the far plane, rejects the box, whose nearest face is at z = 101.
  EXPECT_FALSE(frustum.getVolume().intersectsBox(cube(0, 0, 102, 1), 1, 1));
}

TEST(FrustumTest, MovingACameraMovesItsWorldPlanesAtTheNextUpdate) {
  CTestScene scene;
  auto* camera = scene.add(new Engine::CCamera);
  scene.update();
  Engine::CVolume& volume = camera->getFrustum().getVolume();
  EXPECT_TRUE(volume.intersectsBox(cube(0, 0, 10, 1)));
  // The near plane is due to move to z = 21, past the box at 9..11, but the world planes keep
  // their old place until the update.
  camera->setLocalMatrix(translation(0, 0, 20));
  EXPECT_TRUE(volume.intersectsBox(cube(0, 0, 10, 1)));  // not yet
  scene.update();
  EXPECT_FALSE(volume.intersectsBox(cube(0, 0, 10, 1)));
  EXPECT_TRUE(volume.intersectsBox(cube(0, 0, 30, 1)));
  CAABBox box;
  camera->computeBBox(box);
  EXPECT_EQ(box, CAABBox(CVector(0, 0, 20), CVector(0, 0, 20)));
  EXPECT_FALSE(camera->isDrawable() || camera->canBeLit());
}

TEST(FrustumTest, AReflectedFrustumLooksBackThroughTheMirror) {
  CFrustum frustum;
  frustum.set(-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 100.0f);
  frustum.reflect(CPlane(CVector(0, 0, 1), -5.0f));  // the mirror z = 5
  // The eye at z = 0 lands at 10, as far behind the mirror as it was in front, and looks towards
  // falling z: the box at 0 is seen, the one at 20 is behind.
  EXPECT_EQ(frustum.getVolume().getLocalMatrix().t, CVector(0, 0, 10));
  EXPECT_TRUE(frustum.getVolume().intersectsBox(cube(0, 0, 0, 1)));
  EXPECT_FALSE(frustum.getVolume().intersectsBox(cube(0, 0, 20, 1)));
}

TEST(ScreenBoundsTest, BoxesInFrontAcrossAndBehindTheNearPlane) {
  CTestScene scene;
  auto* camera = scene.add(new Engine::CCamera);  // (-1, 1, 1, -1, 1, 1000)
  camera->setLocalMatrix(translation(0, 0, -10));
  auto* instance = scene.add(new CBoxInstance);
  scene.update();
  Engine::CSceneRenderContext context;
  TScreenRect rect;
  EXPECT_FALSE(instance->computeScreenBounds(context, rect));  // no camera
  context.camera = &camera->getFrustum();
  // A view point (x, y, z) lands at 0.5 + x / (2 z) and 0.5 - y / (2 z). The off-centre box at
  // view depth 10 spans x / z 0.2..0.4 and y / z 0.1..0.3, hence left 0.6, top 0.35 and both sizes
  // 0.1.
  struct TCase {
    const char* what;
    CAABBox box;  // in world space (the instance is at the origin)
    bool visible;
    float left, top, width, height;
  } cases[] = {
      // z 9..11 in view, |x|, |y| <= 1: x / z within +-1/9.
      {"in front", cube(0, 0, 0, 1), true, 0.5f - 1.0f / 18, 0.5f - 1.0f / 18, 1.0f / 9, 1.0f / 9},
      // View z 0..4 with near 1: the far face projects to x 0.25..0.75, the
      // near-plane crossings to x 1..3, y -1..1; not clamped.
      {"across the near plane", CAABBox(CVector(1, -1, -10), CVector(3, 1, -6)), true, 0.625f, 0.0f, 1.375f, 1.0f},
      {"behind the near plane", CAABBox(CVector(-1, -1, -15), CVector(1, 1, -9.5f)), false, 0, 0, 0, 0},
      {"off centre", CAABBox(CVector(2, 1, 0), CVector(4, 3, 0)), true, 0.6f, 0.35f, 0.1f, 0.1f},
  };
  for (const TCase& c : cases) {
    instance->localBox = c.box;
    // The local box is written directly, so the box has to be marked stale by hand before it is
    // measured.
    instance->setBBoxDirty();
    // The -7 values show that a box out of view leaves the rectangle alone.
    TScreenRect r{-7, -7, -7, -7};
    ASSERT_EQ(instance->computeScreenBounds(context, r), c.visible) << c.what;
    if (!c.visible) {
      EXPECT_EQ(r.left, -7.0f) << c.what;
      continue;
    }
    EXPECT_NEAR(r.left, c.left, 1e-6f) << c.what;
    EXPECT_NEAR(r.top, c.top, 1e-6f) << c.what;
    EXPECT_NEAR(r.width, c.width, 1e-6f) << c.what;
    EXPECT_NEAR(r.height, c.height, 1e-6f) << c.what;
  }
}

}  // namespace
