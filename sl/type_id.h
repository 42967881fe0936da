// The fixed 64-bit identifier of a class of shader parameters or shader
// textures, stored as two 32-bit words. Two objects can only be equal when
// their classes' identifiers are.
#pragma once

#include <cstdint>

namespace SL {

struct TTypeId {
  uint32_t high;
  uint32_t low;
};

// Both words equal.
inline bool equalTypeIds(const TTypeId& a, const TTypeId& b) { return a.high == b.high && a.low == b.low; }

}  // namespace SL
