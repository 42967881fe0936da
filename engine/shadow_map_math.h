// The numbers shadow maps are made and read with: the sample kernel of each
// shadow mode, the hardware map's bias matrix, the colour-encoded map's
// depth plane and the choice between the two variants.
#pragma once

#include <cstdint>

#include "util/matrix.h"
#include "util/vector.h"

namespace Engine {

struct TShadowSampleOffset {
  int32_t x, y;  // texels
};

// The kernel: the first samplesOfShadowMode(mode) entries are the samples.
extern const TShadowSampleOffset kShadowSampleOffsets[21];
// Samples of shadow modes 4 to 8: 1, 5, 9, 13, 21; 0 for any other mode.
uint32_t samplesOfShadowMode(int mode);

// A map size the pool can serve and the bias can divide by: a power of two
// from 1 up.
bool isUsableShadowMapSize(int32_t size);

// Rows (0.5, 0, 0, 0.5 + 0.5 / size), (0, -0.5, 0, 0.5 + 0.5 / size),
// (0, 0, 1, -0.0003 depthBias), (0, 0, 0, 1): clip space to map texels.
Util::CMatrix4 shadowMapBiasMatrix(int32_t size, float depthBias);

// The world-space depth plane of a spot (axis d, unit; near n, far f; light
// position L): (d / (f - n), -depthBias - (L + n d) . d / (f - n)); its
// value is 0 at the near plane and 1 at the far plane along the axis, minus
// the bias. With f = n the direction part is 0.
Util::CVector4 spotDepthPlane(const Util::CVector& axis, const Util::CVector& light, float nearDist, float farDist,
                              float depthBias);
// A world-space plane in the space that `placement` maps to world (view
// space for the camera's placement).
Util::CVector4 planeInSpaceOf(const Util::CVector4& worldPlane, const Util::CMatrix34& placement);

// Hardware maps need the context's flag, depth-stencil textures and pixel
// shader model 2.0 (shaderModel 1).
bool useHardwareShadowMaps(bool hardwareFlag, bool deviceHasDepthTextures, int shaderModel);

}  // namespace Engine
