// An integer quotient or remainder by zero has no value (the front end leaves such a division of
// constants unfolded): a program with one whose divisor is a constant is refused at its line, as
// a float constant that folds to infinity is.
#pragma once

class TIntermNode;  // glslang's tree node (declared outside its namespace)

namespace Driver3D {
namespace Hlsl {

// The line of the first integer '/', '%', '/=' or '%=' of the front end's tree whose divisor is a
// constant with a zero component (0: none).
int integerDivisionByZeroLine(TIntermNode* root);

}  // namespace Hlsl
}  // namespace Driver3D
