#include "fxlib/fx_startup.h"

#include "fxlib/fx_instance.h"
#include "fxlib/fx_model.h"
#include "fxlib/quad.h"
#include "fxlib/register.h"
#include "fxlib/ribbon.h"
#include "util/class_registry.h"

namespace Engine {

void registerFXClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  Util::registerClass("CFX", []() -> Util::IStreamable* { return new CFX; });
  Util::registerClass("CFXInstance", []() -> Util::IStreamable* { return new CFXInstance; });
  FXLIB::registerClasses();
}

void initFXDriverResources(Driver3D::IDriver& driver) { FXLIB::initParticleVertexShaders(driver); }

void releaseFXDriverResources() {
  FXLIB::releaseQuadVBs();
  FXLIB::releaseRibbonBuffers();
}

}  // namespace Engine
