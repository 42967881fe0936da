#include "hlsl/unroll_returning_loops.h"

#include "hlsl/compile_limits.h"
#include "hlsl/spirv_blocks.h"

#include <spirv-tools/libspirv.h>
#include <spirv-tools/optimizer.hpp>
#include <spirv/unified1/GLSL.std.450.h>
#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

namespace Driver3D {
namespace Hlsl {

using namespace SpirvBlocks;

namespace {

bool isDecoration(spv::Op op) {
  return op == spv::OpDecorate || op == spv::OpDecorateId || op == spv::OpDecorateString;
}

// The comparisons a counter may be tested with; the unsigned ones read both sides as 32-bit
// unsigned words, the others as the constants are typed.
struct Comparison {
  spv::Op op;
  bool unsignedOperands;
  bool (*holds)(int64_t x, int64_t y);
};

template <class Order>
bool compare(int64_t x, int64_t y) {
  return Order()(x, y);
}

const Comparison kComparisons[] = {
    {spv::OpSLessThan, false, compare<std::less<>>},
    {spv::OpSLessThanEqual, false, compare<std::less_equal<>>},
    {spv::OpSGreaterThan, false, compare<std::greater<>>},
    {spv::OpSGreaterThanEqual, false, compare<std::greater_equal<>>},
    {spv::OpULessThan, true, compare<std::less<>>},
    {spv::OpULessThanEqual, true, compare<std::less_equal<>>},
    {spv::OpUGreaterThan, true, compare<std::greater<>>},
    {spv::OpUGreaterThanEqual, true, compare<std::greater_equal<>>},
    {spv::OpIEqual, false, compare<std::equal_to<>>},
    {spv::OpINotEqual, false, compare<std::not_equal_to<>>},
};

const Comparison* findComparison(spv::Op op) {
  for (const Comparison& c : kComparisons)
    if (c.op == op) return &c;
  return nullptr;
}

// One loop to unroll: its blocks, the block testing its condition, the counter's iterations. A
// do/while loop tests at its end: its latch is its condition, which goes back to the header or on
// to the merge.
struct Plan {
  size_t header = 0, condition = 0, latch = 0;
  bool testedAtEnd() const { return condition == latch; }
  uint32_t merge = 0, body = 0;  // the merge block; the block the condition goes on by
  uint32_t test = 0;             // the condition's value
  bool goOnWhenTrue = false;     // whether the loop goes on (into the body, or back) when it holds
  std::set<size_t> blocks;
  unsigned iterations = 0;
  // Instructions of one copy, the labels counted.
  size_t size = 0;
  std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> phis;  // header phi -> (entry, latch value)
  size_t entry = 0;                                                      // the block before the loop
  std::vector<size_t> inner;                                             // the headers of the loops inside it
  // A loop the optimiser unrolls (planned as `ours` only to be counted), and whether its counter
  // steps through a phi (stepped in both arms of an `if`), which the optimiser does not count.
  bool optimisers = false, phiStep = false;
};

// Values of the function `f` (the entry, or what the entry calls with its inputs) that no folding
// makes constants: its parameters, the inputs and constants, and what only such operations make of
// them as cannot give a constant (a constant added, a product by a constant not zero, a comparison
// with a constant, a component, a load of a variable every store of which writes one whole).
// Found as the largest set for which the rules hold, from every value down (a value missed only
// makes an answer no).
class Unfoldable {
 public:
  Unfoldable(const ParsedModule& m, const Function& f) : f_(f) {
    for (const Inst& in : m.globals) {
      if (in.op == spv::OpVariable && in.words.size() > 3 &&
          (in.words[3] == spv::StorageClassInput || in.words[3] == spv::StorageClassUniform ||
           in.words[3] == spv::StorageClassUniformConstant || in.words[3] == spv::StorageClassPushConstant))
        roots_.insert(in.result);
      if (in.op == spv::OpConstant || in.op == spv::OpConstantComposite || in.op == spv::OpConstantNull ||
          in.op == spv::OpConstantTrue || in.op == spv::OpConstantFalse)
        constants_.insert(in.result);
      if (in.op == spv::OpConstant && in.words.size() == 4 && (in.words[3] & 0x7FFFFFFFu) != 0)
        nonZero_.insert(in.result);
      if (in.op == spv::OpConstantComposite && allNonZero(in)) nonZero_.insert(in.result);
    }
    for (const Inst& in : f.head)
      if (in.op == spv::OpFunctionParameter) roots_.insert(in.result);
    for (size_t b = 0; b < f.blocks.size(); ++b)
      for (const Inst& in : f.blocks[b].insts) {
        if (in.result) defs_[in.result] = &in;
        if (in.op == spv::OpStore && in.words.size() > 2) stores_[root(in.words[1])].push_back({b, &in});
        // A vector of constants the front end builds in the function (a scalar made a vector).
        if (in.op == spv::OpCompositeConstruct &&
            std::all_of(in.words.begin() + 3, in.words.end(), [&](uint32_t c) { return constants_.count(c) != 0; })) {
          constants_.insert(in.result);
          if (allNonZero(in)) nonZero_.insert(in.result);
        }
      }
  }

  // The variable a pointer reaches into (through access chains).
  uint32_t root(uint32_t pointer) const {
    for (auto d = defs_.find(pointer); d != defs_.end() && isChain(*d->second); d = defs_.find(pointer))
      pointer = d->second->words[3];
    return pointer;
  }

  // The values of `blocks` that are no constants (`outside` empty), or, given `outside` (those of
  // the whole function), the values that a loop of `blocks` headed by `header` changes from one
  // copy to the next: its header's phis and its variables with such a value from its latch or
  // stores, and what only a constant added, a component or a comparison with a constant makes of
  // them (a product or a negation could come back to an earlier copy's value).
  std::set<uint32_t> largest(const std::vector<size_t>& blocks, const std::set<uint32_t>& outside,
                             size_t header) const {
    const bool changed = !outside.empty();
    const std::set<size_t> inBlocks(blocks.begin(), blocks.end());
    std::set<uint32_t> in, variables;
    for (size_t b : blocks)
      for (const Inst& i : f_.blocks[b].insts) {
        if (i.result && i.op != spv::OpVariable && !constants_.count(i.result)) in.insert(i.result);
        if (i.op == spv::OpStore && i.words.size() > 2) variables.insert(root(i.words[1]));
      }
    const auto holds = [&](uint32_t id) { return in.count(id) || (!changed && roots_.count(id)); };
    for (bool removed = true; removed;) {
      removed = false;
      for (auto v = variables.begin(); v != variables.end();) {
        // Every store writes the variable whole, inside the blocks a value that holds, before them
        // one that is no constant.
        const auto s = stores_.find(*v);
        bool all = s != stores_.end();
        for (const auto& store : all ? s->second : std::vector<std::pair<size_t, const Inst*>>()) {
          const uint32_t value = store.second->words[2];
          all = all && store.second->words[1] == *v &&
                (inBlocks.count(store.first) ? holds(value) && (!changed || steps(value, in))
                                             : outside.count(value) != 0);
        }
        if (all) {
          ++v;
        } else {
          v = variables.erase(v);
          removed = true;
        }
      }
      for (size_t b : blocks)
        for (const Inst& i : f_.blocks[b].insts)
          if (in.count(i.result) && !keeps(i, holds, in, outside, variables, b == header, changed)) {
            in.erase(i.result);
            removed = true;
          }
    }
    return in;
  }

 private:
  static bool isChain(const Inst& in) {
    return (in.op == spv::OpAccessChain || in.op == spv::OpInBoundsAccessChain) && in.words.size() > 3;
  }

  bool allNonZero(const Inst& composite) const {
    return std::all_of(composite.words.begin() + 3, composite.words.end(),
                       [&](uint32_t c) { return nonZero_.count(c) != 0; });
  }

  // Whether the value `id` of the set `in` is a step: a constant added (or its components), so
  // that what a loop carries from copy to copy through it never comes back to an earlier value
  // (a copy alone would keep it).
  bool steps(uint32_t id, const std::set<uint32_t>& in) const {
    const auto d = defs_.find(id);
    if (!in.count(id) || d == defs_.end()) return false;
    const Inst& i = *d->second;
    switch (i.op) {
      case spv::OpFAdd:
      case spv::OpIAdd:
      case spv::OpFSub:
      case spv::OpISub:
        return true;
      case spv::OpCompositeExtract:
      case spv::OpCopyObject:
        return steps(i.words[3], in);
      case spv::OpCompositeConstruct:
        return std::all_of(i.words.begin() + 3, i.words.end(), [&](uint32_t c) { return steps(c, in); });
      default:
        return false;
    }
  }

