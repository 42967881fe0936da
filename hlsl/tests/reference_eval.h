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
//   e) is x * 2^e; atan2(y, x) is the angle of (x, y) in [-pi, pi], with no reference value on the
//   negative x axis for a y that is a negative zero (the device reads it as 0, giving pi; a folded
//   constant keeps its sign, giving -pi); transcendental results are never exact, so none decides a
//   comparison or a truncation within rounding; sinh and tanh near 0 are differences of far larger
//   terms (the device's h - 1/4h and 1 - 2 / (e^2x + 1)) and, like a sum whose terms cancelled,
//   precise only to those terms: a product that may carry that error past an edge (sinh(2^-100)
//   times 2^100) has no reference value;
// - a structure is copied, passed and returned leaf member by leaf member (nested ones opened); a
//   helper's structure result is a local whose leaves it sets one by one;
// - a uniform array holds an element a register, its values set by the application;
// - T0 is point sampled and wrapped: the texel of coordinate u is floor(u * size) modulo size
//   (texel centres at (i + 0.5) / size); a coordinate within 1/16 of a texel of an edge, exact or
//   not, or beyond [-8, 8], has no reference value (samplers address texels in fixed point);
// - with wide values, a value beyond [-16, 16] must be exact and hold at most 17 significant bits
//   (ps_2_0's least precision, s16e7), and so must every exact value: an inexact one beyond the
//   range would carry a rounding error over the tolerance, one of more bits is not that
//   profile's number. So floor and frac of large values are exact or refused, exp and exp2 give at
//   most 16 and log takes only values above 0 (inexact values near 0 refused). A real divisor
//   nearer 0 than 0.25 is allowed only as an exact power of two down to 2^-16 (its reciprocal is
//   exact). The result drawn is within [-16, 16];
// - `switch` runs the case of its selector's value (else `default`, else nothing) and falls
//   through the cases after it until a `break`, which leaves the switch and not a loop around it; a
//   loop whose body steps its own counter tests what the body left, and one that runs more than
//   64 times has no reference value; an initialiser list fills its local's components in order (a
//   matrix's row by row; a structure's leaf members), as a constructor of the same operands does;
//   bools compare as 0 and 1;
// - with values at float32's limits (tiny and huge exact values, k * 2^+-e for e up to 120), the
//   device computes in float32: an exact value of at most 17 significant bits holds whatever its
//   magnitude, and compares and multiplies exactly (2^-100 != 0, 2^-100 * 2^100 == 1); a result
//   below float32's least normal value (2^-126; a device may flush it to 0) or within 1% of its
//   largest (rounding decides whether it is infinite) has no reference value; a sum that loses
//   an addend beside a far larger one is inexact, judged in float32 (a double loses 1 beside 2^111
//   too), so beyond [-16, 16] it has none: a compiler or device may add in another order ((c - x)
//   - c is -x once merged), as a dot product's may; for that reason a sum with a value whose own
//   terms cancelled (a sum, or a remainder x - y * trunc(x / y)) has none where adding it to one of
//   those terms first loses it (Mesa merges constant addends: (c - c) + 1.75 and c % 0.25 + 1.75
//   are computed as (c + 1.75) - c, 0); a result beyond float32's largest is
//   infinite, which may pass through + - * negation abs min max and selections only under isinf,
//   isfinite and isnan, which give what it is (isinf(exp(100)) is true), except that a selection
//   with an infinity in its second arm, or in its first where not selected, leaves no vs_1_1
//   value (it selects by m * t + (f - m * f), and 0 times an infinity is NaN); a NaN, and a comparison,
//   conversion, quotient or other intrinsic of an infinity, have none; a conversion to an integer
//   of a value beyond 2^31 has none; an infinity computed from literals alone (ldexp(x, e) is x *
//   exp2(e), so its exp2 of a literal e of 128 or more is one) is a constant the literal form
//   folds, which no constant register holds: refused there, computed in the input form; on a
//   path the run does not take, an overflow of + - * or a
//   quotient of an infinity (not a quotient by 0, exp or log, whose operands the compiler keeps
//   finite there) leaves the program no vs_1_1 value: vs_1_1 selects by products of 0/1 masks, and
//   0 times it is NaN;
// - faceforward(n, i, ng) is -n * sign(dot(i, ng)), as the documentation gives it: with a dot
//   product of 0, or within rounding of 0, there is no reference value (that rule gives 0, another
//   gives -n), and a dot product more than 2^16 times smaller than its products' magnitudes is
//   within rounding of 0 (a device adding them in another order may lose one); pow(x, y) takes
//   only x above 0 (the device computes exp2(y * log2(x))) and is never exact; tex2Dproj reads at
//   xy / w (w a power of two: exact), tex2Dbias the texture's one level whatever the bias; a pixel
//   input (I0 from TEXCOORD1, I1 from COLOR0) is interpolated, so it is never exact: a
//   comparison, conversion or floor within rounding of it has no reference value;
// - texCUBE(C0, d) reads the cube as Direct3D 9 addresses one: the face of d's component of
//   largest magnitude ma (+x -x +y -y +z -z by its sign), on it u = (sc / |ma| + 1) / 2 and v =
//   (tc / |ma| + 1) / 2 with (sc, tc) = (-z, -y) on +x, (z, -y) on -x, (x, z) on +y, (x, -z) on -y,
//   (x, -y) on +z and (-x, -y) on -z, the texel floor(u * size), floor(v * size) (row 0 the face's
//   first in memory), point sampled. A direction with u or v within 1/16 of a texel of a texel's
//   edge has no reference value; a face's edges are texel edges, so neither has a direction near
//   a tie of its two largest components (the face the device picks there is a matter of
//   rounding). Nor has one whose |ma| is below 1/8 or beyond [-8, 8];
// - a vertex input (V0-V3 from NORMAL, TEXCOORD0, TEXCOORD1, COLOR0) is read as the draw streams
//   it, the same at every vertex: exact, unlike a pixel input;
// - a path the run does not take (an arm of a run-time `if`, what follows a run-time `return`,
//   `break` or `continue`, and the way no run-time exit takes: a loop's steps after one, with the
//   values the steps before left) has no effect on the value, whatever it computes: a quotient by
//   0 or log of 0 there leaves every profile's value as it is (vs_1_1, which computes that path
//   too, must keep its infinity out of the selection).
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
  // A path the run does not take divides by 0 (or takes log of 0): a device without branches
  // computes it, and must keep its infinity out of the value it selects; with the operands as
  // literals the compiler may instead refuse the quotient it folds (no register holds it).
  bool untakenNotFinite = false;
  // Of those, an infinity the compiler cannot guard (an overflow of + - *, a quotient of an
  // infinity; not a quotient by 0, exp or log): vs_1_1, which selects by products of 0/1 masks,
  // draws NaN (0 times it), as any flattening without cmp does; the program has no vs_1_1 value.
  bool untakenInfinity = false;
  // A constant on the path the run takes is infinite (`U[0].x * exp(100.0)`, or the exp2(e) of an
  // ldexp(x, e) whose e is a constant of 128 or more): in the form with literals the compiler folds
  // it to a constant no register holds, which the layer refuses; the form with inputs computes it.
  bool constantInfinity = false;
};

Outcome evaluate(const Program& program);

}  // namespace HlslReference
