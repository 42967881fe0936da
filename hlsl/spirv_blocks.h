// A SPIR-V module read into functions of blocks of instructions, for the layer's rewrites of its
// control flow (unrolling, loop exits); written back as it was read but for what a rewrite changed.
#pragma once

#include <spirv-tools/libspirv.h>
#include <spirv/unified1/spirv.hpp>

#include <cstdint>
#include <functional>
#include <set>
#include <unordered_map>
#include <vector>

namespace Driver3D {
namespace Hlsl {
namespace SpirvBlocks {

struct Inst {
  spv::Op op = spv::OpNop;
  std::vector<uint32_t> words;
  std::vector<uint16_t> ids;  // offsets of the words that name ids (the result's too)
  uint32_t result = 0;
};

// An instruction of `op` with its operand words; `ids` are the offsets (in words, the opcode word 0)
// of the words that name ids, the result's too.
Inst makeInst(spv::Op op, const std::vector<uint32_t>& operands, const std::vector<uint16_t>& ids, uint32_t result = 0);

struct Block {
  uint32_t label = 0;
  std::vector<Inst> insts;  // after the label; the terminator last
};

struct Function {
  std::vector<Inst> head;  // OpFunction and its parameters
  std::vector<Block> blocks;
  Inst end;
};

struct ParsedModule {
  std::vector<uint32_t> header;
  std::vector<Inst> globals;  // everything before the first function
  std::vector<Function> functions;
  std::unordered_map<uint32_t, int64_t> ints;  // 32-bit integer constants by id, signed or not as typed
};

// A phi's value from the block labelled `from`, or 0.
uint32_t phiIncoming(const Inst& phi, uint32_t from);
// A phi without its value from the block labelled `from`, or with `value` from it added.
void removePhiIncoming(Inst& phi, uint32_t from);
void addPhiIncoming(Inst& phi, uint32_t value, uint32_t from);

bool parse(const std::vector<uint32_t>& spirv, ParsedModule& m);
// A global (type or constant) of `m` found by `matches`, else made by `made` with a new id and
// appended: each is declared once.
uint32_t global(ParsedModule& m, const std::function<bool(const Inst&)>& matches,
                const std::function<Inst(uint32_t)>& made);
std::vector<uint32_t> write(const ParsedModule& m);
// The labels a block's terminator branches to.
std::vector<uint32_t> successors(const Block& b);
// The entry point's function id, or 0.
uint32_t entryPoint(const ParsedModule& m);
// Whether a block ends the function (a return or a kill).
bool leavesFunction(const Block& b);
// A loop header's OpLoopMerge, or null.
const Inst* loopMerge(const Block& b);
// The function's blocks by label: their places in it.
std::unordered_map<uint32_t, size_t> blockIndex(const Function& f);
// The blocks of the loop headed by block `h`: those reached from it without passing its merge.
std::set<size_t> loopBlocks(const Function& f, size_t h, const std::unordered_map<uint32_t, size_t>& index);
// Whether the loop headed by block `h` is left by `break` or goes on by `continue`: a second way
// into its merge or its continue target, or a way into its merge that tests nothing (the `break`
// of a loop without a condition).
bool loopLeftEarly(const Function& f, size_t h, const std::unordered_map<uint32_t, size_t>& index);
// The block testing at its start the condition of the loop headed by block `h` (the block the
// header branches to, which branches to the merge or on; no selection's header), or
// f.blocks.size() (a loop tested at its end, or without a condition).
size_t startCondition(const Function& f, size_t h, const std::unordered_map<uint32_t, size_t>& index);
// What a loop's condition is made of: a counter's test (an integer compared with an integer
// constant), a logical `and` of such a test and terms decided otherwise (the loop is bounded by
// its counter and left early by the rest), or anything else.
enum class LoopCondition { CounterTest, BesideCounter, Other };
LoopCondition loopCondition(const ParsedModule& m, const Function& f, uint32_t test);

}  // namespace SpirvBlocks
}  // namespace Hlsl
}  // namespace Driver3D
