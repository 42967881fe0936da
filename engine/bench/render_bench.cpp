// Scene rendering on a driver that does nothing: 1,000 quads with 4
// materials drawn through CScene::render (depth and base passes), in ns per
// instance, with the heap allocations of a frame after the first; and the
// cost of a cached pass-shader request.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "bench/bench_timing.h"
#include "engine/frustum.h"
#include "engine/layout.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/tests/render_test_support.h"
#include "engine/tests/test_quad.h"
#include "sl/builders.h"
#include "bench/alloc_count.h"

namespace {

// Compiles (scripted answers) but records nothing while drawing.
class CQuietDriver : public EngineTest::CScriptDriver {
 public:
  const Driver3D::TDriverCaps& getCaps() override { return caps; }
  void setScissorRect(float, float, float, float) override {}
  void setDepthRange(float, float) override {}
  void setRenderStates(const Driver3D::CRenderStates&) override {}
  void setVertexBuffer(Driver3D::IVertexBuffer*) override {}
  void setVertexShader(Driver3D::CVertexShader*) override {}
  bool setWorldMatrix(const Util::CMatrix34& m) override {
    world = m;
    return true;
  }
  void setViewMatrix(const Util::CMatrix34& m) override { view = m; }
  void setInfinitePerspective(float, float, float, float) override {}
  void setVertexShaderConstant(uint32_t, const float*) override {}
  void setPixelShaderConstant(uint32_t, float, float, float, float) override {}
  void drawTriangleStrip(uint32_t, uint32_t) override {}
  void beginScene() override {}
  void endScene() override {}
};

}  // namespace

int main() {
  const int kInstances = 1000;
  CQuietDriver driver;
  Engine::CSceneRenderContext context;
  context.driver = &driver;
  context.shaderModel = 1;
  context.initResources();
  Engine::CFrustum frustum;
  frustum.set(-1, 1, 1, -1, 1, 1000);
  context.camera = &frustum;

  EngineTest::CQuadScene scene;
  const std::vector<EngineTest::CQuadInstance*> quads = EngineTest::fillBenchScene(scene, kInstances, 60);
  scene.render(context, false);  // builds the shaders, sizes the lists
  const size_t before = g_allocations;
  const int kFrames = 20;
  for (int f = 0; f < kFrames; ++f) scene.render(context, false);
  Bench::report("render_allocations_per_frame", double(g_allocations - before) / kFrames, "allocations");
  const double frame = Bench::medianSeconds(30, [&] { scene.render(context, false); });
  Bench::report("render_ns_per_instance", frame * 1e9 / kInstances, "ns");

  const int kGets = 1000000;
  Engine::CMaterialBase& m = *quads[0]->getGroupMaterial(0);
  SL::CShader* sink = nullptr;
  const double gets = Bench::medianSeconds(9, [&] {
    for (int i = 0; i < kGets; ++i) sink = m.getAmbientPassShader(context, EngineTest::quadFormat(), 0);
  });
  Bench::report("cached_pass_shader_get_ns", gets * 1e9 / kGets, "ns");
  std::printf("(%p)\n", static_cast<void*>(sink));
  context.release();
  return 0;
}
