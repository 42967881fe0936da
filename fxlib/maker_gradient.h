// Gradients: n keys spread evenly over the input range, each interval divided
// into nbStages steps and expanded once into a table of (n - 1) x nbStages + 1
// samples; a value is one product, one floor and one table read, whatever the
// number of keys. The table is built in single precision rounding to nearest;
// entry k x nbStages holds key k and the last entry the last key.
#pragma once

#include <vector>

#include "fxlib/maker_limits.h"
#include "fxlib/maker_fpu.h"
#include "fxlib/maker_t.h"
#include "fxlib/ps_attrib.h"

namespace FXLIB {

// How a gradient of T builds its samples and bounds. sample(a, b, j, s, t)
// is sample j of the s between keys a and b, t being the running sum of
// 1 / s in single precision. Scalars: (1 - t) a + t b in single precision,
// integers truncated toward zero (unsigned through 64 bits, keeping the low
// 32); the bounds are the least and greatest key, or sample of an unpacked
// table. Colours and plane bases specialise it.
template <class T>
struct CPSGradientSample {
  static T sample(const T& a, const T& b, uint32_t, uint32_t, float t) {
    const float s = (1.0f - t) * float(a) + t * float(b);
    return CPSScalarConvert<T>::fromDouble(s);
  }
  static bool less(const T& a, const T& b) { return a < b; }
  // Keys 0 to n - 2 widen the bounds.
  static constexpr bool kCompareKeys = true;
  // The last key widens them too, and an unpacked table sets them from all
  // its samples (else from its first).
  static constexpr bool kCompareAll = true;
};
template <>
inline float CPSGradientSample<float>::sample(const float& a, const float& b, uint32_t, uint32_t, float t) {
  return (1.0f - t) * a + t * b;
}

template <class T>
class CPSValueGradientFunc {
 public:
  CPSValueGradientFunc() = default;
  CPSValueGradientFunc(const CPSValueGradientFunc&) = default;
  CPSValueGradientFunc& operator=(const CPSValueGradientFunc&) = default;
  virtual ~CPSValueGradientFunc() = default;

  // The keys: table[k x nbStages] for k = 0 .. lastIndex / nbStages (at
  // least one value; nothing for an empty gradient).
  virtual void getValues(T* dest) const;
  // Key index (index below the key count).
  virtual T getKey(uint32_t index) const { return table[index * nbStages]; }
  // Builds the table, minimum and maximum from numValues keys (in single
  // precision, rounding to nearest, whatever the caller's mode). A key count or
  // stage count of 0, or a table beyond CPSMakerLimits::kMaxGradientSamples,
  // is ignored (the gradient stays as it was).
  virtual void setValues(const T* values, uint32_t numValues, uint32_t stages);
  // Takes an expanded table of (numValues - 1) x stages + 1 samples as it is;
  // minimum and maximum are those of the samples. Same limits as setValues.
  virtual void setValuesUnpacked(const T* samples, uint32_t numValues, uint32_t stages);
  // Version byte 1, nbStages (u32), key count (u32), the keys. Reading
  // refuses (std::runtime_error) counts outside the limits before anything is
  // allocated and rebuilds the table; an empty gradient is written as one
  // zero key.
  virtual void serial(Util::IMStream& stream);

  // The sample at floor(x x lastIndex), the product rounded down to float.
  // Positions below 0 or NaN read the first sample, at or above 1 the last;
  // an empty gradient gives the zero of T.
  T operator()(float x) const { return atDouble(x); }
  T atDouble(double x) const {
    return table.empty() ? T() : table[MakerFpu::tableIndex(x, uint32_t(table.size() - 1))];
  }

  uint32_t getNumValues() const { return table.empty() ? 0 : lastIndex / nbStages + 1; }
  uint32_t getNumStages() const { return nbStages; }
  T getMinValue() const { return minValue; }
  T getMaxValue() const { return maxValue; }

  // True when numValues keys of stages steps make a table within the limits.
  static bool validSize(uint64_t numValues, uint64_t stages) {
    return numValues >= 1 && stages >= 1 && (numValues - 1) * stages + 1 <= CPSMakerLimits::kMaxGradientSamples;
  }

  std::vector<T> table;
  uint32_t nbStages = 0;
  uint32_t lastIndex = 0;
  T maxValue{};
  T minValue{};
};

// A gradient maker: the template over the gradient functor, bounded by the
// functor's minimum and maximum.
template <class T>
class CPSValueGradient : public CPSAttribMakerT<T, CPSValueGradientFunc<T>> {
 public:
  explicit CPSValueGradient(float cycles = 1.0f) : CPSAttribMakerT<T, CPSValueGradientFunc<T>>(cycles) {}
  CPSValueGradient(const T* values, uint32_t numValues, uint32_t stages, float cycles)
      : CPSAttribMakerT<T, CPSValueGradientFunc<T>>(cycles) {
    this->functor.setValues(values, numValues, stages);
  }
  T getMinValue() const override { return this->functor.getMinValue(); }
  T getMaxValue() const override { return this->functor.getMaxValue(); }
};

extern template class CPSValueGradientFunc<float>;
extern template class CPSValueGradientFunc<int32_t>;
extern template class CPSValueGradientFunc<uint32_t>;
extern template class CPSAttribMakerT<float, CPSValueGradientFunc<float>>;
extern template class CPSAttribMakerT<int32_t, CPSValueGradientFunc<int32_t>>;
extern template class CPSAttribMakerT<uint32_t, CPSValueGradientFunc<uint32_t>>;

// Registered gradients: the float one starts empty (keys come from a file or
// setValues); the integer ones with keys 0 and 10 in 10 stages.
class CPSFloatGradient : public CPSValueGradient<float> {
 public:
  CPSFloatGradient() = default;
  CPSFloatGradient(const float* values, uint32_t numValues, uint32_t stages, float cycles = 1.0f)
      : CPSValueGradient(values, numValues, stages, cycles) {}
  std::string getClassName() const override { return "CPSFloatGradient"; }
  CPSAttribMakerBase* clone() const override { return new CPSFloatGradient(*this); }
};

namespace MakerDefaults {
inline constexpr int32_t kIntGradientKeys[2] = {0, 10};
inline constexpr uint32_t kUIntGradientKeys[2] = {0, 10};
inline constexpr uint32_t kIntGradientStages = 10;
}  // namespace MakerDefaults

class CPSIntGradient : public CPSValueGradient<int32_t> {
 public:
  CPSIntGradient() : CPSValueGradient(MakerDefaults::kIntGradientKeys, 2, MakerDefaults::kIntGradientStages, 1.0f) {}
  CPSIntGradient(const int32_t* values, uint32_t numValues, uint32_t stages, float cycles = 1.0f)
      : CPSValueGradient(values, numValues, stages, cycles) {}
  std::string getClassName() const override { return "CPSIntGradient"; }
  CPSAttribMakerBase* clone() const override { return new CPSIntGradient(*this); }
};
class CPSUIntGradient : public CPSValueGradient<uint32_t> {
 public:
  CPSUIntGradient() : CPSValueGradient(MakerDefaults::kUIntGradientKeys, 2, MakerDefaults::kIntGradientStages, 1.0f) {}
  CPSUIntGradient(const uint32_t* values, uint32_t numValues, uint32_t stages, float cycles = 1.0f)
      : CPSValueGradient(values, numValues, stages, cycles) {}
  std::string getClassName() const override { return "CPSUIntGradient"; }
  CPSAttribMakerBase* clone() const override { return new CPSUIntGradient(*this); }
};

}  // namespace FXLIB
