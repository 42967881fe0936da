/*
 * Changes particle speeds step by step for nine kinds of force, and gives closed-form positions
 * for gravity and the Brownian force. In the stepwise path, computeForces takes the step time from
 * stepState, brings the force into the target's basis where direction or position matters, and
 * adds one contribution per owner element to the speeds of the target. In the closed-form path,
 * integrate and integrateSingle work from each element's parametric info (date, position, speed)
 * and the plain intensity, leaving the stored elements alone. The Brownian force reads shared
 * tables in both paths, so initBindableTables has to run before it is used.
 */
#include "fxlib/force_kinds.h"

#include <cmath>
#include <vector>

#include "fxlib/bindable_register.h"
#include "fxlib/located.h"
#include "fxlib/plane_basis.h"
#include "fxlib/ps_random.h"
#include "fxlib/read_session.h"
#include "fxlib/step_state.h"
#include "util/class_registry.h"

namespace FXLIB {

namespace {

// Used for both reading and writing, so the x, y, z order is part of the stored form.
void serialVector(Util::IMStream& stream, Util::CVector& v) {
  stream.serial(v.x);
  stream.serial(v.y);
  stream.serial(v.z);
}

// The stride counts bytes, not vectors, so the output may be interleaved with other data: with
// stride 32, entry 3 starts 96 bytes after base.
Util::CVector& at(Util::CVector* base, uint32_t stride, uint32_t k) {
  return *reinterpret_cast<Util::CVector*>(reinterpret_cast<uint8_t*>(base) + size_t(k) * stride);
}

// How many of count dates from startDate, step apart, lie before the start
// date t (0 when the first is not early).
uint32_t earlyDates(float startDate, float step, uint32_t count, float t) {
  // Dates equal to t are not early. The negated comparisons also send a NaN step to the "all
  // early" answer instead of into the division.
  if (!(startDate < t)) return 0;
  if (!(step > 0.0f)) return count;
  // f is the date one step past the last. With start 0, step 1, count 5 and t 2.5, f is 5, late is
  // floor(2.5) = 2, and 5 - 2 = 3 dates (0, 1, 2) are early. Doubles keep the rounding small.
  const double f = double(startDate) + double(step) * count;
  if (double(t) > f) return count;
  const double late = std::floor((f - double(t)) / double(step));
  if (!(late >= 0.0)) return count;
  // Guards against rounding that makes late reach count, where the subtraction would wrap below
  // zero or the cast overflow.
  return late >= count ? 0 : uint32_t(count - uint32_t(late));
}

// Writes or accumulates the closed-form positions of one element at a series
// of dates; motion (tau, position) adds the force's own part.
template <class Motion>
void integrateSeries(float startDate, float step, uint32_t count, const CPSParametricInfo& info, Util::CVector* output,
                     bool accumulate, uint32_t stride, Motion motion) {
  // Before its start date an element has not moved: those dates get the start position, or are
  // left untouched when accumulating. The motion functor is therefore not called with a tau from
  // before the start.
  const uint32_t early = earlyDates(startDate, step, count, info.date);
  if (!accumulate)
    for (uint32_t k = 0; k < early; ++k) at(output, stride, k) = info.pos;
  for (uint32_t k = early; k < count; ++k) {
    const float tau = startDate + step * float(k) - info.date;
    Util::CVector& out = at(output, stride, k);
    // The uniform motion is written by the first force only. Later forces accumulate, and adding
    // it again would count the start position and speed twice.
    if (!accumulate) out = info.pos + info.speed * tau;
    motion(tau, out);
  }
}

// Per-target scale of the mass-dependent forces: w_k with a target mass
// scheme, else 1 / the initial mass.
struct CMassRule {
  // Fixed at construction, so build the rule anew for each computeForces call. An initial mass of
  // 4 gives every element 0.25 when there is no mass scheme.
  bool perElement;
  float inverse;
  explicit CMassRule(const CPSLocated& target)
      : perElement(target.getMassScheme() != nullptr), inverse(1.0f / target.getInitialMass()) {}
  float operator()(const CPSLocated& target, uint32_t k) const { return perElement ? target.getInvMass()[k] : inverse; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Isotropic forces

template <class F>
void CIsotropicForceT<F>::computeForces(CPSLocated& target) {
  // Without an owner there are no instances, so the force does nothing.
  if (!m_owner) return;
  const float dt = stepState().stepTime;
  const uint32_t n = target.getSize();
  for (uint32_t i = 0; i < m_owner->getSize(); ++i) {
    // The functor holds one intensity at a time, so it must be set for this owner element before
    // the inner loop. Each instance works on the speeds already changed by the ones before it.
    setupForElement(i);
    for (uint32_t k = 0; k < n; ++k)
      functor.apply(target.getPos()[k], target.getSpeed()[k], target.getInvMass()[k], dt);
  }
}

template <class F>
void CIsotropicForceT<F>::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  // The old targets are released before the force part reads its own list, and the new ones are
  // registered after everything is read. Releasing later would act on the new list instead of the
  // old one.
  if (stream.isReading())
    for (CPSLocated* target : m_targets) releaseTargetData(target);
  CPSForce::serial(stream);
  functor.serial(stream);
  serialIntensity(stream);
  if (stream.isReading()) registerToTargets();
  scope.commit();
}

// The member bodies above are defined in this source file, so each functor used by a force class
// needs its instantiation here or other sources will fail to link.
template class CIsotropicForceT<CPSFluidFrictionFunctor>;
template class CIsotropicForceT<CPSTurbulForceFunc>;

// ---------------------------------------------------------------------------
// Gravity

void CPSGravity::serial(Util::IMStream& stream) { serialPlainKind(stream); }

void CPSGravity::computeForces(CPSLocated& target) {
  if (!m_owner) return;
  const float dt = stepState().stepTime;
  // Only the rotation part is taken: an acceleration is a direction, so the translation between
  // the bases must not enter.
  const Util::CMatrix3& r = conversion(target).m;
  const uint32_t n = target.getSize();
  Util::CVector* speed = target.getSpeed().data();
  for (uint32_t i = 0; i < m_owner->getSize(); ++i) {
    // The speed change is the same for every target element and ignores mass. With g = 9.8, a step
    // of 0.1 and aligned bases it is (0, 0, -0.98) per owner element.
    const Util::CVector a = r.transform(Util::CVector(0.0f, 0.0f, -intensityFor(i) * dt));
    // When the converted vector is purely vertical, only z needs updating, which gives the same
    // result with less work.
    if (a.x == 0.0f && a.y == 0.0f) {
      for (uint32_t k = 0; k < n; ++k) speed[k].z += a.z;
    } else {
      for (uint32_t k = 0; k < n; ++k) speed[k] += a;
    }
  }
}

void CPSGravity::integrate(float date, const CPSLocated& target, uint32_t first, uint32_t count,
                           Util::CVector* positions, Util::CVector* speeds, bool accumulate, uint32_t positionStride,
                           uint32_t speedStride) const {
  if (!positions && !speeds) return;
  // Reads the plain intensity, not a scheme, which is why isIntegrable demands that there is none.
  // The drop is applied straight to z without a basis conversion.
  const float g = m_intensity;
  const CPSAttrib<CPSParametricInfo>& infos = target.getParametricInfos();
  for (uint32_t j = 0; j < count; ++j) {
    const CPSParametricInfo& info = infos[first + j];
    const float tau = date - info.date;
    // With g = 9.8 and tau = 1 the position drops by 4.9 and the speed below falls by 9.8.
    const float drop = g * tau * tau * 0.5f;
    if (positions) {
      Util::CVector& p = at(positions, positionStride, j);
      if (!accumulate) p = info.pos + info.speed * tau;
      p.z -= drop;
    }
    if (speeds) {
      Util::CVector& v = at(speeds, speedStride, j);
      if (!accumulate) v = info.speed;
      v.z -= g * tau;
    }
  }
}

void CPSGravity::integrateSingle(float startDate, float dateStep, uint32_t count, const CPSLocated& target,
                                 uint32_t index, Util::CVector* output, bool accumulate, uint32_t stride) const {
  const float g = m_intensity;
  integrateSeries(startDate, dateStep, count, target.getParametricInfos()[index], output, accumulate, stride,
                  [g](float tau, Util::CVector& p) { p.z -= g * tau * tau * 0.5f; });
}

// ---------------------------------------------------------------------------
// Central gravity and spring

void CPSCentralGravity::serial(Util::IMStream& stream) { serialPlainKind(stream); }

void CPSCentralGravity::computeForces(CPSLocated& target) {
  if (!m_owner) return;
  const float dt = stepState().stepTime;
  const Util::CMatrix34& m = conversion(target);
  const uint32_t n = target.getSize();
  for (uint32_t i = 0; i < m_owner->getSize(); ++i) {
    // The owner's position is a point, so the full matrix is used, translation included, to
    // compare it with target positions.
    const Util::CVector c = m * m_owner->getPos()[i];
    const float scale = intensityFor(i) * dt;
    for (uint32_t k = 0; k < n; ++k) {
      const Util::CVector d = c - target.getPos()[k];
      const float s = d.norm2();
      // Dividing d by its squared length leaves a pull of 1 / distance: at distance 2, d / 4 has
      // length 0.5. The limit is on the squared distance and skips elements almost on the centre,
      // where the division would blow up.
      if (s > 0.00001f) target.getSpeed()[k] += d * (scale * target.getInvMass()[k] / s);
    }
  }
}

void CPSSpring::serial(Util::IMStream& stream) { serialPlainKind(stream); }

void CPSSpring::computeForces(CPSLocated& target) {
  if (!m_owner) return;
  const float dt = stepState().stepTime;
  const Util::CMatrix34& m = conversion(target);
  const uint32_t n = target.getSize();
  for (uint32_t i = 0; i < m_owner->getSize(); ++i) {
    // The pull is proportional to the offset, so an element on the centre gets zero and no
    // distance limit is needed, unlike in the central gravity.
    const Util::CVector c = m * m_owner->getPos()[i];
    const float scale = intensityFor(i) * dt;
    for (uint32_t k = 0; k < n; ++k)
      target.getSpeed()[k] += (c - target.getPos()[k]) * (scale * target.getInvMass()[k]);
  }
}

// ---------------------------------------------------------------------------
// Directional and magnetic

void CPSDirectionnalForce::bindGlobalDirection(const std::string& name) {
  // An empty name resets the handle, so its null value pointer makes computeForces fall back to
  // m_dir.
  if (name.empty())
    m_global = CParticleSystem::CGlobalVectorValueHandle();
  else
    m_global = CParticleSystem::getGlobalVectorHandle(name);
}

std::string CPSDirectionnalForce::getGlobalDirectionName() const {
  return m_global.name ? *m_global.name : std::string();
}

void CPSDirectionnalForce::serialDirection(Util::IMStream& stream) {
  // When reading, this initial value is replaced by the stored flag, which then decides the
  // branch. When bound, only the name is stored, and m_dir is neither written nor changed.
  bool bound = m_global.value != nullptr;
  stream.serial(bound);
  if (bound) {
    std::string name = getGlobalDirectionName();
    stream.serialString(name);
    if (stream.isReading()) bindGlobalDirection(name);
  } else {
    // An earlier binding has to be dropped here, or it would keep overriding the direction about
    // to be read.
    if (stream.isReading()) bindGlobalDirection(std::string());
    serialVector(stream, m_dir);
  }
}

void CPSDirectionnalForce::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  const int version = stream.serialVersion(2);
  CPSForceIntensityHelper::serial(stream);
  // Version 1 holds a bare direction without the flag byte, so any binding is cleared to let that
  // direction take effect.
  if (version == 1) {
    serialVector(stream, m_dir);
    bindGlobalDirection(std::string());
  } else {
    serialDirection(stream);
  }
  scope.commit();
}

void CPSDirectionnalForce::computeForces(CPSLocated& target) {
  if (!m_owner) return;
  const float dt = stepState().stepTime;
  const Util::CMatrix3& r = conversion(target).m;
  // The global vector is looked up through its pointer at every call, so changes to it act from
  // the next step. Neither source is normalized here, so the length of the vector scales the
  // force.
  const Util::CVector dir = m_global.value ? *m_global.value : m_dir;
  const CMassRule mass(target);
  const uint32_t n = target.getSize();
  for (uint32_t i = 0; i < m_owner->getSize(); ++i) {
    const Util::CVector f = r.transform(dir * (intensityFor(i) * dt));
    for (uint32_t k = 0; k < n; ++k) target.getSpeed()[k] += f * mass(target, k);
  }
}

void CPSMagneticForce::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  // This version byte comes in front of the directional form, which writes its own, so the two
  // nest and can change separately.
  stream.serialVersion(1);
  CPSDirectionnalForce::serial(stream);
  scope.commit();
}

void CPSMagneticForce::computeForces(CPSLocated& target) {
  if (!m_owner) return;
  const float dt = stepState().stepTime;
  const Util::CVector b = conversion(target).m.transform(m_dir);
  const CMassRule mass(target);
  const uint32_t n = target.getSize();
  for (uint32_t i = 0; i < m_owner->getSize(); ++i) {
    const float scale = intensityFor(i) * dt;
    for (uint32_t k = 0; k < n; ++k) {
      Util::CVector& v = target.getSpeed()[k];
      // The change is perpendicular to both v and b, so an element moving along b is not affected.
      // With v = (1, 0, 0) and b = (0, 0, 1) the cross product is (0, -1, 0).
      v += Util::CVector::cross(v, b) * (scale * mass(target, k));
    }
  }
}

// ---------------------------------------------------------------------------
// Cylindric vortex

CPSCylindricVortex::CPSCylindricVortex() {
  // Axis and radius run parallel to the owner's elements, one entry each; newElement,
  // deleteElement and resize must keep both in step with the owner.
  m_axis.setMaxSize(1);
  m_radius.setMaxSize(1);
}

void CPSCylindricVortex::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSForceIntensityHelper::serial(stream);
  m_axis.serial(stream);
  m_radius.serial(stream);
  stream.serial(m_radialViscosity);
  stream.serial(m_tangentialViscosity);
  scope.commit();
}

