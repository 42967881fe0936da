// What a windowed driver presents reaches the screen: the X server's pixels
// in the window's client area hold the clear colour, for the first window of
// the class and for one opened after a closed one (the program opens and
// closes the driver while it starts, then plays the show in a new window).
#include "backend_dx9/tests/backend_fixture.h"

#include "tests/screen_grab.h"

using namespace BackendTest;
using Driver3D::CPlenorix;
using Driver3D::IDriver;

namespace {

// Clears and presents a few frames, letting the window take its messages,
// then reads the screen at the client area's corners and centre.
void checkPresentedColour(CPlenorix& driver, uint32_t color, const std::string& what) {
  for (int frame = 0; frame < 10; ++frame) {
    driver.processMessages(false);
    driver.setScissorRect(0.0f, 0.0f, 1.0f, 1.0f);
    driver.beginScene();
    driver.clear(IDriver::kClearColor | IDriver::kClearDepth | IDriver::kClearStencil, &color, 1.0f, 0);
    driver.endScene();
    driver.present();
    Sleep(20);
  }
  RECT client;
  GetClientRect(driver.getWindowHandle(), &client);
  POINT origin = {0, 0};
  ClientToScreen(driver.getWindowHandle(), &origin);
  const POINT points[] = {{1, 1}, {client.right - 2, client.bottom - 2}, {client.right / 2, client.bottom / 2}};
  for (const POINT& p : points) {
    uint32_t rgb = 0;
    const bool read = ScreenGrab::screenPixel(origin.x + p.x, origin.y + p.y, rgb);
    check(read && closeTo(rgb, color & 0xffffff, 2),
          what + ": screen at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") is " + hex(rgb));
  }
}

void testPresentReachesTheScreen() {
  Driver3D::TDisplayMode mode = windowedMode(160, 120);
  mode.x = mode.y = 100;
  {
    CPlenorix driver;
    if (!check(openDriver(driver, mode, true), "open windowed 160x120, shown")) return;
    checkPresentedColour(driver, 0xFF183080, "first window");
    driver.close();
  }
  // As the program does: the window opens hidden and is shown once the
  // show is loaded.
  CPlenorix driver;
  if (!check(openDriver(driver, mode, false), "open hidden after a close")) return;
  ShowWindow(driver.getWindowHandle(), SW_SHOW);
  checkPresentedColour(driver, 0xFF80A020, "window shown after opening");
}

}  // namespace

int main() {
  installDeviceHook();
  testPresentReachesTheScreen();
  return WineCheck::finish();
}
