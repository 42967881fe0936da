/*
 * Holds the face and edge connectivity of a mesh and derives from it the outline seen from a
 * light. fromTriangles welds the vertices and fills the faces, edges, planes and positions; serial
 * stores or restores the same arrays and checks their cross references on reading. build then
 * marks the lit faces on their edges and emits each edge with exactly one lit face. Those marks
 * live in the shared record, so two builds on one record must not overlap.
 */
#include "engine/silhouette.h"

#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "util/counted_ref_stream.h"

namespace Engine {

using Util::CPlane;
using Util::CVector;

// --- build ---------------------------------------------------------------------

void CSilhouette::build(int mode, const CVector& light, std::vector<TSilhouetteEdge>& edgeOutput,
                        std::vector<uint16_t>& indexOutput, const CPlane* facePlanes, const CVector* facePositions) {
  edgeOutput.clear();
  indexOutput.clear();
  // lastLitFace needs no reset: it is read only where litCount is 1, and then this build has set
  // it.
  for (CEdge& edge : edges) edge.litCount = 0;
  if (mode != kCapPositions && mode != kCapVertices) return;
  // Replacement arrays are indexed without a size check, with the same face and position numbers
  // as the record's own.
  const CPlane* plane = facePlanes ? facePlanes : planes.data();
  const CVector* position = facePositions ? facePositions : positions.data();

  const int32_t faceCount = int32_t(faces.size());
  for (int32_t i = 0; i < faceCount; ++i) {
    // Written as a negated test so that a NaN counts as unlit, as does a light lying exactly in
    // the plane.
    if (!(plane[i].value(light) > 0.0f)) continue;
    const CFace& face = faces[size_t(i)];
    for (uint16_t e : face.edges) {
      CEdge& edge = edges[e];
      ++edge.litCount;
      edge.lastLitFace = i;
    }
    const uint16_t* set = mode == kCapPositions ? face.positions : face.vertices;
    indexOutput.insert(indexOutput.end(), set, set + 3);
  }
  for (const CEdge& edge : edges) {
    // Between two faces, 0 means both are dark and 2 means both are lit, so only 1 marks the
    // outline. An open border edge with a single face qualifies whenever that face is lit.
    if (edge.litCount != 1) continue;
    // Edge 5 -> 9 belongs to faceA's winding. If the other face is the lit one, its winding
    // crosses the edge the opposite way, so 9 -> 5 is emitted; this relies on neighbouring faces
    // being wound consistently.
    if (edge.lastLitFace == edge.faceA)
      edgeOutput.push_back({position[edge.from], position[edge.to]});
    else
      edgeOutput.push_back({position[edge.to], position[edge.from]});
  }
}

void CSilhouette::getFaceIndices(int set, std::vector<uint16_t>& output) const {
  // Triangles dropped by fromTriangles are absent here, so the result can be shorter than the
  // mesh's own index list.
  output.resize(faces.size() * 3);
  if (set != kCapPositions && set != kCapVertices) return;
  uint16_t* out = output.data();
  for (const CFace& face : faces) {
    const uint16_t* indices = set == kCapPositions ? face.positions : face.vertices;
    out[0] = indices[0];
    out[1] = indices[1];
    out[2] = indices[2];
    out += 3;
  }
}

// The output needs room for getPositionCount() entries; the flag is widened to 32 bits in the
// fourth member.
TShadowVertex* CSilhouette::getPositions(TShadowVertex* output, uint8_t flag) const {
  for (const CVector& p : positions) *output++ = {p.x, p.y, p.z, uint32_t(flag)};
  return output;
}

// --- stored form -----------------------------------------------------------------

namespace {

[[noreturn]] void refuse(const std::string& owner, const std::string& what) {
  throw std::runtime_error("Silhouette of '" + owner + "': " + what);
}

}  // namespace

// One path serves both directions: on reading, each count is replaced by the stored one and the
// array resized before its elements are visited.
void CSilhouette::serial(Util::IMStream& stream, const std::string& owner) {
  stream.serialTag(Util::chunkTag("silh"));
  stream.serialVersion(0);

  uint32_t count = uint32_t(faces.size());
  stream.serialCount(count, sizeof(CFace));
  if (stream.isReading()) faces.assign(count, CFace());
  // Faces travel as one raw block, so changing the members of CFace changes the stored format.
  if (count) stream.serial(faces.data(), size_t(count) * sizeof(CFace));

  count = uint32_t(edges.size());
  // Eight bytes per edge: two u16 and one u32. The working values of a build are not stored.
  stream.serialCount(count, 8);
  if (stream.isReading()) edges.assign(count, CEdge());
  for (CEdge& edge : edges) {
    stream.serial(edge.from);
    stream.serial(edge.to);
    uint32_t faceA = uint32_t(edge.faceA);
    stream.serial(faceA);
    edge.faceA = int32_t(faceA);
    // Compared while still unsigned, so a stored 0xFFFFFFFF is refused and cannot pass as -1. The
    // faces must already be read at this point.
    if (stream.isReading() && faceA >= faces.size()) refuse(owner, "an edge names a face outside the record");
  }

  count = uint32_t(planes.size());
  stream.serialCount(count, 16);
  if (stream.isReading()) {
    // build looks up planes by face number without a bounds check, so the counts have to match.
    if (count != faces.size()) refuse(owner, "plane count differs from the face count");
    planes.assign(count, CPlane());
  }
  for (CPlane& plane : planes) plane.serial(stream);

  count = uint32_t(positions.size());
  stream.serialCount(count, 12);
  if (stream.isReading()) positions.assign(count, CVector());
  for (CVector& position : positions) position.serial(stream);

  // The remaining checks wait until here because positions come last in the record. build indexes
  // with these values unchecked.
  if (!stream.isReading()) return;
  const size_t positionCount = positions.size(), edgeCount = edges.size();
  for (const CEdge& edge : edges)
    if (edge.from >= positionCount || edge.to >= positionCount)
      refuse(owner, "an edge names a position outside the record");
  for (const CFace& face : faces)
    for (int k = 0; k < 3; ++k) {
      if (face.positions[k] >= positionCount) refuse(owner, "a face names a position outside the record");
      if (face.edges[k] >= edgeCount) refuse(owner, "a face names an edge outside the record");
    }
}

// Kept apart from serial because the record does not know the mesh's vertex count; the caller has
// to supply it.
void CSilhouette::checkVertexIndices(uint32_t vertexCount, const std::string& owner) const {
  if (!vertexIndicesBelow(vertexCount)) refuse(owner, "a face names a vertex outside the mesh");
}

bool CSilhouette::vertexIndicesBelow(uint32_t vertexCount) const {
  for (const CFace& face : faces)
    for (uint16_t index : face.vertices)
      if (index >= vertexCount) return false;
  return true;
}

void serialSilhouetteRef(Util::IMStream& stream, CSilhouettePtr& silhouette, const std::string& owner) {
  Util::serialCountedTypedPtr(stream, silhouette,
                              [&owner](Util::IMStream& s, CSilhouette& record) { record.serial(s, owner); });
}

// --- building from triangles -------------------------------------------------------

namespace {

struct TPositionKey {
  uint32_t x, y, z;
  bool operator==(const TPositionKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct TPositionHash {
  // Only spreads the keys over the buckets; on a collision operator== decides, so the weld stays
  // exact.
  size_t operator()(const TPositionKey& k) const {
    uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k.y * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + k.z * 0x94D049BB133111EBull;
    return size_t(h ^ (h >> 32));
  }
};

// Equal positions give equal keys (-0 and +0 alike).
TPositionKey keyOf(const CVector& p) {
  TPositionKey key;
  // Adding +0 turns -0 into +0, which lets the bit patterns be compared directly. Positions that
  // differ in even the last bit stay separate.
  float x = p.x + 0.0f, y = p.y + 0.0f, z = p.z + 0.0f;
  std::memcpy(&key.x, &x, 4);
  std::memcpy(&key.y, &y, 4);
  std::memcpy(&key.z, &z, 4);
  return key;
}

constexpr size_t kMaxIndexed = 65536;  // positions and edges are named by u16

}  // namespace

CSilhouettePtr CSilhouette::fromTriangles(const std::vector<CVector>& vertices, const std::vector<uint16_t>& indices,
                                          bool keepVertexOrder) {
  if (indices.size() % 3 != 0) throw std::invalid_argument("silhouette: index count is not a multiple of three");
  CSilhouettePtr result(new CSilhouette());
  CSilhouette& s = *result;

  // Weld: welded[v] is the set-0 index of vertex v.
  std::vector<uint16_t> welded(vertices.size());
  std::unordered_map<TPositionKey, uint16_t, TPositionHash> positionIndex;
  positionIndex.reserve(vertices.size());
  if (keepVertexOrder) {
    if (vertices.size() > kMaxIndexed) throw std::invalid_argument("silhouette: more than 65,536 positions");
    s.positions = vertices;
  }
  for (size_t v = 0; v < vertices.size(); ++v) {
    size_t next = keepVertexOrder ? v : s.positions.size();
    // emplace keeps an existing entry, so the first vertex at a position names it. For vertices A,
    // A, B the welded indices are 0, 0, 1, or 0, 0, 2 with keepVertexOrder.
    auto found = positionIndex.emplace(keyOf(vertices[v]), uint16_t(next));
    if (found.second && !keepVertexOrder) {
      // The narrowed index stored just above would have wrapped to 0 at 65,536; throwing here
      // keeps it from being used.
      if (next >= kMaxIndexed) throw std::invalid_argument("silhouette: more than 65,536 positions");
      s.positions.push_back(vertices[v]);
    }
    welded[v] = found.first->second;
  }

  std::unordered_map<uint32_t, uint16_t> edgeIndex;  // (smaller, larger) position pair -> edge
  edgeIndex.reserve(indices.size());
  s.faces.reserve(indices.size() / 3);
  s.planes.reserve(indices.size() / 3);
  for (size_t t = 0; t < indices.size(); t += 3) {
    CFace face;
    for (int k = 0; k < 3; ++k) {
      uint16_t v = indices[t + size_t(k)];
      // Checked before welded[v] is read, and also for triangles that are dropped below.
      if (v >= vertices.size()) throw std::invalid_argument("silhouette: an index reaches past the vertices");
      face.vertices[k] = v;
      face.positions[k] = welded[v];
    }
    // A face with two equal positions has no area and no edge of its own.
    if (face.positions[0] == face.positions[1] || face.positions[1] == face.positions[2] ||
        face.positions[0] == face.positions[2])
      continue;
    // Counts kept faces, not input triangles: if the second triangle was dropped, the third
    // becomes face 1.
    const int32_t faceNumber = int32_t(s.faces.size());
    for (int k = 0; k < 3; ++k) {
      uint16_t from = face.positions[k], to = face.positions[(k + 1) % 3];
      // The smaller index goes in the high half, so 5 -> 9 and 9 -> 5 both give 5 * 65,536 + 9 =
      // 327,689 and share one edge.
      uint32_t key = from < to ? (uint32_t(from) << 16 | to) : (uint32_t(to) << 16 | from);
      auto found = edgeIndex.emplace(key, uint16_t(s.edges.size()));
      if (found.second) {
        if (s.edges.size() >= kMaxIndexed) throw std::invalid_argument("silhouette: more than 65,536 edges");
        CEdge edge;
        edge.from = from;
        edge.to = to;
        edge.faceA = faceNumber;
        s.edges.push_back(edge);
      }
      face.edges[k] = found.first->second;
    }
    CPlane plane;
    plane.setFromPoints(vertices[face.vertices[0]], vertices[face.vertices[1]], vertices[face.vertices[2]]);
    // Face and plane are appended together, so both arrays keep the same numbering that build and
    // faceA rely on.
    s.faces.push_back(face);
    s.planes.push_back(plane);
  }
  return result;
}

}  // namespace Engine
