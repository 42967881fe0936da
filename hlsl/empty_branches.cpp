// Pass 0, empty branches: a way out of a block that leads where another of its ways leads is not
// tested, and what only its condition read goes with it. Blocks that hold only phis (and values
// nothing reads, left by folding, and writes of variables nothing reads) and branch on are passed
// through: two ways lead to the same place where they land in the same block with the same values
// for its phis. A switch's literal that leads where its default does is dropped (the empty cases a
// fall-through ends in, `case 1: s += t.x; case 2: }` or `case 3: break; default: }`), and a
// conditional branch whose two ways lead to the same place becomes a branch (a `continue` past
// nothing but writes nothing reads). The flattened flow then costs what its chain of `if`s written
// without those ways costs. The flow must be acyclic with each block after its predecessors
// (orderBlocks).
#include "hlsl/spirv_blocks.h"
#include "hlsl/translate_passes.h"

#include <spirv/unified1/GLSL.std.450.h>

#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Driver3D {
namespace Hlsl {

namespace {

using SpirvBlocks::Block;
using SpirvBlocks::Function;
using SpirvBlocks::Inst;

using SpirvBlocks::phiIncoming;
using SpirvBlocks::removePhiIncoming;

// The operand word of the variable modf or frexp (of GLSL.std.450, the only set imported) writes
// its second part out to, or 0.
uint16_t writtenOut(const Inst& in) {
  return in.op == spv::OpExtInst && in.words.size() == 7 &&
                 (in.words[4] == GLSLstd450Modf || in.words[4] == GLSLstd450Frexp)
             ? 6
             : 0;
}

// An instruction of GLSL.std.450 that only computes its value: any but modf and frexp of the
// forms that write their second part through a pointer.
bool pureExtInst(const Inst& in) {
  return in.op == spv::OpExtInst && in.words.size() >= 5 && in.words[4] != GLSLstd450Modf &&
         in.words[4] != GLSLstd450Frexp;
}

bool isPhiOrLine(const Inst& in) { return in.op == spv::OpPhi || in.op == spv::OpLine || in.op == spv::OpNoLine; }

// Instructions that only compute their value (no writes, no calls).
bool isPure(spv::Op op) {
  switch (op) {
    case spv::OpCompositeExtract:
    case spv::OpCompositeConstruct:
    case spv::OpCompositeInsert:
    case spv::OpVectorShuffle:
    case spv::OpCopyObject:
    case spv::OpConvertFToS:
    case spv::OpConvertFToU:
    case spv::OpConvertSToF:
    case spv::OpConvertUToF:
    case spv::OpBitcast:
    case spv::OpSNegate:
    case spv::OpFNegate:
    case spv::OpIAdd:
    case spv::OpISub:
    case spv::OpIMul:
    case spv::OpFAdd:
    case spv::OpFSub:
    case spv::OpFMul:
    case spv::OpSelect:
    case spv::OpIEqual:
    case spv::OpINotEqual:
    case spv::OpLogicalNot:
    case spv::OpLogicalAnd:
    case spv::OpLogicalOr:
    case spv::OpLogicalEqual:
    case spv::OpLogicalNotEqual:
    case spv::OpFOrdEqual:
    case spv::OpFOrdNotEqual:
    case spv::OpFOrdLessThan:
    case spv::OpFOrdGreaterThan:
    case spv::OpFOrdLessThanEqual:
    case spv::OpFOrdGreaterThanEqual:
    case spv::OpFUnordEqual:
    case spv::OpFUnordNotEqual:
    case spv::OpFUnordLessThan:
    case spv::OpFUnordGreaterThan:
    case spv::OpFUnordLessThanEqual:
    case spv::OpFUnordGreaterThanEqual:
    case spv::OpSLessThan:
    case spv::OpSGreaterThan:
    case spv::OpSLessThanEqual:
    case spv::OpSGreaterThanEqual:
    case spv::OpULessThan:
    case spv::OpUGreaterThan:
    case spv::OpULessThanEqual:
    case spv::OpUGreaterThanEqual:
    case spv::OpIsNan:
    case spv::OpIsInf:
    case spv::OpAny:
    case spv::OpAll:
    case spv::OpFDiv:
    case spv::OpVectorTimesScalar:
    case spv::OpMatrixTimesScalar:
    case spv::OpVectorTimesMatrix:
    case spv::OpMatrixTimesVector:
    case spv::OpMatrixTimesMatrix:
    case spv::OpDot:
    case spv::OpLoad:
    case spv::OpAccessChain:
      return true;
    default:
      return false;
  }
}

// An instruction that only computes its value, which goes where nothing reads it.
bool computesOnly(const Inst& in) { return isPure(in.op) || pureExtInst(in); }

class EmptyBranches {
 public:
  // `unread`: the variables of the module's private storage and the function's that nothing reads.
  EmptyBranches(Function& f, const std::unordered_set<uint32_t>& unread)
      : m_f(f), m_index(SpirvBlocks::blockIndex(f)), m_unread(unread) {}

