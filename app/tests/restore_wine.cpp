// A show's device lost and restored while it plays, under Wine (app/tests/restored_show.h):
// before the show's next frame the backend has made its shaders again and drawn each way it
// drew (its log says so, and nothing is made in that frame, as the nothing-made check reads
// the log); the device files no draw state in that frame that it had not seen since the reset
// (each such draw is one for which the device makes its programs), nor a copy between surfaces
// or a present it had not made since; and the frame's pixels are those of the frame before the
// loss. So for a show in full screen with a target and bloom, minimised and restored and
// switched to a window and back by Alt+Enter: the restore makes again the copies at the sizes
// of the new mode and presents for the window as the reset left it. Without the redraw the
// same frame draws in states the device has not seen, which shows the check is not idle.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "anim/track.h"
#include "app/device_event_lines.h"
#include "app/music.h"
#include "app/tests/restored_show.h"
#include "backend_dx9/tests/stderr_capture.h"
#include "driver3d/device_made_line.h"
#include "engine/engine_classes.h"
#include "tests/wine_check.h"
#include "util/bitmap.h"
#include "util/log.h"

namespace {

using WineCheck::check;

const char* const kRestoredFrameEnd = "test: the restored frame ends";

// One restore as the run saw it.
struct TRestore {
  Util::CBitmap before, after;  // the frame before the loss, the first after the restore
  int redrawStates = -1;        // states the device saw between the reset and the frame
  int frameStates = -1;         // states new in the frame after the reset (its present included)
  std::string frameMade = "?";  // the device objects the frame after the reset made, by call
};

// The device's calls that make an object.
const char* const kMakingCalls[] = {"CreateTexture",
                                    "CreateVolumeTexture",
                                    "CreateCubeTexture",
                                    "CreateVertexBuffer",
                                    "CreateIndexBuffer",
                                    "CreateRenderTarget",
                                    "CreateDepthStencilSurface",
                                    "CreateOffscreenPlainSurface",
                                    "CreateVertexShader",
                                    "CreatePixelShader",
                                    "CreateQuery",
                                    "CreateStateBlock"};

// How many times the device was asked for each such object.
std::vector<int> made(const WineCheck::CForwardingDevice& device) {
  std::vector<int> counts;
  for (const char* call : kMakingCalls) counts.push_back(device.count(call));
  return counts;
}

// The calls made since `before`, by name ("" for none).
std::string madeSince(const std::vector<int>& before, const std::vector<int>& now) {
  std::string names;
  for (size_t i = 0; i < before.size() && i < now.size(); ++i)
    if (now[i] != before[i]) names += (names.empty() ? "" : ", ") + std::string(kMakingCalls[i]);
  return names;
}

struct TRun {
  std::string error, log;
  std::vector<TRestore> restores;
};

TRun playWithLosses(bool redraw, int frames, const std::vector<RestoredShow::TLoss>& losses,
                    const RestoredShow::TSetup& setup) {
  Driver3D::CPlenorix::s_redrawAfterReset = redraw;
  TRun run;
  WineCheck::CForwardingDevice* device = nullptr;
  int atTickStart = -1, resetsAtLoss = 0;
  std::vector<int> madeAtTickStart;
  bool restoredFrameEnded = false;
  Util::CBitmap before;
  Driver3DTest::CStderrCapture capture;
  run.error = RestoredShow::play(
      frames, losses, setup,
      [&](RestoredShow::TFrame& frame) {
        device = &frame.device;
        const bool lost = std::any_of(losses.begin(), losses.end(),
                                      [&](const RestoredShow::TLoss& l) { return l.frame == frame.number; });
        if (frame.restored) {
          TRestore restore;
          restore.before = before;
          restore.redrawStates = atTickStart;
          // The grab's own surface is not the frame's.
          const std::vector<int> beforeGrab = made(*device);
          frame.viewer.getDriver()->grabBackBuffer(restore.after);
          const std::vector<int> afterGrab = made(*device);
          for (size_t i = 0; i < madeAtTickStart.size() && i < afterGrab.size(); ++i)
            madeAtTickStart[i] += afterGrab[i] - beforeGrab[i];
          run.restores.push_back(restore);
          restoredFrameEnded = true;
          Util::log("%s", kRestoredFrameEnd);
        }
        if (lost) {
          frame.viewer.getDriver()->grabBackBuffer(before);
          // From here the device files the state of every draw; its reset forgets what it filed
          // before (frames may still be drawn between the loss and the reset: a minimise takes
          // effect when the window gets the message).
          device->trackDrawStates = true;
          resetsAtLoss = device->count("Reset");
          atTickStart = -1;
        }
      },
      [&] {
        if (!device || !device->trackDrawStates || device->count("Reset") == resetsAtLoss) return;
        if (restoredFrameEnded) {
          // The restored frame's present is its own: counted up to the next frame's tick.
          run.restores.back().frameStates = device->newDrawStates - run.restores.back().redrawStates;
          run.restores.back().frameMade = madeSince(madeAtTickStart, made(*device));
          device->trackDrawStates = false;
          restoredFrameEnded = false;
        } else if (atTickStart < 0) {
          atTickStart = device->newDrawStates;
          madeAtTickStart = made(*device);
        }
      });
  run.log = capture.text();
  Driver3D::CPlenorix::s_redrawAfterReset = true;
  return run;
}

// The windowed sample scene, one forced loss.
TRun playWithLoss(bool redraw) { return playWithLosses(redraw, 30, {{20, RestoredShow::ELoss::kForced}}, {}); }

bool samePixels(const Util::CBitmap& a, const Util::CBitmap& b) {
  return a.getWidth() > 0 && a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() &&
         a.getLevel(0).bytes == b.getLevel(0).bytes;
}

// The pixel at (x, y) from the top of a grab (rows bottom first, blue first), as 0xRRGGBB.
uint32_t rgb(const Util::CBitmap& bitmap, uint32_t x, uint32_t y) {
  const uint32_t row = bitmap.getHeight() - 1 - y;
  const uint8_t* p = bitmap.getLevel(0).bytes.data() + (size_t(row) * bitmap.getWidth() + x) * 4;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}

// The restore's log line and what the log holds from it to the restored frame's end, for the
// restore of that index; "" when either is missing.
bool restoreLog(const std::string& log, size_t index, std::string& line, std::string& between) {
  size_t restored = std::string::npos, frameEnd = 0;
  for (size_t i = 0; i <= index; ++i) {
    restored = log.find(Driver3D::kDeviceRestoredLine, frameEnd);
    if (restored == std::string::npos) return false;
    frameEnd = log.find(kRestoredFrameEnd, restored);
    if (frameEnd == std::string::npos) return false;
  }
  line = log.substr(restored, log.find('\n', restored) - restored);
  between = log.substr(restored, frameEnd - restored);
  return true;
}

// What the show driver reads as made in the show: a made line or a driver event line.
bool madeIn(const std::string& text) {
  bool made = text.find(Driver3D::kDeviceObjectMadeLine) != std::string::npos;
  for (const char* event : App::kDeviceEventLines) made = made || text.find(event) != std::string::npos;
  return made;
}

void testTheRestoredFrameMakesNothing() {
  const TRun run = playWithLoss(true);
  if (!check(run.error.empty(), "the show played: " + run.error) ||
      !check(run.restores.size() == 1, "one restore seen"))
    return;
  const TRestore& restore = run.restores[0];
  std::string line, between;
  if (!check(restoreLog(run.log, 0, line, between), "the backend's line comes before the restored frame ends")) return;
  check(line.find(" 0 vertex and 0 pixel") == std::string::npos && line.find(" 0 of ") == std::string::npos,
        "shaders made again and ways drawn again: " + line);
  check(!madeIn(between), "nothing made between the restore and the frame's end");
  check(restore.redrawStates > 0 && restore.frameStates == 0,
        "the frame draws only in states the redraw showed the device (" + std::to_string(restore.redrawStates) +
            " drawn again, " + std::to_string(restore.frameStates) + " new in the frame)");
  check(samePixels(restore.before, restore.after), "the restored frame's pixels are the frame's before the loss");
  if (restore.after.getWidth() == 0) return;
  const uint32_t corner = rgb(restore.after, 2, 2);
  const uint32_t centre = rgb(restore.after, restore.after.getWidth() / 2, restore.after.getHeight() / 2);
  char text[64];
  std::snprintf(text, sizeof(text), "%06X, %06X", corner, centre);
  check(corner == 0x183050 && centre != 0x183050,
        std::string("the clear colour at the corner, the scene at the centre: ") + text);
}

void testWithoutTheRedrawTheFrameMeetsNewStates() {
  const TRun run = playWithLoss(false);
  if (!check(run.error.empty(), "the show played: " + run.error) ||
      !check(run.restores.size() == 1, "one restore seen"))
    return;
  check(
      run.log.find(Driver3D::kDeviceRestoredLine) == std::string::npos && run.restores[0].frameStates > 0,
      "without the redraw the restored frame draws in " + std::to_string(run.restores[0].frameStates) + " new states");
  check(samePixels(run.restores[0].before, run.restores[0].after), "and the same pixels");
}

// The show in full screen through a target, with bloom, minimised and restored, then switched
// to a window and back: each restore makes again every copy and presents (its line says so),
// nothing is made before the frame after it ends (no line logged, no object asked of the
// device: the streamed buffers among them), that frame meets no state, copy or present
// the restore did not, and its pixels are those of the last frame of its size before a loss.
void testEveryWayOfRestore() {
  using RestoredShow::ELoss;
  RestoredShow::TSetup setup;
  setup.fullscreen = true;
  setup.targets = true;
  const std::vector<RestoredShow::TLoss> losses = {{20, ELoss::kMinimise}, {30, ELoss::kToggle}, {40, ELoss::kToggle}};
  const char* const names[] = {"minimised", "to a window", "to full screen"};
  const TRun run = playWithLosses(true, 50, losses, setup);
  if (!check(run.error.empty(), "the show played: " + run.error) ||
      !check(run.restores.size() == losses.size(), std::to_string(run.restores.size()) + " restores seen"))
    return;
  for (size_t i = 0; i < losses.size(); ++i) {
    const TRestore& restore = run.restores[i];
    const std::string name = names[i];
    std::string line, between;
    if (!check(restoreLog(run.log, i, line, between), name + ": the backend's line before the frame's end")) continue;
    const size_t copies = line.find(" copies between targets");
    const std::string counts = line.substr(line.rfind(", ", copies) + 2, copies - line.rfind(", ", copies) - 2);
    // The record also holds the start's copies through a target it let go (the picture kept
    // around its unseen draws), which drop out: that every copy the frames make was made again
    // is judged by the frame meeting none the restore did not make (below).
    const size_t slash = counts.find('/');
    check(slash != std::string::npos && counts[0] != '0' &&
              line.find("the shown frame presented again") != std::string::npos,
          name + ": the copies made again and the shown frame presented: " + line);
    check(!madeIn(between) && restore.frameMade.empty(),
          name + ": nothing made between the restore and the frame's end (asked of the device in the frame: " +
              restore.frameMade + ")");
    check(restore.redrawStates > 0 && restore.frameStates == 0,
          name + ": the frame meets only states, copies and presents the restore made (" +
              std::to_string(restore.frameStates) + " new)");
    // The last frame before a loss with the restored frame's size.
    const Util::CBitmap* same = nullptr;
    for (size_t j = 0; j <= i; ++j)
      if (run.restores[j].before.getWidth() == restore.after.getWidth() &&
          run.restores[j].before.getHeight() == restore.after.getHeight())
        same = &run.restores[j].before;
    if (i == 1)
      check(restore.after.getWidth() == 800 && restore.after.getHeight() == 600, name + ": 800 x 600");
    else
      check(same && samePixels(*same, restore.after), name + ": the pixels of the last frame of the size");
  }
}

}  // namespace

int main() {
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  setDemoMusic(&Music::demoMusic());
  testTheRestoredFrameMakesNothing();
  testWithoutTheRedrawTheFrameMeetsNewStates();
  testEveryWayOfRestore();
  return WineCheck::finish();
}
