// Keyframe tracks: one animated value (float, vector or quaternion) as a
// function of time in seconds. Four kinds for each value type: constant,
// sampled at a fixed interval, keyed with linear (spherical) interpolation,
// and keyed Bezier curves. A track keeps no state between evaluations: one
// track may be asked for any time in any order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "anim/animed.h"
#include "anim/interpolation.h"
#include "util/class_registry.h"
#include "util/stream.h"

namespace Anim {

// What a player needs of any track, whatever its value type.
class CTrackBase : public Util::IStreamable {
 public:
  // Stores the value at time (seconds) into the slot.
  virtual void evaluateInto(float time, CAnimed& slot) const = 0;
  // 1 float, 2 vector, 3 quaternion.
  virtual int getValueType() const = 0;
  // The first and last time the track covers, in seconds.
  virtual void getTimeRange(float& start, float& end) const = 0;
};

// Throws std::invalid_argument: a track of one value type was to be written
// into a slot of another.
[[noreturn]] void throwSlotMismatch(int trackType, int slotType);

template <class T>
class ITrack : public CTrackBase {
 public:
  // Stores getValue (time) into the slot. A slot of another value type is
  // refused with std::invalid_argument and left untouched; binders check
  // getValueType against the slot first.
  void evaluateInto(float time, CAnimed& slot) const override;
  int getValueType() const override { return TValueTypeOf<T>::code; }
  // (0, 0) for a track without keys or samples.
  void getTimeRange(float& start, float& end) const override = 0;
  virtual T getValue(float time) const = 0;
};

// ---------------------------------------------------------------------------
// Constant: the same value at every time; time range (0, 0).

template <class T>
class CTrackConst : public ITrack<T> {
 public:
  CTrackConst() = default;
  explicit CTrackConst(const T& v) : value(v) {}

  void serial(Util::IMStream& stream) override { stream.serial(&value, sizeof(T)); }
  void getTimeRange(float& start, float& end) const override { start = end = 0.0f; }
  T getValue(float) const override { return value; }

  T value{};
};

class CTrackConstFloat final : public CTrackConst<float> {
 public:
  using CTrackConst::CTrackConst;
  std::string getClassName() const override { return "CTrackConstFloat"; }
};
class CTrackConstVector final : public CTrackConst<Util::CVector> {
 public:
  using CTrackConst::CTrackConst;
  std::string getClassName() const override { return "CTrackConstVector"; }
};
class CTrackConstQuat final : public CTrackConst<Util::CQuat> {
 public:
  using CTrackConst::CTrackConst;
  std::string getClassName() const override { return "CTrackConstQuat"; }
};

// ---------------------------------------------------------------------------
// Sampled: samples interval seconds apart from the start time, interpolated;
// clamped to the first sample before the start and the last after the end.

// The file name of a sampled, linear or Bezier track class (the first nine
// entries of g_trackClasses, three value types per kind).
enum TTrackKind { KindSampled = 0, KindLinear = 1, KindBezier = 2 };
const char* keyedTrackClassName(TTrackKind kind, int valueType);

template <class T>
class CTrackSampledBase : public ITrack<T> {
 public:
  // (start, start + span x interval).
  void getTimeRange(float& start, float& end) const override;
  // Without samples, the value type's zero. A zero, negative or non-finite
  // interval (all samples at one time) gives the first sample before the
  // start time and the last from it on.
  T getValue(float time) const override;

  float startTime = 0.0f;
  float span = 0.0f;  // sample intervals covered, for the time range only
  float interval = 0.0f;
  std::vector<T> samples;
};

template <class T>
class CTrackSampled final : public CTrackSampledBase<T> {
 public:
  std::string getClassName() const override { return keyedTrackClassName(KindSampled, TValueTypeOf<T>::code); }
  // start time, span, interval (floats); u32 count; the samples.
  void serial(Util::IMStream& stream) override;
};

// ---------------------------------------------------------------------------
// Keyed tracks.

template <class T>
struct TKey {
  float time;
  T value;
};

// Bezier keys of floats and vectors carry tangents (rates of change per
// second; the curve arrives at a key with slope minus its in-tangent).
// Quaternion keys carry none and are interpolated spherically.
template <class T>
struct TBezierKey {
  T value;
  T inTangent;
  T outTangent;
  float time;
};
template <>
struct TBezierKey<Util::CQuat> {
  Util::CQuat value;
  float time;
};

// The stored forms are these structures' bytes: no padding anywhere.
static_assert(sizeof(TKey<float>) == 8 && sizeof(TKey<Util::CVector>) == 16 && sizeof(TKey<Util::CQuat>) == 20,
              "linear key layout");
static_assert(sizeof(TBezierKey<float>) == 16 && sizeof(TBezierKey<Util::CVector>) == 40 &&
                  sizeof(TBezierKey<Util::CQuat>) == 20,
              "Bezier key layout");

// Linear: keys in ascending time, interpolated linearly (quaternions
// spherically, then normalised); before the first key the first segment is
// extended, after the last key the last value holds.
template <class T>
class CTrackLinearBase : public ITrack<T> {
 public:
  void getTimeRange(float& start, float& end) const override;
  // Without keys, the value type's zero.
  T getValue(float time) const override;

  uint32_t reserved[2] = {0, 0};  // stored and read back, used by nothing
  std::vector<TKey<T>> keys;
};

template <class T>
class CTrackLinear final : public CTrackLinearBase<T> {
 public:
  std::string getClassName() const override { return keyedTrackClassName(KindLinear, TValueTypeOf<T>::code); }
  // Two reserved u32; u32 count; each key: time, value.
  void serial(Util::IMStream& stream) override;
};

// Bezier: cubic segments between keys (quaternions: spherical, not
// normalised); clamped to the first value before the first key and to the
// last after the last.
template <class T>
class CTrackBezierBase : public ITrack<T> {
 public:
  void getTimeRange(float& start, float& end) const override;
  // Without keys, the value type's zero.
  T getValue(float time) const override;

  std::vector<TBezierKey<T>> keys;
};

template <class T>
class CTrackBezier final : public CTrackBezierBase<T> {
 public:
  std::string getClassName() const override { return keyedTrackClassName(KindBezier, TValueTypeOf<T>::code); }
  // u32 count; the keys (float/vector: value, in, out, time; quaternion:
  // value, time).
  void serial(Util::IMStream& stream) override;
};

// ---------------------------------------------------------------------------

// The twelve track classes under their file names, in registration order.
struct TTrackClass {
  const char* name;
  Util::TClassCreator create;
};
extern const std::array<TTrackClass, 12> g_trackClasses;

// Registers the twelve track classes with the class registry, in the order of
// g_trackClasses.
void registerTrackClasses();

// ---------------------------------------------------------------------------

template <class T>
void ITrack<T>::evaluateInto(float time, CAnimed& slot) const {
  if (slot.getValueType() != getValueType()) throwSlotMismatch(getValueType(), slot.getValueType());
  static_cast<CAnimedT<T>&>(slot).value = getValue(time);
}

extern template class CTrackSampled<float>;
extern template class CTrackSampled<Util::CVector>;
extern template class CTrackSampled<Util::CQuat>;
extern template class CTrackLinear<float>;
extern template class CTrackLinear<Util::CVector>;
extern template class CTrackLinear<Util::CQuat>;
extern template class CTrackBezier<float>;
extern template class CTrackBezier<Util::CVector>;
extern template class CTrackBezier<Util::CQuat>;

}  // namespace Anim
