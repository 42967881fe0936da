// The objects of the shadow scenes drawn on the Wine device (the scene test
// and the shadow benchmark): a lit quad, and a quad that casts shadows with
// its silhouette and the position buffer its volumes' caps are drawn from.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "driver3d/driver.h"
#include "driver3d/vertex_format.h"
#include "engine/silhouette.h"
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

}  // namespace BackendTest
