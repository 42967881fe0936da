// The geometry of stencil shadow volumes and of the coverage wedges, written
// on the CPU into the light's streamed buffers. A caster's volume is its
// silhouette edges extruded away from the light (side quads), its lit faces
// (near cap, drawn from its own vertices) and the same faces pushed out
// (far cap, the near cap under the far-cap matrix).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/instance.h"
#include "util/matrix.h"

namespace Engine {

// One indexed draw: first index, base vertex, triangles.
struct TShadowRange {
  uint32_t firstIndex = 0;
  uint32_t baseVertex = 0;
  uint32_t triangleCount = 0;
};

// The ranges of the casters of one volume draw. The three vectors are kept
// between frames, so a warm frame allocates nothing.
class CShadowVolumeGeometry {
 public:
  // Empties the ranges and sizes the matrices to casterCount.
  void reset(size_t casterCount);
  // Vertices and indices one caster adds.
  static void countCaster(size_t edgeCount, size_t capIndexCount, uint32_t& vertices, uint32_t& indices);
  // world x (150 on the diagonal, translation -149 L): the near cap's
  // vertices put where the sides end.
  static Util::CMatrix34 farCapMatrix(const Util::CMatrix34& world, const Util::CVector& light);
  // Writes caster c's side quads (p0, p1 and both pushed out; triangles
  // (q+2, q+1, q), (q+2, q+3, q+1)) and then its cap indices, advancing the
  // cursors; the side quads are split into ranges of at most 16,384 edges,
  // each with its own base vertex, so their 16-bit indices never wrap.
  void writeCaster(size_t c, const Util::CVector& light, const Util::CMatrix34& world,
                   const std::vector<TSilhouetteEdge>& edges, const std::vector<uint16_t>& capIndices,
                   Util::CVector* vertices, uint16_t* indices, uint32_t& vertexCursor, uint32_t& indexCursor);

  // The side ranges of caster c: [sideBegin(c), sideEnd(c)) of sideRanges.
  uint32_t sideBegin(size_t c) const { return c == 0 ? 0 : m_sideEnds[c - 1]; }
  uint32_t sideEnd(size_t c) const { return m_sideEnds[c]; }
  const std::vector<TShadowRange>& sideRanges() const { return m_sides; }
  const TShadowRange& capRange(size_t c) const { return m_caps[c]; }
  const Util::CMatrix34& farCap(size_t c) const { return m_farCaps[c]; }

 private:
  std::vector<TShadowRange> m_sides;
  std::vector<uint32_t> m_sideEnds;  // per caster: one past its last side range
  std::vector<TShadowRange> m_caps;
  std::vector<Util::CMatrix34> m_farCaps;
};

// One edge's coverage wedge: 9 vertices and 14 triangles with indices local
// to them. run 0 bends the outer rim one way (- c), run 1 the other (+ c).
// light, p0, p1 in the caster's space; sourceRadius > 0.
void buildCoverageWedge(const Util::CVector& light, const Util::CVector& p0, const Util::CVector& p1,
                        float sourceRadius, int run, Util::CVector* vertices, uint16_t* indices);

}  // namespace Engine