void CPSCylindricVortex::newElement(const CPSNewElementInfo& info) {
  CPSForceIntensityHelper::newElement(info);
  // A new instance starts with the z axis and radius 1 until the mover functions or the attribute
  // accessors set it.
  m_axis.insert(Util::CVector(0.0f, 0.0f, 1.0f));
  m_radius.insert(1.0f);
}

void CPSCylindricVortex::deleteElement(uint32_t index) {
  CPSForceIntensityHelper::deleteElement(index);
  if (index < m_axis.size()) m_axis.remove(index);
  if (index < m_radius.size()) m_radius.remove(index);
}

void CPSCylindricVortex::resize(uint32_t capacity) {
  CPSForceIntensityHelper::resize(capacity);
  // The maximum size follows the full capacity, but memory is reserved only up to the current
  // owner size plus a fixed margin, so a huge capacity does not allocate at once.
  const uint32_t room = std::min(capacity, (m_owner ? m_owner->getSize() : 0) + CPSLocatedLimits::kMaxRoomAhead);
  m_axis.setMaxSize(capacity);
  m_axis.reserve(room);
  m_radius.setMaxSize(capacity);
  m_radius.reserve(room);
}

void CPSCylindricVortex::computeForces(CPSLocated& target) {
  if (!m_owner) return;
  const float dt = stepState().stepTime;
  const Util::CMatrix34& m = conversion(target);
  const uint32_t n = target.getSize();
  // Taking the smallest of the three sizes keeps the loop inside both arrays if they are shorter
  // than the owner.
  const uint32_t owners = std::min(m_owner->getSize(), std::min(m_axis.size(), m_radius.size()));
  for (uint32_t i = 0; i < owners; ++i) {
    const float r = m_radius[i];
    const Util::CVector c = m * m_owner->getPos()[i];
    const Util::CVector a = m.m.transform(m_axis[i]);
    const float tangential = intensityFor(i) * dt * m_tangentialViscosity;
    const float radial = dt * m_radialViscosity;
    for (uint32_t k = 0; k < n; ++k) {
      const Util::CVector d = target.getPos()[k] - c;
      // Removes the part of d along the axis, leaving the offset perpendicular to it. This relies
      // on a unit-length axis. The cylinder has no end along its axis.
      const Util::CVector q = d - a * Util::CVector::dot(d, a);
      const float s = q.norm2();
      // Elements outside the radius are skipped, and so are those nearly on the axis, where the
      // direction q / rho is undefined.
      if (!(s < r * r) || !(s > 0.00001f)) continue;
      const float rho = std::sqrt(s);
      const Util::CVector normal = q / rho;
      Util::CVector& v = target.getSpeed()[k];
      // Both corrections are computed from the speed as it was before either one.
      const Util::CVector u = v;
      const Util::CVector t = Util::CVector::cross(a, normal);
      // Damps motion towards or away from the axis; the intensity has no part in this term.
      v -= normal * (radial * Util::CVector::dot(u, normal));
      // Draws the tangential speed towards 1 - rho / r, nearly 1 at the axis and 0 at the rim.
      // With rho = 0.5 and r = 2 the goal is 0.75; starting at rest with a tangential factor of
      // 0.01, the element gains 0.0075.
      v -= t * (tangential * (Util::CVector::dot(u, t) - (1.0f - rho / r)));
    }
  }
}

