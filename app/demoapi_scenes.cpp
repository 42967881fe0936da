// Scenes for scripts: loading a scene file with its animation, the sky
// scene, the fog, and stepping the particle effects.
#include <lua.hpp>

#include <cmath>
#include <stdexcept>

#include "app/animated_scene.h"
#include "app/demo_player.h"
#include "app/demoapi.h"
#include "engine/layout.h"
#include "engine/model.h"
#include "engine/scene_animation.h"
#include "fxlib/fx_instance.h"
#include "util/file_stream.h"
#include "util/format.h"
#include "util/lua_bindings.h"
#include "util/lua_checks.h"
#include "util/lua_state.h"

CAnimatedScene& sceneArg(const Util::CLuaState& state, int index) {
  CDemoPlayer::fromUpvalue(state);  // a function kept past its player's end raises
  Util::checkArgIndex(state, index);
  CAnimatedScene* scene = dynamic_cast<CAnimatedScene*>(state.toRefCounted(index));
  if (!scene) Util::throwBadArgType(state, index, "Scene");
  return *scene;
}

uint32_t animationMilliseconds(double date, float setEnd) {
  double ms = std::floor(date * 1000.0);
  if (ms >= 4294967296.0) {
    if (!(setEnd > 0.0f)) return 0;
    ms = std::floor(std::fmod(date, double(setEnd)) * 1000.0);
    if (!(ms < 4294967296.0)) return 0;  // an end beyond 49 days of milliseconds
  }
  return static_cast<uint32_t>(ms);
}

uint32_t simulateInHalfThresholdSteps(double deltaTime, const std::function<float()>& threshold,
                                      const std::function<void(float)>& simulate) {
  if (!std::isfinite(deltaTime)) throw std::runtime_error("Delta time must be a finite number");
  float half = threshold() * 0.5f;
  if (!(half > 0.0f && std::isfinite(half)))
    throw std::runtime_error("Integration time threshold must be a positive number");
  if (deltaTime / half > double(kMaxSimulationSteps))
    throw std::runtime_error(Util::format("Delta time %g s needs more than %u simulation steps of %g s", deltaTime,
                                          kMaxSimulationSteps, double(half)));
  // Summed in double: a float sum stops growing near 2^21 s.
  double accumulated = 0.0;
  uint32_t steps = 0;
  while (accumulated < deltaTime && steps < kMaxSimulationSteps) {
    simulate(half);
    ++steps;
    half = threshold() * 0.5f;
    if (!(half > 0.0f && std::isfinite(half)))
      throw std::runtime_error("Integration time threshold must be a positive number");
    accumulated += half;
  }
  return steps;
}

namespace {

// The default camera: a camera with its own animation stays the default
// against later cameras that are not animated at all.
void chooseCameras(CAnimatedScene& animated, float aspectRatio) {
  bool chosenHasBinding = false;
  for (const auto& entry : animated.scene.getNameIndex()) {
    Engine::CCamera* camera = dynamic_cast<Engine::CCamera*>(entry.second);
    if (!camera) continue;
    // Wider screens widen the view left and right; 4/3 keeps it.
    Engine::TFrustumParams params = camera->getFrustum().getParams();
    params.left *= aspectRatio * 0.75f;
    params.right *= aspectRatio * 0.75f;
    camera->setFrustum(params);
    if (animated.defaultCamera.get() && chosenHasBinding && !camera->isAnimatedInHierarchy()) continue;
    animated.defaultCamera = camera;
    chosenHasBinding = camera->getAnimation() != nullptr;
  }
}

}  // namespace

namespace DemoApi {

int loadScene(Util::CLuaState& state) {
  Util::checkArgCount(state, 1);
  Util::checkStringArg(state, 1);
  CDemoPlayer& player = CDemoPlayer::fromUpvalue(state);
  Engine::CSceneRenderContext* context = player.getRenderContext();
  if (!context) state.raiseError("No render context");
  const std::string fileName = lua_tostring(state.getStatePointer(), 1);
  Util::CSmartPtr<CAnimatedScene> animated(new CAnimatedScene);
  animated->scene.setLayout(new Engine::CLinearLayout);
  animated->scene.setLightLayout(new Engine::CLinearLayout);
  animated->scene.setModelBank(new Engine::CModelBank);
  {
    Util::CFileStream stream;
    stream.open(fileName, false);
    Engine::loadAnimatedScene(stream, *context, animated->scene, animated->trackSet, animated->player);
  }
  chooseCameras(*animated, player.getAspectRatio());
  animated->fileName = fileName;
  state.pushRefCounted(animated.get());
  return 1;
}

int setSkyScene(Util::CLuaState& state) {
  Util::checkArgCount(state, 2);
  CAnimatedScene& scene = sceneArg(state, 1);
  CAnimatedScene& sky = sceneArg(state, 2);
  scene.scene.setSkyScene(&sky.scene);
  return 0;
}

int setSceneFog(Util::CLuaState& state) {
  Util::checkArgCount(state, 5);
  CAnimatedScene& scene = sceneArg(state, 1);
  lua_State* L = state.getStatePointer();
  Driver3D::TFogParams fog;
  fog.enabled = lua_toboolean(L, 2) != 0;
  Util::checkRGBAArg(state, 3);
  fog.color = Util::getRGBAArg(state, 3);
  const double start = lua_tonumber(L, 4), end = lua_tonumber(L, 5);
  if (!std::isfinite(start) || !std::isfinite(end)) state.raiseError("Fog start and end must be finite numbers");
  fog.start = static_cast<float>(start);
  fog.end = static_cast<float>(end);
  if (fog.start == fog.end) state.raiseError("Fog start must be different from fog end");
  scene.scene.setFog(fog);
  return 0;
}

// Effects move only here: each effect instance of the scene, in name order,
// by whole half-threshold steps until deltaTime is covered.
int fxSimStep(Util::CLuaState& state) {
  Util::checkArgCount(state, 2);
  CAnimatedScene& scene = sceneArg(state, 1);
  Util::checkNumberArg(state, 2);
  const double deltaTime = lua_tonumber(state.getStatePointer(), 2);
  if (deltaTime < 0.0) state.raiseError("Delta time should be > 0");
  if (!std::isfinite(deltaTime)) state.raiseError("Delta time must be a finite number");
  for (const auto& entry : scene.scene.getNameIndex()) {
    auto* effect = dynamic_cast<Engine::CFXInstance*>(entry.second);
    if (!effect) continue;
    try {
      simulateInHalfThresholdSteps(
          deltaTime, [effect] { return effect->getIntegrationTimeThreshold(); },
          [effect](float step) { effect->simulate(step); });
    } catch (const std::runtime_error& e) {
      state.raiseError(e.what());
    }
  }
  return 0;
}

}  // namespace DemoApi