  bool run() {
    for (size_t b = 0; b < m_f.blocks.size(); ++b)
      for (uint32_t s : SpirvBlocks::successors(m_f.blocks[b])) {
        const auto t = m_index.find(s);
        if (t == m_index.end() || t->second <= b) return false;
        m_preds[s].insert(m_f.blocks[b].label);
      }
    // Dead values: a value only dead instructions read is dead too (modf's structure, read only by
    // the extraction that a store into a variable nothing reads writes).
    m_deadValues = unreadValues(
        m_f.blocks,
        [&](const Inst& in) {
          const uint16_t out = writtenOut(in);
          return out ? m_unread.count(in.words[out]) != 0 : computesOnly(in);
        },
        [&](const Inst& in) { return in.op == spv::OpStore && m_unread.count(in.words[1]); });
    // Where values are read (by instructions that are not dead themselves).
    for (const Block& b : m_f.blocks)
      for (const Inst& in : b.insts) {
        if (in.op != spv::OpPhi && isDead(in)) continue;
        for (uint16_t o : in.ids) {
          if (in.words[o] == in.result) continue;
          // A phi's value is read at the end of its way in (the word after it names that block).
          const bool atEnd = in.op == spv::OpPhi && o >= 3 && (o - 3) % 2 == 0;
          m_readAt[in.words[o]].push_back(atEnd ? Use{in.words[o + 1], b.label} : Use{0, b.label});
        }
      }
    for (Block& b : m_f.blocks) {
      if (b.insts.back().op == spv::OpSwitch) visitSwitch(b);
      if (b.insts.back().op == spv::OpBranchConditional) visitBranch(b);
    }
    if (!m_changed) return false;
    // Blocks left without a way in go (in order: their successors may follow them), and their
    // successors lose the values they passed.
    for (size_t b = 1; b < m_f.blocks.size(); ++b) {
      Block& block = m_f.blocks[b];
      if (!m_preds[block.label].empty()) continue;
      m_dead.insert(block.label);
      for (uint32_t s : SpirvBlocks::successors(block)) removeEdge(block.label, s);
    }
    // Blocks a merge names stay blocks of their own (read before any block is taken in).
    std::unordered_set<uint32_t> merges;
    for (const Block& b : m_f.blocks)
      if (!m_dead.count(b.label))
        for (const Inst& in : b.insts)
          if (in.op == spv::OpSelectionMerge || in.op == spv::OpLoopMerge) merges.insert(in.words[1]);
    for (uint32_t h : m_branched)
      if (!m_dead.count(h)) splice(h, merges);
    std::vector<Block> kept;
    for (Block& b : m_f.blocks) {
      if (m_dead.count(b.label)) continue;
      auto& insts = b.insts;
      for (size_t i = 0; i < insts.size();)
        if (insts[i].op == spv::OpPhi && m_replaced.count(insts[i].result))
          insts.erase(insts.begin() + long(i));
        else
          ++i;
      for (Inst& in : insts)
        for (uint16_t o : in.ids)
          if (in.words[o] != in.result) in.words[o] = resolve(in.words[o]);
      kept.push_back(std::move(b));
    }
    dropUnread(kept);
    m_f.blocks = std::move(kept);
    return true;
  }

 private:
  // Where a way out of a block lands once the blocks holding only phis are passed, and the values
  // the phis of the block it lands in take.
  struct Landing {
    uint32_t block = 0;
    std::vector<uint32_t> values;
    std::map<uint32_t, uint32_t> exposed;  // passed phis read past the landing -> their values
    bool known = true;                     // false: a passed phi stands in for another
    bool operator==(const Landing& o) const {
      return known && o.known && block == o.block && values == o.values && exposed == o.exposed;
    }
  };

  Block& block(uint32_t label) { return m_f.blocks[m_index.at(label)]; }
  uint32_t resolve(uint32_t id) const {
    for (auto r = m_replaced.find(id); r != m_replaced.end(); r = m_replaced.find(id)) id = r->second;
    return id;
  }

  // Whether a block holds only phis, values nothing reads (left by folding) and writes of
  // variables nothing reads, and branches on.
  bool passesOn(const Block& b) const {
    for (size_t i = 0; i + 1 < b.insts.size(); ++i)
      if (!isPhiOrLine(b.insts[i]) && !isDead(b.insts[i])) return false;
    return b.insts.back().op == spv::OpBranch;
  }

  bool isDead(const Inst& in) const {
    if (in.op == spv::OpStore) return m_unread.count(in.words[1]) != 0;
    return in.result && m_deadValues.count(in.result);
  }