  // Whether `i` keeps a value that holds (`holds` tells which of its operands do; `in`: the set).
  template <class Holds>
  bool keeps(const Inst& i, const Holds& holds, const std::set<uint32_t>& in, const std::set<uint32_t>& outside,
             const std::set<uint32_t>& variables, bool inHeader, bool changed) const {
    const std::vector<uint32_t>& w = i.words;
    // For a binary operation: the operand that holds when exactly one does, the other a constant.
    const auto oneSide = [&](bool firstOnly, const std::set<uint32_t>& others) {
      if (w.size() != 5 || holds(w[3]) == holds(w[4]) || (firstOnly && !holds(w[3]))) return false;
      return others.count(holds(w[3]) ? w[4] : w[3]) != 0;
    };
    switch (i.op) {
      case spv::OpLoad:
        return w.size() > 3 && (variables.count(root(w[3])) || (!changed && roots_.count(root(w[3]))));
      case spv::OpAccessChain:
      case spv::OpInBoundsAccessChain:
        return true;  // a pointer: what a load through it gives is judged by its variable
      case spv::OpPhi: {
        if (changed && !inHeader) return false;
        bool any = false, all = true;
        for (size_t k = 3; k + 1 < w.size(); k += 2) {
          any = any || holds(w[k]);
          all = all && (holds(w[k]) ? !changed || steps(w[k], in) : outside.count(w[k]) != 0);
        }
        return all && any;
      }
      case spv::OpCompositeExtract:
      case spv::OpCopyObject:
        return w.size() > 3 && holds(w[3]);
      case spv::OpFNegate:
      case spv::OpSNegate:
      case spv::OpLogicalNot:
        return !changed && w.size() > 3 && holds(w[3]);
      case spv::OpCompositeConstruct:
        return w.size() > 3 && std::all_of(w.begin() + 3, w.end(), holds);
      case spv::OpFAdd:
      case spv::OpIAdd:
        return oneSide(false, changed ? nonZero_ : constants_);
      case spv::OpFSub:
      case spv::OpISub:
        return oneSide(changed, changed ? nonZero_ : constants_);
      case spv::OpFMul:
      case spv::OpIMul:
      case spv::OpVectorTimesScalar:
        return !changed && oneSide(false, nonZero_);
      case spv::OpFOrdLessThan:
      case spv::OpFOrdGreaterThan:
      case spv::OpFOrdLessThanEqual:
      case spv::OpFOrdGreaterThanEqual:
      case spv::OpFUnordLessThan:
      case spv::OpFUnordGreaterThan:
      case spv::OpFUnordLessThanEqual:
      case spv::OpFUnordGreaterThanEqual:
      case spv::OpSLessThan:
      case spv::OpSGreaterThan:
      case spv::OpSLessThanEqual:
      case spv::OpSGreaterThanEqual:
        return oneSide(false, constants_);
      default:
        return false;
    }
  }

  const Function& f_;
  std::set<uint32_t> roots_, constants_, nonZero_;
  std::unordered_map<uint32_t, const Inst*> defs_;
  std::unordered_map<uint32_t, std::vector<std::pair<size_t, const Inst*>>> stores_;  // by variable: block, store
};

// Whether each copy of the loop `p` of `f` (the entry, or what the entry calls) keeps an
// instruction however its constants fold: it kills, or returns a value other than the function's
// other returns, right after a test of a value that is no constant and that the loop changes from
// one copy to the next. Each copy tests a value of its own, and the program's output depends on
// every test.
bool keepsEveryCopy(const ParsedModule& m, const Function& f, const std::unordered_map<uint32_t, size_t>& index,
                    const Plan& p) {
  const Unfoldable unfoldable(m, f);
  std::vector<size_t> all(f.blocks.size());
  for (size_t b = 0; b < all.size(); ++b) all[b] = b;
  const std::set<uint32_t> notConstant = unfoldable.largest(all, {}, 0);
  if (notConstant.empty()) return false;
  const std::set<uint32_t> changing =
      unfoldable.largest(std::vector<size_t>(p.blocks.begin(), p.blocks.end()), notConstant, p.header);
  std::set<uint32_t> returned;
  for (const Block& b : f.blocks)
    if (!b.insts.empty() && b.insts.back().op == spv::OpReturnValue) returned.insert(b.insts.back().words[1]);
  for (size_t b : p.blocks) {
    const Inst& branch = f.blocks[b].insts.back();
    if (b == p.condition || branch.op != spv::OpBranchConditional || !changing.count(branch.words[1])) continue;
    for (size_t k : {2, 3}) {
      const auto target = index.find(branch.words[k]);
      if (target == index.end() || !p.blocks.count(target->second)) continue;
      const Inst& end = f.blocks[target->second].insts.back();
      if (end.op == spv::OpKill || end.op == spv::OpTerminateInvocation ||
          (end.op == spv::OpReturnValue && returned.size() > 1))
        return true;
    }
  }
  return false;
}

class Unroller {
 public:
  // `all`: every loop whose trip count is found, not only those the optimiser does not unroll.
  Unroller(ParsedModule& m, size_t maxIterations, size_t maxInstructions, bool all = false, TLoopExits* exits = nullptr)
      : m_(m), maxIterations_(maxIterations), budget_(maxInstructions), all_(all), exits_(exits) {}

  uint32_t blocked() const { return blocked_; }

  // The first loop of more than maxUnfoldableIterations iterations that keeps an instruction in
  // each of its copies however its constants fold, or 0.
  uint32_t unfoldableLoop() const { return loopKeepingEveryCopy(); }

  bool run() {
    if (all_ && (blocked_ = loopKeepingEveryCopy()) != 0) return false;
    bool any = false;
    for (Function& f : m_.functions)
      for (bool again = true; again;) {
        again = false;
        const std::unordered_map<uint32_t, size_t> index = blockIndex(f);
        for (size_t h = 0; h < f.blocks.size() && !again; ++h) {
          Plan plan;
          if (!loopMerge(f.blocks[h]) || !planLoop(f, h, index, plan, true) ||
              !countToBreak(f, plan, index, countIterations(f, plan)) || plan.iterations > maxIterations_ ||
              (plan.optimisers && !plan.phiStep))
            continue;
          // The loops inside one whose count is found are unrolled first, innermost first; one
          // whose count depends on the outer loop's counter is copied whole with the outer one, and
          // counted in each copy.
          for (auto i = plan.inner.rbegin(); i != plan.inner.rend(); ++i) {
            Plan inner;
            if (!planLoop(f, *i, index, inner, false) || !inner.inner.empty() ||
                !countToBreak(f, inner, index, countIterations(f, inner)) || inner.iterations > maxIterations_)
              continue;
            plan = inner;
            break;
          }
          if (plan.iterations * plan.size > budget_) {
            if (!blocked_) blocked_ = number(f.blocks[h]);
            continue;
          }
          unroll(f, plan);
          again = any = true;
        }
      }
    return any;
  }

  // The instructions of the entry point once every loop whose trip count is found here is unrolled
  // and every call inlined, and the largest trip count found (maxIterations_ + 1 stands for more).
  TUnrolledSize measure() const { return measure(entryPoint(m_)); }

  // The same for the function `id` (a call counted as its callee's instructions).
  TUnrolledSize measure(uint32_t id) const {
    std::unordered_map<uint32_t, const Function*> byId;
    for (const Function& f : m_.functions) byId[f.head[0].result] = &f;
    TUnrolledSize size;
    std::unordered_map<uint32_t, size_t> known;  // functions measured, by id
    std::function<size_t(uint32_t)> measureFunction = [&](uint32_t id) -> size_t {
      const auto k = known.find(id);
      if (k != known.end()) return k->second;
      known[id] = 0;  // a call back into a function being measured (the front end refuses recursion)
      const auto f = byId.find(id);
      if (f == byId.end()) return 0;
      const Function& fn = *f->second;
      // Each block counts once per iteration of every loop it lies in (1 for a loop not counted).
      std::vector<size_t> times(fn.blocks.size(), 1);
      const std::unordered_map<uint32_t, size_t> index = blockIndex(fn);
      for (size_t h = 0; h < fn.blocks.size(); ++h) {
        if (!loopMerge(fn.blocks[h])) continue;
        Plan plan;
        if (!planLoop(fn, h, index, plan, false) || !countIterations(fn, plan)) continue;
        if (plan.iterations > size.iterations) {
          size.iterations = plan.iterations;
          size.longestLoop = number(fn.blocks[h]);
        }
        for (size_t b : plan.blocks) times[b] = saturatingProduct(times[b], plan.iterations);
        // The loop's copies: its blocks as often as they run (loops around it count later).
        size_t copies = 0;
        for (size_t b : plan.blocks) copies = saturatingSum(copies, fn.blocks[b].insts.size() + 1);
        copies = saturatingProduct(copies, plan.iterations);
        if (copies > size.largestCopies) {
          size.largestCopies = copies;
          size.largestOnce = plan.size;
          size.largestLoop = number(fn.blocks[h]);
        }
      }
      size_t total = fn.head.size() + 1;
      for (size_t b = 0; b < fn.blocks.size(); ++b) {
        size_t block = fn.blocks[b].insts.size() + 1;
        for (const Inst& in : fn.blocks[b].insts)
          if (in.op == spv::OpFunctionCall && in.words.size() > 3)
            block = saturatingSum(block, measureFunction(in.words[3]));
        total = saturatingSum(total, saturatingProduct(block, times[b]));
      }
      return known[id] = total;
    };
    size.instructions = measureFunction(id);
    return size;
  }

