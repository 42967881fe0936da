// The instruction selector of pass 3 (selectInstructions): its state, the values of the SPIR-V
// ids tracked per scalar (Comp), the inputs declared, the outputs pending, the scalars computed,
// and the conditions of the flattened flow. Its definitions are spread by what they select:
//   select_instructions.cpp  the pass, the opcodes, composites, pointers, the flattened flow
//   select_arithmetic.cpp    operands and the arithmetic built from operations
//   select_intrinsics.cpp    GLSL.std.450 (the intrinsics)
//   select_memory.cpp        texture samples, constants, inputs, locals and the outputs
#pragma once

#include "hlsl/translate_passes.h"

#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Driver3D {
namespace Hlsl {

class InstructionSelector {
 public:
  InstructionSelector(const Module& module, const Resources& res, Program& prog, std::vector<std::string>& decls)
      : m_module(module),
        m_res(res),
        m_prog(prog),
        m_profile(prog.profile),
        m_decls(decls),
        m_values(module.constants),
        m_plan(planBlocks(module, prog)) {}

  Code run();

 private:
  bool pixel() const { return m_profile.pixel(); }
  [[noreturn]] void cannotMap(const std::string& what) const {
    fail("X4532", std::string("cannot map expression to ") + m_profile.name + " instruction set (" + what + ")");
  }
  // A literal the profile cannot hold (ps_1_4: outside [-1, 1]).
  bool literalOutOfRange(float f) const {
    return m_profile.literalMagnitude > 0 && std::fabs(f) > m_profile.literalMagnitude;
  }
  const Value& val(uint32_t id) const;
  Comp literal(float f) { return m_prog.literal(f); }

  // ---- emission (select_arithmetic.cpp) ----
  Src makeSrc(const Lanes& lanes);
  Src materialise(const Lanes& lanes);
  void gatherInto(const Lanes& lanes, int tmp);
  unsigned gatherCost(const Lanes& lanes) const;
  unsigned readPortCopies(const std::vector<int>& regs) const;
  void emit(Instr in) { m_code.push_back(std::move(in)); }
  Comps op(Op name, unsigned n, const std::vector<Comps>& args, bool sat = false);
  Comps scalarOp(Op name, const Comps& a, const Comps* b = nullptr);
  // An operand guarded against the block it is computed in not running (select_arithmetic.cpp).
  Comps guardOperand(Op name, const Comps& a);
  // The value of `c` where the guarded block does not run, when known; `known`: the same on every
  // path (a literal, or computed from literals alone).
  bool skippedValue(const Comp& c, float& v, bool& known) const;
  // Records the values of `out`'s lanes where they are known.
  void recordValues(Op name, const std::vector<Comps>& args, const Comps& out);
  // The guard's mask of `cond` (or of its opposite), or none.
  Comps guardMask(const Value& cond);
  Comps dot(const Comps& a, const Comps& b);
  Comps dots(const Comps& a, const std::vector<Comps>& rows);
  Comps add(const Comps& a, const Comps& b) { return op(Op::Add, width(a, b), {a, b}); }
  Comps sub(const Comps& a, const Comps& b);
  Comps difference(const Comps& a, const Comps& b);
  Comps mul(const Comps& a, const Comps& b) { return op(Op::Mul, width(a, b), {a, b}); }
  Comps mad(const Comps& a, const Comps& b, const Comps& c) {
    return op(Op::Mad, std::max(width(a, b), unsigned(c.size())), {a, b, c});
  }
  static Comps neg(Comps a) {
    for (auto& c : a) c = c.negated();
    return a;
  }
  Comps rcp(const Comps& a) { return scalarOp(Op::Rcp, a); }
  Comps reciprocal(const Comps& v);
  Comps sineOrCosine(const Comps& x, bool cosine);
  Comps sqrt(const Comps& a) { return rcp(scalarOp(Op::Rsq, a)); }
  Comps frac(const Comps& a);
  Comps absolute(const Comps& a);
  Comps truncate(const Comps& a);
  // The integer quotient (or remainder) of integers held in floats, exact below 2^24.
  Comps integerDivision(const Comps& x, const Comps& y, bool remainder);
  Comps saturate(const Comps& a, uint32_t id);
  Comps select(const Value& cond, const Comps& t, const Comps& f);
  // Whether t and f are literals whose difference, added to f, gives t exactly.
  bool literalDifferenceExact(const Comps& t, const Comps& f) const;
  Comps mask(const Value& cond);
  // `a == b` (`a != b` where not `equal`) of two bools or bool vectors (select_bool_equality.cpp).
  Value boolEquality(const Value& a, const Value& b, bool equal);
  Comps minOrMax(Op which, unsigned n, const Comps& a, const Comps& b);
  Comps normalize(const Comps& a) { return mul(a, scalarOp(Op::Rsq, dot(a, a))); }
  static unsigned width(const Comps& a, const Comps& b) { return unsigned(std::max(a.size(), b.size())); }
  // A scalar smeared to n lanes; a vector as it is.
  static Comps smeared(const Comps& a, unsigned n) { return a.size() == 1 ? Comps(n, a[0]) : a; }

