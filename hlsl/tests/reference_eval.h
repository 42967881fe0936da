// The reference evaluator: what a generated program computes by the language's rules, in float32.
// A program whose value hangs on rounding (an inexact value within rounding of a comparison's,
// an integer conversion's, floor's, frac's or a remainder's edge), that divides by zero or near
// zero, that leaves the value range, or that gives uint a negative value, has no reference value:
// the outcome says why and the generator draws another.
#pragma once

#include <array>
#include <string>

#include "hlsl/tests/reference_tree.h"

namespace HlslReference {

// The bounds the evaluator holds programs to.
struct EvalLimits {
  static constexpr float kRange = 16.f;         // every value within [-kRange, kRange]
  static constexpr float kEdge = 1.f / 512;     // an inexact value this near an edge is refused
  static constexpr float kSmallDivisor = 0.25f; // a real divisor nearer zero is refused
};

struct Outcome {
  bool ok = false;
  std::string why;  // when not ok
  std::array<float, 4> value{};
};

Outcome evaluate(const Program& program);

}  // namespace HlslReference
