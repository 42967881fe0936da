// The per-frame range lists of the static batches: per row, one list per
// part of the positions of the ranges submitted this frame. Held by the
// render context's list sets; sized by CStaticBatches::reserveRanges, filled
// by submitRange and emptied by drawRow.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/mesh_limits.h"

namespace Engine {

// The ranges of one part submitted this frame and their summed index count.
struct CStaticBatchRangeList {
  std::vector<uint32_t> positions;
  uint32_t total = 0;
  void clear() {
    positions.clear();
    total = 0;
  }
};

// The per-frame lists of every row: one list per part of that row.
struct CStaticBatchRanges {
  std::vector<CStaticBatchRangeList> rows[TMeshLimits::kBatchRows];
  // Empties every list, keeping one per part.
  void clear() {
    for (std::vector<CStaticBatchRangeList>& row : rows)
      for (CStaticBatchRangeList& list : row) list.clear();
  }
};

}  // namespace Engine
