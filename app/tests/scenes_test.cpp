// Scenes for scripts: loading with the default camera and the aspect
// correction, sky and fog refusals, the player's milliseconds and the
// effects' half-threshold steps.
#include <algorithm>
#include <cmath>
#include <limits>

#include "anim/track.h"
#include "app/animated_scene.h"
#include "app/tests/player_fixture.h"
#include "engine/engine_classes.h"
#include "engine/camera.h"
#include "engine/scene_writer.h"
#include "fxlib/fx_instance.h"
#include "fxlib/fx_startup.h"
#include "fxlib/particle_system.h"
#include "util/memory_files.h"
#include "util/memory_stream.h"

namespace AppTest {
namespace {

// Three cameras A., B., C. (frustum widths 1, 2, 1), B. animated along z
// over 0-10 s, written as the memory file name (kept for the process).
void addCameraScene(const std::string& name) {
  // The scene tests call this helper once each in one process, so both registrations run
  // repeatedly and have to put up with it.
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  Engine::CScene scene;
  const float widths[] = {1.0f, 2.0f, 1.0f};
  const char* const names[] = {"A.", "B.", "C."};
  for (int i = 0; i < 3; ++i) {
    Engine::CCamera* camera = new Engine::CCamera;
    scene.addInstance(camera);
    camera->setName(names[i]);  // an instance takes a name once in a scene
    // w is half the frustum's width and 0.75 * w half its height, so each camera has a 4:3 shape.
    // B. gets -2 to 2 across and 1.5 up and down, the numbers the aspect tests expect.
    const float w = widths[i];
    camera->setFrustum(Engine::TFrustumParams{-w, w, 0.75f * w, -0.75f * w, 1.0f, 1000.0f});
  }
  Anim::CTrackSet tracks;
  auto* track = new Anim::CTrackLinear<Util::CVector>;
  track->keys.push_back({0.0f, Util::CVector(0, 0, -10)});
  track->keys.push_back({10.0f, Util::CVector(0, 0, 10)});
  // The track finds its camera by the name before "Pos", so B. alone moves although it was added
  // second. Its last key at 10 s is the end that the draw tests divide their dates by.
  tracks.addTrack("B.Pos", track);
  Util::CMemoryStream stream(true);
  Engine::writeSceneFile(stream, scene, &tracks);
  // The registration gets the address of an entry, so the map must outlive this call and its
  // entries must not move. A std::map keeps an entry in place when others are added, and writing
  // the same name again reuses the same entry; a vector's elements could move.
  static std::map<std::string, Util::TMemoryFile> files;
  files[name] = stream.getBuffer();
  Util::registerMemoryFile(name, &files[name]);
}

TEST_F(PlayerTest, TheAnimatedCameraIsTheDefaultWhicheverComesFirst) {
  addCameraScene("cams.scene");
  ASSERT_EQ("", lua("s = demoapi.loadScene('cams.scene')"));
  CAnimatedScene* scene = dynamic_cast<CAnimatedScene*>(state.toRefCounted(-1));
  lua_getglobal(state.getStatePointer(), "s");
  scene = dynamic_cast<CAnimatedScene*>(state.toRefCounted(-1));
  // The global s still refers to the scene after the pop, so Lua does not collect it and the raw
  // pointer stays usable.
  lua_pop(state.getStatePointer(), 1);
  ASSERT_NE(nullptr, scene);
  ASSERT_NE(nullptr, scene->defaultCamera.get());
  std::vector<Engine::CInstance*> found;
  scene->scene.findInstances("B.", found);
  // at() throws when the name finds nothing, which fails the test instead of reading past the end
  // of an empty vector.
  EXPECT_EQ(found.at(0), scene->defaultCamera.get());
  EXPECT_EQ("cams.scene", scene->fileName);
  // 4/3: the frustum as stored.
  EXPECT_FLOAT_EQ(-2.0f, scene->defaultCamera->getFrustum().getParams().left);
}

TEST_F(PlayerTest, AWideAspectWidensTheCamerasLeftAndRightOnly) {
  addCameraScene("cams.scene");
  // reset() gets the new player already constructed and then deletes the fixture's 4:3 one. The
  // init on the next line comes after both, so the shared Lua state ends up serving the 16:9
  // player.
  player.reset(new CDemoPlayer);
  player->init(state, 16.0f / 9.0f, false, context);
  ASSERT_EQ("", lua("s = demoapi.loadScene('cams.scene')"));
  lua_getglobal(state.getStatePointer(), "s");
  CAnimatedScene* scene = dynamic_cast<CAnimatedScene*>(state.toRefCounted(-1));
  lua_pop(state.getStatePointer(), 1);
  const Engine::TFrustumParams& p = scene->defaultCamera->getFrustum().getParams();
  // 16/9 over the stored 4/3 is a factor of 4/3: left goes from -2 to about -2.667 while the half
  // height stays 1.5, and 2.667 / 1.5 is 16/9 again.
  EXPECT_FLOAT_EQ(-2.0f * 16.0f / 9.0f * 0.75f, p.left);
  EXPECT_FLOAT_EQ(2.0f * 16.0f / 9.0f * 0.75f, p.right);
  EXPECT_FLOAT_EQ(1.5f, std::fabs(p.top));
  EXPECT_FLOAT_EQ(1.5f, std::fabs(p.bottom));
}

TEST_F(PlayerTest, SceneFunctionRefusals) {
  addCameraScene("cams.scene");
  struct TCase {
    const char* call;
    const char* error;
  };
  // In Lua 0/0 gives NaN and 1/0 infinity, so neither raises an error by itself and both reach the
  // bound function as numbers. The calls name the global s, which is loaded below before the first
  // of them runs.
  const TCase cases[] = {
      {"demoapi.loadScene('missing.scene')", "unable to open file for reading:missing.scene"},
      {"demoapi.loadScene(1, 2)", "Bad number of arguments"},
      {"demoapi.setSkyScene(s, 3)", "Bad type for argument 2"},
      {"demoapi.setSkyScene({}, s)", "Bad type for argument 1"},
      {"demoapi.setSceneFog(s, true, CRGBA(1, 2, 3, 4), 10, 10)", "Fog start must be different from fog end"},
      {"demoapi.setSceneFog(s, true, CRGBA(1, 2, 3, 4), 0, 0)", "Fog start must be different from fog end"},
      {"demoapi.setSceneFog(s, true, CRGBA(1, 2, 3, 4), 0/0, 1)", "Fog start and end must be finite numbers"},
      {"demoapi.setSceneFog(s, true, CRGBA(1, 2, 3, 4), 0, 1/0)", "Fog start and end must be finite numbers"},
      {"demoapi.setSceneFog(s, true, CRGBA(1, 2, 3, 4), 0)", "Bad number of arguments"},
      {"demoapi.fxSimStep(s, -0.5)", "Delta time should be > 0"},
      {"demoapi.fxSimStep(s, 0/0)", "Delta time must be a finite number"},
      {"demoapi.fxSimStep(s, 1/0)", "Delta time must be a finite number"},
      {"demoapi.fxSimStep(s)", "Bad number of arguments"},
      {"demoapi.fxSimStep({}, 1)", "Bad type for argument 1"},
      {"demoapi.fxSimStep(s, {})", "Bad type for argument 2"},
  };
  ASSERT_EQ("", lua("s = demoapi.loadScene('cams.scene')"));
  for (const TCase& c : cases) {
    const std::string error = lua(c.call);
    // Only a part of the message is compared, so text that Lua or the binding puts around it does
    // not matter.
    EXPECT_TRUE(contains(error, c.error)) << c.call << " -> " << error;
  }
  // The start 'x' becomes 0 and differs from the end 5, so the rule that start and end differ
  // still holds and the call is accepted. The 1 in place of a boolean switches the fog on.
  ASSERT_EQ("", lua("demoapi.setSceneFog(s, 1, CRGBA(1, 2, 3, 4), 'x', 5)"));  // a non-number counts as 0
  lua_getglobal(state.getStatePointer(), "s");
  CAnimatedScene* scene = dynamic_cast<CAnimatedScene*>(state.toRefCounted(-1));
  lua_pop(state.getStatePointer(), 1);
  EXPECT_TRUE(scene->scene.getFog().enabled);
  EXPECT_EQ(0.0f, scene->scene.getFog().start);
  EXPECT_EQ(5.0f, scene->scene.getFog().end);
  ASSERT_EQ("", lua("t = demoapi.loadScene('cams.scene'); demoapi.setSkyScene(s, t)"));
}

TEST(AnimationMilliseconds, DatesToThePlayersUnsigned32Bits) {
  struct TCase {
    double date;
    float end;
    uint32_t ms;
  };
  // Milliseconds are cut, not rounded: 1.0009 s is 1000.9 ms and gives 1000. The end of 10 s is
  // left out of it while the date fits: 4294967.295 s is exactly 2^32 - 1 ms and is kept whole.
  // One millisecond more no longer fits, and 4294967.296 modulo 10 is 7.296 s, hence 7296.
  const TCase cases[] = {
      {0.0, 10.0f, 0},
      {2.5, 10.0f, 2500},
      {1.0009, 10.0f, 1000},
      {4294967.295, 10.0f, 4294967295u},
      {4294967.296, 10.0f, 7296},  // reduced modulo the end first
      {5e6, 0.0f, 0},              // no end: 0
  };
  for (const TCase& c : cases) EXPECT_EQ(c.ms, animationMilliseconds(c.date, c.end)) << c.date;
}

TEST(HalfThresholdSteps, StepsUntilTheDeltaIsReachedAndRefusesEndlessOnes) {
  struct TCase {
    double deltaTime;
    float threshold;
    uint32_t steps;  // kMaxSimulationSteps + 1: refused
  };
  // One above the limit is a count that no accepted run can return, so it can mark a refusal in
  // the table.
  const uint32_t refused = kMaxSimulationSteps + 1;
  // A step is half the threshold, 0.075 s for 0.15. A delta of 0.1 takes two steps and overshoots
  // to 0.15; 1.0 takes 14, as 13 reach only 0.975. A threshold that is zero, negative or NaN would
  // never carry the sum to the delta, and 1e7 s would take over 133 million steps.
  const TCase cases[] = {
      {0.1, 0.15f, 2},
      {0.0, 0.15f, 0},
      {0.075, 0.15f, 1},
      {1.0, 0.15f, 14},
      {std::numeric_limits<double>::infinity(), 0.15f, refused},
      {std::nan(""), 0.15f, refused},
      {1e7, 0.15f, refused},
      {1.0, 0.0f, refused},
      {1.0, -1.0f, refused},
      {1.0, std::nanf(""), refused},
  };
  for (const TCase& c : cases) {
    uint32_t simulated = 0;
    // Starts as refused, so a throw that skips the assignment leaves the mark standing.
    uint32_t steps = refused;
    try {
      steps = simulateInHalfThresholdSteps(
          c.deltaTime, [&] { return c.threshold; }, [&](float) { ++simulated; });
    } catch (const std::runtime_error&) {
      // The refusal must come before the first step: a caller must not be left with an effect
      // moved part of the way.
      EXPECT_EQ(0u, simulated) << c.deltaTime;
    }
    EXPECT_EQ(c.steps, steps) << c.deltaTime << " / " << c.threshold;
    // For an accepted run the returned count must equal the number of times the step callback ran.
    if (steps != refused) EXPECT_EQ(steps, simulated);
  }
}

// Two effect instances "Fx1" and "Fx2" (the default effect each) at the
// origin and a camera 5 before them looking at them, written as the memory
// file name.
void addEffectScene(const std::string& name) {
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  Engine::registerFXClasses();
  Engine::CScene scene;
  for (const char* fxName : {"Fx1", "Fx2"}) {
    auto* effect = new Engine::CFXInstance;
    scene.addInstance(effect);
    effect->setName(fxName);
  }
  auto* camera = new Engine::CCamera;
  scene.addInstance(camera);
  camera->setName("Cam");
  Util::CMatrix34 before = Util::g_identityMatrix34;
  before.setTrans(0, 0, -5);
  camera->setLocalMatrix(before);
  Util::CMemoryStream stream(true);
  // No track set is written, so nothing in this scene is animated; its single camera serves the
  // draws that name none.
  Engine::writeSceneFile(stream, scene, nullptr);
  // Static for the same reason as in addCameraScene: the registered address must stay valid after
  // the return.
  static std::map<std::string, Util::TMemoryFile> files;
  files[name] = stream.getBuffer();
  Util::registerMemoryFile(name, &files[name]);
}

TEST_F(PlayerTest, FxSimStepStepsEveryEffectByHalfItsThreshold) {
  addEffectScene("fx.scene");
  ASSERT_EQ("", lua("s = demoapi.loadScene('fx.scene')"));
  lua_getglobal(state.getStatePointer(), "s");
  CAnimatedScene* scene = dynamic_cast<CAnimatedScene*>(state.toRefCounted(-1));
  lua_pop(state.getStatePointer(), 1);
  ASSERT_NE(nullptr, scene);
  auto effect = [&](const char* name) {
    std::vector<Engine::CInstance*> found;
    scene->scene.findInstances(name, found);
    // Null unless exactly one instance has the name, so a missing or doubled effect stops the test
    // at the assertion below.
    return found.size() == 1 ? dynamic_cast<Engine::CFXInstance*>(found[0]) : nullptr;
  };
  Engine::CFXInstance* fx1 = effect("Fx1");
  Engine::CFXInstance* fx2 = effect("Fx2");
  ASSERT_TRUE(fx1 && fx2);
  // Fx1 keeps 0.15 s (two steps of 0.075 s cover 0.1 s); Fx2 takes 0.5 s
  // (one step of 0.25 s). A stored threshold of 0 would answer 0.15 s.
  fx2->getSystem().setTimeThreshold(0.5f, 2, false);
  // A delta of 0 asks for no steps, so the date stays exactly 0.
  ASSERT_EQ("", lua("demoapi.fxSimStep(s, 0)"));
  EXPECT_EQ(0.0f, fx1->getSystem().getSystemDate());
  ASSERT_EQ("", lua("demoapi.fxSimStep(s, 0.1)"));
  EXPECT_FLOAT_EQ(0.15f, fx1->getSystem().getSystemDate());
  EXPECT_FLOAT_EQ(0.25f, fx2->getSystem().getSystemDate());
  fx2->getSystem().setTimeThreshold(0.0f, 2, false);
  ASSERT_EQ("", lua("demoapi.fxSimStep(s, 0.075)"));
  // With the stored threshold of 0 read as 0.15 s, the step is 0.075 s and a single one covers the
  // delta: 0.25 becomes 0.325.
  EXPECT_FLOAT_EQ(0.25f + 0.075f, fx2->getSystem().getSystemDate());

  // More steps than allowed: refused before any effect moves.
  const float before = fx1->getSystem().getSystemDate();
  // At 0.075 s a step, 1e9 s would take more than 13 thousand million steps.
  const std::string error = lua("demoapi.fxSimStep(s, 1e9)");
  EXPECT_TRUE(contains(error, "needs more than")) << error;
  EXPECT_EQ(before, fx1->getSystem().getSystemDate());
}

// Effects without particles draw nothing in a scene draw; a pre-draw draws
// the renderer of each one in view unseen (one quad), so that the device's
// first draw with them falls before the show; the render context is back to
// ordinary draws after it, also after a failed one.
TEST_F(PlayerTest, PreDrawDrawsEffectsWithoutParticlesUnseen) {
  // The renderers' shared buffers, made on this test's driver, go before it.
  struct CReleaseFX {
    // A destructor does this because a failed ASSERT returns from the test early and would skip a
    // plain call at the end. It runs before the fixture's members, the driver among them, are
    // destroyed.
    ~CReleaseFX() { Engine::releaseFXDriverResources(); }
  } releaseAtEnd;
  addEffectScene("fx.scene");
  ASSERT_EQ("", lua("s = demoapi.loadScene('fx.scene')"));
  const auto quads = [this] { return std::count(driver.calls.begin(), driver.calls.end(), "drawQuads(0,1)"); };
  driver.calls.clear();
  ASSERT_EQ("", lua("demoapi.drawScene(s, 0)"));
  EXPECT_EQ(0, quads());
  ASSERT_EQ("", lua("demoapi.preDrawScene(s, 0)"));
  // One quad for each of the two effects. The calls were not cleared after the ordinary draw, but
  // that draw added none, so both come from the pre-draw.
  EXPECT_EQ(2, quads());
  EXPECT_FALSE(context.preDraw);
  EXPECT_NE("", lua("demoapi.preDrawScene(s, 0, 'nobody')"));
  EXPECT_FALSE(context.preDraw);
}

}  // namespace
}  // namespace AppTest

