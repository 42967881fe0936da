#include "driver3d/driver_binding.h"

#include <stdexcept>

#include "driver3d/platform.h"
#include "driver3d/texture_kinds.h"
#include "util/current_directory.h"
#include "util/format.h"
#include "util/log.h"
#include "util/path.h"

namespace Driver3D {

const char* const kDriverLibraryName = "plenorix_releasedebug.dll";
const char* const kCreateDriverExport = "?CreateDX9Driver@@YAPAVCPlenorix@Driver3D@@XZ";
const char* const kDeleteDriverExport = "?DeleteDX9Driver@@YAXPAVCPlenorix@Driver3D@@@Z";

namespace {

typedef IDriver* (*TCreateDriver)();
typedef void (*TDeleteDriver)(IDriver*);

// Loads (or takes one more load count on) the library beside the program.
void* loadDriverLibrary() {
  return Platform::loadLibrary(Util::getDirectory(Util::getModulePath(nullptr)) + kDriverLibraryName);
}

}  // namespace

IDriver* createDriver() {
  registerTextureClasses();
  void* library = loadDriverLibrary();
  if (!library) throw std::runtime_error(Util::format("Can't find driver dll : %s", kDriverLibraryName));
  auto create = reinterpret_cast<TCreateDriver>(Platform::findSymbol(library, kCreateDriverExport));
  if (!create) throw std::runtime_error(Util::format("Can't find driver dll entry point : %s", kDriverLibraryName));
  return create();
}

void deleteDriver(IDriver* driver) {
  void* library = loadDriverLibrary();
  if (!library) {
    Util::log("deleteDriver : can't find driver dll : %s", kDriverLibraryName);
    return;
  }
  auto destroy = reinterpret_cast<TDeleteDriver>(Platform::findSymbol(library, kDeleteDriverExport));
  if (!destroy) {
    Util::log("deleteDriver : can't find driver dll entry point : %s", kDriverLibraryName);
    return;
  }
  destroy(driver);
}

}  // namespace Driver3D