// Only the K axis and the position are kept. The position goes straight into the owner's element,
// so an owner must be set and index must be valid.
void CPSCylindricVortex::setMatrix(uint32_t index, const Util::CMatrix34& matrix) {
  m_axis[index] = matrix.m.getK();
  m_owner->getPos()[index] = matrix.t;
}

Util::CMatrix34 CPSCylindricVortex::getMatrix(uint32_t index) const {
  Util::CMatrix34 m;
  // The other two axes are rebuilt from K, so they may differ from those last passed to setMatrix.
  makeMatrixFromK(m_axis[index], m);
  m.t = m_owner->getPos()[index];
  return m;
}

// ---------------------------------------------------------------------------
// Brownian force

namespace {

// One set serves all Brownian forces. The vectors get their full size at first access and are not
// resized here, so pointers from the table getters stay valid; their contents come from
// initPrecalc.
struct CBrownianTables {
  std::vector<Util::CVector> path = std::vector<Util::CVector>(CPSBrownianForce::kTableSize);
  std::vector<Util::CVector> speed = std::vector<Util::CVector>(CPSBrownianForce::kTableSize);
  std::vector<Util::CVector> kick = std::vector<Util::CVector>(CPSBrownianForce::kKickTableSize);
};

CBrownianTables& brownianTables() {
  static CBrownianTables tables;
  return tables;
}

}  // namespace

