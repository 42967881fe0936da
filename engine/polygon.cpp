/*
 * Clips, measures and grows convex rings of points, in 3D against planes and in 2D against lines.
 * A ring is a plain vector whose last point joins its first, and both clip functions share one
 * template that needs just a signed value per point. Clipping and inflating build a new vector and
 * swap it in, so references into the old points go stale. Clipping can leave an empty ring, which
 * must be ruled out before asking for bounds.
 */
#include "engine/polygon.h"

#include <cmath>

namespace Engine {

using Util::CVector;

namespace {

CVector lerpPoint(const CVector& a, const CVector& b, float t) { return a + (b - a) * t; }
TPoint2D lerpPoint(const TPoint2D& a, const TPoint2D& b, float t) {
  return TPoint2D{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Sutherland-Hodgman against value(p) >= 0. A crossing edge whose start lies
// within 0.00001 of the line adds its start point instead of the crossing.
template <class P, class Value>
void clipRing(std::vector<P>& polygon, Value value) {
  const size_t n = polygon.size();
  std::vector<P> out;
  // A line cuts a convex ring at most twice, so one clip adds at most one corner.
  out.reserve(n + 1);
  for (size_t i = 0; i < n; ++i) {
    const P& start = polygon[i];
    const P& end = polygon[(i + 1) % n];
    const float a = value(start), b = value(end);
    const bool startKept = a >= 0.0f, endKept = b >= 0.0f;
    if (startKept && endKept) {
      out.push_back(end);
    } else if (endKept) {
      // The value is linear along the edge, so a / (a - b) is the crossing's fraction from start:
      // a = -1 and b = 3 give 0.25.
      out.push_back(a > -0.00001f ? start : lerpPoint(start, end, a / (a - b)));
      out.push_back(end);
    } else if (startKept) {
      out.push_back(a < 0.00001f ? start : lerpPoint(start, end, a / (a - b)));
    }
  }
  polygon.swap(out);
}

}  // namespace

void clipPolygon(const Util::CPlane& plane, std::vector<CVector>& polygon) {
  clipRing(polygon, [&](const CVector& p) { return plane.value(p); });
}

void clipPolygon2D(const TLine2D& line, std::vector<TPoint2D>& polygon) {
  clipRing(polygon, [&](const TPoint2D& p) { return line.value(p); });
}

void polygonBounds2D(const TPoint2D* points, size_t count, float& minX, float& minY, float& maxX, float& maxY) {
  minX = maxX = points[0].x;
  minY = maxY = points[0].y;
  for (size_t i = 1; i < count; ++i) {
    minX = std::fmin(minX, points[i].x);
    maxX = std::fmax(maxX, points[i].x);
    minY = std::fmin(minY, points[i].y);
    maxY = std::fmax(maxY, points[i].y);
  }
}

CVector polygonCentroid(const std::vector<CVector>& polygon) {
  CVector sum;
  for (const CVector& p : polygon) sum += p;
  return polygon.empty() ? sum : sum / float(polygon.size());
}

void transformPolygon(const Util::CMatrix34& matrix, std::vector<CVector>& polygon) {
  for (CVector& p : polygon) p = matrix.transformPoint(p);
}

void inflatePolygon2D(float distance, std::vector<TPoint2D>& polygon) {
  const size_t n = polygon.size();
  if (n == 0) return;
  struct TLine {
    double a, b, c;
  };
  const double m = distance;
  double cx = 0.0, cy = 0.0;
  for (const TPoint2D& p : polygon) {
    cx += p.x;
    cy += p.y;
  }
  cx /= double(n);
  cy /= double(n);

  std::vector<TLine> lines(n);
  for (size_t i = 0; i < n; ++i) {
    const TPoint2D& p = polygon[i];
    const TPoint2D& q = polygon[(i + 1) % n];
    double a = double(q.y) - p.y, b = -(double(q.x) - p.x);
    const double length = std::sqrt(a * a + b * b);
    // A repeated point gives an edge of no length; its line stays all zero and the parallel case
    // below catches it.
    if (length > 0.0) {
      a /= length;
      b /= length;
    }
    double c = -(a * p.x + b * p.y);
    if (a * cx + b * cy + c > 0.0) {  // the centroid on the inner (non-positive) side
      a = -a;
      b = -b;
      c = -c;
    }
    lines[i] = TLine{a, b, c - m * std::sqrt(a * a + b * b)};
  }
  std::vector<TPoint2D> corners(n);
  for (size_t i = 0; i < n; ++i) {
    const TLine& l1 = lines[(i + n - 1) % n];
    const TLine& l2 = lines[i];
    const double det = l1.a * l2.b - l2.a * l1.b;
    // Neighbouring edges on one straight line have no single intersection, so the old corner moves
    // along the previous edge's normal.
    if (std::fabs(det) < 1e-14) {
      corners[i] = TPoint2D{float(polygon[i].x + m * l1.a), float(polygon[i].y + m * l1.b)};
    } else {
      // Cramer's rule on the two moved lines. For the unit square at the origin and distance 0.5,
      // corner (0, 0) meets x = -0.5 and y = -0.5 and becomes (-0.5, -0.5).
      corners[i] = TPoint2D{float((l1.b * l2.c - l2.b * l1.c) / det), float((l2.a * l1.c - l1.a * l2.c) / det)};
    }
  }
  polygon.swap(corners);
}

}  // namespace Engine
