// Plane-basis functors and makers, compiled for the makers' rounding mode.
#include "fxlib/maker_plane_basis.h"

#include <cmath>
#include <stdexcept>

#include "fxlib/maker_gradient_impl.h"
#include "fxlib/maker_t_impl.h"

namespace FXLIB {

namespace {

// The normal X x Y, each component formed in double and stored as a float.
Util::CVector normalOf(const CPlaneBasis& b) {
  // Formed in double so that the difference of two nearly equal products is rounded only once, on
  // the way to float. X = (1, 0, 0) and Y = (0, 1, 0) give (0, 0, 1); swapping X and Y flips the
  // sign.
  return Util::CVector(float(double(b.X.y) * b.Y.z - double(b.X.z) * b.Y.y),
                       float(double(b.X.z) * b.Y.x - double(b.X.x) * b.Y.z),
                       float(double(b.X.x) * b.Y.y - double(b.X.y) * b.Y.x));
}

Util::CVector blendVectors(const Util::CVector& a, const Util::CVector& b, double t) {
  // The weights and sums stay in double, and each component is rounded once. t is not clamped, so
  // a value outside 0 to 1 extrapolates.
  const double u = 1.0 - t;
  return Util::CVector(float(u * a.x + t * b.x), float(u * a.y + t * b.y), float(u * a.z + t * b.z));
}

}  // namespace

CPlaneBasis blendPlaneBasis(const CPlaneBasis& start, const CPlaneBasis& end, float x) {
  return CPlaneBasis(blendVectors(normalOf(start), normalOf(end), x));
}

CPlaneBasis CPSGradientSample<CPlaneBasis>::sample(const CPlaneBasis& a, const CPlaneBasis& b, uint32_t, uint32_t,
                                                   float t) {
  // Unlike blendPlaneBasis, the weights here are floats, so the two may differ in the last bits
  // for the same keys. With t = 0.25, normals (1, 0, 0) and (0, 1, 0) give (0.75, 0.25, 0), which
  // is passed on without being normalised.
  const Util::CVector n0 = Util::CVector::cross(a.X, a.Y), n1 = Util::CVector::cross(b.X, b.Y);
  const float u = 1.0f - t;
  return CPlaneBasis(Util::CVector(u * n0.x + t * n1.x, u * n0.y + t * n1.y, u * n0.z + t * n1.z));
}

namespace MakerDefaults {
const CPlaneBasis& basisAlongX() {
  // Built on the first call, so constructors of static objects in other sources can use it
  // whatever the initialisation order; the reference stays valid afterwards.
  static const CPlaneBasis basis(Util::CVector(1, 0, 0));
  return basis;
}
const CPlaneBasis& basisAlongY() {
  static const CPlaneBasis basis(Util::CVector(0, 1, 0));
  return basis;
}
}  // namespace MakerDefaults

CPSPlaneBasisGradient::CPSPlaneBasisGradient() {
  const CPlaneBasis keys[2] = {MakerDefaults::basisAlongX(), MakerDefaults::basisAlongY()};
  // Two keys and 16 stages make (2 - 1) x 16 + 1 = 17 table entries.
  functor.setValues(keys, 2, MakerDefaults::kPlaneBasisGradientStages);
}

// --- spinner

void CSpinnerFunctor::setAxis(const Util::CVector& axis) {
  m_axis = axis;
  // While N is 0 this changes no table entry; the stored axis takes effect when a later
  // setNumSamples rebuilds.
  updateSamples();
}

void CSpinnerFunctor::setNumSamples(uint32_t n) {
  // Tested before anything is stored, so a refused N leaves both the count and the table as they
  // were.
  if (n > CPSMakerLimits::kMaxSpinnerSamples) return;
  m_numSamples = n;
  updateSamples();
}

void CSpinnerFunctor::updateSamples() {
  if (m_numSamples == 0) return;
  // Set before the step is computed, because the conversion to float below depends on the rounding
  // mode as much as the table entries do.
  CPSRoundingGuard guard(FE_TONEAREST);
  // 2 pi to 15 significant digits, the step rounded to float.
  const float step = float(6.28318530717958 / m_numSamples);
  Util::CMatrix34 frame;
  makeMatrixFromK(m_axis, frame);
  const Util::CVector i = frame.m.getI(), j = frame.m.getJ();
  samples.resize(size_t(m_numSamples) + 1);
  // The bound is inclusive: x = 1 looks up entry N, a full turn that matches entry 0 up to
  // rounding. With N = 4, entry 1 has X = J and Y = -I, and entry 2 has X = -I and Y = -J, again
  // up to rounding.
  for (uint32_t k = 0; k <= m_numSamples; ++k) {
    const double a = double(k) * step, c = std::cos(a), s = std::sin(a);
    samples[k].X = Util::CVector(float(i.x * c + j.x * s), float(i.y * c + j.y * s), float(i.z * c + j.z * s));
    samples[k].Y = Util::CVector(float(j.x * c - i.x * s), float(j.y * c - i.y * s), float(j.z * c - i.z * s));
  }
}

void CSpinnerFunctor::serial(Util::IMStream& stream) {
  stream.serialVersion(1);
  // Reading goes through local copies, so a record refused below leaves the spinner's axis, count
  // and table unchanged.
  Util::CVector axis = m_axis;
  uint32_t n = m_numSamples;
  stream.serial(axis.x);
  stream.serial(axis.y);
  stream.serial(axis.z);
  stream.serial(n);
  if (!stream.isReading()) return;
  if (n > CPSMakerLimits::kMaxSpinnerSamples) throw std::runtime_error("Basis spinner with too many samples");
  m_axis = axis;
  m_numSamples = n;
  // The table is not part of the record; it is derived again from the axis and N.
  updateSamples();
}

// --- follow speed

namespace {

// The basis of a speed in a projection mode (ProjectNone: the 3D basis).
template <uint32_t Mode>
CPlaneBasis basisOfSpeed(const Util::CVector& v) {
  if (Mode == CPSPlaneBasisFollowSpeed::ProjectNone) return CPlaneBasis(v);
  // p and q are the two coordinates the plane keeps; the third is dropped. In XY mode the speed
  // (3, 4, 12) has length 5, so X = (0.6, 0.8, 0) and Y = (-0.8, 0.6, 0).
  const float p = Mode == CPSPlaneBasisFollowSpeed::ProjectYZ ? v.y : v.x;
  const float q = Mode == CPSPlaneBasisFollowSpeed::ProjectXY ? v.y : v.z;
  const float length = float(std::sqrt(double(p) * p + double(q) * q));
  float a = 0.0f, b = 0.0f;
  // A speed with no part in the plane keeps a = b = 0 and yields two zero axes instead of dividing
  // by zero.
  if (length != 0.0f) {
    a = p / length;
    b = q / length;
  }
  // Y is X turned a quarter turn within the plane. X x Y therefore points along +Z for XY, -Y for
  // XZ and +X for YZ.
  switch (Mode) {
    case CPSPlaneBasisFollowSpeed::ProjectXY:
      return CPlaneBasis(Util::CVector(a, b, 0), Util::CVector(-b, a, 0));
    case CPSPlaneBasisFollowSpeed::ProjectXZ:
      return CPlaneBasis(Util::CVector(a, 0, b), Util::CVector(-b, 0, a));
    default:
      return CPlaneBasis(Util::CVector(0, a, b), Util::CVector(0, -b, a));
  }
}

// Writes the basis of each element's speed (every element, or stepped in
// 16.16) repeat times per element.
template <uint32_t Mode>
void writeBases(const CPSLocated& located, uint32_t first, uint8_t* out, uint32_t stride, uint32_t count,
                uint32_t repeat, uint32_t srcStep) {
  const Util::CVector* speeds = located.getSpeed().data();
  uint32_t pos = first * srcStep;
  for (uint32_t k = 0; k < count; ++k) {
    // The unit step indexes directly because pos wraps at 32 bits once the element number reaches
    // 65536. For other steps the high half of pos is the element: step 0x8000 from first = 3 reads
    // elements 1, 2, 2, 3.
    const uint32_t element = srcStep == 0x10000 ? first + k : pos >> 16;
    pos += srcStep;
    const CPlaneBasis basis = basisOfSpeed<Mode>(speeds[element]);
    for (uint32_t r = 0; r < repeat; ++r, out += stride) std::memcpy(out, &basis, sizeof(basis));
  }
}

}  // namespace

void CPSPlaneBasisFollowSpeed::serial(Util::IMStream& stream) {
  const int version = stream.serialVersion(2);
  if (version >= 2)
    stream.serial(projectionMode);
  else
    projectionMode = ProjectNone;
}

CPlaneBasis CPSPlaneBasisFollowSpeed::getForNewElement(const CPSNewElementInfo& info) {
  return CPlaneBasis(info.emitterSpeed);
}

CPlaneBasis CPSPlaneBasisFollowSpeed::getForElement(const CPSLocated& located, uint32_t index) {
  return CPlaneBasis(located.getSpeed()[index]);
}

void* CPSPlaneBasisFollowSpeed::doMake(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride,
                                       uint32_t count, bool, uint32_t srcStep, bool) {
  typedef void (*TWriter)(const CPSLocated&, uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
  // One writer per projection mode, indexed by the mode.
  static constexpr TWriter kWriters[] = {writeBases<ProjectNone>, writeBases<ProjectXY>, writeBases<ProjectXZ>,
                                         writeBases<ProjectYZ>};
  static_assert(sizeof(kWriters) / sizeof(kWriters[0]) == ProjectYZ + 1, "one writer per projection mode");
  // Only a damaged file brings another mode: nothing is written.
  if (projectionMode <= ProjectYZ)
    kWriters[projectionMode](located, first, static_cast<uint8_t*>(dest), stride, count, 1, srcStep);
  // The bases are computed, not stored, so there is nothing to point into: the result is dest even
  // when allowNoCopy is set.
  return dest;
}

void CPSPlaneBasisFollowSpeed::doMake4(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride,
                                       uint32_t count, uint32_t srcStep) {
  // count is in source elements: 3 elements write 12 bases, each basis four times in a row.
  writeBases<ProjectNone>(located, first, static_cast<uint8_t*>(dest), stride, count, 4, srcStep);
}

void CPSPlaneBasisFollowSpeed::doMakeN(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride,
                                       uint32_t count, uint32_t nbReplicate, uint32_t srcStep) {
  writeBases<ProjectNone>(located, first, static_cast<uint8_t*>(dest), stride, count, nbReplicate, srcStep);
}

// The header declares these instantiations extern, so other sources link against the ones made
// here, where the evaluating definitions are included. A new functor for plane bases needs a line
// in both places.
template class CPSAttribMakerT<CPlaneBasis, CPSValueBlendFunc<CPlaneBasis>>;
template class CPSValueGradientFunc<CPlaneBasis>;
template class CPSAttribMakerT<CPlaneBasis, CPSValueGradientFunc<CPlaneBasis>>;
template class CPSAttribMakerT<CPlaneBasis, CSpinnerFunctor>;

}  // namespace FXLIB
