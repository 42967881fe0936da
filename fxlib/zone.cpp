#include "fxlib/zone.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "fxlib/bindable_register.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/read_session.h"
#include "util/class_registry.h"

namespace FXLIB {

namespace {

const Util::CMatrix34 kIdentity(Util::g_identityMatrix3, Util::g_zeroVector);
// Collision points are pushed this far off the surface.
constexpr float kPush = 0.01f;
// Planar crossings accept this much on the wrong side.
constexpr float kPlaneTolerance = 0.005f;

Util::CVector reflect(const Util::CVector& v, const Util::CVector& n) {
  return v - n * (2.0f * Util::CVector::dot(v, n));
}

template <class T>
void resizeArray(CPSAttrib<T>& a, uint32_t capacity, const CPSLocated* owner) {
  a.setMaxSize(capacity);
  a.reserve(std::min(capacity, (owner ? owner->getSize() : 0) + CPSLocatedLimits::kMaxRoomAhead));
}

template <class T>
void removeAt(CPSAttrib<T>& a, uint32_t index) {
  if (index < a.size()) a.remove(index);
}

// The number of zone instances whose data is present.
uint32_t instances(const CPSLocated* owner, uint32_t stored) { return owner ? std::min(owner->getSize(), stored) : 0; }

// A planar crossing of the plane through p with normal n: the parameter t
// along the move, or false.
bool planeCrossing(const Util::CVector& a, const Util::CVector& b, const Util::CVector& p, const Util::CVector& n,
                   float& t) {
  const float np = Util::CVector::dot(n, p);
  const float d0 = Util::CVector::dot(n, a) - np;
  const float d1 = Util::CVector::dot(n, b) - np;
  if (!(d0 >= -kPlaneTolerance && d1 <= kPlaneTolerance)) return false;
  t = std::fabs(d0 - d1) <= FLT_MIN ? 0.0f : d0 / (d0 - d1);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Common part

void CPSZone::attachTarget(CPSLocated* located) {
  CPSTargetLocatedBindable::attachTarget(located);
  located->addCollisionBufferUser();
  located->addNonIntegrableForce();
}

void CPSZone::releaseTargetData(CPSLocated* located) {
  located->removeNonIntegrableForce();
  located->releaseCollisionBufferUser();
}

void CPSZone::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  if (stream.isReading())
    for (CPSLocated* target : m_targets) removeNonIntegrableForce(target);
  CPSTargetLocatedBindable::serial(stream);
  stream.serial(m_hitAction);
  stream.serial(m_restitution);
  // The targets store their collision-buffer users themselves.
  if (stream.isReading())
    for (CPSLocated* target : m_targets) target->addNonIntegrableForce();
  scope.commit();
}

void CPSZone::removeNonIntegrableForce(CPSLocated* target) { target->removeNonIntegrableForce(); }

const Util::CMatrix34& CPSZone::conversion(const CPSLocated& target) const {
  const CParticleSystem* system = getOwnerSystem();
  if (!system || !m_owner) return kIdentity;
  return system->matrixBetweenModes(target.getMatrixMode(), m_owner->getMatrixMode());
}

// ---------------------------------------------------------------------------
// Plane

void CPSZonePlane::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSZone::serial(stream);
  m_normal.serial(stream);
  scope.commit();
}

void CPSZonePlane::newElement(const CPSNewElementInfo&) { m_normal.insert(Util::CVector(0.0f, 0.0f, 1.0f)); }
void CPSZonePlane::deleteElement(uint32_t index) { removeAt(m_normal, index); }
void CPSZonePlane::resize(uint32_t capacity) { resizeArray(m_normal, capacity, m_owner); }

void CPSZonePlane::testTargetCrossings(CPSLocated& target, uint32_t first, const Util::CVector* before,
                                       const Util::CVector* after) {
  const Util::CMatrix34& m = conversion(target);
  const uint32_t size = target.getSize();
  for (uint32_t i = 0, n = instances(m_owner, m_normal.size()); i < n; ++i) {
    const Util::CVector p = m * m_owner->getPos()[i];
    const Util::CVector normal = m.m.transform(m_normal[i]);
    for (uint32_t j = first; j < size; ++j) {
      float t;
      if (!planeCrossing(before[j], after[j], p, normal, t)) continue;
      const Util::CVector d = after[j] - before[j];
      const Util::CVector hit = before[j] + d * t;
      target.registerCollision(j, (d * t).norm(), hit + normal * kPush,
                               reflect(target.getSpeed()[j], normal) * m_restitution, this);
    }
  }
}

void CPSZonePlane::setMatrix(uint32_t index, const Util::CMatrix34& matrix) {
  m_normal[index] = matrix.m.getK();
  m_owner->getPos()[index] = matrix.t;
}

Util::CMatrix34 CPSZonePlane::getMatrix(uint32_t index) const {
  Util::CMatrix34 m;
  makeMatrixFromK(m_normal[index], m);
  m.t = m_owner->getPos()[index];
  return m;
}

// ---------------------------------------------------------------------------
// Sphere

void CPSZoneSphere::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSZone::serial(stream);
  m_radius.serial(stream);
  scope.commit();
}

