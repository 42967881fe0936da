/*
 * One function enters three renderer classes in the class registry by name and then builds the
 * rotation tables.
 */
#include "fxlib/particle_register.h"

#include "fxlib/face.h"
#include "fxlib/face_look_at.h"
#include "fxlib/ribbon.h"
#include "util/class_registry.h"

namespace FXLIB {

void registerParticleClasses() {
  Util::registerClass<CPSRibbon>("CPSRibbon");
  Util::registerClass<CPSFace>("CPSFace");
  Util::registerClass<CPSFaceLookAt>("CPSFaceLookAt");
  CPSRotationTables::build();
}

}  // namespace FXLIB
