// The block plan: how instruction selection reaches each block of the entry function, whose
// control flow it flattens. The profiles have no loops: every loop must have been unrolled whole
// by the optimiser (a constant trip count), and one that is left is refused here, before any
// instruction is selected (its header reads values its body defines later). A selection's merge
// block runs wherever its header ran, unless a block of the selection returns or branches past the
// merge (the optimiser turns an early `return` into a branch to the function's last block). Such a
// merge, and every other block, runs where one of the edges into it is taken; a block that no edge
// from a running block reaches never runs. A block that kills the pixel still counts as reaching
// the merge: what runs after a kill cannot change that pixel. A branch to a label that names no
// block is refused (the flow's rewrites before selection keep every branch on a block).
#include "hlsl/translate_passes.h"

#include <spirv/unified1/spirv.hpp>

#include <map>
#include <set>
#include <string>

namespace Driver3D {
namespace Hlsl {

BlockPlan planBlocks(const Module& module, const Program& program) {
  const std::vector<uint32_t>& words = module.words;
  std::map<uint32_t, size_t> order;                  // block -> its place in the function
  std::vector<std::pair<uint32_t, uint32_t>> edges;  // (from, to)
  std::map<uint32_t, uint32_t> headerOf;             // merge block -> its selection's header
  std::set<uint32_t> entries;                        // the first block of each function
  std::set<uint32_t> returning;                      // blocks that end in a return
  uint32_t block = 0;
  bool first = false;
  for (size_t pos = module.functionStart; pos < words.size();) {
    const unsigned count = words[pos] >> 16;
    if (count == 0 || pos + count > words.size()) break;
    const uint32_t* w = &words[pos];
    switch (spv::Op(w[0] & 0xFFFF)) {
      case spv::OpFunction:
        first = true;
        break;
      case spv::OpLabel:
        block = w[1];
        order.emplace(block, order.size());
        if (first) entries.insert(block);
        first = false;
        break;
      case spv::OpSelectionMerge:
        headerOf[w[1]] = block;
        break;
      case spv::OpLoopMerge:
        fail("X3511", std::string("unable to unroll loop, its trip count is not a constant (") + program.profile.name +
                          " has no loops)");
      case spv::OpBranch:
        edges.push_back({block, w[1]});
        break;
      case spv::OpBranchConditional:
        edges.push_back({block, w[2]});
        edges.push_back({block, w[3]});
        break;
      case spv::OpReturn:
      case spv::OpReturnValue:
        returning.insert(block);
        break;
      case spv::OpSwitch:  // selector, default, then (literal, target) pairs
        for (unsigned k = 2; k < count; k += 2) edges.push_back({block, w[k]});
        break;
      default:
        break;
    }
    pos += count;
  }
  // Every branch names a block: a rewrite of the flow that left one naming a block it dropped
  // would lose that edge's condition, and what it selects, without a word.
  for (const auto& e : edges)
    if (!order.count(e.second))
      fail("X3000", "internal error: block %" + std::to_string(e.first) + " branches to %" + std::to_string(e.second) +
                        ", which is no block of the program");
  // Blocks that run: those reached from a function's first block.
  std::set<uint32_t> runs = entries;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& e : edges)
      if (runs.count(e.first) && runs.insert(e.second).second) grew = true;
  }
  auto place = [&](uint32_t label) {
    const auto o = order.find(label);
    return o == order.end() ? order.size() : o->second;
  };
  BlockPlan plan;
  for (uint32_t b : returning) plan.returns += unsigned(runs.count(b));
  for (const auto& o : order) {
    BlockEntry& entry = plan.blocks[o.first];  // Edges unless found otherwise
    if (!runs.count(o.first)) {
      entry = BlockEntry::Never;
      continue;
    }
    const auto h = headerOf.find(o.first);
    if (h == headerOf.end() || !runs.count(h->second)) continue;
    // The blocks of a selection lie between its header and its merge.
    const size_t header = place(h->second), merge = o.second;
    auto inside = [&](uint32_t b) { return runs.count(b) && place(b) >= header && place(b) < merge; };
    bool leaves = false;
    for (const auto& e : edges) leaves = leaves || (inside(e.first) && e.second != o.first && place(e.second) > merge);
    for (uint32_t b : returning) leaves = leaves || inside(b);
    if (!leaves) entry = BlockEntry::Header;
  }
  return plan;
}

BlockEntry BlockPlan::entry(uint32_t label) const {
  const auto b = blocks.find(label);
  return b == blocks.end() ? BlockEntry::Edges : b->second;
}

}  // namespace Hlsl
}  // namespace Driver3D
