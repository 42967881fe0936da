#include "engine/shadow_lookup.h"

#include <algorithm>
#include <cmath>

#include "engine/shadow_limits.h"
#include "util/ref_counter.h"

namespace Engine {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kAngleScale = 40.58451048843335;  // 255 / (2 pi)

uint8_t truncateToByte(double value) { return uint8_t(std::clamp(value, 0.0, 255.0)); }

}  // namespace

uint8_t angleLookupValue(const Util::CVector& direction) {
  const double x = direction.x, y = direction.y;
  const double length = std::sqrt(x * x + y * y);
  if (!(length > 0.0)) return 0;  // on the z axis: no angle
  double angle = std::acos(std::clamp(x / length, -1.0, 1.0));
  if (y < 0.0) angle = kTwoPi - angle;
  return truncateToByte(angle * kAngleScale);
}

uint8_t areaLookupValue(float u, float v) {
  float c = std::fabs(u - v);
  if (c >= 0.5f) c = 1.0f - c;
  return truncateToByte(double(c) * 255.0);
}

Util::CRGBA packedLookupValue(float u) {
  const uint32_t a = truncateToByte(double(u) * 255.0);
  return Util::CRGBA(uint8_t(a & 3), uint8_t((a >> 2) & 3), uint8_t((a >> 4) & 3), uint8_t((a >> 6) & 3));
}

Util::CRGBA depthRampValue(float u) {
  const double top = TShadowLimits::kDepthRampWidth - 1;
  const uint32_t x = uint32_t(std::clamp(double(u) * top, 0.0, top));
  return Util::CRGBA(uint8_t(x & 255), uint8_t((x >> 3) & 224), 0, 0);
}

namespace {

class CAngleFn : public Driver3D::ICubicTextureFn {
 public:
  Util::CRGBA evaluate(const Util::CVector& direction) override {
    const uint8_t a = angleLookupValue(direction);
    return Util::CRGBA(a, a, a, a);
  }
};

class CAreaFn : public Driver3D::I2DTexFn {
 public:
  Util::CRGBA evaluate(float u, float v) override {
    const uint8_t c = areaLookupValue(u, v);
    return Util::CRGBA(c, c, c, c);
  }
};

class CPackedFn : public Driver3D::I2DTexFn {
 public:
  Util::CRGBA evaluate(float u, float) override { return packedLookupValue(u); }
};

class CDepthRampFn : public Driver3D::I2DTexFn {
 public:
  Util::CRGBA evaluate(float u, float) override { return depthRampValue(u); }
};

struct TLookupTextures {
  Util::CSmartPtr<Driver3D::CTexture> angle, area, packed, ramp;
};

TLookupTextures& lookupTextures() {
  static TLookupTextures textures;
  return textures;
}

Driver3D::CTexture* finish(Util::CSmartPtr<Driver3D::CTexture>& slot, Driver3D::CTexture* texture, uint32_t address) {
  texture->setPointNoMipmap();
  texture->setAddressUVW(address, address, address);
  texture->setCompressible(false);
  slot = texture;
  return texture;
}

}  // namespace

Driver3D::CTexture* angleLookupTexture() {
  auto& slot = lookupTextures().angle;
  if (slot) return slot.get();
  return finish(slot,
                new Driver3D::CCubicTextureProc(new CAngleFn, TShadowLimits::kAngleLookupSize, "*ANGLE_LOOKUP_TEX"),
                Driver3D::kAddressClamp);
}

Driver3D::CTexture* areaLookupTexture() {
  auto& slot = lookupTextures().area;
  if (slot) return slot.get();
  const uint32_t size = TShadowLimits::kAreaLookupSize;
  return finish(slot, new Driver3D::CTexture2DProc(new CAreaFn, size, size, "*AREA_LOOKUP_TEX"),
                Driver3D::kAddressWrap);
}

Driver3D::CTexture* packedLookupTexture() {
  auto& slot = lookupTextures().packed;
  if (slot) return slot.get();
  return finish(slot,
                new Driver3D::CTexture2DProc(new CPackedFn, TShadowLimits::kPackedLookupWidth, 1, "*FP6_8_PACKED_TEX"),
                Driver3D::kAddressClamp);
}

Driver3D::CTexture* depthRampTexture() {
  auto& slot = lookupTextures().ramp;
  if (slot) return slot.get();
  return finish(
      slot, new Driver3D::CTexture2DProc(new CDepthRampFn, TShadowLimits::kDepthRampWidth, 1, "*Z_RAMP_PACKED_AS_RGB"),
      Driver3D::kAddressClamp);
}

void releaseShadowLookupTextures() { lookupTextures() = TLookupTextures(); }

}  // namespace Engine
