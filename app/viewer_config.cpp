/*
 * Runs the configuration script in the viewer's Lua state, then copies the globals it assigned
 * into a TViewerConfig. The script must run first, because readConfigKeys reads from the table on
 * the stack top, which readConfiguration sets to the globals. A bad key type or integer range ends
 * the read by an exception, which readConfiguration turns into a warning and false.
 */
#include "app/viewer_config.h"

#include <cstring>
#include <string>

#include "app/scene_viewer.h"
#include "app/script_numbers.h"
#include "util/format.h"
#include "util/log.h"
#include "util/lua_checks.h"
#include "util/lua_state.h"
#include "util/timer.h"

#include <lua.hpp>

TViewerConfig::TViewerConfig() { fullScreenMode.fullscreen = true; }

namespace {

// A number key truncated to an integer; NaN and values outside the
// integer's range are refused.
int32_t readIntField(Util::CLuaState& state, const char* name, int32_t defaultValue) {
  const double value = Util::readNumberField(state, name, defaultValue);
  int32_t out = 0;
  if (!truncateToInt32(value, out))
    throw Util::ELuaBadType(Util::format("Configuration key '%s' is out of range", name));
  return out;
}

// A power of two has a single bit set, so 256 & 255 is 0 while 300 & 299 is 296. The sign test is
// needed because 0 would pass the mask.
bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

void readConfigKeys(Util::CLuaState& state, TViewerConfig& config) {
  config.windowedMode.width = readIntField(state, "windowWidth", 800);
  config.windowedMode.height = readIntField(state, "windowHeight", 600);
  config.windowedMode.fullscreen = false;
  config.fullScreenMode.width = readIntField(state, "fullScreenWidth", 1024);
  config.fullScreenMode.height = readIntField(state, "fullScreenHeight", 768);
  config.fullScreenMode.fullscreen = true;
  config.fullscreen = Util::readBooleanField(state, "fullscreen", false);
  const int32_t samples = readIntField(state, "multiSampleCount", 0);
  // Negative counts become 0 before the cast; -1 would otherwise turn into 4294967295.
  config.fullScreenMode.multisample = config.windowedMode.multisample =
      static_cast<uint32_t>(samples < 0 ? 0 : samples);
  config.aspectRatio = static_cast<float>(Util::readNumberField(state, "aspectRatio", 4.0 / 3.0));
  // The script gives degrees: the default 75 is stored as about 1.309 radians.
  config.fovRadians = static_cast<float>(Util::readNumberField(state, "fov", 75.0) * kDegreesToRadians);
  config.zNear = static_cast<float>(Util::readNumberField(state, "ZNear", 1.0));
  config.zFar = static_cast<float>(Util::readNumberField(state, "ZFar", 1000.0));
  config.soundEnabled = Util::readBooleanField(state, "soundEnabled", true);
  const std::string model = Util::readStringField(state, "PixelShaderModel", "1_4");
  if (model == "2_0") {
    config.pixelShaderModel = 1;
  } else {
    config.pixelShaderModel = 0;
    if (model != "1_4") Util::log("Unknown shader model : %s, defaulting to 1_4", model.c_str());
  }
  config.hardwareShadowMaps = Util::readBooleanField(state, "HardwareShadowMapEnabled", true);
  int32_t bloomSize = 0;
  // Unlike the keys read through readIntField, a number out of range here does not throw: config
  // keeps the size it already had, and that size is logged.
  if (truncateToInt32(Util::readNumberField(state, "bloom_filter_texture_size", 256.0), bloomSize) &&
      isPowerOfTwo(bloomSize))
    config.bloomTextureSize = bloomSize;
  else
    Util::log("Bloom filter texture size is invalid, defaulting to %d", config.bloomTextureSize);
}

// Keys are written straight into m_config, so those read before a failure keep their new values.
bool CSceneViewer::readConfiguration(const std::string&) {
  lua_State* L = m_luaState->getStatePointer();
  Util::CLuaStackRestorer restore(L);
  try {
    {
      Util::CProfileClock clock("ExecuteConfigFile");
      m_luaState->runScript(m_configText, "@scene_view_config.lua");  // as a file's
    }
    lua_checkstack(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    readConfigKeys(*m_luaState, m_config);
  } catch (const std::exception& error) {
    Util::log("%s", error.what());
    showWarning(std::string("Error reading config file : ") + error.what());
    return false;
  }
  return true;
}
