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
//   keeps its operands' shape; element steps, casts and calls theirs): a whole operand of mul of
//   one row or one column that the front end holds as its vector is given to its matrix where the
//   product differs (a column first, a row second, beside no scalar), and one of transpose or
//   determinant always; a mul the front end holds as such a matrix is cast to its vector (of
//   integers an integer vector) where no matrix is expected and no conversion to its own type
//   takes it whole; one held as a vector is given to its matrix before an element step
//   (`mul(r, m)._m01`); a 1x1 matrix held as one is read as its scalar beside an operand of
//   mul the front end cannot multiply it with (a vector, a wider matrix).
// The matrices keep their declarations, so their registers and table rows do not change.
#pragma once

#include <string>

namespace Driver3D {
namespace Hlsl {

// `text` (lines kept) with those casts and conversions written.
std::string convertOneWideMatrices(const std::string& text);

}  // namespace Hlsl
}  // namespace Driver3D
