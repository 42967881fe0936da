// The connectivity of a mesh for stencil shadow volumes: its triangles (two
// index sets: welded positions and the mesh's own vertices), every edge
// once, one plane per face and the welded positions. `build` finds, for one
// light position, the faces that face the light (the front cap) and the
// silhouette edges, oriented as seen from the lit face. Shared by id between
// the meshes and merged instances that name it, so it is counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "util/geometry.h"
#include "util/ref_counter.h"
#include "util/stream.h"

namespace Engine {

class CSilhouette;
using CSilhouettePtr = Util::CSmartPtr<CSilhouette>;

class CSilhouette : public Util::CRefCounter {
 public:
  struct CEdge {
    uint16_t from = 0, to = 0;  // position indices, in the winding of faceA
    int32_t litCount = 0;       // working value of a build
    int32_t faceA = 0;          // the face in whose winding the edge runs from -> to
    int32_t lastLitFace = -1;   // working value of a build
  };
  // Stored as nine u16 in member order; the layout is the stored record.
  struct CFace {
    uint16_t positions[3];  // set 0: indices into positions
    uint16_t vertices[3];   // set 1: indices into the mesh's vertices
    uint16_t edges[3];
  };
  static_assert(sizeof(CFace) == 18, "a face is nine u16, as stored");

  // build modes: which index set the front cap is written in
  static constexpr int kCapPositions = 0;
  static constexpr int kCapVertices = 1;

  std::vector<CEdge> edges;
  std::vector<CFace> faces;
  std::vector<Util::CPlane> planes;  // one per face
  std::vector<Util::CVector> positions;

  // Fills edgeOutput with the silhouette edges and indexOutput with the lit
  // faces' indices of the set `mode` names (any other mode: nothing). A face
  // is lit when its plane's value at light is > 0. facePlanes and
  // facePositions (null: the record's own) replace the planes and positions;
  // they must match the record's counts.
  void build(int mode, const Util::CVector& light, std::vector<TSilhouetteEdge>& edgeOutput,
             std::vector<uint16_t>& indexOutput, const Util::CPlane* facePlanes = nullptr,
             const Util::CVector* facePositions = nullptr);
  // Resizes output to three indices per face and fills it with set 0 or 1;
  // any other set leaves it resized and unfilled.
  void getFaceIndices(int set, std::vector<uint16_t>& output) const;
  // Writes every position with the flag byte; returns the end of the output.
  TShadowVertex* getPositions(TShadowVertex* output, uint8_t flag) const;
  uint32_t getPositionCount() const { return uint32_t(positions.size()); }

  // 'silh': tag, version 0, faces, edges (from, to, u32 faceA), planes,
  // positions. Reading refuses (runtime_error naming owner) indices outside
  // the record's arrays and a plane count other than the face count.
  void serial(Util::IMStream& stream, const std::string& owner);
  // Throws runtime_error (naming owner) when a set-1 index reaches
  // vertexCount or beyond.
  void checkVertexIndices(uint32_t vertexCount, const std::string& owner) const;
  // True when every set-1 index is below vertexCount.
  bool vertexIndicesBelow(uint32_t vertexCount) const;

  // Builds the record from an indexed triangle list (three indices per
  // face into vertices). Positions are welded by exact equality; each
  // undirected edge is kept once, faceA being the first face that uses it
  // (its from -> to running in that face's winding); planes go through each
  // face so that its front (clockwise as seen) is lit. With keepVertexOrder
  // the positions are the vertices themselves (set 0 names the first vertex
  // of each welded position), so skinned positions can replace them.
  // Throws invalid_argument when an index reaches the vertex count or more
  // than 65,536 positions or edges result.
  static CSilhouettePtr fromTriangles(const std::vector<Util::CVector>& vertices, const std::vector<uint16_t>& indices,
                                      bool keepVertexOrder = false);
};

// A counted silhouette reference on a stream ('mesh', 'mshi'): a 64-bit id
// (0 = none); at its first occurrence the 'silh' record follows; later ones
// share the record already read.
void serialSilhouetteRef(Util::IMStream& stream, CSilhouettePtr& silhouette, const std::string& owner);

}  // namespace Engine
