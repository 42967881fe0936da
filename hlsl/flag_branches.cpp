// Pass 0, flag branches: a block that holds only phis and branches on one of them, where a
// predecessor gives that phi a constant, sends that predecessor straight to the block the constant
// picks. Structured flow cannot leave two constructs at once, so the optimiser takes a `return`
// out of a switch or a loop through a flag, tested at each merge on the way out; selection
// flattens the flow and follows any edge, so the flag's tests go (a `return` in a case then costs
// what it costs in an `if`). Phis left with one value are replaced by it, a branch on a constant
// (a switch on an integer constant too: one folded only after unrolling) becomes a branch, a
// switch loses the cases its selector's possible constants do not name, and blocks no longer
// reached are dropped. The flow must be acyclic with each block after its predecessors
// (orderBlocks), else the function is kept as it is.
#include "hlsl/compile_limits.h"
#include "hlsl/spirv_blocks.h"
#include "hlsl/translate_passes.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Driver3D {
namespace Hlsl {

namespace {

using SpirvBlocks::Block;
using SpirvBlocks::Function;
using SpirvBlocks::Inst;

class FlagBranches {
 public:
  FlagBranches(Function& f, const std::unordered_map<uint32_t, bool>& constants,
               const std::unordered_map<uint32_t, int64_t>& ints,
               const std::unordered_map<uint32_t, const Inst*>& globals)
      : m_f(f), m_constants(constants), m_ints(ints), m_globals(globals), m_index(SpirvBlocks::blockIndex(f)) {}

  bool run() {
    const size_t n = m_f.blocks.size();
    m_preds.assign(n, {});
    m_dead.assign(n, false);
    for (size_t b = 0; b < n; ++b) {
      if (SpirvBlocks::loopMerge(m_f.blocks[b])) return false;
      for (uint32_t s : SpirvBlocks::successors(m_f.blocks[b])) {
        const auto t = m_index.find(s);
        if (t == m_index.end() || t->second <= b) return false;
        m_preds[t->second].insert(b);
      }
    }
    for (size_t b = 0; b < n; ++b)
      for (const Inst& in : m_f.blocks[b].insts)
        if (in.result != 0) m_defined[in.result] = b;
    // Where each id is used: a phi's operand at the end of its predecessor.
    for (size_t b = 0; b < n; ++b)
      for (const Inst& in : m_f.blocks[b].insts) {
        if (in.op == spv::OpPhi) {
          for (size_t k = 3; k + 1 < in.words.size(); k += 2) {
            const auto from = m_index.find(in.words[k + 1]);
            if (from == m_index.end()) return false;
            m_uses[in.words[k]].push_back(from->second);
          }
          continue;
        }
        for (uint16_t o : in.ids)
          if (in.words[o] != in.result) m_uses[in.words[o]].push_back(b);
      }
    for (size_t b = 0; b < n; ++b) visit(b);
    if (!m_changed) return false;
    std::vector<Block> kept;
    for (size_t b = 0; b < n; ++b) {
      if (m_dead[b]) continue;
      for (Inst& in : m_f.blocks[b].insts)
        for (uint16_t o : in.ids)
          if (in.words[o] != in.result) in.words[o] = resolve(in.words[o]);
      kept.push_back(std::move(m_f.blocks[b]));
    }
    m_f.blocks = std::move(kept);
    return true;
  }

 private:
  size_t place(uint32_t label) const { return m_index.at(label); }
  uint32_t resolve(uint32_t id) const {
    for (auto r = m_replaced.find(id); r != m_replaced.end(); r = m_replaced.find(id)) id = r->second;
    return id;
  }
  const bool* constant(uint32_t id) const {
    const auto c = m_constants.find(resolve(id));
    return c == m_constants.end() ? nullptr : &c->second;
  }
  Inst& terminator(size_t b) { return m_f.blocks[b].insts.back(); }

