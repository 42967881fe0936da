#include "fxlib/register.h"

#include "fxlib/emitter_kinds.h"
#include "fxlib/force_kinds.h"
#include "fxlib/located.h"
#include "fxlib/maker_register.h"
#include "fxlib/zone.h"
#include "util/class_registry.h"

namespace FXLIB {

void registerClasses() {
  Util::registerClass<CPSLocated>("CPSLocated");
  // The particle renderers join here.
  registerForceClasses();
  registerEmitterClasses();
  registerZoneClasses();
  registerAttribMakerClasses();
  // The Brownian force's random tables, once the classes are known.
  CPSBrownianForce::initPrecalc();
}

}  // namespace FXLIB
