// View volumes: a convex set of planes with the outline of its corners, placed
// by a local matrix; the frustum of a camera, which builds its volume from
// six view parameters and makes the projection matrix; and volumes seen
// through a polygon (mirrors, water surfaces).
//
// View space: x right, y up, the camera looks along +z; a point is inside a
// plane where the plane's value is zero or negative.
#pragma once

#include <vector>

#include "engine/scene_render_context.h"
#include "engine/transformable.h"
#include "util/color.h"

namespace Driver3D {
class IDriver;
}

namespace Engine {

typedef Util::CPlane CPlane;

class CVolume final : public CTransformable {
 public:
  // Also marks the world planes stale.
  void setLocalMatrix(const Util::CMatrix34& matrix) override;
  // The box of the outline points in the volume's own space (the zero box
  // without points).
  void computeBBox(Util::CAABBox& box) override;

  // Replaces both lists; the world planes go stale.
  void setPlanesAndPoints(const CPlane* planes, size_t planeCount, const Util::CVector* points, size_t pointCount);
  void clearPlanesAndPoints();
  const std::vector<CPlane>& getLocalPlanes() const { return m_localPlanes; }
  const std::vector<Util::CVector>& getPoints() const { return m_points; }
  // The planes carried by the local matrix, recomputed when stale.
  const std::vector<CPlane>& getWorldPlanes();
  // first -1 = from the first plane; count -1 = up to the last. Clamped to the
  // planes there are.
  void getPlaneRange(int first, int count, size_t& begin, size_t& end) const;
  // False as soon as the box lies wholly outside one plane of the range.
  bool intersectsBox(const Util::CAABBox& box, int first = -1, int count = -1);
  bool isEmpty() const { return m_localPlanes.empty() && m_points.empty(); }

 private:
  std::vector<CPlane> m_localPlanes;
  std::vector<CPlane> m_worldPlanes;
  std::vector<Util::CVector> m_points;  // near ring, then far ring
  bool m_worldPlanesDirty = true;
};

// The six view parameters, in this order.
struct TFrustumParams {
  float left, right, top, bottom, nearDist, farDist;
};

class CFrustum {
 public:
  CFrustum() = default;
  virtual ~CFrustum() = default;

  // Store the parameters and rebuild the clip volume's planes (near, far,
  // top, bottom, left, right) and outline; the volume's matrix stays.
  void setParams(const TFrustumParams& params);
  void set(float left, float right, float top, float bottom, float nearDist, float farDist);
  const TFrustumParams& getParams() const { return m_params; }

  // Depth 0 at the near plane and 1 at the far plane after the divide by w;
  // rows for column vectors.
  void getProjectionMatrix(Util::CMatrix4& matrix) const;
  // The volume's matrix becomes the mirror through the plane times itself.
  void reflect(const CPlane& plane);
  bool isEmpty() const { return m_volume.isEmpty(); }
  CVolume& getVolume() { return m_volume; }
  const CVolume& getVolume() const { return m_volume; }

  // Debug drawing of the outline edges with the volume's matrix as the world
  // matrix.
  void drawEdges(Driver3D::IDriver& driver, Util::CRGBA color) const;

  // The volume seen from source's camera through a polygon given in source's
  // camera space: the parameters of source, the polygon clipped to source's
  // volume (without its far plane) as near ring, its projection on source's
  // far plane as far ring; planes: the polygon's plane (camera outside), the
  // far plane, one plane per edge. plane receives the polygon's plane in world
  // space. A polygon wholly outside leaves an empty volume.
  void volumeFromPolygon(CFrustum& source, const std::vector<Util::CVector>& polygon, CPlane& plane);
  // The same with a screen margin a >= 0: the sides widened by 1 + a, the
  // polygon projected to the screen, inflated and clipped there, rebuilt on
  // the near plane; rect receives its screen rectangle. An empty result
  // leaves rect untouched.
  void volumeFromPolygonClipped(CFrustum& source, const std::vector<Util::CVector>& polygon, float margin,
                                TScreenRect& rect, CPlane& plane);

 private:
  // Steps of volumeFromPolygon after the source's parameters were taken and
  // the polygon clipped: outline, planes, placement.
  void buildPortal(CFrustum& source, const std::vector<Util::CVector>& clipped, CPlane& plane);

  TFrustumParams m_params = {-0.1f, 0.1f, 0.1f, -0.1f, 0.1f, 1000.0f};
  CVolume m_volume;
};

}  // namespace Engine
