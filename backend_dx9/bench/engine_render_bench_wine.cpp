// Scene rendering on the Wine device against a loop making the same draws
// directly: 1,000 quads with 4 materials, each drawn by the depth pass and the
// base pass. Frames per second of both, alternated in one run (median of 7
// rounds of 20 frames), and their ratio. Run by hand:
//   tests/wine_run.sh build/wineprefix build/bin engine_render_bench_wine.exe
#include "backend_dx9/plenorix.h"

#include <cstdio>
#include <vector>

#include "bench/bench_timing.h"
#include "engine/layout.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "engine/tests/test_quad.h"
#include "sl/builders.h"
#include "backend_dx9/bench/bench_driver.h"
#include "backend_dx9/bench/bench_scene_context.h"

using namespace Driver3D;

int main() {
  CPlenorix driver;
  if (!Bench::openBenchDriver(driver)) return 1;
  driver.resetRenderStates();
  {
    Bench::CBenchSceneContext bench(driver, false);
    Engine::CSceneRenderContext& context = bench.context;

    const int kInstances = 1000;
    EngineTest::CQuadScene scene;
    const std::vector<EngineTest::CQuadInstance*> quads = EngineTest::fillBenchScene(scene, kInstances, 30);
    const uint32_t clearColor = 0xFF000000;
    auto frame = [&](auto&& body) {
      driver.beginScene();
      driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &clearColor, 1.0f, 0);
      body();
      driver.endScene();
      driver.present();
    };
    auto viaRender = [&] { frame([&] { scene.render(context, false); }); };
    viaRender();  // builds the shaders and buffers

    // The same draws: per quad its depth shader and its base shader.
    const TVertexFormat format = EngineTest::quadFormat();
    std::vector<SL::CShader*> depthShaders, baseShaders;
    for (EngineTest::CQuadInstance* q : quads) {
      Engine::CMaterialBase* m = q->getGroupMaterial(0);
      depthShaders.push_back(context.overrideMaterial->getUnlitPassShader(context, format, 0, nullptr, 128));
      baseShaders.push_back(m->getDesc(context).lighted ? m->getAmbientPassShader(context, format, 0)
                                                        : m->getUnlitPassShader(context, format, 0, nullptr, 128));
    }
    auto direct = [&] {
      frame([&] {
        context.setDepthRange();
        for (size_t pass = 0; pass < 2; ++pass) {
          for (size_t i = 0; i < quads.size(); ++i) {
            quads[i]->setupTransform(context);
            (pass == 0 ? depthShaders : baseShaders)[i]->setup(&driver, context.shadingContext);
            driver.setVertexBuffer(quads[i]->getBuffer());
            driver.drawTriangleStrip(0, 2);
          }
        }
      });
    };
    const int kFrames = 20;
    const Bench::TPair t = Bench::alternate(
        7,
        [&] {
          for (int i = 0; i < kFrames; ++i) viaRender();
        },
        [&] {
          for (int i = 0; i < kFrames; ++i) direct();
        });
    Bench::report("engine_render_fps", kFrames / t.a, "frames/s");
    Bench::report("engine_direct_draws_fps", kFrames / t.b, "frames/s");
    Bench::report("engine_render_vs_direct", t.b / t.a, "ratio");
    context.release();
  }
  return 0;
}