  // ---- instructions (select_instructions.cpp) ----
  void instruction(spv::Op opcode, const uint32_t* w, unsigned count);
  void compositeConstruct(const uint32_t* w, unsigned count);
  void shuffleConditions(const uint32_t* w, unsigned count);
  void extendInPlace(Comps& r);
  // Every value holding the scalar `from` holds `to` instead (its instruction now writes there).
  void moveScalar(const Comp& from, const Comp& to);
  Value pointer(uint32_t id) const;
  // Selections are flattened: each block has the condition under which it runs.
  struct Path {
    bool always = true;
    Value cond;  // Value::Cond
    // A switch's default: taken where no case is, which a phi's last value needs no test for.
    bool rest = false;
    // Of a switch's edge, or of a block reached only by edges of one switch: the switch's block,
    // the literals (their places in it) and whether the default is taken.
    uint32_t fromSwitch = 0;
    std::vector<size_t> cases;
    bool withDefault = false;
    // The part since the innermost selection header whose selection holds the block or edge (0:
    // none known): where that header ran, the block runs where `local` holds. A merge runs only
    // where its header ran, so its phis choose by these.
    uint32_t header = 0;
    bool localAlways = true;
    Value local;
    // The path since `h`: where `test` holds, or always (no test).
    void since(uint32_t h, const Value* test) {
      header = h;
      localAlways = test == nullptr;
      local = test ? *test : Value();
    }
  };
  Path localPath(const Path& path);
  Path leave(const Value& cond, const Value& localCond);
  // What a switch's edges are made of: the path the switch ran on, its selector and its literals,
  // and each literal's 1/0 mask where its edges select by masks.
  struct SwitchTests {
    Path base;
    Comps selector;
    std::vector<float> literals;
    std::vector<Comps> masks;
  };
  Value switchTest(const SwitchTests& t, const std::vector<size_t>& which, bool none);
  Value edgeTest(const Path& base, const Value& test);
  bool enterBySwitch(const std::vector<const Path*>& into);
  Path both(const Path& path, const Value& cond);
  Value inverse(const Value& cond);
  void enterBlock(uint32_t label);
  void switchEdges(const uint32_t* w, unsigned count);  // the edges of an OpSwitch
  Value choose(const Path& path, const Value& taken, const Value& otherwise);
  Value selectValue(const Value& cond, const Value& t, const Value& f);

  // ---- intrinsics (select_intrinsics.cpp) ----
  void extInst(uint32_t resultId, uint32_t resultType, uint32_t inst, const uint32_t* args, unsigned n);
  void extInstSelected(uint32_t resultId, uint32_t resultType, uint32_t inst, const uint32_t* args, unsigned n);
  Comps determinant(const Value& v);
  Comps nonFinite(bool nan, const Comps& x);  // isnan (nan) or isinf, as a 1/0 mask

