// Convex polygon helpers for portal volumes: 3D polygons in camera space and
// 2D polygons in normalised screen coordinates (-1 to 1, y up).
#pragma once

#include <vector>

#include "util/geometry.h"

namespace Engine {

struct TPoint2D {
  float x, y;
};

// The line a x + b y + c = 0.
struct TLine2D {
  float a, b, c;
  float value(const TPoint2D& p) const { return a * p.x + b * p.y + c; }
};

// Keeps the part of the ring where the plane's value is zero or more
// (Sutherland-Hodgman); the polygon is replaced in place.
void clipPolygon(const Util::CPlane& plane, std::vector<Util::CVector>& polygon);
void clipPolygon2D(const TLine2D& line, std::vector<TPoint2D>& polygon);

// Bounds of count points (count > 0).
void polygonBounds2D(const TPoint2D* points, size_t count, float& minX, float& minY, float& maxX, float& maxY);
// The mean of the points (zero for none).
Util::CVector polygonCentroid(const std::vector<Util::CVector>& polygon);
// Every point becomes R p + t.
void transformPolygon(const Util::CMatrix34& matrix, std::vector<Util::CVector>& polygon);
// Moves every edge of a convex 2D polygon outwards by distance and rebuilds
// the corners from the moved lines.
void inflatePolygon2D(float distance, std::vector<TPoint2D>& polygon);

}  // namespace Engine
