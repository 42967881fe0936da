// The float curve: exact evaluation, table rebuild, stored form, and the
// maker's evaluating code compiled for the makers' rounding mode.
#include "fxlib/maker_curve.h"

#include <algorithm>
#include <stdexcept>

#include "fxlib/maker_limits.h"
#include "fxlib/maker_t_impl.h"

namespace FXLIB {

namespace {
bool dateLess(const CPSFloatCurveFunctor::CCurveKey& a, const CPSFloatCurveFunctor::CCurveKey& b) {
  return a.date < b.date;
}
}  // namespace

void CPSFloatCurveFunctor::addKey(const CCurveKey& key) {
  keys.push_back(key);
  sortKeys();
  rebuildSamples();
}

void CPSFloatCurveFunctor::setKey(uint32_t index, const CCurveKey& key) {
  if (index >= keys.size()) return;
  keys[index] = key;
  sortKeys();
  rebuildSamples();
}

void CPSFloatCurveFunctor::removeKey(uint32_t index) {
  if (index >= keys.size()) return;
  keys.erase(keys.begin() + index);
  rebuildSamples();
}

void CPSFloatCurveFunctor::sortKeys() { std::sort(keys.begin(), keys.end(), dateLess); }

void CPSFloatCurveFunctor::setNumSamples(uint32_t n) {
  if (n > CPSMakerLimits::kMaxCurveSamples) return;
  numSamples = n;
  rebuildSamples();
}

void CPSFloatCurveFunctor::setSmoothing(bool on) {
  smoothing = on;
  rebuildSamples();
}

float CPSFloatCurveFunctor::getTangent(uint32_t i) const {
  const size_t n = keys.size();
  if (n < 2 || i >= n) return 0.0f;
  const CCurveKey& a = keys[i == 0 ? 0 : i - 1];
  const CCurveKey& b = keys[i == 0 ? 1 : i + 1 == n ? i : i + 1];
  if (a.date == b.date) return 1000000.0f;
  return (b.value - a.value) / (b.date - a.date);
}

float CPSFloatCurveFunctor::getValue(float x) const {
  size_t scan = 0;
  return valueAt(x, scan);
}

// The first key dated strictly after x is found by scanning from scan on (a
// NaN x stops at once). That index never decreases as x grows, so the
// rebuild, whose inputs grow, passes its last index back in and the keys are
// scanned once per rebuild, whatever their stored order.
float CPSFloatCurveFunctor::valueAt(float x, size_t& scan) const {
  const size_t n = keys.size();
  if (n == 0) return 0.0f;
  if (x < 0.0f) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  size_t j = scan;
  while (j < n && x >= keys[j].date) ++j;
  scan = j;
  if (j == 0) return keys[0].value;
  if (j == n) return keys[n - 1].value;
  const CCurveKey& a = keys[j - 1];
  const CCurveKey& b = keys[j];
  const float h = b.date - a.date;
  const float t = (x - a.date) / h;
  if (!smoothing) return (1.0f - t) * a.value + t * b.value;
  const float m0 = getTangent(uint32_t(j - 1)), m1 = getTangent(uint32_t(j));
  const float t2 = t * t, t3 = t2 * t;
  const float a3 = 2.0f * t3, b2 = 3.0f * t2;
  return h * m0 * (t3 - 2.0f * t2 + t) + h * m1 * (t3 - t2) + (a3 - b2 + 1.0f) * a.value + (b2 - a3) * b.value;
}

void CPSFloatCurveFunctor::rebuildSamples() {
  CPSRoundingGuard guard(FE_TONEAREST);
  const float step = 1.0f / float(numSamples);
  samples.resize(size_t(numSamples) + 1);
  float x = 0.0f;
  size_t scan = 0;
  for (float& sample : samples) {
    sample = valueAt(x, scan);
    x = x + step;
  }
  minValue = maxValue = samples[0];
  for (float v : samples) {
    if (v < minValue) minValue = v;
    if (maxValue < v) maxValue = v;
  }
}

void CPSFloatCurveFunctor::serial(Util::IMStream& stream) {
  stream.serialVersion(1);
  if (!stream.isReading()) {
    uint32_t count = uint32_t(keys.size());
    stream.serial(numSamples);
    stream.serial(smoothing);
    stream.serial(count);
    for (CCurveKey& key : keys) {
      stream.serial(key.date);
      stream.serial(key.value);
    }
    return;
  }
  uint32_t n = 0, count = 0;
  bool smooth = true;
  stream.serial(n);
  if (n > CPSMakerLimits::kMaxCurveSamples) throw std::runtime_error("Float curve with too many samples");
  stream.serial(smooth);
  stream.serialCount(count, sizeof(CCurveKey));
  std::vector<CCurveKey> read(count);
  for (CCurveKey& key : read) {
    stream.serial(key.date);
    stream.serial(key.value);
  }
  keys.swap(read);
  numSamples = n;
  smoothing = smooth;
  rebuildSamples();
}

template class CPSAttribMakerT<float, CPSFloatCurveFunctor>;

}  // namespace FXLIB
