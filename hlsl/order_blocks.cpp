// Pass 0, block order: each function's blocks are laid out after every block that branches to
// them. Selection walks the blocks in their order and takes a block's condition from the edges
// into it, so every edge must be met before its target; the optimiser may lay out a switch's case
// before the case that falls into it. Once loops are unrolled the flow is acyclic: each block
// keeps its place unless a block branching to it comes later (a function with a loop left is kept
// as it is, and refused by the block plan).
#include "hlsl/spirv_blocks.h"
#include "hlsl/translate_passes.h"

#include <functional>
#include <queue>
#include <vector>

namespace Driver3D {
namespace Hlsl {

namespace {

// The blocks' places in an order where each follows the blocks branching to it, the earliest
// place first among those free to go; empty when the flow has a cycle.
std::vector<size_t> acyclicOrder(const SpirvBlocks::Function& f) {
  const auto index = SpirvBlocks::blockIndex(f);
  std::vector<std::vector<size_t>> next(f.blocks.size());
  std::vector<unsigned> into(f.blocks.size(), 0);
  for (size_t b = 0; b < f.blocks.size(); ++b)
    for (uint32_t s : SpirvBlocks::successors(f.blocks[b])) {
      const auto t = index.find(s);
      if (t == index.end()) continue;
      next[b].push_back(t->second);
      ++into[t->second];
    }
  std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> free;
  for (size_t b = 0; b < f.blocks.size(); ++b)
    if (into[b] == 0) free.push(b);
  std::vector<size_t> order;
  while (!free.empty()) {
    const size_t b = free.top();
    free.pop();
    order.push_back(b);
    for (size_t t : next[b])
      if (--into[t] == 0) free.push(t);
  }
  if (order.size() != f.blocks.size()) order.clear();
  return order;
}

}  // namespace

std::vector<uint32_t> orderBlocks(const std::vector<uint32_t>& spirv) {
  SpirvBlocks::ParsedModule m;
  if (!SpirvBlocks::parse(spirv, m)) return spirv;
  bool moved = false;
  for (SpirvBlocks::Function& f : m.functions) {
    const std::vector<size_t> order = acyclicOrder(f);
    bool inPlace = true;
    for (size_t k = 0; k < order.size(); ++k) inPlace = inPlace && order[k] == k;
    if (inPlace) continue;
    std::vector<SpirvBlocks::Block> blocks;
    for (size_t b : order) blocks.push_back(std::move(f.blocks[b]));
    f.blocks = std::move(blocks);
    moved = true;
  }
  return moved ? SpirvBlocks::write(m) : spirv;
}

}  // namespace Hlsl
}  // namespace Driver3D
