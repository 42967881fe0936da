/*
 * Builds convex view volumes as planes plus corner points and uses them for culling, clipping,
 * projection and mirrored views. Geometry stays in the volume's own space; the local matrix places
 * it, and world planes are worked out from both when next asked for. A camera frustum comes from
 * six parameters, a portal volume from a polygon clipped by the source's planes and extended to
 * its far plane. Both share one layout, near and far plane first, near ring before far ring, which
 * edge drawing and further portals depend on.
 */
#include "engine/frustum.h"

#include <cmath>

#include "driver3d/driver.h"
#include "driver3d/util3d.h"
#include "engine/polygon.h"
#include "util/stream.h"

namespace Engine {

using Util::CAABBox;
using Util::CMatrix34;
using Util::CVector;

namespace {

// The plane carried by a placement: normal R n, d - (R n) . t.
CPlane placePlane(const CPlane& plane, const CMatrix34& matrix) {
  // Keeps the plane's value unchanged for a point carried along with it, provided the matrix part
  // is a pure rotation or mirroring. With normal (0, 0, 1), d = -5 and a move by (0, 0, 2), d
  // becomes -7.
  const CVector normal = matrix.m.transform(plane.normal);
  return CPlane(normal, plane.d - CVector::dot(normal, matrix.t));
}

// The plane through a, b, c, negated when inside lies on its positive side.
CPlane planeWithInside(const CVector& a, const CVector& b, const CVector& c, const CVector& inside) {
  CPlane plane;
  plane.setFromPoints(a, b, c);
  return plane.value(inside) > 0.0f ? plane.negated() : plane;
}

// Volume plane indices: the near and far planes come first.
constexpr size_t kFarPlane = 1;

}  // namespace

// --- volume ----------------------------------------------------------------

void CVolume::setLocalMatrix(const CMatrix34& matrix) {
  m_worldPlanesDirty = true;
  CTransformable::setLocalMatrix(matrix);
}

void CVolume::computeBBox(CAABBox& box) {
  if (m_points.empty()) {
    box = Util::g_zeroBox;
    return;
  }
  box.min = box.max = m_points[0];
  for (const CVector& p : m_points) {
    box.min.setMin(p);
    box.max.setMax(p);
  }
}

void CVolume::setPlanesAndPoints(const CPlane* planes, size_t planeCount, const CVector* points, size_t pointCount) {
  m_localPlanes.assign(planes, planes + planeCount);
  m_points.assign(points, points + pointCount);
  m_worldPlanesDirty = true;
  m_bboxDirty = true;
}

void CVolume::clearPlanesAndPoints() {
  m_localPlanes.clear();
  m_points.clear();
  m_worldPlanesDirty = true;
  m_bboxDirty = true;
}

const std::vector<CPlane>& CVolume::getWorldPlanes() {
  if (m_worldPlanesDirty) {
    m_worldPlanes.resize(m_localPlanes.size());
    for (size_t i = 0; i < m_localPlanes.size(); ++i) m_worldPlanes[i] = placePlane(m_localPlanes[i], m_localMatrix);
    m_worldPlanesDirty = false;
  }
  return m_worldPlanes;
}

void CVolume::getPlaneRange(int first, int count, size_t& begin, size_t& end) const {
  const size_t size = m_localPlanes.size();
  // With 6 planes, first 4 and count 5 give planes 4 and 5; first 9 gives begin = end = 6, an
  // empty range.
  begin = first < 0 ? 0 : size_t(first) < size ? size_t(first) : size;
  end = count < 0 ? size : begin + size_t(count) < size ? begin + size_t(count) : size;
}

// True is not proof of contact: a box near a corner of the volume can lie outside it without being
// wholly outside one plane. An empty range also gives true. The box must be in the space the local
// matrix maps into.
bool CVolume::intersectsBox(const CAABBox& box, int first, int count) {
  const std::vector<CPlane>& planes = getWorldPlanes();
  size_t begin, end;
  getPlaneRange(first, count, begin, end);
  for (size_t i = begin; i < end; ++i) {
    const CPlane& plane = planes[i];
    // The corner with the smallest value: when even it is outside (> 0),
    // all eight are.
    const CVector nearest(plane.normal.x >= 0.0f ? box.min.x : box.max.x,
                          plane.normal.y >= 0.0f ? box.min.y : box.max.y,
                          plane.normal.z >= 0.0f ? box.min.z : box.max.z);
    if (plane.value(nearest) > 0.0f) return false;
  }
  return true;
}

// --- frustum -----------------------------------------------------------------

void CFrustum::set(float left, float right, float top, float bottom, float nearDist, float farDist) {
  setParams(TFrustumParams{left, right, top, bottom, nearDist, farDist});
}

void CFrustum::setParams(const TFrustumParams& params) {
  const float l = params.left, r = params.right, t = params.top, b = params.bottom;
  // Similar triangles scale the near sides to the far plane, so nearDist must not be zero. Near
  // 0.1 and far 1000 give g = 10000, and a left of -0.1 becomes -1000.
  const float n = params.nearDist, f = params.farDist, g = f / n;
  // Point i + 4 lies on the line of sight through point i; drawEdges joins them by that offset.
  const CVector points[8] = {CVector(l, t, n),         CVector(l, b, n),         CVector(r, b, n),
                             CVector(r, t, n),         CVector(g * l, g * t, f), CVector(g * l, g * b, f),
                             CVector(g * r, g * b, f), CVector(g * r, g * t, f)};
  const CVector &nlt = points[0], &nlb = points[1], &nrb = points[2], &nrt = points[3];
  const CVector &flt = points[4], &flb = points[5], &frb = points[6], &frt = points[7];
  // Mirrored parameters (left > right, bottom > top) turn the point order
  // round, so each plane is oriented against the middle of the volume.
  CVector middle;
  for (const CVector& p : points) middle += p;
  middle /= 8.0f;
  const CPlane planes[6] = {planeWithInside(nlt, nrb, nlb, middle), planeWithInside(flt, flb, frb, middle),
                            planeWithInside(flt, nrt, nlt, middle), planeWithInside(nrb, flb, nlb, middle),
                            planeWithInside(nlb, flb, flt, middle), planeWithInside(frt, frb, nrb, middle)};
  m_volume.setPlanesAndPoints(planes, 6, points, 8);
  m_params = params;
}

void CFrustum::getProjectionMatrix(Util::CMatrix4& matrix) const {
  const float l = m_params.left, r = m_params.right, t = m_params.top, b = m_params.bottom;
  const float n = m_params.nearDist, f = m_params.farDist;
  // The third column shifts an off-centre view: left -0.1, right 0.3 and near 0.1 give 0.5 and
  // -0.5, so x = 0.3 at z = 0.1 lands on (0.15 - 0.05) / 0.1 = 1. Opposite sides must differ, as
  // must near and far.
  matrix = Util::CMatrix4(2.0f * n / (r - l), 0.0f, (l + r) / (l - r), 0.0f,  //
                          0.0f, 2.0f * n / (t - b), (b + t) / (b - t), 0.0f,  //
                          0.0f, 0.0f, f / (f - n), n * f / (n - f),           //
                          0.0f, 0.0f, 1.0f, 0.0f);
}

void CFrustum::reflect(const CPlane& plane) {
  CMatrix34 mirror;
  mirror.setReflection(plane.normal, plane.d);
  // The mirror is applied after the present placement, so the plane is given in the space that
  // placement maps into.
  m_volume.setLocalMatrix(CMatrix34::multiply(mirror, m_volume.getLocalMatrix()));
}

void CFrustum::drawEdges(Driver3D::IDriver& driver, Util::CRGBA color) const {
  const size_t planeCount = m_volume.getLocalPlanes().size();
  if (planeCount <= 2) return;
  // Without near and far, one plane is left per side, which is also the number of points in a
  // ring: 6 planes give k = 4 and need 8 points.
  const size_t k = planeCount - 2;
  const std::vector<CVector>& points = m_volume.getPoints();
  if (points.size() < 2 * k) return;
  driver.setWorldMatrix(m_volume.getLocalMatrix());
  Driver3D::CUtil3D& util = driver.getUtil3D();
  for (size_t i = 0; i < k; ++i) {
    const size_t j = (i + 1) % k;
    util.drawLine(points[i], points[j], color);
    util.drawLine(points[k + i], points[k + j], color);
    util.drawLine(points[i], points[k + i], color);
  }
}

void CFrustum::volumeFromPolygon(CFrustum& source, const std::vector<CVector>& polygon, CPlane& plane) {
  m_params = source.m_params;
  if (polygon.size() < 3) {
    m_volume.clearPlanesAndPoints();
    return;
  }
  plane.setFromPoints(polygon[0], polygon[1], polygon[2]);
  std::vector<CVector> clipped = polygon;
  // Inside is the non-positive side of these planes; negating them makes the side to keep the
  // positive one for clipPolygon.
  const std::vector<CPlane>& sourcePlanes = source.m_volume.getLocalPlanes();
  for (size_t i = 0; i < sourcePlanes.size() && !clipped.empty(); ++i)
    if (i != kFarPlane) clipPolygon(sourcePlanes[i].negated(), clipped);
  if (clipped.empty()) {
    m_volume.clearPlanesAndPoints();
    return;
  }
  buildPortal(source, clipped, plane);
}

void CFrustum::volumeFromPolygonClipped(CFrustum& source, const std::vector<CVector>& polygon, float margin,
                                        TScreenRect& rect, CPlane& plane) {
  const TFrustumParams& s = source.m_params;
  const float widen = 1.0f + margin;
  m_params = TFrustumParams{s.left * widen, s.right * widen, s.top * widen, s.bottom * widen, s.nearDist, s.farDist};
  if (polygon.size() < 3) {
    m_volume.clearPlanesAndPoints();
    return;
  }
  plane.setFromPoints(polygon[0], polygon[1], polygon[2]);
  std::vector<CVector> clipped = polygon;
  // The far plane clips here too. The near plane keeps z at nearDist or beyond, so with a positive
  // nearDist the division by p.z below is defined.
  for (const CPlane& sourcePlane : source.m_volume.getLocalPlanes()) {
    if (clipped.empty()) break;
    clipPolygon(sourcePlane.negated(), clipped);
  }
  if (clipped.empty()) {
    m_volume.clearPlanesAndPoints();
    return;
  }

  // To normalised screen coordinates of the source.
  const float l = s.left, r = s.right, t = s.top, b = s.bottom, n = s.nearDist;
  std::vector<TPoint2D> screen;
  screen.reserve(clipped.size());
  for (const CVector& p : clipped)
    screen.push_back(TPoint2D{(p.x / p.z) * 2.0f * n / (r - l) - (r + l) / (r - l),
                              (p.y / p.z) * 2.0f * n / (t - b) - (t + b) / (t - b)});
  float minX, minY, maxX, maxY;
  polygonBounds2D(screen.data(), screen.size(), minX, minY, maxX, maxY);
  inflatePolygon2D(float(double(margin) * 1.4142135623730951), screen);
  const float a2 = 2.0f * margin;
  // Each line is positive towards the middle of the box and zero at twice the margin outside it,
  // which limits how far inflating can push a corner. With minX = -0.5 and margin 0.05 the left
  // line is zero at x = -0.6.
  const TLine2D bounds[4] = {
      {1.0f, 0.0f, -(minX - a2)}, {-1.0f, 0.0f, maxX + a2}, {0.0f, -1.0f, maxY + a2}, {0.0f, 1.0f, -(minY - a2)}};
  for (const TLine2D& line : bounds) clipPolygon2D(line, screen);
  if (screen.empty()) {
    m_volume.clearPlanesAndPoints();
    return;
  }
  polygonBounds2D(screen.data(), screen.size(), minX, minY, maxX, maxY);
  // Screen y runs up, the rectangle's y down: maxY = 1 and minY = 0 give top 0 and height 0.5. The
  // margin can carry the rectangle past 0 and 1, as nothing clamps it.
  rect.left = (minX + 1.0f) / 2.0f;
  rect.top = 0.5f - maxY / 2.0f;
  rect.width = (maxX - minX) / 2.0f;
  rect.height = (maxY - minY) / 2.0f;

  // Back onto the source's near plane.
  clipped.clear();
  // Undoes the projection at z = nearDist: with left -0.1 and right 0.1, screen x = 1 returns to
  // 0.1.
  for (const TPoint2D& p : screen)
    clipped.push_back(CVector(p.x * (r - l) / 2.0f + (r + l) / 2.0f, p.y * (t - b) / 2.0f + (b + t) / 2.0f, n));
  buildPortal(source, clipped, plane);
}

void CFrustum::buildPortal(CFrustum& source, const std::vector<CVector>& clipped, CPlane& plane) {
  const std::vector<CPlane>& sourcePlanes = source.m_volume.getLocalPlanes();
  const CPlane farPlane = sourcePlanes.size() > kFarPlane ? sourcePlanes[kFarPlane] : CPlane();
  const size_t n = clipped.size();

  // Near ring, then each point carried along its line of sight to the far plane.
  std::vector<CVector> points(clipped);
  for (size_t i = 0; i < n; ++i) {
    CVector onFar = clipped[i];
    farPlane.intersectSegment(clipped[i], Util::g_zeroVector, onFar);
    points.push_back(onFar);
  }

  std::vector<CPlane> planes;
  planes.reserve(n + 2);
  // The camera on the outer side of the polygon's plane.
  planes.push_back(plane.d < 0.0f ? plane.negated() : plane);
  // Second place keeps kFarPlane valid when this volume becomes the source of another portal.
  planes.push_back(farPlane);
  const CVector centroid = polygonCentroid(clipped);
  // Each side plane holds a near edge and the far point of its first end; the remainder closes the
  // ring, so with n = 4 the last plane uses points 3, 0 and 7.
  for (size_t i = 0; i < n; ++i)
    planes.push_back(planeWithInside(points[i], points[(i + 1) % n], points[n + i], centroid));
  m_volume.setPlanesAndPoints(planes.data(), planes.size(), points.data(), points.size());

  const CMatrix34& placement = source.m_volume.getLocalMatrix();
  // Placed last, because the volume's planes above needed it in camera space. Its sign stays as
  // the polygon's winding gave it, even where the stored plane was negated.
  plane = placePlane(plane, placement);
  m_volume.setLocalMatrix(placement);
}

}  // namespace Engine
