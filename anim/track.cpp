/*
 * Evaluates keyframe tracks at a given time, streams their data and registers their classes by
 * name. The header's evaluateInto calls getValue, which finds a sampled track's neighbours by
 * arithmetic and a keyed track's by a scan from the first key, then interpolates. The Base
 * templates hold the data and the evaluation, while the final classes add the name and the stored
 * form. One table supplies both the registry and the names of the keyed classes, so its order
 * matters.
 */
#include "anim/track.h"

#include <cmath>
#include <stdexcept>

#include "util/format.h"

namespace Anim {

using Util::CQuat;
using Util::CVector;

// Called by evaluateInto before its downcast, so a slot of another type is never written through
// the wrong class.
void throwSlotMismatch(int trackType, int slotType) {
  throw std::invalid_argument(
      Util::format("a track of value type %d cannot write a slot of value type %d", trackType, slotType));
}

namespace {

// Walks keys (ascending times) from the first: the first successor later
// than time selects the segment (k, k + 1) and k is returned with
// inSegment = true; a successor whose time equals time, or the end of the
// keys, returns that key's index with inSegment = false. keys is not empty.
template <class K>
size_t walkKeys(const std::vector<K>& keys, float time, bool& inSegment) {
  // On an empty vector this subtraction would wrap to the largest size_t, which is why callers
  // return early without keys.
  const size_t last = keys.size() - 1;
  inSegment = false;
  // With times 0, 1, 1, 2, time 1 stops at index 1, the first of the equal keys, and time 1.5
  // passes both and selects segment (2, 3). A time before the first key selects segment (0, 1).
  for (size_t k = 0; k < last; ++k) {
    const float next = keys[k + 1].time;
    if (time < next) {
      inSegment = true;
      return k;
    }
    if (time == next) return k + 1;
  }
  // Also reached with a single key, or with a NaN time, for which both comparisons fail at each
  // step.
  return last;
}

template <class K>
void keyTimeRange(const std::vector<K>& keys, float& start, float& end) {
  if (keys.empty()) {
    start = end = 0.0f;
  } else {
    start = keys.front().time;
    end = keys.back().time;
  }
}

constexpr float kOneThird = 0.33333334f;

// The four weights sum to one: u = 0 gives p0, u = 1 gives p3, and u = 0.5 weighs the points
// 0.125, 0.375, 0.375, 0.125.
float bezier(float p0, float p1, float p2, float p3, float u) {
  const float v = 1.0f - u;
  return v * v * v * p0 + 3.0f * u * v * v * p1 + 3.0f * u * u * v * p2 + u * u * u * p3;
}
CVector bezier(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3, float u) {
  return CVector(bezier(p0.x, p1.x, p2.x, p3.x, u), bezier(p0.y, p1.y, p2.y, p3.y, u),
                 bezier(p0.z, p1.z, p2.z, p3.z, u));
}

}  // namespace

// --- sampled ---------------------------------------------------------------

template <class T>
void CTrackSampledBase<T>::getTimeRange(float& start, float& end) const {
  if (samples.empty()) {
    start = end = 0.0f;
    return;
  }
  start = startTime;
  // Uses the stored span, not the sample count: start 1, span 4 and interval 0.5 end at 3 however
  // many samples there are.
  end = startTime + span * interval;
}

template <class T>
T CTrackSampledBase<T>::getValue(float time) const {
  if (samples.empty()) return T{};
  // The negated test also catches a NaN interval, so the division below has a finite positive
  // divisor.
  if (!(interval > 0.0f) || !std::isfinite(interval)) return time < startTime ? samples.front() : samples.back();
  // Position in sample units: start 1, interval 0.5 and time 1.6 give u = 1.2, a blend of samples
  // 1 and 2 at 0.2.
  const float u = (time - startTime) / interval;
  if (!(u >= 0.0f)) return samples.front();  // before the start (or no time at all)
  const float i = std::floor(u);
  // Compared as float before the cast, so an infinite or huge u never becomes an index, and
  // samples[k + 1] exists below.
  if (i >= float(samples.size() - 1)) return samples.back();
  const size_t k = size_t(i);
  return lerpValue(samples[k], samples[k + 1], u - i);
}

template <class T>
void CTrackSampled<T>::serial(Util::IMStream& stream) {
  stream.serial(this->startTime);
  stream.serial(this->span);
  stream.serial(this->interval);
  stream.serialVector(this->samples);
}

// --- linear ----------------------------------------------------------------

template <class T>
void CTrackLinearBase<T>::getTimeRange(float& start, float& end) const {
  keyTimeRange(keys, start, end);
}

template <class T>
T CTrackLinearBase<T>::getValue(float time) const {
  if (keys.empty()) return T{};
  // walkKeys compares only with successors; if the first two keys share a time, it would return
  // the second for that time.
  if (time == keys.front().time) return keys.front().value;
  bool inSegment;
  const size_t k = walkKeys(keys, time, inSegment);
  if (!inSegment) return keys[k].value;
  const TKey<T>& a = keys[k];
  const TKey<T>& b = keys[k + 1];
  const float duration = b.time - a.time;
  // Two keys at one time: only a time before the first key reaches here.
  if (duration == 0.0f) return a.value;
  // The fraction is negative before the first key: float keys 10 at time 1 and 20 at time 2 give 5
  // at time 0.5.
  return lerpValue(a.value, b.value, (time - a.time) / duration);
}

template <class T>
void CTrackLinear<T>::serial(Util::IMStream& stream) {
  stream.serial(this->reserved[0]);
  stream.serial(this->reserved[1]);
  stream.serialVector(this->keys);
}

// --- Bezier ----------------------------------------------------------------

template <class T>
void CTrackBezierBase<T>::getTimeRange(float& start, float& end) const {
  keyTimeRange(keys, start, end);
}

template <class T>
T CTrackBezierBase<T>::getValue(float time) const {
  if (keys.empty()) return T{};
  // Clamps here because walkKeys would otherwise select the first segment and extend its curve
  // backwards.
  if (time <= keys.front().time) return keys.front().value;
  bool inSegment;
  const size_t k = walkKeys(keys, time, inSegment);
  if (!inSegment) return keys[k].value;
  // The walk reaches key k only at a time at or after it, so the segment
  // is longer than zero.
  const TBezierKey<T>& a = keys[k];
  const TBezierKey<T>& b = keys[k + 1];
  const float duration = b.time - a.time;
  const float u = (time - a.time) / duration;
  // Must be a compile-time branch: quaternion keys have no tangent members, so the other branch
  // would not compile for them.
  if constexpr (std::is_same<T, CQuat>::value) {
    return slerp(a.value, b.value, u);
  } else {
    // A cubic leaves p0 with slope 3 (p1 - p0) / duration, so a per-second tangent is scaled by a
    // third of the duration. With duration 0.6 and tangent 5, p1 lies 1 above p0.
    const float scale = duration * kOneThird;
    return bezier(a.value, a.value + a.outTangent * scale, b.value + b.inTangent * scale, b.value, u);
  }
}

template <class T>
void CTrackBezier<T>::serial(Util::IMStream& stream) {
  stream.serialVector(this->keys);
}

// --- names and registration ------------------------------------------------

template class CTrackSampledBase<float>;
template class CTrackSampledBase<CVector>;
template class CTrackSampledBase<CQuat>;
template class CTrackLinearBase<float>;
template class CTrackLinearBase<CVector>;
template class CTrackLinearBase<CQuat>;
template class CTrackBezierBase<float>;
template class CTrackBezierBase<CVector>;
template class CTrackBezierBase<CQuat>;
// The header declares these nine as extern templates, so other files link against the
// instantiations made here.
template class CTrackSampled<float>;
template class CTrackSampled<CVector>;
template class CTrackSampled<CQuat>;
template class CTrackLinear<float>;
template class CTrackLinear<CVector>;
template class CTrackLinear<CQuat>;
template class CTrackBezier<float>;
template class CTrackBezier<CVector>;
template class CTrackBezier<CQuat>;

namespace {
template <class C>
Util::IStreamable* create() {
  return new C();
}
}  // namespace

// The first nine entries must stay grouped by TTrackKind, in value type order float, vector,
// quaternion, because keyedTrackClassName computes their index. The constant tracks follow in
// another order and are not looked up that way.
const std::array<TTrackClass, 12> g_trackClasses = {{
    {"CTrackSampledFloat", &create<CTrackSampled<float>>},
    {"CTrackSampledVector", &create<CTrackSampled<CVector>>},
    {"CTrackSampledQuat", &create<CTrackSampled<CQuat>>},
    {"CTrackLinearFloat", &create<CTrackLinear<float>>},
    {"CTrackLinearVector", &create<CTrackLinear<CVector>>},
    {"CTrackLinearQuat", &create<CTrackLinear<CQuat>>},
    {"CTrackBezierFloat", &create<CTrackBezier<float>>},
    {"CTrackBezierVector", &create<CTrackBezier<CVector>>},
    {"CTrackBezierQuat", &create<CTrackBezier<CQuat>>},
    {"CTrackConstFloat", &create<CTrackConstFloat>},
    {"CTrackConstQuat", &create<CTrackConstQuat>},
    {"CTrackConstVector", &create<CTrackConstVector>},
}};

// KindLinear with value type 3 gives 1 * 3 + 2 = 5, "CTrackLinearQuat". valueType must be 1 to 3,
// since the index is not checked.
const char* keyedTrackClassName(TTrackKind kind, int valueType) {
  return g_trackClasses[size_t(kind) * 3 + size_t(valueType - 1)].name;
}

void registerTrackClasses() {
  for (const TTrackClass& entry : g_trackClasses) Util::registerClass(entry.name, entry.create);
}

}  // namespace Anim
