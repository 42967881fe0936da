// Silhouettes: the builder, build (front caps and oriented silhouette edges),
// the 'silh' record with its refusals, and sharing between meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/mesh.h"
#include "engine/silhouette.h"
#include "mesh_fixtures.h"
#include "util/memory_stream.h"

namespace {

using Engine::CSilhouette;
using Engine::CSilhouettePtr;
using Engine::TSilhouetteEdge;
using Util::CVector;

// The cube [-1, 1]^3 as 24 vertices (four per face, as a mesh with face
// normals stores it) and 12 triangles, clockwise as seen from outside.
struct TCube {
  std::vector<CVector> vertices;
  std::vector<uint16_t> indices;
  TCube() {
    // Per face: outward axis and two in-face axes with u x v = -outward, so
    // (0, 1, 2) runs clockwise as seen from outside.
    const CVector axes[6][3] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& face : axes) {
      const uint16_t base = uint16_t(vertices.size());
      const CVector &n = face[0], &u = face[1], &v = face[2];
      vertices.push_back(n - u - v);
      vertices.push_back(n - u + v);
      vertices.push_back(n + u + v);
      vertices.push_back(n + u - v);
      for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(base + i));
    }
  }
};

// Every emitted edge runs in the winding of some lit face.
bool edgesRunInLitWinding(const CSilhouette& s, const std::vector<TSilhouetteEdge>& edges,
                          const std::vector<uint16_t>& cap) {
  for (const TSilhouetteEdge& edge : edges) {
    bool found = false;
    for (size_t t = 0; t < cap.size(); t += 3)
      for (int k = 0; k < 3; ++k)
        if (s.positions[cap[t + size_t(k)]] == edge.a && s.positions[cap[t + size_t((k + 1) % 3)]] == edge.b)
          found = true;
    if (!found) return false;
  }
  return true;
}

TEST(Silhouette, BuilderWeldsAClosedCubeIntoTwelveFacesAndEighteenEdges) {
  TCube cube;
  CSilhouettePtr s = CSilhouette::fromTriangles(cube.vertices, cube.indices);
  EXPECT_EQ(s->faces.size(), 12u);
  EXPECT_EQ(s->planes.size(), 12u);
  EXPECT_EQ(s->edges.size(), 18u);
  EXPECT_EQ(s->positions.size(), 8u);
  // Closed: every edge belongs to exactly two faces, and faceA runs from -> to.
  std::vector<int> uses(s->edges.size(), 0);
  for (size_t f = 0; f < s->faces.size(); ++f)
    for (int k = 0; k < 3; ++k) {
      const CSilhouette::CEdge& edge = s->edges[s->faces[f].edges[k]];
      ++uses[s->faces[f].edges[k]];
      if (edge.faceA == int32_t(f)) {
        EXPECT_EQ(edge.from, s->faces[f].positions[k]);
        EXPECT_EQ(edge.to, s->faces[f].positions[(k + 1) % 3]);
      }
    }
  for (int n : uses) EXPECT_EQ(n, 2);
  // Set 1 keeps the mesh's own indices.
  std::vector<uint16_t> set1;
  s->getFaceIndices(1, set1);
  EXPECT_EQ(set1, cube.indices);
  // Kept vertex order (skinned meshes): one position per vertex, same edges.
  CSilhouettePtr kept = CSilhouette::fromTriangles(cube.vertices, cube.indices, true);
  EXPECT_EQ(kept->positions.size(), 24u);
  EXPECT_EQ(kept->edges.size(), 18u);
}

