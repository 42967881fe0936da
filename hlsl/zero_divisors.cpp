#include "hlsl/zero_divisors.h"

#include "hlsl/front_end_tree.h"

#include <glslang/Include/intermediate.h>

namespace Driver3D {
namespace Hlsl {

namespace {

bool isZero(const glslang::TConstUnion& value) {
  using namespace glslang;
  switch (value.getType()) {
    case EbtInt:
      return value.getIConst() == 0;
    case EbtUint:
      return value.getUConst() == 0;
    case EbtInt64:
      return value.getI64Const() == 0;
    case EbtUint64:
      return value.getU64Const() == 0;
    default:
      return false;
  }
}

}  // namespace

int integerDivisionByZeroLine(TIntermNode* root) {
  using namespace glslang;
  int line = 0;
  forEachNode(root, [&](TIntermNode* n) {
    const TIntermBinary* b = n->getAsBinaryNode();
    if (!b || !isTypeInt(b->getBasicType())) return true;
    const TOperator op = b->getOp();
    if (op != EOpDiv && op != EOpMod && op != EOpDivAssign && op != EOpModAssign) return true;
    const TIntermConstantUnion* divisor = b->getRight()->getAsConstantUnion();
    if (!divisor) return true;
    const TConstUnionArray& values = divisor->getConstArray();
    for (int i = 0; i < values.size(); ++i)
      if (isZero(values[i])) {
        line = b->getLoc().line;
        return false;
      }
    return true;
  });
  return line;
}

}  // namespace Hlsl
}  // namespace Driver3D
