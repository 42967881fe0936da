// Pass 0, flag guards: a selection that passes over its other arm where a flag holds (the guard
// of an iteration after a `break`, once unrolled) costs what the flag written by hand costs. The
// rule it relies on: where the empty arm is taken the flag holds, so a value the other arm gives
// that holds wherever the flag does (`c ? true : flag`) is the merged flag on both ways in, and
// each other phi of the merge is selected by the flag itself, not by its inverse (or, where the
// body starts with the `break`, by the merged flag once); inside the body, a selection's phi is
// selected by its own condition, the guard's being tested where the guard merges. On profiles with
// cmp the flags are held as a float that is >= 0 where the flag holds (+0.5 or -0.5): a selection
// by `f >= 0` reads f as it is, where one by a 1/0 mask first subtracts 0.5 from it. Applies to an
// acyclic function laid out with each block after its predecessors (orderBlocks); the phis it
// replaces leave their values used past the blocks that define them, which flattened selection
// computes in every case.
#include "hlsl/spirv_blocks.h"
#include "hlsl/translate_passes.h"

#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

namespace Driver3D {
namespace Hlsl {

namespace {

using SpirvBlocks::Block;
using SpirvBlocks::Function;
using SpirvBlocks::Inst;
using SpirvBlocks::makeInst;
using SpirvBlocks::ParsedModule;

// The bounds of the search for a value that holds wherever the flag does.
constexpr int kHoldsDepth = 8;

class FlagGuards {
 public:
  FlagGuards(ParsedModule& m, Function& f, bool signForm) : m_m(m), m_f(f), m_signForm(signForm) {
    for (const Inst& in : m.globals) {
      if (in.op == spv::OpTypeBool) m_bool = in.result;
      if (in.op == spv::OpConstantTrue) m_true.insert(in.result);
      if (in.op == spv::OpConstantFalse) m_false.insert(in.result);
    }
  }

