// The opaque part of a picture with an alpha channel as one-pixel-high
// rectangles: what shapes the launcher's window. Plain C++ over the pixel
// layout of a device-independent bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace App {

// A DIB's pixels as the system lays them out.
struct TDibPixels {
  const uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;  // as stored: positive rows go bottom-up, negative top-down
  uint32_t bitsPerPixel = 0;
  size_t stride = 0;  // bytes from one stored row to the next
  size_t size = 0;    // bytes readable from bits
};

struct TRunRect {
  int32_t left, top, right, bottom;  // picture coordinates, y down from the top row
};

// Every run of consecutive pixels whose alpha byte is >= threshold, row by
// row from the picture's top row, left to right: a rectangle from the run's
// first pixel to the pixel after its last, one pixel high. Only 32-bit
// pixels (blue, green, red, alpha) carry alpha: any other depth, or a layout
// whose rows do not fit the given bytes, gives false and no rectangle.
bool findOpaqueRuns(const TDibPixels& dib, uint8_t threshold, std::vector<TRunRect>& out);

}  // namespace App
