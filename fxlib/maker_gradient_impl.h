// The gradient functor's table building and stored form, for every value
// type; included by the sources that instantiate it.
#pragma once

#include <stdexcept>

#include "fxlib/maker_gradient.h"

namespace FXLIB {

// An empty gradient has a count of 0 and leaves dest untouched.
template <class T>
void CPSValueGradientFunc<T>::getValues(T* dest) const {
  const uint32_t n = getNumValues();
  for (uint32_t k = 0; k < n; ++k) dest[k] = table[k * nbStages];
}

template <class T>
void CPSValueGradientFunc<T>::setValues(const T* values, uint32_t numValues, uint32_t stages) {
  // Also protects the read of values[0] and the division by stages below.
  if (!validSize(numValues, stages)) return;
  typedef CPSGradientSample<T> S;
  CPSRoundingGuard guard(FE_TONEAREST);  // tables are built in single precision, to nearest
  // Built aside and swapped in at the end, so a failed allocation leaves the gradient as it was.
  std::vector<T> built;
  built.reserve(size_t(numValues - 1) * stages + 1);
  T lo = values[0], hi = values[0];
  auto widen = [&](const T& v) {
    if (S::less(hi, v)) hi = v;
    if (S::less(v, lo)) lo = v;
  };
  const float step = 1.0f / float(stages);
  for (uint32_t i = 0; i + 1 < numValues; ++i) {
    if (S::kCompareKeys) widen(values[i]);
    // Restarts at each key, so the rounding error of the running sum doesn't carry into the next
    // interval.
    float t = 0.0f;
    for (uint32_t k = 0; k < stages; ++k) {
      built.push_back(S::sample(values[i], values[i + 1], k, stages, t));
      t = t + step;
    }
  }
  const T& lastKey = values[numValues - 1];
  // Each interval omits its right-hand key, so the last one is added here: 3 keys of 4 stages give
  // 8 samples plus this one, lastIndex 8, and getNumValues finds 8 / 4 + 1 = 3.
  built.push_back(lastKey);
  if (S::kCompareKeys && S::kCompareAll) widen(lastKey);
  table.swap(built);
  minValue = lo;
  maxValue = hi;
  nbStages = stages;
  lastIndex = uint32_t(table.size() - 1);
}

template <class T>
void CPSValueGradientFunc<T>::setValuesUnpacked(const T* samples, uint32_t numValues, uint32_t stages) {
  if (!validSize(numValues, stages)) return;
  typedef CPSGradientSample<T> S;
  nbStages = stages;
  lastIndex = (numValues - 1) * stages;
  table.assign(samples, samples + lastIndex + 1);
  minValue = maxValue = table[0];
  if (!S::kCompareAll) return;
  for (const T& v : table) {
    if (S::less(v, minValue)) minValue = v;
    if (S::less(maxValue, v)) maxValue = v;
  }
}

template <class T>
void CPSValueGradientFunc<T>::serial(Util::IMStream& stream) {
  typedef CPSAttribValueIO<T> IO;
  stream.serialVersion(1);
  if (!stream.isReading()) {
    uint32_t stages = nbStages, count = getNumValues();
    // Written with 1 stage because reading refuses 0; it reads back as a one-entry table, no
    // longer empty.
    if (count == 0) {  // an empty gradient: one zero key
      T zero{};
      stages = 1;
      count = 1;
      stream.serial(stages);
      stream.serial(count);
      IO::serial(stream, &zero, 1);
      return;
    }
    stream.serial(stages);
    stream.serial(count);
    // Only keys are stored, so samples between them are interpolated anew on reading, even after
    // setValuesUnpacked.
    for (uint32_t k = 0; k < count; ++k) IO::serial(stream, &table[k * nbStages], 1);
    return;
  }
  uint32_t stages = 0, count = 0;
  stream.serial(stages);
  stream.serialCount(count, IO::kStoredSize);
  // Thrown here because setValues would silently ignore such counts.
  if (!validSize(count, stages)) throw std::runtime_error("Gradient with an invalid key or stage count");
  std::vector<T> keys(count);
  IO::serial(stream, keys.data(), count);
  // Virtual call: a derived functor's override receives the stored keys, which is why the colour
  // functor sets order 0 before calling this.
  setValues(keys.data(), count, stages);
}

}  // namespace FXLIB
