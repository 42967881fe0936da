// The procedural textures of the shadow passes: the three lookup textures of
// the coverage estimate and the depth ramp that colour-encoded shadow maps
// are written with. Texel functions are exposed for tests.
#pragma once

#include <cstdint>

#include "driver3d/texture_kinds.h"
#include "util/color.h"
#include "util/vector.h"

namespace Engine {

// "*ANGLE_LOOKUP_TEX": the direction's angle around z (0 to 2 pi) as
// 0..255; 0 on the z axis itself, where the angle is undefined.
uint8_t angleLookupValue(const Util::CVector& direction);
// "*AREA_LOOKUP_TEX": c = |u - v| folded below 0.5, as 0..255.
uint8_t areaLookupValue(float u, float v);
// "*FP6_8_PACKED_TEX": truncate(u 255) split into four two-bit channels.
Util::CRGBA packedLookupValue(float u);
// "*Z_RAMP_PACKED_AS_RGB": x = truncate(u 2047); red = x & 255, green = the
// top three of the eleven bits in bits 5 to 7; blue and alpha 0. Decoded as
// 0.125 red + green.
Util::CRGBA depthRampValue(float u);

// The textures, each made on first request and shared from then on: point
// sampled, no mipmaps; the angle and packed lookups and the ramp clamped,
// the area lookup repeating. The ramp is not compressible.
Driver3D::CTexture* angleLookupTexture();
Driver3D::CTexture* areaLookupTexture();
Driver3D::CTexture* packedLookupTexture();
Driver3D::CTexture* depthRampTexture();
// Releases the four textures (before the driver closes).
void releaseShadowLookupTextures();

}  // namespace Engine
