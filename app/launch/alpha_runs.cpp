#include "app/launch/alpha_runs.h"

#include <cstdlib>

namespace App {

bool findOpaqueRuns(const TDibPixels& dib, uint8_t threshold, std::vector<TRunRect>& out) {
  out.clear();
  if (!dib.bits || dib.bitsPerPixel != 32 || dib.width <= 0 || dib.height == 0) return false;
  const size_t width = static_cast<size_t>(dib.width);
  const size_t rows = static_cast<size_t>(std::llabs(static_cast<long long>(dib.height)));
  // Every stored row must hold its pixels and lie inside the buffer.
  if (dib.stride < width * 4 || dib.size < width * 4 || (rows - 1) > (dib.size - width * 4) / dib.stride) return false;
  const bool bottomUp = dib.height > 0;
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* row = dib.bits + (bottomUp ? rows - 1 - y : y) * dib.stride;
    size_t x = 0;
    while (x < width) {
      while (x < width && row[x * 4 + 3] < threshold) ++x;
      const size_t start = x;
      while (x < width && row[x * 4 + 3] >= threshold) ++x;
      if (x > start)
        out.push_back({static_cast<int32_t>(start), static_cast<int32_t>(y), static_cast<int32_t>(x),
                       static_cast<int32_t>(y + 1)});
    }
  }
  return true;
}

}  // namespace App