  bool run() {
    if (!m_bool) return false;
    const auto index = SpirvBlocks::blockIndex(m_f);
    std::vector<std::set<size_t>> preds(m_f.blocks.size());
    for (size_t b = 0; b < m_f.blocks.size(); ++b) {
      if (SpirvBlocks::loopMerge(m_f.blocks[b])) return false;
      for (uint32_t s : SpirvBlocks::successors(m_f.blocks[b])) {
        const auto t = index.find(s);
        if (t == index.end() || t->second <= b) return false;
        preds[t->second].insert(b);
      }
    }
    define();
    bool changed = false;
    std::set<uint32_t> guards;  // the flags guards branch on
    std::unordered_map<uint32_t, uint32_t> replaced;
    std::vector<std::pair<size_t, size_t>> bodies;  // (a guarded body's first block, the guard's merge)
    for (size_t g = 0; g < m_f.blocks.size(); ++g) {
      const Inst& t = m_f.blocks[g].insts.back();
      if (t.op != spv::OpBranchConditional || t.words[2] == t.words[3]) continue;
      const uint32_t flag = resolve(replaced, t.words[1]);
      if (!isFlag(flag)) continue;
      const auto s = index.find(t.words[2]);  // the arm taken where the flag holds
      if (s == index.end() || preds[s->second] != std::set<size_t>{g}) continue;
      const Block& skip = m_f.blocks[s->second];
      if (skip.insts.size() != 1 || skip.insts[0].op != spv::OpBranch) continue;
      const auto e = index.find(skip.insts[0].words[1]);
      if (e == index.end() || preds[e->second].size() != 2) continue;
      std::vector<Inst>& at = m_f.blocks[e->second].insts;
      const auto fromSkip = [&](const Inst& phi) -> size_t {
        if (phi.op != spv::OpPhi || phi.words.size() != 7) return 0;
        return phi.words[4] == skip.label ? 3 : phi.words[6] == skip.label ? 5 : 0;
      };
      // The flag after the guard: the body's value.
      uint32_t merged = 0;
      for (size_t i = 0; i < at.size() && at[i].op == spv::OpPhi && !merged; ++i) {
        const size_t k = fromSkip(at[i]);
        if (!k || at[i].words[1] != m_bool || resolve(replaced, at[i].words[k]) != flag) continue;
        const uint32_t other = resolve(replaced, at[i].words[k == 3 ? 5 : 3]);
        if (!holds(other, flag, replaced, kHoldsDepth)) continue;
        merged = other;
        replaced[at[i].result] = other;
        at.erase(at.begin() + long(i));
        define();
      }
      std::vector<Inst> selections;  // the flag made after the guard, if any, first
      for (size_t i = 0; i < at.size() && at[i].op == spv::OpPhi;) {
        Inst& phi = at[i];
        const size_t k = fromSkip(phi);
        if (!k) break;
        if (const uint32_t body =
                passedOver(resolve(replaced, phi.words[k == 3 ? 5 : 3]), resolve(replaced, phi.words[k]), merged,
                           selections, flag, preds, index, replaced)) {
          selections.push_back(makeInst(spv::OpSelect, {phi.words[1], phi.result, merged, phi.words[k], body},
                                        {1, 2, 3, 4, 5}, phi.result));
          at.erase(at.begin() + long(i));
          continue;
        }
        // The skip arm's value first: selection tests the last edge's condition, the flag.
        if (k == 5) {
          std::swap(phi.words[3], phi.words[5]);
          std::swap(phi.words[4], phi.words[6]);
        }
        ++i;
      }
      size_t phis = 0;
      while (phis < at.size() && at[phis].op == spv::OpPhi) ++phis;
      at.insert(at.begin() + long(phis), selections.begin(), selections.end());
      define();
      changed = true;
      guards.insert(flag);
      if (merged && !selections.empty() && selections[0].result == merged) guards.insert(merged);
      const uint32_t body = t.words[3];
      bodies.push_back({index.at(body), e->second});
    }
    // Inside a guarded body, a two-way selection's phi selects by the selection's condition alone:
    // its header runs wherever its merge does, and what the body gives is selected by the flag
    // where the guard merges (the body's own path need not be tested again).
    for (const auto& b : bodies)
      for (size_t x : reach(b.first, b.second, index)) changed = selectByHeader(x, preds) || changed;
    if (!replaced.empty())
      for (Block& b : m_f.blocks)
        for (Inst& in : b.insts)
          for (uint16_t o : in.ids)
            if (in.words[o] != in.result) in.words[o] = resolve(replaced, in.words[o]);
    if (!guards.empty()) {
      define();
      changed = (m_signForm ? toSignForm(guards) : toMaxima(guards)) || changed;
    }
    return changed;
  }

 private:
  struct Place {
    size_t block = 0, inst = 0;
  };

  void define() {
    m_defs.clear();
    for (size_t b = 0; b < m_f.blocks.size(); ++b)
      for (size_t i = 0; i < m_f.blocks[b].insts.size(); ++i)
        if (m_f.blocks[b].insts[i].result) m_defs[m_f.blocks[b].insts[i].result] = {b, i};
  }

  const Inst* def(uint32_t id) const {
    const auto d = m_defs.find(id);
    return d == m_defs.end() ? nullptr : &m_f.blocks[d->second.block].insts[d->second.inst];
  }

  static uint32_t resolve(const std::unordered_map<uint32_t, uint32_t>& replaced, uint32_t id) {
    for (auto r = replaced.find(id); r != replaced.end(); r = replaced.find(id)) id = r->second;
    return id;
  }

  // Whether the bool `v` holds wherever `flag` does (ids read through `replaced`).
  bool holds(uint32_t v, uint32_t flag, const std::unordered_map<uint32_t, uint32_t>& replaced, int depth) const {
    if (v == flag || m_true.count(v)) return true;
    const Inst* in = def(v);
    if (!in || depth == 0) return false;
    const auto arm = [&](size_t w) { return holds(resolve(replaced, in->words[w]), flag, replaced, depth - 1); };
    if (in->op == spv::OpSelect) return arm(4) && arm(5);
    if (in->op == spv::OpLogicalOr) return arm(3) || arm(4);
    return false;
  }

