// A show whose device is lost and restored while it plays: the scene viewer set up as the
// program sets itself up (app/bench/program_viewer.h) plays the sample show's scene, bloomed,
// at one date every frame (so that every frame draws the same picture), on the backend linked
// in, its device wrapped in the forwarding device (tests/forwarding_device.h). A show with
// targets draws the scene into a screen-sized target and grades it onto the back buffer through
// a scripted shader before the bloom. At each frame chosen for a loss, after the frame's end,
// the device is lost one of three ways: forced (the real device never reports a loss under
// Wine; the wrapper does when told, asking for a reset until the reset is done), Alt+Enter
// (the viewer switches between full screen and a window, a reset to another mode), or the
// window minimised and restored a moment later (a full-screen device is lost while minimised).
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

// How a frame loses the device.
enum class ELoss : int { kForced, kToggle, kMinimise, kCount };
constexpr const char* kLossNames[] = {"forced", "toggle", "minimise"};
static_assert(sizeof(kLossNames) / sizeof(kLossNames[0]) == size_t(ELoss::kCount), "a name per loss");

struct TLoss {
  uint64_t frame;
  ELoss kind;
};

struct TSetup {
  bool fullscreen = false;  // the show starts in full screen (1024 x 768) rather than a window
  bool targets = false;     // the scene goes through a screen-sized target and a scripted shader
};

// How long a minimised window stays so.
constexpr DWORD kMinimisedMs = 300;