void CPSZoneSphere::newElement(const CPSNewElementInfo&) { m_radius.insert(CPSZoneRadius()); }
void CPSZoneSphere::deleteElement(uint32_t index) { removeAt(m_radius, index); }
void CPSZoneSphere::resize(uint32_t capacity) { resizeArray(m_radius, capacity, m_owner); }

void CPSZoneSphere::testTargetCrossings(CPSLocated& target, uint32_t first, const Util::CVector* before,
                                        const Util::CVector* after) {
  const Util::CMatrix34& m = conversion(target);
  const uint32_t size = target.getSize();
  for (uint32_t i = 0, n = instances(m_owner, m_radius.size()); i < n; ++i) {
    const Util::CVector p = m * m_owner->getPos()[i];
    const float r = m_radius[i].radius;
    const float r2 = m_radius[i].radius2;
    for (uint32_t j = first; j < size; ++j) {
      const Util::CVector ap = before[j] - p;
      const float c0 = ap.norm2();
      if (!(c0 > r2) || !((after[j] - p).norm2() <= r2)) continue;
      const Util::CVector d = after[j] - before[j];
      const float a = d.norm2();
      const float b = 2.0f * Util::CVector::dot(d, ap);
      const float c = c0 - r2;
      const float delta = b * b - 4.0f * a * c;
      if (!(delta > 0.0f)) continue;
      const float t = (-b - std::sqrt(delta)) / (2.0f * a);
      const Util::CVector hit = before[j] + d * t;
      const Util::CVector normal = (hit - p) / r;
      target.registerCollision(j, (d * t).norm(), hit + normal * kPush,
                               reflect(target.getSpeed()[j], normal) * m_restitution, this);
    }
  }
}

Util::CVector CPSZoneSphere::getScale(uint32_t index) const {
  const float r = m_radius[index].radius;
  return Util::CVector(r, r, r);
}

void CPSZoneSphere::setMatrix(uint32_t index, const Util::CMatrix34& matrix) { m_owner->getPos()[index] = matrix.t; }

Util::CMatrix34 CPSZoneSphere::getMatrix(uint32_t index) const {
  return Util::CMatrix34(Util::CMatrix3(), m_owner->getPos()[index]);
}

// ---------------------------------------------------------------------------
// Disc

void CPSZoneDisc::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSZone::serial(stream);
  m_normal.serial(stream);
  m_radius.serial(stream);
  scope.commit();
}

void CPSZoneDisc::newElement(const CPSNewElementInfo&) {
  m_normal.insert(Util::CVector(0.0f, 0.0f, 1.0f));
  m_radius.insert(CPSZoneRadius());
}

void CPSZoneDisc::deleteElement(uint32_t index) {
  removeAt(m_normal, index);
  removeAt(m_radius, index);
}

void CPSZoneDisc::resize(uint32_t capacity) {
  resizeArray(m_normal, capacity, m_owner);
  resizeArray(m_radius, capacity, m_owner);
}

void CPSZoneDisc::testTargetCrossings(CPSLocated& target, uint32_t first, const Util::CVector* before,
                                      const Util::CVector* after) {
  const Util::CMatrix34& m = conversion(target);
  const uint32_t size = target.getSize();
  for (uint32_t i = 0, n = instances(m_owner, std::min(m_normal.size(), m_radius.size())); i < n; ++i) {
    const Util::CVector p = m * m_owner->getPos()[i];
    const Util::CVector normal = m.m.transform(m_normal[i]);
    const float r2 = m_radius[i].radius2;
    for (uint32_t j = first; j < size; ++j) {
      float t;
      if (!planeCrossing(before[j], after[j], p, normal, t)) continue;
      const Util::CVector d = after[j] - before[j];
      const Util::CVector hit = before[j] + d * t;
      const Util::CVector pushed = hit + normal * kPush;
      if (!((pushed - p).norm2() < r2)) continue;
      target.registerCollision(j, (d * t).norm(), pushed, reflect(target.getSpeed()[j], normal) * m_restitution, this);
    }
  }
}

Util::CVector CPSZoneDisc::getScale(uint32_t index) const {
  const float r = m_radius[index].radius;
  return Util::CVector(r, r, r);
}

