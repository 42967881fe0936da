/*
 * Computes shadow geometry on the CPU into arrays the caller supplies. reset sizes the per-caster
 * records, countCaster adds up the space needed, and writeCaster then fills the arrays caster by
 * caster, with two shared cursors carrying on from one caster to the next. The ranges and far-cap
 * matrices stored on the way describe what to draw. Coverage wedges are built one edge at a time
 * and touch none of that state.
 */
#include "engine/shadow_volumes.h"

#include <algorithm>
#include <cmath>

#include "engine/shadow_limits.h"

namespace Engine {

using Util::CMatrix34;
using Util::CVector;

namespace {

constexpr float kExtrusion = TShadowLimits::kExtrusion;

// Scales the distance from the light: at an extrusion of 150, a point 2 units away ends 300 units
// away on the same ray.
CVector extrude(const CVector& light, const CVector& p) { return light + (p - light) * kExtrusion; }

// Unit length; a zero vector stays zero.
CVector normalized(const CVector& v) {
  const float length = v.norm();
  return length > 0.0f ? v * (1.0f / length) : v;
}

}  // namespace

void CShadowVolumeGeometry::reset(size_t casterCount) {
  m_sides.clear();
  m_sideEnds.assign(casterCount, 0);
  m_caps.assign(casterCount, TShadowRange());
  // Old matrices are not cleared, so an entry is valid only once writeCaster has set it.
  m_farCaps.resize(casterCount);
}

// Adds to the totals instead of setting them, so the caller starts both at zero and sums over its
// casters.
void CShadowVolumeGeometry::countCaster(size_t edgeCount, size_t capIndexCount, uint32_t& vertices, uint32_t& indices) {
  vertices += uint32_t(edgeCount) * TShadowLimits::kSideVerticesPerEdge;
  indices += uint32_t(edgeCount) * TShadowLimits::kSideIndicesPerEdge + uint32_t(capIndexCount);
}

CMatrix34 CShadowVolumeGeometry::farCapMatrix(const CMatrix34& world, const CVector& light) {
  CMatrix34 push;
  push.setScale(CVector(kExtrusion, kExtrusion, kExtrusion));
  // With 150 this maps p to 150 p - 149 L, which is extrude written as a matrix; the two must
  // agree or the far cap parts from the sides.
  push.setTrans(light * (1.0f - kExtrusion));
  return CMatrix34::multiply(world, push);
}

void CShadowVolumeGeometry::writeCaster(size_t c, const CVector& light, const CMatrix34& world,
                                        const std::vector<TSilhouetteEdge>& edges,
                                        const std::vector<uint16_t>& capIndices, CVector* vertices, uint16_t* indices,
                                        uint32_t& vertexCursor, uint32_t& indexCursor) {
  m_farCaps[c] = farCapMatrix(world, light);
  const uint32_t casterVertexStart = vertexCursor;
  // 20,000 edges become ranges of 16,384 and 3,616. A full range uses local vertices 0 to 65,535,
  // the whole reach of a 16-bit index.
  for (size_t first = 0; first < edges.size(); first += TShadowLimits::kMaxEdgesPerSideRange) {
    const size_t count = std::min<size_t>(edges.size() - first, TShadowLimits::kMaxEdgesPerSideRange);
    TShadowRange range;
    range.firstIndex = indexCursor;
    range.baseVertex = vertexCursor;
    range.triangleCount = uint32_t(count) * 2;
    CVector* v = vertices + vertexCursor;
    uint16_t* i = indices + indexCursor;
    for (size_t e = 0; e < count; ++e) {
      const TSilhouetteEdge& edge = edges[first + e];
      v[0] = edge.a;
      v[1] = edge.b;
      v[2] = extrude(light, edge.a);
      v[3] = extrude(light, edge.b);
      v += 4;
      const uint16_t q = uint16_t(e * 4);
      i[0] = uint16_t(q + 2);
      i[1] = uint16_t(q + 1);
      i[2] = q;
      i[3] = uint16_t(q + 2);
      i[4] = uint16_t(q + 3);
      i[5] = uint16_t(q + 1);
      i += 6;
    }
    // The loop above steps by 4 vertices and 6 indices, so these constants must keep those values.
    vertexCursor += uint32_t(count) * TShadowLimits::kSideVerticesPerEdge;
    indexCursor += uint32_t(count) * TShadowLimits::kSideIndicesPerEdge;
    m_sides.push_back(range);
  }
  // Casters must be written in ascending order without gaps, because caster c's ranges begin where
  // those of c - 1 end. A caster without edges gets an empty span.
  m_sideEnds[c] = uint32_t(m_sides.size());

  TShadowRange& cap = m_caps[c];
  cap.firstIndex = indexCursor;
  cap.baseVertex = casterVertexStart;
  cap.triangleCount = uint32_t(capIndices.size() / 3);
  std::copy(capIndices.begin(), capIndices.end(), indices + indexCursor);
  indexCursor += uint32_t(capIndices.size());
}

void buildCoverageWedge(const CVector& light, const CVector& p0, const CVector& p1, float sourceRadius, int run,
                        CVector* vertices, uint16_t* indices) {
  const float d0 = (p0 - light).norm(), d1 = (p1 - light).norm();
  const bool nearFirst = d0 < d1;
  CVector m;
  // m lies on the farther endpoint's ray at the geometric mean of both distances: for 1 and 4 the
  // factor is 0.5, giving distance 2.
  if (nearFirst)
    m = light + (p1 - light) * std::sqrt(d0 / d1);
  else
    m = d0 > 0.0f ? light + (p0 - light) * std::sqrt(d1 / d0) : light;
  const CVector a = nearFirst ? p0 : m;
  const CVector b = nearFirst ? m : p1;
  // Runs from b towards a with the source radius as length; if both coincide it is zero, and so is
  // c.
  const CVector e = normalized(a - b) * sourceRadius;
  const CVector n = normalized((a + b) * 0.5f - light);
  const CVector c = CVector::cross(n, e) * (run == 0 ? -1.0f : 1.0f);

  vertices[0] = m;
  vertices[1] = p0;
  vertices[2] = p1;
  vertices[3] = extrude(light, p0);
  vertices[4] = extrude(light, p1);
  vertices[5] = a + (a - light + e) * kExtrusion;
  vertices[6] = b + (b - light - e) * kExtrusion;
  vertices[7] = a + (a - light + e + c) * kExtrusion;
  vertices[8] = b + (b - light - e + c) * kExtrusion;

  // f is the index of a, and 2 - 2 * f that of b: 1 and 0 when p0 is nearer, otherwise 0 and 2.
  // This keeps one list usable for both cases.
  const uint16_t f = nearFirst ? 1 : 0;
  const uint16_t list[TShadowLimits::kWedgeIndices] = {
      0,
      2,
      1,  //
      1,
      2,
      4,  //
      1,
      4,
      3,  //
      f,
      uint16_t(f ? 3 : 1),
      5,  //
      uint16_t(f ? 1 : 5),
      uint16_t(f ? 5 : 1),
      uint16_t(f ? 7 : 3),  //
      0,
      uint16_t(f + 5),
      uint16_t(f ? 2 : 7),  //
      2,
      6,
      4,  //
      uint16_t(2 - 2 * f),
      8,
      6,  //
      f,
      7,
      8,  //
      f,
      8,
      uint16_t(2 - 2 * f),  //
      5,
      3,
      7,  //
      3,
      8,
      7,  //
      3,
      4,
      8,  //
      4,
      6,
      8,
  };
  std::copy(list, list + TShadowLimits::kWedgeIndices, indices);
}

}  // namespace Engine
