// Instruction selection, extended instructions: the GLSL.std.450 set the front end spells HLSL's
// intrinsics with, each built from the operations the profile has (acos and asin by a polynomial,
// sin, cos and tan by the series of sineOrCosine), and the determinant of a square matrix.
#include "hlsl/instruction_selector.h"

#include <spirv/unified1/GLSL.std.450.h>

#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Driver3D {
namespace Hlsl {

// ---------------------------------------------------------------- extended instructions

void InstructionSelector::extInst(uint32_t id, uint32_t resultType, uint32_t inst, const uint32_t* args, unsigned n) {
  auto arg = [&](unsigned i) -> const Comps& {
    if (i >= n) fail("X3000", "internal error: missing operand");
    return val(args[i]).comps;
  };
  const unsigned width = m_module.compCount(resultType);
  Comps r;
  switch (inst) {
    // Integers are held in floats: their abs, min and max are the floats'.
    case GLSLstd450FAbs:
    case GLSLstd450SAbs:
      r = absolute(arg(0));
      break;
    case GLSLstd450Fract:
      r = frac(arg(0));
      break;
    case GLSLstd450Floor:
      r = sub(arg(0), frac(arg(0)));
      break;
    case GLSLstd450Trunc:
      r = truncate(arg(0));
      break;
    case GLSLstd450Sqrt:
      r = sqrt(arg(0));
      break;
    case GLSLstd450InverseSqrt:
      r = scalarOp(Op::Rsq, arg(0));
      break;
    case GLSLstd450Exp2:
      r = scalarOp(Op::Exp, arg(0));
      break;
    case GLSLstd450Log2:
      r = scalarOp(Op::Log, arg(0));
      break;
    case GLSLstd450Exp:
      r = scalarOp(Op::Exp, mul(arg(0), {literal(1.44269504f)}));
      break;
    case GLSLstd450Log:
      r = mul(scalarOp(Op::Log, arg(0)), {literal(0.693147181f)});
      break;
    case GLSLstd450Pow:
      if (m_profile.allows(Op::Pow))
        r = scalarOp(Op::Pow, arg(0), &arg(1));
      else if (m_profile.allows(Op::Exp))
        r = scalarOp(Op::Exp, mul(scalarOp(Op::Log, arg(0)), arg(1)));
      else
        cannotMap("pow");
      break;
    case GLSLstd450FMin:
    case GLSLstd450NMin:
    case GLSLstd450SMin:
    case GLSLstd450UMin:
      r = minOrMax(Op::Min, width, arg(0), arg(1));
      break;
    case GLSLstd450FMax:
    case GLSLstd450NMax:
    case GLSLstd450SMax:
    case GLSLstd450UMax:
      r = minOrMax(Op::Max, width, arg(0), arg(1));
      break;
    case GLSLstd450FClamp:
    case GLSLstd450NClamp:
      if (m_prog.allLiteral(arg(1), 0.f) && m_prog.allLiteral(arg(2), 1.f))
        r = saturate(arg(0), args[0]);
      else
        r = op(Op::Min, width, {op(Op::Max, width, {arg(0), arg(1)}), arg(2)});
      break;
    case GLSLstd450FMix:
      if (m_profile.allows(Op::Lrp))
        r = op(Op::Lrp, width, {arg(2), arg(1), arg(0)});
      else
        r = mad(arg(2), sub(arg(1), arg(0)), arg(0));
      break;
    case GLSLstd450Fma:
      r = mad(arg(0), arg(1), arg(2));
      break;
    case GLSLstd450Sin:
    case GLSLstd450Cos:
      r = sineOrCosine(arg(0), inst == GLSLstd450Cos);
      break;
    case GLSLstd450Tan:
      r = mul(sineOrCosine(arg(0), false), reciprocal(sineOrCosine(arg(0), true)));
      break;
    case GLSLstd450Acos:
    case GLSLstd450Asin: {
      // acos |x| ~ sqrt(1 - |x|) * (1.5707288 - 0.2121144 |x| + 0.0742610 x^2 - 0.0187293 |x|^3)
      // (error under 7e-5); acos x = pi - acos |x| for x < 0; asin x = pi / 2 - acos x.
      const Comps& x = arg(0);
      const Comps a = absolute(x);
      Comps poly = mad(a, {literal(-0.0187293f)}, {literal(0.0742610f)});
      poly = mad(poly, a, {literal(-0.2121144f)});
      poly = mad(poly, a, {literal(1.5707288f)});
      const Comps root = sqrt(sub({literal(1.f)}, a));
      const Comps positive = mul(root, poly);
      Value negative;
      negative.kind = Value::Cond;
      negative.cmp = Cmp::LT;
      negative.a = x;
      negative.b = {literal(0.f)};
      r = select(negative, sub({literal(3.14159265f)}, positive), positive);
      if (inst == GLSLstd450Asin) r = sub({literal(1.57079633f)}, r);
      break;
    }
    case GLSLstd450SmoothStep: {
      // t = saturate((x - e0) / (e1 - e0)); t * t * (3 - 2 * t)
      const Comps t = saturate(mul(sub(arg(2), arg(0)), reciprocal(sub(arg(1), arg(0)))), 0);
      r = mul(mul(t, t), mad(t, {literal(-2.f)}, {literal(3.f)}));
      break;
    }
    case GLSLstd450Step: {
      Value c;
      c.kind = Value::Cond;
      c.cmp = Cmp::GE;
      c.a = arg(1);
      c.b = arg(0);
      r = mask(c);
      break;
    }
    case GLSLstd450Normalize:
      r = normalize(arg(0));
      break;
    case GLSLstd450Length:
      r = arg(0).size() == 1 ? absolute(arg(0)) : sqrt(dot(arg(0), arg(0)));
      break;
    case GLSLstd450Distance: {
      const Comps d = sub(arg(0), arg(1));
      r = sqrt(dot(d, d));
      break;
    }
    case GLSLstd450Cross: {
      const Comps& a = arg(0);
      const Comps& b = arg(1);
      // a.yzx * b.zxy - a.zxy * b.yzx
      const Comps t = mul({a[2], a[0], a[1]}, {b[1], b[2], b[0]});
      r = mad({a[1], a[2], a[0]}, {b[2], b[0], b[1]}, neg(t));
      break;
    }
    case GLSLstd450Reflect: {
      const Comps d = dot(arg(1), arg(0));
      r = mad(neg(add(d, d)), arg(1), arg(0));
      break;
    }
    case GLSLstd450Refract: {
      const Comps& i = arg(0);
      const Comps& nrm = arg(1);
      const Comps& eta = arg(2);
      const Comps d = dot(nrm, i);
      const Comps t = mad(neg(d), d, {literal(1.f)});
      const Comps k = mad(neg(mul(eta, eta)), t, {literal(1.f)});
      const Comps q = mad(eta, d, sqrt(k));
      const Comps v = mad(neg(q), nrm, mul(eta, i));
      Value c;
      c.kind = Value::Cond;
      c.cmp = Cmp::GE;
      c.a = k;
      c.b = {literal(0.f)};
      r = select(c, v, Comps(v.size(), literal(0.f)));
      break;
    }
    case GLSLstd450Determinant:
      if (n < 1) fail("X3000", "internal error: missing operand");
      r = determinant(val(args[0]));
      break;
    default:
      fail("X3000",
           "intrinsic not supported by the Direct3D 9 translator (GLSL.std.450 #" + std::to_string(inst) + ")");
  }
  Value v;
  v.kind = Value::Vec;
  v.comps = r;
  m_values[id] = v;
}

// The determinant of a square matrix, from its columns or its rows, whichever lie in fewer
// registers (a matrix and its transpose have the same one, and an operation reads a whole register
// in one swizzle): 2x2 a0 b1 - b0 a1; 3x3 a . (b x c); 4x4 the Laplace expansion over the first
// two columns, the sum of each 2x2 minor of columns a, b times the complementary minor of columns
// c, d, signed by its rows: the minors of rows (0,1) (0,2) (0,3) (1,2) in one operation, (1,3)
// (2,3) in another.
Comps InstructionSelector::determinant(const Value& v) {
  if (v.kind == Value::Vec && v.comps.size() == 1) return v.comps;  // a 1x1 matrix is a scalar here
  const size_t n = v.cols.size();
  if (v.kind != Value::Mat || n < 2 || n > 4) fail("X3000", "internal error: determinant of a non-square matrix");
  for (const Comps& col : v.cols)
    if (col.size() != n) fail("X3000", "internal error: determinant of a non-square matrix");
  std::vector<Comps> rows(n);
  for (const Comps& col : v.cols)
    for (size_t r = 0; r < n; ++r) rows[r].push_back(col[r]);
  auto registersSpanned = [](const std::vector<Comps>& vectors) {
    size_t count = 0;
    for (const Comps& c : vectors) {
      std::set<int> regs;
      for (const Comp& e : c) regs.insert(e.reg);
      count += regs.size();
    }
    return count;
  };
  const std::vector<Comps>& m = registersSpanned(rows) < registersSpanned(v.cols) ? rows : v.cols;
  const Comps &a = m[0], &b = m[1];
  if (n == 2) return mad({a[0]}, {b[1]}, neg(mul({b[0]}, {a[1]})));
  if (n == 3) {
    const Comps& c = m[2];
    const Comps bc = mad({b[1], b[2], b[0]}, {c[2], c[0], c[1]}, neg(mul({b[2], b[0], b[1]}, {c[1], c[2], c[0]})));
    return dot(a, bc);
  }
  // Minors of columns p, q over the row pairs (i[k], j[k]).
  auto minors = [&](const Comps& p, const Comps& q, std::initializer_list<std::pair<int, int>> rows) {
    Comps pi, qj, pj, qi;
    for (const auto& r : rows) {
      pi.push_back(p[size_t(r.first)]);
      qj.push_back(q[size_t(r.second)]);
      pj.push_back(p[size_t(r.second)]);
      qi.push_back(q[size_t(r.first)]);
    }
    return mad(pi, qj, neg(mul(pj, qi)));
  };
  const Comps &c = m[2], &d = m[3];
  const Comps s = minors(a, b, {{0, 1}, {0, 2}, {0, 3}, {1, 2}});
  const Comps s2 = minors(a, b, {{1, 3}, {2, 3}});
  const Comps t = minors(c, d, {{0, 1}, {0, 2}, {0, 3}, {1, 2}});
  const Comps t2 = minors(c, d, {{1, 3}, {2, 3}});
  // Complements: (0,1)-(2,3) +, (0,2)-(1,3) -, (0,3)-(1,2) +, (1,2)-(0,3) +, (1,3)-(0,2) -, (2,3)-(0,1) +.
  Comps r = dot(s, {t2[1], t2[0].negated(), t[3], t[2]});
  r = mad({s2[0]}, {t[1].negated()}, r);
  return mad({s2[1]}, {t[0]}, r);
}

}  // namespace Hlsl
}  // namespace Driver3D
