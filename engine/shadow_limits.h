// The constants of stencil shadow volumes, the coverage estimate and shadow
// maps, in one table.
#pragma once

#include <cstdint>

namespace Engine {

struct TShadowLimits {
  // Extruded points lie at L + kExtrusion (p - L), L the light position.
  static constexpr float kExtrusion = 150.0f;
  // Side quads of one caster per indexed draw: 4 vertices each, so that the
  // 16-bit indices of a range stay below 65,536.
  static constexpr uint32_t kMaxEdgesPerSideRange = 16384;
  static constexpr uint32_t kSideVerticesPerEdge = 4;
  static constexpr uint32_t kSideIndicesPerEdge = 6;
  // One coverage wedge per silhouette edge.
  static constexpr uint32_t kWedgeVertices = 9;
  static constexpr uint32_t kWedgeIndices = 42;
  // The visibility buffer: cleared to 131/255 per channel, each volume
  // surface behind the visible surface adds or removes 3/255.
  static constexpr uint8_t kVBufferClear = 131;
  static constexpr uint8_t kVBufferStep = 3;
  // Shadow maps: samples of the largest kernel, the ramp's width.
  static constexpr uint32_t kMaxShadowSamples = 21;
  static constexpr uint32_t kDepthRampWidth = 2048;
  // Samples a pixel shader of model 2.0 holds: 13 take more than its 12
  // temporaries, so modes 7 and 8 take the 9 samples of mode 6 there.
  static constexpr uint32_t kMaxShadowSamplesPS20 = 9;
  // Lookup textures of the coverage pass.
  static constexpr uint32_t kAngleLookupSize = 512;
  static constexpr uint32_t kAreaLookupSize = 256;
  static constexpr uint32_t kPackedLookupWidth = 256;
  // Scale of the hardware map's depth bias in its bias matrix.
  static constexpr float kHardwareDepthBiasScale = 0.0003f;
};

}  // namespace Engine
