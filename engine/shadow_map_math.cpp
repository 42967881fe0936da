#include "engine/shadow_map_math.h"

#include "engine/shadow_limits.h"

namespace Engine {

const TShadowSampleOffset kShadowSampleOffsets[21] = {
    {0, 0},  {1, 0},  {0, 1},  {-1, 0}, {0, -1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1},  {0, 2},   {2, 0},
    {0, -2}, {-2, 0}, {-2, 1}, {-1, 2}, {1, 2},  {2, 1}, {2, -1}, {1, -2},  {-1, -2}, {-2, -1},
};
static_assert(sizeof(kShadowSampleOffsets) / sizeof(kShadowSampleOffsets[0]) == TShadowLimits::kMaxShadowSamples,
              "one offset per sample of the largest kernel");

uint32_t samplesOfShadowMode(int mode) {
  static const uint32_t kSamples[] = {1, 5, 9, 13, 21};  // modes 4 to 8
  return mode >= 4 && mode <= 8 ? kSamples[mode - 4] : 0;
}

bool isUsableShadowMapSize(int32_t size) { return size > 0 && (size & (size - 1)) == 0; }

Util::CMatrix4 shadowMapBiasMatrix(int32_t size, float depthBias) {
  const float half = 0.5f + 0.5f / float(size);
  return Util::CMatrix4(0.5f, 0.0f, 0.0f, half,                                                 //
                        0.0f, -0.5f, 0.0f, half,                                                //
                        0.0f, 0.0f, 1.0f, -TShadowLimits::kHardwareDepthBiasScale * depthBias,  //
                        0.0f, 0.0f, 0.0f, 1.0f);
}

Util::CVector4 spotDepthPlane(const Util::CVector& axis, const Util::CVector& light, float nearDist, float farDist,
                              float depthBias) {
  const float range = farDist - nearDist;
  const Util::CVector normal = range != 0.0f ? axis * (1.0f / range) : Util::CVector();
  const Util::CVector nearPoint = light + axis * nearDist;
  return Util::CVector4(normal, -depthBias - Util::CVector::dot(nearPoint, normal));
}

Util::CVector4 planeInSpaceOf(const Util::CVector4& worldPlane, const Util::CMatrix34& placement) {
  // n . (R p + t) + d = (R^T n) . p + (n . t + d)
  const Util::CVector n = worldPlane.xyz();
  return Util::CVector4(placement.m.transposed().transform(n), Util::CVector::dot(n, placement.t) + worldPlane.w);
}

bool useHardwareShadowMaps(bool hardwareFlag, bool deviceHasDepthTextures, int shaderModel) {
  return hardwareFlag && deviceHasDepthTextures && shaderModel == 1;
}

}  // namespace Engine
