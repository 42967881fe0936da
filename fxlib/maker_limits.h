// Limits of the attribute makers, in one place. Counts read from files or
// given to setters are checked against them before anything is allocated.
#pragma once

#include <cstdint>

namespace FXLIB {

struct CPSMakerLimits {
  // Entries of a gradient table, (keys - 1) x stages + 1, computed in 64 bits.
  static constexpr uint64_t kMaxGradientSamples = 1u << 20;
  // Sample intervals of a float curve (the table holds one more entry).
  static constexpr uint32_t kMaxCurveSamples = 1u << 20;
  // Steps of a basis spinner (the table holds one more entry).
  static constexpr uint32_t kMaxSpinnerSamples = 1u << 20;
  // Nesting of makers read from a file (memories and binary operations hold
  // makers); each level of a plane-basis binary operation takes about 48 KB
  // of stack while it evaluates.
  static constexpr uint32_t kMaxTreeDepth = 8;
  // Outputs of one chunk of a binary operation's bulk evaluation.
  static constexpr uint32_t kBinOpChunk = 1024;
};

}  // namespace FXLIB