const Util::CVector* CPSBrownianForce::pathTable() { return brownianTables().path.data(); }
const Util::CVector* CPSBrownianForce::speedTable() { return brownianTables().speed.data(); }
const Util::CVector* CPSBrownianForce::kickTable() { return brownianTables().kick.data(); }

void CPSBrownianForce::initPrecalc() {
  CBrownianTables& tables = brownianTables();
  const uint32_t kKeys = 32;
  const uint32_t kPerKey = kTableSize / kKeys;
  Util::CVector keys[kKeys];
  auto keyComponent = [] { return 2.0f * (float(double(Random::rand()) * 32769.0 / 1073741824.0) - 0.5f); };
  for (uint32_t j = 0; j + 1 < kKeys; ++j) {
    // Separate statements fix the order of the random draws; as constructor arguments they could
    // be evaluated in any order.
    const float x = keyComponent();
    const float y = keyComponent();
    const float z = keyComponent();
    keys[j] = Util::CVector(x, y, z);
  }
  // A zero last key and a zero start bring the path back near its origin, so the index can wrap
  // from 8191 to 0 with little jump: the last entry is keys[30] / 256.
  keys[kKeys - 1] = Util::g_zeroVector;
  Util::CVector previous = Util::g_zeroVector;
  for (uint32_t j = 0; j < kKeys; ++j) {
    for (uint32_t e = 0; e < kPerKey; ++e) {
      const float h = float(e) / float(kPerKey);
      tables.path[j * kPerKey + e] = previous * (1.0f - h) + keys[j] * h;
    }
    previous = keys[j];
  }
  // Smooths the corners at the keys. Each pass works in place, so path[k - 1] is already the new
  // value; the two end entries are left fixed.
  for (uint32_t pass = 0; pass < 1024; ++pass)
    for (uint32_t k = 1; k + 1 < kTableSize; ++k) tables.path[k] = (tables.path[k - 1] + tables.path[k + 1]) * 0.5f;
  tables.speed[0] = tables.speed[kTableSize - 1] = Util::g_zeroVector;
  // Half the difference between the neighbours, that is, the path's change per table entry.
  for (uint32_t k = 1; k + 1 < kTableSize; ++k) tables.speed[k] = (tables.path[k + 1] - tables.path[k - 1]) * 0.5f;
  // Maps a draw of 0 to -1 and a draw of kMax to 1.
  auto kickComponent = [] { return float(Random::rand()) * 2.0f / float(Random::kMax) - 1.0f; };
  for (Util::CVector& k : tables.kick) {
    const float x = kickComponent();
    const float y = kickComponent();
    const float z = kickComponent();
    k = Util::CVector(x, y, z);
  }
}

