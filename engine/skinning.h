// CPU skinning: vertices weighted to bones are moved by their bones' matrices
// into a destination array of the same layout. The skin groups partition the
// vertex array in order; each group is a run of vertices that share up to
// four bones, with one weight per bone and vertex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver3d/vertex_format.h"
#include "util/matrix.h"
#include "util/vector.h"

namespace Util {
class IMStream;
}

namespace Engine {

// One run of consecutive vertices that share the same bones.
struct CSkinGroup {
  uint32_t boneCount = 0;      // 1 to 4 once read
  uint16_t bones[4] = {};      // indices into the instance's bone list; past boneCount ignored
  uint32_t reserved = 0;       // stored and read back, used by nothing
  std::vector<float> weights;  // boneCount weights per vertex, vertex after vertex

  uint32_t getVertexCount() const { return boneCount ? uint32_t(weights.size() / boneCount) : 0; }

  // u32 boneCount, boneCount x u16 bones, u32 reserved, u32 weight count,
  // the weights. Reading refuses (std::runtime_error) a boneCount outside 1
  // to 4 and a weight count that is not a multiple of it.
  void serial(Util::IMStream& stream);
};

// What skinning reads of one bone: its pivot world matrix (positions; its
// rotation part moves tangents) and the transpose of that rotation's inverse
// (normals).
struct TBoneTransform {
  Util::CMatrix34 matrix;
  Util::CMatrix3 normalMatrix;
};

// Where the skinned elements lie in a vertex. The position comes first;
// the normal and the tangent (texture-coordinate set 0 when it holds at
// least three floats; a shorter set is copied like any other element) are
// -1 when the format lacks them.
struct TSkinLayout {
  uint32_t vertexSize = 0;
  int32_t normalOffset = -1;
  int32_t tangentOffset = -1;

  // The layout of a format; throws std::invalid_argument for a format that
  // cannot be skinned (no position, or no valid layout).
  static TSkinLayout of(Driver3D::TVertexFormat format);
};

// Skins vertexCount vertices from source into destination (both in the
// layout): every vertex is copied, then the position, normal and tangent of
// each vertex the groups cover are replaced by the weighted sums of their
// bones' transforms (normal and tangent normalised unless zero). Vertices
// past the groups keep their source values. positions, when not null,
// receives every vertex's skinned position. The groups must cover at most
// vertexCount vertices and name only bones below boneCount (checked by the
// callers once; here they are trusted).
void skinVertices(const TSkinLayout& layout, const uint8_t* source, uint8_t* destination, uint32_t vertexCount,
                  const std::vector<CSkinGroup>& groups, const TBoneTransform* bones, Util::CVector* positions);

// The number of vertices the groups cover.
uint64_t countSkinnedVertices(const std::vector<CSkinGroup>& groups);

}  // namespace Engine