  // The values of `blocks` that nothing live reads: an instruction `goes` may go once nothing but
  // `ignored` instructions and instructions that went read its value, and then what only it read may
  // go in turn.
  static std::unordered_set<uint32_t> unreadValues(const std::vector<Block>& blocks,
                                                   const std::function<bool(const Inst&)>& goes,
                                                   const std::function<bool(const Inst&)>& ignored) {
    std::unordered_map<uint32_t, unsigned> reads;
    std::unordered_map<uint32_t, const Inst*> defs;
    for (const Block& b : blocks)
      for (const Inst& in : b.insts) {
        if (in.result) defs[in.result] = &in;
        if (!ignored(in))
          for (uint16_t o : in.ids)
            if (in.words[o] != in.result) ++reads[in.words[o]];
      }
    std::vector<uint32_t> work;
    for (const auto& d : defs)
      if (!reads.count(d.first) && goes(*d.second)) work.push_back(d.first);
    std::unordered_set<uint32_t> gone;
    while (!work.empty()) {
      const uint32_t id = work.back();
      work.pop_back();
      if (!gone.insert(id).second) continue;
      const Inst& in = *defs.at(id);
      for (uint16_t o : in.ids) {
        const auto r = reads.find(in.words[o]);
        if (in.words[o] == in.result || r == reads.end() || --r->second != 0) continue;
        const auto d = defs.find(in.words[o]);
        if (d != defs.end() && goes(*d->second)) work.push_back(in.words[o]);
      }
    }
    return gone;
  }

  // The conditions of the branches that went, and what only they read, are read no more: they go,
  // so that nothing is selected for them (a guard of the log a `continue` tested, whose mask the
  // selections would share).
  static void dropUnread(std::vector<Block>& blocks) {
    const std::unordered_set<uint32_t> dropped = unreadValues(blocks, computesOnly, [](const Inst&) { return false; });
    if (dropped.empty()) return;
    for (Block& b : blocks) {
      std::vector<Inst> kept;
      for (Inst& in : b.insts)
        if (!in.result || !dropped.count(in.result)) kept.push_back(std::move(in));
      b.insts = std::move(kept);
    }
  }

  // The landing of the edge from block `from` to block `to`.
  Landing land(uint32_t from, uint32_t to) {
    std::unordered_map<uint32_t, uint32_t> carried;  // a passed phi -> the value it took
    std::unordered_set<uint32_t> passed;
    const auto value = [&](const Inst& phi, uint32_t pred) {
      const uint32_t v = resolve(phiIncoming(phi, pred));
      const auto c = carried.find(v);
      return c == carried.end() ? v : c->second;
    };
    while (passesOn(block(to))) {
      passed.insert(to);
      for (const Inst& phi : block(to).insts)
        if (phi.op == spv::OpPhi) carried[phi.result] = value(phi, from);
      from = to;
      to = block(to).insts.back().words[1];
    }
    Landing l;
    l.block = to;
    for (const Inst& phi : block(to).insts)
      if (phi.op == spv::OpPhi) l.values.push_back(value(phi, from));
    // A passed phi read elsewhere than by the phis of the passed blocks and of the landing (on
    // ways from passed blocks) is read with the value it took: two ways land alike where those
    // agree too. One a phi left with one way in stands for is not followed.
    for (const auto& c : carried) {
      if (m_replacing.count(c.first)) l.known = false;
      const auto reads = m_readAt.find(c.first);
      if (reads != m_readAt.end())
        for (const Use& u : reads->second)
          if (!passed.count(u.from) || (!passed.count(u.in) && u.in != to)) l.exposed[c.first] = c.second;
    }
    return l;
  }

  void removeEdge(uint32_t from, uint32_t to) {
    m_preds[to].erase(from);
    for (Inst& phi : block(to).insts) {
      if (phi.op != spv::OpPhi) continue;
      removePhiIncoming(phi, from);
      // A phi left with one way in is that way's value.
      if (phi.words.size() == 5) {
        m_replaced[phi.result] = phi.words[3];
        m_replacing.insert(phi.words[3]);
      }
    }
  }

  void visitBranch(Block& h) {
    Inst& br = h.insts.back();  // condition, then the two labels
    const uint32_t taken = br.words[2], other = br.words[3];
    if (taken == other || !(land(h.label, taken) == land(h.label, other))) return;
    removeEdge(h.label, taken);
    br = SpirvBlocks::makeInst(spv::OpBranch, {other}, {1});
    m_branched.push_back(h.label);
    for (size_t i = 0; i < h.insts.size(); ++i)
      if (h.insts[i].op == spv::OpSelectionMerge) h.insts.erase(h.insts.begin() + long(i));
    m_changed = true;
  }

