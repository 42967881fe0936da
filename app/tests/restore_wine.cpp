// A show's device lost and restored while it plays, under Wine (app/tests/restored_show.h):
// before the show's next frame the backend has made its shaders again and drawn each way it
// drew (its log says so, and nothing is made in that frame, as the nothing-made check reads
// the log); the device files no draw state in that frame that it had not seen since the reset
// (each such draw is one for which the device makes its programs); and the frame's pixels are
// those of the frame before the loss. Without the redraw the same frame draws in states the
// device has not seen, which shows the check is not idle.
#include <windows.h>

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

struct TRestore {
  std::string error, log;
  Util::CBitmap before, after;
  int redrawStates = -1;  // draw states the device saw between the reset and the frame
  int frameStates = -1;   // draw states new in the frame after the reset
};

TRestore playWithLoss(bool redraw) {
  Driver3D::CPlenorix::s_redrawAfterReset = redraw;
  TRestore result;
  WineCheck::CForwardingDevice* device = nullptr;
  const uint64_t loss = 20;
  int atTickStart = -1;
  Driver3DTest::CStderrCapture capture;
  result.error = RestoredShow::play(
      30, {loss},
      [&](RestoredShow::TFrame& frame) {
        device = &frame.device;
        if (frame.number == loss) {
          frame.viewer.getDriver()->grabBackBuffer(result.before);
          // From here the device files the state of every draw: none is known after a reset.
          device->trackDrawStates = true;
          device->drawStates.clear();
          device->newDrawStates = 0;
        } else if (frame.restored) {
          result.redrawStates = atTickStart;
          result.frameStates = device->newDrawStates - atTickStart;
          device->trackDrawStates = false;
          frame.viewer.getDriver()->grabBackBuffer(result.after);
          Util::log("%s", kRestoredFrameEnd);
        }
      },
      [&] {
        if (device && device->trackDrawStates && atTickStart < 0) atTickStart = device->newDrawStates;
      });
  result.log = capture.text();
  Driver3D::CPlenorix::s_redrawAfterReset = true;
  return result;
}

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

void testTheRestoredFrameMakesNothing() {
  const TRestore run = playWithLoss(true);
  if (!check(run.error.empty(), "the show played: " + run.error)) return;
  const size_t restored = run.log.find(Driver3D::kDeviceRestoredLine);
  const size_t frameEnd = run.log.find(kRestoredFrameEnd);
  check(restored != std::string::npos && frameEnd != std::string::npos && restored < frameEnd,
        "the backend's line comes before the restored frame ends");
  if (restored == std::string::npos || frameEnd == std::string::npos) return;
  const std::string line = run.log.substr(restored, run.log.find('\n', restored) - restored);
  check(line.find(" 0 vertex and 0 pixel") == std::string::npos && line.find(" 0 of ") == std::string::npos,
        "shaders made again and ways drawn again: " + line);
  // What the show driver reads as made in the show: a made line or a driver event line.
  const std::string between = run.log.substr(restored, frameEnd - restored);
  bool made = between.find(Driver3D::kDeviceObjectMadeLine) != std::string::npos;
  for (const char* event : App::kDeviceEventLines) made = made || between.find(event) != std::string::npos;
  check(!made, "nothing made between the restore and the frame's end");
  check(run.redrawStates > 0 && run.frameStates == 0, "the frame draws only in states the redraw showed the device (" +
                                                          std::to_string(run.redrawStates) + " drawn again, " +
                                                          std::to_string(run.frameStates) + " new in the frame)");
  check(samePixels(run.before, run.after), "the restored frame's pixels are the frame's before the loss");
  if (run.after.getWidth() == 0) return;
  const uint32_t corner = rgb(run.after, 2, 2);
  const uint32_t centre = rgb(run.after, run.after.getWidth() / 2, run.after.getHeight() / 2);
  char text[64];
  std::snprintf(text, sizeof(text), "%06X, %06X", corner, centre);
  check(corner == 0x183050 && centre != 0x183050,
        std::string("the clear colour at the corner, the scene at the centre: ") + text);
}

void testWithoutTheRedrawTheFrameMeetsNewStates() {
  const TRestore run = playWithLoss(false);
  if (!check(run.error.empty(), "the show played: " + run.error)) return;
  check(run.log.find(Driver3D::kDeviceRestoredLine) == std::string::npos && run.frameStates > 0,
        "without the redraw the restored frame draws in " + std::to_string(run.frameStates) + " new states");
  check(samePixels(run.before, run.after), "and the same pixels");
}

}  // namespace

int main() {
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  setDemoMusic(&Music::demoMusic());
  testTheRestoredFrameMakesNothing();
  testWithoutTheRedrawTheFrameMeetsNewStates();
  return WineCheck::finish();
}
