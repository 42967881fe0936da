// What the driver code needs of the operating system, as plain C++: loading
// the backend library and its entry points, and the video-memory query. The
// Winelib modules link the Win32 implementation (platform_win32.cpp, object
// library driver3d_win32); native programs and tests link the POSIX stand-ins
// (platform_posix.cpp, library driver3d_posix).
#pragma once

#include <cstdint>
#include <string>

namespace Driver3D {
namespace Platform {

// Loads a library by its full path (never through the search path); null when
// it cannot be loaded. The library stays loaded for the whole process.
void* loadLibrary(const std::string& path);
// Address of an exported symbol (by its exact, possibly decorated, name), or
// null.
void* findSymbol(void* library, const char* name);

// Free and total video memory in bytes, read through DirectDraw 7 (one object
// kept for the process); both 0 when the information is not available.
void queryVideoMemory(uint32_t& freeBytes, uint32_t& totalBytes);

}  // namespace Platform
}  // namespace Driver3D
