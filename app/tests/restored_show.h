// A show whose device is lost and restored while it plays: the scene viewer set up as the
// program sets itself up (app/bench/program_viewer.h) plays the sample show's scene, bloomed,
// at one date every frame (so that every frame draws the same picture), on the backend linked
// in, its device wrapped in the forwarding device (tests/forwarding_device.h): the real device
// never reports a loss under Wine, the wrapper does when told. At each frame chosen for a loss,
// after the frame's end, the wrapper starts asking for a reset; the viewer's next iteration
// resets the device, and the wrapper answers as the real device again once the reset is done.
// Each frame's tick first calls back (onTickStart), so that what comes before a frame's draws
// (the reset among it) can be told from the frame. Used by the Wine test and the bench.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/bench/program_viewer.h"
#include "app/scene_viewer.h"
#include "app/tests/box_recording_platform.h"
#include "backend_dx9/plenorix.h"
#include "tests/forwarding_device.h"
#include "util/lua_state.h"

namespace RestoredShow {

inline WineCheck::CForwardingDevice*& wrapped() {
  static WineCheck::CForwardingDevice* device = nullptr;
  return device;
}

inline IDirect3DDevice9* wrap(IDirect3DDevice9* real) {
  wrapped() = new WineCheck::CForwardingDevice(real);
  return wrapped();
}

inline std::function<void()>& tickStart() {
  static std::function<void()> f;
  return f;
}

inline int tickStartNative(Util::CLuaState&) {
  if (tickStart()) tickStart()();
  return 0;
}

// The show: the sample's scene at date 5 with bloom over a fixed clear colour, FRAMES frames.
inline std::string script(int frames) {
  return "FRAMES = " + std::to_string(frames) +
         "\n"
         "n = 0\n"
         "function init()\n"
         "  scene = demoapi.loadScene(\"demo1.scene\")\n"
         "  demoapi.reserveScreenSizedRT(1, 2)\n"
         "  demoapi.preDrawScene(scene, 5)\n"
         "end\n"
         "function demo()\n"
         "  demoapi.addEvent(0, 0, 100000, {tick = function(self, progress, t)\n"
         "    if testTickStart then testTickStart() end\n"
         "    demoapi.setRT(nil, nil)\n"
         "    demoapi.clearBuffers(7, CRGBA(24, 48, 80, 255), 1, 0)\n"
         "    demoapi.drawScene(scene, 5)\n"
         "    demoapi.bloomFilter(256, 1, 0.8)\n"
         "    n = n + 1\n"
         "    if n >= FRAMES then demoapi.stopDemo() end\n"
         "  end})\n"
         "end\n"
         "function start() end\n"
         "function release() end\n";
}

// What a run reports to its caller at each frame's end: the frame's number (0 first), whether
// the device was reset before it, the viewer (its driver grabs the frame) and the device.
struct TFrame {
  uint64_t number;
  bool restored;
  CSceneViewer& viewer;
  WineCheck::CForwardingDevice& device;
};

// Plays `frames` frames, losing the device after each frame of `losses`; onFrame at each
// frame's end, onTickStart at each tick's start. Returns "" or why the run failed.
inline std::string play(int frames, const std::vector<uint64_t>& losses, const std::function<void(TFrame&)>& onFrame,
                        const std::function<void()>& onTickStart) {
  Driver3D::CPlenorix::s_deviceHook = &wrap;
  tickStart() = onTickStart;
  CBoxRecordingPlatform platform;
  std::string error;
  {
    CSceneViewer viewer(platform);
    setUpAsProgram(viewer);
    if (!App::g_loadError.empty()) return "cannot load the show: " + App::g_loadError;
    const std::string text = script(frames);
    viewer.addMemoryFile("restored.demo", std::vector<unsigned char>(text.begin(), text.end()));
    std::unique_ptr<Driver3D::CPlenorix> driver(new Driver3D::CPlenorix);
    try {
      Driver3D::TDisplayMode mode;
      driver->open(mode, App::kProgramTitle, false, 0);
    } catch (const std::exception& e) {
      return std::string("cannot open the driver: ") + e.what();
    }
    viewer.setDriver(std::move(driver));
    int resets = 0;
    viewer.setFrameHook([&](CSceneViewer& v) {
      WineCheck::CForwardingDevice& device = *wrapped();
      const uint64_t n = v.getFrameCount();
      if (n == 0) v.getLuaState()->registerFunction("testTickStart", tickStartNative);
      TFrame frame = {n, device.count("Reset") > resets, v, device};
      resets = device.count("Reset");
      if (frame.restored) device.forcedCooperativeLevel = S_OK;
      onFrame(frame);
      if (std::find(losses.begin(), losses.end(), n) != losses.end())
        device.forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
    });
    try {
      viewer.run(GetModuleHandleA(nullptr), "restored.demo", false);
    } catch (const std::exception& e) {
      error = std::string("the run failed: ") + e.what();
    }
  }
  tickStart() = nullptr;
  Driver3D::CPlenorix::s_deviceHook = nullptr;
  if (error.empty() && !platform.boxes.empty()) error = "a box: " + platform.boxes[0];
  return error;
}

}  // namespace RestoredShow
