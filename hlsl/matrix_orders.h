// Every matrix constant is declared with its order (`row_major` / `column_major`) before the
// front end sees it, as the platform compiler decides that order: a declaration's own word first,
// then the order its typedef carries, then the `#pragma pack_matrix` in force where the type is
// named (a struct's members where the struct is defined, a typedef where it is declared), then
// column-major. The front end reads neither typedef orders nor a pragma that follows another one.
// Written on globals, struct members and `uniform` parameters, of matrix types and arrays of them.
#pragma once

#include <string>

namespace Driver3D {
namespace Hlsl {

// `text` (preprocessed source) with the orders written. A declaration whose own word contradicts
// the order written on its typedef (which the platform compiler refuses) leaves `text` as it was
// and sets `conflict` to the offset of that word.
std::string declareMatrixOrders(const std::string& text, size_t& conflict);

}  // namespace Hlsl
}  // namespace Driver3D
