#include "fxlib/ribbon_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fxlib/located.h"
#include "fxlib/particle_limits.h"
#include "fxlib/particle_system.h"
#include "util/log.h"
#include "util/stream.h"

namespace FXLIB {

using Util::CVector;

namespace {

uint32_t boundSegments(uint32_t count) { return std::clamp<uint32_t>(count, 1, CPSRendererLimits::kMaxTrailSegments); }
float boundDuration(float seconds) {
  return seconds >= CPSRendererLimits::kMinSegmentDuration ? seconds : CPSRendererLimits::kMinSegmentDuration;
}
// floor(x) as an unsigned count, saturated (x >= 0 expected).
uint32_t floorCount(double x) {
  if (!(x > 0.0)) return 0;
  return x >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(x);
}

}  // namespace

CPSRibbonBase::CPSRibbonBase() = default;
CPSRibbonBase::~CPSRibbonBase() = default;

uint32_t CPSRibbonBase::trailMode() const {
  return m_trailMatrixMode == 3 && m_owner ? m_owner->getMatrixMode() : m_trailMatrixMode;
}

const Util::CMatrix34* CPSRibbonBase::toTrailBasis() const {
  const CParticleSystem* system = getOwnerSystem();
  if (!system || !m_owner) return nullptr;
  const uint32_t mode = trailMode(), ownerMode = m_owner->getMatrixMode();
  return mode == ownerMode ? nullptr : &system->matrixBetweenModes(mode, ownerMode);
}

void CPSRibbonBase::refillDates() {
  m_ringIndex = 0;
  m_sampleDates.assign(m_segmentCount + 2, 0.0f);
}

void CPSRibbonBase::setTrailSegmentCount(uint32_t count) {
  m_segmentCount = boundSegments(count);
  m_segmentLength = m_trailLength / float(m_segmentCount);
  if (m_owner) resize(m_owner->getMaxSize());
  if (!m_sampleByAge) refillDates();
}

void CPSRibbonBase::setTrailLength(float length) {
  m_trailLength = length;
  m_segmentLength = length / float(m_segmentCount);
}

void CPSRibbonBase::setSegmentDuration(float seconds) { m_segmentDuration = boundDuration(seconds); }

void CPSRibbonBase::setTrailMatrixMode(uint32_t mode) {
  if (mode == m_trailMatrixMode) return;
  if (m_owner) resetAllTrails();
  m_trailMatrixMode = mode;
}

void CPSRibbonBase::setSampleByAge(bool on) {
  if (on == m_sampleByAge) return;
  std::vector<CVector>().swap(m_samples);
  std::vector<CPSTrailAgeRecord>().swap(m_ageRecords);
  m_trailRoom = 0;
  m_sampleByAge = on;
  if (!on) refillDates();
  if (m_owner) resize(m_owner->getMaxSize());
}

void CPSRibbonBase::reserveTrails(uint32_t n) {
  if (n <= m_trailRoom && !m_samples.empty()) return;
  m_trailRoom = std::max(n, 1u);
  m_samples.resize(size_t(m_trailRoom) * slotsPerTrail());
  if (m_sampleByAge) m_ageRecords.resize(m_trailRoom);
}

void CPSRibbonBase::resetTrail(uint32_t i, const CVector& position, const CVector& origin, float age) {
  const Util::CMatrix34* toTrail = toTrailBasis();
  const CVector P = toTrail ? toTrail->transformPoint(position) : position;
  const CVector O = toTrail ? toTrail->transformPoint(origin) : origin;
  CVector* slots = &m_samples[size_t(i) * slotsPerTrail()];
  if (!m_sampleByAge) {
    std::fill(slots, slots + slotsPerTrail(), P);
    return;
  }
  CPSTrailAgeRecord& record = m_ageRecords[i];
  record.sampleIndex = floorCount(double(age) / m_segmentDuration);
  record.fraction = 0.0f;
  record.history[3] = {P, age};
  for (int e = 0; e < 3; ++e) record.history[e] = {O, 0.0f};
  slots[0] = P;
  const uint32_t filled = std::min(record.sampleIndex, m_segmentCount);
  for (uint32_t k = 1; k <= m_segmentCount; ++k) {
    if (k > filled) {
      slots[k] = O;
      continue;
    }
    const double date = (double(record.sampleIndex) - double(k - 1)) * m_segmentDuration;
    slots[k] = age > 0.0f ? CVector::blend(O, P, float(date / age)) : P;
  }
}

// The elements whose data the owner holds (while the owner is being read,
// its count may run ahead of its arrays).
static uint32_t storedElements(const CPSLocated& owner) {
  return std::min({owner.getSize(), owner.getPos().size(), owner.getTime().size(), owner.getTimeIncrement().size()});
}

void CPSRibbonBase::resetAllTrails() {
  if (!m_owner || m_samples.empty()) return;
  const uint32_t n = std::min(storedElements(*m_owner), m_trailRoom);
  for (uint32_t i = 0; i < n; ++i) {
    const CVector& p = m_owner->getPos()[i];
    resetTrail(i, p, p, m_owner->getAgeSeconds(i));
  }
}

void CPSRibbonBase::newElement(const CPSNewElementInfo& info) {
  if (!m_owner || (m_parametricMotion && !m_sampleByAge)) return;
  const uint32_t index = m_owner->getSize();
  if (index >= m_trailRoom || m_samples.empty()) reserveTrails(std::max(index + 1, m_trailRoom * 2));
  // The located has stored the element (its position shifted with the moving
  // basis of the birth, and its age) before it tells its bound objects; an
  // element it has not stored starts where the record puts it, at age 0.
  const bool stored = index < m_owner->getPos().size() && index < m_owner->getTime().size() &&
                      index < m_owner->getTimeIncrement().size();
  const CVector position = stored ? m_owner->getPos()[index] : info.position;
  const float age = stored ? m_owner->getAgeSeconds(index) : 0.0f;
  // The origin: the source element's position, in the source's basis.
  CVector origin = info.emitterPosition;
  const CParticleSystem* system = getOwnerSystem();
  const uint32_t ownerMode = m_owner->getMatrixMode();
  const uint32_t sourceMode = info.emitterLocated ? info.emitterLocated->getMatrixMode() : ownerMode;
  if (system && sourceMode != ownerMode)
    origin = system->matrixBetweenModes(ownerMode, sourceMode).transformPoint(origin);
  if (!info.emitterLocated) origin = position;
  resetTrail(index, position, origin, age);
}

void CPSRibbonBase::deleteElement(uint32_t index) {
  if (!m_owner || (m_parametricMotion && !m_sampleByAge) || m_owner->getSize() == 0) return;
  const uint32_t last = m_owner->getSize() - 1;
  if (index == last || last >= m_trailRoom || index >= m_trailRoom) return;
  const uint32_t slots = slotsPerTrail();
  std::copy_n(&m_samples[size_t(last) * slots], slots, &m_samples[size_t(index) * slots]);
  if (m_sampleByAge) m_ageRecords[index] = m_ageRecords[last];
}

void CPSRibbonBase::resize(uint32_t capacity) {
  if (m_parametricMotion && !m_sampleByAge) return;
  // A capacity read from a damaged file must not reserve gigabytes: room for
  // the stored elements and a bounded number of slots more; newElement grows past it.
  const uint32_t size = m_owner ? storedElements(*m_owner) : 0;
  const uint64_t ahead = std::max<uint64_t>(16, CPSRendererLimits::kMaxTrailSlotsAhead / slotsPerTrail());
  const uint32_t room = uint32_t(std::min<uint64_t>(capacity, uint64_t(size) + ahead));
  m_trailRoom = 0;
  reserveTrails(std::max(room, size));
  resetAllTrails();
}

void CPSRibbonBase::onParametricMotionChanged(bool on) {
  m_parametricMotion = on;
  if (on) {
    if (!m_sampleByAge) {
      std::vector<CPSTrailAgeRecord>().swap(m_ageRecords);
      std::vector<CVector>().swap(m_samples);
      m_trailRoom = 0;
    }
  } else if (m_owner) {
    resize(m_owner->getMaxSize());
  }
}

void CPSRibbonBase::systemDateChanged() {
  if (m_sampleByAge) return;
  const CParticleSystem* system = getOwnerSystem();
  const float date = system ? system->getSystemDate() : 0.0f;
  std::fill(m_sampleDates.begin(), m_sampleDates.end(), date);
  m_lastSampleDate = date;
}

void CPSRibbonBase::updateTrails(float realElapsed) {
  if (!m_owner || m_owner->getSize() == 0 || m_samples.empty()) return;
  const uint32_t n = std::min(storedElements(*m_owner), m_trailRoom);
  const CVector* pos = m_owner->getPos().data();
  const Util::CMatrix34* toTrail = toTrailBasis();
  auto convert = [toTrail](const CVector& p) { return toTrail ? toTrail->transformPoint(p) : p; };
  const uint32_t slots = slotsPerTrail();
  const CParticleSystem* system = getOwnerSystem();
  const float systemDate = system ? system->getSystemDate() : 0.0f;

  if (!m_sampleByAge) {
    if (m_parametricMotion) return;
    if (m_sampleDates.size() != slots) refillDates();
    const float now = systemDate + realElapsed;
    if (now - m_lastSampleDate >= m_segmentDuration) {
      m_ringIndex = m_ringIndex == 0 ? m_segmentCount + 1 : m_ringIndex - 1;
      std::copy_backward(m_sampleDates.begin(), m_sampleDates.end() - 1, m_sampleDates.end());
      m_lastSampleDate = now;
    }
    m_sampleDates[0] = now;
    for (uint32_t i = 0; i < n; ++i) m_samples[size_t(i) * slots + m_ringIndex] = convert(pos[i]);
    return;
  }

  const float duration = m_segmentDuration;
  for (uint32_t i = 0; i < n; ++i) {
    CPSTrailAgeRecord& r = m_ageRecords[i];
    CVector* trail = &m_samples[size_t(i) * slots];
    const float date = r.history[3].date + realElapsed;
    const uint32_t m = floorCount(double(date) / duration);
    const float since = date - float(m) * duration;
    r.fraction = std::clamp(since / duration, 0.0f, 1.0f);
    uint32_t s = 0;
    if (m != r.sampleIndex) {
      s = m > r.sampleIndex ? std::min(m - r.sampleIndex, m_segmentCount) : m_segmentCount;
      for (int e = 0; e < 3; ++e) r.history[e] = r.history[e + 1];
      std::copy_backward(trail, trail + (m_segmentCount - s + 1), trail + m_segmentCount + 1);
      r.sampleIndex = m;
    }
    const CVector P = convert(pos[i]);
    r.history[3] = {P, date};
    trail[0] = P;
    if (s == 0) continue;
    if (m_parametricMotion) {
      Util::log("offset = %d", int(s));
      // Slot k at the date system date - since - (k - 1) durations, on the
      // element's trajectory under its integrable forces: computed from the
      // oldest date forward into slots 1 .. s, then put newest first.
      m_owner->integrateSingle(systemDate - since - float(s - 1) * duration, duration, s, i, trail + 1,
                               sizeof(CVector));
      std::reverse(trail + 1, trail + 1 + s);
      for (uint32_t k = 1; k <= s; ++k) trail[k] = convert(trail[k]);
      continue;
    }
    // Back in time from the newest multiple of the duration, between history
    // entries 2 and 3, then 1 and 2.
    float L = date - since;
    uint32_t k = 1;
    for (int e = 2; e >= 1; --e) {
      const CPSTrailAgeRecord::CEntry& a = r.history[e];
      const CPSTrailAgeRecord::CEntry& b = r.history[e + 1];
      const float span = b.date - a.date;
      for (; k <= s && L > a.date; ++k, L -= duration)
        trail[k] = span != 0.0f ? CVector::blend(a.pos, b.pos, (L - a.date) / span) : b.pos;
    }
  }
}

void CPSRibbonBase::refreshDetailLevel() {
  const CParticleSystem* system = getOwnerSystem();
  const float d = system ? system->getDistanceRatio() : 1.0f;
  const float d2 = d * d;
  const float factor = m_farDetailShare + (1.0f - m_farDetailShare) * d2 * d2 * d2;
  const float drawn = float(m_segmentCount) * factor;
  m_drawnSegmentCount = drawn > 0.0f ? std::min(uint32_t(std::min(drawn, 4294967040.0f)), m_segmentCount) : 0;
  const float f = factor > 0.001f ? factor : 0.001f;
  m_drawnSegmentDuration = m_segmentDuration / f;
  m_drawnSegmentLength = m_segmentLength / f;
}

void CPSRibbonBase::computeTrail(uint32_t i, CVector* out, uint32_t stride) const {
  const uint32_t slots = slotsPerTrail();
  const uint32_t total = m_drawnSegmentCount + 1;
  auto at = [out, stride](uint32_t k) -> CVector& {
    return *reinterpret_cast<CVector*>(reinterpret_cast<uint8_t*>(out) + size_t(k) * stride);
  };
  if (i >= m_trailRoom || m_samples.empty()) return;
  const CVector* S = &m_samples[size_t(i) * slots];
  if (m_sampleByAge) {
    const uint32_t D = m_drawnSegmentCount;
    if (D == 0) {
      at(0) = S[0];
      return;
    }
    for (uint32_t k = 0; k < D; ++k) at(k) = S[k];
    const float f = m_ageRecords[i].fraction;
    at(D) = S[D - 1] * f + S[D] * (1.0f - f);
    return;
  }
  if (m_interpolationMode > hermiteInterpolation || m_sampleDates.size() != slots) return;
  const bool byTime = m_spacingMode == spacingByTime;
  const bool hermite = m_interpolationMode == hermiteInterpolation;
  const uint32_t N = slots, newest = m_ringIndex % N;
  auto next = [N](uint32_t k) { return (k + 1) % N; };
  uint32_t r = newest, s = next(r), k = 0, written = 0;
  CVector T0, T1;
  auto tangentAfter = [&]() {
    const uint32_t q = next(s);
    return byTime && q == newest ? S[s] - S[r] : (S[q] - S[r]) * 0.5f;
  };
  auto measure = [&]() { return byTime ? m_sampleDates[k] - m_sampleDates[k + 1] : (S[s] - S[r]).norm(); };
  auto fillRest = [&](const CVector& p) {
    for (; written < total; ++written) at(written) = p;
  };
  // One interval back; false when the walk would come back to the newest slot.
  auto advance = [&]() {
    if (next(s) == newest || k + 2 >= N) return false;
    r = s;
    s = next(s);
    ++k;
    T0 = T1;
    T1 = tangentAfter();
    return true;
  };
  T0 = S[s] - S[r];
  T1 = tangentAfter();
  const float drawn = byTime ? m_drawnSegmentDuration : m_drawnSegmentLength;
  float m = measure();
  if (byTime && m < 0.00001f) return fillRest(S[r]);
  while (!byTime && m < 0.00001f) {
    if (!advance()) return fillRest(S[r]);
    m = measure();
  }
  float step = drawn / m, lambda = 0.0f;
  while (written < total) {
    if (lambda < 1.0f) {
      CVector p;
      if (hermite) {
        const float l2 = lambda * lambda, l3 = l2 * lambda;
        p = S[r] * (2 * l3 - 3 * l2 + 1) + S[s] * (3 * l2 - 2 * l3) + T0 * (l3 - 2 * l2 + lambda) + T1 * (l3 - l2);
      } else {
        p = S[r] * (1.0f - lambda) + S[s] * lambda;
      }
      at(written++) = p;
      lambda += step;
      continue;
    }
    const float previous = step;
    if (!advance()) return fillRest(S[r]);
    m = measure();
    if (byTime && m < 0.00001f) return fillRest(S[r]);
    while (!byTime && m < 0.00001f) {
      if (!advance()) return fillRest(S[r]);
      m = measure();
    }
    step = drawn / m;
    lambda = (lambda - 1.0f) * step / previous;
  }
}

// The particle header, then the trail part (see the header).
void CPSRibbonBase::serial(Util::IMStream& stream) {
  CPSParticle::serial(stream);
  const int version = stream.serialVersion(3);
  if (version >= 3)
    stream.serial(m_sampleByAge);
  else if (stream.isReading())
    m_sampleByAge = true;
  stream.serial(m_spacingMode);
  stream.serial(m_interpolationMode);
  stream.serial(m_segmentCount);
  stream.serial(m_segmentDuration);
  if (stream.isReading()) {
    m_segmentCount = boundSegments(m_segmentCount);
    m_segmentDuration = boundDuration(m_segmentDuration);
  }
  if (m_spacingMode == spacingByLength) {
    stream.serial(m_trailLength);
    if (stream.isReading()) m_segmentLength = m_trailLength / float(m_segmentCount);
  }
  if (stream.isReading() && m_owner) resize(m_owner->getMaxSize());
  if (version >= 1) stream.serial(m_farDetailShare);
  if (version >= 2) stream.serial(m_trailMatrixMode);
}

}  // namespace FXLIB
