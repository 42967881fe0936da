// A loop's blocks as the front end lays them out: its header, its condition (a block branching to
// the merge without a merge instruction of its own: a `for` or `while` loop tests at its start), the
// body, the continue construct, then the merge. A `break` branches to the merge from the body, a
// `continue` to the continue target; the rewrite sends both to the end of a switch around the body.
#include "hlsl/loop_exits.h"

#include "hlsl/spirv_blocks.h"

#include <algorithm>
#include <functional>
#include <map>

namespace Driver3D {
namespace Hlsl {

using namespace SpirvBlocks;

namespace {

Inst branchTo(uint32_t target) { return makeInst(spv::OpBranch, {target}, {1}); }

// The merge instruction before a block's terminator, or null.
const Inst* mergeInstruction(const Block& b) {
  if (b.insts.size() < 2) return nullptr;
  const Inst& m = b.insts[b.insts.size() - 2];
  return m.op == spv::OpSelectionMerge || m.op == spv::OpLoopMerge ? &m : nullptr;
}

// The words of a terminator that name the blocks it branches to.
// The labels of the loop headers of f, in order: taken before a rewrite adds blocks.
std::vector<uint32_t> loopHeaders(const Function& f) {
  std::vector<uint32_t> headers;
  for (const Block& b : f.blocks)
    if (loopMerge(b)) headers.push_back(b.label);
  return headers;
}

std::vector<size_t> targetWords(const Inst& t) {
  switch (t.op) {
    case spv::OpBranch:
      return {1};
    case spv::OpBranchConditional:
      return {2, 3};
    case spv::OpSwitch: {
      std::vector<size_t> w{2};
      for (size_t k = 4; k < t.words.size(); k += 2) w.push_back(k);
      return w;
    }
    default:
      return {};
  }
}

class Rewriter {
 public:
  explicit Rewriter(ParsedModule& m) : m_(m) {}

  // False when a loop left early is not rewritten (`refused` names it).
  bool run(TLoopExits& exits) {
    for (Function& f : m_.functions) {
      bool changed = conditionsToBreaks(f);
      changed = breaksToTails(f) || changed;
      std::set<uint32_t> done;
      for (bool again = true; again;) {
        again = false;
        const std::unordered_map<uint32_t, size_t> index = blockIndex(f);
        for (size_t h = 0; h < f.blocks.size() && !again; ++h) {
          if (!loopMerge(f.blocks[h]) || !loopLeftEarly(f, h, index)) continue;
          const uint32_t header = f.blocks[h].label;
          if (done.count(header) || !rewrite(f, h, index, exits)) {
            exits.refused = header;
            return false;
          }
          done.insert(header);
          exits.loops.insert(header);
          again = changed = true;
        }
      }
      if (changed) removeUnreachable(f);
    }
    return true;
  }

 private:
  uint32_t newId() { return m_.header[3]++; }

  // The block ending the statements that start at `from` (each selection or loop passed over to its
  // merge) by a branch to `next`, or f.blocks.size(): a `continue` inside a selection is left as it
  // is, a way out of the selection to the loop's continue target.
  static size_t statementsEnd(const Function& f, const std::unordered_map<uint32_t, size_t>& index, uint32_t from,
                              uint32_t next) {
    for (size_t steps = 0; steps < f.blocks.size(); ++steps) {
      const auto i = index.find(from);
      if (i == index.end()) break;
      const Block& b = f.blocks[i->second];
      if (const Inst* m = mergeInstruction(b)) {
        from = m->words[1];
        continue;
      }
      if (b.insts.back().op != spv::OpBranch) break;
      if (b.insts.back().words[1] == next) return i->second;
      from = b.insts.back().words[1];
    }
    return f.blocks.size();
  }

