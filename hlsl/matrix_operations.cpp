#include "hlsl/matrix_operations.h"

#include "hlsl/front_end_tree.h"

#include <glslang/Include/intermediate.h>

namespace Driver3D {
namespace Hlsl {
namespace {

using namespace glslang;

bool isMatrix(const TIntermNode* n) {
  const TIntermTyped* t = n ? n->getAsTyped() : nullptr;
  return t && t->getType().isMatrix();
}

// Built-in functions, which the module's instructions take on scalars and vectors only; the ones
// the front end itself applies to a matrix are left out.
bool isIntrinsic(TOperator op) {
  if (op == EOpMatrixTimesMatrix || op == EOpOuterProduct || op == EOpDeterminant || op == EOpMatrixInverse ||
      op == EOpTranspose || op == EOpRcp || op == EOpGenMul)
    return false;
  return (op >= EOpRadians && op < EOpConstructGuardStart) || (op >= EOpClip && op <= EOpD3DCOLORtoUBYTE4);
}

bool isComparison(TOperator op) {
  return op == EOpEqual || op == EOpNotEqual || op == EOpLessThan || op == EOpGreaterThan || op == EOpLessThanEqual ||
         op == EOpGreaterThanEqual;
}

bool isLogical(TOperator op) {
  return op == EOpLogicalNot || op == EOpVectorLogicalNot || op == EOpLogicalAnd || op == EOpLogicalOr ||
         op == EOpLogicalXor;
}

const char* const kComparison =
    "comparison of a matrix is not supported (it compares per component): compare its rows (m[0] == n[0])";
const char* const kLogical =
    "a matrix as a condition or an operand of '!', '&&' or '||' is not supported: test its rows (m[0] != 0)";
const char* const kIntrinsic = "intrinsic function of a matrix is not supported: apply it to each row (floor(m[0]))";

// The refusal for node `n` alone, or nullptr.
const char* refusal(TIntermNode* n) {
  if (TIntermBinary* b = n->getAsBinaryNode()) {
    const bool matrix = isMatrix(b->getLeft()) || isMatrix(b->getRight());
    // The front end compares a matrix with a matrix of its type or a scalar per component, into
    // a float matrix of 1 and 0; a comparison it could not type so stays refused.
    if (matrix && isComparison(b->getOp()) && !isMatrix(b)) return kComparison;
    if (matrix && isLogical(b->getOp())) return kLogical;
    if ((matrix || isMatrix(b)) && isIntrinsic(b->getOp())) return kIntrinsic;
  } else if (TIntermUnary* u = n->getAsUnaryNode()) {
    const bool matrix = isMatrix(u->getOperand());
    if (matrix && isLogical(u->getOp())) return kLogical;
    if ((matrix || isMatrix(u)) && isIntrinsic(u->getOp())) return kIntrinsic;
  } else if (TIntermAggregate* a = n->getAsAggregate()) {
    // HLSL's `m ? a : b` with a matrix `m` is a mix by a matrix of bools.
    const TIntermSequence& args = a->getSequence();
    if (a->getOp() == EOpMix && args.size() == 3 && isMatrix(args[2]) &&
        args[2]->getAsTyped()->getType().getBasicType() == EbtBool)
      return kLogical;
    if (isIntrinsic(a->getOp())) {
      bool matrix = isMatrix(a);
      for (TIntermNode* arg : args) matrix = matrix || isMatrix(arg);
      if (matrix) return kIntrinsic;
    }
  } else if (TIntermSelection* s = n->getAsSelectionNode()) {
    if (isMatrix(s->getCondition())) return kLogical;
  }
  return nullptr;
}

}  // namespace

std::string matrixConditionRefusal() { return kLogical; }

std::string vectorConditionRefusal() {
  return "a vector as a condition of '?:' with arms of fewer components or of a structure is not supported: give "
         "the arms its size (v ? float4(w, 0) : 0.25)";
}

std::string findWholeMatrixOperation(TIntermNode* root, int& line) {
  std::string found;
  forEachNode(root, [&](TIntermNode* n) {
    const char* r = refusal(n);
    if (!r) return true;
    line = n->getLoc().line;
    found = r;
    return false;
  });
  return found;
}

}  // namespace Hlsl
}  // namespace Driver3D
