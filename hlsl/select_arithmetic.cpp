// Instruction selection, emission: operands read in place by a swizzle the profile allows or
// gathered into a temporary (once per set of lanes), operations split by lanes where that takes
// fewer slots than gathering, and the arithmetic built from operations (dot products,
// reciprocals, sine and cosine, frac, truncation, absolute values, saturation, min and max,
// masks and `select`), each in the form the profile table gives it.
#include "hlsl/instruction_selector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Driver3D {
namespace Hlsl {

// ---------------------------------------------------------------- operands

Src InstructionSelector::makeSrc(const Lanes& lanes) {
  Src s;
  return swizzleFor(m_profile, lanes, s) ? s : materialise(lanes);
}

Src InstructionSelector::materialise(const Lanes& lanes) {
  std::vector<int> key;
  for (const Comp& c : lanes) key.insert(key.end(), {c.reg, c.reg < 0 ? 0 : c.c, c.neg ? 1 : 0});
  auto cached = m_materialised.find(key);
  if (cached != m_materialised.end()) return cached->second;
  Src out;
  out.reg = m_prog.newTemp();
  gatherInto(lanes, out.reg);
  m_materialised[key] = out;
  return out;
}

namespace {

// Only the lanes of `mask`.
Lanes maskLanes(const Lanes& lanes, unsigned mask) {
  Lanes l = noLanes();
  for (size_t p = 0; p < 4; ++p)
    if (mask & (1u << p)) l[p] = lanes[p];
  return l;
}

// Splits the lanes of `mask` into groups (write masks) in each of which every operand reads its
// lanes with a swizzle the profile allows; a single lane always fits (a replicate swizzle).
std::vector<uint8_t> laneGroups(const ProfileTable& profile, const std::vector<Lanes>& operands, unsigned mask) {
  std::vector<uint8_t> groups;
  for (unsigned p = 0; p < 4; ++p) {
    if (!(mask & (1u << p))) continue;
    bool placed = false;
    for (uint8_t& g : groups) {
      const unsigned wider = g | (1u << p);
      bool fits = true;
      Src s;
      for (const Lanes& l : operands) fits = fits && swizzleFor(profile, maskLanes(l, wider), s);
      if (fits) {
        g = uint8_t(wider);
        placed = true;
        break;
      }
    }
    if (!placed) groups.push_back(uint8_t(1u << p));
  }
  return groups;
}

}  // namespace

// Moves every used lane into the same lane of register `tmp`: the lanes from one register and
// sign in as few moves as the profile's swizzles and write masks allow.
void InstructionSelector::gatherInto(const Lanes& lanes, int tmp) {
  unsigned done = 0;
  for (size_t p = 0; p < 4; ++p) {
    if (lanes[p].reg < 0 || (done & (1u << p))) continue;
    unsigned same = 0;
    for (size_t q = p; q < 4; ++q)
      if (lanes[q].reg == lanes[p].reg && lanes[q].neg == lanes[p].neg) same |= 1u << q;
    done |= same;
    for (uint8_t mask : laneGroups(m_profile, {lanes}, same)) {
      Src s;
      swizzleFor(m_profile, maskLanes(lanes, mask), s);
      emit(Instr{Op::Mov, tmp, mask, false, {s}});
    }
  }
}

// The copies legalisation adds for an instruction reading `regs` (-1: a temporary): registers
// of one file beyond the profile's read ports.
unsigned InstructionSelector::readPortCopies(const std::vector<int>& regs) const {
  std::vector<int> consts, inputs, texcoords;
  for (int r : regs) {
    if (r < 0) continue;
    const RegFile f = m_prog.file(r);
    std::vector<int>* list = f == RegFile::Const || f == RegFile::Literal ? &consts
                             : f == RegFile::Input                        ? &inputs
                             : f == RegFile::TexCoord                     ? &texcoords
                                                                          : nullptr;
    if (list && std::find(list->begin(), list->end(), r) == list->end()) list->push_back(r);
  }
  auto excess = [](size_t n, unsigned ports) { return n > ports ? unsigned(n - ports) : 0u; };
  return excess(consts.size(), m_profile.constantReadPorts) + excess(inputs.size(), m_profile.inputReadPorts) +
         excess(texcoords.size(), m_profile.texcoordReadPorts);
}

// The moves gathering `lanes` would take (none when they were gathered before).
unsigned InstructionSelector::gatherCost(const Lanes& lanes) const {
  std::vector<int> key;
  for (const Comp& c : lanes) key.insert(key.end(), {c.reg, c.reg < 0 ? 0 : c.c, c.neg ? 1 : 0});
  if (m_materialised.count(key)) return 0;
  unsigned moves = 0, done = 0;
  for (size_t p = 0; p < 4; ++p) {
    if (lanes[p].reg < 0 || (done & (1u << p))) continue;
    unsigned same = 0;
    for (size_t q = p; q < 4; ++q)
      if (lanes[q].reg == lanes[p].reg && lanes[q].neg == lanes[p].neg) same |= 1u << q;
    done |= same;
    moves += unsigned(laneGroups(m_profile, {lanes}, same).size());
  }
  return moves;
}

// ---------------------------------------------------------------- operations

Comps InstructionSelector::op(Op name, unsigned n, const std::vector<Comps>& args, bool sat) {
  if (!m_profile.allows(name)) cannotMap(opName(name));
  // Arithmetic on literals only is done here.
  const bool foldable = (name == Op::Add || name == Op::Mul || name == Op::Mad) &&
                        std::all_of(args.begin(), args.end(), [&](const Comps& a) { return m_prog.allLiterals(a); });
  if (foldable) {
    Comps out;
    for (unsigned i = 0; i < n; ++i) {
      auto at = [&](size_t k) { return m_prog.literalValue(args[k].size() == 1 ? args[k][0] : args[k].at(i)); };
      float v = name == Op::Add ? at(0) + at(1) : name == Op::Mul ? at(0) * at(1) : at(0) * at(1) + at(2);
      if (sat) v = std::min(1.f, std::max(0.f, v));
      out.push_back(literal(v));
    }
    return out;
  }
  if (args.size() >= 2 && (name == Op::Mul || name == Op::Mad) && literalOutOfRange(2.f)) {
    // A product with 2, a literal the profile cannot hold, becomes a sum.
    for (int k = 0; k < 2; ++k)
      if (m_prog.allLiteral(args[size_t(k)], 2.f)) {
        const Comps& x = args[size_t(1 - k)];
        const Comps d = op(Op::Add, n, {x, x});
        return args.size() == 3 ? op(Op::Add, n, {d, args[2]}, sat) : d;
      }
  }
  const unsigned all = (1u << n) - 1;
  std::vector<Lanes> operands;
  for (const Comps& a : args) operands.push_back(lanesOf(a, n));
  const int dst = m_prog.newTemp();
  // Operands whose swizzle the profile lacks: one instruction per group of lanes that every
  // operand can read in place, when that costs fewer slots than gathering the operands.
  std::vector<uint8_t> groups{uint8_t(all)};
  if (isComponentwise(name) && !m_profile.anySwizzle) {
    unsigned gather = 1;
    std::vector<int> regs;  // what the single instruction would read
    Src s;
    for (const Lanes& l : operands) {
      if (swizzleFor(m_profile, l, s)) {
        regs.push_back(s.reg);
      } else {
        gather += gatherCost(l);
        regs.push_back(-1);  // a temporary
      }
    }
    gather += readPortCopies(regs);
    const std::vector<uint8_t> split = laneGroups(m_profile, operands, all);
    unsigned splitCost = 0;
    for (uint8_t mask : split) {
      regs.clear();
      for (const Lanes& l : operands) {
        swizzleFor(m_profile, maskLanes(l, mask), s);
        regs.push_back(s.reg);
      }
      splitCost += 1 + readPortCopies(regs);
    }
    if (splitCost < gather) groups = split;
  }
  for (uint8_t mask : groups) {
    Instr in;
    in.op = name;
    in.mask = mask;
    in.sat = sat;
    for (const Lanes& l : operands) in.srcs.push_back(makeSrc(maskLanes(l, mask)));
    in.dst = dst;
    emit(std::move(in));
  }
  Comps out;
  for (unsigned i = 0; i < n; ++i) out.push_back(Comp{dst, uint8_t(i), false});
  if (!sat && (name == Op::Add || name == Op::Mul || name == Op::Mad || name == Op::Min || name == Op::Max))
    recordValues(name, args, out);
  return out;
}

namespace {

// What a scalar operation gives for x (rsq and log read |x|), and whether it may give an infinity
// for a finite operand (rcp and rsq of 0, log of 0, exp of 128).
float scalarValue(Op name, float x) {
  switch (name) {
    case Op::Rcp:
      return 1.f / x;
    case Op::Rsq:
      return 1.f / std::sqrt(std::fabs(x));
    case Op::Log:
      return std::log2(std::fabs(x));
    case Op::Exp:
      return std::exp2(x);
    default:
      return NAN;
  }
}
bool mayGiveInfinity(Op name) { return name == Op::Rcp || name == Op::Rsq || name == Op::Log || name == Op::Exp; }

}  // namespace

bool InstructionSelector::skippedValue(const Comp& c, float& v, bool& known) const {
  known = true;
  if (c.reg >= 0 && m_prog.file(c.reg) == RegFile::Literal) {
    v = m_prog.literalValue(c);
    return true;
  }
  const int key = c.reg * 4 + c.c;
  auto found = m_knownValues.find(key);
  if (found == m_knownValues.end()) {
    known = false;
    if (m_guard.block != m_block) return false;
    found = m_guard.skippedValues.find(key);
    if (found == m_guard.skippedValues.end()) return false;
  }
  v = c.neg ? -found->second : found->second;
  return true;
}

void InstructionSelector::recordValues(Op name, const std::vector<Comps>& args, const Comps& out) {
  if (m_profile.allows(Op::Cmp)) return;  // only guardOperand reads them, on profiles without cmp
  for (size_t i = 0; i < out.size(); ++i) {
    float x[3] = {};
    bool allKnown = true;
    for (size_t k = 0; k < args.size() && k < 3; ++k) {
      bool known = false;
      if (!skippedValue(args[k][args[k].size() == 1 ? 0 : i], x[k], known)) return;
      allKnown = allKnown && known;
    }
    float v = NAN;
    switch (name) {
      case Op::Add:
        v = x[0] + x[1];
        break;
      case Op::Mul:
        v = x[0] * x[1];
        break;
      case Op::Mad:
        v = x[0] * x[1] + x[2];
        break;
      case Op::Min:
        v = std::min(x[0], x[1]);
        break;
      case Op::Max:
        v = std::max(x[0], x[1]);
        break;
      default:
        v = scalarValue(name, x[0]);
    }
    if (!std::isfinite(v)) continue;
    (allKnown ? m_knownValues : m_guard.skippedValues)[out[i].reg * 4 + out[i].c] = v;
  }
}

// An operation that may give an infinity for a finite operand, in a block that may not run, on a
// profile without cmp: its operand is -1 where the block does not run (x * m - (1 - m), exact
// where m is 1, -0 added), so that the selection after the block, m * t + (f - m * f), never
// meets the infinity (0 * inf is NaN). An operand whose value there is known (a literal, or what
// the block computed from literals and guarded results) and gives a finite result needs none.
Comps InstructionSelector::guardOperand(Op name, const Comps& a) {
  if (m_here.always || !mayGiveInfinity(name) || m_profile.allows(Op::Cmp)) return a;
  const bool needed = std::any_of(a.begin(), a.end(), [&](const Comp& c) {
    float v = 0;
    bool known = false;
    return !skippedValue(c, v, known) || !std::isfinite(scalarValue(name, v));
  });
  if (!needed) return a;
  if (m_guard.block != m_block) {
    m_guard = Guard();
    m_guard.block = m_block;
    m_guard.cond = m_here.cond;
    m_guard.runs = mask(m_here.cond);
    m_guard.skipped = sub({literal(1.f)}, m_guard.runs);
  }
  const Comps guarded = mad(m_guard.runs, a, neg(m_guard.skipped));
  for (const Comp& c : guarded) m_guard.skippedValues[c.reg * 4 + c.c] = -1.f;
  return guarded;
}

Comps InstructionSelector::guardMask(const Value& cond) {
  const Value& g = m_guard.cond;
  if (m_guard.runs.empty() || cond.a != g.a || cond.b != g.b) return {};
  if (cond.cmp == g.cmp) return m_guard.runs;
  // The opposite comparison (inverse emits nothing for one).
  if (g.cmp != Cmp::MASK && cond.cmp == inverse(g).cmp) return m_guard.skipped;
  return {};
}

Comps InstructionSelector::scalarOp(Op name, const Comps& a0, const Comps* b) {
  if (!m_profile.allows(name)) cannotMap(opName(name));
  const Comps a = guardOperand(name, a0);
  const int dst = m_prog.newTemp();
  Comps out;
  for (size_t i = 0; i < a.size(); ++i) {
    // One instruction per value: a scalar already computed from the same operands is reused.
    const ScalarKey key{name, a[i], b ? (b->size() == 1 ? (*b)[0] : b->at(i)) : Comp{}};
    auto known = std::find_if(m_scalars.begin(), m_scalars.end(),
                              [&](const std::pair<ScalarKey, Comp>& k) { return k.first == key; });
    if (known != m_scalars.end()) {
      out.push_back(known->second);
      continue;
    }
    m_scalars.emplace_back(key, Comp{dst, uint8_t(i), false});
    Instr in;
    in.op = name;
    in.dst = dst;
    in.mask = uint8_t(1 << i);
    Lanes l;
    l.fill(a[i]);
    in.srcs.push_back(makeSrc(l));
    if (b) {
      l.fill(b->size() == 1 ? (*b)[0] : b->at(i));
      in.srcs.push_back(makeSrc(l));
    }
    emit(std::move(in));
    out.push_back(Comp{dst, uint8_t(i), false});
  }
  recordValues(name, {a}, out);
  return out;
}

// sin or cos: the angle reduced to [-pi, pi) (frac of x / 2pi + 1/2), then the Taylor series to
// the 13th (sin) or 12th (cos) power by Horner's rule in y^2 (error below 5e-4 over the range).
Comps InstructionSelector::sineOrCosine(const Comps& x, bool cosine) {
  const float pi = 3.14159265f;
  const Comps turns = mad(x, {literal(0.5f / pi)}, {literal(0.5f)});
  const Comps y = mad(frac(turns), {literal(2 * pi)}, {literal(-pi)});
  const Comps y2 = mul(y, y);
  // Coefficients of y^2k, highest first: sin / y and cos.
  static const float sinTerms[] = {
      1.f / 6227020800.f, -1.f / 39916800.f, 1.f / 362880.f, -1.f / 5040.f, 1.f / 120.f, -1.f / 6.f, 1.f};
  static const float cosTerms[] = {
      1.f / 479001600.f, -1.f / 3628800.f, 1.f / 40320.f, -1.f / 720.f, 1.f / 24.f, -1.f / 2.f, 1.f};
  const float* terms = cosine ? cosTerms : sinTerms;
  Comps sum = {literal(terms[0])};
  for (int k = 1; k < 7; ++k) sum = mad(sum, y2, {literal(terms[k])});
  return cosine ? sum : mul(sum, y);
}

// 1 / v: folded for literals, else one rcp per lane.
Comps InstructionSelector::reciprocal(const Comps& v) {
  if (m_prog.allLiterals(v)) {
    Comps r;
    for (const Comp& c : v) {
      const float x = m_prog.literalValue(c);
      if (x == 0.f) return rcp(v);
      r.push_back(literal(1.f / x));
    }
    return r;
  }
  return rcp(v);
}

Comps InstructionSelector::dots(const Comps& a, const std::vector<Comps>& rows) {
  const unsigned n = unsigned(a.size());
  if (n < 3 || rows.size() > 4) {
    Comps r;
    for (const Comps& row : rows) r.push_back(dot(a, row).at(0));
    return r;
  }
  const int dst = m_prog.newTemp();
  Comps r;
  for (size_t i = 0; i < rows.size(); ++i) {
    emit(Instr{n == 3 ? Op::Dp3 : Op::Dp4,
               dst,
               uint8_t(1 << i),
               false,
               {makeSrc(lanesOf(a, n)), makeSrc(lanesOf(rows[i], n))}});
    r.push_back(Comp{dst, uint8_t(i), false});
  }
  return r;
}

Comps InstructionSelector::dot(const Comps& a, const Comps& b) {
  const unsigned n = width(a, b);
  if (n == 1) return mul(a, b);
  if (n == 2) {
    const Comps p = mul(a, b);
    return add({p[0]}, {p[1]});
  }
  Instr in;
  in.op = n == 3 ? Op::Dp3 : Op::Dp4;
  in.mask = 1;
  in.srcs = {makeSrc(lanesOf(a, n)), makeSrc(lanesOf(b, n))};
  in.dst = m_prog.newTemp();
  const int dst = in.dst;
  emit(std::move(in));
  return {Comp{dst, 0, false}};
}

// A zero side leaves the other, as wide as the wider side (1 - (0, 0, 0) is (1, 1, 1)).
Comps InstructionSelector::sub(const Comps& a, const Comps& b) {
  if (m_prog.allLiteral(b, 0.f)) return smeared(a, width(a, b));
  if (m_prog.allLiteral(a, 0.f)) return neg(smeared(b, width(a, b)));
  return op(Op::Add, width(a, b), {a, neg(b)});
}

// a - b of two scalars, one of them computed at run time: made once, so that the tests of one
// value against another (a switch's selector against a literal, its products, a condition's mask
// and its opposite) share it.
Comps InstructionSelector::difference(const Comps& a, const Comps& b) {
  if (a.size() != 1 || b.size() != 1 ||
      (m_prog.file(a[0].reg) == RegFile::Literal && m_prog.file(b[0].reg) == RegFile::Literal) ||
      m_prog.isLiteral(a[0], 0.f) || m_prog.isLiteral(b[0], 0.f))
    return sub(a, b);
  const Comps negated = neg(b);
  return scalarOp(Op::Add, a, &negated);
}

Comps InstructionSelector::frac(const Comps& a) {
  if (m_profile.allows(Op::Frc)) return op(Op::Frc, unsigned(a.size()), {a});
  if (!m_profile.allows(Op::Expp)) cannotMap("frac");
  // expp writes the fractional part into .y.
  Comps out;
  for (const Comp& c : a) {
    const int dst = m_prog.newTemp();
    Lanes l;
    l.fill(c);
    emit(Instr{Op::Expp, dst, 2, false, {makeSrc(l)}});
    out.push_back(Comp{dst, 1, false});
  }
  return out;
}

// Conversion to an integer rounds toward zero: the whole part of |a| with a's sign. An exact
// integer quotient is whole already.
Comps InstructionSelector::truncate(const Comps& a) {
  if (holdsIntegerQuotient(a)) return a;
  const auto isLiteral = [&](const Comp& c) { return m_prog.file(c.reg) == RegFile::Literal; };
  if (m_prog.allLiterals(a)) {
    Comps r;
    for (const Comp& c : a) r.push_back(literal(std::trunc(m_prog.literalValue(c))));
    return r;
  }
  // Where the fraction is taken lane by lane (expp), literal lanes (an undefined one among them)
  // truncate now, and a lane equal to another is computed once.
  if (!m_profile.allows(Op::Frc)) {
    Comps computed;
    for (const Comp& c : a)
      if (!isLiteral(c) && std::find(computed.begin(), computed.end(), c) == computed.end()) computed.push_back(c);
    if (computed.size() < a.size()) {
      const Comps t = truncate(computed);
      Comps r;
      for (const Comp& c : a)
        r.push_back(isLiteral(c) ? literal(std::trunc(m_prog.literalValue(c)))
                                 : t[size_t(std::find(computed.begin(), computed.end(), c) - computed.begin())]);
      return r;
    }
  }
  const Comps m = absolute(a);
  const Comps whole = sub(m, frac(m));
  return select(Value::condition(Cmp::GE, a, {literal(0.f)}), whole, neg(whole));
}

namespace {

bool powerOfTwo(float v) {
  int e = 0;
  return std::isfinite(v) && v != 0.f && std::frexp(std::fabs(v), &e) == 0.5f;
}

}  // namespace

// x / y or x % y of integers held in floats: toward zero, the remainder with x's sign. The
// quotient of the magnitudes is estimated as floor(|x| * c), c about 1 / |y|, and set right by
// the remainder it leaves, r = |x| - q * |y| (exact for integers below 2^24). A run-time c is
// rcp(|y|), whose rounding and the product's can leave the estimate one below (at an exact
// multiple) or one above (near one, for |x| over 2^23): one more where r >= |y|, one less where
// r < 0. A literal c is 1 / |y| rounded up, so the estimate is never below and only one less is
// needed (where r < 0, possible for |x| over 2^22). The signs come last. Literals fold; a literal
// divisor that is a power of two divides exactly (its reciprocal is exact).
Comps InstructionSelector::integerDivision(const Comps& x, const Comps& y, bool remainder) {
  auto value = [&](const Comps& v, size_t i) { return m_prog.literalValue(v[v.size() == 1 ? 0 : i]); };
  const unsigned n = width(x, y);
  const bool literalY = m_prog.allLiterals(y);
  bool zero = false, powers = literalY;
  for (size_t i = 0; literalY && i < y.size(); ++i) {
    zero = zero || value(y, i) == 0.f;
    powers = powers && powerOfTwo(value(y, i));
  }
  // The estimate truncates x * c. With c = 1 / y rounded to nearest, an exact multiple can come
  // out one below (110 * rcp(110) is 0.99999994); a c of larger magnitude than 1 / y keeps every
  // multiple whole and is one above only near a multiple of y for |x| over 2^21. A literal y's is
  // rounded away from zero; a run-time one's is rcp(y) * (1 + 2^-22), which outweighs the
  // roundings of the reciprocal, the product and the estimate (2^-24 each).
  auto estimated = [&](bool roundedAway) {
    Comps c;
    if (!roundedAway || zero || powers)
      c = reciprocal(y);
    else if (literalY)
      for (size_t i = 0; i < y.size(); ++i) {
        const double exact = 1.0 / double(value(y, i));
        float away = float(exact);
        if (std::fabs(double(away)) < std::fabs(exact)) away = std::nextafter(away, exact < 0 ? -INFINITY : INFINITY);
        c.push_back(literal(away));
      }
    else
      c = mul(reciprocal(y), {literal(1.f + 0x1p-22f)});
    const Comps q = truncate(mul(x, c));
    return remainder ? sub(x, mul(y, q)) : q;
  };
  if (literalY && !zero && m_prog.allLiterals(x)) {
    // Folded as the estimate is where that is right (the literals it takes are the ones it
    // always took), else exactly.
    const Comps folded = estimated(false);
    Comps r;
    bool same = folded.size() == n;
    for (size_t i = 0; i < n; ++i) {
      const double a = value(x, i), b = value(y, i), q = std::trunc(a / b);
      r.push_back(literal(float(remainder ? a - q * b : q)));
      same = same && m_prog.literalValue(folded[i]) == m_prog.literalValue(r[i]);
    }
    return same ? folded : r;
  }
  if (zero || powers || m_prog.estimatedQuotients) return estimated(true);
  auto magnitude = [&](const Comps& v) {
    if (!m_prog.allLiterals(v)) return absolute(v);
    Comps m;
    for (size_t i = 0; i < v.size(); ++i) m.push_back(literal(std::fabs(value(v, i))));
    return m;
  };
  m_prog.exactQuotients = true;
  const Comps a = magnitude(x), b = magnitude(y);
  Comps c;
  if (literalY) {
    for (size_t i = 0; i < b.size(); ++i) {
      const double exact = 1.0 / double(value(b, i));
      float up = float(exact);
      if (double(up) < exact) up = std::nextafter(up, INFINITY);
      c.push_back(literal(up));
    }
  } else
    c = reciprocal(b);
  const Comps p = mul(a, c);
  const Comps whole = sub(p, frac(p));
  const Comps r = mad(neg(whole), b, a);
  const Comps one(n, literal(1.f)), none(n, literal(0.f)), minusOne(n, literal(-1.f));
  // The step: -1 where r < 0, 1 where r >= |y| (a run-time divisor), else 0.
  const Value negative = Value::condition(Cmp::GE, r, none);
  Comps step;
  if (m_profile.allows(Op::Cmp))
    step = literalY ? select(negative, none, minusOne)
                    : select(Value::condition(Cmp::GE, r, b), one, select(negative, none, minusOne));
  else
    step = literalY ? neg(mask(Value::condition(Cmp::LT, r, none)))
                    : sub(mask(Value::condition(Cmp::GE, r, b)), mask(Value::condition(Cmp::LT, r, none)));
  // What carries the result's sign: x for the remainder, x * y (x * sign(y) for a literal y) for
  // the quotient.
  Comps sign = x;
  if (!remainder && literalY) {
    sign.clear();
    for (size_t i = 0; i < n; ++i) {
      const Comp k = x[x.size() == 1 ? 0 : i];
      sign.push_back(value(y, i) > 0.f ? k : k.negated());
    }
  } else if (!remainder)
    sign = mul(x, y);
  const Comps m = remainder ? mad(neg(step), b, r) : add(whole, step);
  if (m_prog.allLiterals(sign)) {
    Comps out;
    for (size_t i = 0; i < n; ++i) out.push_back(value(sign, i) >= 0.f ? m[i] : m[i].negated());
    return out;
  }
  return select(Value::condition(Cmp::GE, sign, none), m, neg(m));
}

// The front end marks the float divisions of integers held in floats with this semantic.
bool InstructionSelector::integerQuotient(uint32_t id) const {
  const auto it = m_module.userSemantic.find(id);
  return it != m_module.userSemantic.end() && it->second == "integer quotient";
}

// Integer division of floats that hold integers; its lanes are integers, which truncation keeps.
Comps InstructionSelector::integerQuotientOf(const Comps& x, const Comps& y, bool remainder) {
  const Comps r = integerDivision(x, y, remainder);
  for (const Comp& c : r)
    if (m_prog.file(c.reg) != RegFile::Literal) m_integerQuotients.insert({c.reg, c.c});
  return r;
}

// The integer whose reciprocal, rounded to a float, each literal lane of `reciprocal` is (exactly
// one below 2^23 for each); false where a lane is no such reciprocal, and where every lane is the
// reciprocal of a power of two (exact: the product is the quotient, truncated as it was).
bool InstructionSelector::divisorOfReciprocal(const Comps& reciprocal, Comps& divisor) {
  divisor.clear();
  bool powers = true;
  for (const Comp& c : reciprocal) {
    if (m_prog.file(c.reg) != RegFile::Literal) return false;
    const float r = m_prog.literalValue(c);
    if (!std::isfinite(r) || r == 0.f) return false;
    const double y = std::nearbyint(1.0 / double(r));
    if (std::fabs(y) < 1.0 || std::fabs(y) >= 8388608.0 || float(1.0 / y) != r) return false;
    divisor.push_back(literal(float(y)));
    powers = powers && powerOfTwo(float(y));
  }
  return !divisor.empty() && !powers;
}

bool InstructionSelector::holdsIntegerQuotient(const Comps& a) const {
  return !a.empty() && std::all_of(a.begin(), a.end(), [&](const Comp& c) {
    return m_prog.file(c.reg) != RegFile::Literal && m_integerQuotients.count({c.reg, c.c}) > 0;
  });
}

// A scalar's absolute value is made once: each test of one difference (a mask and its opposite, a
// selection by it) reads it.
Comps InstructionSelector::absolute(const Comps& a) {
  const unsigned n = unsigned(a.size());
  if (m_profile.allows(Op::Abs)) return n == 1 ? scalarOp(Op::Abs, a) : op(Op::Abs, n, {a});
  if (m_profile.allows(Op::Cmp)) return op(Op::Cmp, n, {a, a, neg(a)});
  return op(Op::Max, n, {a, neg(a)});
}

Comps InstructionSelector::saturate(const Comps& a, uint32_t id) {
  if (m_profile.saturateModifier) {
    // Fold into the instruction that just produced a single-use value.
    if (!m_code.empty() && m_module.uses(id) <= 2) {
      Instr& last = m_code.back();
      bool fresh = !isTextureOp(last.op) && m_prog.isTemp(last.dst) && !isScalarResult(last.dst);
      for (size_t i = 0; fresh && i < a.size(); ++i)
        fresh = a[i].reg == last.dst && a[i].c == i && !a[i].neg && (last.mask & (1 << i));
      fresh = fresh && last.mask == uint8_t((1 << a.size()) - 1);
      for (size_t k = 0; fresh && k + 1 < m_code.size(); ++k) fresh = m_code[k].dst != last.dst;
      if (fresh) {
        last.sat = true;
        return a;
      }
    }
    return op(Op::Mov, unsigned(a.size()), {a}, true);
  }
  const Comps lo = op(Op::Max, unsigned(a.size()), {a, {literal(0.f)}});
  return op(Op::Min, unsigned(a.size()), {lo, {literal(1.f)}});
}

// min / max, or a comparison where the profile lacks them: cmp picks a where a - b >= 0.
Comps InstructionSelector::minOrMax(Op which, unsigned n, const Comps& a, const Comps& b) {
  if (m_profile.allows(which)) return op(which, n, {a, b});
  return which == Op::Min ? op(Op::Cmp, n, {sub(a, b), b, a}) : op(Op::Cmp, n, {sub(a, b), a, b});
}

Comps InstructionSelector::mask(const Value& cond) {
  if (cond.cmp == Cmp::MASK) return cond.a;
  const size_t n = std::max(cond.a.size(), cond.b.size());
  if (cond.a.size() != 1 || cond.b.size() > 1) return select(cond, Comps(n, literal(1.f)), Comps(n, literal(0.f)));
  const MaskKey key{cond.cmp, cond.a[0], cond.b.empty() ? Comp{} : cond.b[0]};
  const auto known = std::find_if(m_masks.begin(), m_masks.end(), [&](const auto& k) { return k.first == key; });
  if (known != m_masks.end()) return {known->second};
  const Comps r = select(cond, {literal(1.f)}, {literal(0.f)});
  if (r.size() == 1 && m_prog.isTemp(r[0].reg)) m_masks.emplace_back(key, r[0]);
  return r;
}

Comps InstructionSelector::select(const Value& cond, const Comps& t, const Comps& f) {
  const unsigned n = unsigned(std::max({t.size(), f.size(), cond.a.size(), cond.b.size()}));
  if (cond.kind != Value::Cond) fail("X3000", "internal error: select without a condition");
  // Lanes equal on both sides need no selection (a scalar condition only: a vector one pairs its
  // lanes with the values').
  if (cond.a.size() == 1 && cond.b.size() <= 1 && t.size() == f.size() && t.size() > 1) {
    Comps dt, df;
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i] != f[i]) {
        dt.push_back(t[i]);
        df.push_back(f[i]);
      }
    if (dt.empty()) return t;
    if (dt.size() < t.size()) {
      const Comps chosen = select(cond, dt, df);
      Comps r = t;
      for (size_t i = 0, k = 0; i < t.size(); ++i)
        if (t[i] != f[i]) r[i] = chosen[k++];
      return r;
    }
  }
  if (m_profile.allows(Op::Cmp)) {
    // cmp d, x, a, b: d = x >= 0 ? a : b.
    Comps x;
    bool swap = false;
    switch (cond.cmp) {
      case Cmp::GE:
        x = difference(cond.a, cond.b);
        break;
      case Cmp::LT:
        x = difference(cond.a, cond.b);
        swap = true;
        break;
      case Cmp::LE:
        x = difference(cond.b, cond.a);
        break;
      case Cmp::GT:
        x = difference(cond.b, cond.a);
        swap = true;
        break;
      // -|a - b| >= 0 only where a - b is 0: exact for every difference (a square, -(d * d),
      // vanishes below about 1e-19); a literal difference folds.
      case Cmp::EQ:
      case Cmp::NE: {
        const Comps d = difference(cond.a, cond.b);
        if (m_prog.allLiterals(d)) {
          for (const Comp& c : d) x.push_back(literal(std::fabs(m_prog.literalValue(c))).negated());
        } else
          x = neg(absolute(d));
        swap = cond.cmp == Cmp::NE;
        break;
      }
      case Cmp::MASK: {
        // A run-time scalar mask's test is made once for every selection by it.
        const Comps half = {literal(-0.5f)};
        x = cond.a.size() == 1 && !m_prog.allLiterals(cond.a) ? scalarOp(Op::Add, cond.a, &half) : add(cond.a, half);
        break;
      }
    }
    const Comps& chosen = swap ? f : t;
    const Comps& other = swap ? t : f;
    // A literal condition chooses at once, lane by lane, as cmp would.
    if (m_prog.allLiterals(x)) {
      Comps r;
      for (unsigned i = 0; i < n; ++i) {
        const Comps& arm = m_prog.literalValue(x[x.size() == 1 ? 0 : i]) >= 0 ? chosen : other;
        r.push_back(arm[arm.size() == 1 ? 0 : i]);
      }
      return r;
    }
    return op(Op::Cmp, n, {x, chosen, other});
  }
  // The arm the mask only subtracts from (f below) becomes NaN where it is an infinity and selected
  // (0 * inf): a literal arm, always finite, takes that place beside a computed one (the opposite
  // comparison costs the same).
  if (cond.cmp != Cmp::MASK && m_prog.allLiterals(t) && !m_prog.allLiterals(f)) return select(inverse(cond), f, t);
  // A block's guard (guardOperand) computed the mask already.
  Comps m = guardMask(cond);
  switch (m.empty() ? cond.cmp : Cmp::MASK) {
    case Cmp::GE:
      m = op(Op::Sge, n, {cond.a, cond.b});
      break;
    case Cmp::LT:
      m = op(Op::Slt, n, {cond.a, cond.b});
      break;
    case Cmp::LE:
      m = op(Op::Sge, n, {cond.b, cond.a});
      break;
    case Cmp::GT:
      m = op(Op::Slt, n, {cond.b, cond.a});
      break;
    case Cmp::EQ:
      m = mul(op(Op::Sge, n, {cond.a, cond.b}), op(Op::Sge, n, {cond.b, cond.a}));
      break;
    case Cmp::NE:
      m = add(op(Op::Slt, n, {cond.a, cond.b}), op(Op::Slt, n, {cond.b, cond.a}));
      break;
    case Cmp::MASK:
      if (m.empty()) m = cond.a;
      break;
  }
  // The mask m is exactly 0 or 1, so m * x and x - m * x are exact, and so is a sum with 0: the
  // selection is the selected value bit for bit where the other value is finite (else NaN, as
  // 0 * inf is) and, where f is selected, f is finite. m * (t - f) + f is so only where t - f is
  // exact, which literals show here.
  if (m_prog.allLiteral(t, 1.f) && m_prog.allLiteral(f, 0.f)) return smeared(m, n);
  if (m_prog.allLiteral(f, 0.f)) return mul(m, t);
  if (literalDifferenceExact(t, f)) return mad(m, sub(t, f), f);
  const Comps keptF = mad(neg(m), f, f);  // f where m is 0, 0 where it is 1
  if (m_prog.allLiteral(t, 0.f)) return keptF;
  return mad(m, t, keptF);
}

bool InstructionSelector::literalDifferenceExact(const Comps& t, const Comps& f) const {
  const size_t n = std::max(t.size(), f.size());
  for (size_t i = 0; i < n; ++i) {
    const Comp& a = t[t.size() == 1 ? 0 : i];
    const Comp& b = f[f.size() == 1 ? 0 : i];
    if (m_prog.file(a.reg) != RegFile::Literal || m_prog.file(b.reg) != RegFile::Literal) return false;
    const float x = m_prog.literalValue(a), y = m_prog.literalValue(b);
    const float d = x - y;
    if (!std::isfinite(d) || d + y != x) return false;
  }
  return true;
}

}  // namespace Hlsl
}  // namespace Driver3D
