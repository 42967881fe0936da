/*
 * Walks glslang's tree for a conversion, remainder or integer quotient that needs truncation, and
 * reports its source position.
 */
#include "hlsl/truncation_places.h"

#include "hlsl/front_end_tree.h"

#include <glslang/Include/intermediate.h>

namespace Driver3D {
namespace Hlsl {

TTruncationPlace firstTruncation(TIntermNode* root) {
  using namespace glslang;
  TTruncationPlace place;
  forEachNode(root, [&](TIntermNode* n) {
    const TIntermOperator* op = n->getAsOperator();
    if (!op) return true;
    bool truncates = false;
    switch (op->getOp()) {
      case EOpConvFloatToInt:
      case EOpConvFloatToUint:
      case EOpMod:
      case EOpModAssign:
        truncates = true;
        break;
      case EOpDiv:
      case EOpDivAssign:
        // Division counts only when its result is an integer, signed or unsigned: 7 / 2 must drop
        // to 3, while the float quotient 3.5 needs no truncation.
        truncates = isTypeInt(op->getBasicType());
        break;
      default:
        break;
    }
    if (!truncates) return true;
    place.line = n->getLoc().line;
    place.column = n->getLoc().column;
    return false;
  });
  return place;
}

}  // namespace Hlsl
}  // namespace Driver3D
