// Frame time against the number of lens flares in view on the Wine device: the
// same scene (20 quads behind the flares) with 0, 10, 50 and 200 flares of two
// sprites each (one image for both, as the sample's flare has), all in view and unoccluded, drawn through the scene's
// render. Each round draws every count in turn (a few frames to settle, then timed frames), so that machine noise falls
// on every count; the figure is the median frame over all rounds. Before them, once per process: a scene pre-drawn
// while its flare is behind the camera, then turned to face it (the first frames that draw a flare in the process); the
// worst of those frames against the frame before the turn. Run by hand (add load beside it to see the figures under
// load):
//   tests/wine_run.sh build/wineprefix build/bin flare_bench_wine.exe [ROUNDS]
// wine_run.sh runs Wine's Direct3D without its command thread, whose query handling costs a flush of the software
// rasteriser per flare; WINE_D3D_CONFIG= (empty) before it measures Wine's default.
// BENCH lines:
//   flare_frame_N            median ms per frame with N flares in view
//   flare_frame_50_over_0    flare_frame_50 - flare_frame_0 (ms)
//   flare_frame_50_two_images  median ms with 50 flares whose two sprites
//                            have images of their own
//   flare_first_in_view      worst ms of the first frames after the turn
//   flare_first_before       ms of the frame before the turn
#include "backend_dx9/plenorix.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "driver3d/texture_kinds.h"
#include "engine/lens_flare.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "engine/tests/test_quad.h"
#include "backend_dx9/bench/bench_driver.h"
#include "backend_dx9/bench/bench_scene_context.h"

using namespace Driver3D;

namespace {

class CSolidFn : public I2DTexFn {
 public:
  Util::CRGBA evaluate(float, float) override { return Util::CRGBA(255, 255, 255, 255); }
};

const int kCounts[] = {0, 10, 50, 200};
const int kQuads = 20;
const float kQuadDepth = 30.0f, kFlareDepth = 20.0f;
const uint32_t kClearColor = 0xFF102030;

// A glow and a ring: one image for both, as the sample's flare has, or two.
Util::CSmartPtr<Engine::CLensFlare> makeModel(Engine::CSceneRenderContext& context, bool twoImages) {
  Util::CSmartPtr<Engine::CLensFlare> model(new Engine::CLensFlare(twoImages ? "two images" : "one image"));
  model->color = Util::CRGBA(40, 40, 40, 255);
  model->fadeTime = 0.2f;
  model->textures[0] = new CTexture2DProc(new CSolidFn, 4, 4, "bench flare glow");
  model->textures[1] = twoImages ? new CTexture2DProc(new CSolidFn, 4, 4, "bench flare ring") : model->textures[0];
  model->sizes[0] = 0.02f;
  model->sizes[1] = 0.01f;
  model->positions[1] = 0.5f;
  model->prepare(context);
  return model;
}

// count flares on a grid over the view at the flares' depth, in front of the
// quads.
void addFlares(Engine::CScene& scene, Engine::CLensFlare& model, int count) {
  const int columns = 20;
  for (int i = 0; i < count; ++i) {
    Engine::CInstance* flare = model.createInstance(&scene);
    flare->CTransformable::setName("flare.");
    const float x = (float(i % columns) + 0.5f) / columns * 1.8f - 0.9f;
    const float y = (float(i / columns) + 0.5f) / 10.0f * 1.3f - 0.65f;
    flare->setLocalMatrix(
        Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(x * kFlareDepth, y * kFlareDepth, kFlareDepth)));
    scene.addInstance(flare);
  }
}

// The camera turned half a turn about Y: it looks down -Z.
const Util::CMatrix34 kTurned(Util::CMatrix3(-1, 0, 0, 0, 1, 0, 0, 0, -1), Util::g_zeroVector);

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  CPlenorix driver;
  if (!Bench::openBenchDriver(driver)) return 1;
  driver.resetRenderStates();
  {
    Bench::CBenchSceneContext bench(driver, false);
    Engine::CSceneRenderContext& context = bench.context;
    context.shadingContext.frameDelta = 1.0f / 60.0f;
    Engine::CVolume& camera = bench.frustum.getVolume();
    camera.setLocalMatrix(Util::g_identityMatrix34);

    auto frame = [&](Engine::CScene& scene) {
      return 1000.0 * Bench::seconds([&] {
               driver.beginScene();
               driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &kClearColor, 1.0f, 0);
               scene.render(context, false);
               driver.endScene();
               driver.present();
             });
    };

    Util::CSmartPtr<Engine::CLensFlare> model = makeModel(context, false);
    Util::CSmartPtr<Engine::CLensFlare> twoImages = makeModel(context, true);

    // A flare behind the pre-draw's camera, then in view.
    {
      EngineTest::CQuadScene scene;
      EngineTest::fillBenchScene(scene, kQuads, kQuadDepth);
      Engine::CInstance* flare = model->createInstance(&scene);
      flare->CTransformable::setName("behind.");
      flare->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(0, 0, -kFlareDepth)));
      scene.addInstance(flare);
      context.preDraw = true;
      frame(scene);
      context.preDraw = false;
      for (int i = 0; i < 5; ++i) frame(scene);
      const double before = frame(scene);
      camera.setLocalMatrix(kTurned);
      double worst = 0;
      for (int i = 0; i < 6; ++i) worst = std::max(worst, frame(scene));
      camera.setLocalMatrix(Util::g_identityMatrix34);
      Bench::report("flare_first_before", before, "ms");
      Bench::report("flare_first_in_view", worst, "ms");
    }

    const int kCountKinds = int(sizeof(kCounts) / sizeof(kCounts[0]));
    // One scene per count, then 50 flares whose sprites have two images.
    std::vector<std::unique_ptr<EngineTest::CQuadScene>> scenes;
    for (int k = 0; k <= kCountKinds; ++k) {
      scenes.emplace_back(new EngineTest::CQuadScene);
      EngineTest::fillBenchScene(*scenes.back(), kQuads, kQuadDepth);
      if (k < kCountKinds)
        addFlares(*scenes.back(), *model, kCounts[k]);
      else
        addFlares(*scenes.back(), *twoImages, 50);
    }
    const int kSettle = 4, kTimed = 20;
    std::vector<std::vector<double>> times(kCountKinds + 1);
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k <= kCountKinds; ++k) {
        for (int i = 0; i < kSettle; ++i) frame(*scenes[k]);
        for (int i = 0; i < kTimed; ++i) times[k].push_back(frame(*scenes[k]));
      }
    }
    double medians[kCountKinds];
    for (int k = 0; k < kCountKinds; ++k) {
      medians[k] = Bench::median(times[k]);
      char name[32];
      std::snprintf(name, sizeof(name), "flare_frame_%d", kCounts[k]);
      Bench::report(name, medians[k], "ms");
    }
    Bench::report("flare_frame_50_over_0", medians[2] - medians[0], "ms");
    Bench::report("flare_frame_50_two_images", Bench::median(times[kCountKinds]), "ms");
    scenes.clear();
    context.release();
  }
  return 0;
}
