// A window of another program that looks like the show's: same class, same
// caption (as a test's viewer in the same Wine prefix makes one). It is shown,
// READY (a Unix path) is written, and the window stays up answering its
// messages until STOP (a Unix path) exists or LIMIT seconds have passed. It
// ignores Escape and closing: a driver that took it for the show's window
// would press Escape on it, and the show would play on past Escape.
//   window_decoy READY STOP LIMIT
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/launch/launcher_choices.h"

namespace {

// The show's window class (the backend's window).
const char kShowClass[] = "DX9App";

LRESULT CALLBACK decoyProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_CLOSE || message == WM_KEYDOWN) return 0;
  return DefWindowProcA(window, message, w, l);
}

bool exists(const std::string& unixPath) {
  return GetFileAttributesA(("Z:" + unixPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::printf("usage: window_decoy READY STOP LIMIT\n");
    return 2;
  }
  WNDCLASSA wc = {};
  wc.lpfnWndProc = decoyProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kShowClass;
  RegisterClassA(&wc);
  HWND decoy = CreateWindowA(kShowClass, App::kProgramTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 160, 120, nullptr,
                             nullptr, wc.hInstance, nullptr);
  if (!decoy) {
    std::printf("the decoy window could not be made\n");
    return 1;
  }
  if (std::FILE* ready = std::fopen(argv[1], "w")) std::fclose(ready);
  const DWORD limit = static_cast<DWORD>(std::atoi(argv[3])) * 1000, start = GetTickCount();
  while (!exists(argv[2]) && GetTickCount() - start < limit) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(20);
  }
  DestroyWindow(decoy);
  return 0;
}
