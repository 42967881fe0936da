// Registration of the attribute-maker classes with the class registry, under
// the names stored in effect files.
#pragma once

namespace FXLIB {

// "CPSIntBlender", "CPSIntMemory", "CPSIntBinOp", "CPSIntGradient", then the
// same four of unsigned int ("CPSUInt...").
void registerIntAttribMakers();
// "CPSFloatBlender", "CPSFloatGradient", "CPSFloatMemory", "CPSFloatBinOp", "CPSFloatCurve".
void registerFloatAttribMakers();
// "CPSColorBlender", "CPSColorMemory", "CPSColorBinOp", "CPSColorBlenderExact", "CPSColorGradient".
void registerColorAttribMakers();
// "CPSPlaneBasisBlender", "CPSPlaneBasisGradient", "CPSPlaneBasisMemory",
// "CPSPlaneBasisBinOp", "CPSPlaneBasisFollowSpeed", "CPSBasisSpinner".
void registerPlaneBasisAttribMakers();
// All of them, in the order above; called once by registerClasses.
void registerAttribMakerClasses();

}  // namespace FXLIB