uint32_t CPSBrownianForce::pathIndex(float tau, float factor) {
  // The integer part taken in double and reduced modulo 8192 (the two's
  // complement mask's result for every value the product can have).
  const double v = std::trunc(double(tau) * 8192.0 * double(factor));
  if (!std::isfinite(v)) return 0;
  double r = std::fmod(v, double(kTableSize));
  if (r < 0.0) r += double(kTableSize);
  return uint32_t(r) & (kTableSize - 1);
}

void CPSBrownianForce::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  const int version = stream.serialVersion(3);
  if (version >= 3) {
    CPSForceIntensityHelper::serial(stream);
    stream.serial(m_parametricFactor);
    scope.commit();
    return;
  }
  // Versions 1 and 2 start with an older block.
  for (CPSLocated* target : m_targets) releaseTargetData(target);
  uint8_t dropped = 0;
  stream.serial(dropped);
  CPSForce::serial(stream);
  stream.serial(dropped);
  serialIntensity(stream);
  // Version 2 follows the older block with a full helper form, which replaces what was just read
  // and registers the targets itself. Version 1 ends with the older block, so registration happens
  // here and the parametric factor stays as it was.
  if (version == 2) {
    CPSForceIntensityHelper::serial(stream);
    stream.serial(m_parametricFactor);
  } else {
    registerToTargets();
  }
  scope.commit();
}

