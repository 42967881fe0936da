// What doubling a particle effect costs with shadows on against shadows off,
// on the Wine device (400 x 400): box meshes that cast and receive shadows in
// front of a wall that receives them, lit by one light of each shadow kind (a
// point light with stencil volumes, a point light with the coverage estimate,
// a spot with a shadow map), and one textured fountain of 20,000 or 40,000
// face-look-at particles among the boxes. A frame steps the effect as the
// show's fxSimStep does (whole steps of half the integration threshold until
// the frame's time is covered), draws the scene through the scene render and
// waits for the device; two marks in the transparent pass wait for the device
// just before and just after the effect, which times the effect's own drawing.
// The frame's time is either steady (0.15 s: two steps) or, as in a show, the
// way's previous frame time. Eight ways alternate in one run (steady and
// show-timed, shadows off and on, both sizes; rounds of 6 frames, medians of
// the frames). BENCH lines per way: ms per frame, ms of the effect's drawing,
// ms of its steps, steps and particles drawn per frame; per timing: the
// doubling's cost off and on and the ratios on / off of the doubling's frame,
// drawing and step costs. Run by hand, optionally with the box count (100)
// and the rounds (9):
//   tests/wine_run.sh $PWD/build/wineprefix $PWD/build/bin fx_shadow_bench_wine.exe [BOXES [ROUNDS]]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend_dx9/tests/shadow_scene_fixture.h"
#include "backend_dx9/tests/shadow_scene_objects.h"
#include "bench/bench_timing.h"
#include "driver3d/texture_kinds.h"
#include "engine/mesh.h"
#include "engine/mesh_instance.h"
#include "fxlib/emitter_kinds.h"
#include "fxlib/face_look_at.h"
#include "fxlib/force_kinds.h"
#include "fxlib/fx_instance.h"
#include "fxlib/fx_startup.h"
#include "fxlib/located.h"
#include "fxlib/maker_color.h"
#include "fxlib/particle.h"
#include "fxlib/particle_system.h"
#include "fxlib/zone.h"

using namespace BackendTest;
using namespace Driver3D;
using Util::CVector;

namespace {

const int kSize = 400;
const int kRounds = 9, kFrames = 6, kBoxes = 100;
const uint32_t kFewer = 20000, kMore = 40000;
// The time a steady frame covers: two steps of half the default threshold.
const double kSteadyFrame = 0.15;

Engine::COmniLight* addLight(Engine::CScene& scene, const CVector& at, bool spot) {
  auto* light = new Engine::COmniLight;
  light->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, at));
  light->radius = 40.0f;
  light->color = Util::CRGBA(200, 190, 170, 255);
  light->staticShadowMode = 1;  // the boxes' shadows are drawn every frame
  if (spot) {
    light->spot = Engine::COmniLight::kSpotLight;
    const float params[6] = {-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 60.0f};
    std::copy(params, params + 6, light->spotParams);
    light->updateSpotFrustum();
  }
  scene.addInstance(light);
  return light;
}

// The particles' texture, "fx_bench_ball.tga" among the memory files: an
// uncompressed 32-bit TGA of 32 x 32 texels, a white disc fading out.
void registerBallTexture() {
  static std::vector<uint8_t> bytes(18, 0);
  bytes[2] = 2;  // true colour, uncompressed
  bytes[12] = bytes[14] = 32;
  bytes[16] = 32;
  bytes[17] = 0x28;  // 8 alpha bits, origin at the top left
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const float r = std::hypot(float(x) - 15.5f, float(y) - 15.5f) / 16.0f;
      const uint8_t a = uint8_t(255.0f * std::fmax(0.0f, 1.0f - r));
      bytes.insert(bytes.end(), {255, 255, 255, a});
    }
  Util::registerMemoryFile("fx_bench_ball.tga", &bytes);
}

// A fountain of about `count` particles among the boxes: an element of
// located A (for ever) throws 2.5% of the count every 0.05 s up a cone into
// located B, whose particles live 2 s under gravity, bounce on a plane
// through the source and show as small face-look-at quads of blended colours.
// Particle axes: z is the engine's y (up).
Engine::CFXInstance* addEffect(Engine::CScene& scene, uint32_t count) {
  auto* system = new FXLIB::CParticleSystem;
  auto* source = new FXLIB::CPSLocated;
  auto* particles = new FXLIB::CPSLocated;
  system->attach(source);
  system->attach(particles);
  source->setLastForever();
  particles->setInitialLife(2.0f);
  particles->setCapacity(count);
  auto* quads = new FXLIB::CPSFaceLookAt(new Driver3D::CTexture2DFile("fx_bench_ball.tga"));
  quads->setSize(0.12f);
  quads->setColorScheme(new FXLIB::CPSColorBlender(Util::CRGBA(255, 160, 40, 255), Util::CRGBA(40, 120, 255, 255)));
  particles->bind(quads);
  auto* emitter = new FXLIB::CPSEmitterConic;
  source->bind(emitter);
  emitter->setEmittedType(particles);
  emitter->setEmitteeSpeed(9.0f);
  emitter->setPeriod(0.05f);
  emitter->setGenNb(count / 40);
  emitter->setRadius(0.8f);
  emitter->setDirection(CVector(0.0f, 0.0f, 1.0f));
  auto* gravity = new FXLIB::CPSGravity;
  source->bind(gravity);
  gravity->setIntensity(9.0f);
  gravity->attachTarget(particles);
  auto* floor = new FXLIB::CPSZonePlane;
  source->bind(floor);
  floor->attachTarget(particles);
  FXLIB::CPSNewElementInfo info;
  source->newElement(info);
  auto* effect = new Engine::CFXInstance(nullptr, system);
  effect->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(0, -6, 13)));
  scene.addInstance(effect);
  return effect;
}

