// `==` and `!=` of bools (and bool vectors). A bool is a comparison or a 1/0 mask: a == b is b
// where a holds and !b where not, a cmp on a profile that has it; elsewhere, per lane, two masks
// are equal where their difference d is 0, so a != b is d * d and a == b is 1 - d * d, exact for 0
// and 1. A literal operand needs no arithmetic: compared with it, the other bool is itself or its
// opposite lane by lane.
#include "hlsl/instruction_selector.h"

namespace Driver3D {
namespace Hlsl {

Value InstructionSelector::boolEquality(const Value& a, const Value& b, bool equal) {
  auto isLiteral = [&](const Value& v) {
    if (v.cmp != Cmp::MASK) return false;
    for (const Comp& c : v.a)
      if (m_prog.file(c.reg) != RegFile::Literal) return false;
    return true;
  };
  auto lane = [](const Comps& v, size_t i) { return v[v.size() == 1 ? 0 : i]; };
  if (isLiteral(a) || isLiteral(b)) {
    const Value& known = isLiteral(b) ? b : a;
    const Value& other = isLiteral(b) ? a : b;
    const size_t lanes = other.cmp == Cmp::MASK ? other.a.size() : std::max(other.a.size(), other.b.size());
    const size_t n = std::max(lanes, known.a.size());
    // A lane compared with true under `==` (with false under `!=`) keeps the other bool.
    std::vector<bool> keeps;
    for (size_t i = 0; i < n; ++i) keeps.push_back((m_prog.literalValue(lane(known.a, i)) != 0.f) == equal);
    if (std::all_of(keeps.begin(), keeps.end(), [](bool k) { return k; }) && n == lanes) return other;
    if (std::none_of(keeps.begin(), keeps.end(), [](bool k) { return k; }) && n == lanes) return inverse(other);
    const Comps m = mask(other);
    const Comps inverted = sub({literal(1.f)}, m);
    Comps r;
    for (size_t i = 0; i < n; ++i) r.push_back(keeps[i] ? lane(m, i) : lane(inverted, i));
    return Value::condition(Cmp::MASK, r, {});
  }
  if (m_profile.allows(Op::Cmp)) {
    // d is 0.5 where b holds, -0.5 where not; cmp picks d where a holds, -d where not, and the
    // result holds where that is not negative. A comparison is tested as it is, unmasked.
    const size_t n = std::max({a.a.size(), a.b.size(), b.a.size(), b.b.size()});
    const Comps d =
        b.cmp == Cmp::MASK ? add(b.a, {literal(-0.5f)}) : select(b, Comps(n, literal(0.5f)), Comps(n, literal(-0.5f)));
    const Comps x = select(a, equal ? d : neg(d), equal ? neg(d) : d);
    return Value::condition(Cmp::GE, x, Comps(x.size(), literal(0.f)));
  }
  const Comps ma = mask(a), mb = mask(b);
  const Comps d = sub(ma, mb);
  return Value::condition(Cmp::MASK, equal ? mad(neg(d), d, {literal(1.f)}) : mul(d, d), {});
}

}  // namespace Hlsl
}  // namespace Driver3D
