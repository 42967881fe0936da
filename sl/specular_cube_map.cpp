#include "sl/specular_cube_map.h"

#include <cmath>

#include "sl/shader_texture.h"
#include "sl/shading_context.h"
#include "util/format.h"

namespace SL {

namespace {
const uint32_t kSpecularMapSize = 128;
const float kMinExponent = 16.0f, kExponentRange = 240.0f;

// The specular factor in [0, 1]; NaN fails both comparisons and becomes 0.
float clampSpecularFactor(float f) { return f >= 1.0f ? 1.0f : f > 0.0f ? f : 0.0f; }
}  // namespace

Util::CRGBA CSpecularCubeMapFunctor::evaluate(const Util::CVector& direction) {
  if (!(direction.z > 0.0f)) return Util::CRGBA(0, 0, 0, 255);
  const Util::CVector n = direction.normed();
  const int v = int(std::trunc(std::pow(n.z, exponent) * 255.0f));
  return Util::CRGBA(v, v, v, 255);
}

// Stored uncompressed: DXT5 bands the smooth grey lobes, and compressing the
// 16 maps' levels dominated the viewer's start-up.
Driver3D::CCubicTextureProc* specularCubeMap(uint32_t size, float exponent) {
  auto* map = new Driver3D::CCubicTextureProc(new CSpecularCubeMapFunctor(exponent), size,
                                              Util::format("SpecCubeMap%d:%f", int(size), double(exponent)));
  map->setCompressible(false);
  return map;
}

uint32_t specularCubeMapSlot(float specularFactor) {
  const float s = clampSpecularFactor(specularFactor);
  return uint32_t(std::floor(s * float(CShadingContext::kNumSpecularCubeMaps - 1)));
}

// The factor a slot is made for on demand: the clamped factor itself.
Driver3D::CTexture* CShaderTextureSpecularCubeMap::getTexture(CShadingContext& context) const {
  const float s = clampSpecularFactor(context.specularFactor);
  Util::CSmartPtr<Driver3D::CTexture>& slot = context.specularCubeMaps[specularCubeMapSlot(s)];
  if (!slot) slot = specularCubeMap(kSpecularMapSize, kMinExponent + kExponentRange * s);
  return slot.get();
}

void buildSpecularCubeMaps(CShadingContext& context, Driver3D::IDriver* driver) {
  for (uint32_t i = 0; i < CShadingContext::kNumSpecularCubeMaps; ++i) {
    Util::CSmartPtr<Driver3D::CTexture>& slot = context.specularCubeMaps[i];
    if (!slot) slot = specularCubeMap(kSpecularMapSize, kMinExponent + float(i) * 0.0625f * kExponentRange);
    if (driver) driver->uploadTexture(slot.get());
  }
}

}  // namespace SL
