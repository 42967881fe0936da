// A scene loaded for a script: the engine scene with the track set stored
// after it in the same file, the player that applies the tracks, the default
// camera, and the scene's own draw history (so two events drawing one scene
// share one frame-delta history).
#pragma once

#include <functional>
#include <string>

#include "anim/track_set.h"
#include "anim/track_set_player.h"
#include "engine/camera.h"
#include "engine/scene.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"

namespace Util {
class CLuaState;
}

class CAnimatedScene : public Util::CRefCounter {
 public:
  Engine::CScene scene;
  Anim::CTrackSet trackSet;
  Anim::CTrackSetPlayer player;
  Util::CObsPtr<Engine::CCamera> defaultCamera;
  bool firstDraw = true;
  double lastDate = 0.0;
  std::string fileName;
};

// Argument index of a `demoapi` native as a scene, else the bad-type report
// naming "Scene"; like every `demoapi` function it raises once the native's
// player is deleted.
CAnimatedScene& sceneArg(const Util::CLuaState& state, int index);

// The player's time for a date in seconds: date x 1000 ms, truncated. A date
// whose milliseconds do not fit 32 bits is first reduced modulo the set's end
// when that end is positive, and otherwise gives 0. The date must be finite
// and >= 0.
uint32_t animationMilliseconds(double date, float setEnd);

// Simulated time in steps of half the threshold until it reaches deltaTime:
// threshold () is read before each step, simulate (step) runs it. Returns the
// number of steps. Throws std::runtime_error for a deltaTime that is not
// finite or needs more than kMaxSimulationSteps steps (nothing is simulated
// then), and for a threshold that is not a positive finite number.
inline constexpr uint32_t kMaxSimulationSteps = 100000;
uint32_t simulateInHalfThresholdSteps(double deltaTime, const std::function<float()>& threshold,
                                      const std::function<void(float)>& simulate);