  void visit(size_t b) {
    if (b != 0 && m_preds[b].empty()) {
      drop(b);
      return;
    }
    simplifyPhis(b);
    foldConstantBranch(b);
    const uint32_t flag = flagOf(b);
    if (flag == 0) return;
    const std::vector<size_t> preds(m_preds[b].begin(), m_preds[b].end());
    for (size_t p : preds) {
      const bool* v = constant(phiValue(findPhi(b, flag), p));
      if (!v) continue;
      const size_t x = place(terminator(b).words[*v ? 2 : 3]);
      if (m_preds[x].count(p) || !phisUnusedFrom(b, x)) continue;
      thread(p, b, x);
    }
    if (m_preds[b].empty()) {
      drop(b);
      return;
    }
    simplifyPhis(b);
    foldConstantBranch(b);
  }

  // The phi a block holding only phis branches on, or 0.
  uint32_t flagOf(size_t b) {
    const Block& block = m_f.blocks[b];
    for (const Inst& in : block.insts)
      if (in.op != spv::OpPhi && in.op != spv::OpSelectionMerge && in.op != spv::OpLine && in.op != spv::OpNoLine &&
          &in != &block.insts.back())
        return 0;
    const Inst& t = block.insts.back();
    if (t.op != spv::OpBranchConditional || t.words[2] == t.words[3]) return 0;
    const uint32_t cond = resolve(t.words[1]);
    return findPhi(b, cond) ? cond : 0;
  }

  Inst* findPhi(size_t b, uint32_t id) {
    for (Inst& in : m_f.blocks[b].insts)
      if (in.op == spv::OpPhi && in.result == id) return &in;
    return nullptr;
  }

  uint32_t phiValue(const Inst* phi, size_t pred) const {
    return SpirvBlocks::phiIncoming(*phi, m_f.blocks[pred].label);
  }

  void removeEdge(size_t from, size_t to) {
    for (Inst& in : m_f.blocks[to].insts)
      if (in.op == spv::OpPhi) SpirvBlocks::removePhiIncoming(in, m_f.blocks[from].label);
    m_preds[to].erase(from);
  }

  void drop(size_t b) {
    m_dead[b] = true;
    m_changed = true;
    for (uint32_t s : SpirvBlocks::successors(m_f.blocks[b])) removeEdge(b, place(s));
  }

  void dropMerge(size_t b) {
    auto& insts = m_f.blocks[b].insts;
    insts.erase(
        std::remove_if(insts.begin(), insts.end(), [](const Inst& in) { return in.op == spv::OpSelectionMerge; }),
        insts.end());
  }

  // A phi whose incoming values are all one value is that value.
  void simplifyPhis(size_t b) {
    auto& insts = m_f.blocks[b].insts;
    for (size_t i = 0; i < insts.size();) {
      Inst& in = insts[i];
      uint32_t only = 0;
      bool one = in.op == spv::OpPhi && in.words.size() > 3;
      for (size_t k = 3; one && k + 1 < in.words.size(); k += 2) {
        const uint32_t v = resolve(in.words[k]);
        if (v == in.result) continue;
        one = only == 0 || only == v;
        only = v;
      }
      if (!one || only == 0) {
        ++i;
        continue;
      }
      m_replaced[in.result] = only;
      auto& from = m_uses[in.result];
      auto& to = m_uses[only];
      to.insert(to.end(), from.begin(), from.end());
      insts.erase(insts.begin() + long(i));
      m_changed = true;
    }
  }

  void foldConstantBranch(size_t b) {
    Inst& t = terminator(b);
    if (t.op == spv::OpSwitch) {
      foldConstantSwitch(b);
      return;
    }
    if (t.op != spv::OpBranchConditional) return;
    const bool* v = constant(t.words[1]);
    if (!v) return;
    const uint32_t taken = t.words[*v ? 2 : 3], other = t.words[*v ? 3 : 2];
    if (other != taken) removeEdge(b, place(other));
    t = SpirvBlocks::makeInst(spv::OpBranch, {taken}, {1});
    dropMerge(b);
    m_changed = true;
  }

