// A small Winelib library linked exactly like the backend (same core
// libraries, same link recipe), used to show how modules behave together:
// C++ exceptions cross the module boundary, and each module has its own
// copies of the core's global registries.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "util/class_registry.h"

namespace {
class CProbeObject : public Util::IStreamable {
 public:
  std::string getClassName() const override { return "CProbeObject"; }
};
}  // namespace

extern "C" {

void probeThrow(const char* text) { throw std::runtime_error(text); }

void probeRegisterClass(const char* name) { Util::registerClass<CProbeObject>(name); }

int probeHasClass(const char* name) { return Util::g_classRegistry.count(name) ? 1 : 0; }
}