 private:
  static uint32_t number(const Block& header) { return header.label; }

  static size_t saturatingSum(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }
  static size_t saturatingProduct(size_t a, size_t b) { return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b; }

  // Whether the loop headed by block `h` can be unrolled here, and how: `ours`, a loop the
  // optimiser does not unroll (one that returns or kills inside, or tests at its end) that holds
  // no other loop (these are unrolled innermost first).
  bool planLoop(const Function& f, size_t h, const std::unordered_map<uint32_t, size_t>& index, Plan& p,
                bool ours) const {
    const Inst& merge = *loopMerge(f.blocks[h]);
    p.header = h;
    p.merge = merge.words[1];
    const auto latch = index.find(merge.words[2]);
    if (latch == index.end() || latch->second == h) return false;
    p.latch = latch->second;
    p.blocks = loopBlocks(f, h, index);
    // A selection whose every branch leaves (a `break` and a `continue`, or two returns) names a
    // merge no edge reaches: it is copied with the selection.
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t b : std::vector<size_t>(p.blocks.begin(), p.blocks.end())) {
        const Inst* named = f.blocks[b].insts.size() >= 2 ? &f.blocks[b].insts[f.blocks[b].insts.size() - 2] : nullptr;
        if (!named || named->op != spv::OpSelectionMerge || named->words[1] == p.merge) continue;
        const auto m = index.find(named->words[1]);
        if (m != index.end() && successors(f.blocks[m->second]).empty() && !leavesFunction(f.blocks[m->second]) &&
            p.blocks.insert(m->second).second)
          grew = true;
      }
    }
    bool leaves = false;
    for (size_t b : p.blocks) {
      if (b != h && loopMerge(f.blocks[b])) p.inner.push_back(b);
      leaves = leaves || leavesFunction(f.blocks[b]);
    }
    if (!p.blocks.count(p.latch)) return false;
    // Predecessors: the merge only from the condition, the latch from one block, the header from
    // the latch and one block outside.
    std::vector<size_t> intoMerge, intoLatch, intoHeader;
    for (size_t b = 0; b < f.blocks.size(); ++b)
      for (uint32_t s : successors(f.blocks[b])) {
        if (s == p.merge && p.blocks.count(b)) intoMerge.push_back(b);
        if (s == f.blocks[p.latch].label) intoLatch.push_back(b);
        if (s == f.blocks[h].label) intoHeader.push_back(b);
      }
    if (intoMerge.size() != 1 || intoLatch.size() != 1 || intoHeader.size() != 2) return false;
    p.condition = intoMerge[0];
    // A loop holding a rewritten one is unrolled here too: the inner loop's `break` may be certain
    // only in the outer loop's copies.
    bool rewritten = exits_ && exits_->loops.count(f.blocks[h].label);
    for (size_t i : p.inner) rewritten = rewritten || (exits_ && exits_->loops.count(f.blocks[i].label));
    p.optimisers = ours && !all_ && !leaves && !rewritten && !p.testedAtEnd();
    const std::vector<uint32_t> fromHeader = successors(f.blocks[h]);
    const std::vector<uint32_t> fromLatch = successors(f.blocks[p.latch]);
    if (p.testedAtEnd()) {
      // do/while: the latch goes back to the header or on to the merge.
      if (fromLatch.size() != 2 || (fromLatch[0] != f.blocks[h].label && fromLatch[1] != f.blocks[h].label))
        return false;
    } else {
      if (p.condition != h && !(fromHeader.size() == 1 && fromHeader[0] == f.blocks[p.condition].label)) return false;
      if (fromLatch.size() != 1 || fromLatch[0] != f.blocks[h].label) return false;
    }
    p.entry = intoHeader[0] == p.latch ? intoHeader[1] : intoHeader[0];
    if (p.blocks.count(p.entry)) return false;
    const Inst& test = f.blocks[p.condition].insts.back();
    if (test.op != spv::OpBranchConditional || test.words[2] == test.words[3]) return false;
    p.goOnWhenTrue = test.words[3] == p.merge;
    p.body = p.goOnWhenTrue ? test.words[2] : test.words[3];
    p.test = test.words[1];
    // The header's phis: the value from before the loop and the one from the latch.
    const uint32_t entryLabel = f.blocks[p.entry].label, latchLabel = f.blocks[p.latch].label;
    for (const Inst& in : f.blocks[h].insts) {
      if (in.op != spv::OpPhi) break;
      if (in.words.size() != 7) return false;
      const bool entryFirst = in.words[4] == entryLabel && in.words[6] == latchLabel;
      const bool latchFirst = in.words[4] == latchLabel && in.words[6] == entryLabel;
      if (!entryFirst && !latchFirst) return false;
      p.phis.push_back({in.words[2], entryFirst ? std::make_pair(in.words[3], in.words[5])
                                                : std::make_pair(in.words[5], in.words[3])});
    }
    return true;
  }

  // The first loop of more than maxUnfoldableIterations iterations (and within the cap) that keeps
  // an instruction in each of its copies however its constants fold (keepsEveryCopy), or 0:
  // unrolled, it could fit no profile, and folding its copies would cost as much as compiling them.
  uint32_t loopKeepingEveryCopy() const {
    const uint32_t entry = entryPoint(m_);
    std::set<uint32_t> entryLevel{entry};  // the entry, and what it calls (the program's own entry)
    for (const Function& f : m_.functions)
      if (f.head[0].result == entry)
        for (const Block& b : f.blocks)
          for (const Inst& in : b.insts)
            if (in.op == spv::OpFunctionCall && in.words.size() > 3) entryLevel.insert(in.words[3]);
    for (const Function& f : m_.functions) {
      if (!entryLevel.count(f.head[0].result)) continue;
      const std::unordered_map<uint32_t, size_t> index = blockIndex(f);
      for (size_t h = 0; h < f.blocks.size(); ++h) {
        Plan plan;
        if (!loopMerge(f.blocks[h]) || !planLoop(f, h, index, plan, false) || !countIterations(f, plan) ||
            plan.iterations <= kCompileLimits.maxUnfoldableIterations || plan.iterations > maxIterations_)
          continue;
        if (keepsEveryCopy(m_, f, index, plan)) return number(f.blocks[h]);
      }
    }
    return 0;
  }

  // Instructions of the loop by result id (the condition and the counter's step).
  const Inst* definition(const Function& f, const Plan& p, uint32_t id) const {
    for (size_t b : p.blocks)
      for (const Inst& in : f.blocks[b].insts)
        if (in.result == id) return &in;
    return nullptr;
  }

  // What an iteration steps from: a phi at the end of its body read along the edges where the
  // iteration was not left (loop_exits.h), when they all give one value. A phi all of whose ways
  // give one value is that value in any loop: the SSA rewrite leaves such phis of a counter at the
  // merges of the selections around a loop nested in the body.
  uint32_t notLeft(const Function& f, const Plan& p, uint32_t id) const {
    std::unordered_map<uint32_t, uint32_t> known;  // phis resolved; one being resolved maps to itself
    return notLeft(f, p, id, known);
  }

  uint32_t notLeft(const Function& f, const Plan& p, uint32_t id, std::unordered_map<uint32_t, uint32_t>& known) const {
    const auto k = known.find(id);
    if (k != known.end()) return k->second;
    const Inst* phi = nullptr;
    uint32_t block = 0;
    for (size_t b : p.blocks)
      for (const Inst& in : f.blocks[b].insts)
        if (in.result == id && in.op == spv::OpPhi) phi = &in, block = f.blocks[b].label;
    if (!phi) return id;
    known[id] = id;
    uint32_t value = 0;
    for (size_t w = 3; w + 1 < phi->words.size(); w += 2) {
      if (exits_ && exits_->left.count({block, phi->words[w + 1]})) continue;
      const uint32_t v = notLeft(f, p, phi->words[w], known);
      if (v == id || (value && value != v)) return id;
      value = v;
    }
    return known[id] = value ? value : id;
  }

