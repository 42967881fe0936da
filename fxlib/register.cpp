#include "fxlib/register.h"

#include "fxlib/located.h"
#include "util/class_registry.h"

namespace FXLIB {

void registerClasses() {
  Util::registerClass<CPSLocated>("CPSLocated");
  // Particles, forces, emitters, zones and the attribute makers join here as
  // they are built.
}

}  // namespace FXLIB
