// A profile without `frc` (ps_1_4) cannot truncate: a float converted to an integer, a quotient or
// remainder of integers, and a remainder of floats all need it. A program refused for that is
// refused at the first such operation of the front end's tree, where the program writes it.
#pragma once

class TIntermNode;  // glslang's tree node (declared outside its namespace)

namespace Driver3D {
namespace Hlsl {

struct TTruncationPlace {
  int line = 0, column = 0;  // 0: none
};

// The first operation of the tree (functions in the order they are written) that truncates.
TTruncationPlace firstTruncation(TIntermNode* root);

}  // namespace Hlsl
}  // namespace Driver3D