  // A switch whose selector can take only some constants (a constant, or constants picked by
  // phis: each way in sets it) keeps the cases they name: with one place left to go it becomes a
  // branch there, else the literals no value names go.
  void foldConstantSwitch(size_t b) {
    Inst& t = terminator(b);  // selector, default, then (32-bit literal, label) pairs
    std::set<uint32_t> values;
    if (t.words.size() < 5 || !possible(t.words[1], {}, values, 0)) return;
    std::vector<uint32_t> kept(t.words.begin(), t.words.begin() + 3);
    std::unordered_set<uint32_t> targets, others;
    for (uint32_t v : values) {
      uint32_t to = t.words[2];
      for (size_t k = 3; k + 1 < t.words.size(); k += 2)
        if (t.words[k] == v) to = t.words[k + 1];
      targets.insert(to);
    }
    for (size_t k = 3; k + 1 < t.words.size(); k += 2)
      if (values.count(t.words[k])) kept.insert(kept.end(), {t.words[k], t.words[k + 1]});
    if (targets.size() > 1 && kept.size() == t.words.size()) return;
    if (targets.size() > 1 && !targets.count(t.words[2])) {
      // No value takes the default: the first kept case's block is the default instead (a switch
      // names one), and its own literals go.
      const uint32_t instead = kept[4];
      std::vector<uint32_t> rest(kept.begin(), kept.begin() + 3);
      rest[2] = instead;
      for (size_t k = 3; k + 1 < kept.size(); k += 2)
        if (kept[k + 1] != instead) rest.insert(rest.end(), {kept[k], kept[k + 1]});
      kept = rest;
    }
    for (size_t k = 2; k < t.words.size(); k += 2)
      if (!targets.count(t.words[k])) others.insert(t.words[k]);
    for (uint32_t other : others) removeEdge(b, place(other));
    if (targets.size() == 1) {
      t = SpirvBlocks::makeInst(spv::OpBranch, {*targets.begin()}, {1});
      dropMerge(b);
    } else {
      std::vector<uint16_t> ids = {1, 2};
      for (size_t k = 4; k < kept.size(); k += 2) ids.push_back(uint16_t(k));
      t = SpirvBlocks::makeInst(spv::OpSwitch, std::vector<uint32_t>(kept.begin() + 1, kept.end()), ids);
    }
    m_changed = true;
  }

  // The 32-bit values integer `id` may take (after picking `picks`, the last index first, from the
  // composite it names) where it is a constant or picked from constants by phis and selections;
  // false where it may take others, or more than the limits allow looking at.
  bool possible(uint32_t id, std::vector<uint32_t> picks, std::set<uint32_t>& out, unsigned depth) {
    id = resolve(id);
    if (depth > kCompileLimits.maxSelectorSteps || out.size() > kCompileLimits.maxSelectorValues) return false;
    const auto c = m_ints.find(id);
    if (c != m_ints.end() && picks.empty()) {
      out.insert(uint32_t(c->second));
      return true;
    }
    const Inst* def = definition(id);
    if (!def) return false;
    switch (def->op) {
      case spv::OpConstantComposite: {  // type, result, the constituents
        if (picks.empty() || 3 + picks.back() >= def->words.size()) return false;
        const uint32_t member = def->words[3 + picks.back()];
        picks.pop_back();
        return possible(member, picks, out, depth + 1);
      }
      case spv::OpConstantNull:
        out.insert(0);
        return true;
      case spv::OpCompositeExtract:  // type, result, composite, the indices (the first applied first)
        for (size_t k = def->words.size(); k-- > 4;) picks.push_back(def->words[k]);
        return possible(def->words[3], picks, out, depth + 1);
      case spv::OpPhi:
        for (size_t k = 3; k + 1 < def->words.size(); k += 2)
          if (!possible(def->words[k], picks, out, depth + 1)) return false;
        return true;
      case spv::OpSelect:  // type, result, condition, the two values
        return possible(def->words[4], picks, out, depth + 1) && possible(def->words[5], picks, out, depth + 1);
      default:
        return false;
    }
  }

  // The instruction defining `id` in the function or among the module's constants, or null.
  const Inst* definition(uint32_t id) const {
    const auto g = m_globals.find(id);
    if (g != m_globals.end()) return g->second;
    const auto at = m_defined.find(id);
    if (at == m_defined.end() || m_dead[at->second]) return nullptr;
    for (const Inst& in : m_f.blocks[at->second].insts)
      if (in.result == id) return &in;
    return nullptr;
  }