  // The constant step from the counter `counter` to `value`, what an iteration leaves it at: an
  // integer constant added or subtracted, or a phi of the body (no loop header's) each of whose
  // ways in but those where the iteration was left steps alike (the counter stepped in both arms
  // of an `if`, or before a `continue` and at the body's end).
  template <class Constant>
  bool stepOf(const Function& f, const Plan& p, uint32_t value, uint32_t counter, const Constant& constant,
              int64_t& step, size_t depth = 0) const {
    value = notLeft(f, p, value);
    const Inst* d = definition(f, p, value);
    if (!d || depth > p.blocks.size()) return false;
    if (d->op == spv::OpPhi) {
      const Block* b = blockOf(f, value);
      if (!b || loopMerge(*b)) return false;
      bool any = false;
      for (size_t w = 3; w + 1 < d->words.size(); w += 2) {
        if (exits_ && exits_->left.count({b->label, d->words[w + 1]})) continue;
        int64_t s = 0;
        if (!stepOf(f, p, d->words[w], counter, constant, s, depth + 1) || (any && s != step)) return false;
        step = s;
        any = true;
      }
      return any;
    }
    if (d->words.size() != 5 || (d->op != spv::OpIAdd && d->op != spv::OpISub)) return false;
    if (notLeft(f, p, d->words[3]) == counter && constant(d->words[4], step)) {
      if (d->op == spv::OpISub) step = -step;
      return true;
    }
    return d->op == spv::OpIAdd && notLeft(f, p, d->words[4]) == counter && constant(d->words[3], step);
  }

  // A rewritten loop's counters (header phis that start at an integer constant and step by an
  // integer constant along the ways its iterations are not left): their first values and steps.
  void findCounters(const Function& f, const Plan& p, std::unordered_map<uint32_t, int64_t>& counters,
                    std::unordered_map<uint32_t, int64_t>& steps) const {
    const auto constant = [&](uint32_t id, int64_t& v) {
      const auto c = m_.ints.find(id);
      return c != m_.ints.end() && (v = c->second, true);
    };
    for (const auto& phi : p.phis) {
      const auto start = m_.ints.find(phi.second.first);
      int64_t step = 0;
      if (start == m_.ints.end() || !stepOf(f, p, phi.second.second, phi.first, constant, step)) continue;
      counters[phi.first] = start->second;
      steps[phi.first] = step;
    }
  }

  // A rewritten loop's iterations up to the first whose `break` is taken for certain, its counters
  // known there (header phis that start at an integer constant and step by one), when that is
  // fewer than `counted` found (countIterations' answer), or where it found none. Else `counted`.
  bool countToBreak(const Function& f, Plan& p, const std::unordered_map<uint32_t, size_t>& index, bool counted) const {
    if (!exits_ || !exits_->loops.count(f.blocks[p.header].label)) return counted;
    std::unordered_map<uint32_t, int64_t> counters, steps;
    findCounters(f, p, counters, steps);
    // The blocks an iteration of this loop is left by, and the end of its body (those of the
    // loops inside it are walked as any other blocks).
    std::set<uint32_t> own;
    for (size_t b : p.blocks) own.insert(f.blocks[b].label);
    for (size_t i : p.inner)
      for (size_t b : loopBlocks(f, i, index)) own.erase(f.blocks[b].label);
    std::set<uint32_t> left, ends;
    for (const auto& e : exits_->left)
      if (own.count(e.first)) ends.insert(e.first), left.insert(e.second);
    std::set<uint32_t> truths, falsities;
    for (const Inst& in : m_.globals) {
      if (in.op == spv::OpConstantTrue) truths.insert(in.result);
      if (in.op == spv::OpConstantFalse) falsities.insert(in.result);
    }
    // Without a counter every iteration is decided alike: the first leaves for certain or none does.
    const size_t limit = counters.empty() ? 1
                         : counted        ? std::min<size_t>(p.iterations, maxIterations_ + 1)
                                          : maxIterations_ + 1;
    for (size_t k = 0; k < limit; ++k) {
      // A condition tested at the start that fails for certain ends the loop before the body (one
      // decided at run time is the loop's flag: the body it leads to tests the flag again).
      std::unordered_map<uint32_t, int64_t> known(counters);
      int64_t goesOn = 0;
      if (!p.testedAtEnd() && evaluate(f, p, truths, falsities, known, p.test, goesOn) &&
          (goesOn != 0) != p.goOnWhenTrue) {
        p.iterations = unsigned(k);
        p.size = 0;
        for (size_t blk : p.blocks) p.size += f.blocks[blk].insts.size() + 1;
        return true;
      }
      if (leavesFor(f, p, index, counters, left, ends, truths, falsities)) {
        p.iterations = unsigned(k + 1);
        p.size = 0;
        for (size_t blk : p.blocks) p.size += f.blocks[blk].insts.size() + 1;
        return true;
      }
      // A condition tested at the end that is no counter's (counted) and is decided at run time
      // cannot be left out of the copies: the loop is not counted here.
      if (p.testedAtEnd() && !counted && !evaluate(f, p, truths, falsities, known, p.test, goesOn)) return false;
      for (auto& c : counters) c.second = int64_t(int32_t(uint32_t(c.second + steps.at(c.first))));
    }
    return counted;
  }

  // The integer or bool value `id` holds in an iteration of the loop `p` whose values `known`
  // holds (its counters): constants, and what integer and logical operations make of them, in
  // the loop or before it (a value from before the loop is the same in each iteration).
  bool evaluate(const Function& f, const Plan& p, const std::set<uint32_t>& truths, const std::set<uint32_t>& falsities,
                std::unordered_map<uint32_t, int64_t>& known, uint32_t id, int64_t& v) const {
    const auto k = known.find(id);
    if (k != known.end()) return v = k->second, true;
    const auto c = m_.ints.find(id);
    if (c != m_.ints.end()) return v = c->second, true;
    if (truths.count(id) || falsities.count(id)) return v = truths.count(id), true;
    const Inst* d = definition(f, p, id);
    if (!d) d = definitionIn(f, id);
    if (!d || d->words.size() < 4) return false;
    // A phi of the same value along every edge (no loop header's: a cycle of values passes one).
    if (d->op == spv::OpPhi) {
      const Block* b = blockOf(f, id);
      if (!b || loopMerge(*b)) return false;
      for (size_t k = 3; k + 1 < d->words.size(); k += 2) {
        int64_t x = 0;
        if (!evaluate(f, p, truths, falsities, known, d->words[k], x) || (k > 3 && x != v)) return false;
        v = x;
      }
      known[id] = v;
      return true;
    }
    static const spv::Op kEvaluated[] = {spv::OpIAdd,
                                         spv::OpISub,
                                         spv::OpIMul,
                                         spv::OpSDiv,
                                         spv::OpSRem,
                                         spv::OpSNegate,
                                         spv::OpLogicalNot,
                                         spv::OpLogicalAnd,
                                         spv::OpLogicalOr,
                                         spv::OpLogicalEqual,
                                         spv::OpLogicalNotEqual,
                                         spv::OpSelect};
    if (std::find(std::begin(kEvaluated), std::end(kEvaluated), d->op) == std::end(kEvaluated) &&
        !(d->words.size() == 5 && findComparison(d->op)))
      return false;
    const std::vector<uint32_t>& w = d->words;
    const auto operand = [&](size_t k, int64_t& x) { return evaluate(f, p, truths, falsities, known, w[k], x); };
    int64_t x = 0, y = 0, z = 0;
    // A logical `and` with a term false is false however the other is decided, an `or` with a term
    // true is true (a loop's condition beside its counter's test).
    if ((d->op == spv::OpLogicalAnd || d->op == spv::OpLogicalOr) && w.size() == 5)
      for (size_t k : {3, 4})
        if (operand(k, x) && (x != 0) == (d->op == spv::OpLogicalOr)) return v = known[id] = x != 0, true;
    if (!operand(3, x) || (w.size() > 4 && !operand(4, y)) || (w.size() > 5 && !operand(5, z))) return false;
    const auto wrap = [](int64_t r) { return int64_t(int32_t(uint32_t(r))); };
    switch (d->op) {
      case spv::OpIAdd:
        v = wrap(x + y);
        break;
      case spv::OpISub:
        v = wrap(x - y);
        break;
      case spv::OpIMul:
        v = wrap(x * y);
        break;
      case spv::OpSDiv:
        if (y == 0) return false;
        v = wrap(x / y);
        break;
      case spv::OpSRem:
        if (y == 0) return false;
        v = wrap(x % y);
        break;
      case spv::OpSNegate:
        v = wrap(-x);
        break;
      case spv::OpLogicalNot:
        v = !x;
        break;
      case spv::OpLogicalAnd:
        v = x && y;
        break;
      case spv::OpLogicalOr:
        v = x || y;
        break;
      case spv::OpLogicalEqual:
        v = x == y;
        break;
      case spv::OpLogicalNotEqual:
        v = x != y;
        break;
      case spv::OpSelect:
        v = x ? y : z;
        break;
      default: {
        const Comparison* compared = w.size() == 5 ? findComparison(d->op) : nullptr;
        if (!compared) return false;
        if (compared->unsignedOperands) x = int64_t(uint32_t(x)), y = int64_t(uint32_t(y));
        v = compared->holds(x, y);
      }
    }
    known[id] = v;
    return true;
  }

