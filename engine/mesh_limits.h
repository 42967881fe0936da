// The limits of meshes, skinning and static batches, in one table.
#pragma once

#include <cstdint>

namespace Engine {

struct TMeshLimits {
  // Bones that weight one vertex of a skin group.
  static constexpr uint32_t kMaxBonesPerVertex = 4;
  // Entries of the bone palette the skinning vertex programs declare; an
  // instance with more bones skins on the CPU.
  static constexpr uint32_t kPaletteSize = 40;
  // Rows of the static batches: 0 depth and override, 1 base, 2 and 3 light
  // passes, 4 transparent.
  static constexpr uint32_t kBatchRows = 5;
  // Light-pass shader slots of a batch part, one per shadow mode.
  static constexpr uint32_t kBatchShaderSlots = 9;
  // Index buffers a part keeps of the ranges it drew last (a row is drawn
  // from two lists in a frame: the depth pass's and the coordinate
  // pre-pass's).
  static constexpr uint32_t kBatchDrawnRangeSlots = 2;
  // Vertices one 16-bit index range can address (baking splits parts there).
  static constexpr uint32_t kMaxPartVertices = 65536;
};

}  // namespace Engine
