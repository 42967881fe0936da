// The backend binding and the video-memory query under Wine.
//   binding_wine.exe          beside the backend library: both exports resolve
//   binding_wine.exe missing  in a directory without it: createDriver fails
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "driver3d/driver_binding.h"
#include "driver3d/platform.h"
#include "tests/wine_check.h"
#include "util/class_registry.h"
#include "util/current_directory.h"
#include "util/path.h"

// The window callback of the driver interface has the window procedures'
// calling convention and argument widths, though its header has no Windows
// types: a WINAPI function converts to it.
static_assert(sizeof(WPARAM) == sizeof(uintptr_t) && sizeof(LPARAM) == sizeof(intptr_t) &&
                  sizeof(HWND) == sizeof(void*),
              "window procedure argument widths");
static int32_t WINAPI windowCallback(void*, uint32_t message, uintptr_t, intptr_t) { return message == WM_KEYDOWN; }
static const Driver3D::TWndCallback g_windowCallback = windowCallback;

namespace {

using WineCheck::check;

std::string besideProgram(const char* file) { return Util::getDirectory(Util::getModulePath(nullptr)) + file; }

void testMissingLibrary() {
  std::string error;
  try {
    Driver3D::createDriver();
  } catch (const std::exception& e) {
    error = e.what();
  }
  check(error == "Can't find driver dll : plenorix_releasedebug.dll", "missing library: \"" + error + "\"");
  check(Util::g_classRegistry.count("CTexture2DFile") == 1 && Util::g_classRegistry.count("CTexture3DBitmap") == 1,
        "texture classes registered before the library is looked for");
  Driver3D::deleteDriver(nullptr);  // logs and returns
  check(true, "deleteDriver without the library returns");
}

void testStubLibrary() {
  void* library = Driver3D::Platform::loadLibrary(besideProgram(Driver3D::kDriverLibraryName));
  check(library != nullptr, "the backend library loads by its full path");
  check(Driver3D::Platform::findSymbol(library, Driver3D::kCreateDriverExport) != nullptr,
        "create export found by its decorated name");
  check(Driver3D::Platform::findSymbol(library, Driver3D::kDeleteDriverExport) != nullptr,
        "delete export found by its decorated name");
  check(Driver3D::Platform::findSymbol(library, "CreateDX9Driver") == nullptr, "undecorated name not exported");

  std::string error = "none";
  for (int i = 0; i < 3; ++i) {
    try {
      Driver3D::IDriver* driver = Driver3D::createDriver();
      Driver3D::deleteDriver(driver);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  check(error == "none", "createDriver and deleteDriver go through both exports: " + error);
  check(GetModuleHandleA(Driver3D::kDriverLibraryName) != nullptr, "the library stays loaded");
}

void testVideoMemory() {
  uint32_t freeBytes = 1, totalBytes = 0;
  Driver3D::Platform::queryVideoMemory(freeBytes, totalBytes);
  std::printf("VidMem = %d mo / %d mo\n", int(freeBytes >> 20), int(totalBytes >> 20));
  check(freeBytes <= totalBytes, "video memory query answers (free <= total)");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc > 1 && std::strcmp(argv[1], "missing") == 0)
      testMissingLibrary();
    else
      testStubLibrary();
    testVideoMemory();
    check(g_windowCallback(nullptr, WM_KEYDOWN, 0, 0) == 1, "window callback calls through its convention");
  } catch (const std::exception& e) {
    check(false, std::string("unexpected exception: ") + e.what());
  }
  return WineCheck::finish();
}
