// The passes of the SPIR-V -> Direct3D 9 translator, in the order spirv_to_d3d9.cpp runs them:
//   0. orderBlocks         (order_blocks.cpp)   each block after the blocks that branch to it
//      threadFlagBranches  (flag_branches.cpp)  a branch on a flag set to a constant goes straight on
//      dropEmptyBranches   (empty_branches.cpp) a way out of a block that leads where another does goes
//      foldFlagGuards      (flag_guards.cpp)    a selection passed over where a flag holds merges by it
//   1. scanModule          (scan_module.cpp)    types, variables, decorations, constants
//   2. assignResources     (assign_resources.cpp)  constant and sampler registers
//   3. selectInstructions  (select_instructions.cpp)  SPIR-V -> operations on virtual registers:
//                          operands and arithmetic in select_arithmetic.cpp, intrinsics in
//                          select_intrinsics.cpp, samples, loads and stores in select_memory.cpp
//                          (the selector class in instruction_selector.h),
//      with planBlocks     (plan_blocks.cpp)    how each block of the flattened flow is reached
//                          (a loop left after unrolling is refused there: X3511)
//   4. legalise            (legalise.cpp)       texcrd, read ports, a0, lane merging, outputs
//   5. schedule            (schedule.cpp)       ps_1_4 phases; ps_2_0 dependent-read depth
//   6. allocateRegisters   (allocate_registers.cpp)  temporaries (reordered past the limit,
//                          then shared lane by lane: allocate_lanes.cpp),
//                          self-move removal
//   7. trimConstants       (assign_resources.cpp)  each constant ends at its last register read
//   8. finishLiterals      (finish_literals.cpp)  literal compaction and the profile's limits
//   9. writeText           (write_text.cpp)     the assembly text
// From selection on, each pass takes the instruction list and returns it.
#pragma once

#include "driver3d/shader_types.h"
#include "hlsl/d3d9_program.h"
#include "hlsl/spirv_to_d3d9.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Driver3D {
namespace Hlsl {

struct Type {
  uint32_t op = 0;     // spv::Op
  uint32_t elem = 0;   // vector component, matrix column, array element, pointer target
  uint32_t count = 0;  // vector size, matrix columns, array length
  std::vector<uint32_t> members;
  uint32_t dim = 0;  // images
  uint32_t storage = 0;
};

struct Variable {
  uint32_t type = 0;  // pointee type
  uint32_t storage = 0;
};

struct Semantic {
  std::string name;  // upper case, without the index
  int index = 0;
  int builtIn = -1;
};

enum class Cmp { GE, LT, LE, GT, EQ, NE, MASK };

struct Value {
  // Block: a struct or array of the constant block read whole, kept as its access path (`var`,
  // `chain`, then the literal indices `picked` by extractions) until an element of it is read.
  enum Kind { None, Vec, Mat, Cond, Sampler, Pointer, Block } kind = None;
  Comps comps;                   // Vec; Cond MASK: the 1/0 mask
  std::vector<Comps> cols;       // Mat
  Cmp cmp = Cmp::GE;             // Cond
  Comps a, b;                    // Cond operands
  Comps negativeWhen;            // Cond any(x < 0): x, negative in some lane exactly when it holds
  int sampler = -1;              // Sampler: index into the sampler list
  uint32_t var = 0;              // Pointer: the variable
  std::vector<uint32_t> chain;   // Pointer, Block: index ids
  std::vector<uint32_t> picked;  // Block: literal indices after the chain

  // The condition `a cmp b`, for select and mask.
  static Value condition(Cmp cmp, const Comps& a, const Comps& b) {
    Value c;
    c.kind = Cond;
    c.cmp = cmp;
    c.a = a;
    c.b = b;
    return c;
  }

