// The marching-cubes case table of the metaball systems, built from 22
// canonical corner configurations and the symmetries of the cube. Corner i of
// a cell is the sample at (x + (i & 1), y + ((i >> 1) & 1), z + ((i >> 2) & 1));
// bit i of a mask is set when corner i lies above the iso level.
#pragma once

#include <cstdint>

namespace Engine {

// One mask's entry: the canonical class (0 to 22, no 9), the cell corner
// each canonical corner stands for, and whether the symmetry mirrors (the
// triangles' winding is then reversed).
struct TMetaballCase {
  int32_t cls = 0;
  int32_t cornerMap[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  uint8_t flip = 0;
};

// The edges one mask emits, ready to walk: for each vertex, in emitted order
// (three a triangle), the two cell corners its edge joins.
struct TMetaballEdges {
  static constexpr int kMaxVertices = 15;  // five triangles
  uint8_t count = 0;
  uint8_t a[kMaxVertices] = {};
  uint8_t b[kMaxVertices] = {};
};

class CMetaballCaseTable {
 public:
  static constexpr int kNumMasks = 256;
  static constexpr int kNumClasses = 23;

  // Searches every mask's symmetry and expands its triangles.
  CMetaballCaseTable();

  const TMetaballCase& entry(int mask) const { return m_cases[mask]; }
  const TMetaballEdges& edges(int mask) const { return m_edges[mask]; }

  // The process-wide table (built on first use).
  static const CMetaballCaseTable& get();

 private:
  TMetaballCase m_cases[kNumMasks];
  TMetaballEdges m_edges[kNumMasks];
};

}  // namespace Engine
