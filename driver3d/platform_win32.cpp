// Win32 implementation of the driver code's platform functions.
#include <windows.h>

#include <ddraw.h>

#include "driver3d/platform.h"

namespace Driver3D {
namespace Platform {

void* loadLibrary(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }

void* findSymbol(void* library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

namespace {
// One DirectDraw object for the whole process, made on first use (and tried
// again while it cannot be made): creating one sets an adapter up, about a
// quarter of a second under Wine, and the viewer asks five times in a run.
// It is never released; it goes with the process.
IDirectDraw7* videoMemoryDirectDraw() {
  static IDirectDraw7* directDraw = nullptr;
  if (!directDraw &&
      FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&directDraw), IID_IDirectDraw7, nullptr)))
    directDraw = nullptr;
  return directDraw;
}
}  // namespace

void queryVideoMemory(uint32_t& freeBytes, uint32_t& totalBytes) {
  freeBytes = 0;
  totalBytes = 0;
  IDirectDraw7* directDraw = videoMemoryDirectDraw();
  if (!directDraw) return;
  DDCAPS caps;
  ZeroMemory(&caps, sizeof(caps));
  caps.dwSize = sizeof(caps);
  if (SUCCEEDED(directDraw->GetCaps(&caps, nullptr))) {
    freeBytes = caps.dwVidMemFree;
    totalBytes = caps.dwVidMemTotal;
  }
}

}  // namespace Platform
}  // namespace Driver3D