// Minimises a window, another window taking the focus as the desktop's would, and restores it
// kMinimisedMs later as from the task bar, taking the focus back. A full-screen device is lost
// when the focus goes to another thread's window. A Win32 thread: a thread Wine did not make
// cannot call the system.
inline DWORD WINAPI minimiseAndRestore(void* show) {
  HWND window = static_cast<HWND>(show);
  PostMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  HWND focus = CreateWindowExA(0, "STATIC", "focus", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(focus);
  const DWORD until = GetTickCount() + kMinimisedMs;
  while (GetTickCount() < until) {
    for (MSG msg; PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageA(&msg);
    Sleep(5);
  }
  PostMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  SetForegroundWindow(window);
  DestroyWindow(focus);
  return 0;
}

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

// The grade of the show with targets: red + 0.1, green x 0.75, blue x 0.5, through a
// screen-sized target (the README's example).
constexpr const char* kGrade = R"(
GRADE = {
  Name = "grade",
  VertexShader = [[
float4x4 mvp;
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut main(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
  VOut o;
  o.pos = mul(pos, mvp);
  o.uv = uv;
  return o;
}
]],
  PixelShader = [[
sampler image;
float4x3 grade;
float4 main(float2 uv : TEXCOORD0) : COLOR
{
  float4 c = tex2D(image, uv);
  return float4(mul(float4(c.rgb, 1), grade), c.a);
}
]],
}
function GRADE:setup(context)
  set_vs_constant_mvp("mvp")
  set_ps_constant("grade", self.colours)
  set_sampler("image", self.image)
end
function makeGrade()
  GRADE.colours = CMatrix34()
  GRADE.colours:setScale(CVector(1, 0.75, 0.5))
  GRADE.colours:setTrans(0.1, 0, 0)
  GRADE.target = demoapi.allocScreenSizedRT(1)
  GRADE.shader = create_shader(GRADE)
end
function drawScene(scene, t)
  demoapi.setRT(GRADE.target, nil)
  demoapi.clearBuffers(7, CRGBA(24, 48, 80, 255), 1, 0)
  demoapi.drawScene(scene, t)
  demoapi.setRT(nil, nil)
  GRADE.image = GRADE.target
  draw_quad(GRADE.shader, -0.5 / get_tex_w(GRADE.target), -0.5 / get_tex_h(GRADE.target), 1, 1)
end
)";

// The show: the sample's scene at date 5 with bloom over a fixed clear colour, FRAMES frames;
// with targets, graded through a target.
inline std::string script(int frames, bool targets = false) {
  return "FRAMES = " + std::to_string(frames) + "\n" + (targets ? kGrade : "") +
         "n = 0\n"
         "function init()\n"
         "  scene = demoapi.loadScene(\"demo1.scene\")\n"
         "  demoapi.reserveScreenSizedRT(1, 2)\n" +
         (targets ? "  makeGrade()\n  drawScene(scene, 5)\n" : "") +
         "  demoapi.preDrawScene(scene, 5)\n"
         "end\n"
         "function demo()\n"
         "  demoapi.addEvent(0, 0, 100000, {tick = function(self, progress, t)\n"
         "    if testTickStart then testTickStart() end\n"
         "    demoapi.setRT(nil, nil)\n"
         "    demoapi.clearBuffers(7, CRGBA(24, 48, 80, 255), 1, 0)\n" +
         (targets ? "    drawScene(scene, 5)\n" : "    demoapi.drawScene(scene, 5)\n") +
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

// Plays `frames` frames, losing the device after each frame of `losses` as it says; onFrame at
// each frame's end (before its present), onTickStart at each tick's start. Returns "" or why
// the run failed.
inline std::string play(int frames, const std::vector<TLoss>& losses, const TSetup& setup,
                        const std::function<void(TFrame&)>& onFrame, const std::function<void()>& onTickStart) {
  Driver3D::CPlenorix::s_deviceHook = &wrap;
  tickStart() = onTickStart;
  CBoxRecordingPlatform platform;
  std::string error;
  HANDLE restorer = nullptr;
  {
    CSceneViewer viewer(platform);
    setUpAsProgram(viewer, setup.fullscreen);
    if (!App::g_loadError.empty()) return "cannot load the show: " + App::g_loadError;
    const std::string text = script(frames, setup.targets);
    viewer.addMemoryFile("restored.demo", std::vector<unsigned char>(text.begin(), text.end()));
    std::unique_ptr<Driver3D::CPlenorix> driver(new Driver3D::CPlenorix);
    try {
      Driver3D::TDisplayMode mode;
      if (setup.fullscreen) {
        mode.width = 1024;
        mode.height = 768;
        mode.fullscreen = true;
      }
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
      const auto loss = std::find_if(losses.begin(), losses.end(), [n](const TLoss& l) { return l.frame == n; });
      if (loss == losses.end()) return;
      HWND window = static_cast<HWND>(v.getDriver()->getWindow()->window);
      switch (loss->kind) {
        case ELoss::kForced:
          device.forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
          break;
        case ELoss::kToggle:
          // Alt+Enter as the window's procedure gets it: the context bit says Alt is down.
          PostMessageA(window, WM_SYSCHAR, WPARAM('\r'), LPARAM(1) << 29);
          break;
        case ELoss::kMinimise:
          // From another thread, as the window manager's would: the minimised show's loop
          // waits for messages.
          if (restorer) {
            WaitForSingleObject(restorer, INFINITE);
            CloseHandle(restorer);
          }
          restorer = CreateThread(nullptr, 0, &minimiseAndRestore, window, 0, nullptr);
          break;
        default:
          break;
      }
    });
    try {
      viewer.run(GetModuleHandleA(nullptr), "restored.demo", false);
    } catch (const std::exception& e) {
      error = std::string("the run failed: ") + e.what();
    }
  }
  if (restorer) {
    WaitForSingleObject(restorer, INFINITE);
    CloseHandle(restorer);
  }
  tickStart() = nullptr;
  Driver3D::CPlenorix::s_deviceHook = nullptr;
  if (error.empty() && !platform.boxes.empty()) error = "a box: " + platform.boxes[0];
  return error;
}

// The windowed show with forced losses.
inline std::string play(int frames, const std::vector<uint64_t>& losses, const std::function<void(TFrame&)>& onFrame,
                        const std::function<void()>& onTickStart) {
  std::vector<TLoss> forced;
  for (uint64_t frame : losses) forced.push_back({frame, ELoss::kForced});
  return play(frames, forced, TSetup(), onFrame, onTickStart);
}

}  // namespace RestoredShow