  // The blocks reached from block `from` without entering block `stop`.
  std::vector<size_t> reach(size_t from, size_t stop, const std::unordered_map<uint32_t, size_t>& index) const {
    std::vector<size_t> found, todo{from};
    std::set<size_t> seen{from};
    while (!todo.empty()) {
      const size_t b = todo.back();
      todo.pop_back();
      found.push_back(b);
      for (uint32_t s : SpirvBlocks::successors(m_f.blocks[b])) {
        const auto t = index.find(s);
        if (t != index.end() && t->second != stop && seen.insert(t->second).second) todo.push_back(t->second);
      }
    }
    return found;
  }

  // The phis of block `x`, the merge of a two-way selection one of whose ways comes straight
  // from the header or through an empty block, made selections by the header's condition.
  bool selectByHeader(size_t x, const std::vector<std::set<size_t>>& preds) {
    std::vector<Inst>& at = m_f.blocks[x].insts;
    if (at.empty() || at[0].op != spv::OpPhi || at[0].words.size() != 7 || preds[x].size() != 2) return false;
    const uint32_t label = m_f.blocks[x].label;
    // Whether the edge from `from` is taken where the header's condition holds (1), where it does
    // not (0), or neither is known (-1); `header` receives the header.
    const auto side = [&](uint32_t from, size_t& header) -> int {
      size_t h = 0;
      bool direct = false;
      for (size_t p : preds[x])
        if (m_f.blocks[p].label == from) {
          h = p;
          direct = true;
        }
      if (!direct) return -1;
      const Block& b = m_f.blocks[h];
      if (b.insts.size() == 1 && b.insts[0].op == spv::OpBranch && preds[h].size() == 1) {
        const size_t g = *preds[h].begin();
        const std::vector<Inst>& gi = m_f.blocks[g].insts;
        if (gi.size() < 2 || gi.back().op != spv::OpBranchConditional || gi.back().words[2] == gi.back().words[3])
          return -1;
        header = g;
        return gi.back().words[2] == from ? 1 : 0;
      }
      const Inst& t = b.insts.back();
      if (t.op != spv::OpBranchConditional || (t.words[2] == label) == (t.words[3] == label)) return -1;
      header = h;
      return t.words[2] == label ? 1 : 0;
    };
    size_t header = m_f.blocks.size();
    int first = -1;
    for (size_t k : {4, 6}) {
      size_t h = m_f.blocks.size();
      const int s = side(at[0].words[k], h);
      if (s < 0) continue;
      header = h;
      first = k == 4 ? s : 1 - s;
      break;
    }
    if (first < 0) return false;
    const std::vector<Inst>& hi = m_f.blocks[header].insts;
    if (hi[hi.size() - 2].op != spv::OpSelectionMerge || hi[hi.size() - 2].words[1] != label) return false;
    const uint32_t condition = hi.back().words[1];
    std::vector<Inst> selections;
    size_t phis = 0;
    for (; phis < at.size() && at[phis].op == spv::OpPhi; ++phis) {
      const Inst& phi = at[phis];
      if (phi.words.size() != 7 || phi.words[4] != at[0].words[4]) return false;
      const uint32_t taken = first ? phi.words[3] : phi.words[5], other = first ? phi.words[5] : phi.words[3];
      selections.push_back(
          makeInst(spv::OpSelect, {phi.words[1], phi.result, condition, taken, other}, {1, 2, 3, 4, 5}, phi.result));
    }
    at.erase(at.begin(), at.begin() + long(phis));
    at.insert(at.begin(), selections.begin(), selections.end());
    define();
    return true;
  }

