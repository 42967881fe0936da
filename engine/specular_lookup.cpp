#include "engine/specular_lookup.h"

#include <algorithm>
#include <cmath>

namespace Engine {

float specularLookupValue(float c, float s) {
  if (!(c > 0.0f)) return 0.0f;
  return std::pow(std::min(c, 1.0f), TSpecularLookup::kMinExponent + TSpecularLookup::kExponentRange * s);
}

namespace {

// The texel's column or row of a coordinate in [0, 1] over n texels.
uint32_t texelOf(float t, uint32_t n) {
  const float clamped = std::min(std::max(t, 0.0f), 1.0f);
  return std::min(uint32_t(clamped * float(n)), n - 1);
}

uint8_t texelValue(uint32_t x, uint32_t y) {
  const float c = (float(x) + 0.5f) / float(TSpecularLookup::kWidth);
  const float s = (float(y) + 0.5f) / float(TSpecularLookup::kHeight);
  return uint8_t(std::lround(255.0f * specularLookupValue(c, s)));
}

}  // namespace

uint8_t specularLookupTexel(float c, float s) {
  return texelValue(texelOf(c, TSpecularLookup::kWidth), texelOf(s, TSpecularLookup::kHeight));
}

std::vector<uint8_t> specularLookupTga() {
  const uint32_t w = TSpecularLookup::kWidth, h = TSpecularLookup::kHeight;
  // Uncompressed true colour, 32 bits with 8 alpha bits, bottom-left
  // origin: the first stored row (s near 0) becomes the bitmap's row 0, the
  // row that texture coordinate v = 0 reads.
  std::vector<uint8_t> bytes = {
      0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 32, 0x08};
  bytes.reserve(bytes.size() + size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t v = texelValue(x, y);
      bytes.insert(bytes.end(), {v, v, v, v});  // blue, green, red, alpha
    }
  }
  return bytes;
}

}  // namespace Engine
