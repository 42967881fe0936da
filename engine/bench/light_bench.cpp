// Light figures (run by hand): the link refresh of a light over unmoved
// candidates, the light pass of 4 lights over 500 instances on a driver that
// records nothing, and a cached per-light shader lookup.
#include <cstdio>
#include <vector>

#include "bench/bench_timing.h"
#include "engine/frustum.h"
#include "engine/layout.h"
#include "engine/light_shaders.h"
#include "engine/omni_light.h"
#include "engine/scene.h"
#include "engine/tests/mesh_fixtures.h"
#include "engine/tests/render_test_support.h"
#include "engine/tests/test_nodes.h"
#include "sl/builders.h"
#include "bench/alloc_count.h"

namespace {

// Compiles to placeholders and records nothing while drawing.
class CQuietDriver : public MeshTest::CTraceDriver {
 public:
  void setScissorRect(float, float, float, float) override {}
  void setRenderStates(const Driver3D::CRenderStates&) override {}
  void setVertexBuffer(Driver3D::IVertexBuffer*) override {}
  void setVertexShader(Driver3D::CVertexShader*) override {}
  bool setWorldMatrix(const Util::CMatrix34& m) override {
    world = m;
    return true;
  }
  void setPixelShaderConstant(uint32_t, float, float, float, float) override {}
  void drawTriangles(uint32_t, uint32_t) override { ++draws; }
  uint64_t draws = 0;
};

// A box with one lit material group drawn as two triangles.
class CLitBox : public EngineTest::CBoxInstance {
 public:
  explicit CLitBox(Engine::CMaterialBase* material) : material(material) {}
  unsigned getGroupCount() const override { return 1; }
  Engine::CMaterialBase* getGroupMaterial(unsigned) override { return material; }
  bool needsAmbientPass(Engine::CSceneRenderContext&) override { return true; }
  int getGeometryVertexFormat() const override { return int(EngineTest::meshFormat()); }
  void drawGroup(Engine::CSceneRenderContext& context, unsigned, SL::CShader* shader) override {
    shader->setup(context.driver, context.shadingContext);
    context.driver->drawTriangles(0, 2);
  }
  Engine::CMaterialBase* material;
};

}  // namespace

int main() {
  CQuietDriver driver;
  Engine::CSceneRenderContext context;
  context.driver = &driver;
  context.shaderModel = 1;
  Engine::CFrustum camera;
  camera.set(-0.1f, 0.1f, 0.1f, -0.1f, 0.1f, 1000.0f);
  context.camera = &camera;
  context.shadingContext.viewMatrix = Util::g_identityMatrix34;
  Util::CSmartPtr<MeshTest::CTestMaterial> material = new MeshTest::CTestMaterial;

  // --- refresh over 1,000 unmoved candidates
  {
    Engine::CScene scene;
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    auto* light = new Engine::COmniLight;
    light->radius = 100.0f;
    scene.addInstance(light);
    const int kCandidates = 1000;
    for (int i = 0; i < kCandidates; ++i) {
      auto* box = new EngineTest::CBoxInstance;
      box->setLocalMatrix(EngineTest::translation(float(i % 40), float(i / 40), 5));
      scene.addInstance(box);
    }
    scene.updateWorldMatrices();
    scene.clearDirtyList();
    light->refreshLitInstances(context);
    const int kRounds = 200;
    const uint64_t before = g_allocations;
    for (int r = 0; r < kRounds; ++r) light->refreshLitInstances(context);
    const uint64_t allocations = g_allocations - before;
    const double s = Bench::medianSeconds(21, [&] {
      for (int r = 0; r < kRounds; ++r) light->refreshLitInstances(context);
    });
    Bench::report("light_refresh_per_candidate", s / kRounds / kCandidates * 1e9, "ns");
    Bench::report("light_refresh_allocations", double(allocations) / kRounds, "per_refresh");
  }

  // --- 4 lights over 500 instances
  {
    Engine::CScene scene;
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    scene.defaultShadowMode = 0;
    context.currentScene = &scene;
    std::vector<Engine::COmniLight*> lights;
    for (int i = 0; i < 4; ++i) {
      auto* light = new Engine::COmniLight;
      light->radius = 100.0f;
      light->setLocalMatrix(EngineTest::translation(float(5 * i), 5, 10));
      scene.addInstance(light);
      lights.push_back(light);
    }
    const int kInstances = 500;
    for (int i = 0; i < kInstances; ++i) {
      auto* box = new CLitBox(material.get());
      box->setLocalMatrix(EngineTest::translation(float(i % 25), float(i / 25), 20));
      scene.addInstance(box);
    }
    auto frame = [&] {
      scene.advanceFrameStamp();
      scene.updateWorldMatrices();
      scene.clearDirtyList();
      for (Engine::CInstance* i : scene.getInstances()) i->stampVisible();
      for (Engine::COmniLight* light : lights) {
        if (light->needsRefresh) light->refreshLitInstances(context);
        if (light->linksChanged) light->updateLinkFlags(context);
        light->renderLight(context);
      }
    };
    frame();  // builds the shaders and the lists
    const uint64_t drawsBefore = driver.draws;
    frame();
    const uint64_t litDraws = driver.draws - drawsBefore;
    const int kFrames = 20;
    const uint64_t before = g_allocations;
    for (int f = 0; f < kFrames; ++f) frame();
    const uint64_t allocations = g_allocations - before;
    const double s = Bench::medianSeconds(kFrames, frame);
    Bench::report("light_pass_per_lit_draw", s / double(litDraws) * 1e9, "ns");
    Bench::report("light_pass_lit_draws", double(litDraws), "per_frame");
    Bench::report("light_pass_allocations", double(allocations) / kFrames, "per_frame");

    // A cached per-light shader.
    const int kLookups = 100000;
    SL::CShader* shader = nullptr;
    const double lookup = Bench::medianSeconds(21, [&] {
      for (int i = 0; i < kLookups; ++i)
        shader = Engine::getLightShader(*lights[i & 3], *material, context, false, true, true, false,
                                        EngineTest::meshFormat(), 0);
    });
    Bench::report("light_shader_cached_lookup", lookup / kLookups * 1e9, "ns");
    if (!shader) std::printf("no shader\n");
  }
  return 0;
}
