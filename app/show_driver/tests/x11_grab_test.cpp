// The driver's screen grab where a window reaches past the screen's edges:
// the rectangle is clipped to the screen, the part past it reads black, and
// the grab reports instead of ending the process on the server's refusal.
// Runs natively on the harness's X server (tests/wine_run.sh sets DISPLAY).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <climits>
#include <string>

#include "app/show_driver/x11_grab.h"
#include "tests/wine_check.h"

using ShowDriver::TFrame;
using ShowDriver::TRect;
using WineCheck::check;

namespace {

std::string text(const TRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

void checkClipping() {
  struct TCase {
    TRect in, out;
    const char* what;
  };
  const TCase cases[] = {
      {{10, 20, 100, 50}, {10, 20, 100, 50}, "inside"},
      {{0, 0, 1024, 768}, {0, 0, 1024, 768}, "the whole screen"},
      {{1000, 740, 64, 64}, {1000, 740, 24, 28}, "past the right and bottom edges"},
      {{-16, -8, 32, 32}, {0, 0, 16, 24}, "past the left and top edges"},
      {{-10, -10, 2000, 2000}, {0, 0, 1024, 768}, "past every edge"},
      {{1024, 0, 10, 10}, {}, "right of the screen"},
      {{0, -10, 10, 10}, {}, "above the screen"},
      {{10, 10, 0, 5}, {}, "empty"},
      {{10, 10, -5, 5}, {}, "negative width"},
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {}, "far off (no overflow)"},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {}, "far off before the origin"},
  };
  for (const TCase& c : cases) {
    const TRect got = ShowDriver::clipToScreen(c.in, 1024, 768);
    const bool same = got.x == c.out.x && got.y == c.out.y && got.width == c.out.width && got.height == c.out.height;
    check(same, std::string("clip ") + c.what + ": " + text(c.in) + " -> " + text(got));
  }
}

// An unmanaged window of one colour, mapped and drawn.
Window showSquare(Display* display, int x, int y, int size, unsigned long rgb) {
  XSetWindowAttributes attributes = {};
  attributes.override_redirect = True;
  attributes.background_pixel = rgb;
  attributes.event_mask = ExposureMask;
  const Window w = XCreateWindow(display, DefaultRootWindow(display), x, y, size, size, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  XMapRaised(display, w);
  XEvent event;
  XWindowEvent(display, w, ExposureMask, &event);  // the server has drawn its background
  XSync(display, False);
  return w;
}

// A window partly past the screen, grabbed whole: its visible part in its
// colour, the rest black.
void checkGrab(Display* display, int x, int y, int size, uint32_t rgb) {
  const std::string where =
      "a " + std::to_string(size) + " px square at " + std::to_string(x) + "," + std::to_string(y);
  const Window w = showSquare(display, x, y, size, rgb);
  TFrame frame;
  const bool grabbed = ShowDriver::grabScreen(x, y, size, size, frame);
  XDestroyWindow(display, w);
  XSync(display, False);
  if (!check(grabbed && frame.width == size && frame.height == size, "grab of " + where)) return;
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  int wrong = 0, onScreen = 0;
  for (int row = 0; row < size; ++row)
    for (int col = 0; col < size; ++col) {
      const bool visible = x + col >= 0 && x + col < screenWidth && y + row >= 0 && y + row < screenHeight;
      onScreen += visible;
      wrong += frame.at(col, row) != (visible ? rgb : 0u);
    }
  check(onScreen > 0 && wrong == 0,
        where + ": " + std::to_string(onScreen) + " pixels on the screen, " + std::to_string(wrong) + " wrong");
}

}  // namespace

int main() {
  checkClipping();
  Display* display = XOpenDisplay(nullptr);
  if (!check(display != nullptr, "the X server")) return WineCheck::finish();
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  checkGrab(display, screenWidth - 24, screenHeight - 28, 64, 0x3060C0);
  checkGrab(display, -16, -8, 32, 0xC06030);
  TFrame frame;
  check(!ShowDriver::grabScreen(screenWidth + 10, 0, 16, 16, frame), "a rectangle wholly off the screen is refused");
  XCloseDisplay(display);
  return WineCheck::finish();
}
