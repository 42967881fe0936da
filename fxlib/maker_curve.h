// Float curves: keys (date, value) joined by straight or cubic Hermite
// segments, sampled at numSamples + 1 evenly spaced inputs into a table after
// every change; particles read the table only (one product, one floor, one
// read, whatever the number of keys).
#pragma once

#include <vector>

#include "fxlib/maker_fpu.h"
#include "fxlib/maker_t.h"

namespace FXLIB {

class CPSFloatCurveFunctor {
 public:
  struct CCurveKey {
    float date = 0.0f;
    float value = 0.0f;
    CCurveKey() = default;
    CCurveKey(float d, float v) : date(d), value(v) {}
  };

  // No keys, numSamples 0, no table, smoothing on.
  CPSFloatCurveFunctor() = default;

  // Appends the key, sorts the keys by date (unstable), rebuilds.
  void addKey(const CCurveKey& key);
  // Replaces key index, sorts, rebuilds; an index past the keys is ignored.
  void setKey(uint32_t index, const CCurveKey& key);
  // Removes key index keeping the order of the others, rebuilds; an index
  // past the keys is ignored.
  void removeKey(uint32_t index);
  // Key index; throws std::out_of_range past the keys.
  const CCurveKey& getKey(uint32_t index) const { return keys.at(index); }
  uint32_t getNumKeys() const { return uint32_t(keys.size()); }
  // Sorts the keys by date without rebuilding.
  void sortKeys();
  // Stores the count and rebuilds; a count above
  // CPSMakerLimits::kMaxCurveSamples is ignored.
  void setNumSamples(uint32_t n);
  uint32_t getNumSamples() const { return numSamples; }
  void setSmoothing(bool on);
  bool hasSmoothing() const { return smoothing; }

  // The exact curve at x (clamped to [0, 1]; NaN gives the first key's
  // value, no key 0), in the caller's rounding: single precision while the
  // table is rebuilt.
  float getValue(float x) const;
  // The slope at key i used by the Hermite segments (needs two keys; 1e6
  // where the two dates of the quotient are equal). Also known as
  // computeTangent.
  float getTangent(uint32_t i) const;
  // The table from the exact curve at the running sum of 1 / numSamples, and
  // its minimum and maximum; single precision rounding to nearest.
  void rebuildSamples();
  // The entry at floor(numSamples x t), the product rounded down to float;
  // below 0 or NaN the first entry, at or above 1 the last; 0 without a table.
  float getSampledValue(float t) const {
    return samples.empty() ? 0.0f : samples[MakerFpu::tableIndex(t, uint32_t(samples.size() - 1))];
  }
  float operator()(float t) const { return getSampledValue(t); }
  float getMinValue() const { return minValue; }
  float getMaxValue() const { return maxValue; }
  const std::vector<float>& getSamples() const { return samples; }

  // Version byte 1, numSamples (u32), smoothing (u8), key count (u32), the
  // keys (date, value). Reading refuses a sample count above the limit or a
  // key count beyond the remaining bytes, keeps the keys in stored order and
  // rebuilds the table.
  void serial(Util::IMStream& stream);

 private:
  // getValue with the key scan starting at scan, which it advances.
  float valueAt(float x, size_t& scan) const;

  std::vector<CCurveKey> keys;
  uint32_t numSamples = 0;
  std::vector<float> samples;
  bool smoothing = true;
  float minValue = 0.0f;
  float maxValue = 0.0f;
};

extern template class CPSAttribMakerT<float, CPSFloatCurveFunctor>;

class CPSFloatCurve : public CPSAttribMakerT<float, CPSFloatCurveFunctor> {
 public:
  CPSFloatCurve() = default;
  std::string getClassName() const override { return "CPSFloatCurve"; }
  CPSAttribMakerBase* clone() const override { return new CPSFloatCurve(*this); }
  float getMinValue() const override { return functor.getMinValue(); }
  float getMaxValue() const override { return functor.getMaxValue(); }
};

}  // namespace FXLIB
