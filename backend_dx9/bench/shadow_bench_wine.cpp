// Frame time of a shadowed spot light on the Wine device: a plane receiving
// shadows under 25 moving square casters, lit by one spot, drawn through the
// scene render in shadow mode 0 (no shadows), 1 (stencil volumes) and 4 (a
// 256 x 256 shadow map, colour-encoded; and the hardware map when the device
// has depth-stencil textures). The modes alternate in one run (mode 0, 1,
// 4, ... per round, 9 rounds of 20 frames, each frame waited for); medians
// in ms per frame and each mode's ratio to mode 0. Run by hand:
//   tests/wine_run.sh build/wineprefix build/bin shadow_bench_wine.exe
#include "backend_dx9/plenorix.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "backend_dx9/bench/bench_driver.h"
#include "backend_dx9/bench/bench_scene_context.h"
#include "backend_dx9/tests/shadow_scene_objects.h"
#include "bench/bench_timing.h"
#include "engine/material.h"
#include "engine/omni_light.h"
#include "engine/scene_render_context.h"
#include "sl/builders.h"

using namespace Driver3D;

namespace {

struct TWay {
  std::string name;
  int mode;
  bool hardware;
  std::vector<double> ms;
};

}  // namespace

int main() {
  CPlenorix driver;
  if (!Bench::openBenchDriver(driver)) return 1;
  driver.resetRenderStates();
  {
    Bench::CBenchSceneContext bench(driver, true);
    Engine::CSceneRenderContext& context = bench.context;

    EngineTest::CQuadScene scene;
    scene.defaultShadowMode = 0;
    scene.defaultStaticShadowMode = 0;
    Engine::CMaterialDesc d;
    d.diffuse = SL::constant(0.8f, 0.6f, 0.4f, 1);
    d.ambient = SL::constant(0.1f, 0.1f, 0.1f, 1);
    Util::CSmartPtr<Engine::CMaterialBase> material(new Engine::CMaterial(d));
    auto* plane = new BackendTest::CShadowLitQuad("plane.", material.get());
    Util::CMatrix3 planeScale;
    planeScale.setIdentity();
    planeScale.setScale(Util::CVector(12, 12, 1));
    plane->setLocalMatrix(Util::CMatrix34(planeScale, Util::CVector(0, 0, 10)));
    plane->receiveShadows = true;
    scene.addInstance(plane);
    Util::CMatrix3 casterScale;
    casterScale.setIdentity();
    casterScale.setScale(Util::CVector(0.3f, 0.3f, 1));
    for (int i = 0; i < 25; ++i) {
      auto* caster = new BackendTest::CShadowOccluder(driver, material.get());
      caster->setLocalMatrix(Util::CMatrix34(casterScale, Util::CVector(float(i % 5 - 2), float(i / 5 - 2), 6)));
      caster->castShadows = true;
      caster->enableAnimation(true);  // moving: its shadows are drawn every frame
      scene.addInstance(caster);
    }
    auto* light = new Engine::COmniLight;
    light->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(1, 0.5f, 2)));
    light->radius = 30;
    light->color = Util::CRGBA(255, 230, 204, 255);
    light->spot = 1;
    const float params[6] = {-1.5f, 1.5f, 1.5f, -1.5f, 1.0f, 20.0f};
    std::copy(params, params + 6, light->spotParams);
    light->updateSpotFrustum();
    light->staticShadowMode = 0;
    scene.addInstance(light);

    std::vector<TWay> ways{{"mode0", 0, false, {}}, {"mode1", 1, false, {}}, {"mode4_colour", 4, false, {}}};
    if (driver.getCaps().depthTextures) ways.push_back({"mode4_hardware", 4, true, {}});

    // Each frame waits for the device (Wine's device queues draws to its own
    // thread, so a present alone would charge them to the next way).
    IOcclusionQuery* done = driver.createOcclusionQuery();
    const uint32_t clearColor = 0xFF000000;
    auto frame = [&] {
      driver.beginScene();
      driver.clear(IDriver::kClearColor | IDriver::kClearDepth | IDriver::kClearStencil, &clearColor, 1.0f, 0);
      scene.render(context, false);
      done->begin();
      done->end();
      while (done->getStatus() == IOcclusionQuery::kNotReady) {
      }
      driver.endScene();
      driver.present();
    };
    auto use = [&](const TWay& way) {
      light->shadowMode = way.mode;
      context.hardwareShadowMaps = way.hardware;
    };
    for (const TWay& way : ways) {  // builds every mode's shaders and buffers
      use(way);
      frame();
    }
    const int kFrames = 20;
    for (int round = 0; round < 9; ++round)
      for (TWay& way : ways) {
        use(way);
        way.ms.push_back(1000.0 * Bench::seconds([&] {
                           for (int i = 0; i < kFrames; ++i) frame();
                         }) /
                         kFrames);
      }
    driver.deleteOcclusionQuery(done);
    const double base = Bench::median(ways[0].ms);
    for (const TWay& way : ways) {
      Bench::report(("shadow_frame_" + way.name).c_str(), Bench::median(way.ms), "ms");
      if (way.mode != 0)
        Bench::report(("shadow_frame_" + way.name + "_ratio").c_str(), Bench::median(way.ms) / base, "x");
    }
    context.release();
  }
  return 0;
}