  // The first `if (c) break;` (no `else`) among the statements of a loop's body made the body's
  // tail: its selection merges at a block of its own before the continue target, the statements
  // after it its other arm, so that the `break` goes on to that merge (rewrite) and each step
  // flattens to two-way selections.
  bool breaksToTails(Function& f) {
    bool moved = false;
    for (uint32_t header : loopHeaders(f)) {
      const std::unordered_map<uint32_t, size_t> index = blockIndex(f);
      const size_t h = index.at(header), c = startCondition(f, h, index);
      const Inst& loop = *loopMerge(f.blocks[h]);
      const uint32_t merge = loop.words[1], next = loop.words[2];
      uint32_t at = 0;
      if (c < f.blocks.size()) {
        const Inst& t = f.blocks[c].insts.back();
        at = t.words[2] == merge ? t.words[3] : t.words[2];
      } else if (f.blocks[h].insts.back().op == spv::OpBranch) {
        at = f.blocks[h].insts.back().words[1];
      }
      if (!loopLeftEarly(f, h, index)) continue;
      // The statements of the body, each selection or loop passed over to its merge.
      for (size_t steps = 0; at && at != next && steps < f.blocks.size(); ++steps) {
        const auto i = index.find(at);
        if (i == index.end()) break;
        const Block& b = f.blocks[i->second];
        const Inst* m = mergeInstruction(b);
        if (!m) {
          at = b.insts.back().op == spv::OpBranch ? b.insts.back().words[1] : 0;
          continue;
        }
        const uint32_t after = m->words[1];
        const std::vector<uint32_t> to = successors(b);
        const auto breaks = [&](uint32_t label) {
          const auto k = index.find(label);
          return k != index.end() && f.blocks[k->second].insts.size() == 1 &&
                 f.blocks[k->second].insts[0].op == spv::OpBranch && f.blocks[k->second].insts[0].words[1] == merge;
        };
        if (m->op == spv::OpSelectionMerge && b.insts.back().op == spv::OpBranchConditional && to.size() == 2 &&
            ((breaks(to[0]) && to[1] == after) || (breaks(to[1]) && to[0] == after)) && after != next) {
          const uint32_t joined = newId();
          const size_t end = statementsEnd(f, index, after, next);
          if (end == f.blocks.size()) break;
          f.blocks[end].insts.back().words[1] = joined;
          f.blocks[i->second].insts[f.blocks[i->second].insts.size() - 2].words[1] = joined;
          f.blocks.insert(f.blocks.begin() + long(index.at(next)), Block{joined, {branchTo(next)}});
          moved = true;
          break;
        }
        at = after;
      }
    }
    return moved;
  }

  // The condition of a loop that is left early, unless it is its counter's test, and the terms of
  // a condition beside a counter, made a `break` at the start of the body: `while (c) body` is
  // `for (;;) { if (!c) break; body }`, and `while (n < 10 && c)` the same, so that the loop's
  // iterations are counted (its counter's test then leaves it for certain) and each copy of the
  // body is selected by the flag of whether an earlier one left. Unrolled, a condition decided at
  // run time cannot be left out of a copy as a constant one is. The condition is computed where it
  // was, its branch to the merge sent through a block of its own.
  bool conditionsToBreaks(Function& f) {
    bool moved = false;
    for (uint32_t header : loopHeaders(f)) {
      const std::unordered_map<uint32_t, size_t> index = blockIndex(f);
      const size_t h = index.at(header), c = startCondition(f, h, index);
      if (c == f.blocks.size()) continue;
      const LoopCondition kind = loopCondition(m_, f, f.blocks[c].insts.back().words[1]);
      if (kind == LoopCondition::CounterTest || (kind == LoopCondition::Other && !loopLeftEarly(f, h, index))) continue;
      const Inst& loop = *loopMerge(f.blocks[h]);
      const uint32_t merge = loop.words[1], next = loop.words[2];
      Inst& test = f.blocks[c].insts.back();
      const size_t mergeWord = test.words[2] == merge ? 2 : 3;
      const uint32_t body = test.words[5 - mergeWord];
      const auto into = index.find(body);
      if (body == next || into == index.end() || loopMerge(f.blocks[into->second]) ||
          (!f.blocks[into->second].insts.empty() && f.blocks[into->second].insts[0].op == spv::OpPhi))
        continue;
      // The body and the `break` are the two arms of the condition's selection, which merges at a
      // block of its own before the continue target: the `break` is at the body's tail.
      const uint32_t leave = newId(), joined = newId();
      const uint32_t condition = f.blocks[c].label;
      if (const size_t end = statementsEnd(f, index, body, next); end < f.blocks.size())
        f.blocks[end].insts.back().words[1] = joined;
      test.words[mergeWord] = leave;
      std::vector<Inst>& insts = f.blocks[c].insts;
      insts.insert(insts.end() - 1, makeInst(spv::OpSelectionMerge, {joined, 0}, {1}));
      for (Block& b : f.blocks)
        for (Inst& in : b.insts)
          if (in.op == spv::OpPhi && b.label == merge)
            for (size_t w = 4; w < in.words.size(); w += 2)
              if (in.words[w] == condition) in.words[w] = leave;
      f.blocks.insert(f.blocks.begin() + long(index.at(next)), Block{joined, {branchTo(next)}});
      f.blocks.insert(f.blocks.begin() + long(c) + 1, Block{leave, {branchTo(merge)}});
      moved = true;
    }
    return moved;
  }

