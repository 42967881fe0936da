#include "fxlib/face_look_at.h"

#include <cmath>
#include <cstring>

#include "fxlib/located.h"
#include "fxlib/particle_limits.h"
#include "fxlib/particle_system.h"

namespace FXLIB {

using Util::CVector;

float CPSRotationTables::corners[256][4];
float CPSRotationTables::sinTable[256];
float CPSRotationTables::cosTable[256];

void CPSRotationTables::build() {
  const double pi = 3.14159265358979323846;
  const float step = 0.0245437f;  // 2 pi / 256 as a float
  for (int i = 0; i < 256; ++i) {
    const double a = i * (1.0 / 128.0) * pi;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    corners[i][0] = -c - s;
    corners[i][1] = c - s;
    corners[i][2] = c - s;
    corners[i][3] = s + c;
    sinTable[i] = std::sin(i * step);
    cosTable[i] = std::cos(i * step);
  }
}

uint32_t angleIndexTruncated(float angle) {
  const double wrapped = std::fmod(double(angle), 256.0);  // NaN for NaN and infinities
  if (std::isnan(wrapped)) return 0;
  return uint32_t(int32_t(wrapped)) & 255u;
}

uint32_t angleIndexFloor(float angle) {
  const double wrapped = std::fmod(double(angle), 256.0);
  if (std::isnan(wrapped)) return 0;
  return uint32_t(int32_t(std::floor(wrapped))) & 255u;
}

namespace {

const uint32_t kBatch = CPSRendererLimits::kQuadBatch;

inline void put(uint8_t*& v, uint32_t stride, const CVector& p) {
  std::memcpy(v, &p, sizeof(CVector));
  v += stride;
}

// Square: p + sA, p + sB, p - sA, p - sB.
inline void putSquare(uint8_t*& v, uint32_t stride, const CVector& p, const CVector& a, const CVector& b) {
  put(v, stride, p + a);
  put(v, stride, p + b);
  put(v, stride, p - a);
  put(v, stride, p - b);
}

// Rectangle: p - sU + s2V, p + sU + s2V, p + sU - s2V, p - sU - s2V.
inline void putRectangle(uint8_t*& v, uint32_t stride, const CVector& p, const CVector& u, const CVector& w) {
  put(v, stride, p - u + w);
  put(v, stride, p + u + w);
  put(v, stride, p + u - w);
  put(v, stride, p - u - w);
}

// The fallback square of motion blur.
inline void putFallback(uint8_t*& v, uint32_t stride, const CVector& p, float s, const CVector& i, const CVector& k) {
  put(v, stride, p + (i - k) * s);
  put(v, stride, p + (i + k) * s);
  put(v, stride, p + (k - i) * s);
  put(v, stride, p - (i + k) * s);
}

// The element shown by drawn quad q of the batch.
struct CElementIndex {
  uint32_t first, srcStep;
  uint32_t operator()(uint32_t q) const {
    return srcStep == 0x10000 ? first + q : uint32_t((uint64_t(first + q) * srcStep) >> 16);
  }
};

}  // namespace

CPSLocated* CPSFaceLookAt::CSecondSize::getSizeOwner() const { return m_faceLookAt->m_owner; }

CPSFaceLookAt::CPSFaceLookAt(Driver3D::CTexture* texture) : CPSQuad(texture) {}

CPSFaceLookAt::~CPSFaceLookAt() = default;

// Version 4: version byte, the quad, the 2D-angle mix-in, the motion-blur
// coefficient and, when it is not 0, the threshold; from version 2 the
// independent-sizes flag and, when set, the second size; from version 3
// align-on-motion; from version 4 align-on-z-axis.
void CPSFaceLookAt::serial(Util::IMStream& stream) {
  const int version = stream.serialVersion(4);
  CPSQuad::serial(stream);
  serialAngle2DScheme(stream);
  stream.serial(m_motionBlurCoeff);
  if (m_motionBlurCoeff != 0.0f) stream.serial(m_threshold);
  if (version > 1) {
    stream.serial(m_independentSizes);
    if (m_independentSizes) m_secondSize.serialSizeScheme(stream);
  }
  if (version > 2) stream.serial(m_alignOnMotion);
  if (version > 3) stream.serial(m_alignOnZAxis);
  if (stream.isReading()) updateMaterial();
}

void CPSFaceLookAt::newElement(const CPSNewElementInfo& info) {
  CPSQuad::newElement(info);
  schemeNewElement(m_angle2DScheme, info);
  schemeNewElement(m_secondSize.getSizeScheme(), info);
}

void CPSFaceLookAt::deleteElement(uint32_t index) {
  CPSQuad::deleteElement(index);
  schemeDeleteElement(m_angle2DScheme, index);
  schemeDeleteElement(m_secondSize.getSizeScheme(), index);
}

void CPSFaceLookAt::resize(uint32_t capacity) {
  CPSQuad::resize(capacity);
  schemeResize(m_angle2DScheme, capacity, m_owner);
  schemeResize(m_secondSize.getSizeScheme(), capacity, m_owner);
}

void CPSFaceLookAt::writePositions(const CBatch& b) {
  const CPSLocated& owner = *m_owner;
  const CVector* pos = owner.getPos().data();
  const CVector* speed = owner.getSpeed().data();
  const CElementIndex element{b.first, b.srcStep};
  const uint32_t stride = b.stride;
  uint8_t* v = b.vertices;
  auto sizeAt = [&](uint32_t q) {
    return *reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(b.sizes) + q * b.sizeStride);
  };

