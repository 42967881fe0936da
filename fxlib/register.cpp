#include "fxlib/register.h"

#include "fxlib/bindable_register.h"
#include "fxlib/located.h"
#include "fxlib/maker_register.h"
#include "fxlib/particle_register.h"
#include "util/class_registry.h"

namespace FXLIB {

void registerClasses() {
  Util::registerClass<CPSLocated>("CPSLocated");
  registerParticleClasses();
  // Particles, forces, emitters and zones join here as they are built.
  registerForceClasses();
  registerEmitterClasses();
  registerZoneClasses();
  registerAttribMakerClasses();
  // The random tables of the classes above, once they are known.
  initBindableTables();
}

}  // namespace FXLIB
