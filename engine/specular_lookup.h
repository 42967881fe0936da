// The specular lookup table "nhk.tga" of the per-light shaders: read at
// (c, s), where c is the cosine between the normal and the half vector and s
// the material's specularity, it gives c^(4 + 60 s) (0 for c <= 0). Stored as
// a 256 x 32 grey TGA whose first row (bitmap row 0) is s near 0, point
// filtered: texel (x, y) holds
// the value at c = (x + 0.5) / 256, s = (y + 0.5) / 32, rounded to 8 bits.
// The CPU evaluation of the light passes (tests) reads it through
// specularLookupTexel.
#pragma once

#include <cstdint>
#include <vector>

namespace Engine {

struct TSpecularLookup {
  static constexpr uint32_t kWidth = 256;
  static constexpr uint32_t kHeight = 32;
  static constexpr float kMinExponent = 4.0f;
  static constexpr float kExponentRange = 60.0f;
};

// The exact value at (c, s).
float specularLookupValue(float c, float s);
// The stored 8-bit texel a point-filtered fetch at (c, s) reads (both
// coordinates clamped to [0, 1]).
uint8_t specularLookupTexel(float c, float s);
// The TGA file's bytes.
std::vector<uint8_t> specularLookupTga();

}  // namespace Engine
