// Axis-aligned boxes, growable bounding boxes, planes and rays.
#pragma once

#include <type_traits>

#include "util/matrix.h"

namespace Util {

// A half-line: the points origin + s direction with s >= 0 (direction need
// not be of unit length).
struct CRay {
  CVector origin;
  CVector direction;

  constexpr CRay() = default;
  constexpr CRay(const CVector& origin_, const CVector& direction_) : origin(origin_), direction(direction_) {}
};

// The points p with normal . p + d = 0.
struct CPlane {
  CVector normal;
  float d;

  // Default-constructed planes are all zeros.
  constexpr CPlane() : d(0.0f) {}
  constexpr CPlane(const CVector& normal_, float d_) : normal(normal_), d(d_) {}

  // The plane's value at p: negative on the side the normal points away from.
  float value(const CVector& p) const { return CVector::dot(normal, p) + d; }
  // The same plane with the sides exchanged.
  CPlane negated() const { return CPlane(-normal, -d); }

  // The plane through a, b and c: normal = normed ((b - a) x (c - a)),
  // d = -normal . a.
  void setFromPoints(const CVector& a, const CVector& b, const CVector& c);
  // normal = r normal; d unchanged (a caller that moves the plane adds the
  // translation term itself).
  void rotate(const CMatrix3& r) { normal = r.transform(normal); }
  // The point of the segment p q (extended as a line) on the plane. False when
  // the segment is parallel to the plane (|normal . (q - p)| < 0.00001); hit
  // is then untouched.
  bool intersectSegment(const CVector& p, const CVector& q, CVector& hit) const;

  // Where the ray meets the plane. False when the ray is parallel to the
  // plane (normal . direction = 0) or the plane is behind its origin; hit is
  // then untouched.
  bool intersectRay(const CRay& ray, CVector& hit) const;

  // Stored as normal x, y, z, then d (four little-endian floats).
  void serial(IMStream& stream);
};

// Axis-aligned box with inclusive bounds.
struct CAABBox {
  CVector min;
  CVector max;

  // Default-constructed boxes have both corners at (0, 0, 0).
  constexpr CAABBox() = default;
  constexpr CAABBox(const CVector& min_, const CVector& max_) : min{min_}, max{max_} {}

  // False when the boxes are apart on some axis; boxes that only touch
  // overlap.
  bool intersects(const CAABBox& other) const {
    return !(other.min.x > max.x || other.min.y > max.y || other.min.z > max.z || other.max.x < min.x ||
             other.max.y < min.y || other.max.z < min.z);
  }
  // out = the box around this box and other.
  void unionOf(const CAABBox& other, CAABBox& out) const {
    CVector lo, hi;
    lo.setMin(min, other.min);
    hi.setMax(max, other.max);
    out.min = lo;
    out.max = hi;
  }
  // When the boxes overlap (as in intersects), out = their common part and
  // true; otherwise false and out untouched.
  bool clip(const CAABBox& other, CAABBox& out) const {
    if (!intersects(other)) return false;
    CVector lo, hi;
    lo.setMax(min, other.min);
    hi.setMin(max, other.max);
    out.min = lo;
    out.max = hi;
    return true;
  }
  // out = the box around the eight corners of this box transformed by m.
  void transform(const CMatrix34& m, CAABBox& out) const;

  // The first face, in the order x = min.x, x = max.x, y = min.y, y = max.y,
  // z = min.z, z = max.z, that the ray meets at a point inside the face's
  // bounds (inclusive): hit is that point and the result true. This is the
  // first such face in that order, not necessarily the nearest.
  bool intersectsRayWithHit(const CRay& ray, CVector& hit) const;
  // The same test without the hit point.
  bool intersectsRay(const CRay& ray) const {
    CVector hit;
    return intersectsRayWithHit(ray, hit);
  }

  // Stored as min, then max (six little-endian floats).
  void serial(IMStream& stream);
};

inline bool operator==(const CAABBox& a, const CAABBox& b) { return a.min == b.min && a.max == b.max; }
inline bool operator!=(const CAABBox& a, const CAABBox& b) { return !(a == b); }

// A box that may hold nothing yet.
struct CBoundingBox {
  CAABBox box;
  bool empty = true;  // default-constructed bounding boxes are empty

  constexpr CBoundingBox() = default;
  constexpr explicit CBoundingBox(const CAABBox& box_) : box(box_), empty(false) {}

  // destination = source when this box is empty, else the union of this box
  // and source; either way destination is not empty afterwards. destination
  // may be this box.
  void unionInto(const CAABBox& source, CBoundingBox& destination) const {
    if (empty) {
      destination.box = source;
    } else {
      box.unionOf(source, destination.box);
    }
    destination.empty = false;
  }
};

// The zero box: both corners at (0, 0, 0).
inline constexpr CAABBox g_zeroBox(g_zeroVector, g_zeroVector);

static_assert(sizeof(CPlane) == 16 && std::is_trivially_copyable<CPlane>::value, "CPlane layout");
static_assert(sizeof(CAABBox) == 24 && std::is_trivially_copyable<CAABBox>::value, "CAABBox layout");

}  // namespace Util
