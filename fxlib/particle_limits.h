// Limits of the particle renderers, in one place.
#pragma once

#include <cstdint>

namespace FXLIB {

struct CPSRendererLimits {
  // Quads drawn per batch: the capacity of the constant texture coordinates
  // written once into the shared quad buffers and of the per-batch value arrays.
  static constexpr uint32_t kQuadBatch = 800;
  // Vertices of one ribbon batch (several ribbons, or one larger ribbon alone).
  static constexpr uint32_t kRibbonBatchVertices = 512;
  // Indices are 16-bit: no draw addresses a vertex beyond this one.
  static constexpr uint32_t kMaxIndexedVertex = 65535;
  // A level-of-detail step other than 1.0 samples the elements through 16.16
  // positions that must stay below 2^32: it is used only while the located
  // holds fewer elements than this; with more, the first elements are drawn.
  static constexpr uint32_t kMaxSampledElements = 65536;
  // Trail settings read from files are brought into these bounds.
  static constexpr uint32_t kMaxTrailSegments = 256;
  static constexpr float kMinSegmentDuration = 1e-4f;
  // Trail slots reserved beyond the current elements' (about 12 MB).
  static constexpr uint64_t kMaxTrailSlotsAhead = uint64_t(1) << 20;
  // Shared face rotations.
  static constexpr uint32_t kMaxSharedRotations = 4096;
  // Per-element arrays reserve room for at most this many elements beyond the
  // current ones (a capacity read from a damaged file cannot reserve
  // gigabytes); they grow on demand past it.
  static constexpr uint32_t kMaxRoomAhead = 65536;
};

}  // namespace FXLIB