  // Block `h`, no longer a selection's header, takes in the blocks it alone goes on to (that no
  // merge names), as the branch would have been written without the way that went.
  void splice(uint32_t h, const std::unordered_set<uint32_t>& merges) {
    Block& into = block(h);
    while (into.insts.back().op == spv::OpBranch) {
      const uint32_t next = into.insts.back().words[1];
      if (merges.count(next) || m_preds[next].size() != 1 || m_dead.count(next)) return;
      Block& from = block(next);
      into.insts.pop_back();
      for (Inst& in : from.insts) {
        if (in.op == spv::OpPhi) {
          m_replaced[in.result] = phiIncoming(in, h);
          continue;
        }
        into.insts.push_back(std::move(in));
      }
      for (uint32_t s : SpirvBlocks::successors(into)) {
        m_preds[s].erase(next);
        m_preds[s].insert(h);
        for (Inst& phi : block(s).insts)
          if (phi.op == spv::OpPhi)
            for (size_t k = 4; k < phi.words.size(); k += 2)
              if (phi.words[k] == next) phi.words[k] = h;
      }
      m_dead.insert(next);
    }
  }

  void visitSwitch(Block& h) {
    Inst& sw = h.insts.back();  // selector, default, then (32-bit literal, label) pairs
    const Landing byDefault = land(h.label, sw.words[2]);
    std::unordered_set<uint32_t> dropped;
    for (size_t k = 3; k + 1 < sw.words.size(); k += 2) {
      const uint32_t t = sw.words[k + 1];
      if (t == sw.words[2] || dropped.count(t) || land(h.label, t) == byDefault) dropped.insert(t);
    }
    if (dropped.empty()) return;
    std::vector<uint32_t> kept(sw.words.begin(), sw.words.begin() + 3);
    for (size_t k = 3; k + 1 < sw.words.size(); k += 2)
      if (!dropped.count(sw.words[k + 1])) kept.insert(kept.end(), {sw.words[k], sw.words[k + 1]});
    std::vector<uint16_t> ids = {1, 2};
    for (size_t k = 4; k < kept.size(); k += 2) ids.push_back(uint16_t(k));
    sw = SpirvBlocks::makeInst(spv::OpSwitch, std::vector<uint32_t>(kept.begin() + 1, kept.end()), ids);
    m_changed = true;
    for (uint32_t t : dropped)
      if (t != sw.words[2]) removeEdge(h.label, t);
  }

  Function& m_f;
  std::unordered_map<uint32_t, size_t> m_index;
  std::unordered_map<uint32_t, std::unordered_set<uint32_t>> m_preds;  // label -> its predecessors' labels
  std::unordered_set<uint32_t> m_dead;
  std::vector<uint32_t> m_branched;           // blocks whose conditional branch went
  std::unordered_set<uint32_t> m_deadValues;  // values only dead instructions read, or none
  struct Use {
    uint32_t from;  // a phi's read: the block it comes from; 0 for any other read
    uint32_t in;    // the block of the reading instruction
  };
  std::unordered_map<uint32_t, std::vector<Use>> m_readAt;
  std::unordered_set<uint32_t> m_replacing;  // values phis left with one way in were replaced by
  const std::unordered_set<uint32_t>& m_unread;
  std::unordered_map<uint32_t, uint32_t> m_replaced;  // phi -> its one value
  bool m_changed = false;
};

}  // namespace

std::vector<uint32_t> dropEmptyBranches(const std::vector<uint32_t>& spirv) {
  SpirvBlocks::ParsedModule m;
  if (!SpirvBlocks::parse(spirv, m)) return spirv;
  // Variables of private or function storage only ever written whole: by a store, or as the part
  // modf or frexp writes out.
  std::unordered_set<uint32_t> unread;
  const auto variables = [&](const std::vector<Inst>& insts) {
    for (const Inst& in : insts)
      if (in.op == spv::OpVariable &&
          (in.words[3] == spv::StorageClassPrivate || in.words[3] == spv::StorageClassFunction))
        unread.insert(in.result);
  };
  variables(m.globals);
  for (const Function& f : m.functions)
    for (const Block& b : f.blocks) variables(b.insts);
  for (const Function& f : m.functions)
    for (const Block& b : f.blocks)
      for (const Inst& in : b.insts)
        for (uint16_t o : in.ids) {
          const bool written = (in.op == spv::OpStore && o == 1) || (o != 0 && o == writtenOut(in));
          if (in.words[o] != in.result && !written) unread.erase(in.words[o]);
        }
  bool changed = false;
  for (Function& f : m.functions) changed = EmptyBranches(f, unread).run() || changed;
  return changed ? SpirvBlocks::write(m) : spirv;
}

}  // namespace Hlsl
}  // namespace Driver3D
