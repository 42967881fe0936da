// The objects of the shadow scenes drawn on the Wine device (the scene test
// and the shadow benchmarks): a lit quad, a quad that casts shadows with its
// silhouette and the position buffer its volumes' caps are drawn from, and a
// closed box mesh.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "driver3d/driver.h"
#include "driver3d/vertex_format.h"
#include "engine/mesh.h"
#include "engine/silhouette.h"
#include "engine/silhouette_builder.h"
#include "engine/tests/test_quad.h"

namespace BackendTest {

// The quad as a lit surface.
class CShadowLitQuad : public EngineTest::CQuadInstance {
 public:
  using CQuadInstance::CQuadInstance;
  bool isLightable(Engine::CSceneRenderContext&) override { return true; }
  bool needsAmbientPass(Engine::CSceneRenderContext&) override { return true; }
};

// The occluder: a lit quad that casts, its silhouette from its two triangles
// (front towards -z, where the light is), caps from a buffer of its corners
// in the quad's vertex order.
class CShadowOccluder : public CShadowLitQuad {
 public:
  CShadowOccluder(Driver3D::IDriver& driver, Engine::CMaterialBase* material, const std::string& name = "occluder.")
      : CShadowLitQuad(name, material) {
    const std::vector<Util::CVector> corners{{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    silhouette = Engine::CSilhouette::fromTriangles(corners, {2, 0, 1, 2, 1, 3});
    positions = driver.createVertexBuffer(Driver3D::kFormatPosition, 4, Driver3D::IDriver::kUsageManaged);
    std::memcpy(positions->lock(0), corners.data(), corners.size() * sizeof(Util::CVector));
    positions->unlock();
  }
  ~CShadowOccluder() override { delete positions; }
  bool canCastShadow() const override { return true; }
  void computeSilhouette(int mode, Engine::CSceneRenderContext&, const Util::CVector& light,
                         std::vector<Engine::TSilhouetteEdge>& edges, std::vector<uint16_t>& caps) override {
    silhouette->build(mode, light, edges, caps);
  }
  void bindVertexBuffer(Engine::CSceneRenderContext& context, uint32_t& baseVertex) override {
    context.driver->setVertexBuffer(positions);
    baseVertex = 0;
  }
  Engine::CSilhouettePtr silhouette;
  Driver3D::IVertexBuffer* positions = nullptr;
};

// A closed box of half size `half` about the origin: 24 vertices (each face
// its own four, so that the corners are split by their normals; position,
// normal, tangent), each face one strip of two triangles running clockwise
// seen from outside, with the silhouette record the scene writer builds from
// them.
inline Util::CSmartPtr<Engine::CMesh> boxMesh(float half, Engine::CMaterialBase* material) {
  using namespace Driver3D;
  const TVertexFormat format = kFormatPosition | kFormatNormal | texCoordCountFormat(1) | texCoordSetFormat(0, 3);
  const uint32_t size = getVertexSize(format);
  // Per face: outward normal n and axes u, v with u x v = -n, so that the
  // strip below runs clockwise seen from outside.
  const Util::CVector faces[6][3] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
                                     {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                                     {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
  const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  std::vector<uint8_t> data(24 * size_t(size), 0);
  Engine::CPrimitiveSet set;
  for (uint16_t f = 0; f < 6; ++f) {
    const Util::CVector &n = faces[f][0], &u = faces[f][1], &v = faces[f][2];
    for (int k = 0; k < 4; ++k) {
      const Util::CVector p = (n + u * corners[k][0] + v * corners[k][1]) * half;
      uint8_t* out = &data[(4 * f + k) * size_t(size)];
      std::memcpy(out + getVertexElementOffset(kElementPosition, format), &p.x, 12);
      std::memcpy(out + getVertexElementOffset(kElementNormal, format), &n.x, 12);
      std::memcpy(out + getVertexElementOffset(kElementTexCoord0, format), &u.x, 12);
    }
    const uint16_t b = uint16_t(4 * f);
    set.indices.insert(set.indices.end(), {uint16_t(b + 2), b, uint16_t(b + 3), uint16_t(b + 1)});
    set.strips.push_back({uint32_t(b), 2});
  }
  Util::CSmartPtr<Engine::CMesh> mesh(new Engine::CMesh);
  mesh->name = "box";
  mesh->setVertices(format, 24, std::move(data));
  mesh->computeBounds();
  mesh->addGroup(material, set);
  mesh->setSilhouette(Engine::buildMeshSilhouette(*mesh).get());
  return mesh;
}

}  // namespace BackendTest