  // The block of `f` holding the instruction whose result is `id`, or null.
  static const Block* blockOf(const Function& f, uint32_t id) {
    for (const Block& b : f.blocks)
      for (const Inst& in : b.insts)
        if (in.result == id) return &b;
    return nullptr;
  }

  // The instruction of `f` whose result is `id`, or null.
  static const Inst* definitionIn(const Function& f, uint32_t id) {
    for (const Block& b : f.blocks)
      for (const Inst& in : b.insts)
        if (in.result == id) return &in;
    return nullptr;
  }

  // Whether an iteration of the rewritten loop `p`, its counters holding `counters`, leaves for
  // certain: every way from the start of its body, the branches decided by the counters, ends in
  // a `break`, a return or a kill (or where an earlier iteration left).
  bool leavesFor(const Function& f, const Plan& p, const std::unordered_map<uint32_t, size_t>& index,
                 const std::unordered_map<uint32_t, int64_t>& counters, const std::set<uint32_t>& left,
                 const std::set<uint32_t>& ends, const std::set<uint32_t>& truths,
                 const std::set<uint32_t>& falsities) const {
    std::unordered_map<uint32_t, int64_t> known(counters);
    const auto value = [&](uint32_t id, int64_t& v) { return evaluate(f, p, truths, falsities, known, id, v); };
    std::vector<uint32_t> todo{p.body};
    std::set<uint32_t> seen;
    while (!todo.empty()) {
      const uint32_t label = todo.back();
      todo.pop_back();
      if (!seen.insert(label).second || left.count(label)) continue;
      const auto b = index.find(label);
      if (ends.count(label) || b == index.end() || !p.blocks.count(b->second)) return false;
      const Block& block = f.blocks[b->second];
      if (leavesFunction(block)) continue;
      const Inst& t = block.insts.back();
      int64_t taken = 0;
      if (t.op == spv::OpBranchConditional && value(t.words[1], taken))
        todo.push_back(t.words[taken ? 2 : 3]);
      else if (t.op == spv::OpBranch || t.op == spv::OpBranchConditional || t.op == spv::OpSwitch)
        for (uint32_t s : successors(block)) todo.push_back(s);
      else
        return false;
    }
    return true;
  }

  // The iterations of a loop planned by planLoop, at most maxIterations_ + 1 (standing for more).
  // The condition compares a constant with the counter (a header phi that starts at a constant
  // and steps by one), or with the counter's next value (a do/while loop testing `i` after `i++`).
  bool countIterations(const Function& f, Plan& p) const {
    const Inst* test = definition(f, p, p.test);
    if (!test || test->words.size() != 5) return false;
    const Comparison* comparison = findComparison(test->op);
    if (!comparison) return false;
    // One side the counter (a header phi), the other a constant.
    const uint32_t a = test->words[3], b = test->words[4];
    // A constant, or a value from before the loop that integer operations make of constants (an
    // outer loop's counter in its copy).
    std::set<uint32_t> truths, falsities;
    const auto constant = [&](uint32_t id, int64_t& v) {
      const auto c = m_.ints.find(id);
      if (c != m_.ints.end()) return v = c->second, true;
      std::unordered_map<uint32_t, int64_t> known;
      return !definition(f, p, id) && evaluate(f, p, truths, falsities, known, id, v);
    };
    int64_t bound = 0;
    const bool counterFirst = constant(b, bound);
    if (!counterFirst && !constant(a, bound)) return false;
    const uint32_t tested = counterFirst ? a : b;
    const std::pair<uint32_t, uint32_t>* values = nullptr;
    uint32_t counter = 0;
    bool testsNext = false;
    for (const auto& phi : p.phis)
      if (phi.first == tested || phi.second.second == tested) {
        values = &phi.second;
        counter = phi.first;
        testsNext = phi.first != tested;
      }
    int64_t value = 0, step = 0;
    if (!values || !constant(values->first, value)) return false;
    if (!stepOf(f, p, values->second, counter, constant, step)) return false;
    const Inst* last = definition(f, p, notLeft(f, p, values->second));
    p.phiStep = last && last->op == spv::OpPhi;
    const auto holds = [&](int64_t v) {
      int64_t x = counterFirst ? v : bound, y = counterFirst ? bound : v;
      if (comparison->unsignedOperands) x = int64_t(uint32_t(x)), y = int64_t(uint32_t(y));
      return comparison->holds(x, y);
    };
    const auto stepped = [&](int64_t v) { return int64_t(int32_t(uint32_t(v + step))); };
    p.size = 0;
    for (size_t blk : p.blocks) p.size += f.blocks[blk].insts.size() + 1;
    // A loop tested at its end runs once before its first test.
    p.iterations = p.testedAtEnd() ? 1 : 0;
    for (; p.iterations <= maxIterations_; value = stepped(value)) {
      if (holds(testsNext ? stepped(value) : value) != p.goOnWhenTrue) return true;
      ++p.iterations;
    }
    return true;
  }

  uint32_t newId() { return m_.header[3]++; }

  // A 32-bit integer constant of `type` (found, or made and declared).
  uint32_t intConstant(uint32_t type, int64_t value) {
    const uint32_t word = uint32_t(value);
    for (const Inst& in : m_.globals)
      if (in.op == spv::OpConstant && in.words.size() == 4 && in.words[1] == type && in.words[3] == word)
        return in.result;
    Inst c;
    c.op = spv::OpConstant;
    c.result = newId();
    c.words = {(4u << 16) | spv::OpConstant, type, c.result, word};
    c.ids = {1, 2};
    m_.globals.push_back(c);
    m_.ints[c.result] = value;
    return c.result;
  }

  // The blocks of a rewritten loop's body that run only while no earlier iteration has left it
  // (loop_exits.h): those reached from its guard's way into the body, up to the body's end. In
  // them each counter holds its first value stepped once per earlier iteration.
  std::set<size_t> bodyNotPassed(const Function& f, const Plan& p) const {
    std::set<size_t> body;
    if (!exits_ || !exits_->loops.count(f.blocks[p.header].label)) return body;
    const std::unordered_map<uint32_t, size_t> index = blockIndex(f);
    std::set<uint32_t> ends, left;
    for (const auto& e : exits_->left) ends.insert(e.first), left.insert(e.second);
    // The guard: a selection whose merge is the block that passes the body over, one of its ways.
    uint32_t start = 0;
    for (size_t b : p.blocks) {
      const std::vector<Inst>& insts = f.blocks[b].insts;
      if (insts.size() < 2 || insts.back().op != spv::OpBranchConditional) continue;
      const Inst& merge = insts[insts.size() - 2];
      const Inst& t = insts.back();
      if (merge.op != spv::OpSelectionMerge || !left.count(merge.words[1])) continue;
      if (t.words[2] == merge.words[1]) start = t.words[3];
      if (t.words[3] == merge.words[1]) start = t.words[2];
      if (start) break;
    }
    std::vector<uint32_t> todo;
    if (start) todo.push_back(start);
    while (!todo.empty()) {
      const uint32_t label = todo.back();
      todo.pop_back();
      const auto b = index.find(label);
      if (ends.count(label) || b == index.end() || !p.blocks.count(b->second) || b->second == p.header ||
          !body.insert(b->second).second)
        continue;
      for (uint32_t s : successors(f.blocks[b->second])) todo.push_back(s);
    }
    return body;
  }

