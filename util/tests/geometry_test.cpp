// Boxes, bounding boxes, planes and rays.
#include <gtest/gtest.h>

#include <cmath>

#include "util/geometry.h"
#include "util/memory_stream.h"

using namespace Util;

namespace {

const CAABBox kUnit(CVector(0, 0, 0), CVector(1, 1, 1));

}  // namespace

TEST(Plane, RayIntersection) {
  const CPlane floor(g_axisY, -2.0f);  // y = 2
  CVector hit(9, 9, 9);
  EXPECT_TRUE(floor.intersectRay(CRay(CVector(1, 5, 1), CVector(0, -3, 0)), hit));
  EXPECT_EQ(hit, CVector(1, 2, 1));
  // Direction not of unit length, slanted.
  EXPECT_TRUE(floor.intersectRay(CRay(CVector(0, 0, 0), CVector(1, 4, 0)), hit));
  EXPECT_EQ(hit, CVector(0.5f, 2, 0));
  // The origin on the plane: s = 0 hits at the origin.
  EXPECT_TRUE(floor.intersectRay(CRay(CVector(3, 2, 3), CVector(0, 1, 0)), hit));
  EXPECT_EQ(hit, CVector(3, 2, 3));

  hit = CVector(9, 9, 9);
  EXPECT_FALSE(floor.intersectRay(CRay(CVector(1, 5, 1), CVector(1, 0, 0)), hit));  // parallel
  EXPECT_FALSE(floor.intersectRay(CRay(CVector(1, 5, 1), CVector(0, 1, 0)), hit));  // behind
  EXPECT_EQ(hit, CVector(9, 9, 9));
}

TEST(AABBox, Defaults) {
  EXPECT_EQ(CAABBox(), g_zeroBox);
  EXPECT_EQ(g_zeroBox.min, g_zeroVector);
  EXPECT_EQ(g_zeroBox.max, g_zeroVector);
  EXPECT_TRUE(CBoundingBox().empty);
  EXPECT_EQ(CBoundingBox().box, g_zeroBox);
}

TEST(AABBox, OverlapUnionAndClip) {
  struct Case {
    CAABBox other;
    bool overlaps;
    CAABBox common;
  } cases[] = {
      {CAABBox(CVector(0.5f, 0.5f, 0.5f), CVector(2, 2, 2)), true,
       CAABBox(CVector(0.5f, 0.5f, 0.5f), CVector(1, 1, 1))},
      // Touching in a face: overlap, and the common part has zero thickness.
      {CAABBox(CVector(1, 0, 0), CVector(2, 1, 1)), true, CAABBox(CVector(1, 0, 0), CVector(1, 1, 1))},
      // Touching in a corner only.
      {CAABBox(CVector(-1, -1, -1), CVector(0, 0, 0)), true, CAABBox(g_zeroVector, g_zeroVector)},
      // Inside.
      {CAABBox(CVector(0.25f, 0.25f, 0.25f), CVector(0.5f, 0.5f, 0.5f)), true,
       CAABBox(CVector(0.25f, 0.25f, 0.25f), CVector(0.5f, 0.5f, 0.5f))},
      // Apart on one axis only.
      {CAABBox(CVector(0, 0, 1.5f), CVector(1, 1, 2)), false, {}},
      {CAABBox(CVector(0, -3, 0), CVector(1, -0.1f, 1)), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "other min " << c.other.min.x << "," << c.other.min.y << "," << c.other.min.z);
    EXPECT_EQ(kUnit.intersects(c.other), c.overlaps);
    EXPECT_EQ(c.other.intersects(kUnit), c.overlaps);
    const CAABBox sentinel(CVector(7, 7, 7), CVector(8, 8, 8));
    CAABBox out = sentinel;
    EXPECT_EQ(kUnit.clip(c.other, out), c.overlaps);
    EXPECT_EQ(out, c.overlaps ? c.common : sentinel);  // untouched when apart

    CAABBox both;
    kUnit.unionOf(c.other, both);
    CVector lo = kUnit.min, hi = kUnit.max;
    lo.setMin(c.other.min);
    hi.setMax(c.other.max);
    EXPECT_EQ(both, CAABBox(lo, hi));
  }
  // The output may be one of the operands.
  CAABBox box = kUnit;
  box.unionOf(CAABBox(CVector(-1, 0.5f, 0.5f), CVector(0, 3, 0.5f)), box);
  EXPECT_EQ(box, CAABBox(CVector(-1, 0, 0), CVector(1, 3, 1)));
}

