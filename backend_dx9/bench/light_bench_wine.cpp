// Omni lights on the Wine device: 500 lit quads (4 materials) under 4 point
// lights (shadows off), far away (about 40 x 15 pixels in all, so that the
// figures are the submission's cost rather than the rasteriser's), drawn by the scene render (depth pass, the 4 light
// passes, base pass) against a loop making the same draws directly: the same
// programs with the render states the light pass left on them, the same
// buffers and shading values. Frames per second of both, alternated in one
// run (median of 7 rounds of 20 frames, each round waited for on the device),
// and their ratio. Run by hand:
//   tests/wine_run.sh $PWD/build/wineprefix $PWD/build/bin light_bench_wine.exe
#include "backend_dx9/plenorix.h"

#include <cstdio>
#include <vector>

#include "backend_dx9/bench/bench_driver.h"
#include "backend_dx9/bench/bench_scene_context.h"
#include "bench/bench_timing.h"
#include "engine/layout.h"
#include "engine/light_shaders.h"
#include "engine/material.h"
#include "engine/omni_light.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "engine/specular_lookup.h"
#include "engine/tests/test_quad.h"
#include "sl/builders.h"
#include "util/memory_files.h"

using namespace Driver3D;

int main() {
  CPlenorix driver;
  if (!Bench::openBenchDriver(driver)) return 1;
  driver.resetRenderStates();
  static std::vector<uint8_t> nhk = Engine::specularLookupTga();
  Util::registerMemoryFile("nhk.tga", &nhk);
  driver.registerMemoryFile("nhk.tga", &nhk);
  {
    Bench::CBenchSceneContext bench(driver, true);
    Engine::CSceneRenderContext& context = bench.context;

    const int kInstances = 500, kLights = 4;
    EngineTest::CQuadScene scene;
    scene.defaultShadowMode = 0;
    scene.defaultStaticShadowMode = 0;
    Util::CSmartPtr<Engine::CMaterialBase> materials[4];
    for (int i = 0; i < 4; ++i) {
      Engine::CMaterialDesc d;
      d.diffuse = SL::constant(0.25f * i, 0.5f, 1, 1);
      d.ambient = SL::constant(0.1f, 0.1f, 0.1f, 1);
      materials[i] = new Engine::CMaterial(d);
    }
    std::vector<EngineTest::CQuadInstance*> quads;
    for (int i = 0; i < kInstances; ++i) {
      auto* q = new EngineTest::CLitQuadInstance("q.", materials[i % 4].get());
      q->setLocalMatrix(
          Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(float(i % 40 - 20), float(i / 40 - 6), 300)));
      scene.addInstance(q);
      quads.push_back(q);
    }
    std::vector<Engine::COmniLight*> lights;
    for (int k = 0; k < kLights; ++k) {
      auto* light = new Engine::COmniLight;
      light->setLocalMatrix(
          Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(k % 2 ? 10.0f : -10.0f, k / 2 ? 3.0f : -3.0f, 290)));
      light->radius = 40.0f;
      light->color = Util::CRGBA(200, 180 + 10 * k, 150, 255);
      scene.addInstance(light);
      lights.push_back(light);
    }
    const uint32_t clearColor = 0xFF000000;
    IOcclusionQuery* done = driver.createOcclusionQuery();
    auto frame = [&](auto&& body) {
      driver.beginScene();
      driver.clear(IDriver::kClearColor | IDriver::kClearDepth | IDriver::kClearStencil, &clearColor, 1.0f, 0);
      body();
      driver.endScene();
      driver.present();
    };
    // Wine's device draws on a thread of its own: a round ends when the
    // device has drawn it, so that no round is charged with another's draws.
    auto finish = [&] {
      driver.beginScene();
      done->begin();
      done->end();
      driver.endScene();
      while (done->getStatus() == IOcclusionQuery::kNotReady) {
      }
    };
    auto viaRender = [&] { frame([&] { scene.render(context, false); }); };
    viaRender();  // builds the shaders and buffers, links the lights
    viaRender();
    size_t links = 0;
    for (Engine::COmniLight* light : lights)
      for (Engine::CLightInfo* link = light->getLinks(); link; link = link->getNextOfSecond()) ++links;
    std::printf("%u of %u lit draws linked\n", unsigned(links), unsigned(kLights * kInstances));

    // The same draws: per quad its depth shader, per light and quad the
    // light's shader (the render states as the light pass left them: the
    // first light replaces, the others add), per quad its base shader.
    const TVertexFormat format = EngineTest::quadFormat();
    std::vector<SL::CShader*> depthShaders, baseShaders;
    std::vector<std::vector<SL::CShader*>> lightShaders(kLights);
    std::vector<std::vector<Util::CVector>> localLights(kLights);
    for (EngineTest::CQuadInstance* q : quads) {
      Engine::CMaterialBase* m = q->getGroupMaterial(0);
      depthShaders.push_back(context.overrideMaterial->getUnlitPassShader(context, format, 0, nullptr, 128));
      baseShaders.push_back(m->getAmbientPassShader(context, format, 0));
      for (int k = 0; k < kLights; ++k) {
        lightShaders[k].push_back(Engine::getLightShader(*lights[k], *m, context, false, true, true, false, format, 0));
        localLights[k].push_back(q->getInverseWorldMatrix().transformPoint(lights[k]->getWorldPosition()));
      }
    }
    SL::CShadingContext& shading = context.shadingContext;
    auto drawQuad = [&](EngineTest::CQuadInstance& q, SL::CShader& shader) {
      shader.setup(&driver, shading);
      driver.setVertexBuffer(q.getBuffer());
      driver.drawTriangleStrip(0, 2);
    };
    auto direct = [&] {
      frame([&] {
        context.setDepthRange();
        for (size_t i = 0; i < quads.size(); ++i) {
          quads[i]->setupTransform(context);
          drawQuad(*quads[i], *depthShaders[i]);
        }
        for (int k = 0; k < kLights; ++k) {
          const Engine::COmniLight& light = *lights[k];
          shading.lightRadius = light.radius;
          shading.lightMatrix = light.getWorldMatrix();
          shading.lightColor = Util::CVector4(light.color.getR() / 255.0f, light.color.getG() / 255.0f,
                                              light.color.getB() / 255.0f, 1.0f);
          shading.spotTexture = nullptr;
          for (size_t i = 0; i < quads.size(); ++i) {
            quads[i]->setupTransform(context);
            shading.localLight = localLights[k][i];
            shading.specularFactor = 0.0f;
            drawQuad(*quads[i], *lightShaders[k][i]);
          }
        }
        for (size_t i = 0; i < quads.size(); ++i) {
          quads[i]->setupTransform(context);
          drawQuad(*quads[i], *baseShaders[i]);
        }
      });
    };
    const int kFrames = 20;
    const Bench::TPair t = Bench::alternate(
        7,
        [&] {
          for (int i = 0; i < kFrames; ++i) viaRender();
          finish();
        },
        [&] {
          for (int i = 0; i < kFrames; ++i) direct();
          finish();
        });
    Bench::report("light_pass_render_fps", kFrames / t.a, "frames/s");
    Bench::report("light_pass_direct_draws_fps", kFrames / t.b, "frames/s");
    Bench::report("light_pass_render_vs_direct", t.b / t.a, "ratio");
    driver.deleteOcclusionQuery(done);
    context.release();
  }
  return 0;
}
