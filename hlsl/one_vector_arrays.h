// Arrays of one-component vectors (`float1 a[2]`, `half1`, `int1`, `bool1`, `vector<float, 1>`,
// in any declaration: globals, struct members, locals, parameters) are declared as arrays of
// their scalar before the front end sees them, as are typedefs of such vectors: the front end
// fails hard on arrays of one-component vectors, and an element of one is its scalar in every
// use (one constant register each, as the platform compiler lays them out). A component index
// after such an element (`a[1][0]`, as `a[1].x`) goes with it.
#pragma once

#include <string>

namespace Driver3D {
namespace Hlsl {

// `text` (preprocessed source) with those declarations rewritten; lines and columns stay.
std::string declareOneVectorArraysAsScalars(const std::string& text);

}  // namespace Hlsl
}  // namespace Driver3D