// Waits for the device when the transparent pass reaches it (instances are
// drawn in the order they joined the scene) and notes the time: one mark
// before the effects and one after them time the effect's own drawing.
class CDeviceMark : public Engine::CInstance {
 public:
  explicit CDeviceMark(IOcclusionQuery& query) : m_query(query) {}
  std::string getClassName() const override { return "CDeviceMark"; }
  void computeBBox(Util::CAABBox& box) override { box = Util::CAABBox(CVector(0, 0, 13), CVector(0, 0, 13)); }
  void update(Engine::CSceneRenderContext&) override {
    m_query.begin();
    m_query.end();
    while (m_query.getStatus() == IOcclusionQuery::kNotReady) {
    }
    reached = std::chrono::steady_clock::now();
  }
  std::chrono::steady_clock::time_point reached;

 private:
  IOcclusionQuery& m_query;
};

double msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct TWay {
  TWay(const std::string& name, bool shadows, bool showTimed, Engine::CFXInstance* effect)
      : name(name), shadows(shadows), showTimed(showTimed), effect(effect) {}
  std::string name;
  bool shadows;
  bool showTimed;  // steps cover the way's last frame time, as in the show
  Engine::CFXInstance* effect;
  double lastFrameSeconds = kSteadyFrame;
  std::vector<double> frameMs, effectMs, simMs, particles, steps;
};

}  // namespace

