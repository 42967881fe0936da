// The attribute-maker classes, registered in a fixed order.
#include "fxlib/maker_register.h"

#include "fxlib/maker_binop.h"
#include "fxlib/maker_blend.h"
#include "fxlib/maker_color.h"
#include "fxlib/maker_curve.h"
#include "fxlib/maker_gradient.h"
#include "fxlib/maker_memory.h"
#include "fxlib/maker_plane_basis.h"
#include "util/class_registry.h"

namespace FXLIB {

// Enters the attribute-maker classes in the class registry, each under a string equal to its class
// name. The work is split into four groups by value type, and registerAttribMakerClasses runs them
// in sequence. The functions keep no state of their own and return nothing. Because effect files
// store these strings, changing one cuts the link to files already written with it.
void registerIntAttribMakers() {
  Util::registerClass<CPSIntBlender>("CPSIntBlender");
  Util::registerClass<CPSIntMemory>("CPSIntMemory");
  Util::registerClass<CPSIntBinOp>("CPSIntBinOp");
  Util::registerClass<CPSIntGradient>("CPSIntGradient");
  Util::registerClass<CPSUIntBlender>("CPSUIntBlender");
  Util::registerClass<CPSUIntMemory>("CPSUIntMemory");
  Util::registerClass<CPSUIntBinOp>("CPSUIntBinOp");
  Util::registerClass<CPSUIntGradient>("CPSUIntGradient");
}

void registerFloatAttribMakers() {
  Util::registerClass<CPSFloatBlender>("CPSFloatBlender");
  Util::registerClass<CPSFloatGradient>("CPSFloatGradient");
  Util::registerClass<CPSFloatMemory>("CPSFloatMemory");
  Util::registerClass<CPSFloatBinOp>("CPSFloatBinOp");
  Util::registerClass<CPSFloatCurve>("CPSFloatCurve");
}

// CPSColorBlender and CPSColorBlenderExact are separate classes with separate names, so a file
// keeps the distinction between them.
void registerColorAttribMakers() {
  Util::registerClass<CPSColorBlender>("CPSColorBlender");
  Util::registerClass<CPSColorMemory>("CPSColorMemory");
  Util::registerClass<CPSColorBinOp>("CPSColorBinOp");
  Util::registerClass<CPSColorBlenderExact>("CPSColorBlenderExact");
  Util::registerClass<CPSColorGradient>("CPSColorGradient");
}

void registerPlaneBasisAttribMakers() {
  Util::registerClass<CPSPlaneBasisBlender>("CPSPlaneBasisBlender");
  Util::registerClass<CPSPlaneBasisGradient>("CPSPlaneBasisGradient");
  Util::registerClass<CPSPlaneBasisMemory>("CPSPlaneBasisMemory");
  Util::registerClass<CPSPlaneBasisBinOp>("CPSPlaneBasisBinOp");
  Util::registerClass<CPSPlaneBasisFollowSpeed>("CPSPlaneBasisFollowSpeed");
  // The string has to agree with what the class returns from getClassName, here "CPSBasisSpinner";
  // a renamed class needs both changed together.
  Util::registerClass<CPSBasisSpinner>("CPSBasisSpinner");
}

// A new maker class goes into the group of its value type and is then picked up here without
// further change; a new group has to be added to this list.
void registerAttribMakerClasses() {
  registerIntAttribMakers();
  registerFloatAttribMakers();
  registerColorAttribMakers();
  registerPlaneBasisAttribMakers();
}

}  // namespace FXLIB