  // Vec or Mat: keeps element k alone (a vector's component, a matrix's column as a vector).
  void pick(uint32_t k) {
    if (kind == Mat) {
      kind = Vec;
      comps = cols.at(k);
      cols.clear();
    } else
      comps = {comps.at(k)};
  }
};

// What the module scan finds.
struct Module {
  std::vector<uint32_t> words;
  std::unordered_map<uint32_t, Type> types;
  std::unordered_map<uint32_t, Variable> vars;
  std::unordered_map<uint32_t, Value> constants;  // values of constant ids
  std::unordered_map<uint32_t, std::string> names;
  std::unordered_map<uint32_t, std::unordered_map<uint32_t, std::string>> memberNames;
  std::unordered_map<uint32_t, std::unordered_map<uint32_t, bool>> memberRowMajor;
  std::unordered_map<uint32_t, std::string> userSemantic;
  std::unordered_map<uint32_t, int> builtIn;
  std::unordered_map<uint32_t, int> binding;
  std::unordered_map<uint32_t, uint32_t> constInts;  // integer constants by id
  std::unordered_map<uint32_t, unsigned> useCount;   // words naming each id in the function body
  std::vector<uint32_t> varOrder;
  uint32_t glslStd = 0;
  size_t functionStart = 0;

  const Type& type(uint32_t id) const;
  unsigned compCount(uint32_t typeId) const;
  bool isCondition(uint32_t typeId) const;  // a bool or a vector of bools
  // Constant registers a value of the type takes (a matrix: one per row, or per column when
  // `hlslColumnMajor`; a vector: one, or one per element when `hlslColumnMajor`; a struct: its
  // members one after the other).
  unsigned regsOf(uint32_t typeId, bool hlslColumnMajor) const;
  // The register of a struct member relative to the struct's first.
  unsigned memberOffset(uint32_t structType, uint32_t member) const;
  bool columnMajor(uint32_t structType, uint32_t member) const;
  uint32_t constInt(uint32_t id) const;
  Semantic semanticOf(uint32_t id) const;
  unsigned uses(uint32_t id) const;
};

// Constant and sampler registers.
struct Resources {
  uint32_t globalVar = 0;
  uint32_t globalStruct = 0;
  std::vector<int> memberReg;        // -1: unused
  std::vector<unsigned> memberRows;  // registers listed for each member (0: unused)
  std::vector<int> memberBinding;    // register(cN) of each member, -1 when none
  std::vector<uint32_t> samplerVars;
  std::vector<int> samplerReg;  // -1: not read
  TShaderConstants constants;
  std::vector<std::string> samplers;  // names by sampler register
};

// How instruction selection reaches a block: where its selection's header ran (a merge no block of
// the selection branches past), where one of the edges into it is taken, or never.
enum class BlockEntry { Edges, Header, Never };
struct BlockPlan {
  std::unordered_map<uint32_t, BlockEntry> blocks;
  unsigned returns = 0;  // blocks that run and end in a return (the others that end kill the pixel)

  BlockEntry entry(uint32_t label) const;  // Edges for a label it does not list
};

std::vector<uint32_t> orderBlocks(const std::vector<uint32_t>& spirv);
std::vector<uint32_t> threadFlagBranches(const std::vector<uint32_t>& spirv);
std::vector<uint32_t> dropEmptyBranches(const std::vector<uint32_t>& spirv);
// `signForm`: the flags held as floats >= 0 where they hold (for profiles with cmp).
std::vector<uint32_t> foldFlagGuards(const std::vector<uint32_t>& spirv, bool signForm);
void scanModule(const std::vector<uint32_t>& words, Program& program, Module& module);
void assignResources(const Module& module, const TSourceFacts& facts, Program& program, Resources& resources);
BlockPlan planBlocks(const Module& module, const Program& program);
Code trimConstants(const Module& module, Program& program, Resources& resources, Code code);
// `decls` receives the input declarations.
Code selectInstructions(const Module& module, const Resources& resources, Program& program,
                        std::vector<std::string>& decls);
Code legalise(Program& program, Code code);
Code schedule(Program& program, Code code);
Code allocateRegisters(Program& program, Code code);
// Temporaries shared lane by lane (any swizzle allowed): rewrites `code`'s masks and swizzles,
// returns the registers used.
unsigned allocateLanes(Program& program, Code& code);
Code finishLiterals(Program& program, Code code);
std::string writeText(const Program& program, const Module& module, const Resources& resources,
                      const std::vector<std::string>& decls, const Code& code);

}  // namespace Hlsl
}  // namespace Driver3D