int main(int argc, char** argv) {
  const int boxes = argc > 1 ? std::max(1, std::atoi(argv[1])) : kBoxes;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kRounds;
  Engine::registerFXClasses();
  registerBallTexture();
  const bool programs = registerShadowPrograms();
  CShadowSceneFixture f(kSize);
  if (!programs || !f.ok) {
    std::printf("cannot open the driver with the coverage targets and programs\n");
    return 1;
  }
  Engine::initFXDriverResources(f.driver);
  IOcclusionQuery* done = f.driver.createOcclusionQuery();
  {
    EngineTest::CQuadScene scene;
    Engine::CMaterialDesc d;
    d.diffuse = SL::constant(0.8f, 0.7f, 0.6f, 1);
    d.ambient = SL::constant(0.1f, 0.1f, 0.1f, 1);
    Util::CSmartPtr<Engine::CMaterialBase> material(new Engine::CMaterial(d));
    // The boxes in a square grid 26 wide at depths 16 to 18.
    const int columns = int(std::ceil(std::sqrt(double(boxes))));
    const float spacing = 26.0f / float(columns);
    Util::CSmartPtr<Engine::CMesh> box = boxMesh(0.23f * spacing, material.get());
    for (int i = 0; i < boxes; ++i) {
      Engine::CInstance* instance = box->createInstance(&scene);
      const float x = spacing * (float(i % columns) + 0.5f) - 13.0f, y = spacing * (float(i / columns) + 0.5f) - 13.0f;
      instance->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(x, y, 16.0f + float(i % 3))));
      instance->castShadows = instance->receiveShadows = true;
      scene.addInstance(instance);
    }
    scene.addInstance(new CShadowPlane("wall.", 24.0f, 24.0f));

    // Shadow modes: stencil volumes, the coverage estimate, a shadow map.
    struct TLightWay {
      Engine::COmniLight* light;
      int mode;
    };
    const TLightWay lights[] = {
        {addLight(scene, CVector(-6, 6, 6), false), Engine::CLight::kShadowStencil},
        {addLight(scene, CVector(6, 6, 6), false), Engine::CLight::kShadowCoverage},
        {addLight(scene, CVector(0, -2, 2), true), Engine::CLight::kShadowMap},
    };
    auto* before = new CDeviceMark(*done);
    scene.addInstance(before);
    Engine::CFXInstance* fewer = addEffect(scene, kFewer);
    Engine::CFXInstance* more = addEffect(scene, kMore);
    auto* after = new CDeviceMark(*done);
    scene.addInstance(after);

    // One frame: the effect steps over dt as fxSimStep does (whole steps of
    // half the threshold until dt is covered), the scene render, the wait
    // for the device. Answers the steps taken and adds their seconds.
    auto frame = [&](Engine::CFXInstance& effect, double dt, double& simSeconds) {
      double covered = 0;
      int steps = 0;
      simSeconds += Bench::seconds([&] {
        while (covered < dt) {
          const float step = effect.getIntegrationTimeThreshold() * 0.5f;
          effect.simulate(step);
          covered += step;
          ++steps;
        }
      });
      f.context.shadingContext.time += covered;
      f.driver.beginScene();
      const uint32_t flags = IDriver::kClearColor | IDriver::kClearDepth | IDriver::kClearStencil;
      f.driver.clear(flags, &f.clearColor, 1.0f, 0);
      scene.render(f.context, false);
      done->begin();
      done->end();
      while (done->getStatus() == IOcclusionQuery::kNotReady) {
      }
      f.driver.endScene();
      f.driver.present();
      return steps;
    };
    std::vector<TWay> ways;
    for (bool showTimed : {false, true})
      for (bool shadows : {false, true})
        for (Engine::CFXInstance* effect : {fewer, more})
          ways.emplace_back(std::string(showTimed ? "show_" : "steady_") + (shadows ? "on_" : "off_") +
                                (effect == fewer ? "20k" : "40k"),
                            shadows, showTimed, effect);
    auto use = [&](const TWay& way) {
      for (const TLightWay& l : lights) l.light->shadowMode = way.shadows ? l.mode : Engine::CLight::kShadowNone;
      fewer->hidden = way.effect != fewer;
      more->hidden = way.effect != more;
    };
    // Both fountains full (2.5 s), then every way's shaders, buffers and
    // targets made.
    double unused = 0;
    for (Engine::CFXInstance* effect : {fewer, more}) {
      use(TWay("", false, false, effect));
      frame(*effect, 2.5, unused);
    }
    for (const TWay& way : ways) {
      use(way);
      frame(*way.effect, kSteadyFrame, unused);
    }
    if (!f.context.supportsShadowMode2()) std::printf("note: the device has no shadow mode 2; that light uses 1\n");
    for (int round = 0; round < rounds; ++round)
      for (TWay& way : ways) {
        use(way);
        for (int i = 0; i < kFrames; ++i) {
          const uint64_t drawn = FXLIB::drawnElementCount();
          int steps = 0;
          double sim = 0;
          const double seconds = Bench::seconds(
              [&] { steps = frame(*way.effect, way.showTimed ? way.lastFrameSeconds : kSteadyFrame, sim); });
          way.lastFrameSeconds = seconds;
          way.simMs.push_back(1000.0 * sim);
          way.frameMs.push_back(1000.0 * seconds);
          way.effectMs.push_back(msBetween(before->reached, after->reached));
          way.particles.push_back(double(FXLIB::drawnElementCount() - drawn));
          way.steps.push_back(steps);
        }
      }

    for (const TWay& way : ways) {
      const std::string name = "fx_shadow_" + way.name;
      Bench::report((name + "_frame").c_str(), Bench::median(way.frameMs), "ms");
      Bench::report((name + "_effect_draw").c_str(), Bench::median(way.effectMs), "ms");
      Bench::report((name + "_effect_steps").c_str(), Bench::median(way.simMs), "ms");
      Bench::report((name + "_particles_drawn").c_str(), Bench::median(way.particles), "particles");
      Bench::report((name + "_steps").c_str(), Bench::median(way.steps), "steps");
    }
    // Ways in order: steady off 20k, 40k, on 20k, 40k, then the same timed
    // as the show.
    auto doubling = [&](int first, std::vector<double> TWay::*times) {
      return Bench::median(ways[first + 1].*times) - Bench::median(ways[first].*times);
    };
    for (int timing : {0, 4}) {
      const std::string name = std::string("fx_shadow_") + (timing ? "show" : "steady");
      const double off = doubling(timing, &TWay::frameMs), on = doubling(timing + 2, &TWay::frameMs);
      Bench::report((name + "_doubling_off").c_str(), off, "ms");
      Bench::report((name + "_doubling_on").c_str(), on, "ms");
      Bench::report((name + "_doubling_ratio").c_str(), off > 0 ? on / off : 0.0, "x");
      const double drawOff = doubling(timing, &TWay::effectMs), drawOn = doubling(timing + 2, &TWay::effectMs);
      Bench::report((name + "_doubling_draw_ratio").c_str(), drawOff > 0 ? drawOn / drawOff : 0.0, "x");
      const double simOff = doubling(timing, &TWay::simMs), simOn = doubling(timing + 2, &TWay::simMs);
      Bench::report((name + "_doubling_steps_ratio").c_str(), simOff > 0 ? simOn / simOff : 0.0, "x");
    }
  }
  f.driver.deleteOcclusionQuery(done);
  Engine::releaseFXDriverResources();
  return 0;
}