namespace AppTest {
namespace {

class DrawSceneTest : public PlayerTest {
 protected:
  DrawSceneTest() {
    addCameraScene("cams.scene");
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
    // used in a constructor. The base constructor has already run, so the player can load scenes
    // here.
    EXPECT_EQ("", lua("s = demoapi.loadScene('cams.scene')"));
  }
};

TEST_F(DrawSceneTest, FrameDeltaTimesAndCamera) {
  SL::CShadingContext& shading = context.shadingContext;
  struct TCase {
    const char* call;
    double frameDelta, time, localTime;
  };
  // The order of the rows matters, as each delta is taken from the row before: 4 - 2.5 is 1.5 and
  // 25 - 4 is 21. Local time is the date over the track's 10 s and is not wrapped, so 25 gives
  // 2.5.
  const TCase cases[] = {
      {"demoapi.drawScene(s, 3)", 3.0, 3.0, 0.3},     // the first draw: the date itself
      {"demoapi.drawScene(s, 2.5)", 0.0, 2.5, 0.25},  // backwards: 0
      {"demoapi.drawScene(s, 4)", 1.5, 4.0, 0.4},
      {"demoapi.drawScene(s, 25)", 21.0, 25.0, 2.5},  // beyond the end: wrapped animation, local time > 1
  };
  for (const TCase& c : cases) {
    ASSERT_EQ("", lua(c.call)) << c.call;
    EXPECT_DOUBLE_EQ(c.frameDelta, shading.frameDelta) << c.call;
    EXPECT_DOUBLE_EQ(c.time, shading.time) << c.call;
    EXPECT_NEAR(c.localTime, shading.localTime, 1e-6) << c.call;
  }
  lua_getglobal(state.getStatePointer(), "s");
  CAnimatedScene* scene = dynamic_cast<CAnimatedScene*>(state.toRefCounted(-1));
  lua_pop(state.getStatePointer(), 1);
  // Addresses are compared: the context points at the camera's own frustum, not at a copy.
  EXPECT_EQ(&scene->defaultCamera->getFrustum(), context.camera);
  // The scene's time is in milliseconds and is not wrapped at the track's end either.
  EXPECT_FLOAT_EQ(25000.0f, scene->scene.getTime());
  ASSERT_EQ("", lua("demoapi.drawScene(s, 1, 'C.')"));
  std::vector<Engine::CInstance*> found;
  scene->scene.findInstances("C.", found);
  EXPECT_EQ(&static_cast<Engine::CCamera*>(found.at(0))->getFrustum(), context.camera);
}

TEST_F(DrawSceneTest, PreDrawFramesItsOwnDrawOnlyBeforeTheShow) {
  driver.calls.clear();
  ASSERT_EQ("", lua("demoapi.preDrawScene(s, 2)"));
  EXPECT_EQ("beginScene", driver.calls.front());
  EXPECT_EQ("endScene", driver.calls.back());
  EXPECT_DOUBLE_EQ(0.0, context.shadingContext.frameDelta);
  // A failing draw still closes its frame.
  EXPECT_TRUE(contains(lua("demoapi.preDrawScene(s, 2, 'nobody')"), "Can't render find camera : nobody"));
  EXPECT_FALSE(driver.sceneOpen);
  // preDraw left the first draw's delta alone.
  ASSERT_EQ("", lua("demoapi.drawScene(s, 3)"));
  // Had the pre-draw at date 2 counted as the last draw, the delta here would be 1.
  EXPECT_DOUBLE_EQ(3.0, context.shadingContext.frameDelta);
  player->start();
  EXPECT_TRUE(contains(lua("demoapi.preDrawScene(s, 2)"),
                       "'preDrawScene' must be called prior to render loop, for caching purposes"));
}

TEST_F(DrawSceneTest, Refusals) {
  // All four share one message, though NaN and plus infinity are not below 0: a bare comparison
  // with 0 would let both through.
  const char* const dates[] = {"-1", "0/0", "1/0", "-1/0"};
  for (const char* date : dates) {
    EXPECT_TRUE(contains(lua(std::string("demoapi.drawScene(s, ") + date + ")"), "Can't animate scene with date < 0"))
        << date;
  }
  EXPECT_TRUE(contains(lua("demoapi.drawScene(s, 1, 'X.')"), "Can't render find camera : X."));
  EXPECT_TRUE(contains(lua("demoapi.drawScene(s, 1, {})"), "Bad type for argument 3"));
  EXPECT_TRUE(contains(lua("demoapi.drawScene(s)"), "Bad number of arguments"));
  EXPECT_TRUE(contains(lua("demoapi.drawScene({}, 1)"), "Bad type for argument 1"));
}

}  // namespace
}  // namespace AppTest
