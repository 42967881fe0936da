// A matrix of one row or one column is taken as the vector of its size wherever one is expected,
// and a vector as such a matrix, as the platform compiler takes them. The front end reads such a
// matrix used whole as its vector where a vector or scalar is taken (an operand, an argument of a
// built-in or for a vector parameter, an initialiser, an assignment, a return value, a condition,
// a cast), writes a vector or scalar given to one into it, and computes `T op= E` into one of
// integers on its vector. What it cannot type from its own nodes is left to this rewrite of the
// source text:
// - a value given whole to such a matrix (the initialiser of a local or a global, an assignment,
//   a return value, an argument for such a parameter) is recorded as that matrix. A value that
//   must be such a matrix where the front end would take a vector (below) goes through a
//   conversion function of the matrix's own, declared in front of the program, that takes its
//   vector, its scalar or the matrix itself;
// - a constructor of or a cast to such a matrix is left to the front end, which makes it as its
//   vector and gives it (and arithmetic of such ones of one type) to the matrix where transpose,
//   determinant or mul takes it as one;
// - a computed value has the type the language gives it (mul(AxB, BxC) is AxC, a vector a row on
//   the left and a column on the right, a scalar or a 1x1 matrix scales the other; arithmetic
//   keeps its operands' shape; element steps, casts and calls theirs), and the front end takes it
//   so as an operand of mul, transpose or determinant and before an element step (it gives a
//   one-wide value it holds as its vector to its matrix there, and reads a 1x1 matrix beside a
//   wider operand of mul as its scalar); a mul or transpose the front end holds as such a matrix
//   is cast here to its vector (of integers an integer vector) where no matrix is expected and no
//   conversion to its own type takes it whole.
// The matrices keep their declarations, so their registers and table rows do not change.
#pragma once

#include <string>

namespace Driver3D {
namespace Hlsl {

// `text` (lines kept) with those casts and conversions written.
std::string convertOneWideMatrices(const std::string& text);

}  // namespace Hlsl
}  // namespace Driver3D
