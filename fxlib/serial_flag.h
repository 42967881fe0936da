// One bit of a flag byte stored as its own byte, 0 or 1 (reading takes any
// non-zero byte as set).
#pragma once

#include <cstdint>

#include "util/stream.h"

namespace FXLIB {

inline void serialFlag(Util::IMStream& stream, uint8_t& flags, uint8_t bit) {
  bool on = (flags & bit) != 0;
  stream.serial(on);
  flags = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit);
}

}  // namespace FXLIB