void CPSBrownianForce::computeForces(CPSLocated& target) {
  if (!m_owner) return;
  const float dt = stepState().stepTime;
  const Util::CVector* kick = kickTable();
  const CMassRule mass(target);
  const uint32_t n = target.getSize();
  for (uint32_t i = 0; i < m_owner->getSize(); ++i) {
    // One random draw per owner element picks a start; target elements then take consecutive
    // kicks, which saves a draw for each. The mask wraps 1023 to 0 and needs a power-of-two table
    // size.
    uint32_t j = uint32_t(Random::rand()) % kKickTableSize;
    const float scale = intensityFor(i) * dt;
    for (uint32_t k = 0; k < n; ++k) {
      target.getSpeed()[k] += kick[j] * (scale * mass(target, k));
      j = (j + 1) & (kKickTableSize - 1);
    }
  }
}

void CPSBrownianForce::integrate(float date, const CPSLocated& target, uint32_t first, uint32_t count,
                                 Util::CVector* positions, Util::CVector* speeds, bool accumulate,
                                 uint32_t positionStride, uint32_t speedStride) const {
  if (!positions && !speeds) return;
  const float intensity = m_intensity;
  const float speedScale = m_intensity * m_parametricFactor;
  const CPSAttrib<CPSParametricInfo>& infos = target.getParametricInfos();
  for (uint32_t j = 0; j < count; ++j) {
    const CPSParametricInfo& info = infos[first + j];
    const float tau = date - info.date;
    // The index depends only on age and factor, so elements of equal age get the same offset. At
    // age 0 it is entry 0, a zero vector, so the path starts at the element's own position.
    const uint32_t u = pathIndex(tau, m_parametricFactor);
    if (positions) {
      Util::CVector& p = at(positions, positionStride, j);
      if (!accumulate) p = info.pos + info.speed * tau;
      p += pathTable()[u] * intensity;
    }
    if (speeds) {
      Util::CVector& v = at(speeds, speedStride, j);
      if (!accumulate) v = info.speed;
      v += speedTable()[u] * speedScale;
    }
  }
}

void CPSBrownianForce::integrateSingle(float startDate, float dateStep, uint32_t count, const CPSLocated& target,
                                       uint32_t index, Util::CVector* output, bool accumulate, uint32_t stride) const {
  const float intensity = m_intensity;
  const float factor = m_parametricFactor;
  // The lambda captures copies of the two values and adds only the path offset; start position,
  // uniform motion and early dates are handled by integrateSeries.
  integrateSeries(
      startDate, dateStep, count, target.getParametricInfos()[index], output, accumulate, stride,
      [intensity, factor](float tau, Util::CVector& p) { p += pathTable()[pathIndex(tau, factor)] * intensity; });
}

// Takes 3165 draws from the shared random generator (31 keys and 1024 kicks, three components
// each), so the moment of the call affects later random values.
void initBindableTables() { CPSBrownianForce::initPrecalc(); }

// Each string equals what the class returns from getClassName; keep the two the same when adding
// or renaming a force.
void registerForceClasses() {
  Util::registerClass<CPSSpring>("CPSSpring");
  Util::registerClass<CPSDirectionnalForce>("CPSDirectionnalForce");
  Util::registerClass<CPSGravity>("CPSGravity");
  Util::registerClass<CPSBrownianForce>("CPSBrownianForce");
  Util::registerClass<CPSCentralGravity>("CPSCentralGravity");
  Util::registerClass<CPSFluidFriction>("CPSFluidFriction");
  Util::registerClass<CPSTurbul>("CPSTurbul");
  Util::registerClass<CPSCylindricVortex>("CPSCylindricVortex");
  Util::registerClass<CPSMagneticForce>("CPSMagneticForce");
}

}  // namespace FXLIB
