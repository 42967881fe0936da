// The reference evaluator: what a generated program computes by the language's rules, in float32.
// A program whose value hangs on rounding (an inexact value within rounding of a comparison's,
// an integer conversion's, floor's, frac's or a remainder's edge), that divides by zero or near
// zero, that leaves the value range, or that gives uint a negative value, has no reference value:
// the outcome says why and the generator draws another.
//
// Its rules, where the language leaves room for a judgement:
// - integer `/` truncates toward zero; integer `%` of operands of mixed signs takes the dividend's
//   sign (-7 % 3 is -1, 7 % -3 is 1), as real `%` and fmod do;
// - `half` computes as float32 (the profiles have no 16-bit arithmetic): a half holds what a float
//   would;
// - a conversion to an integer truncates toward zero, to bool gives 1 for any non-zero value;
// - an operation of two vectors of different widths cuts the wider to the narrower's leading
//   components, as an assignment of a wider vector does;
// - a `for` counter runs 0 .. n - 1; the programs' `while` and `do` step theirs first (1 .. n), so a
//   `continue` skips nothing of the loop; `do` runs its body once before it tests;
// - an `out` parameter starts unset (the helpers never read it), an `inout` one with its argument;
//   both are copied back to the argument when the helper returns;
// - round of a value half way between two integers has no reference value (the documentation
//   does not say which it takes); modf's parts both take the value's sign; frexp gives a mantissa
//   of magnitude in [0.5, 1) with the value's sign, and 0 and 0 for 0; sign gives an int; ldexp(x,
//   e) is x * 2^e; atan2(y, x) is the angle of (x, y) in [-pi, pi]; transcendental results are
//   never exact, so none decides a comparison or a truncation within rounding.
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