  // The loop's blocks copied once per iteration in the loop's place (a loop tested at its start:
  // the header and the condition once more, leading to the merge; tested at its end: the last
  // copy's test leads to the merge); uses after the loop read the last copy's values.
  void unroll(Function& f, const Plan& p) {
    const unsigned n = p.iterations;
    const bool atEnd = p.testedAtEnd();
    const unsigned copies = atEnd ? n : n + 1, lastCopy = copies - 1;
    // The copy after the last iteration of a loop tested at its start: its header and condition.
    const auto copied = [&](unsigned k, size_t b) { return atEnd || k < n || b == p.header || b == p.condition; };
    // The caller kept the copies within the budget.
    budget_ -= n * p.size;
    std::vector<size_t> order(p.blocks.begin(), p.blocks.end());  // function order
    const uint32_t headerLabel = f.blocks[p.header].label;
    // Ids of every copy: copy k's map from the loop's ids to its own.
    std::vector<std::unordered_map<uint32_t, uint32_t>> maps(copies);
    // The results each copy gives new ids (not the header's phis, which name the values they take).
    std::set<uint32_t> copiedResults;
    for (unsigned k = 0; k < copies; ++k)
      for (size_t b : order) {
        if (!copied(k, b)) continue;
        maps[k][f.blocks[b].label] = newId();
        for (const Inst& in : f.blocks[b].insts)
          if (in.result && !(in.op == spv::OpPhi && b == p.header)) {
            maps[k][in.result] = newId();
            copiedResults.insert(in.result);
          }
      }
    for (unsigned k = 0; k < copies; ++k)
      for (const auto& phi : p.phis) {
        uint32_t v = k == 0 ? phi.second.first : phi.second.second;
        if (k > 0) {
          const auto m = maps[k - 1].find(v);
          if (m != maps[k - 1].end()) v = m->second;
        }
        maps[k][phi.first] = v;
      }
    // In the body of each iteration of a rewritten loop, its counters are constants.
    const std::set<size_t> body = bodyNotPassed(f, p);
    std::vector<std::unordered_map<uint32_t, uint32_t>> bodyMaps(body.empty() ? 0 : n);
    if (!body.empty()) {
      std::unordered_map<uint32_t, int64_t> counters, steps;
      findCounters(f, p, counters, steps);
      std::unordered_map<uint32_t, uint32_t> types;
      for (const Inst& in : f.blocks[p.header].insts)
        if (in.op == spv::OpPhi) types[in.result] = in.words[1];
      for (unsigned k = 0; k < n; ++k) {
        bodyMaps[k] = maps[k];
        for (auto& c : counters) {
          bodyMaps[k][c.first] = intConstant(types.at(c.first), c.second);
          c.second = int64_t(int32_t(uint32_t(c.second + steps.at(c.first))));
        }
      }
    }
    auto remap = [](Inst in, const std::unordered_map<uint32_t, uint32_t>& map) {
      for (uint16_t o : in.ids) {
        const auto m = map.find(in.words[o]);
        if (m != map.end()) in.words[o] = m->second;
      }
      return in;
    };
    auto branchTo = [](uint32_t target) {
      Inst branch;
      branch.op = spv::OpBranch;
      branch.words = {(2u << 16) | spv::OpBranch, target};
      branch.ids = {1};
      return branch;
    };
    std::vector<Block> blocksOfCopies;
    for (unsigned k = 0; k < copies; ++k)
      for (size_t b : order) {
        if (!copied(k, b)) continue;
        const Block& from = f.blocks[b];
        Block to{maps[k].at(from.label), {}};
        for (size_t i = 0; i < from.insts.size(); ++i) {
          const Inst& in = from.insts[i];
          if (in.op == spv::OpPhi && b == p.header) continue;
          if (in.op == spv::OpLoopMerge && b == p.header) continue;
          const bool last = i + 1 == from.insts.size();
          if (last && b == p.condition) {
            // The condition's branch: on into the body (at the start) or the next copy (at the
            // end), or to the merge after the last iteration.
            if (atEnd)
              to.insts.push_back(branchTo(k < lastCopy ? maps[k + 1].at(headerLabel) : p.merge));
            else
              to.insts.push_back(branchTo(k < n ? maps[k].at(p.body) : p.merge));
            continue;
          }
          Inst copy = remap(in, k < bodyMaps.size() && body.count(b) ? bodyMaps[k] : maps[k]);
          if (last && b == p.latch) copy.words[1] = maps[k + 1].at(headerLabel);
          if (copy.result) copy.result = maps[k].count(in.result) ? maps[k].at(in.result) : in.result;
          to.insts.push_back(std::move(copy));
        }
        blocksOfCopies.push_back(std::move(to));
      }
    // The copies of rewritten loops inside are rewritten loops too (the loop's own exits are
    // plain branches in its copies).
    if (exits_ && !p.inner.empty()) {
      std::set<uint32_t> inside;
      const std::unordered_map<uint32_t, size_t> index = blockIndex(f);
      for (size_t i : p.inner)
        for (size_t b : loopBlocks(f, i, index)) inside.insert(f.blocks[b].label);
      const std::set<uint32_t> loops = exits_->loops;
      const std::set<std::pair<uint32_t, uint32_t>> left = exits_->left;
      for (const auto& map : maps) {
        for (uint32_t l : loops)
          if (inside.count(l) && map.count(l)) {
            exits_->loops.insert(map.at(l));
            exits_->copiedFrom[map.at(l)] = exits_->original(l);
          }
        for (const auto& e : left)
          if (inside.count(e.first) && map.count(e.first) && map.count(e.second))
            exits_->left.insert({map.at(e.first), map.at(e.second)});
      }
    }
    // After the loop: the values of the blocks that lead to the merge are the last copy's (a loop
    // tested at its start: its header and condition; at its end: all its blocks); the block
    // before the loop enters the first copy; the merge is entered from the last condition.
    std::unordered_map<uint32_t, uint32_t> after;
    for (size_t b : order) {
      if (!atEnd && b != p.header && b != p.condition) continue;
      after[f.blocks[b].label] = maps[lastCopy].at(f.blocks[b].label);
      for (const Inst& in : f.blocks[b].insts)
        if (in.result) after[in.result] = maps[lastCopy].at(in.result);
    }
    std::unordered_map<uint32_t, uint32_t> before{{headerLabel, maps[0].at(headerLabel)}};
    std::set<uint32_t> removed;
    for (size_t b : order) {
      removed.insert(f.blocks[b].label);
      for (const Inst& in : f.blocks[b].insts)
        if (in.result) removed.insert(in.result);
    }
    std::vector<Block> blocks;
    for (size_t b = 0; b < f.blocks.size(); ++b) {
      if (b == p.header) {
        for (Block& c : blocksOfCopies) blocks.push_back(std::move(c));
        continue;
      }
      if (p.blocks.count(b)) continue;
      Block kept = f.blocks[b];
      for (Inst& in : kept.insts) in = remap(std::move(in), b == p.entry ? before : after);
      blocks.push_back(std::move(kept));
    }
    f.blocks.swap(blocks);
    // Names and decorations of the loop's own ids go with them; each copy of an instruction is
    // decorated as the instruction is (a division marked as an integer quotient stays marked).
    std::vector<Inst> globals;
    for (Inst& in : m_.globals) {
      const bool aboutId = in.op == spv::OpName || isDecoration(in.op);
      if (!(aboutId && in.words.size() > 1 && removed.count(in.words[1]))) {
        globals.push_back(std::move(in));
        continue;
      }
      if (in.op == spv::OpName || !copiedResults.count(in.words[1])) continue;
      for (const auto& map : maps) {
        const auto copy = map.find(in.words[1]);
        if (copy == map.end()) continue;
        Inst decoration = in;
        decoration.words[1] = copy->second;
        globals.push_back(std::move(decoration));
      }
    }
    m_.globals.swap(globals);
  }

  ParsedModule& m_;
  size_t maxIterations_;
  size_t budget_;
  bool all_ = false;
  TLoopExits* exits_ = nullptr;  // their copies added as loops are copied
  uint32_t blocked_ = 0;
};

}  // namespace

namespace {

// Whether the counter a loop's condition `test` compares with a constant is written in more than
// one place of the loop headed by `h` (in both arms of an `if`): the optimiser counts no such loop.
bool steppedInPlaces(const ParsedModule& m, const Function& f, size_t h,
                     const std::unordered_map<uint32_t, size_t>& index, uint32_t test) {
  if (loopCondition(m, f, test) != LoopCondition::CounterTest) return false;
  std::unordered_map<uint32_t, const Inst*> defs;
  for (const Block& b : f.blocks)
    for (const Inst& in : b.insts)
      if (in.result) defs[in.result] = &in;
  const Inst& compared = *defs.at(test);
  const uint32_t side = m.ints.count(compared.words[3]) ? compared.words[4] : compared.words[3];
  const auto load = defs.find(side);
  if (load == defs.end() || load->second->op != spv::OpLoad) return false;
  unsigned stores = 0;
  for (size_t b : loopBlocks(f, h, index))
    for (const Inst& in : f.blocks[b].insts) stores += in.op == spv::OpStore && in.words[1] == load->second->words[3];
  return stores > 1;
}

}  // namespace