void CPSZoneDisc::setMatrix(uint32_t index, const Util::CMatrix34& matrix) {
  m_normal[index] = matrix.m.getK();
  m_owner->getPos()[index] = matrix.t;
}

Util::CMatrix34 CPSZoneDisc::getMatrix(uint32_t index) const {
  Util::CMatrix34 m;
  makeMatrixFromK(m_normal[index], m);
  m.t = m_owner->getPos()[index];
  return m;
}

// ---------------------------------------------------------------------------
// Rectangle

void CPSZoneRectangle::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSZone::serial(stream);
  m_basis.serial(stream);
  m_width.serial(stream);
  m_height.serial(stream);
  scope.commit();
}

void CPSZoneRectangle::newElement(const CPSNewElementInfo&) {
  m_basis.insert(CPlaneBasis(Util::CVector(0.0f, 0.0f, 1.0f)));
  m_width.insert(1.0f);
  m_height.insert(1.0f);
}

void CPSZoneRectangle::deleteElement(uint32_t index) {
  removeAt(m_basis, index);
  removeAt(m_width, index);
  removeAt(m_height, index);
}

void CPSZoneRectangle::resize(uint32_t capacity) {
  resizeArray(m_basis, capacity, m_owner);
  resizeArray(m_width, capacity, m_owner);
  resizeArray(m_height, capacity, m_owner);
}

void CPSZoneRectangle::testTargetCrossings(CPSLocated& target, uint32_t first, const Util::CVector* before,
                                           const Util::CVector* after) {
  const Util::CMatrix34& m = conversion(target);
  const uint32_t size = target.getSize();
  const uint32_t stored = std::min(m_basis.size(), std::min(m_width.size(), m_height.size()));
  for (uint32_t i = 0, n = instances(m_owner, stored); i < n; ++i) {
    const Util::CVector p = m * m_owner->getPos()[i];
    const Util::CVector x = m.m.transform(m_basis[i].X);
    const Util::CVector y = m.m.transform(m_basis[i].Y);
    const Util::CVector normal = Util::CVector::cross(x, y);
    for (uint32_t j = first; j < size; ++j) {
      float t;
      if (!planeCrossing(before[j], after[j], p, normal, t)) continue;
      const Util::CVector d = after[j] - before[j];
      const Util::CVector hit = before[j] + d * t;
      const Util::CVector local = hit - p;
      if (!(std::fabs(Util::CVector::dot(local, x)) < m_width[i]) ||
          !(std::fabs(Util::CVector::dot(local, y)) < m_height[i]))
        continue;
      target.registerCollision(j, (d * t).norm(), hit + normal * kPush,
                               reflect(target.getSpeed()[j], normal) * m_restitution, this);
    }
  }
}

void CPSZoneRectangle::setScale(uint32_t index, const Util::CVector& scale) {
  m_width[index] = scale.x;
  m_height[index] = scale.y;
}

void CPSZoneRectangle::setScale(uint32_t index, float scale) {
  m_width[index] = scale;
  m_height[index] = scale;
}

Util::CVector CPSZoneRectangle::getScale(uint32_t index) const {
  return Util::CVector(m_width[index], m_height[index], 1.0f);
}

void CPSZoneRectangle::setMatrix(uint32_t index, const Util::CMatrix34& matrix) {
  m_basis[index] = CPlaneBasis(matrix.m.getI(), matrix.m.getJ());
  m_owner->getPos()[index] = matrix.t;
}

Util::CMatrix34 CPSZoneRectangle::getMatrix(uint32_t index) const {
  Util::CMatrix34 m;
  m.setRot(m_basis[index].X, m_basis[index].Y, m_basis[index].getNormal());
  m.t = m_owner->getPos()[index];
  return m;
}

// ---------------------------------------------------------------------------
// Cylinder

void CPSZoneCylinder::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSZone::serial(stream);
  m_basis.serial(stream);
  m_dim.serial(stream);
  scope.commit();
}

void CPSZoneCylinder::newElement(const CPSNewElementInfo&) {
  m_basis.insert(CPlaneBasis(Util::CVector(0.0f, 0.0f, 1.0f)));
  m_dim.insert(Util::CVector(1.0f, 1.0f, 1.0f));
}

void CPSZoneCylinder::deleteElement(uint32_t index) {
  removeAt(m_basis, index);
  removeAt(m_dim, index);
}

void CPSZoneCylinder::resize(uint32_t capacity) {
  resizeArray(m_basis, capacity, m_owner);
  resizeArray(m_dim, capacity, m_owner);
}

