// The DirectInput keyboard under Wine: it opens for a real window, reads as
// all keys up while the window has no focus (Xvfb gives none), refuses a
// missing window, and releases once however often it is released.
#include <windows.h>

#include <cstdio>

#include "util/keyboard.h"
#include "tests/wine_check.h"

namespace {

bool allKeysUp(const Util::CKeyboard& keyboard) {
  for (int i = 0; i < Util::CKeyboard::kKeyCount; ++i)
    if (keyboard.getKeyState()[i]) return false;
  return true;
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance;
  wc.lpszClassName = "KeyboardWineTest";
  RegisterClassA(&wc);
  HWND window = CreateWindowA("KeyboardWineTest", "keyboard", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                              instance, nullptr);
  WineCheck::check(window != nullptr, "window created");

  Util::CKeyboard keyboard;
  WineCheck::check(keyboard.init(instance, window), "keyboard opens for the window");
  for (int frame = 0; frame < 3; ++frame) {
    keyboard.update();
    WineCheck::check(allKeysUp(keyboard), "a frame without the focus reads all keys up");
  }
  keyboard.release();
  keyboard.release();
  keyboard.update();
  WineCheck::check(allKeysUp(keyboard), "a released keyboard reads all keys up");

  Util::CKeyboard noWindow;
  WineCheck::check(!noWindow.init(instance, nullptr), "no window: the keyboard cannot be set up");

  Util::CKeyboard again;
  WineCheck::check(again.init(instance, window), "the keyboard opens again after a release");
  Util::CKeyboard::releaseThunk(&again);

  DestroyWindow(window);
  return WineCheck::finish();
}