  // ---- reads and writes (select_memory.cpp) ----
  Value load(const Value& ptr);
  void store(const Value& ptr, const Value& v);
  Value uniformLoad(const Value& ptr);
  int inputRegister(uint32_t var, unsigned offset);
  // `bias`: a read whose level of detail is offset by bias[0] (texldb, which reads it from .w).
  Comps sample(const Value& sampler, const Comps& coord, bool projective, const Comps* bias = nullptr);
  void writeOutputs();

  const Module& m_module;
  const Resources& m_res;
  Program& m_prog;
  const ProfileTable& m_profile;
  std::vector<std::string>& m_decls;

  std::unordered_map<uint32_t, Value> m_values;
  const BlockPlan m_plan;
  bool m_blockRuns = true;  // false in a block that never runs: its instructions are left out
  std::map<std::pair<uint32_t, unsigned>, int> m_inputReg;  // (variable, register offset) -> register
  std::set<std::string> m_vertexUsages;                     // "usage index" declared
  std::vector<std::pair<uint32_t, Value>> m_outputs;        // variable -> pending value
  std::unordered_map<uint32_t, Value> m_locals;
  std::map<std::vector<int>, Src> m_materialised;  // operands already gathered into a temporary
  // Scalar operations computed so far: (operation, operands) -> result. An instruction whose
  // result is listed here keeps its destination and its value.
  struct ScalarKey {
    Op op;
    Comp a, b;
    bool operator==(const ScalarKey& o) const { return op == o.op && a == o.a && b == o.b; }
  };
  std::vector<std::pair<ScalarKey, Comp>> m_scalars;
  // 1/0 masks of scalar comparisons made so far: (comparison, operands) -> the mask. Each edge
  // leaving a path multiplies the path's mask in; made once, it is read by all of them. A mask
  // listed here keeps its destination and its value, as a scalar operation's result does.
  struct MaskKey {
    Cmp cmp;
    Comp a, b;
    bool operator==(const MaskKey& o) const { return cmp == o.cmp && a == o.a && b == o.b; }
  };
  std::vector<std::pair<MaskKey, Comp>> m_masks;
  // The operand guard of a block that may not run, on a profile that selects by arithmetic
  // (select_arithmetic.cpp): the block's condition, its 1/0 mask and the opposite (which the
  // selections of that condition reuse), and the values temporaries hold where it does not run.
  struct Guard {
    uint32_t block = 0;
    Value cond;
    Comps runs, skipped;
    std::unordered_map<int, float> skippedValues;  // register * 4 + lane -> value
  };
  Guard m_guard;
  std::unordered_map<int, float> m_knownValues;  // lanes computed from literals alone
  // A float division or remainder the front end marks as one of integers held in floats (a matrix
  // of integers'): computed as integer division, whose lanes truncation then leaves as they are.
  bool integerQuotient(uint32_t id) const;
  Comps integerQuotientOf(const Comps& x, const Comps& y, bool remainder);
  bool holdsIntegerQuotient(const Comps& a) const;
  bool divisorOfReciprocal(const Comps& reciprocal, Comps& divisor);
  std::set<std::pair<int, uint8_t>> m_integerQuotients;  // (register, lane)
  bool isScalarResult(int reg) const {
    for (const auto& k : m_scalars)
      if (k.second.reg == reg) return true;
    for (const auto& k : m_masks)
      if (k.second.reg == reg) return true;
    return false;
  }
  Code m_code;
  uint32_t m_block = 0;
  Path m_here;
  std::map<std::pair<uint32_t, uint32_t>, Path> m_edgeCondition;  // (from, to) -> taken when
  std::unordered_map<uint32_t, Path> m_mergeCondition;            // merge block -> header's path
  std::unordered_map<uint32_t, uint32_t> m_mergeHeader;           // merge block -> its header
  uint32_t m_selectionHeader = 0;                                 // the last block with a merge
  std::unordered_map<uint32_t, SwitchTests> m_switchTests;        // switch's block -> its tests
};

}  // namespace Hlsl
}  // namespace Driver3D