  uint32_t global(const std::function<bool(const Inst&)>& matches, const std::function<Inst(uint32_t)>& made) {
    return SpirvBlocks::global(m_, matches, made);
  }

  uint32_t boolType() {
    return global([](const Inst& in) { return in.op == spv::OpTypeBool; },
                  [](uint32_t id) { return makeInst(spv::OpTypeBool, {id}, {1}, id); });
  }

  uint32_t pointerType(uint32_t pointee) {
    return global(
        [&](const Inst& in) {
          return in.op == spv::OpTypePointer && in.words[2] == spv::StorageClassFunction && in.words[3] == pointee;
        },
        [&](uint32_t id) {
          return makeInst(spv::OpTypePointer, {id, uint32_t(spv::StorageClassFunction), pointee}, {1, 3}, id);
        });
  }

  uint32_t boolConstant(bool value) {
    const uint32_t type = boolType();
    const spv::Op op = value ? spv::OpConstantTrue : spv::OpConstantFalse;
    return global([&](const Inst& in) { return in.op == op && in.words[1] == type; },
                  [&](uint32_t id) {
                    return makeInst(op, {type, id}, {1, 2}, id);
                  });
  }

  // An integer 0, the selector of the switch around a body.
  uint32_t zero() {
    const uint32_t type = global([](const Inst& in) { return in.op == spv::OpTypeInt && in.words[2] == 32; },
                                 [](uint32_t id) {
                                   return makeInst(spv::OpTypeInt, {id, 32, 0}, {1}, id);
                                 });
    return global([&](const Inst& in) { return in.op == spv::OpConstant && in.words[1] == type && in.words[3] == 0; },
                  [&](uint32_t id) {
                    return makeInst(spv::OpConstant, {type, id, 0}, {1, 2}, id);
                  });
  }

  // The type a pointer `id` of `f` points to (a variable, a parameter or an access chain's root), or 0.
  uint32_t pointeeOf(const Function& f, uint32_t id) {
    uint32_t pointerType = 0;
    for (const Inst& in : m_.globals)
      if (in.result == id && in.op == spv::OpVariable) pointerType = in.words[1];
    for (const Inst& in : f.head)
      if (in.result == id && in.op == spv::OpFunctionParameter) pointerType = in.words[1];
    for (const Inst& in : f.blocks.empty() ? std::vector<Inst>() : f.blocks[0].insts)
      if (in.result == id && in.op == spv::OpVariable) pointerType = in.words[1];
    for (const Inst& in : m_.globals)
      if (in.op == spv::OpTypePointer && in.result == pointerType && pointerType) return in.words[3];
    return 0;
  }