void CPSZoneCylinder::testTargetCrossings(CPSLocated& target, uint32_t first, const Util::CVector* before,
                                          const Util::CVector* after) {
  const Util::CMatrix34& m = conversion(target);
  const uint32_t size = target.getSize();
  for (uint32_t i = 0, n = instances(m_owner, std::min(m_basis.size(), m_dim.size())); i < n; ++i) {
    const float rx = m_dim[i].x, ry = m_dim[i].y, h = m_dim[i].z;
    // A flat cylinder holds nothing (and its scaled radii would divide by 0).
    if (rx == 0.0f || ry == 0.0f) continue;
    const Util::CVector p = m * m_owner->getPos()[i];
    const Util::CVector x = m.m.transform(m_basis[i].X);
    const Util::CVector y = m.m.transform(m_basis[i].Y);
    const Util::CVector k = m.m.transform(m_basis[i].getNormal());
    const float irx2 = 1.0f / (rx * rx), iry2 = 1.0f / (ry * ry);
    auto inside = [&](const Util::CVector& q) {
      const Util::CVector r = q - p;
      const float height = Util::CVector::dot(r, k);
      const Util::CVector radial = x * (Util::CVector::dot(r, x) / rx) + y * (Util::CVector::dot(r, y) / ry);
      return -h < height && height < h && radial.norm2() < 1.0f;
    };
    for (uint32_t j = first; j < size; ++j) {
      const Util::CVector& a = before[j];
      const Util::CVector& b = after[j];
      if (inside(a) || !inside(b)) continue;
      const Util::CVector d = b - a;
      const Util::CVector ap = a - p;
      float tTop = 1.0f, tBottom = 1.0f;
      const float dh = Util::CVector::dot(d, k);
      if (std::fabs(dh) >= 0.01f) {
        const float h0 = Util::CVector::dot(ap, k);
        tTop = (h - h0) / dh;
        tBottom = (-h - h0) / dh;
        if (tTop < 0.0f) tTop = 1.0f;
        if (tBottom < 0.0f) tBottom = 1.0f;
      }
      const float x0 = Util::CVector::dot(ap, x), y0 = Util::CVector::dot(ap, y);
      const float dx = Util::CVector::dot(d, x), dy = Util::CVector::dot(d, y);
      const float qa = dy * dy * iry2 + dx * dx * irx2;
      const float qb = 2.0f * (dy * y0 * iry2 + dx * x0 * irx2);
      const float qc = y0 * y0 * iry2 + x0 * x0 * irx2 - 1.0f;
      const float delta = qb * qb - 4.0f * qa * qc;
      float tSide = 1.0f;
      if (delta >= 0.01f) {
        const float root = std::sqrt(delta);
        const float t1 = (-qb + root) / (2.0f * qa);
        const float t2 = (-qb - root) / (2.0f * qa);
        tSide = t1 >= 0.0f && (t2 < 0.0f || t1 < t2) ? t1 : t2;
        if (tSide < 0.0f) tSide = 1.0f;
      }
      const Util::CVector& v = target.getSpeed()[j];
      if (tTop < tBottom && tTop < tSide) {
        const Util::CVector hit = a + d * tTop;
        target.registerCollision(j, (d * tTop).norm(), hit + k * kPush, reflect(v, k), this);
      } else if (tBottom < tSide) {
        const Util::CVector hit = a + d * tBottom;
        target.registerCollision(j, (d * tBottom).norm(), hit - k * kPush, reflect(v, k), this);
      } else {
        const Util::CVector hit = a + d * tSide;
        const Util::CVector r = hit - p;
        const Util::CVector normal =
            (x * (Util::CVector::dot(r, x) * irx2) + y * (Util::CVector::dot(r, y) * iry2)).normed();
        target.registerCollision(j, (d * tSide).norm(), hit + normal * kPush, reflect(v, normal), this);
      }
    }
  }
}

void CPSZoneCylinder::setMatrix(uint32_t index, const Util::CMatrix34& matrix) {
  m_basis[index] = CPlaneBasis(matrix.m.getI(), matrix.m.getJ());
  m_owner->getPos()[index] = matrix.t;
}

Util::CMatrix34 CPSZoneCylinder::getMatrix(uint32_t index) const {
  Util::CMatrix34 m;
  m.setRot(m_basis[index].X, m_basis[index].Y, m_basis[index].getNormal());
  m.t = m_owner->getPos()[index];
  return m;
}

void registerZoneClasses() {
  Util::registerClass<CPSZonePlane>("CPSZonePlane");
  Util::registerClass<CPSZoneSphere>("CPSZoneSphere");
  Util::registerClass<CPSZoneDisc>("CPSZoneDisc");
  Util::registerClass<CPSZoneRectangle>("CPSZoneRectangle");
  Util::registerClass<CPSZoneCylinder>("CPSZoneCylinder");
}

}  // namespace FXLIB