  CVector I, J, K;
  if (m_alignOnZAxis && !m_alignOnMotion) {
    I = owner.getViewRightAxisFlat();
    K = owner.getWorldUpAxis();
    J = CVector::cross(K, I);
  } else {
    I = owner.getViewRightAxis();
    J = owner.getViewForwardAxis();
    K = owner.getViewUpAxis();
  }

  float angleBuffer[kBatch];
  const float* angles = nullptr;
  if (m_angle2DScheme)
    angles = static_cast<const float*>(m_angle2DScheme->make(owner, b.first, angleBuffer, 4, b.count, true, b.srcStep));
  float secondBuffer[kBatch];
  const float* seconds = &m_secondSize.m_size;
  uint32_t secondStride = 0;
  if (m_independentSizes && m_secondSize.getSizeScheme()) {
    seconds = static_cast<const float*>(
        m_secondSize.getSizeScheme()->make(owner, b.first, secondBuffer, 4, b.count, true, b.srcStep));
    secondStride = 4;
  }
  auto secondAt = [&](uint32_t q) { return seconds[q * secondStride / 4]; };
  const uint32_t constIndex = angleIndexTruncated(m_angle2D);
  const auto& table = CPSRotationTables::corners;
  const float* sinT = CPSRotationTables::sinTable;
  const float* cosT = CPSRotationTables::cosTable;

  // One quad in the frame (X, Y) of the camera plane: the square or the
  // rectangle at angle index a.
  auto putQuad = [&](const CVector& p, float s, uint32_t q, uint32_t a, const CVector& X, const CVector& Y) {
    if (m_independentSizes) {
      const float s2 = secondAt(q);
      const CVector u = (X * cosT[a] + Y * sinT[a]) * s;
      const CVector w = (Y * cosT[a] - X * sinT[a]) * s2;
      putRectangle(v, stride, p, u, w);
    } else {
      const float* e = table[a];
      putSquare(v, stride, p, (X * e[0] + Y * e[1]) * s, (X * e[2] + Y * e[3]) * s);
    }
  };
  // The index of quad q: the scheme's angle (rounded down for the square,
  // truncated for the rectangle) or the constant's.
  auto indexOf = [&](uint32_t q) {
    if (!angles) return constIndex;
    return m_independentSizes ? angleIndexTruncated(angles[q]) : angleIndexFloor(angles[q]);
  };

  if (m_alignOnMotion) {
    const CVector In = I.normed(), Kn = K.normed();
    for (uint32_t q = 0; q < b.count; ++q) {
      const uint32_t k = element(q);
      const CVector u = speed[k].normed();
      const float e = CVector::dot(In, u), h = CVector::dot(Kn, u);
      const CVector A = I * e + K * h, B = K * e - I * h;
      putQuad(pos[k], sizeAt(q), q, indexOf(q), A, B);
    }
    return;
  }
  if (angles || m_motionBlurCoeff == 0.0f) {
    for (uint32_t q = 0; q < b.count; ++q) {
      const uint32_t k = element(q);
      putQuad(pos[k], sizeAt(q), q, indexOf(q), I, K);
    }
    return;
  }

  // Motion blur: project the element and where it will be one time unit
  // later into view space (y is the depth) and stretch along the difference.
  const CParticleSystem* system = getOwnerSystem();
  const Util::CMatrix34 M =
      Util::CMatrix34::multiply(system ? system->getViewMat() : owner.getViewMat(), owner.getLocalToWorldMatrix());
  const float kNear = 0.0001f, kEpsilon = 0.00001f;
  for (uint32_t q = 0; q < b.count; ++q) {
    const uint32_t k = element(q);
    const CVector& p = pos[k];
    const float s = sizeAt(q);
    CVector P0 = M.transformPoint(p), P1 = M.transformPoint(p + speed[k]);
    if (P0.y <= kNear && P1.y <= kNear) {
      putFallback(v, stride, p, s, I, K);
      continue;
    }
    if (P0.y < kNear) {
      const float d = P1.y - P0.y;
      if (std::fabs(d) > kEpsilon) {
        const float t = (P1.y - kNear) / d;
        P0.x = P1.x + t * (P0.x - P1.x);
        P0.z = P1.z + t * (P0.z - P1.z);
      }
      P0.y = kNear;
    } else if (P1.y < kNear) {
      const float d = P0.y - P1.y;
      if (std::fabs(d) > kEpsilon) {
        const float t = (P0.y - kNear) / d;
        P1.x = P0.x + t * (P1.x - P0.x);
        P1.z = P0.z + t * (P1.z - P0.z);
      }
      P1.y = kNear;
    }
    CVector D = I * (P0.x / P0.y - P1.x / P1.y) + K * (P0.z / P0.y - P1.z / P1.y);
    float L = D.norm();
    if (L > m_threshold) {
      D *= m_threshold / L;
      L = m_threshold;
    }
    if (!(L > kEpsilon)) {
      putFallback(v, stride, p, s, I, K);
      continue;
    }
    const CVector n = D / L;
    const CVector W = CVector::cross(J, n) * s;
    const CVector E = n * (s * (1.0f + m_motionBlurCoeff * L * L));
    put(v, stride, p - W);
    put(v, stride, p + E);
    put(v, stride, p + W);
    put(v, stride, p - n * s);
  }
}

}  // namespace FXLIB
