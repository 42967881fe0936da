// Pass 3, instruction selection: the entry function (one straight-line block after inlining and
// legalisation by the SPIR-V optimiser) becomes Direct3D 9 operations on virtual temporaries.
// Values are tracked per scalar (Comp), so swizzles, component writes and constants cost nothing
// until an instruction reads them; the choice between equivalent forms follows the profile table.
// This file holds the pass itself: the module's instructions in order, each SPIR-V opcode, the
// composites and pointers, and the flattened selections (a block runs under a condition, a merge
// picks its value by `select`). The arithmetic, the intrinsics and the reads and writes are
// selected in the files instruction_selector.h names.
#include "hlsl/instruction_selector.h"

#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Driver3D {
namespace Hlsl {

const Value& InstructionSelector::val(uint32_t id) const {
  auto it = m_values.find(id);
  if (it == m_values.end()) fail("X3000", "internal error: SPIR-V value %" + std::to_string(id) + " is not supported");
  return it->second;
}

// ---------------------------------------------------------------- flattened selections

InstructionSelector::Path InstructionSelector::both(const Path& path, const Value& cond) {
  Path p;
  p.always = false;
  if (path.always) {
    p.cond = cond;
    return p;
  }
  p.cond.kind = Value::Cond;
  p.cond.cmp = Cmp::MASK;
  p.cond.a = mul(mask(path.cond), mask(cond));
  return p;
}

Value InstructionSelector::inverse(const Value& cond) {
  Value v = cond;
  v.negativeWhen.clear();
  if (cond.cmp == Cmp::MASK) {
    v.a = sub({literal(1.f)}, cond.a);
    return v;
  }
  // The opposite of each comparison, in Cmp's order (GE, LT, LE, GT, EQ, NE).
  static const Cmp opposite[] = {Cmp::LT, Cmp::GE, Cmp::GT, Cmp::LE, Cmp::NE, Cmp::EQ};
  static_assert(sizeof(opposite) / sizeof(opposite[0]) == size_t(Cmp::MASK), "one opposite per comparison");
  v.cmp = opposite[size_t(cond.cmp)];
  return v;
}

// A path since its header, as a path of its own.
InstructionSelector::Path InstructionSelector::localPath(const Path& path) {
  Path p;
  p.always = path.localAlways;
  p.cond = path.local;
  p.rest = path.rest;
  p.cases = path.cases;
  return p;
}

// The edge leaving this block where `cond` holds (its test since this block: `localCond`): the
// whole path, and the path since this block where it heads a selection, else since its header.
InstructionSelector::Path InstructionSelector::leave(const Value& cond, const Value& localCond) {
  Path p = both(m_here, cond);
  if (m_block == m_selectionHeader) {
    p.since(m_block, &localCond);
  } else if (m_here.header != 0) {
    const Value local = both(localPath(m_here), localCond).cond;
    p.since(m_here.header, &local);
  }
  return p;
}

// A block is reached where its selection's header was (a merge block) or where one of its edges
// was taken: the edges into a block of an acyclic flow exclude one another, so their masks add up.
void InstructionSelector::enterBlock(uint32_t label) {
  m_block = label;
  const BlockEntry entry = m_plan.entry(label);
  m_blockRuns = entry != BlockEntry::Never;
  const auto merge = m_mergeCondition.find(label);
  if (entry == BlockEntry::Header && merge != m_mergeCondition.end()) {
    m_here = merge->second;
    return;
  }
  std::vector<const Path*> into;
  for (const auto& e : m_edgeCondition)
    if (e.first.second == label) into.push_back(&e.second);
  if (into.size() == 1) {
    m_here = *into[0];
    return;
  }
  m_here = Path();
  if (into.empty()) return;  // the function's first block (or one that never runs)
  if (enterBySwitch(into)) return;
  Comps sum;
  for (const Path* p : into) {
    if (p->always) fail("X3511", "flow control that cannot be flattened is not supported by this target");
    sum = sum.empty() ? mask(p->cond) : add(sum, mask(p->cond));
  }
  m_here.always = false;
  m_here.cond.kind = Value::Cond;
  m_here.cond.cmp = Cmp::MASK;
  m_here.cond.a = sum;
  // Edges since one header: the block's path since it, their masks added up as well.
  const uint32_t header = into[0]->header;
  bool common = header != 0;
  for (const Path* p : into) common = common && p->header == header && !p->localAlways;
  if (!common) return;
  Comps local;
  for (const Path* p : into) local = local.empty() ? mask(p->local) : add(local, mask(p->local));
  const Value sinceHeader = Value::condition(Cmp::MASK, local, {});
  m_here.since(header, &sinceHeader);
}

// Where the selector equals one of the literals `which` (with `none`: none of them). The selector
// and the literals are integers, so the product of their differences is 0 exactly where one of
// them is: a product of nonzero integers is at least 1 in size, or infinite. Where the edges select
// by comparison, one test of the product serves any number of literals. Where they select by masks,
// which each literal's own edge makes, and where the product could overflow while a difference is
// 0 (inf * 0 is NaN, which literals far apart allow), the masks are added up: the literals exclude
// one another.
Value InstructionSelector::switchTest(const SwitchTests& t, const std::vector<size_t>& which, bool none) {
  const auto equal = [&](size_t k) { return Value::condition(Cmp::EQ, t.selector, {literal(t.literals[k])}); };
  if (which.size() == 1 && t.masks.empty()) return none ? inverse(equal(which[0])) : equal(which[0]);
  // Where the selector equals a literal, each difference is at most the widest gap between the
  // literals, however the product is ordered.
  double bound = 1;
  for (size_t k = 0; t.masks.empty() && k < which.size(); ++k) {
    double widest = 1;
    for (size_t j : which) widest = std::max(widest, std::fabs(double(t.literals[j]) - double(t.literals[which[k]])));
    bound *= widest;
  }
  if (t.masks.empty() && bound < 1e37) {
    Comps product;
    for (size_t k : which) {
      const Comps d = difference(t.selector, {literal(t.literals[k])});
      product = product.empty() ? d : mul(product, d);
    }
    return Value::condition(none ? Cmp::NE : Cmp::EQ, product, {literal(0.f)});
  }
  // (The differences of these masks are made for them alone: shared with the selections, each
  // would hold a register from the switch to its selection.)
  Comps sum;
  for (size_t k : which) {
    const Comps m = t.masks.empty()
                        ? mask(Value::condition(Cmp::EQ, sub(t.selector, {literal(t.literals[k])}), {literal(0.f)}))
                        : t.masks[k];
    sum = sum.empty() ? m : add(sum, m);
  }
  return Value::condition(Cmp::MASK, none ? sub({literal(1.f)}, sum) : sum, {});
}

// The condition of an edge taken on `base` where `test` holds. On a path of its own, where the
// profile selects by comparison, the test itself (each selection reading it compares once);
// otherwise its 1/0 mask, made once for every selection and for the product with the path's.
Value InstructionSelector::edgeTest(const Path& base, const Value& test) {
  if ((base.always && m_profile.allows(Op::Cmp)) || test.cmp == Cmp::MASK) return test;
  return Value::condition(Cmp::MASK, mask(test), {});
}

// A block reached only by edges of one switch runs where the switch ran and its selector equals
// one of their literals (with the default: none of the others). That is the switch's path with
// the test of those literals, or of those left out: the chain of `if`s tests the same.
bool InstructionSelector::enterBySwitch(const std::vector<const Path*>& into) {
  const uint32_t from = into[0]->fromSwitch;
  const auto tests = m_switchTests.find(from);
  if (from == 0 || tests == m_switchTests.end()) return false;
  std::vector<bool> taken(tests->second.literals.size(), false);
  bool withDefault = false;
  for (const Path* p : into) {
    if (p->fromSwitch != from) return false;
    for (size_t k : p->cases) taken[k] = true;
    withDefault = withDefault || p->withDefault;
  }
  const SwitchTests& t = tests->second;
  std::vector<size_t> cases, left;
  for (size_t k = 0; k < taken.size(); ++k) (taken[k] ? cases : left).push_back(k);
  if (withDefault && left.empty()) {
    m_here = t.base;
    m_here.since(from, nullptr);
    return true;
  }
  const Value test = switchTest(t, withDefault ? left : cases, withDefault);
  m_here = both(t.base, edgeTest(t.base, test));
  const Value local = edgeTest(Path(), test);
  m_here.since(from, &local);
  m_here.fromSwitch = from;
  m_here.cases = cases;
  m_here.withDefault = withDefault;
  return true;
}

// A switch is a chain of selections: a case's block is taken where the selector equals one of its
// literals, the default's where it equals none (the optimiser's switch of its default alone, which
// wraps a function with early returns, always). A block named by several literals is taken where
// any of them holds, one named by the default and literals where none of the other literals does.
void InstructionSelector::switchEdges(const uint32_t* w, unsigned count) {
  // An edge taken wherever the switch runs.
  const auto always = [&](uint32_t target) {
    Path& edge = m_edgeCondition[{m_block, target}] = m_here;
    edge.since(m_block, nullptr);
  };
  if (count == 3) {
    always(w[2]);
    return;
  }
  SwitchTests tests{m_here, val(w[1]).comps, {}, {}};
  if (tests.selector.size() != 1) fail("X3000", "a switch on a value that is not a scalar");
  // The literals are 32-bit: (literal, target) pairs after the default. Integers are held as
  // floats, as the scan holds integer constants.
  std::map<uint32_t, std::vector<size_t>> taken;  // target -> its literals
  for (unsigned k = 3; k + 1 < count; k += 2) {
    taken[w[k + 1]].push_back(tests.literals.size());
    tests.literals.push_back(float(int32_t(w[k])));
    if (!m_profile.allows(Op::Cmp))
      tests.masks.push_back(mask(Value::condition(Cmp::EQ, tests.selector, {literal(tests.literals.back())})));
  }
  taken[w[2]];  // the default's, after its literals if it is a case too
  for (const auto& t : taken) {
    const bool isDefault = t.first == w[2];
    std::vector<size_t> others;
    if (isDefault)
      for (size_t k = 0; k < tests.literals.size(); ++k)
        if (std::find(t.second.begin(), t.second.end(), k) == t.second.end()) others.push_back(k);
    if (isDefault && others.empty()) {
      always(t.first);
      continue;
    }
    const Value test = switchTest(tests, isDefault ? others : t.second, isDefault);
    Path& edge = m_edgeCondition[{m_block, t.first}] = leave(edgeTest(m_here, test), edgeTest(Path(), test));
    edge.rest = isDefault && t.second.empty();
    edge.fromSwitch = m_block;
    edge.cases = t.second;
    edge.withDefault = isDefault;
  }
  m_switchTests[m_block] = std::move(tests);
}

// `taken` where the path was taken, else `otherwise`.
Value InstructionSelector::choose(const Path& path, const Value& taken, const Value& otherwise) {
  if (path.always) return taken;
  return selectValue(path.cond, taken, otherwise);
}

// `cond ? t : f` of whole values: a vector lane by lane, a matrix column by column, bools as their
// 1/0 masks.
Value InstructionSelector::selectValue(const Value& cond, const Value& t, const Value& f) {
  Value r = t;
  if (t.kind == Value::Cond || f.kind == Value::Cond) {
    r = Value();
    r.kind = Value::Cond;
    r.cmp = Cmp::MASK;
    r.a = select(cond, mask(t), mask(f));
    return r;
  }
  if (t.kind != f.kind) fail("X3000", "a selection between values of different kinds");
  switch (t.kind) {
    case Value::Vec:
      r.comps = select(cond, t.comps, f.comps);
      break;
    case Value::Mat:
      for (size_t c = 0; c < r.cols.size(); ++c) r.cols[c] = select(cond, t.cols[c], f.cols.at(c));
      break;
    default:
      fail("X3000", "a selection between values of this type is not supported");
  }
  return r;
}

// ---------------------------------------------------------------- opcodes

// A pointer value: an access chain, or a variable named directly.
Value InstructionSelector::pointer(uint32_t id) const {
  auto base = m_values.find(id);
  if (base != m_values.end() && base->second.kind == Value::Pointer) return base->second;
  Value p;
  p.kind = Value::Pointer;
  p.var = id;
  return p;
}

// A vector whose leading components are a temporary's leading lanes, no other lane of which was
// ever written: the trailing components are moved into that temporary's free lanes.
void InstructionSelector::extendInPlace(Comps& r) {
  const int v = r[0].reg;
  if (!m_prog.isTemp(v)) return;
  size_t k = 0;
  while (k < r.size() && r[k].reg == v && r[k].c == k && !r[k].neg) ++k;
  if (k == 0 || k == r.size()) return;
  for (size_t i = k; i < r.size(); ++i)
    if (r[i].reg == v) return;
  for (const Instr& in : m_code)
    if (in.dst == v && (in.mask >> k) != 0) return;
  for (size_t i = k; i < r.size(); ++i) {
    Lanes l = noLanes();
    l[i] = r[i];
    emit(Instr{Op::Mov, v, uint8_t(1 << i), false, {makeSrc(l)}});
    r[i] = Comp{v, uint8_t(i), false};
  }
}

// A shuffle of conditions (a swizzle of a comparison's bools): the lanes picked from two
// comparisons of one kind stay one comparison of that kind; otherwise the lanes of their 1/0
// masks. A condition's lanes are as many as its widest operand has (a scalar operand is smeared).
void InstructionSelector::shuffleConditions(const uint32_t* w, unsigned count) {
  const Value& first = val(w[3]);
  const Value& second = val(w[4]);
  if (first.kind != Value::Cond || second.kind != Value::Cond)
    fail("X3000", "a shuffle of a condition with a value that is not one");
  auto lane = [](const Comps& c, size_t k) { return c.size() == 1 ? c[0] : c.at(k); };
  const size_t firstLanes = std::max(first.a.size(), first.b.size());
  Value r;
  r.kind = Value::Cond;
  if (first.cmp == second.cmp && first.cmp != Cmp::MASK) {
    r.cmp = first.cmp;
    for (unsigned i = 5; i < count; ++i) {
      if (w[i] == 0xFFFFFFFF) fail("X3000", "a shuffle of conditions with an undefined lane");
      const Value& from = w[i] < firstLanes ? first : second;
      const size_t k = w[i] < firstLanes ? w[i] : w[i] - firstLanes;
      r.a.push_back(lane(from.a, k));
      r.b.push_back(lane(from.b, k));
    }
  } else {
    Comps all = mask(first);
    const Comps more = mask(second);
    all.insert(all.end(), more.begin(), more.end());
    r.cmp = Cmp::MASK;
    for (unsigned i = 5; i < count; ++i) r.a.push_back(w[i] == 0xFFFFFFFF ? literal(0.f) : all.at(w[i]));
  }
  m_values[w[2]] = r;
}

// Every place a value keeps its scalars: the SSA values (vectors, matrix columns, a condition's
// operands and mask), the locals, the pending outputs and the conditions of the flattened flow.
void InstructionSelector::moveScalar(const Comp& from, const Comp& to) {
  auto move = [&](Comps& list) {
    for (Comp& x : list)
      if (x.reg == from.reg && x.c == from.c) {
        x.reg = to.reg;
        x.c = to.c;
      }
  };
  auto moveIn = [&](Value& v) {
    for (Comps* list : {&v.comps, &v.a, &v.b, &v.negativeWhen}) move(*list);
    for (Comps& col : v.cols) move(col);
  };
  for (auto& kv : m_values) moveIn(kv.second);
  for (auto& kv : m_locals) moveIn(kv.second);
  for (auto& o : m_outputs) moveIn(o.second);
  const auto movePath = [&](Path& p) {
    moveIn(p.cond);
    moveIn(p.local);
  };
  movePath(m_here);
  moveIn(m_guard.cond);
  for (Comps* list : {&m_guard.runs, &m_guard.skipped}) move(*list);
  for (auto& e : m_edgeCondition) movePath(e.second);
  for (auto& m : m_mergeCondition) movePath(m.second);
  for (auto& s : m_switchTests) {
    movePath(s.second.base);
    move(s.second.selector);
    for (Comps& m : s.second.masks) move(m);
  }
}

void InstructionSelector::compositeConstruct(const uint32_t* w, unsigned count) {
  auto comps = [&](unsigned i) -> const Comps& { return val(w[i]).comps; };
  const Type& t = m_module.type(w[1]);
  if (t.op == spv::OpTypeMatrix) {
    Value m;
    m.kind = Value::Mat;
    for (unsigned i = 3; i < count; ++i) m.cols.push_back(comps(i));
    m_values[w[2]] = m;
    return;
  }
  if (m_module.isCondition(w[1])) {
    // Scalar comparisons of one kind make one vector comparison.
    Value v = val(w[3]);
    bool same = v.kind == Value::Cond;
    for (unsigned i = 4; same && i < count; ++i) {
      const Value& o = val(w[i]);
      same = o.kind == Value::Cond && o.cmp == v.cmp && o.a.size() == 1 && o.b.size() <= 1;
      if (!same) break;
      v.a.push_back(o.a[0]);
      if (!o.b.empty()) v.b.push_back(o.b[0]);
    }
    if (same && v.a.size() == count - 3 && (v.cmp == Cmp::MASK || v.b.size() == count - 3)) {
      m_values[w[2]] = v;
      return;
    }
    Value m;
    m.kind = Value::Cond;
    m.cmp = Cmp::MASK;
    for (unsigned i = 3; i < count; ++i) m.a.push_back(mask(val(w[i])).at(0));
    m_values[w[2]] = m;
    return;
  }
  Comps r;
  std::vector<uint32_t> from;  // the operand id of each component
  for (unsigned i = 3; i < count; ++i) {
    const Comps& c = comps(i);
    r.insert(r.end(), c.begin(), c.end());
    from.insert(from.end(), c.size(), w[i]);
  }
  // Scalars computed by one instruction each into .x of a private temporary: retarget those
  // instructions into one register so that the vector needs no moves.
  if (r.size() > 1) {
    const int dst = m_prog.newTemp();
    for (size_t k = 0; k < r.size(); ++k) {
      const Comp c = r[k];
      if (c.neg || c.c != 0 || !m_prog.isTemp(c.reg)) continue;
      if (std::count(r.begin(), r.end(), c) != 1) continue;
      int writer = -1;
      bool ok = true;
      for (size_t i = 0; i < m_code.size() && ok; ++i) {
        const Instr& in = m_code[i];
        if (in.dst == c.reg) {
          if (writer >= 0 || in.mask != 1) ok = false;
          writer = int(i);
        }
        for (const Src& s : in.srcs) ok = ok && s.reg != c.reg;
      }
      if (!ok || writer < 0) continue;
      Instr& in = m_code[size_t(writer)];
      if (isTextureOp(in.op) || in.op == Op::Expp || isScalarResult(c.reg)) continue;
      // dp3/dp4 write the same value to every lane; other ops must read replicates.
      bool replicate = true;
      if (in.op != Op::Dp3 && in.op != Op::Dp4)
        for (const Src& s : in.srcs)
          replicate = replicate && s.swz[0] == s.swz[1] && s.swz[1] == s.swz[2] && s.swz[2] == s.swz[3];
      if (!replicate) continue;
      // Another SSA value might still name the old register.
      bool shared = false;
      for (auto& kv : m_values)
        for (const Comp& x : kv.second.comps) shared = shared || (x.reg == c.reg && kv.first != from[k]);
      if (shared || m_module.uses(from[k]) > 2) continue;
      in.dst = dst;
      in.mask = uint8_t(1 << k);
      r[k] = Comp{dst, uint8_t(k), false};
      // Values that hold the scalar elsewhere (a condition whose mask it is) follow it.
      moveScalar(c, r[k]);
    }
    extendInPlace(r);
  }
  Value v;
  v.kind = Value::Vec;
  v.comps = r;
  m_values[w[2]] = v;
}

void InstructionSelector::instruction(spv::Op opcode, const uint32_t* w, unsigned count) {
  auto setVec = [&](uint32_t id, Comps c) {
    Value v;
    v.kind = Value::Vec;
    v.comps = std::move(c);
    m_values[id] = std::move(v);
  };
  auto setCond = [&](uint32_t id, Cmp cmp, const Comps& a, const Comps& b) {
    Value v;
    v.kind = Value::Cond;
    v.cmp = cmp;
    v.a = a;
    v.b = b;
    m_values[id] = std::move(v);
  };
  auto comps = [&](unsigned i) -> const Comps& { return val(w[i]).comps; };
  auto isZero = [&](const Comps& v) {
    return std::all_of(v.begin(), v.end(), [&](const Comp& c) { return m_prog.isLiteral(c, 0.f); });
  };
  // Comparisons become conditions; the selects that read them choose the instructions.
  static const std::pair<spv::Op, Cmp> comparisons[] = {
      {spv::OpFOrdGreaterThanEqual, Cmp::GE},
      {spv::OpFUnordGreaterThanEqual, Cmp::GE},
      {spv::OpSGreaterThanEqual, Cmp::GE},
      {spv::OpUGreaterThanEqual, Cmp::GE},
      {spv::OpFOrdLessThan, Cmp::LT},
      {spv::OpFUnordLessThan, Cmp::LT},
      {spv::OpSLessThan, Cmp::LT},
      {spv::OpULessThan, Cmp::LT},
      {spv::OpFOrdLessThanEqual, Cmp::LE},
      {spv::OpFUnordLessThanEqual, Cmp::LE},
      {spv::OpSLessThanEqual, Cmp::LE},
      {spv::OpULessThanEqual, Cmp::LE},
      {spv::OpFOrdGreaterThan, Cmp::GT},
      {spv::OpFUnordGreaterThan, Cmp::GT},
      {spv::OpSGreaterThan, Cmp::GT},
      {spv::OpUGreaterThan, Cmp::GT},
      {spv::OpFOrdEqual, Cmp::EQ},
      {spv::OpFUnordEqual, Cmp::EQ},
      {spv::OpIEqual, Cmp::EQ},
      {spv::OpFOrdNotEqual, Cmp::NE},
      {spv::OpFUnordNotEqual, Cmp::NE},
      {spv::OpINotEqual, Cmp::NE},
  };
  for (const auto& c : comparisons)
    if (c.first == opcode) {
      setCond(w[2], c.second, comps(3), comps(4));
      if (c.second == Cmp::LT && isZero(comps(4))) m_values[w[2]].negativeWhen = comps(3);
      return;
    }
  switch (opcode) {
    case spv::OpReturn:
    case spv::OpFunctionEnd:
    case spv::OpFunction:
    case spv::OpLine:
    case spv::OpNoLine:
    case spv::OpSource:
    case spv::OpName:
    case spv::OpVariable:
      break;
    case spv::OpLabel:
      enterBlock(w[1]);
      break;
    case spv::OpSelectionMerge:
      if (w[2] & spv::SelectionControlDontFlattenMask)
        fail("X3511", std::string("[branch] needs flow control, which ") + m_profile.name + " does not have");
      m_mergeCondition[w[1]] = m_here;
      m_mergeHeader[w[1]] = m_block;
      m_selectionHeader = m_block;
      break;
    case spv::OpBranch:
      m_edgeCondition[{m_block, w[1]}] = m_here;
      break;
    case spv::OpSwitch:
      switchEdges(w, count);
      break;
    case spv::OpUnreachable:
      break;
    case spv::OpBranchConditional: {
      const Value& c = val(w[1]);
      if (c.kind != Value::Cond) fail("X3000", "a branch on a value that is not a condition");
      m_edgeCondition[{m_block, w[2]}] = leave(c, c);
      if (w[3] != w[2]) {
        const Value otherwise = inverse(c);
        m_edgeCondition[{m_block, w[3]}] = leave(otherwise, otherwise);
      }
      break;
    }
    case spv::OpPhi: {
      // The value of the last incoming edge, replaced by each earlier one where its edge was taken;
      // edges from blocks that never run are left out.
      // A block runs only where a selection header ran when it is that selection's merge, or when
      // every edge into it lies within the selection (a case fallen into from another); an edge
      // from within the selection is then chosen by its path since the header.
      std::vector<std::pair<const Path*, uint32_t>> incoming;  // (edge, value)
      for (unsigned i = 3; i + 1 < count; i += 2) {
        if (m_plan.entry(w[i + 1]) == BlockEntry::Never) continue;
        const auto edge = m_edgeCondition.find({w[i + 1], m_block});
        if (edge == m_edgeCondition.end())
          fail("X3511", "flow control that cannot be flattened is not supported by this target");
        incoming.push_back({&edge->second, w[i]});
      }
      if (incoming.empty()) fail("X3000", "a phi without incoming values");
      const auto merge = m_mergeHeader.find(m_block);
      uint32_t header = merge != m_mergeHeader.end() ? merge->second : incoming[0].first->header;
      if (merge == m_mergeHeader.end())
        for (const auto& in : incoming)
          if (in.first->header != header) header = 0;
      std::vector<Path> sinceHeader;
      sinceHeader.reserve(incoming.size());
      for (auto& in : incoming)
        if (header != 0 && in.first->header == header) {
          sinceHeader.push_back(localPath(*in.first));
          in.first = &sinceHeader.back();
        }
      // A switch's cases are chosen in the switch's order, as its chain of `if`s tests them (the
      // phi's order is the optimiser's), and its default is the last value: where no case is taken.
      const auto place = [](const Path* p) {
        return p->rest            ? SIZE_MAX
               : p->cases.empty() ? SIZE_MAX - 1
                                  : *std::min_element(p->cases.begin(), p->cases.end());
      };
      if (m_switchTests.count(header))
        std::stable_sort(incoming.begin(), incoming.end(),
                         [&](const auto& a, const auto& b) { return place(a.first) < place(b.first); });
      const auto rest = std::find_if(incoming.begin(), incoming.end(), [](const auto& in) { return in.first->rest; });
      if (rest != incoming.end()) std::rotate(rest, rest + 1, incoming.end());
      // One edge is taken where the block runs: an edge bringing the last value needs no choice, as
      // where it is taken every choice leaves the last value.
      const uint32_t last = incoming.back().second;
      Value r = val(last);
      for (size_t i = incoming.size() - 1; i-- > 0;)
        if (incoming[i].second != last) r = choose(*incoming[i].first, val(incoming[i].second), r);
      m_values[w[2]] = r;
      break;
    }
    case spv::OpFunctionCall:
      fail("X3511", "flow control that cannot be flattened is not supported by this target");
    case spv::OpKill: {
      // texkill discards the pixel where a component is negative: -1 where this block runs.
      if (!m_profile.allows(Op::Texkill)) cannotMap("clip/discard");
      // clip(x) is a kill under any(x < 0): texkill tests x itself.
      const Comps k = m_here.always                       ? Comps{literal(-1.f)}
                      : !m_here.cond.negativeWhen.empty() ? m_here.cond.negativeWhen
                                                          : neg(mask(m_here.cond));
      Comps padded = k;  // a vector of fewer lanes repeats its last one
      while (padded.size() < 4) padded.push_back(padded.back());
      const Lanes lanes = lanesOf(padded, 4);
      // A temporary or texture coordinate register holding the tested lanes in place is tested as
      // it is (ps_1_4 tests x, y, z).
      const unsigned tested = m_profile.phases > 1 ? 3 : 4;
      bool inPlace =
          lanes[0].reg >= 0 && (m_prog.isTemp(lanes[0].reg) || m_prog.file(lanes[0].reg) == RegFile::TexCoord);
      for (unsigned p = 0; p < tested; ++p)
        inPlace = inPlace && lanes[p].reg == lanes[0].reg && lanes[p].c == p && !lanes[p].neg;
      Src whole;
      whole.reg = lanes[0].reg;
      whole.swz[3] = uint8_t(tested - 1);  // the lanes it reads
      emit(Instr{Op::Texkill, -1, 0xF, false, {inPlace ? whole : materialise(lanes)}});
      // ps_1_4's texkill tests x, y and z only: a w lane of its own is tested replicated.
      if (m_profile.phases > 1 && lanes[3] != lanes[0] && lanes[3] != lanes[1] && lanes[3] != lanes[2])
        emit(Instr{Op::Texkill, -1, 0xF, false, {materialise(lanesOf(Comps{lanes[3]}, 4))}});
      break;
    }
    case spv::OpAccessChain:
    case spv::OpInBoundsAccessChain: {
      Value p = pointer(w[3]);
      for (unsigned i = 4; i < count; ++i) p.chain.push_back(w[i]);
      m_values[w[2]] = p;
      break;
    }
    case spv::OpLoad:
      m_values[w[2]] = load(pointer(w[3]));
      break;
    case spv::OpStore:
      store(pointer(w[1]), val(w[2]));
      break;
    case spv::OpCopyObject:
    case spv::OpBitcast:
    case spv::OpConvertSToF:
    case spv::OpConvertUToF:
    case spv::OpSConvert:
    case spv::OpUConvert:
    case spv::OpFConvert:
    case spv::OpSampledImage:
      m_values[w[2]] = val(w[3]);
      break;
    case spv::OpConvertFToS:
    case spv::OpConvertFToU:
      setVec(w[2], truncate(comps(3)));
      break;
    case spv::OpFAdd:
    case spv::OpIAdd:
      setVec(w[2], add(comps(3), comps(4)));
      break;
    case spv::OpFSub:
    case spv::OpISub:
      setVec(w[2], sub(comps(3), comps(4)));
      break;
    case spv::OpFMul:
    case spv::OpIMul:
    case spv::OpVectorTimesScalar:
      // The optimiser writes a division by a constant as the product by its reciprocal.
      if (integerQuotient(w[2])) {
        Comps divisor;
        if (divisorOfReciprocal(comps(4), divisor)) {
          setVec(w[2], integerQuotientOf(comps(3), divisor, false));
          break;
        }
      }
      setVec(w[2], mul(comps(3), comps(4)));
      break;
    case spv::OpFDiv:
      if (integerQuotient(w[2])) {
        setVec(w[2], integerQuotientOf(comps(3), comps(4), false));
        break;
      }
      // 1 / y is the reciprocal itself: a product by 1 would cost a slot and change nothing.
      setVec(w[2], m_prog.allLiteral(comps(3), 1.f) ? reciprocal(comps(4)) : mul(comps(3), reciprocal(comps(4))));
      break;
    case spv::OpSDiv:
    case spv::OpUDiv:
      setVec(w[2], integerDivision(comps(3), comps(4), false));
      break;
    case spv::OpSRem:
    case spv::OpUMod:
    case spv::OpSMod:
      // The front end writes HLSL's '%' of integers as the remainder operations (OpUMod for
      // unsigned ones, where both agree): the sign of x.
      setVec(w[2], integerDivision(comps(3), comps(4), true));
      break;
    case spv::OpFRem:
    case spv::OpFMod: {
      if (integerQuotient(w[2])) {
        setVec(w[2], integerQuotientOf(comps(3), comps(4), true));
        break;
      }
      // x - y * trunc(x / y): the sign of x, as HLSL's fmod and % of floats give (the front end
      // writes them as the remainder operations). Where the block may not run, both use the
      // divisor its reciprocal is guarded with (y where it runs): the skipped path computes
      // x + trunc(-x), finite, not x - y * trunc(-x), which a huge y makes infinite.
      const Comps& x = comps(3);
      const Comps y = guardOperand(Op::Rcp, comps(4));
      setVec(w[2], sub(x, mul(y, truncate(mul(x, reciprocal(y))))));
      break;
    }
    case spv::OpFNegate:
    case spv::OpSNegate:
      setVec(w[2], neg(comps(3)));
      break;
    case spv::OpDot:
      setVec(w[2], dot(comps(3), comps(4)));
      break;
    case spv::OpVectorTimesMatrix: {
      const std::vector<Comps>& cols = val(w[4]).cols;
      const Comps& v = comps(3);
      // A column-major constant matrix keeps each of v's terms in one register: sum v[j] * reg j.
      bool transposed = !cols.empty() && cols[0].size() == v.size();
      for (size_t i = 0; transposed && i < cols.size(); ++i)
        for (size_t j = 0; transposed && j < v.size(); ++j)
          transposed = cols[i][j].reg == cols[0][j].reg && cols[i][j].c == i && !cols[i][j].neg;
      if (transposed) {
        auto row = [&](size_t j) {
          Comps r;
          for (size_t i = 0; i < cols.size(); ++i) r.push_back(cols[i][j]);
          return r;
        };
        Comps r = mul(row(0), {v[0]});
        for (size_t j = 1; j < v.size(); ++j) r = mad(row(j), {v[j]}, r);
        setVec(w[2], r);
      } else
        setVec(w[2], dots(v, cols));
      break;
    }
    case spv::OpMatrixTimesVector: {
      const Value& m = val(w[3]);
      const Comps& v = comps(4);
      if (m.cols.size() != v.size()) fail("X3000", "internal error: matrix and vector sizes differ");
      // Rows that each lie in one register in order (HLSL mul(v, M) of a column-major constant
      // matrix): one dot product per row; otherwise the columns scaled by v's terms.
      bool rowsInRegisters = m.cols.size() >= 3 && !m.cols[0].empty();
      for (size_t j = 0; rowsInRegisters && j < m.cols[0].size(); ++j)
        for (size_t i = 0; rowsInRegisters && i < m.cols.size(); ++i)
          rowsInRegisters = m.cols[i].size() == m.cols[0].size() && m.cols[i][j].reg == m.cols[0][j].reg &&
                            m.cols[i][j].c == i && !m.cols[i][j].neg;
      if (rowsInRegisters) {
        std::vector<Comps> rows(m.cols[0].size());
        for (size_t j = 0; j < rows.size(); ++j)
          for (size_t i = 0; i < m.cols.size(); ++i) rows[j].push_back(m.cols[i][j]);
        setVec(w[2], dots(v, rows));
        break;
      }
      Comps r = mul(m.cols.at(0), {v.at(0)});
      for (size_t i = 1; i < m.cols.size(); ++i) r = mad(m.cols[i], {v.at(i)}, r);
      setVec(w[2], r);
      break;
    }
    case spv::OpMatrixTimesMatrix: {
      const Value& a = val(w[3]);
      const Value& b = val(w[4]);
      if (a.cols.empty() || b.cols.empty() || b.cols[0].size() != a.cols.size())
        fail("X3000", "matrix sizes do not match");
      Value m;
      m.kind = Value::Mat;
      m.cols.assign(b.cols.size(), Comps(a.cols[0].size()));
      // Rows of B each in one register (column-major constants): row r of A * B is the sum of
      // B's rows scaled by row r of A, read in place. Otherwise column j is A times column j of B.
      bool rowsInRegisters = true;
      for (size_t k = 0; rowsInRegisters && k < b.cols[0].size(); ++k)
        for (size_t c = 0; rowsInRegisters && c < b.cols.size(); ++c)
          rowsInRegisters = b.cols[c].size() == b.cols[0].size() && b.cols[c][k].reg == b.cols[0][k].reg &&
                            b.cols[c][k].c == c && !b.cols[c][k].neg;
      if (rowsInRegisters) {
        auto bRow = [&](size_t k) {
          Comps row;
          for (const Comps& col : b.cols) row.push_back(col[k]);
          return row;
        };
        for (size_t r = 0; r < a.cols[0].size(); ++r) {
          Comps row = mul(bRow(0), {a.cols[0][r]});
          for (size_t k = 1; k < a.cols.size(); ++k) row = mad(bRow(k), {a.cols[k][r]}, row);
          for (size_t c = 0; c < b.cols.size(); ++c) m.cols[c][r] = row[c];
        }
      } else {
        for (size_t j = 0; j < b.cols.size(); ++j) {
          Comps col = mul(a.cols[0], {b.cols[j][0]});
          for (size_t i = 1; i < a.cols.size(); ++i) col = mad(a.cols[i], {b.cols[j][i]}, col);
          m.cols[j] = col;
        }
      }
      m_values[w[2]] = m;
      break;
    }
    case spv::OpMatrixTimesScalar: {
      Value m = val(w[3]);
      for (Comps& col : m.cols) col = mul(col, comps(4));
      m_values[w[2]] = m;
      break;
    }
    case spv::OpTranspose: {
      const Value& m = val(w[3]);
      Value t;
      t.kind = Value::Mat;
      t.cols.assign(m.cols.at(0).size(), Comps());
      for (const Comps& col : m.cols)
        for (size_t r = 0; r < col.size(); ++r) t.cols[r].push_back(col[r]);
      m_values[w[2]] = t;
      break;
    }
    case spv::OpVectorShuffle: {
      if (val(w[3]).kind == Value::Cond || val(w[4]).kind == Value::Cond) {
        shuffleConditions(w, count);
        break;
      }
      Comps all = comps(3);
      const Comps& b = comps(4);
      all.insert(all.end(), b.begin(), b.end());
      Comps r;
      for (unsigned i = 5; i < count; ++i) r.push_back(w[i] == 0xFFFFFFFF ? literal(0.f) : all.at(w[i]));
      setVec(w[2], r);
      break;
    }
    case spv::OpCompositeConstruct:
      compositeConstruct(w, count);
      break;
    case spv::OpCompositeExtract: {
      Value v = val(w[3]);
      if (v.kind == Value::Block) {
        v.picked.insert(v.picked.end(), w + 4, w + count);
        m_values[w[2]] = uniformLoad(v);
        break;
      }
      for (unsigned i = 4; i < count; ++i) {
        if (v.kind == Value::Cond) {
          if (v.cmp == Cmp::MASK)
            v.a = {v.a.at(w[i])};
          else {
            v.a = {v.a.size() == 1 ? v.a[0] : v.a.at(w[i])};
            v.b = {v.b.size() == 1 ? v.b[0] : v.b.at(w[i])};
          }
        } else
          v.pick(w[i]);
      }
      m_values[w[2]] = v;
      break;
    }
    case spv::OpCompositeInsert: {
      // A component of a vector, a column of a matrix, or an element of a matrix. A bool vector
      // holding a comparison takes a component as its 0/1 mask, and stays a condition.
      Value v = val(w[4]);
      if ((v.kind == Value::Cond || val(w[3]).kind == Value::Cond) && count == 6) {
        Comps m = v.kind == Value::Cond ? mask(v) : v.comps;
        const Value& part = val(w[3]);
        m.at(w[5]) = (part.kind == Value::Cond ? mask(part) : part.comps).at(0);
        setCond(w[2], Cmp::MASK, m, {});
        break;
      }
      if (v.kind == Value::Vec && count == 6)
        v.comps.at(w[5]) = comps(3).at(0);
      else if (v.kind == Value::Mat && count == 6 && comps(3).size() == v.cols.at(w[5]).size())
        v.cols.at(w[5]) = comps(3);
      else if (v.kind == Value::Mat && count == 7)
        v.cols.at(w[5]).at(w[6]) = comps(3).at(0);
      else
        fail("X3000", "unsupported composite insert");
      m_values[w[2]] = v;
      break;
    }
    case spv::OpSelect:
      m_values[w[2]] = selectValue(val(w[3]), val(w[4]), val(w[5]));
      break;
    case spv::OpLogicalNot: {
      const Comps m = mask(val(w[3]));
      setCond(w[2], Cmp::MASK,
              m.size() > 1 ? op(Op::Add, unsigned(m.size()), {{literal(1.f)}, neg(m)}) : sub({literal(1.f)}, m), {});
      break;
    }
    case spv::OpLogicalAnd:
      setCond(w[2], Cmp::MASK, mul(mask(val(w[3])), mask(val(w[4]))), {});
      break;
    case spv::OpLogicalOr: {
      const Comps a = mask(val(w[3]));
      const Comps b = mask(val(w[4]));
      setCond(w[2], Cmp::MASK, minOrMax(Op::Max, width(a, b), a, b), {});
      break;
    }
    case spv::OpLogicalEqual:
    case spv::OpLogicalNotEqual:
      m_values[w[2]] = boolEquality(val(w[3]), val(w[4]), opcode == spv::OpLogicalEqual);
      break;
    case spv::OpShiftRightLogical:
    case spv::OpShiftRightArithmetic:
    case spv::OpShiftLeftLogical:
    case spv::OpBitwiseOr:
    case spv::OpBitwiseXor:
    case spv::OpBitwiseAnd:
    case spv::OpNot:
      // No Direct3D 9 target has integer operations: '&', '|', '^', '~', '<<' and '>>' have none.
      fail("X3535",
           "bitwise operations are not supported on the Direct3D 9 targets ('&', '|', '^', '~', '<<', "
           "'>>')");
    case spv::OpAny:
    case spv::OpAll: {
      const Comps m = mask(val(w[3]));
      Comps r = {m.at(0)};
      for (size_t i = 1; i < m.size(); ++i) r = opcode == spv::OpAny ? minOrMax(Op::Max, 1, r, {m[i]}) : mul(r, {m[i]});
      setCond(w[2], Cmp::MASK, r, {});
      const Value& tested = val(w[3]);
      if (opcode == spv::OpAny) m_values[w[2]].negativeWhen = tested.negativeWhen;
      break;
    }
    case spv::OpIsNan:
    case spv::OpIsInf:
      setCond(w[2], Cmp::MASK, nonFinite(opcode == spv::OpIsNan, comps(3)), {});
      break;
    case spv::OpExtInst:
      if (w[3] != m_module.glslStd) fail("X3000", "unsupported extended instruction set");
      extInst(w[2], w[1], w[4], w + 5, count - 5);
      break;
    case spv::OpImageSampleExplicitLod:
    case spv::OpImageSampleProjExplicitLod:
      cannotMap("texture read with a level of detail");
    case spv::OpImageSampleImplicitLod:
    case spv::OpImageSampleProjImplicitLod: {
      // tex*bias: the Bias image operand (the first the operand mask lists).
      const bool bias = count > 6 && (w[5] & spv::ImageOperandsBiasMask) != 0;
      setVec(w[2],
             sample(val(w[3]), comps(4), opcode == spv::OpImageSampleProjImplicitLod, bias ? &comps(6) : nullptr));
      break;
    }
    default:
      fail("X3000", "construct not supported by the Direct3D 9 translator (SPIR-V op " + std::to_string(opcode) + ")");
  }
}

// ---------------------------------------------------------------- run

Code InstructionSelector::run() {
  // A single entry function is expected after inlining.
  const std::vector<uint32_t>& words = m_module.words;
  size_t pos = m_module.functionStart;
  int functions = 0;
  bool returned = false;
  while (pos < words.size()) {
    const unsigned count = words[pos] >> 16;
    const auto opcode = spv::Op(words[pos] & 0xFFFF);
    if (opcode == spv::OpFunction && ++functions > 1)
      fail("X3511", "function calls that cannot be inlined are not supported");
    if (!m_blockRuns && opcode != spv::OpLabel) {
      // a block that never runs
    } else if (opcode == spv::OpReturn) {
      // One return, the pixel killed on every other path: the outputs are those of that return.
      if (!m_here.always && m_plan.returns != 1)
        fail("X3511", "a return inside a branch is not supported by this target");
      returned = true;
    } else {
      instruction(opcode, &words[pos], count);
    }
    pos += count;
  }
  if (returned) writeOutputs();
  return std::move(m_code);
}

Code selectInstructions(const Module& module, const Resources& resources, Program& program,
                        std::vector<std::string>& decls) {
  return InstructionSelector(module, resources, program, decls).run();
}

}  // namespace Hlsl
}  // namespace Driver3D