  // What the body gives a value the guard's skip arm keeps as `kept`, where the body's first
  // selection, on the condition `merged` sets the flag by, keeps it too (a `break` at the start of
  // the body, the rest of the body its other arm): the value is `kept` where `merged` holds, else
  // the body's other arm's. 0 when not so.
  uint32_t passedOver(uint32_t fromBody, uint32_t kept, uint32_t& merged, std::vector<Inst>& made, uint32_t flag,
                      const std::vector<std::set<size_t>>& preds, const std::unordered_map<uint32_t, size_t>& index,
                      const std::unordered_map<uint32_t, uint32_t>& replaced) {
    const Inst* phi = def(fromBody);
    if (!phi || phi->op != spv::OpPhi || phi->words.size() != 7) return 0;
    for (size_t k : {3, 5}) {
      const auto s = index.find(phi->words[k + 1]);
      if (resolve(replaced, phi->words[k]) != kept || s == index.end() || preds[s->second].size() != 1) continue;
      const Block& skip = m_f.blocks[s->second];
      // The selection's header: it runs wherever the phi's block does (it is the header's merge).
      const std::vector<Inst>& header = m_f.blocks[*preds[s->second].begin()].insts;
      const Inst& t = header.back();
      if (skip.insts.size() != 1 || skip.insts[0].op != spv::OpBranch || t.op != spv::OpBranchConditional ||
          t.words[2] != skip.label || t.words[3] == skip.label || header.size() < 2 ||
          header[header.size() - 2].op != spv::OpSelectionMerge ||
          header[header.size() - 2].words[1] != m_f.blocks[m_defs.at(fromBody).block].label)
        continue;
      // The flag after the guard, made where the flag is not read after it.
      if (!merged) {
        merged = m_m.header[3]++;
        made.push_back(
            makeInst(spv::OpSelect, {m_bool, merged, t.words[1], *m_true.begin(), flag}, {1, 2, 3, 4, 5}, merged));
      }
      const Inst& set = def(merged) ? *def(merged) : made.front();
      if (set.op == spv::OpSelect && set.words[3] == t.words[1] && m_true.count(set.words[4]) &&
          resolve(replaced, set.words[5]) == flag)
        return phi->words[k == 3 ? 5 : 3];
    }
    return 0;
  }

  // A flag: set by a selection that holds where its condition does (`c ? true : flag`).
  bool isFlag(uint32_t id) const { return isFlagSelect(id) && m_true.count(def(id)->words[4]); }

  bool isFlagSelect(uint32_t id) const {
    const Inst* in = def(id);
    return in && in->op == spv::OpSelect && in->words[1] == m_bool;
  }

  // The flags the guards branch on and the selections of flags and constants they are made of,
  // each read only as a condition or as such a selection's arm.
  std::set<uint32_t> flagsOf(const std::set<uint32_t>& guards) const {
    std::set<uint32_t> flags;
    std::vector<uint32_t> todo(guards.begin(), guards.end());
    while (!todo.empty()) {
      const uint32_t id = todo.back();
      todo.pop_back();
      if (!isFlagSelect(id) || !flags.insert(id).second) continue;
      todo.push_back(def(id)->words[4]);
      todo.push_back(def(id)->words[5]);
    }
    for (bool dropped = true; dropped;) {
      dropped = false;
      for (auto f = flags.begin(); f != flags.end();) {
        const Inst& in = *def(*f);
        bool kept = true;
        for (size_t w : {4, 5})
          kept = kept && (flags.count(in.words[w]) || m_true.count(in.words[w]) || m_false.count(in.words[w]));
        if (kept) {
          ++f;
          continue;
        }
        f = flags.erase(f);
        dropped = true;
      }
      for (const Block& b : m_f.blocks)
        for (const Inst& in : b.insts)
          for (uint16_t o : in.ids) {
            if (in.words[o] == in.result || !flags.count(in.words[o])) continue;
            const bool condition = (in.op == spv::OpBranchConditional && o == 1) || (in.op == spv::OpSelect && o == 3);
            const bool arm = in.op == spv::OpSelect && flags.count(in.result) && (o == 4 || o == 5);
            if (condition || arm) continue;
            flags.erase(in.words[o]);
            dropped = true;
          }
    }
    return flags;
  }

