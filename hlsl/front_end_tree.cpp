/*
 * Visits a glslang tree depth first with an explicit stack on the heap, expanding each node into
 * its children by the kind of node it is.
 */
#include "hlsl/front_end_tree.h"

#include <glslang/Include/intermediate.h>

#include <vector>

namespace Driver3D {
namespace Hlsl {

// A node is visited when popped, before its children are pushed, so a false from `visit` also
// skips everything still waiting.
bool forEachNode(TIntermNode* root, const std::function<bool(TIntermNode*)>& visit) {
  using namespace glslang;
  std::vector<TIntermNode*> open{root};
  while (!open.empty()) {
    TIntermNode* n = open.back();
    open.pop_back();
    // Absent children, such as a missing else block, are pushed as null and dropped here.
    if (!n) continue;
    if (!visit(n)) return false;
    if (TIntermBinary* b = n->getAsBinaryNode()) {
      // The last one pushed is popped first, so children go on in reverse: right before left.
      open.push_back(b->getRight());
      open.push_back(b->getLeft());
    } else if (TIntermUnary* u = n->getAsUnaryNode()) {
      open.push_back(u->getOperand());
    } else if (TIntermAggregate* a = n->getAsAggregate()) {
      const TIntermSequence& seq = a->getSequence();
      for (auto it = seq.rbegin(); it != seq.rend(); ++it) open.push_back(*it);
    } else if (TIntermSelection* s = n->getAsSelectionNode()) {
      open.push_back(s->getFalseBlock());
      open.push_back(s->getTrueBlock());
      open.push_back(s->getCondition());
    } else if (TIntermLoop* l = n->getAsLoopNode()) {
      open.push_back(l->getTerminal());
      open.push_back(l->getBody());
      open.push_back(l->getTest());
    } else if (TIntermBranch* br = n->getAsBranchNode()) {
      open.push_back(br->getExpression());
    } else if (TIntermSwitch* sw = n->getAsSwitchNode()) {
      open.push_back(sw->getBody());
      open.push_back(sw->getCondition());
    }
  }
  return true;
}

}  // namespace Hlsl
}  // namespace Driver3D
