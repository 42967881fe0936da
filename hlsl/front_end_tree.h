// A walk over the front end's tree that keeps its own stack: the tree is as deep as the program's
// brackets, deeper than a recursive walk may go.
#pragma once

#include <functional>

class TIntermNode;  // glslang's tree node (declared outside its namespace)

namespace Driver3D {
namespace Hlsl {

// Calls `visit` on every node below and with `root`, parents before children and children in
// source order; stops when `visit` returns false. Returns false when stopped.
bool forEachNode(TIntermNode* root, const std::function<bool(TIntermNode*)>& visit);

}  // namespace Hlsl
}  // namespace Driver3D
