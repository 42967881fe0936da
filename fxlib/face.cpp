#include "fxlib/face.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fxlib/located.h"
#include "fxlib/ps_random.h"
#include "fxlib/particle_limits.h"
#include "fxlib/step_state.h"
#include "util/quat.h"

namespace FXLIB {

using Util::CVector;

namespace {

const uint32_t kBatch = CPSRendererLimits::kQuadBatch;

int randomDraw() { return Random::rand(); }

// Three draws, each reduced to [-10000, 10000): z from the first, y from the
// second, x from the third; normalised unless of length 0.
CVector randomUnitVector() {
  const int r1 = randomDraw() % 20000 - 10000;
  const int r2 = randomDraw() % 20000 - 10000;
  const int r3 = randomDraw() % 20000 - 10000;
  CVector v{float(r3), float(r2), float(r1)};
  v.normalize();
  return v;
}

inline void put(uint8_t*& v, uint32_t stride, const CVector& p) {
  std::memcpy(v, &p, sizeof(CVector));
  v += stride;
}

}  // namespace

CPSFace::CPSFace(Driver3D::CTexture* texture) : CPSQuad(texture) {}

CPSFace::~CPSFace() = default;

void CPSFace::serial(Util::IMStream& stream) {
  stream.serialVersion(1);
  CPSQuad::serial(stream);
  serialPlaneBasisScheme(stream);
  uint32_t count = uint32_t(m_rotations.size());
  stream.serial(count);
  float minVelocity = m_minAngularVelocity, maxVelocity = m_maxAngularVelocity;
  if (count) {
    stream.serial(minVelocity);
    stream.serial(maxVelocity);
  }
  if (stream.isReading()) {
    setSharedRotations(count, minVelocity, maxVelocity);
    updateMaterial();
  }
}

void CPSFace::setSharedRotations(uint32_t count, float minVelocity, float maxVelocity) {
  count = std::min(count, CPSRendererLimits::kMaxSharedRotations);
  m_minAngularVelocity = minVelocity;
  m_maxAngularVelocity = maxVelocity;
  m_rotations.resize(count);
  if (count == 0) return;
  for (CPSFaceRotation& entry : m_rotations) {
    entry.basis = CPlaneBasis(randomUnitVector());
    entry.axis = randomUnitVector();
    entry.angularVelocity = minVelocity + float(randomDraw() % 20000) * (maxVelocity - minVelocity) * 0.00005f;
  }
  if (m_owner) reserveIndices(m_owner->getMaxSize());
  for (uint32_t& index : m_rotationIndices) index = uint32_t(randomDraw()) % count;
}

uint32_t CPSFace::getSharedRotations(float& minVelocity, float& maxVelocity) const {
  minVelocity = m_minAngularVelocity;
  maxVelocity = m_maxAngularVelocity;
  return uint32_t(m_rotations.size());
}

void CPSFace::reserveIndices(uint32_t capacity) {
  // A capacity from a damaged file must not reserve gigabytes: room for the
  // current elements and a bounded number more; newElement grows past it.
  const uint32_t size = m_owner ? std::min(m_owner->getSize(), m_owner->getPos().size()) : 0;
  const uint64_t room = std::min<uint64_t>(capacity, uint64_t(size) + CPSRendererLimits::kMaxRoomAhead);
  m_rotationIndices.resize(size_t(std::max<uint64_t>(room, size)));
}

void CPSFace::turnSharedRotations(float elapsed) {
  for (CPSFaceRotation& entry : m_rotations) {
    const CVector n = entry.basis.getNormal();
    const float h = elapsed * entry.angularVelocity * 0.5f;
    const float s = std::sin(h);
    const Util::CQuat q(std::cos(h), s * entry.axis.x, s * entry.axis.y, s * entry.axis.z);
    entry.basis = CPlaneBasis(q.toMatrix3().transform(n));
  }
}

void CPSFace::step(uint32_t pass) {
  if (pass == 0) {
    turnSharedRotations(stepState().stepTime);
    return;
  }
  CPSQuad::step(pass);
}

void CPSFace::newElement(const CPSNewElementInfo& info) {
  CPSQuad::newElement(info);
  schemeNewElement(m_planeBasisScheme, info);
  if (m_rotations.empty() || !m_owner) return;
  const uint32_t index = m_owner->getSize();
  if (index >= m_rotationIndices.size()) m_rotationIndices.resize(size_t(index) + 1);
  m_rotationIndices[index] = uint32_t(randomDraw()) % uint32_t(m_rotations.size());
}

void CPSFace::deleteElement(uint32_t index) {
  CPSQuad::deleteElement(index);
  schemeDeleteElement(m_planeBasisScheme, index);
  if (m_rotations.empty() || !m_owner || m_owner->getSize() == 0) return;
  const uint32_t last = m_owner->getSize() - 1;
  if (index < m_rotationIndices.size() && last < m_rotationIndices.size())
    m_rotationIndices[index] = m_rotationIndices[last];
}

void CPSFace::resize(uint32_t capacity) {
  schemeResize(m_planeBasisScheme, capacity, m_owner);
  if (!m_rotations.empty()) reserveIndices(capacity);
  CPSQuad::resize(capacity);
}

void CPSFace::writePositions(const CBatch& b) {
  const CVector* pos = m_owner->getPos().data();
  const uint32_t stride = b.stride;
  uint8_t* v = b.vertices;
  CPlaneBasis basisBuffer[kBatch];
  const CPlaneBasis* bases = &m_planeBasis;
  uint32_t basisStep = 0;
  if (m_rotations.empty() && m_planeBasisScheme) {
    bases = static_cast<const CPlaneBasis*>(
        m_planeBasisScheme->make(*m_owner, b.first, basisBuffer, sizeof(CPlaneBasis), b.count, true, b.srcStep));
    basisStep = 1;
  }
  uint64_t position = uint64_t(b.first) * b.srcStep;
  for (uint32_t q = 0; q < b.count; ++q, position += b.srcStep) {
    const uint32_t k = uint32_t(position >> 16);
    const float s = *reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(b.sizes) + q * b.sizeStride);
    const CPlaneBasis& basis = m_rotations.empty() ? bases[q * basisStep] : m_rotations[m_rotationIndices[k]].basis;
    const CVector& p = pos[k];
    put(v, stride, p + basis.X * s);
    put(v, stride, p + basis.Y * s);
    put(v, stride, p - basis.X * s);
    put(v, stride, p - basis.Y * s);
  }
}

}  // namespace FXLIB
