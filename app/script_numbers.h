// Script numbers on their way to integers. A Lua number may be NaN, infinite
// or far outside an integer's range, and converting such a value is undefined
// behaviour: every native that truncates a number goes through these.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// The number truncated towards zero, when that fits an int32 (16.9 -> 16,
// -0.5 -> 0); false for NaN, infinities and anything outside the range.
inline bool truncateToInt32(double value, int32_t& out) {
  // The open interval (INT32_MIN - 1, INT32_MAX + 1) truncates into range;
  // NaN fails both comparisons.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// The same for uint32 (values in (-1, 2^32)).
inline bool truncateToUint32(double value, uint32_t& out) {
  if (!(value > -1.0 && value < 4294967296.0)) return false;
  out = static_cast<uint32_t>(value);
  return true;
}
