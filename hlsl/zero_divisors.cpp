#include "hlsl/zero_divisors.h"

#include "hlsl/front_end_tree.h"

#include <glslang/Include/intermediate.h>
#include <spirv-tools/optimizer.hpp>
#include <spirv/unified1/spirv.hpp>

#include <unordered_set>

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

// The integer divisions of the module whose divisor is a constant with a zero component, and
// those whose divisor is no constant (counted, to know whether locals could hold a zero).
struct TDivisions {
  bool byZero = false;
  bool byValue = false;
};

TDivisions integerDivisions(const std::vector<uint32_t>& spirv) {
  std::unordered_set<uint32_t> intTypes, constants, zeros;
  TDivisions found;
  for (size_t pos = 5; pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0 || pos + count > spirv.size()) break;
    const uint32_t* w = &spirv[pos];
    switch (spv::Op(w[0] & 0xFFFF)) {
      case spv::OpTypeInt:
        if (count >= 2) intTypes.insert(w[1]);
        break;
      case spv::OpTypeVector:
        if (count >= 3 && intTypes.count(w[2])) intTypes.insert(w[1]);
        break;
      case spv::OpConstant:
        if (count >= 4) {
          constants.insert(w[2]);
          if (intTypes.count(w[1]) && w[3] == 0) zeros.insert(w[2]);
        }
        break;
      case spv::OpConstantNull:
        if (count >= 3) {
          constants.insert(w[2]);
          if (intTypes.count(w[1])) zeros.insert(w[2]);
        }
        break;
      case spv::OpConstantComposite:
        if (count >= 3) {
          constants.insert(w[2]);
          for (uint32_t i = 3; i < count; ++i)
            if (zeros.count(w[i])) zeros.insert(w[2]);
        }
        break;
      case spv::OpSDiv:
      case spv::OpUDiv:
      case spv::OpSRem:
      case spv::OpSMod:
      case spv::OpUMod:
        if (count >= 5) {
          found.byZero = found.byZero || zeros.count(w[4]) != 0;
          found.byValue = found.byValue || constants.count(w[4]) == 0;
        }
        break;
      default:
        break;
    }
    pos += count;
  }
  return found;
}

}  // namespace

bool dividesIntegersByALocalZero(const std::vector<uint32_t>& spirv) {
  const TDivisions before = integerDivisions(spirv);
  if (before.byZero) return true;
  if (!before.byValue) return false;
  // The locals' stores made values (no folding): a divisor stored as a constant is that constant.
  spvtools::Optimizer ssa(SPV_ENV_VULKAN_1_0);
  ssa.RegisterPass(spvtools::CreateSSARewritePass());
  std::vector<uint32_t> rewritten;
  spvtools::OptimizerOptions options;
  options.set_run_validator(false);
  if (!ssa.Run(spirv.data(), spirv.size(), &rewritten, options)) return false;
  return integerDivisions(rewritten).byZero;
}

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
