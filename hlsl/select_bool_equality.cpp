// `==` and `!=` of bools (and bool vectors). A bool is a comparison or a 1/0 mask: per lane, two
// masks are equal where their difference d is 0, so a != b is d * d and a == b is 1 - d * d,
// exact for 0 and 1; a profile with cmp compares the masks as it compares any operands, which
// costs one instruction less wherever the result is read. A literal operand needs no arithmetic:
// compared with it, the other bool is itself or its opposite lane by lane.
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
  const Comps ma = mask(a), mb = mask(b);
  if (m_profile.allows(Op::Cmp)) return Value::condition(equal ? Cmp::EQ : Cmp::NE, ma, mb);
  const Comps d = sub(ma, mb);
  return Value::condition(Cmp::MASK, equal ? mad(neg(d), d, {literal(1.f)}) : mul(d, d), {});
}

}  // namespace Hlsl
}  // namespace Driver3D
