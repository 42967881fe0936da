// Floating-point mode and integer conversions of the attribute makers. Values
// are computed with double intermediates under rounding toward minus infinity,
// so every float store rounds down and floor comes from one addition; tables
// are built in single precision rounding to nearest. Files that evaluate
// makers are compiled with -frounding-math -ffp-contract=off so that the
// compiler neither folds nor fuses across the mode switches.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace FXLIB {

// Sets a rounding mode for its lifetime and puts the caller's mode back on
// every exit, exceptions included.
class CPSRoundingGuard {
 public:
  explicit CPSRoundingGuard(int mode = FE_DOWNWARD) : m_saved(std::fegetround()) {
    if (m_saved != mode) std::fesetround(mode);
    m_changed = m_saved != mode;
  }
  ~CPSRoundingGuard() {
    if (m_changed) std::fesetround(m_saved);
  }
  CPSRoundingGuard(const CPSRoundingGuard&) = delete;
  CPSRoundingGuard& operator=(const CPSRoundingGuard&) = delete;

 private:
  int m_saved;
  bool m_changed;
};

namespace MakerFpu {

// 1.5 x 2^52: y + kRoundingBias rounded down leaves floor(y) in the low 32
// bits of the sum (for |y| < 2^31).
inline constexpr double kRoundingBias = 0x1.8p52;
// The double nearest 1/32767 (bits 0x3F00002000400080), just below it.
inline constexpr double kInvRandMax = 0x1.0002000400080p-15;

// floor(y) under downward rounding, by the bias addition.
inline int32_t floorDown(double y) {
  const double biased = y + kRoundingBias;
  uint64_t bits;
  std::memcpy(&bits, &biased, sizeof(bits));
  return int32_t(uint32_t(bits));
}

// y - floor(y) as a float in [0, 1) under downward rounding. Inputs whose
// floor the bias cannot give (|y| >= 2^31, NaN) have no fraction worth
// keeping (every float from 2^24 on is whole) and give 0.
inline float fraction(float y) {
  if (!(std::fabs(y) < 2147483648.0f)) return 0.0f;
  const float f = float(double(y) - double(floorDown(y)));
  return f < 1.0f ? f : 0.0f;
}

// The table index of position x in a table of last + 1 entries:
// floor(x x last), the product rounded down to float (under the makers'
// mode). Positions below 0 or NaN give 0, at or above 1 give last.
inline uint32_t tableIndex(double x, uint32_t last) {
  const float p = float(x * double(last));
  if (!(p > 0.0f)) return 0;
  if (p >= float(last)) return last;
  return uint32_t(floorDown(p));
}

// Truncation toward zero; NaN gives 0 and values beyond the range saturate.
inline int32_t truncToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}
// Truncation toward zero through 64 bits, keeping the low 32 bits (so -10
// gives 2^32 - 10); NaN gives 0.
inline uint32_t truncToLow32(double v) {
  if (!(v == v)) return 0;
  if (v >= 9223372036854775807.0) return uint32_t(INT64_MAX);
  if (v <= -9223372036854775808.0) return uint32_t(uint64_t(INT64_MIN));
  return uint32_t(uint64_t(int64_t(v)));
}

// A draw 0..32767 of the particle system's generator (Random::rand).
int randomDraw();
// The random input: a draw 0..32767 of the particle system's generator scaled
// by kInvRandMax and rounded down to float (32767 gives 0.99999994).
float randomInput();
// The same draw scaled in double precision, not rounded to float (the input
// of a single element's value).
double randomInputDouble();

}  // namespace MakerFpu

// How a blend computed in double becomes a value of T: float rounds (down
// inside the makers' mode); int truncates toward zero; unsigned int keeps the
// low 32 bits of a 64-bit truncation on every path.
template <class T>
struct CPSScalarConvert;
template <>
struct CPSScalarConvert<float> {
  static float fromDouble(double v) { return float(v); }
};
template <>
struct CPSScalarConvert<int32_t> {
  static int32_t fromDouble(double v) { return MakerFpu::truncToInt32(v); }
};
template <>
struct CPSScalarConvert<uint32_t> {
  static uint32_t fromDouble(double v) { return MakerFpu::truncToLow32(v); }
};

}  // namespace FXLIB
