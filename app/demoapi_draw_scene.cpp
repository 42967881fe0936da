// Drawing a scene for a script: the scene animated to a date of its own
// animation, through its default camera or a named one.
#include <lua.hpp>

#include <cmath>

#include "app/animated_scene.h"
#include "app/demo_player.h"
#include "app/demoapi.h"
#include "app/frame_brackets.h"
#include "util/lua_checks.h"
#include "util/lua_state.h"

namespace {

// The camera of the draw: the scene's default, or the instance named by
// argument 3.
Engine::CCamera& cameraArg(const Util::CLuaState& state, CAnimatedScene& scene, int count) {
  if (count < 3) {
    Engine::CCamera* camera = scene.defaultCamera.get();
    if (!camera) state.raiseError("Can't render scene as no camera was defined!");
    return *camera;
  }
  Util::checkStringArg(state, 3);
  const char* name = lua_tostring(state.getStatePointer(), 3);
  std::vector<Engine::CInstance*> found;
  scene.scene.findInstances(name, found);
  if (found.empty()) state.raiseError(std::string("Can't render find camera : ") + name);
  Engine::CCamera* camera = dynamic_cast<Engine::CCamera*>(found.front());
  if (!camera) state.raiseError(std::string("Object ") + name + " is not a camera");
  return *camera;
}

}  // namespace

void CDemoPlayer::renderScene(Util::CLuaState& state, bool preDraw) {
  const int count = Util::checkArgCountRange(state, 2, 3);
  CAnimatedScene& animated = sceneArg(state, 1);
  Util::checkNumberArg(state, 2);
  const double date = lua_tonumber(state.getStatePointer(), 2);
  // NaN and infinities would reach integer conversions and the animation.
  if (!(date >= 0.0) || !std::isfinite(date)) state.raiseError("Can't animate scene with date < 0");
  Engine::CSceneRenderContext* context = getRenderContext();
  if (!context || !context->driver) state.raiseError("No render context");

  float start = 0.0f, end = 0.0f;
  animated.trackSet.getTimeRange(start, end);
  animated.player.evaluate(animationMilliseconds(date, end));
  Engine::CCamera& camera = cameraArg(state, animated, count);
  context->camera = &camera.getFrustum();

  SL::CShadingContext& shading = context->shadingContext;
  if (preDraw) {
    shading.frameDelta = 0.0;
  } else if (animated.firstDraw) {
    shading.frameDelta = date;
    animated.firstDraw = false;
  } else {
    shading.frameDelta = date - animated.lastDate > 0.0 ? date - animated.lastDate : 0.0;
  }
  if (!preDraw) animated.lastDate = date;
  shading.time = date;
  // An empty set or one of constant tracks ends at 0: local time 0.
  shading.localTime = end > 0.0f ? date / end : 0.0;
  animated.scene.setTime(static_cast<float>(date * 1000.0));
  animated.scene.render(*context, false);
}

namespace DemoApi {

int drawScene(Util::CLuaState& state) {
  CDemoPlayer::fromUpvalue(state).renderScene(state, false);
  return 0;
}

int preDrawScene(Util::CLuaState& state) {
  CDemoPlayer& player = CDemoPlayer::fromUpvalue(state);
  if (!player.isBeforeStart())
    state.raiseError("'preDrawScene' must be called prior to render loop, for caching purposes");
  Engine::CSceneRenderContext* context = player.getRenderContext();
  if (!context || !context->driver) state.raiseError("No render context");
  CFrameScope frame(*context->driver);
  // Set for this draw only, also when it throws.
  struct CPreDrawScope {
    bool& flag;
    explicit CPreDrawScope(bool& f) : flag(f) { flag = true; }
    ~CPreDrawScope() { flag = false; }
  } preDraw(context->preDraw);
  player.renderScene(state, true);
  return 0;
}

}  // namespace DemoApi
