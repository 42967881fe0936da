// The reference evaluator: what a generated program computes by the language's rules, in float32.
// A program whose value hangs on rounding (an inexact value within rounding of a comparison's,
// an integer conversion's, floor's, frac's or a remainder's edge), that divides by zero or near
// zero, that leaves the value range, or that gives uint a negative value, has no reference value:
// the outcome says why and the generator draws another.
#pragma once

#include <array>
#include <string>

#include "hlsl/tests/reference_limits.h"
#include "hlsl/tests/reference_tree.h"

namespace HlslReference {

struct Outcome {
  bool ok = false;
  std::string why;  // when not ok
  std::array<float, 4> value{};
};

Outcome evaluate(const Program& program);

}  // namespace HlslReference