TEST(AABBox, TransformEnclosesTheCorners) {
  CAABBox out;
  kUnit.transform(g_identityMatrix34, out);
  EXPECT_EQ(out, kUnit);

  // A quarter turn about z with a translation: the unit box spans x in [-1, 0].
  const CMatrix34 turn(zRotation3(float(M_PI / 2)), CVector(10, 0, 5));
  kUnit.transform(turn, out);
  EXPECT_NEAR(out.min.x, 9, 1e-5f);
  EXPECT_NEAR(out.max.x, 10, 1e-5f);
  EXPECT_NEAR(out.min.y, 0, 1e-5f);
  EXPECT_NEAR(out.max.y, 1, 1e-5f);
  EXPECT_EQ(out.min.z, 5.0f);
  EXPECT_EQ(out.max.z, 6.0f);

  // An eighth turn: the box grows to the diagonal's extent.
  kUnit.transform(CMatrix34(zRotation3(float(M_PI / 4)), g_zeroVector), out);
  EXPECT_NEAR(out.min.x, -std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(out.max.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(out.max.y, std::sqrt(2.0f), 1e-5f);
}

TEST(AABBox, RayHits) {
  struct Case {
    const char* what;
    CRay ray;
    bool hits;
    CVector hit;
  } cases[] = {
      {"from outside onto the x = min face", CRay(CVector(-2, 0.5f, 0.5f), CVector(1, 0, 0)), true,
       CVector(0, 0.5f, 0.5f)},
      {"from inside, ahead on x = max", CRay(CVector(0.5f, 0.5f, 0.5f), CVector(1, 0, 0)), true,
       CVector(1, 0.5f, 0.5f)},
      {"from inside, ahead on y = min", CRay(CVector(0.5f, 0.5f, 0.5f), CVector(0, -2, 0)), true,
       CVector(0.5f, 0, 0.5f)},
      {"pointing away", CRay(CVector(-2, 0.5f, 0.5f), CVector(-1, 0, 0)), false, {}},
      {"passing beside", CRay(CVector(-2, 1.5f, 0.5f), CVector(1, 0, 0)), false, {}},
      // Parallel to the x and y faces: only the z faces can be hit, and
      // z = min comes first in the order although z = max is nearer.
      {"parallel to four faces", CRay(CVector(0.5f, 0.5f, 3), CVector(0, 0, -1)), true, CVector(0.5f, 0.5f, 0)},
      // In the plane of the x = max face: that face is parallel and never
      // hit; the ray enters through the edge of z = min.
      {"in the plane of a face", CRay(CVector(1, 0.5f, -2), CVector(0, 0, 1)), true, CVector(1, 0.5f, 0)},
      {"edge, inclusive bounds", CRay(CVector(-1, 1, 1), CVector(1, 0, 0)), true, CVector(0, 1, 1)},
      // Both x faces are ahead; x = min is tried first even though x = max is nearer.
      {"first face in order, not nearest", CRay(CVector(3, 0.5f, 0.5f), CVector(-1, 0, 0)), true,
       CVector(0, 0.5f, 0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVector hit(9, 9, 9);
    EXPECT_EQ(kUnit.intersectsRayWithHit(c.ray, hit), c.hits);
    EXPECT_EQ(kUnit.intersectsRay(c.ray), c.hits);
    if (c.hits) {
      EXPECT_EQ(hit, c.hit);
    }
  }
}

TEST(BoundingBox, UnionInto) {
  const CAABBox source(CVector(1, 2, 3), CVector(4, 5, 6));
  CBoundingBox grown;
  grown.unionInto(source, grown);  // from empty: a copy of the source
  EXPECT_FALSE(grown.empty);
  EXPECT_EQ(grown.box, source);

  grown.unionInto(CAABBox(CVector(-1, 3, 3), CVector(0, 9, 4)), grown);
  EXPECT_EQ(grown.box, CAABBox(CVector(-1, 2, 3), CVector(4, 9, 6)));

  // Into another destination, which becomes non-empty either way.
  CBoundingBox destination;
  const CBoundingBox empty;
  empty.unionInto(source, destination);
  EXPECT_FALSE(destination.empty);
  EXPECT_EQ(destination.box, source);
  CBoundingBox other;
  grown.unionInto(kUnit, other);
  EXPECT_FALSE(other.empty);
  EXPECT_EQ(other.box, CAABBox(CVector(-1, 0, 0), CVector(4, 9, 6)));
}

TEST(GeometryStream, BoxAndPlaneRoundTrip) {
  CMemoryStream out(true);
  CAABBox box(CVector(1, 2, 3), CVector(4, 5, 6));
  CPlane plane(g_axisZ, -7);
  box.serial(out);
  plane.serial(out);
  EXPECT_EQ(out.getPos(), 24u + 16u);

  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  CMemoryStream in(false);
  in.swapBuffer(bytes);
  CAABBox box2;
  CPlane plane2;
  box2.serial(in);
  plane2.serial(in);
  EXPECT_EQ(box2, box);
  EXPECT_EQ(plane2.normal, plane.normal);
  EXPECT_EQ(plane2.d, plane.d);
}