TLoopKinds findLoopKinds(const std::vector<uint32_t>& spirv) {
  TLoopKinds kinds;
  ParsedModule m;
  if (!parse(spirv, m)) return kinds;
  for (const Function& f : m.functions) {
    const std::unordered_map<uint32_t, size_t> index = blockIndex(f);
    for (size_t h = 0; h < f.blocks.size(); ++h) {
      const Inst* merge = loopMerge(f.blocks[h]);
      if (!merge) continue;
      const auto latch = index.find(merge->words[2]);
      if (latch != index.end() && successors(f.blocks[latch->second]).size() == 2)
        kinds.toUnroll = true;  // tested at the end
      for (size_t b : loopBlocks(f, h, index))
        if (leavesFunction(f.blocks[b])) kinds.toUnroll = true;
      const size_t condition = startCondition(f, h, index);
      if (condition < f.blocks.size() && steppedInPlaces(m, f, h, index, f.blocks[condition].insts.back().words[1]))
        kinds.toUnroll = true;
      if (loopLeftEarly(f, h, index) ||
          (condition < f.blocks.size() &&
           loopCondition(m, f, f.blocks[condition].insts.back().words[1]) == LoopCondition::BesideCounter)) {
        kinds.leftEarly = true;
        kinds.leftEarlyLoop = f.blocks[h].label;
        return kinds;
      }
    }
  }
  return kinds;
}

bool unrollLoopsThatReturn(std::vector<uint32_t>& spirv, size_t maxIterations, size_t maxInstructions,
                           TLoopExits* exits) {
  ParsedModule m;
  if (!parse(spirv, m)) return false;
  if (!Unroller(m, maxIterations, maxInstructions, false, exits).run()) return false;
  spirv = write(m);
  return true;
}

uint32_t findLoopKeepingEveryCopy(const std::vector<uint32_t>& spirv, size_t maxIterations) {
  ParsedModule m;
  if (!parse(spirv, m)) return 0;
  return Unroller(m, maxIterations, 0, true).unfoldableLoop();
}

bool unrollCountedLoops(std::vector<uint32_t>& spirv, size_t maxIterations, size_t maxInstructions, uint32_t& blocked) {
  ParsedModule m;
  blocked = 0;
  if (!parse(spirv, m)) return false;
  Unroller unroller(m, maxIterations, maxInstructions, true);
  const bool any = unroller.run();
  blocked = unroller.blocked();
  if (any) spirv = write(m);
  return any;
}

namespace {

constexpr uint32_t kDontInline = uint32_t(spv::FunctionControlDontInlineMask);

// Ends each block of `f` after each call in it (but a loop's header, whose label the loop's back
// edge names, and a block with a sampled image, which must stay in the block that uses it); a phi
// that named a split block names its last part.
void splitAfterCalls(ParsedModule& m, Function& f) {
  std::vector<Block> blocks;
  std::unordered_map<uint32_t, uint32_t> lastPart;  // a split block's label -> its last part's
  for (Block& b : f.blocks) {
    const bool splittable = !loopMerge(b) && std::none_of(b.insts.begin(), b.insts.end(),
                                                          [](const Inst& in) { return in.op == spv::OpSampledImage; });
    Block part{b.label, {}};
    for (size_t i = 0; i < b.insts.size(); ++i) {
      part.insts.push_back(std::move(b.insts[i]));
      if (!splittable || part.insts.back().op != spv::OpFunctionCall || i + 2 >= b.insts.size()) continue;
      const uint32_t next = m.header[3]++;
      Inst branch;
      branch.op = spv::OpBranch;
      branch.words = {(2u << 16) | spv::OpBranch, next};
      branch.ids = {1};
      part.insts.push_back(std::move(branch));
      blocks.push_back(std::move(part));
      part = Block{next, {}};
      lastPart[b.label] = next;
    }
    blocks.push_back(std::move(part));
  }
  for (Block& b : blocks)
    for (Inst& in : b.insts) {
      if (in.op != spv::OpPhi) break;
      for (size_t w = 4; w < in.words.size(); w += 2) {
        const auto last = lastPart.find(in.words[w]);
        if (last != lastPart.end()) in.words[w] = last->second;
      }
    }
  f.blocks.swap(blocks);
}

// A copy of `f` under new ids (its decorations copied, not its names), appended to the module.
// Returns the copy's function id.
uint32_t appendCopy(ParsedModule& m, size_t f) {
  std::unordered_map<uint32_t, uint32_t> ids;
  const auto fresh = [&](uint32_t id) {
    if (id) ids[id] = m.header[3]++;
  };
  Function copy = m.functions[f];
  for (const Inst& in : copy.head) fresh(in.result);
  for (const Block& b : copy.blocks) {
    fresh(b.label);
    for (const Inst& in : b.insts) fresh(in.result);
  }
  const auto remap = [&](Inst& in) {
    for (uint16_t o : in.ids) {
      const auto i = ids.find(in.words[o]);
      if (i != ids.end()) in.words[o] = i->second;
    }
    if (in.result) in.result = ids.at(in.result);
  };
  for (Inst& in : copy.head) remap(in);
  for (Block& b : copy.blocks) {
    b.label = ids.at(b.label);
    for (Inst& in : b.insts) remap(in);
  }
  std::vector<Inst> globals;
  for (Inst& in : m.globals) {
    const bool copied = isDecoration(in.op) && in.words.size() > 1 && ids.count(in.words[1]);
    Inst decoration = copied ? in : Inst();
    globals.push_back(std::move(in));
    if (copied) {
      decoration.words[1] = ids.at(decoration.words[1]);
      globals.push_back(std::move(decoration));
    }
  }
  m.globals.swap(globals);
  m.functions.push_back(std::move(copy));
  return m.functions.back().head[0].result;
}

}  // namespace

TInliningBatch markInliningBatch(std::vector<uint32_t>& spirv, size_t maxIterations, size_t maxInstructions) {
  TInliningBatch marked;
  ParsedModule m;
  if (!parse(spirv, m)) return marked;
  const uint32_t entryId = entryPoint(m);
  size_t entry = m.functions.size();
  std::unordered_map<uint32_t, size_t> functionIndex;
  for (size_t f = 0; f < m.functions.size(); ++f) {
    functionIndex[m.functions[f].head[0].result] = f;
    if (m.functions[f].head[0].result == entryId) entry = f;
  }
  if (entry == m.functions.size()) return marked;
  // The entry's calls in order, while their callees take at most maxInstructions (one at least).
  const Unroller measurer(m, maxIterations, 0);
  std::unordered_map<uint32_t, size_t> calleeSize;
  std::vector<Inst*> batch;
  size_t batchSize = 0;
  bool full = false;
  for (Block& b : m.functions[entry].blocks) {
    marked.entryInstructions += b.insts.size() + 1;
    for (Inst& in : b.insts) {
      if (in.op != spv::OpFunctionCall || in.words.size() < 4 || !functionIndex.count(in.words[3])) continue;
      auto size = calleeSize.find(in.words[3]);
      if (size == calleeSize.end())
        size = calleeSize.emplace(in.words[3], measurer.measure(in.words[3]).instructions).first;
      marked.pendingCalleeInstructions += size->second;
      if (full) continue;
      if (!batch.empty() && size->second > maxInstructions - std::min(batchSize, maxInstructions)) {
        full = true;
        continue;
      }
      batchSize += size->second;
      batch.push_back(&in);
    }
  }
  marked.entryInstructions += m.functions[entry].head.size() + 1;
  // The batch calls copies of their callees, which call copies of theirs: the copies alone may
  // be inlined, so that the batch is inlined whole. A callee past the budget alone (the entry's
  // wrapper of the program's own entry) is inlined without its calls, which come next.
  const size_t originals = m.functions.size();
  std::unordered_map<uint32_t, uint32_t> copies;  // callee -> its copy
  const auto copyOf = [&](uint32_t callee) {
    const auto c = copies.find(callee);
    return c != copies.end() ? c->second : copies[callee] = appendCopy(m, functionIndex.at(callee));
  };
  for (Inst* call : batch) call->words[3] = copyOf(call->words[3]);
  if (batchSize > maxInstructions) {
    batch.clear();
    batchSize = 0;
    const Function& copy = m.functions.back();
    for (const Block& b : copy.blocks) batchSize += b.insts.size() + 1;
    marked.entryInstructions += batchSize;  // its calls are what may fold
  }
  for (size_t f = originals; f < m.functions.size() && !batch.empty(); ++f)
    for (size_t b = 0; b < m.functions[f].blocks.size(); ++b)
      for (size_t i = 0; i < m.functions[f].blocks[b].insts.size(); ++i) {
        const Inst& in = m.functions[f].blocks[b].insts[i];
        if (in.op != spv::OpFunctionCall || in.words.size() < 4 || !functionIndex.count(in.words[3])) continue;
        const uint32_t copy = copyOf(in.words[3]);  // may move the functions
        m.functions[f].blocks[b].insts[i].words[3] = copy;
      }
  for (size_t f = 0; f < m.functions.size(); ++f) {
    uint32_t& control = m.functions[f].head[0].words[3];
    control = f < originals && f != entry && !copies.empty() ? control | kDontInline : control & ~kDontInline;
  }
  splitAfterCalls(m, m.functions[entry]);
  for (size_t f = originals; f < m.functions.size(); ++f) splitAfterCalls(m, m.functions[f]);
  spirv = write(m);
  marked.calls = !copies.empty();
  marked.calleeInstructions = batchSize;
  return marked;
}