TEST(Silhouette, BuildFindsTheFrontCapAndTheSilhouetteEdges) {
  TCube cube;
  CSilhouettePtr s = CSilhouette::fromTriangles(cube.vertices, cube.indices);
  struct TCase {
    const char* what;
    CVector light;
    size_t capTriangles, edges;
  } const kCases[] = {
      {"outside one face", {5, 0, 0}, 2, 4},
      {"in the plane of +x, above +y", {1, 5, 0}, 2, 4},  // strictly greater than zero lights
      {"outside a corner", {5, 5, 5}, 6, 6},
      {"outside an edge", {5, 5, 0}, 4, 6},
      {"inside", {0, 0, 0}, 0, 0},
  };
  std::vector<TSilhouetteEdge> edges;
  std::vector<uint16_t> cap;
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.what);
    s->build(CSilhouette::kCapPositions, c.light, edges, cap);
    EXPECT_EQ(cap.size(), 3 * c.capTriangles);
    EXPECT_EQ(edges.size(), c.edges);
    EXPECT_TRUE(edgesRunInLitWinding(*s, edges, cap));
  }
  // Mode 1 writes the vertex indices of the same faces; other modes nothing.
  s->build(CSilhouette::kCapVertices, CVector(5, 0, 0), edges, cap);
  EXPECT_EQ(cap, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
  s->build(2, CVector(5, 0, 0), edges, cap);
  EXPECT_TRUE(cap.empty());
  EXPECT_TRUE(edges.empty());
}