  // Without cmp, `c ? true : flag` is the larger of the two masks (one max where the selection
  // takes two mads), and `c ? true : false` is c.
  bool toMaxima(const std::set<uint32_t>& guards) {
    bool changed = false;
    for (uint32_t f : flagsOf(guards)) {
      const Place at = m_defs.at(f);
      Inst& in = m_f.blocks[at.block].insts[at.inst];
      if (!m_true.count(in.words[4])) continue;
      if (m_false.count(in.words[5]))
        in = makeInst(spv::OpCopyObject, {m_bool, f, in.words[3]}, {1, 2, 3}, f);
      else
        in = makeInst(spv::OpLogicalOr, {m_bool, f, in.words[3], in.words[5]}, {1, 2, 3, 4}, f);
      changed = true;
    }
    return changed;
  }

  // The flags held as floats >= 0 where they hold; each keeps its id, a comparison of its float
  // with 0.
  bool toSignForm(const std::set<uint32_t>& guards) {
    const std::set<uint32_t> flags = flagsOf(guards);
    if (flags.empty()) return false;

    const uint32_t floatType = type();
    const uint32_t positive = constant(floatType, 0.5f), negative = constant(floatType, -0.5f),
                   zero = constant(floatType, 0.f);
    std::unordered_map<uint32_t, uint32_t> held;  // flag -> its float
    for (uint32_t f : flags) held[f] = m_m.header[3]++;
    const auto floatOf = [&](uint32_t id) {
      return flags.count(id) ? held.at(id) : m_true.count(id) ? positive : negative;
    };
    for (Block& b : m_f.blocks) {
      std::vector<Inst> insts;
      for (Inst& in : b.insts) {
        if (!in.result || !flags.count(in.result)) {
          insts.push_back(std::move(in));
          continue;
        }
        const uint32_t f = held.at(in.result);
        insts.push_back(makeInst(spv::OpSelect, {floatType, f, in.words[3], floatOf(in.words[4]), floatOf(in.words[5])},
                                 {1, 2, 3, 4, 5}, f));
        insts.push_back(makeInst(spv::OpFOrdGreaterThanEqual, {m_bool, in.result, f, zero}, {1, 2, 3, 4}, in.result));
      }
      b.insts = std::move(insts);
    }
    return true;
  }

  // The 32-bit float type, made if the module has none.
  uint32_t type() {
    return SpirvBlocks::global(
        m_m, [](const Inst& in) { return in.op == spv::OpTypeFloat && in.words[2] == 32; },
        [](uint32_t id) {
          return makeInst(spv::OpTypeFloat, {id, 32}, {1}, id);
        });
  }

  uint32_t constant(uint32_t floatType, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return SpirvBlocks::global(
        m_m,
        [&](const Inst& in) {
          return in.op == spv::OpConstant && in.words[1] == floatType && in.words.size() == 4 && in.words[3] == bits;
        },
        [&](uint32_t id) {
          return makeInst(spv::OpConstant, {floatType, id, bits}, {1, 2}, id);
        });
  }

  ParsedModule& m_m;
  Function& m_f;
  bool m_signForm;
  uint32_t m_bool = 0;
  std::set<uint32_t> m_true, m_false;
  std::unordered_map<uint32_t, Place> m_defs;
};

}  // namespace

std::vector<uint32_t> foldFlagGuards(const std::vector<uint32_t>& spirv, bool signForm) {
  ParsedModule m;
  if (!SpirvBlocks::parse(spirv, m)) return spirv;
  bool changed = false;
  for (Function& f : m.functions) changed = FlagGuards(m, f, signForm).run() || changed;
  return changed ? SpirvBlocks::write(m) : spirv;
}

}  // namespace Hlsl
}  // namespace Driver3D
