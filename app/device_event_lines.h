// The lines the player's device event listener logs, one per object the device makes
// (occlusion queries included) or texture it uploads, and the lines that start the show and
// its frames: the end-to-end driver reads a log for what the device made once the show's
// frames were under way.
#pragma once

#include <cstddef>

namespace App {

enum class EDeviceEvent {
  TextureCreated,
  TextureUploaded,
  PixelShaderCreated,
  VertexShaderCreated,
  PixelShaderCompiled,
  VertexShaderCompiled,
  DriverVertexBufferCreated,
  DriverIndexBufferCreated,
  OcclusionQueryCreated,
  Count
};

constexpr const char* kDeviceEventLines[] = {
    "onTextureCreated",       "onTextureUploaded",      "onPixelShaderCreated",        "onVertexShaderCreated",
    "onPixelShaderCompiled",  "onVertexShaderCompiled", "onDriverVertexBufferCreated", "onDriverIndexBufferCreated",
    "onOcclusionQueryCreated"};
static_assert(sizeof(kDeviceEventLines) / sizeof(kDeviceEventLines[0]) == size_t(EDeviceEvent::Count),
              "one line per device event");

constexpr const char* deviceEventLine(EDeviceEvent event) { return kDeviceEventLines[size_t(event)]; }

// Logged as the show starts, after the start-up and before the script's
// start ().
constexpr const char* kShowStartedLine = "Starting demo";
// Logged once the script's start () and what follows it are done, just before
// the show's first frame: what the device makes after it, it makes in the
// show's frames (or in release ()).
constexpr const char* kFramesBeginLine = "The show's frames begin";

}  // namespace App
