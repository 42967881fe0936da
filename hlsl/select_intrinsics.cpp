// Instruction selection, extended instructions: the GLSL.std.450 set the front end spells HLSL's
// intrinsics with, each built from the operations the profile has (acos and asin, atan and atan2
// by polynomials, sin, cos and tan by the series of sineOrCosine, the hyperbolic functions and
// frexp through exp and log), and the determinant of a square matrix.
#include "hlsl/instruction_selector.h"

#include <spirv/unified1/GLSL.std.450.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Driver3D {
namespace Hlsl {

// ---------------------------------------------------------------- extended instructions

namespace {

// The HLSL intrinsic each extended instruction comes from, named where a profile cannot compute it.
const std::pair<GLSLstd450, const char*> kIntrinsicNames[] = {
    {GLSLstd450Round, "round"},
    {GLSLstd450Trunc, "trunc"},
    {GLSLstd450FAbs, "abs"},
    {GLSLstd450SAbs, "abs"},
    {GLSLstd450FSign, "sign"},
    {GLSLstd450SSign, "sign"},
    {GLSLstd450Floor, "floor"},
    {GLSLstd450Ceil, "ceil"},
    {GLSLstd450Fract, "frac"},
    {GLSLstd450Radians, "radians"},
    {GLSLstd450Degrees, "degrees"},
    {GLSLstd450Sin, "sin"},
    {GLSLstd450Cos, "cos"},
    {GLSLstd450Tan, "tan"},
    {GLSLstd450Asin, "asin"},
    {GLSLstd450Acos, "acos"},
    {GLSLstd450Atan, "atan"},
    {GLSLstd450Sinh, "sinh"},
    {GLSLstd450Cosh, "cosh"},
    {GLSLstd450Tanh, "tanh"},
    {GLSLstd450Atan2, "atan2"},
    {GLSLstd450Pow, "pow"},
    {GLSLstd450Exp, "exp"},
    {GLSLstd450Log, "log"},
    {GLSLstd450Exp2, "exp2"},
    {GLSLstd450Log2, "log2"},
    {GLSLstd450Sqrt, "sqrt"},
    {GLSLstd450InverseSqrt, "rsqrt"},
    {GLSLstd450Determinant, "determinant"},
    {GLSLstd450Modf, "modf"},
    {GLSLstd450ModfStruct, "modf"},
    {GLSLstd450FMin, "min"},
    {GLSLstd450SMin, "min"},
    {GLSLstd450UMin, "min"},
    {GLSLstd450FMax, "max"},
    {GLSLstd450SMax, "max"},
    {GLSLstd450UMax, "max"},
    {GLSLstd450FClamp, "clamp"},
    {GLSLstd450SClamp, "clamp"},
    {GLSLstd450UClamp, "clamp"},
    {GLSLstd450FMix, "lerp"},
    {GLSLstd450Step, "step"},
    {GLSLstd450SmoothStep, "smoothstep"},
    {GLSLstd450Fma, "mad"},
    {GLSLstd450FrexpStruct, "frexp"},
    {GLSLstd450Length, "length"},
    {GLSLstd450Distance, "distance"},
    {GLSLstd450Cross, "cross"},
    {GLSLstd450Normalize, "normalize"},
    {GLSLstd450FaceForward, "faceforward"},
    {GLSLstd450Reflect, "reflect"},
    {GLSLstd450Refract, "refract"},
};

// Every float of this magnitude or more is whole (2^23): its frac is 0.
constexpr float kWhole = 8388608.f;
constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kSmallestNormal = std::numeric_limits<float>::min();

const char* intrinsicName(uint32_t inst) {
  for (const auto& n : kIntrinsicNames)
    if (uint32_t(n.first) == inst) return n.second;
  return nullptr;
}

}  // namespace

// An operation the profile lacks is refused naming the intrinsic that needed it.
void InstructionSelector::extInst(uint32_t id, uint32_t resultType, uint32_t inst, const uint32_t* args, unsigned n) {
  try {
    extInstSelected(id, resultType, inst, args, n);
  } catch (const Failure& f) {
    const char* name = intrinsicName(inst);
    const size_t open = f.message.rfind('('), close = f.message.rfind(')');
    if (f.code != "X4532" || !name || open == std::string::npos || close < open) throw;
    fail("X4532", f.message + ": intrinsic '" + name + "' needs " + f.message.substr(open + 1, close - open - 1));
  }
}

void InstructionSelector::extInstSelected(uint32_t id, uint32_t resultType, uint32_t inst, const uint32_t* args,
                                          unsigned n) {
  auto arg = [&](unsigned i) -> const Comps& {
    if (i >= n) fail("X3000", "internal error: missing operand");
    return val(args[i]).comps;
  };
  const unsigned width = m_module.compCount(resultType);
  const auto zero = [this] { return Comps{literal(0.f)}; };
  // |v| of literals folded, else computed.
  const auto magnitude = [&](const Comps& v) {
    if (!m_prog.allLiterals(v)) return absolute(v);
    Comps m;
    for (const Comp& c : v) m.push_back(literal(std::fabs(m_prog.literalValue(c))));
    return m;
  };
  // e^x, as exp2 of x log2(e).
  auto naturalExp = [&](const Comps& x) { return scalarOp(Op::Exp, mul(x, {literal(1.44269504f)})); };
  Comps r;
  Value result;  // a structure's members (frexp, modf), as the columns of a matrix value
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
    // round: halves go up (-2.5 -> -2), as the platform's floor(x + 0.5) does; computed as
    // floor(x) + (frac(x) >= 0.5), exact for every float (x + 0.5 rounds where x is 2^23 or more,
    // or just under 0.5).
    case GLSLstd450Round: {
      const Comps f = frac(arg(0));
      r = add(sub(arg(0), f), mask(Value::condition(Cmp::GE, f, {literal(0.5f)})));
      break;
    }
    // ceil: x + frac(-x), frac's operand held within 2^23 either way (a whole number there), so
    // that an infinite x keeps its value (the frac of an infinity is NaN).
    case GLSLstd450Ceil: {
      const Comps& x = arg(0);
      const unsigned n = unsigned(x.size());
      const Comps held = minOrMax(Op::Min, n, minOrMax(Op::Max, n, neg(x), {literal(-kWhole)}), {literal(kWhole)});
      r = add(x, frac(held));
      break;
    }
    // Integers are held in floats: their sign is the floats'. (x > 0) - (x < 0), 0 at 0.
    case GLSLstd450FSign:
    case GLSLstd450SSign: {
      const Comps& x = arg(0);
      if (m_profile.allows(Op::Cmp))
        r = select(Value::condition(Cmp::LT, x, zero()), Comps(x.size(), literal(-1.f)),
                   mask(Value::condition(Cmp::GT, x, zero())));
      else
        r = sub(mask(Value::condition(Cmp::GT, x, zero())), mask(Value::condition(Cmp::LT, x, zero())));
      break;
    }
    case GLSLstd450Radians:
      r = mul(arg(0), {literal(0.0174532925f)});
      break;
    case GLSLstd450Degrees:
      r = mul(arg(0), {literal(57.2957795f)});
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
    case GLSLstd450SClamp:
    case GLSLstd450UClamp:
      if (m_prog.allLiteral(arg(1), 0.f) && m_prog.allLiteral(arg(2), 1.f))
        r = saturate(arg(0), args[0]);
      else
        r = minOrMax(Op::Min, width, minOrMax(Op::Max, width, arg(0), arg(1)), arg(2));  // ps_1_4: by cmp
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
    case GLSLstd450Atan:
    case GLSLstd450Atan2: {
      // The angle of (x, y) from t = min(|x|, |y|) / max(|x|, |y|) in [0, 1]: atan t ~ t p(t^2),
      // p of degree 5 (error under 1e-5 rad), then pi/2 - a where |y| > |x|, pi - a where x < 0,
      // -a where y < 0. atan y is the angle of (1, y). A zero denominator (atan2(0, 0)) reads
      // the smallest normal float instead: the angle is then 0.
      const Comps& y = arg(0);
      const bool two = inst == GLSLstd450Atan2;
      const Comps one = {literal(1.f)};
      const Comps ax = two ? absolute(arg(1)) : one;
      const Comps ay = absolute(y);
      const Comps lo = minOrMax(Op::Min, width, ax, ay);
      Comps hi = minOrMax(Op::Max, width, ax, ay);
      if (two) hi = minOrMax(Op::Max, width, hi, {literal(1.17549435e-38f)});
      const Comps t = mul(lo, reciprocal(hi));
      const Comps t2 = mul(t, t);
      static const float terms[] = {-0.013480470f, 0.057477314f,  -0.121239071f,
                                    0.195635925f,  -0.332994597f, 0.999995630f};
      Comps p = {literal(terms[0])};
      for (size_t k = 1; k < sizeof terms / sizeof terms[0]; ++k) p = mad(p, t2, {literal(terms[k])});
      Comps a = mul(p, t);
      a = select(Value::condition(Cmp::GT, ay, ax), sub({literal(1.57079633f)}, a), a);
      if (two) a = select(Value::condition(Cmp::LT, arg(1), zero()), sub({literal(3.14159265f)}, a), a);
      r = select(Value::condition(Cmp::LT, y, zero()), neg(a), a);
      break;
    }
    // From h = e^|x| / 2 (exp2 of |x| log2(e) - 1, finite up to the largest result): cosh
    // h + 1/4h, sinh h - 1/4h with x's sign; so each is finite wherever its value is (e^x alone
    // overflows from 88.7 and vanishes below -87.3) and infinite beyond. tanh 1 - 2 / (e^2x + 1)
    // goes to 1 and -1 where e^2x overflows or vanishes.
    case GLSLstd450Sinh:
    case GLSLstd450Cosh: {
      const Comps& x = arg(0);
      const Comps h = scalarOp(Op::Exp, mad(magnitude(x), {literal(1.44269504f)}, {literal(-1.f)}));
      const Comps quarter = rcp(h);
      if (inst == GLSLstd450Cosh) {
        r = mad(quarter, {literal(0.25f)}, h);
        break;
      }
      const Comps size = mad(quarter, {literal(-0.25f)}, h);
      const Value nonNegative = Value::condition(Cmp::GE, x, zero());
      if (m_prog.allLiterals(x)) {
        for (size_t i = 0; i < x.size(); ++i) r.push_back(m_prog.literalValue(x[i]) >= 0 ? size[i] : size[i].negated());
      } else if (m_profile.allows(Op::Cmp))
        r = select(nonNegative, size, neg(size));
      else
        r = mul(size, select(nonNegative, Comps(x.size(), literal(1.f)), Comps(x.size(), literal(-1.f))));
      break;
    }
    case GLSLstd450Tanh: {
      const Comps e2 = naturalExp(add(arg(0), arg(0)));
      r = mad({literal(-2.f)}, rcp(add(e2, {literal(1.f)})), {literal(1.f)});
      break;
    }
    // HLSL's faceforward is -n sign(dot(i, ng)): n where i and ng point apart, 0 where they
    // are perpendicular.
    case GLSLstd450FaceForward: {
      const Comps d = dot(arg(1), arg(2));
      const Comps& n0 = arg(0);
      const Comps away = select(Value::condition(Cmp::GT, d, zero()), neg(n0), Comps(n0.size(), literal(0.f)));
      r = select(Value::condition(Cmp::LT, d, zero()), n0, away);
      break;
    }
    // modf: the fraction and the whole part (toward zero), both with x's sign. From |x|: the
    // fraction frac(min(|x|, 2^23)), the whole part |x| less it, so that an infinity is whole with
    // a fraction of 0 (x less its whole part would be NaN). Literals and exact integer quotients
    // truncate as they are. The front end asks for both parts as a structure (ModfStruct); the
    // form that stores the whole part through a pointer (Modf) is taken too.
    case GLSLstd450Modf:
    case GLSLstd450ModfStruct: {
      const bool toPointer = inst == GLSLstd450Modf;
      if (toPointer && n < 2) fail("X3000", "internal error: missing operand");
      const Comps& x = arg(0);
      const unsigned lanes = unsigned(x.size());
      Value w;
      w.kind = Value::Vec;
      if (m_prog.allLiterals(x) || holdsIntegerQuotient(x)) {
        w.comps = truncate(x);
        r = sub(x, w.comps);
      } else {
        const Comps m = absolute(x);
        const Comps f = frac(minOrMax(Op::Min, lanes, m, {literal(kWhole)}));
        const Value nonNegative = Value::condition(Cmp::GE, x, zero());
        if (m_profile.allows(Op::Cmp)) {
          const Comps whole = sub(m, f);
          w.comps = select(nonNegative, whole, neg(whole));
          r = select(nonNegative, f, neg(f));
        } else {
          // The sign as a factor of 1 or -1 (exact), shared by both parts; the whole part as
          // |x| s - f s, exact as |x| - f is, so that f (its lanes apart in expp's .y) is gathered once.
          const Comps sign = select(nonNegative, Comps(lanes, literal(1.f)), Comps(lanes, literal(-1.f)));
          r = mul(f, sign);
          w.comps = mad(m, sign, neg(r));
        }
      }
      if (toPointer) {
        store(pointer(args[1]), w);
      } else {
        result.kind = Value::Mat;
        result.cols = {r, w.comps};
      }
      break;
    }
    // frexp: x = m 2^e with 0.5 <= |m| < 1, e = floor(log2 |x|) + 1 corrected by one step either
    // way where log2 rounds across an integer; (x, 0) at 0 and at an infinity, as C gives. |x| is
    // read within [smallest normal, largest float], so that e stays finite; 0 and the infinities
    // are where that reading differs from |x|. Where the profile selects by arithmetic, an
    // unselected NaN or infinity would make the selection NaN: m is then computed from x held
    // within the float range too, and x is the arm its mask multiplies by 1.
    case GLSLstd450FrexpStruct: {
      const Comps& x = arg(0);
      const unsigned lanes = unsigned(x.size());  // the result is a structure
      const bool selects = m_profile.allows(Op::Cmp);
      const Comps ax = absolute(x);
      const Comps a =
          minOrMax(Op::Min, lanes, minOrMax(Op::Max, lanes, ax, {literal(kSmallestNormal)}), {literal(kLargest)});
      const Comps held =
          selects ? x
                  : minOrMax(Op::Min, lanes, minOrMax(Op::Max, lanes, x, {literal(-kLargest)}), {literal(kLargest)});
      const Comps l = scalarOp(Op::Log, a);
      Comps e = add(sub(l, frac(l)), {literal(1.f)});
      Comps m = mul(held, scalarOp(Op::Exp, neg(e)));
      const Comps am = absolute(m);
      const Value tooBig = Value::condition(Cmp::GE, am, {literal(1.f)});
      const Value tooSmall = Value::condition(Cmp::LT, am, {literal(0.5f)});
      m = select(tooBig, mul(m, {literal(0.5f)}), select(tooSmall, add(m, m), m));
      e = select(tooBig, add(e, {literal(1.f)}), select(tooSmall, add(e, {literal(-1.f)}), e));
      // -|a - |x||: 0 where x is read as it is, negative at 0 and at the infinities (folded for
      // literals).
      Comps same;
      if (m_prog.allLiterals(x)) {
        for (const Comp& c : x) {
          const float v = std::fabs(m_prog.literalValue(c));
          same.push_back(literal(std::fabs(std::min(std::max(v, kSmallestNormal), kLargest) - v)).negated());
        }
      } else
        same = neg(absolute(sub(a, ax)));
      result.kind = Value::Mat;
      if (selects) {
        const Value ordinary = Value::condition(Cmp::GE, same, zero());
        result.cols = {select(ordinary, m, x), select(ordinary, e, Comps(lanes, literal(0.f)))};
      } else {
        Value special;
        special.kind = Value::Cond;
        special.cmp = Cmp::MASK;
        special.a = mask(Value::condition(Cmp::LT, same, zero()));
        result.cols = {select(special, x, m), select(special, Comps(lanes, literal(0.f)), e)};
      }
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
  if (result.kind == Value::Mat) {
    m_values[id] = result;
    return;
  }
  Value v;
  v.kind = Value::Vec;
  v.comps = r;
  m_values[id] = v;
}

// isnan and isinf from comparisons, every one of which a NaN fails: cmp (x >= 0 ? a : b) takes
// b, sge and slt give 0. Where cmp selects, x < 0 and x > 0 are its swapped arms, so both masks
// are 1 at NaN; |x| > the largest float holds at infinity and at NaN.
Comps InstructionSelector::nonFinite(bool nan, const Comps& x) {
  const Comps zero = {literal(0.f)};
  const Comps beyond = mask(Value::condition(Cmp::GT, absolute(x), {literal(3.40282347e38f)}));
  if (m_profile.allows(Op::Cmp)) {
    const Comps isNan = mul(mask(Value::condition(Cmp::LT, x, zero)), mask(Value::condition(Cmp::GT, x, zero)));
    return nan ? isNan : sub(beyond, isNan);
  }
  if (!nan) return beyond;
  return sub({literal(1.f)}, add(mask(Value::condition(Cmp::GE, x, zero)), mask(Value::condition(Cmp::LT, x, zero))));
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