bool foldConstantFma(std::vector<uint32_t>& spirv) {
  ParsedModule m;
  if (!parse(spirv, m)) return false;
  uint32_t glsl = 0;
  std::set<uint32_t> floatTypes;                                           // 32-bit float types
  std::unordered_map<uint32_t, uint32_t> laneType;                         // float vector type -> lane type
  std::unordered_map<uint32_t, std::vector<uint32_t>> values;              // float constant -> lanes' bits
  std::map<std::pair<uint32_t, std::vector<uint32_t>>, uint32_t> byValue;  // (type, lanes' bits) -> constant
  for (const Inst& in : m.globals) {
    if (in.op == spv::OpExtInstImport && in.words.size() > 2 &&
        std::strcmp(reinterpret_cast<const char*>(&in.words[2]), "GLSL.std.450") == 0)
      glsl = in.result;
    if (in.op == spv::OpTypeFloat && in.words.size() == 3 && in.words[2] == 32) floatTypes.insert(in.result);
    if (in.op == spv::OpTypeVector && in.words.size() == 4 && floatTypes.count(in.words[2]))
      laneType[in.result] = in.words[2];
    std::vector<uint32_t> bits;
    if (in.op == spv::OpConstant && in.words.size() == 4 && floatTypes.count(in.words[1])) bits = {in.words[3]};
    if (in.op == spv::OpConstantComposite && laneType.count(in.words[1]))
      for (size_t w = 3; w < in.words.size(); ++w) {
        const auto lane = values.find(in.words[w]);
        if (lane == values.end() || lane->second.size() != 1) {
          bits.clear();
          break;
        }
        bits.push_back(lane->second[0]);
      }
    if (bits.empty()) continue;
    values[in.result] = bits;
    byValue.emplace(std::make_pair(in.words[1], bits), in.result);
  }
  if (!glsl) return false;
  // The constant of `type` holding `bits`, made when there is none.
  std::function<uint32_t(uint32_t, const std::vector<uint32_t>&)> constant = [&](uint32_t type,
                                                                                 const std::vector<uint32_t>& bits) {
    const auto known = byValue.find({type, bits});
    if (known != byValue.end()) return known->second;
    Inst in;
    if (floatTypes.count(type)) {
      in.op = spv::OpConstant;
      in.words = {(4u << 16) | spv::OpConstant, type, 0, bits[0]};
    } else {
      in.op = spv::OpConstantComposite;
      in.words = {uint32_t((3 + bits.size()) << 16) | spv::OpConstantComposite, type, 0};
      for (uint32_t lane : bits) {
        in.words.push_back(constant(laneType.at(type), {lane}));
        in.ids.push_back(uint16_t(in.words.size() - 1));
      }
    }
    in.result = in.words[2] = m.header[3]++;
    in.ids.insert(in.ids.begin(), {1, 2});
    values[in.result] = bits;
    byValue.emplace(std::make_pair(type, bits), in.result);
    m.globals.push_back(in);
    return in.result;
  };
  // Each lane a product then a sum, each rounded to a float, as the translator folds `mad` of
  // literals: the program compiles to what it would have without this step.
  std::unordered_map<uint32_t, uint32_t> folded;  // an fma's result -> its constant
  const auto remap = [&](Inst& in) {
    for (uint16_t o : in.ids) {
      const auto f = folded.find(in.words[o]);
      if (f != folded.end()) in.words[o] = f->second;
    }
  };
  for (Function& f : m.functions)
    for (Block& b : f.blocks) {
      std::vector<Inst> kept;
      for (Inst& in : b.insts) {
        remap(in);
        // Operands of one type with the result (the validator's rule), so of as many lanes.
        const bool fma = in.op == spv::OpExtInst && in.words.size() == 8 && in.words[3] == glsl &&
                         in.words[4] == GLSLstd450Fma && values.count(in.words[5]) && values.count(in.words[6]) &&
                         values.count(in.words[7]) && values.at(in.words[5]).size() == values.at(in.words[6]).size() &&
                         values.at(in.words[5]).size() == values.at(in.words[7]).size();
        if (!fma) {
          kept.push_back(std::move(in));
          continue;
        }
        const std::vector<uint32_t>&a = values.at(in.words[5]), &x = values.at(in.words[6]),
              &c = values.at(in.words[7]);
        std::vector<uint32_t> bits(a.size());
        for (size_t lane = 0; lane < a.size(); ++lane) {
          float p, q, r;
          std::memcpy(&p, &a[lane], 4);
          std::memcpy(&q, &x.at(lane), 4);
          std::memcpy(&r, &c.at(lane), 4);
          const float sum = p * q + r;
          std::memcpy(&bits[lane], &sum, 4);
        }
        folded[in.result] = constant(in.words[1], bits);
      }
      b.insts.swap(kept);
    }
  if (folded.empty()) return false;
  // A phi may name a value folded in a block after its own.
  for (Function& f : m.functions)
    for (Block& b : f.blocks)
      for (Inst& in : b.insts) remap(in);
  std::vector<Inst> globals;
  for (Inst& in : m.globals) {
    const bool aboutFolded =
        (in.op == spv::OpName || isDecoration(in.op)) && in.words.size() > 1 && folded.count(in.words[1]);
    if (!aboutFolded) globals.push_back(std::move(in));
  }
  m.globals.swap(globals);
  spirv = write(m);
  return true;
}

// The passes in the order Optimizer::RegisterLegalizationPasses registers them (spirv-tools 2023.1;
// the compiler's tests hold its programs' assembly).
void registerLegalisationUpToInlining(spvtools::Optimizer& o) {
  o.RegisterPass(spvtools::CreateWrapOpKillPass())
      .RegisterPass(spvtools::CreateDeadBranchElimPass())
      .RegisterPass(spvtools::CreateMergeReturnPass())
      .RegisterPass(spvtools::CreateInlineExhaustivePass())
      .RegisterPass(spvtools::CreateEliminateDeadFunctionsPass());
}

void registerLegalisationBeforeUnrolling(spvtools::Optimizer& o) {
  registerLegalisationUpToInlining(o);
  o.RegisterPass(spvtools::CreatePrivateToLocalPass())
      .RegisterPass(spvtools::CreateFixStorageClassPass())
      .RegisterPass(spvtools::CreateLocalSingleBlockLoadStoreElimPass())
      .RegisterPass(spvtools::CreateLocalSingleStoreElimPass())
      .RegisterPass(spvtools::CreateAggressiveDCEPass(false))
      .RegisterPass(spvtools::CreateScalarReplacementPass(0))
      .RegisterPass(spvtools::CreateLocalSingleBlockLoadStoreElimPass())
      .RegisterPass(spvtools::CreateLocalSingleStoreElimPass())
      .RegisterPass(spvtools::CreateAggressiveDCEPass(false))
      .RegisterPass(spvtools::CreateLocalMultiStoreElimPass())
      .RegisterPass(spvtools::CreateAggressiveDCEPass(false))
      .RegisterPass(spvtools::CreateCCPPass());
}

void registerLegalisationFromUnrolling(spvtools::Optimizer& o) {
  o.RegisterPass(spvtools::CreateLoopUnrollPass(true))
      .RegisterPass(spvtools::CreateDeadBranchElimPass())
      .RegisterPass(spvtools::CreateSimplificationPass())
      .RegisterPass(spvtools::CreateAggressiveDCEPass(false))
      .RegisterPass(spvtools::CreateCopyPropagateArraysPass())
      .RegisterPass(spvtools::CreateVectorDCEPass())
      .RegisterPass(spvtools::CreateDeadInsertElimPass())
      .RegisterPass(spvtools::CreateReduceLoadSizePass())
      .RegisterPass(spvtools::CreateAggressiveDCEPass(false))
      .RegisterPass(spvtools::CreateInterpolateFixupPass());
}

TUnrolledSize unrolledSize(const std::vector<uint32_t>& spirv, size_t maxIterations) {
  ParsedModule m;
  if (!parse(spirv, m)) return {};
  return Unroller(m, maxIterations, 0).measure();
}

}  // namespace Hlsl
}  // namespace Driver3D
