// Loops left by `break` or going on by `continue`, made loops left only through their condition
// (the front end's module, before the SSA rewrite), so that they unroll as any other: the body
// runs inside a switch of its default alone, which a `break` or `continue` leaves; a `break` first
// sets the loop's flag, and while the flag is set the body of each later iteration is passed over.
// The loop's continue construct (a `for` loop's step) still runs, so the counter's trip count
// stays what it is without the `break`; the variables it writes are saved where the loop is left
// and written back after the loop, so they hold what they held at the `break`. Each iteration's
// effects are then selected by the flag: where it is a constant after unrolling the passed-over
// copies fold away, where it is decided at run time they are flattened as any selection. A loop's
// condition decided at run time (beside its counter's test, or in a loop left early) is made a
// `break` first; a `break` at the end of the body (made so for the first `if (c) break;`) goes on
// to its selection's merge, so that each step flattens to two-way selections.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Driver3D {
namespace Hlsl {

struct TLoopExits {
  std::set<uint32_t> loops;  // the header labels of the loops rewritten
  // (block, predecessor): the edges into the end of a rewritten loop's body along which the
  // iteration has been left (a `break`, or an iteration passed over): what a phi of the block
  // reads from them is never what the next iteration steps from.
  std::set<std::pair<uint32_t, uint32_t>> left;
  uint32_t refused = 0;   // the header label of a loop left early that is not rewritten, or 0
  bool inSwitch = false;  // whether it is refused for a `break` or `continue` inside a switch's case
  // The copies of rewritten loops that an outer loop's unrolling made: copy's header label ->
  // the written loop's.
  std::map<uint32_t, uint32_t> copiedFrom;
  uint32_t original(uint32_t header) const {
    const auto c = copiedFrom.find(header);
    return c == copiedFrom.end() ? header : c->second;
  }
};

// Rewrites every loop of the module (any function) that is left by `break` or goes on by
// `continue`; `refused` names the first it cannot (`inSwitch` when for a `break` or `continue`
// inside a switch's case), and the module is then as it was.
TLoopExits rewriteLoopExits(std::vector<uint32_t>& spirv);

// The first of `headers` that still heads a loop of `spirv` (its label), or 0.
uint32_t firstLoopOf(const std::vector<uint32_t>& spirv, const std::set<uint32_t>& headers);

}  // namespace Hlsl
}  // namespace Driver3D