TEST(Silhouette, OpenBorderEdgesShowFromTheLitSideOnly) {
  const std::vector<CVector> v{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
  // Two triangles sharing the edge 1-2, facing -z (clockwise seen from -z).
  CSilhouettePtr s = CSilhouette::fromTriangles(v, {0, 1, 2, 2, 1, 3});
  ASSERT_EQ(s->edges.size(), 5u);
  std::vector<TSilhouetteEdge> edges;
  std::vector<uint16_t> cap;
  s->build(0, CVector(0.5f, 0.5f, -3), edges, cap);
  EXPECT_EQ(edges.size(), 4u);  // the shared edge is lit twice
  EXPECT_TRUE(edgesRunInLitWinding(*s, edges, cap));
  s->build(0, CVector(0.5f, 0.5f, 3), edges, cap);
  EXPECT_TRUE(edges.empty());
}

TEST(Silhouette, SkinnedPositionsAndPlanesLeaveTheRecordUntouched) {
  TCube cube;
  CSilhouettePtr s = CSilhouette::fromTriangles(cube.vertices, cube.indices);
  const std::vector<CVector> ownPositions = s->positions;
  // The cube moved by +10 on x.
  std::vector<CVector> moved = s->positions;
  for (CVector& p : moved) p.x += 10;
  std::vector<Util::CPlane> planes = s->planes;
  for (Util::CPlane& plane : planes) plane.d -= plane.normal.x * 10;
  std::vector<TSilhouetteEdge> edges;
  std::vector<uint16_t> cap;
  s->build(0, CVector(15, 0, 0), edges, cap, planes.data(), moved.data());
  ASSERT_EQ(edges.size(), 4u);
  for (const TSilhouetteEdge& e : edges) EXPECT_EQ(e.a.x, 11.0f);
  EXPECT_EQ(s->positions, ownPositions);
  s->build(0, CVector(15, 0, 0), edges, cap);
  EXPECT_EQ(edges.size(), 4u);  // the record's own planes: lit from outside +x too
  for (const TSilhouetteEdge& e : edges) EXPECT_EQ(e.a.x, 1.0f);
}

TEST(Silhouette, PositionsCarryTheFlagWord) {
  TCube cube;
  CSilhouettePtr s = CSilhouette::fromTriangles(cube.vertices, cube.indices);
  std::vector<Engine::TShadowVertex> out(s->getPositionCount());
  EXPECT_EQ(s->getPositions(out.data(), 0xab), out.data() + out.size());
  EXPECT_EQ(out[3].x, s->positions[3].x);
  EXPECT_EQ(out[3].flag, 0xabu);
  std::vector<uint16_t> indices{7};
  s->getFaceIndices(5, indices);
  EXPECT_EQ(indices.size(), 36u);
}

std::vector<uint8_t> writeRecord(CSilhouette& s) {
  Util::CMemoryStream out(true);
  s.serial(out, "t");
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  return bytes;
}

void readRecord(CSilhouette& s, std::vector<uint8_t> bytes) {
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  s.serial(in, "t");
}

TEST(Silhouette, RecordRoundTripsAndRefusesIndicesOutsideItself) {
  TCube cube;
  CSilhouettePtr s = CSilhouette::fromTriangles(cube.vertices, cube.indices);
  const std::vector<uint8_t> bytes = writeRecord(*s);
  // tag, version, 12 faces of 18 bytes, 18 edges of 8, 12 planes of 16, 8 positions of 12
  EXPECT_EQ(bytes.size(), 4u + 1 + 4 + 12 * 18 + 4 + 18 * 8 + 4 + 12 * 16 + 4 + 8 * 12);
  CSilhouette read;
  readRecord(read, bytes);
  EXPECT_EQ(writeRecord(read), bytes);
  std::vector<TSilhouetteEdge> edges;
  std::vector<uint16_t> cap;
  read.build(0, CVector(5, 0, 0), edges, cap);
  EXPECT_EQ(edges.size(), 4u);

  const size_t faces = 5 + 4, edgesAt = faces + 12 * 18 + 4, planeCountAt = edgesAt + 18 * 8;
  struct TCase {
    const char* what;
    size_t offset;
    std::vector<uint8_t> value;
  } const kCases[] = {
      {"face position at the position count", faces, {8, 0}},
      {"face edge at the edge count", faces + 12, {18, 0}},
      {"edge from at the position count", edgesAt, {8, 0}},
      {"edge faceA at the face count", edgesAt + 4, {12, 0, 0, 0}},
      {"plane count not the face count", planeCountAt, {11, 0, 0, 0}},
      {"face count beyond the bytes", 5, {0xff, 0xff, 0xff, 0x0f}},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> broken = bytes;
    std::copy(c.value.begin(), c.value.end(), broken.begin() + long(c.offset));
    CSilhouette refused;
    EXPECT_THROW(readRecord(refused, broken), std::runtime_error);
  }
  std::vector<uint8_t> newer = bytes;
  newer[4] = 1;
  CSilhouette refused;
  EXPECT_THROW(readRecord(refused, newer), Util::EVersionException);
}

// Two meshes naming one silhouette id share one record, held by both.
TEST(Silhouette, MeshesShareOneRecordById) {
  TCube cube;
  CSilhouettePtr shared = CSilhouette::fromTriangles(cube.vertices, cube.indices);
  std::vector<uint8_t> vertexBytes(cube.vertices.size() * 12);
  std::memcpy(vertexBytes.data(), cube.vertices.data(), vertexBytes.size());
  Util::CSmartPtr<Engine::CMesh> a(new Engine::CMesh), b(new Engine::CMesh);
  for (Engine::CMesh* mesh : {a.get(), b.get()}) {
    mesh->setVertices(Driver3D::kFormatPosition, 24, vertexBytes);
    mesh->setSilhouette(shared.get());
  }
  Util::CMemoryStream out(true);
  a->serial(out);
  b->serial(out);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);

  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  Util::CSmartPtr<Engine::CMesh> ra(new Engine::CMesh), rb(new Engine::CMesh);
  ra->serial(in);
  rb->serial(in);
  ASSERT_NE(ra->getSilhouette(), nullptr);
  EXPECT_EQ(ra->getSilhouette(), rb->getSilhouette());
  EXPECT_EQ(ra->getSilhouette()->edges.size(), 18u);
  ra = nullptr;  // the other mesh keeps the record
  std::vector<TSilhouetteEdge> edges;
  std::vector<uint16_t> cap;
  rb->buildSilhouette(1, CVector(0, 0, 5), edges, cap);
  EXPECT_EQ(cap.size(), 6u);

  // A set-1 index past the mesh's vertices is refused.
  Util::CSmartPtr<Engine::CMesh> small(new Engine::CMesh);
  small->setVertices(Driver3D::kFormatPosition, 23, std::vector<uint8_t>(vertexBytes.begin(), vertexBytes.end() - 12));
  small->setSilhouette(shared.get());
  const std::vector<uint8_t> smallBytes = MeshTest::writeObject(*small);
  Util::CSmartPtr<Engine::CMesh> refused(new Engine::CMesh);
  EXPECT_THROW(MeshTest::readObject(*refused, smallBytes), std::runtime_error);
}

}  // namespace
