// The scene viewer's configuration: the keys it reads from the globals that
// the configuration chunk assigned, with their defaults, and what they set.
#pragma once

#include <cstdint>

#include "driver3d/driver.h"

namespace Util {
class CLuaState;
}

struct TViewerConfig {
  TViewerConfig();

  Driver3D::TDisplayMode windowedMode;    // windowWidth, windowHeight
  Driver3D::TDisplayMode fullScreenMode;  // fullScreenWidth, fullScreenHeight
  bool fullscreen = false;                // the presentation the run starts with
  float aspectRatio = 0.75f;              // horizontal extent / vertical extent
  float fovRadians = 0.0f;                // vertical field of view
  float zNear = 1.0f;
  float zFar = 1000.0f;
  bool soundEnabled = true;
  int32_t pixelShaderModel = 0;  // 0 "1_4", 1 "2_0"
  bool hardwareShadowMaps = true;
  int32_t bloomTextureSize = 256;
};

// pi / 180, as the configuration converts degrees.
inline constexpr double kDegreesToRadians = 0.017453292519943278;

// Reads the configuration keys from the table on the stack top (the
// globals), in their fixed order, into config; keys absent take their
// defaults. Throws the field readers' exceptions for a key of the wrong type
// and the viewer's text for a number outside its integer's range.
void readConfigKeys(Util::CLuaState& state, TViewerConfig& config);