  // Whether the phis of block `b` are used only at `b` or where block `x` does not lead: a
  // predecessor sent to `x` no longer passes `b`.
  bool phisUnusedFrom(size_t b, size_t x) {
    std::vector<size_t> places;
    for (const Inst& in : m_f.blocks[b].insts)
      if (in.op == spv::OpPhi)
        for (size_t u : m_uses[in.result])
          if (u != b && !m_dead[u] && u >= x) places.push_back(u);
    if (places.empty()) return true;
    std::unordered_set<size_t> at(places.begin(), places.end());
    std::vector<bool> seen(m_f.blocks.size(), false);
    std::vector<size_t> work{x};
    seen[x] = true;
    while (!work.empty()) {
      const size_t w = work.back();
      work.pop_back();
      if (at.count(w)) return false;
      for (uint32_t s : SpirvBlocks::successors(m_f.blocks[w])) {
        const size_t t = place(s);
        if (!seen[t]) {
          seen[t] = true;
          work.push_back(t);
        }
      }
    }
    return true;
  }

  // Predecessor `p` of block `b` branches to `x` instead, with the values `b` would have passed.
  void thread(size_t p, size_t b, size_t x) {
    const uint32_t bLabel = m_f.blocks[b].label, pLabel = m_f.blocks[p].label, xLabel = m_f.blocks[x].label;
    Inst& t = terminator(p);
    std::vector<size_t> targets;  // the words naming labels
    if (t.op == spv::OpBranch) targets = {1};
    if (t.op == spv::OpBranchConditional) targets = {2, 3};
    if (t.op == spv::OpSwitch)  // the default, then (32-bit literal, label) pairs
      for (size_t k = 2; k < t.words.size(); k += 2) targets.push_back(k);
    for (size_t k : targets)
      if (t.words[k] == bLabel) t.words[k] = xLabel;
    for (Inst& in : m_f.blocks[x].insts) {
      if (in.op != spv::OpPhi) continue;
      uint32_t v = resolve(phiValue(&in, b));
      if (const Inst* own = findPhi(b, v)) v = resolve(phiValue(own, p));
      SpirvBlocks::addPhiIncoming(in, v, pLabel);
      m_uses[v].push_back(p);
    }
    for (Inst& in : m_f.blocks[b].insts)
      if (in.op == spv::OpPhi) SpirvBlocks::removePhiIncoming(in, pLabel);
    m_preds[b].erase(p);
    m_preds[x].insert(p);
    dropMerge(b);
    m_changed = true;
  }

  Function& m_f;
  const std::unordered_map<uint32_t, bool>& m_constants;
  const std::unordered_map<uint32_t, int64_t>& m_ints;         // integer constants by id
  const std::unordered_map<uint32_t, const Inst*>& m_globals;  // the module's constants by id
  std::unordered_map<uint32_t, size_t> m_defined;              // id -> the block defining it
  std::unordered_map<uint32_t, size_t> m_index;
  std::vector<std::unordered_set<size_t>> m_preds;
  std::vector<bool> m_dead;
  std::unordered_map<uint32_t, uint32_t> m_replaced;         // phi -> its one value
  std::unordered_map<uint32_t, std::vector<size_t>> m_uses;  // id -> the blocks using it
  bool m_changed = false;
};

}  // namespace

std::vector<uint32_t> threadFlagBranches(const std::vector<uint32_t>& spirv) {
  SpirvBlocks::ParsedModule m;
  if (!SpirvBlocks::parse(spirv, m)) return spirv;
  std::unordered_map<uint32_t, bool> constants;  // boolean constants by id
  for (const Inst& in : m.globals)
    if (in.op == spv::OpConstantTrue || in.op == spv::OpConstantFalse)
      constants[in.result] = in.op == spv::OpConstantTrue;
  std::unordered_map<uint32_t, const Inst*> globals;  // constants by id
  for (const Inst& in : m.globals)
    if (in.op == spv::OpConstantComposite || in.op == spv::OpConstantNull) globals[in.result] = &in;
  bool changed = false;
  for (Function& f : m.functions) changed = FlagBranches(f, constants, m.ints, globals).run() || changed;
  return changed ? SpirvBlocks::write(m) : spirv;
}

}  // namespace Hlsl
}  // namespace Driver3D
