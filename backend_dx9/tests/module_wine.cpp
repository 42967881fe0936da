// Module behaviour under Wine: the backend library loads by file name and
// exports its two decorated entry points; a library built like it throws C++
// exceptions that the program catches, and keeps its own class registry.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "tests/wine_check.h"
#include "util/class_registry.h"
#include "util/current_directory.h"
#include "util/path.h"

namespace {

// Only its registration under a name matters to the test; the probe library registers a class of
// its own under another name.
class CProgramObject : public Util::IStreamable {};

// Loads a library from the program's own directory by its full path.
HMODULE loadBeside(const char* file) {
  // The file name is appended with no separator, so this relies on getDirectory keeping the
  // trailing one.
  std::string path = Util::getDirectory(Util::getModulePath(nullptr)) + file;
  // A full path keeps the current directory out of the search. A failed load gives null, which the
  // callers test.
  return LoadLibraryA(path.c_str());
}

}  // namespace

int main() {
  HMODULE backend = loadBeside("plenorix_releasedebug.dll");
  WineCheck::check(backend != nullptr, "backend library loads by file name");
  if (backend) {
    // YA in the decorated names means __cdecl, the default for these pointer types. The driver is
    // a plain void* because both entry points are only resolved, never called.
    typedef void* (*TCreate)();
    typedef void (*TDelete)(void*);
    // The decorated name encodes namespace, class and signature, so changing any of them makes
    // this lookup return null.
    auto create = reinterpret_cast<TCreate>(GetProcAddress(backend, "?CreateDX9Driver@@YAPAVCPlenorix@Driver3D@@XZ"));
    auto destroy = reinterpret_cast<TDelete>(GetProcAddress(backend, "?DeleteDX9Driver@@YAXPAVCPlenorix@Driver3D@@@Z"));
    WineCheck::check(create != nullptr, "CreateDX9Driver resolves by its decorated name");
    WineCheck::check(destroy != nullptr, "DeleteDX9Driver resolves by its decorated name");
  }

  HMODULE probe = loadBeside("module_probe.dll");
  WineCheck::check(probe != nullptr, "probe library loads");
  if (probe) {
    typedef void (*TThrow)(const char*);
    typedef void (*TRegister)(const char*);
    typedef int (*THas)(const char*);
    auto probeThrow = reinterpret_cast<TThrow>(GetProcAddress(probe, "probeThrow"));
    auto probeRegister = reinterpret_cast<TRegister>(GetProcAddress(probe, "probeRegisterClass"));
    auto probeHas = reinterpret_cast<THas>(GetProcAddress(probe, "probeHasClass"));
    WineCheck::check(probeThrow && probeRegister && probeHas, "probe exports resolve");
    // A failed check does not leave the block, so this second test keeps null pointers from being
    // called.
    if (probeThrow && probeRegister && probeHas) {
      std::string caught;
      // If nothing is thrown, caught stays empty and the comparison below fails.
      try {
        probeThrow("thrown inside the library");
      } catch (const std::exception& e) {
        caught = e.what();
      }
      WineCheck::check(caught == "thrown inside the library",
                       "a C++ exception thrown in the library reaches the caller");

      probeRegister("CLibraryOnly");
      // Both registrations come before the lookups: with one shared registry, the two cross-checks
      // would find 1 instead of 0.
      Util::registerClass<CProgramObject>("CProgramOnly");
      WineCheck::check(probeHas("CLibraryOnly") == 1, "the library sees its own registration");
      WineCheck::check(Util::g_classRegistry.count("CLibraryOnly") == 0,
                       "the program does not see the library's class");
      WineCheck::check(probeHas("CProgramOnly") == 0, "the library does not see the program's class");
      WineCheck::check(Util::g_classRegistry.count("CProgramOnly") == 1, "the program sees its own registration");
    }
  }
  return WineCheck::finish();
}
