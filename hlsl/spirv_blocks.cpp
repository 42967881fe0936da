/*
 * Takes a SPIR-V binary apart into globals and functions of labelled blocks, answers questions
 * about its control flow, and puts it together again. Between parse and write a rewrite may change
 * the blocks, but each instruction's first word must keep its right word count, since write copies
 * words unchecked. The loop queries take the map from blockIndex, which goes stale once blocks are
 * inserted, removed or moved, and need `h` to be a block for which loopMerge is not null.
 */
#include "hlsl/spirv_blocks.h"

namespace Driver3D {
namespace Hlsl {
namespace SpirvBlocks {

// A phi's words: type, result, then (value, parent) pairs; every word after the opcode names an id.
uint32_t phiIncoming(const Inst& phi, uint32_t from) {
  for (size_t k = 3; k + 1 < phi.words.size(); k += 2)
    if (phi.words[k + 1] == from) return phi.words[k];
  return 0;
}

namespace {
void resizedPhi(Inst& phi) {
  // The first word holds the word count in its high half, so it must follow each change of the
  // pairs: two pairs make 7 words, with ids at offsets 1 to 6.
  phi.words[0] = (uint32_t(phi.words.size()) << 16) | spv::OpPhi;
  phi.ids = {1, 2};
  for (size_t k = 3; k < phi.words.size(); ++k) phi.ids.push_back(uint16_t(k));
}
}  // namespace

void removePhiIncoming(Inst& phi, uint32_t from) {
  // `k` stays put after an erase, because the next pair has moved into its place.
  for (size_t k = 3; k + 1 < phi.words.size();)
    if (phi.words[k + 1] == from)
      phi.words.erase(phi.words.begin() + long(k), phi.words.begin() + long(k) + 2);
    else
      k += 2;
  resizedPhi(phi);
}

void addPhiIncoming(Inst& phi, uint32_t value, uint32_t from) {
  phi.words.push_back(value);
  phi.words.push_back(from);
  resizedPhi(phi);
}

Inst makeInst(spv::Op op, const std::vector<uint32_t>& operands, const std::vector<uint16_t>& ids, uint32_t result) {
  Inst in;
  in.op = op;
  // The count includes the opcode word, so two operands give 3. A result id must be among
  // `operands` as well; `result` only records it.
  in.words.push_back(uint32_t((operands.size() + 1) << 16) | uint32_t(op));
  in.words.insert(in.words.end(), operands.begin(), operands.end());
  in.ids = ids;
  in.result = result;
  return in;
}

uint32_t global(ParsedModule& m, const std::function<bool(const Inst&)>& matches,
                const std::function<Inst(uint32_t)>& made) {
  for (const Inst& in : m.globals)
    if (matches(in)) return in.result;
  // Header word 3 is the id bound, above every id in use, so its old value is a free id. `made`
  // must give its instruction that id as result, and whatever the instruction refers to has to be
  // declared already.
  m.globals.push_back(made(m.header[3]++));
  return m.globals.back().result;
}

namespace {

bool namesId(spv_operand_type_t t) {
  return t == SPV_OPERAND_TYPE_ID || t == SPV_OPERAND_TYPE_TYPE_ID || t == SPV_OPERAND_TYPE_RESULT_ID ||
         t == SPV_OPERAND_TYPE_MEMORY_SEMANTICS_ID || t == SPV_OPERAND_TYPE_SCOPE_ID;
}

spv_result_t collect(void* user, const spv_parsed_instruction_t* p) {
  Inst in;
  in.op = spv::Op(p->opcode);
  in.words.assign(p->words, p->words + p->num_words);
  in.result = p->result_id;
  for (uint16_t k = 0; k < p->num_operands; ++k)
    if (namesId(p->operands[k].type)) in.ids.push_back(p->operands[k].offset);
  static_cast<std::vector<Inst>*>(user)->push_back(std::move(in));
  return SPV_SUCCESS;
}

}  // namespace

bool parse(const std::vector<uint32_t>& spirv, ParsedModule& m) {
  if (spirv.size() < 5) return false;
  std::vector<Inst> all;
  const spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_0);
  const spv_result_t r = spvBinaryParse(context, &all, spirv.data(), spirv.size(), nullptr, collect, nullptr);
  spvContextDestroy(context);
  if (r != SPV_SUCCESS) return false;
  // The lists of `m` are appended to, so `m` must come in empty.
  m.header.assign(spirv.begin(), spirv.begin() + 5);
  std::unordered_map<uint32_t, bool> intTypes;  // id -> signed
  Function* f = nullptr;
  for (Inst& in : all) {
    // Integer types and constants are read here, before the instruction is moved away below. The
    // word 0xFFFFFFFF becomes -1 under a signed type and 4294967295 under an unsigned one.
    if (in.op == spv::OpTypeInt && in.words.size() == 4 && in.words[2] == 32) intTypes[in.words[1]] = in.words[3] != 0;
    if (in.op == spv::OpConstant && in.words.size() == 4) {
      const auto t = intTypes.find(in.words[1]);
      if (t != intTypes.end()) m.ints[in.words[2]] = t->second ? int64_t(int32_t(in.words[3])) : int64_t(in.words[3]);
    }
    if (in.op == spv::OpFunction) {
      m.functions.emplace_back();
      f = &m.functions.back();
      f->head.push_back(std::move(in));
    } else if (!f) {
      m.globals.push_back(std::move(in));
    } else if (in.op == spv::OpFunctionEnd) {
      f->end = std::move(in);
      f = nullptr;
    } else if (in.op == spv::OpLabel) {
      // A label is kept as the block's number alone; write makes its two-word instruction again.
      // Whatever comes before a function's first label stays in its head.
      f->blocks.push_back({in.result, {}});
    } else if (f->blocks.empty()) {
      f->head.push_back(std::move(in));
    } else {
      f->blocks.back().insts.push_back(std::move(in));
    }
  }
  return f == nullptr;
}

std::vector<uint32_t> write(const ParsedModule& m) {
  std::vector<uint32_t> out = m.header;
  auto put = [&](const Inst& in) { out.insert(out.end(), in.words.begin(), in.words.end()); };
  for (const Inst& in : m.globals) put(in);
  for (const Function& f : m.functions) {
    for (const Inst& in : f.head) put(in);
    for (const Block& b : f.blocks) {
      out.insert(out.end(), {(2u << 16) | spv::OpLabel, b.label});
      for (const Inst& in : b.insts) put(in);
    }
    put(f.end);
  }
  return out;
}

std::vector<uint32_t> successors(const Block& b) {
  if (b.insts.empty()) return {};
  const Inst& t = b.insts.back();
  switch (t.op) {
    case spv::OpBranch:
      return {t.words[1]};
    case spv::OpBranchConditional:
      return {t.words[2], t.words[3]};
    case spv::OpSwitch: {
      std::vector<uint32_t> s;
      // The default label is word 2, then come pairs of literal and label, so labels sit at 2, 4,
      // 6; this holds for literals of one word.
      for (size_t k = 2; k < t.words.size(); k += 2) s.push_back(t.words[k]);
      return s;
    }
    default:
      return {};
  }
}

// The entry point's function id, or 0.
uint32_t entryPoint(const ParsedModule& m) {
  for (const Inst& in : m.globals)
    if (in.op == spv::OpEntryPoint && in.words.size() > 2) return in.words[2];
  return 0;
}

bool leavesFunction(const Block& b) {
  const spv::Op op = b.insts.empty() ? spv::OpNop : b.insts.back().op;
  return op == spv::OpReturn || op == spv::OpReturnValue || op == spv::OpKill || op == spv::OpTerminateInvocation;
}

const Inst* loopMerge(const Block& b) {
  return b.insts.size() >= 2 && b.insts[b.insts.size() - 2].op == spv::OpLoopMerge ? &b.insts[b.insts.size() - 2]
                                                                                   : nullptr;
}

// The function's blocks by label: their places in it.
std::unordered_map<uint32_t, size_t> blockIndex(const Function& f) {
  std::unordered_map<uint32_t, size_t> index;
  for (size_t b = 0; b < f.blocks.size(); ++b) index[f.blocks[b].label] = b;
  return index;
}

// The blocks of the loop headed by block `h`: those reached from it without passing its merge.
std::set<size_t> loopBlocks(const Function& f, size_t h, const std::unordered_map<uint32_t, size_t>& index) {
  const uint32_t merge = loopMerge(f.blocks[h])->words[1];
  std::set<size_t> blocks{h};
  std::vector<size_t> todo{h};
  while (!todo.empty()) {
    const size_t b = todo.back();
    todo.pop_back();
    for (uint32_t s : successors(f.blocks[b])) {
      const auto i = index.find(s);
      // A block is queued only when first seen, so the back edge to the header does not start the
      // walk again.
      if (s != merge && i != index.end() && blocks.insert(i->second).second) todo.push_back(i->second);
    }
  }
  return blocks;
}
bool loopLeftEarly(const Function& f, size_t h, const std::unordered_map<uint32_t, size_t>& index) {
  const Inst& merge = *loopMerge(f.blocks[h]);
  unsigned intoMerge = 0, intoContinue = 0;
  bool breaks = false;
  for (size_t b : loopBlocks(f, h, index))
    for (uint32_t s : successors(f.blocks[b])) {
      // successors repeats a label that both arms of a branch share, so ways in are counted, not
      // blocks. A plain counted loop has one way into each; a `break` under an `if` adds a second
      // into the merge.
      intoMerge += s == merge.words[1];
      intoContinue += s == merge.words[2];
      breaks = breaks || (s == merge.words[1] && f.blocks[b].insts.back().op == spv::OpBranch);
    }
  return intoMerge > 1 || intoContinue > 1 || breaks;
}

size_t startCondition(const Function& f, size_t h, const std::unordered_map<uint32_t, size_t>& index) {
  const Inst& merge = *loopMerge(f.blocks[h]);
  const Inst& fromHeader = f.blocks[h].insts.back();
  const auto c = fromHeader.op == spv::OpBranch ? index.find(fromHeader.words[1]) : index.end();
  if (c == index.end() || fromHeader.words[1] == merge.words[2]) return f.blocks.size();
  const Block& b = f.blocks[c->second];
  const Inst& t = b.insts.back();
  const bool selection = b.insts.size() >= 2 && (b.insts[b.insts.size() - 2].op == spv::OpSelectionMerge ||
                                                 b.insts[b.insts.size() - 2].op == spv::OpLoopMerge);
  // Just one arm may lead to the merge: with neither or both, the two comparisons are equal, and
  // the branch does not decide whether the loop goes on.
  if (t.op != spv::OpBranchConditional || selection || (t.words[2] == merge.words[1]) == (t.words[3] == merge.words[1]))
    return f.blocks.size();
  return c->second;
}

LoopCondition loopCondition(const ParsedModule& m, const Function& f, uint32_t test) {
  const Inst* d = nullptr;
  for (const Block& b : f.blocks)
    for (const Inst& in : b.insts)
      if (in.result == test) d = &in;
  // Five words are opcode, type, result and two operands, so words 3 and 4 exist below. A test
  // defined outside the blocks, such as a constant, is not found and gives Other.
  if (!d || d->words.size() != 5) return LoopCondition::Other;
  switch (d->op) {
    case spv::OpSLessThan:
    case spv::OpSLessThanEqual:
    case spv::OpSGreaterThan:
    case spv::OpSGreaterThanEqual:
    case spv::OpULessThan:
    case spv::OpULessThanEqual:
    case spv::OpUGreaterThan:
    case spv::OpUGreaterThanEqual:
    case spv::OpIEqual:
    case spv::OpINotEqual:
      return m.ints.count(d->words[3]) || m.ints.count(d->words[4]) ? LoopCondition::CounterTest : LoopCondition::Other;
    case spv::OpLogicalAnd:
      // One bounded side is enough, at any depth: `(i < 8 && a) && b` gives BesideCounter, as the
      // inner `and` already does.
      for (size_t w : {3, 4})
        if (loopCondition(m, f, d->words[w]) != LoopCondition::Other) return LoopCondition::BesideCounter;
      return LoopCondition::Other;
    default:
      return LoopCondition::Other;
  }
}

}  // namespace SpirvBlocks
}  // namespace Hlsl
}  // namespace Driver3D
