// POSIX stand-ins: libraries through dlopen, and no video-memory information.
#include "driver3d/platform.h"

#include <dlfcn.h>

namespace Driver3D {
namespace Platform {

void* loadLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* findSymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void queryVideoMemory(uint32_t& freeBytes, uint32_t& totalBytes) {
  freeBytes = 0;
  totalBytes = 0;
}

}  // namespace Platform
}  // namespace Driver3D
