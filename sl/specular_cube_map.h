// Specular cube maps: grey lobes around +z whose width a specular exponent
// sets, one per band of the material's specular factor. The shading context
// holds 16 of them; slot i serves the factors from i / 15 to (i + 1) / 15.
#pragma once

#include <cstdint>

#include "driver3d/driver.h"
#include "driver3d/texture_kinds.h"
#include "util/color.h"
#include "util/vector.h"

namespace SL {

class CShadingContext;

// Fills a cube face texel from its direction d: opaque black when d.z <= 0,
// else grey trunc (pow (normalised d.z, exponent) x 255), alpha 255.
class CSpecularCubeMapFunctor : public Driver3D::ICubicTextureFn {
 public:
  explicit CSpecularCubeMapFunctor(float exponent) : exponent(exponent) {}
  Util::CRGBA evaluate(const Util::CVector& direction) override;
  float exponent;
};

// A new procedural cube texture of size x size texels per face, named
// "SpecCubeMap<size>:<exponent>" (its resource key), unreferenced.
Driver3D::CCubicTextureProc* specularCubeMap(uint32_t size, float exponent);

// The slot for a specular factor: floor (s x 15) of s clamped to 0..1; NaN
// counts as 0, so every factor gives a slot of the table.
uint32_t specularCubeMapSlot(float specularFactor);

// Fills every empty slot of the context (size 128, exponent 16 + 15 i) and
// uploads all 16 through the driver (no uploads without one).
void buildSpecularCubeMaps(CShadingContext& context, Driver3D::IDriver* driver);

}  // namespace SL