  // The variable (or parameter) a pointer of `f` reaches into through access chains.
  static uint32_t root(const Function& f, uint32_t pointer) {
    for (bool chained = true; chained;) {
      chained = false;
      for (const Block& b : f.blocks)
        for (const Inst& in : b.insts)
          if (in.result == pointer && (in.op == spv::OpAccessChain || in.op == spv::OpInBoundsAccessChain)) {
            pointer = in.words[3];
            chained = true;
          }
    }
    return pointer;
  }

  // Blocks reached from `from` without entering `stops`.
  static std::vector<size_t> reach(const Function& f, const std::unordered_map<uint32_t, size_t>& index, uint32_t from,
                                   const std::set<uint32_t>& stops) {
    std::vector<size_t> found;
    std::set<size_t> seen;
    std::vector<uint32_t> todo{from};
    while (!todo.empty()) {
      const uint32_t label = todo.back();
      todo.pop_back();
      const auto i = index.find(label);
      if (stops.count(label) || i == index.end() || !seen.insert(i->second).second) continue;
      found.push_back(i->second);
      for (uint32_t s : successors(f.blocks[i->second])) todo.push_back(s);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  bool rewrite(Function& f, size_t h, const std::unordered_map<uint32_t, size_t>& index, TLoopExits& exits) {
    const Inst& loop = *loopMerge(f.blocks[h]);
    const uint32_t merge = loop.words[1], next = loop.words[2], header = f.blocks[h].label;
    // The loop's condition: a block branching to the merge that is no selection's header.
    const auto isCondition = [&](const Block& b) {
      const Inst& t = b.insts.back();
      return t.op == spv::OpBranchConditional && (t.words[2] == merge) != (t.words[3] == merge) &&
             (!mergeInstruction(b) || mergeInstruction(b)->op == spv::OpLoopMerge);
    };
    size_t into = h;  // the block that enters the body
    const Inst& fromHeader = f.blocks[h].insts.back();
    if (fromHeader.op == spv::OpBranch && index.count(fromHeader.words[1]) && fromHeader.words[1] != next &&
        isCondition(f.blocks[index.at(fromHeader.words[1])]))
      into = index.at(fromHeader.words[1]);
    else if (fromHeader.op == spv::OpBranchConditional && !isCondition(f.blocks[h]))
      return false;
    // A loop without a condition (`for (;;)`, left only by `break`) gets one: it goes on while its
    // flag is clear, so that a `break` leaves it through its condition.
    bool conditioned = false;
    for (size_t b : loopBlocks(f, h, index)) conditioned = conditioned || isCondition(f.blocks[b]);
    if (!conditioned && fromHeader.op != spv::OpBranch) return false;
    const Inst& entering = f.blocks[into].insts.back();
    size_t bodyWord = 1;
    if (entering.op == spv::OpBranchConditional)
      bodyWord = entering.words[2] == merge ? 3 : 2;
    else if (entering.op != spv::OpBranch)
      return false;
    const uint32_t body = entering.words[bodyWord];
    if (body == next || body == merge || body == header || !index.count(body)) return false;
    const std::vector<size_t> region = reach(f, index, body, {merge, next, header});
    const std::vector<size_t> continuing = reach(f, index, next, {merge, header});
    // A `break` or `continue` of the loop inside a switch's case is refused (sent to the end of the
    // switch around the body, it would leave a construct the switch nests in). A switch the
    // loop's exits are outside of (its own `break`s leave only it) stays as it is.
    for (size_t b : region) {
      const Inst* m = mergeInstruction(f.blocks[b]);
      const Inst& t = f.blocks[b].insts.back();
      if (t.op == spv::OpSwitch) {
        if (!m) return false;
        for (size_t w : targetWords(t))
          for (size_t c : reach(f, index, t.words[w], {m->words[1], merge, next, header}))
            for (uint32_t s : successors(f.blocks[c]))
              if (s == merge || s == next) {
                exits.inSwitch = true;
                return false;
              }
      }
      if (m && (m->words[1] == merge || m->words[1] == next)) return false;
    }
    if (index.at(next) < region.back() || index.at(merge) < region.back()) return false;
    std::vector<size_t> breaking;
    for (size_t b : region)
      for (uint32_t s : successors(f.blocks[b]))
        if (s == merge && (breaking.empty() || breaking.back() != b)) breaking.push_back(b);
    // The variables the continue construct writes, saved at each `break`.
    std::vector<std::pair<uint32_t, uint32_t>> saved;  // (variable, its pointee type)
    if (!breaking.empty())
      for (size_t b : continuing)
        for (const Inst& in : f.blocks[b].insts) {
          if (in.op == spv::OpFunctionCall) return false;
          if (in.op != spv::OpStore) continue;
          const uint32_t variable = root(f, in.words[1]);
          if (std::any_of(saved.begin(), saved.end(), [&](const auto& s) { return s.first == variable; })) continue;
          const uint32_t pointee = pointeeOf(f, variable);
          if (!pointee) return false;
          saved.push_back({variable, pointee});
        }
    const size_t mergeIndex = index.at(merge);
    // The loop's blocks, its continue construct too: a body that always leaves (its last
    // statement a `break`) leaves the construct unreached from the header, yet it goes back to it.
    std::set<size_t> inLoop = loopBlocks(f, h, index);
    inLoop.insert(continuing.begin(), continuing.end());
    if (!saved.empty() && loopMerge(f.blocks[mergeIndex])) return false;

    const uint32_t boolean = boolType(), yes = boolConstant(true), no = boolConstant(false), selector = zero();
    const uint32_t flag = newId();
    std::vector<Inst> variables{
        makeInst(spv::OpVariable, {pointerType(boolean), flag, uint32_t(spv::StorageClassFunction)}, {1, 2}, flag)};
    std::vector<uint32_t> shadows;
    for (const auto& s : saved) {
      shadows.push_back(newId());
      variables.push_back(makeInst(spv::OpVariable,
                                   {pointerType(s.second), shadows.back(), uint32_t(spv::StorageClassFunction)}, {1, 2},
                                   shadows.back()));
    }
    const uint32_t wrap = newId(), guard = newId(), passed = newId(), end = newId();
    // The body's way out: a `continue` and the body's end go to the end of the switch; a `break`
    // through a block of its own that saves the variables and sets the flag.
    std::vector<Block> added;
    std::map<size_t, uint32_t> breakBlock;
    // An exit at the body's tail goes on to its selection's merge instead (nothing runs between
    // there and the body's end): the selection then merges two ways, as `if (c) flag = true;`
    // written by hand does, and flattens to one selection per value.
    const auto tail = [&](size_t b) -> uint32_t {
      const uint32_t label = f.blocks[b].label;
      for (size_t h : region) {
        const Inst* m = mergeInstruction(f.blocks[h]);
        const std::vector<uint32_t> to = successors(f.blocks[h]);
        if (!m || m->op != spv::OpSelectionMerge || m->words[1] == label ||
            std::find(to.begin(), to.end(), label) == to.end())
          continue;
        uint32_t at = m->words[1];
        for (size_t steps = 0; steps <= region.size(); ++steps) {
          if (at == next) return m->words[1];
          const auto i = index.find(at);
          if (i == index.end() || f.blocks[i->second].insts.size() != 1 ||
              f.blocks[i->second].insts[0].op != spv::OpBranch)
            return 0;
          at = f.blocks[i->second].insts[0].words[1];
        }
        return 0;
      }
      return 0;
    };
    for (size_t b : breaking) {
      Block brk{newId(), {}};
      for (size_t k = 0; k < saved.size(); ++k) {
        const uint32_t value = newId();
        brk.insts.push_back(makeInst(spv::OpLoad, {saved[k].second, value, saved[k].first}, {1, 2, 3}, value));
        brk.insts.push_back(makeInst(spv::OpStore, {shadows[k], value}, {1, 2}));
      }
      brk.insts.push_back(makeInst(spv::OpStore, {flag, yes}, {1, 2}));
      const uint32_t onTo = tail(b) ? tail(b) : end;
      brk.insts.push_back(branchTo(onTo));
      breakBlock[b] = brk.label;
      exits.left.insert({onTo, brk.label});
      added.push_back(std::move(brk));
    }
    for (size_t b : region) {
      Inst& t = f.blocks[b].insts.back();
      for (size_t w : targetWords(t)) {
        if (t.words[w] == next) t.words[w] = t.op == spv::OpBranch && tail(b) ? tail(b) : end;
        if (t.words[w] == merge) t.words[w] = breakBlock.at(b);
      }
    }
    f.blocks[into].insts.back().words[bodyWord] = wrap;
    std::vector<Block> testing;
    if (!conditioned) {
      const uint32_t test = newId(), set = newId();
      f.blocks[into].insts.back().words[bodyWord] = test;
      testing.push_back({test,
                         {makeInst(spv::OpLoad, {boolType(), set, flag}, {1, 2, 3}, set),
                          makeInst(spv::OpBranchConditional, {set, merge, wrap}, {1, 2, 3})}});
    }
    added.push_back({passed, {branchTo(end)}});
    added.push_back({end, {branchTo(next)}});
    exits.left.insert({end, passed});
    const uint32_t set = newId();
    Block wrapBlock{
        wrap, {makeInst(spv::OpSelectionMerge, {end, 0}, {1}), makeInst(spv::OpSwitch, {selector, guard}, {1, 2})}};
    Block guardBlock{
        guard,
        {makeInst(spv::OpLoad, {boolean, set, flag}, {1, 2, 3}, set), makeInst(spv::OpSelectionMerge, {passed, 0}, {1}),
         makeInst(spv::OpBranchConditional, {set, passed, body}, {1, 2, 3})}};
    // The flag cleared wherever the loop is entered.
    for (size_t b = 0; b < f.blocks.size(); ++b) {
      const std::vector<uint32_t> to = successors(f.blocks[b]);
      if (inLoop.count(b) || std::find(to.begin(), to.end(), header) == to.end()) continue;
      std::vector<Inst>& insts = f.blocks[b].insts;
      insts.insert(insts.end() - (mergeInstruction(f.blocks[b]) ? 2 : 1), makeInst(spv::OpStore, {flag, no}, {1, 2}));
    }
    // After the loop, the saved variables written back where a `break` left it.
    std::vector<Block> restoring;
    if (!saved.empty()) {
      Block& m = f.blocks[mergeIndex];
      const uint32_t back = newId(), rest = newId(), left = newId();
      size_t phis = 0;
      while (phis < m.insts.size() && m.insts[phis].op == spv::OpPhi) ++phis;
      Block after{rest, std::vector<Inst>(m.insts.begin() + long(phis), m.insts.end())};
      m.insts.resize(phis);
      m.insts.push_back(makeInst(spv::OpLoad, {boolean, left, flag}, {1, 2, 3}, left));
      m.insts.push_back(makeInst(spv::OpSelectionMerge, {rest, 0}, {1}));
      m.insts.push_back(makeInst(spv::OpBranchConditional, {left, back, rest}, {1, 2, 3}));
      Block writeBack{back, {}};
      for (size_t k = 0; k < saved.size(); ++k) {
        const uint32_t value = newId();
        writeBack.insts.push_back(makeInst(spv::OpLoad, {saved[k].second, value, shadows[k]}, {1, 2, 3}, value));
        writeBack.insts.push_back(makeInst(spv::OpStore, {saved[k].first, value}, {1, 2}));
      }
      writeBack.insts.push_back(branchTo(rest));
      // A phi after the merge reads from the merge's last part.
      for (Block& b : f.blocks)
        for (Inst& in : b.insts)
          if (in.op == spv::OpPhi)
            for (size_t w = 4; w < in.words.size(); w += 2)
              if (in.words[w] == merge) in.words[w] = rest;
      restoring.push_back(std::move(writeBack));
      restoring.push_back(std::move(after));
    }
    // Layout: the switch and the guard before the body, the new blocks after it, the write-back
    // after the merge.
    const uint32_t bodyLabel = body, lastLabel = f.blocks[region.back()].label;
    std::vector<Block> blocks;
    for (Block& b : f.blocks) {
      const uint32_t label = b.label;
      if (label == bodyLabel) {
        for (Block& t : testing) blocks.push_back(std::move(t));
        blocks.push_back(std::move(wrapBlock));
        blocks.push_back(std::move(guardBlock));
      }
      blocks.push_back(std::move(b));
      if (label == lastLabel)
        for (Block& a : added) blocks.push_back(std::move(a));
      if (label == merge)
        for (Block& r : restoring) blocks.push_back(std::move(r));
    }
    f.blocks.swap(blocks);
    std::vector<Inst>& first = f.blocks[0].insts;
    size_t at = 0;
    while (at < first.size() && first[at].op == spv::OpVariable) ++at;
    first.insert(first.begin() + long(at), variables.begin(), variables.end());
    return true;
  }

  // Blocks no edge reaches (the front end's after a `break`, `continue` or `return`) removed, but
  // those a merge instruction names, which are left unreachable.
  void removeUnreachable(Function& f) {
    const std::unordered_map<uint32_t, size_t> index = blockIndex(f);
    std::set<size_t> reached;
    for (size_t b : reach(f, index, f.blocks[0].label, {})) reached.insert(b);
    std::set<uint32_t> named, removed;
    for (size_t b : reached)
      if (const Inst* m = mergeInstruction(f.blocks[b])) {
        named.insert(m->words[1]);
        if (m->op == spv::OpLoopMerge) named.insert(m->words[2]);
      }
    std::vector<Block> kept;
    for (size_t b = 0; b < f.blocks.size(); ++b) {
      Block& block = f.blocks[b];
      if (reached.count(b)) {
        kept.push_back(std::move(block));
        continue;
      }
      for (const Inst& in : block.insts)
        if (in.result) removed.insert(in.result);
      if (named.count(block.label)) {
        block.insts = {makeInst(spv::OpUnreachable, {}, {})};
        kept.push_back(std::move(block));
      } else {
        removed.insert(block.label);
      }
    }
    for (Block& b : kept)
      for (Inst& in : b.insts) {
        if (in.op != spv::OpPhi) continue;
        std::vector<uint32_t> words(in.words.begin(), in.words.begin() + 3);
        for (size_t w = 3; w + 1 < in.words.size(); w += 2)
          if (!removed.count(in.words[w + 1])) words.insert(words.end(), {in.words[w], in.words[w + 1]});
        words[0] = uint32_t(words.size() << 16) | spv::OpPhi;
        in.words = words;
        in.ids.clear();
        for (uint16_t w = 1; w < words.size(); ++w) in.ids.push_back(w);
      }
    f.blocks.swap(kept);
    std::vector<Inst> globals;
    for (Inst& in : m_.globals) {
      const bool about = (in.op == spv::OpName || in.op == spv::OpDecorate || in.op == spv::OpMemberName) &&
                         in.words.size() > 1 && removed.count(in.words[1]);
      if (!about) globals.push_back(std::move(in));
    }
    m_.globals.swap(globals);
  }

  ParsedModule& m_;
};

}  // namespace

TLoopExits rewriteLoopExits(std::vector<uint32_t>& spirv) {
  TLoopExits exits;
  ParsedModule m;
  if (!parse(spirv, m)) return exits;
  if (!Rewriter(m).run(exits)) {
    exits.loops.clear();
    exits.left.clear();
    return exits;
  }
  if (!exits.loops.empty()) spirv = write(m);
  return exits;
}

uint32_t firstLoopOf(const std::vector<uint32_t>& spirv, const std::set<uint32_t>& headers) {
  uint32_t block = 0;
  for (size_t pos = 5; !headers.empty() && pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0 || pos + count > spirv.size()) break;
    if ((spirv[pos] & 0xFFFF) == spv::OpLabel) block = spirv[pos + 1];
    if ((spirv[pos] & 0xFFFF) == spv::OpLoopMerge && headers.count(block)) return block;
    pos += count;
  }
  return 0;
}

}  // namespace Hlsl
}  // namespace Driver3D
