#include "util/geometry.h"

#include <cmath>

#include "util/stream.h"

namespace Util {

bool CPlane::intersectRay(const CRay& ray, CVector& hit) const {
  const float denominator = CVector::dot(normal, ray.direction);
  if (denominator == 0.0f) return false;
  const float s = (-d - CVector::dot(normal, ray.origin)) / denominator;
  if (s < 0.0f) return false;
  hit = ray.origin + ray.direction * s;
  return true;
}

void CPlane::setFromPoints(const CVector& a, const CVector& b, const CVector& c) {
  normal = CVector::cross(b - a, c - a).normed();
  d = -CVector::dot(normal, a);
}

bool CPlane::intersectSegment(const CVector& p, const CVector& q, CVector& hit) const {
  const CVector pq = q - p;
  const float s = CVector::dot(normal, pq);
  if (std::fabs(s) < 0.00001f) return false;
  const float t = value(p) / s;
  hit = p - pq * t;
  return true;
}

void CAABBox::transform(const CMatrix34& m, CAABBox& out) const {
  CVector lo = m.transformPoint(min);
  CVector hi = lo;
  for (int corner = 1; corner < 8; ++corner) {
    const CVector p((corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y, (corner & 4) ? max.z : min.z);
    const CVector q = m.transformPoint(p);
    lo.setMin(q);
    hi.setMax(q);
  }
  out.min = lo;
  out.max = hi;
}

bool CAABBox::intersectsRayWithHit(const CRay& ray, CVector& hit) const {
  static constexpr const CVector* kAxes[3] = {&g_axisX, &g_axisY, &g_axisZ};
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (const float coordinate : {min[axis], max[axis]}) {
      CVector p;
      if (!CPlane(*kAxes[axis], -coordinate).intersectRay(ray, p)) continue;
      if (p[u] >= min[u] && p[u] <= max[u] && p[v] >= min[v] && p[v] <= max[v]) {
        hit = p;
        return true;
      }
    }
  }
  return false;
}

void CPlane::serial(IMStream& stream) { stream.serial(this, sizeof(*this)); }
void CAABBox::serial(IMStream& stream) { stream.serial(this, sizeof(*this)); }

}  // namespace Util
