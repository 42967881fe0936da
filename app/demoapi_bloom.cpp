// Bloom post-processing for scripts: the render context's bloom over the
// current target, between two frames of the driver.
#include <lua.hpp>

#include <cmath>

#include "app/demo_player.h"
#include "app/demoapi.h"
#include "app/frame_brackets.h"
#include "app/script_numbers.h"
#include "util/format.h"
#include "util/lua_checks.h"
#include "util/lua_state.h"

namespace {

bool isBloomSize(int32_t size) {
  return size >= int32_t(Engine::CSceneRenderContext::kMinBloomSize) &&
         size <= int32_t(Engine::CSceneRenderContext::kMaxBloomSize) && (size & (size - 1)) == 0;
}

// strength and bias: numbers without a type check (a non-number counts as
// 0), clamped to [0, 1]; NaN counts as 0.
float unitArg(lua_State* L, int index, double defaultValue) {
  const double value = lua_isnone(L, index) ? defaultValue : lua_tonumber(L, index);
  if (!(value > 0.0)) return 0.0f;
  return value < 1.0 ? static_cast<float>(value) : 1.0f;
}

}  // namespace

namespace DemoApi {

int bloomFilter(Util::CLuaState& state) {
  const int count = Util::checkArgCountRange(state, 0, 3);
  lua_State* L = state.getStatePointer();
  int32_t size = 256;
  if (count >= 1) {
    Util::checkNumberArg(state, 1);
    const bool inRange = truncateToInt32(lua_tonumber(L, 1), size);
    if (!inRange || !isBloomSize(size))
      state.raiseError(
          Util::format("Tex size must be a power of 2 in the range [2, 1024], %d found instead", inRange ? size : 0));
  }
  Engine::TBloomParams params;
  params.size = static_cast<uint32_t>(size);
  params.scale = unitArg(L, 2, 1.0);
  params.threshold = unitArg(L, 3, 0.0);
  params.tint = 0.0f;
  params.strength = 1.0f;
  params.mix = 1.0f;
  params.noBlend = false;
  Engine::CSceneRenderContext* context = CDemoPlayer::fromUpvalue(state).getRenderContext();
  if (!context || !context->driver) state.raiseError("No render context");
  CFrameReopen frame(*context->driver);
  context->bloomFilter(params);
  return 0;
}

}  // namespace DemoApi
