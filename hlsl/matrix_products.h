// In HLSL `*` between two matrices multiplies element by element (`mul` is the matrix product),
// with the smaller shape when the shapes differ. The front end reads it as the matrix product
// (refusing it where the shapes have none), and it folds the product of two constants. It also
// makes nothing of a matrix as the condition of `?:` with a scalar arm: a declaration loses its
// initialiser in silence, and a call or an index of such an expression crashes it. Nor does it
// make anything of a vector condition of n components whose arms have fewer (more than one) or
// are structures (`float4 v; v ? float3(1, 2, 3) : 0.25`): the same silence or crash.
//
// So where both operands of a `*`, or the condition of a `?:`, name a matrix (a matrix type, or
// a variable, member or function declared with one), the program is first parsed as a probe, in
// which such a `*` reads `/ one /` and such a `*=` reads `/=` (a division types its operands as
// HLSL's `*` does, element by element, and a division by the variable `one` is never folded), and
// such a `C ? A : B` reads `(C, true) ? A : B` (a sequence keeps the condition's type, and the
// selection it makes is one the front end builds). The probe tells which `*` join two matrices,
// and which conditions are matrices: those are refused (X3000) at their line. The probe wraps every
// condition the same way (the selection then types its arms as a scalar condition would): a vector
// condition whose selection has fewer components or is a structure is refused at its line too. A
// probe with such wrapped conditions that the front end refuses is tried again without them. A program neither
// probe parses is probed again with its products as written; when that fails too, the program is
// refused in the front end's words rather than parsed with a condition that may be a matrix
// (indexed or passed on, the front end fails hard on it); so is a program whose conditions, wrapped
// as above and wrapped with their size, meet the same first error (parsed as written, a vector
// selection it builds nothing of before that error could make it fail hard). Then the program is
// parsed with `/ one /` (and `/=`) at the products of two matrices only, and each such division
// becomes the element-wise product of its operands in the tree.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TIntermNode;  // glslang's tree node (declared outside its namespace)

namespace Driver3D {
namespace Hlsl {

// A place in the front end's text as its tree gives it (line after `#line 1`, column from 1).
struct TTreePlace {
  int line = 0, column = 0;
};

struct TMatrixProbe {
  std::string one;                     // the name of the divisor the rewrites declare
  std::string text;                    // the probe's text ("" when the program names no matrix type)
  std::vector<size_t> productTokens;   // the `*` and `*=` tokens of the program
  std::vector<TTreePlace> products;    // where the division standing for each is in the probe
  std::vector<TTreePlace> conditions;  // where the ',' standing for each '?' is in the probe
  size_t matrixConditions = 0;         // how many of them name a matrix
  size_t otherConditions = 0;          // how many do not (wrapped only when every one is asked for)
};

// The first condition the probe refuses: its line (0: none), and whether it is a vector.
struct TRefusedCondition {
  int line = 0;
  bool vector = false;
};

// The declaration of `one` that goes in front of either text.
std::string divisorDeclaration(const std::string& one);

// How a probe writes the products whose operands may both be matrices.
enum class TProbeProducts {
  Divided,     // `/ one /` and `/=`
  ThroughOne,  // `* one *`, for a program whose divisions the front end refuses (a vector times a
               // matrix, which it reads as a product)
  Untouched,   // as written: only the conditions are probed
};

// The probe of `body` (the program after the source steps). The second kind cannot type a product
// of two matrices of the same shape that is not square, the first a vector and a matrix; the third
// types the conditions of a program neither parses.
// `everyCondition`: every `?` is wrapped, not only those whose condition names a matrix;
// `conditionSized`: a selection whose condition names none is written `((C, true) ? A : B, (C) ?
// 0 : 0)`, which keeps the first typed where the program takes a value of the condition's size.
TMatrixProbe probeMatrixOperations(const std::string& body, TProbeProducts products, bool everyCondition,
                                   bool conditionSized = false);

// From the probe's tree: the product tokens of two matrices, and the first condition refused.
std::vector<size_t> readMatrixProbe(TIntermNode* root, const TMatrixProbe& probe, TRefusedCondition& refused);

// `body` with the products `tokens` as divisions by `one`; `places` receives where each division is.
std::string elementwiseProducts(const std::string& body, const std::string& one, const std::vector<size_t>& tokens,
                                std::vector<TTreePlace>& places);

// Turns the divisions at `places` in the tree of the text elementwiseProducts gave into the
// element-wise products; false when one of them is not found.
bool multiplyElementwise(TIntermNode* root, const std::string& one, const std::vector<TTreePlace>& places);

}  // namespace Hlsl
}  // namespace Driver3D
