// Evaluates a program tree by HLSL's rules: operators per component, the usual arithmetic
// conversions (bool as int, then int < uint < half < float), integer division and remainders
// truncated toward zero with the dividend's sign, conversions to integers truncated toward zero,
// comparisons giving bools, bools 0 or 1. Each component also records whether it is exact (equal
// to the result of exact arithmetic): only an inexact value near an edge makes the device's answer
// a matter of rounding.
#include "hlsl/tests/reference_eval.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <stdexcept>

namespace HlslReference {
namespace {

struct Num {
  float f = 0;
  bool exact = true;
  bool constant = false;  // computed from the program's literals alone: the compiler folds it
  float terms = 0;        // of a sum, remainder or difference-like intrinsic: its largest term's magnitude
};

struct Value {
  Type type;
  std::vector<Num> c;
  int structure = -1;  // a whole structure's leaves, one after another
};

// A program without a reference value.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A quotient by 0 (or log of a value not above 0) on a path the run does not take: its value is
// infinite or NaN, which vs_1_1's selection by products carries into the result. The compiler
// keeps the operand of a quotient, exp or log finite there; an overflow of + - * or a quotient of
// an infinite operand it cannot keep out of vs_1_1's products: `unguarded`.
struct NonFinite : Refused {
  explicit NonFinite(bool unguardedValue = false) : Refused("not finite"), unguarded(unguardedValue) {}
  bool unguarded;
};

// Whether a path the run does not take is being evaluated (see Evaluator::shadow).
thread_local int t_shadow = 0;

// Refuses the program, but on a path not taken, whose value only has to be finite.
void refuse(const char* why) {
  if (!t_shadow) throw Refused(why);
}

struct Slot {
  Type type;
  int structure = -1;
  std::vector<Num> data;
};

struct Place {
  Slot* slot = nullptr;
  std::vector<unsigned> offsets;
  Type type;
  int structure = -1;
};

// A variable set for a scope, restored however the scope ends.
template <typename T>
struct Setting {
  Setting(T& variable, T value) : v(variable), saved(variable) { v = value; }
  ~Setting() { v = saved; }
  T& v;
  T saved;
};

// Whether the program being evaluated allows values beyond [-kRange, kRange] and tiny ones (set
// for one evaluation).
thread_local bool t_wide = false;

// Whether the program allows values at float32's limits (set for one evaluation), and whether an
// infinity may stand where it is computed now (under isinf, isfinite or isnan).
thread_local bool t_limits = false;
thread_local int t_infinite = 0;

// The significant bits of f: those between its highest and lowest set bit.
int significantBits(float f) {
  if (f == 0 || !std::isfinite(f)) return 0;
  int e = 0;
  auto m = (unsigned long)std::ldexp(double(std::frexp(std::fabs(f), &e)), 24);
  int bits = 24;
  while (m && !(m & 1)) {
    m >>= 1;
    --bits;
  }
  return bits;
}

bool nearEdge(const Num& x, float edge) {
  return !x.exact && std::fabs(x.f - edge) < Limits::kEdge * std::max(1.f, std::fabs(edge));
}

bool powerOfTwo(float y) {
  int e = 0;
  return std::frexp(std::fabs(y), &e) == 0.5f;
}

// A value the profiles hold to the precision the comparison needs: within [-kRange, kRange]; with
// wide values also an exact one within kWideRange of no more significant bits than ps_2_0's least
// precision holds (an inexact one beyond kRange would carry a rounding error over the tolerance).
Num ranged(Num n) {
  if (t_shadow && !std::isfinite(n.f)) throw NonFinite();
  if (t_limits) {
    if (std::isnan(n.f)) refuse("NaN");
    if (std::isinf(n.f)) {
      if (!t_infinite) refuse("infinite");
      return n;
    }
    if (n.f != 0 && std::fabs(n.f) < FLT_MIN) refuse("below float32's normal range");
    if (n.exact && significantBits(n.f) <= Limits::kWideBits) return n;  // of any magnitude
  }
  if (t_wide && n.exact && significantBits(n.f) > Limits::kWideBits) refuse("beyond the precision");
  if (std::fabs(n.f) <= Limits::kRange) return n;
  if (!(t_wide && n.exact && std::fabs(n.f) <= Limits::kWideRange)) refuse("range");
  return n;
}

// Whether float32 adds x and y exactly. A double cannot tell: values at float32's limits lie
// further apart than its 53 bits (1 - 2^111 is -2^111 in both), so the sum's rounding error is
// computed in float32 itself, where it is exact (Knuth's two-sum).
bool sumExact(float x, float y) {
  const float s = x + y;
  if (!std::isfinite(s)) return true;  // an overflow: real() and ranged() judge it
  const float yPart = s - x, xPart = s - yPart;
  return (x - xPart) + (y - yPart) == 0.f;
}

// A real result: exact when its operands are and float32 gave the exact result.
Num real(float f, double exact, bool operandsExact) {
  // An overflow of + - * on a path not taken: no guard keeps it out of vs_1_1's products.
  if (t_shadow && !std::isfinite(f)) throw NonFinite(true);
  // Within rounding of float32's largest value: the result may be that value or infinite.
  if (t_limits && std::fabs(exact) > FLT_MAX * 0.99 && std::fabs(exact) < FLT_MAX * 1.01) refuse("float32's edge");
  // Below float32's least normal value a device may flush to 0.
  if (t_limits && exact != 0 && std::fabs(exact) < FLT_MIN) refuse("below float32's normal range");
  return ranged({f, operandsExact && double(f) == exact});
}

Base promoted(Base b) { return b == Base::Bool ? Base::Int : b; }
Base common(Base a, Base b) { return std::max(promoted(a), promoted(b)); }

Num converted(Num x, Base from, Base to);

// A conversion keeps whether its operand is a constant.
Num convert(Num x, Base from, Base to) {
  Num r = converted(x, from, to);
  r.constant = x.constant;
  return r;
}

Num converted(Num x, Base from, Base to) {
  if (!std::isfinite(x.f) && to != from && !((to == Base::Half || to == Base::Float) && from != Base::Bool))
    refuse("an infinite operand");
  if (t_limits && (to == Base::Int || to == Base::Uint) && !(std::fabs(x.f) < 2147483648.f))
    refuse("beyond the integer range");
  switch (to) {
    case Base::Bool:
      if (nearEdge(x, 0)) refuse("edge");
      return {x.f != 0 ? 1.f : 0.f, true};
    case Base::Int:
    case Base::Uint: {
      if (from == Base::Half || from == Base::Float) {
        if (nearEdge(x, std::round(x.f))) refuse("edge");
        x = {std::trunc(x.f), true};
      }
      if (to == Base::Uint && x.f < 0) refuse("negative uint");
      return {x.f + 0.f, true};
    }
    case Base::Half:
    case Base::Float:
      return x;
  }
  return x;
}

Value convertTo(const Value& v, Base to) {
  Value r{v.type.with(to), {}};
  for (const Num& n : v.c) r.c.push_back(convert(n, v.type.base, to));
  return r;
}

// A value as `type`: converted, a scalar spread, a wider vector or matrix cut to the leading
// components (or the top-left block), or the same count in another shape.
Value reshape(const Value& v, const Type& type) {
  Value r{type, {}};
  const unsigned n = type.count();
  if (v.type.count() == 1) {
    r.c.assign(n, convert(v.c[0], v.type.base, type.base));
    return r;
  }
  for (unsigned i = 0; i < n; ++i) {
    unsigned from = i;
    if (type.isMatrix() && v.type.isMatrix() && v.type.count() != n)
      from = (i / type.cols) * v.type.cols + i % type.cols;
    r.c.push_back(convert(v.c.at(from), v.type.base, type.base));
  }
  return r;
}

// The sum r of x and y (y negated for a difference). Where x or y is a sum whose terms cancelled,
// a compiler or device may add the other to one of those terms first (Mesa merges constant
// addends: (c - v) + d is computed as (c + d) - v): an addend such an order loses leaves no
// reference value. The sum's terms are both operands' terms.
Num summed(Num r, const Num& x, const Num& y) {
  for (int k = 0; k < 2; ++k) {
    const Num& s = k ? y : x;
    const Num& d = k ? x : y;
    if (s.terms <= std::fabs(s.f)) continue;
    const double merged = double(s.terms + d.f) - double(s.terms);
    if (std::fabs(merged - double(d.f)) > Limits::kEdge) refuse("an addend lost in another order");
  }
  r.terms = std::max({std::fabs(x.f), x.terms, std::fabs(y.f), y.terms});
  return r;
}

// One component of an arithmetic operator in the kind `base`.
Num arithmetic(Op op, Num x, Num y, Base base) {
  const bool exact = x.exact && y.exact;
  if (base == Base::Half || base == Base::Float) {
    const double a = x.f, b = y.f;
    switch (op) {
      case Op::Add:
        return summed(real(x.f + y.f, a + b, exact && sumExact(x.f, y.f)), x, y);
      case Op::Sub:
        return summed(real(x.f - y.f, a - b, exact && sumExact(x.f, -y.f)), x, Num{-y.f, y.exact, y.constant, y.terms});
      case Op::Mul: {
        // An inexact value whose terms cancelled is precise only to its terms: a product carries
        // that error times the other factor, and has no reference value where it may pass an edge.
        Num r = real(x.f * y.f, a * b, exact);
        for (int k = 0; k < 2; ++k) {
          const Num& s = k ? y : x;
          const Num& o = k ? x : y;
          if (s.exact || s.terms <= std::fabs(s.f)) continue;
          const double carried = double(s.terms) * std::fabs(double(o.f));
          if (carried * Limits::kCancelled > Limits::kEdge) refuse("a cancelled value magnified");
          r.terms = std::max(r.terms, float(carried));
        }
        return r;
      }
      case Op::Div:
      case Op::Mod: {
        if ((!std::isfinite(x.f) || !std::isfinite(y.f)) && t_shadow) throw NonFinite(true);
        if (!std::isfinite(x.f) || !std::isfinite(y.f)) refuse("an infinite operand");
        // A tiny exact power of two divides exactly (its reciprocal is exact).
        const bool tinyPower = t_wide && y.exact && powerOfTwo(y.f) && std::fabs(y.f) >= Limits::kTinyDivisor;
        if (y.f == 0 && t_shadow) throw NonFinite();
        if (std::fabs(y.f) < Limits::kSmallDivisor && !tinyPower) refuse("small divisor");
        // A device divides by a reciprocal: only a power of two divides exactly.
        const bool exactDivision = exact && powerOfTwo(y.f);
        if (op == Op::Div) return ranged({x.f / y.f, exactDivision && double(x.f / y.f) == a / b});
        const Num q{x.f / y.f, exactDivision};
        if (t_wide) ranged(q);  // the device computes the quotient
        if (nearEdge(q, std::round(q.f)) && std::round(q.f) != 0) refuse("edge");
        // x - y * trunc(x / y): a difference whose terms are x and y times the quotient.
        Num r = ranged({std::fmod(x.f, y.f), exactDivision});
        r.terms = std::max(std::fabs(x.f), std::fabs(x.f - r.f));
        return r;
      }
      default:
        break;
    }
  } else {
    double r = 0;
    switch (op) {
      case Op::Add:
        r = double(x.f) + y.f;
        break;
      case Op::Sub:
        r = double(x.f) - y.f;
        break;
      case Op::Mul:
        r = double(x.f) * y.f;
        break;
      case Op::Div:
      case Op::Mod: {
        if (y.f == 0 && t_shadow) throw NonFinite();
        if (y.f == 0) throw Refused("integer division by zero");
        const long long a = (long long)x.f, b = (long long)y.f;
        r = double(op == Op::Div ? a / b : a % b);  // C++ truncates toward zero, as HLSL does
        break;
      }
      default:
        break;
    }
    if (base == Base::Uint && r < 0) refuse("negative uint");
    return ranged({float(r), true});
  }
  throw std::logic_error("not an arithmetic operator");
}

bool compare(Op op, Num x, Num y) {
  if (!std::isfinite(x.f) || !std::isfinite(y.f)) refuse("an infinite operand");
  if ((!x.exact || !y.exact) && std::fabs(x.f - y.f) < Limits::kEdge * std::max(1.f, std::fabs(x.f))) refuse("edge");
  switch (op) {
    case Op::Lt:
      return x.f < y.f;
    case Op::Le:
      return x.f <= y.f;
    case Op::Gt:
      return x.f > y.f;
    case Op::Ge:
      return x.f >= y.f;
    case Op::Eq:
      return x.f == y.f;
    default:
      return x.f != y.f;
  }
}

// The component i of v, a scalar serving every component.
const Num& at(const Value& v, unsigned i) { return v.c.size() == 1 ? v.c[0] : v.c.at(i); }

class Evaluator {
 public:
  explicit Evaluator(const Program& p) : m_program(p) {}

  Value value(const Expr& e) { return eval(e); }

  std::array<float, 4> run() {
    for (const StaticConst& c : m_program.constants) {
      const Value v = eval(c.value);
      m_scopes.front()[c.name] = Slot{v.type, -1, v.c};
    }
    for (const StaticConst& c : m_program.uniforms) m_scopes.front()[c.name] = Slot{c.value.type, -1, eval(c.value).c};
    for (const StaticConst& c : m_program.statics) {
      const Value v = eval(c.value);
      if (c.length && v.c.size() != c.length * c.value.type.count()) throw std::logic_error("array list");
      m_scopes.front()[c.name] = Slot{v.type, -1, v.c};  // an array's elements one after another
    }
    const std::vector<std::map<std::string, Slot>> start = m_scopes;
    Value r;
    if (exec(m_program.body) == Flow::Return) {
      r = m_returned;
      if (m_runTimeExit) shadow([&] { eval(m_program.result); });
    } else {
      r = eval(m_program.result);
    }
    // A device without branches computes the whole program along the way no run-time exit takes
    // (the later steps of a loop left by a `return` or `break`, with the values the steps before
    // left): that way is run again from the start, its exits passed over.
    if (m_exitedAtRunTime)
      shadow([&] {
        const Setting passed(m_exitsPassed, true);
        m_scopes = start;
        exec(m_program.body);
        eval(m_program.result);
      });
    // The result is drawn within [-kRange, kRange].
    for (const Num& n : r.c)
      if (!(std::fabs(n.f) <= Limits::kRange)) throw Refused("range");
    return {r.c.at(0).f, r.c.at(1).f, r.c.at(2).f, r.c.at(3).f};
  }

 private:
  Slot& slot(const std::string& name) {
    for (auto s = m_scopes.rbegin(); s != m_scopes.rend(); ++s) {
      auto it = s->find(name);
      if (it != s->end()) return it->second;
    }
    throw std::logic_error("no variable " + name);
  }

  const Structure& structure(int s) const {
    if (s < 0 || size_t(s) >= m_program.structures.size()) throw std::logic_error("no structure");
    return m_program.structures[size_t(s)];
  }
  unsigned size(const Member& m) const { return m.structure >= 0 ? structureSize(m.structure) : m.type.count(); }
  unsigned structureSize(int s) const {
    unsigned n = 0;
    for (const Member& m : structure(s).members) n += size(m);
    return n;
  }
  unsigned memberOffset(int s, unsigned member) const {
    unsigned off = 0;
    for (unsigned m = 0; m < member; ++m) off += size(structure(s).members.at(m));
    return off;
  }
  // The types of a structure's leaf members, in order.
  void leafTypes(int s, std::vector<Type>& out) const {
    for (const Member& m : structure(s).members)
      if (m.structure >= 0)
        leafTypes(m.structure, out);
      else
        out.push_back(m.type);
  }

  Place place(const Expr& e) {
    Place p;
    switch (e.op) {
      case Op::Var: {
        p.slot = &slot(e.name);
        p.type = p.slot->type;
        p.structure = p.slot->structure;
        for (unsigned i = 0; i < p.slot->data.size(); ++i) p.offsets.push_back(i);
        return p;
      }
      case Op::Member: {
        p = place(e.kids[0]);
        const Member& m = structure(p.structure).members.at(e.index);
        const unsigned off = p.offsets.at(0) + memberOffset(p.structure, e.index);
        p.type = e.type;
        p.structure = m.structure;
        p.offsets.clear();
        for (unsigned i = 0; i < size(m); ++i) p.offsets.push_back(off + i);
        return p;
      }
      case Op::Element:
      case Op::Row:
      case Op::Swizzle: {
        p = place(e.kids[0]);
        p.offsets = select(e, p.type, p.offsets);
        p.type = e.type;
        return p;
      }
      case Op::Index: {
        p = place(e.kids[0]);
        const unsigned n = e.type.count(), length = unsigned(p.offsets.size()) / n;
        const float i = convert(eval(e.kids[1]).c.at(0), e.kids[1].type.base, Base::Int).f;
        if (i < 0 || i >= float(length)) throw Refused("index out of range");
        p.offsets.assign(p.offsets.begin() + long(i) * n, p.offsets.begin() + long(i + 1) * n);
        p.type = e.type;
        return p;
      }
      default:
        throw std::logic_error("not an lvalue");
    }
  }

  // The components of a value of type `from` (by position) that a selector takes.
  template <typename T>
  static std::vector<T> select(const Expr& e, const Type& from, const std::vector<T>& all) {
    std::vector<T> r;
    if (e.op == Op::Element) r.push_back(all.at(e.index));
    if (e.op == Op::Row)
      for (unsigned c = 0; c < from.cols; ++c) r.push_back(all.at(e.index * from.cols + c));
    if (e.op == Op::Swizzle)
      for (uint8_t k : e.comps) r.push_back(all.at(from.isMatrix() ? (k / 4u) * from.cols + k % 4u : k));
    return r;
  }

  Value read(const Place& p) {
    Value v{p.type, {}, p.structure};
    for (unsigned o : p.offsets) v.c.push_back(p.slot->data.at(o));
    return v;
  }

  void store(const Place& p, const Value& v) {
    if (p.structure != v.structure) throw std::logic_error("a structure and a value mixed");
    if (p.structure >= 0) {  // a structure copy, leaf by leaf
      if (v.c.size() != p.offsets.size()) throw std::logic_error("structure sizes");
      for (size_t i = 0; i < p.offsets.size(); ++i) p.slot->data.at(p.offsets[i]) = v.c[i];
      return;
    }
    const Value r = reshape(v, p.type);
    for (size_t i = 0; i < p.offsets.size(); ++i) p.slot->data.at(p.offsets[i]) = r.c.at(i);
  }

  // How a statement ends: on to the next, or leaving its loop or the function.
  enum class Flow { Next, Break, Continue, Return };

  Flow exec(const std::vector<Stmt>& body) {
    for (size_t i = 0; i < body.size(); ++i) {
      const Flow f = exec(body[i]);
      if (f == Flow::Next) continue;
      // Left at run time: the device computes what follows too.
      if (m_runTimeExit) shadow([&] { exec(std::vector<Stmt>(body.begin() + long(i) + 1, body.end())); });
      return f;
    }
    return Flow::Next;
  }

  // Evaluates what the run does not take (an arm of a run-time `if`, what follows a run-time
  // return, break or continue) on a copy of the state, as a device without branches computes it:
  // a quotient by 0 there marks the program as having no vs_1_1 value; any other refusal there
  // only ends the look.
  template <typename F>
  void shadow(F f) {
    // Restores the state however the look ends (a tree that is no program throws through it).
    struct Restore {
      Evaluator& e;
      std::vector<std::map<std::string, Slot>> scopes;
      Value returned;
      bool exit;
      ~Restore() {
        --t_shadow;
        e.m_scopes = std::move(scopes);
        e.m_returned = std::move(returned);
        e.m_runTimeExit = exit;
      }
    } restore{*this, m_scopes, m_returned, m_runTimeExit};
    ++t_shadow;
    try {
      f();
    } catch (const NonFinite& n) {
      m_notFinite = true;
      m_unguarded = m_unguarded || n.unguarded;
    } catch (const Refused&) {
    }
  }

 public:
  bool notFinite() const { return m_notFinite; }
  bool unguarded() const { return m_unguarded; }
  bool constantInfinity() const { return m_constantInfinity; }

 private:
  // One step of a loop's body: whether the loop goes on (`flow` says how it ended).
  bool step(const std::vector<Stmt>& body, Flow& flow) {
    flow = exec(body);
    if (flow == Flow::Continue || flow == Flow::Break) m_runTimeExit = false;  // the loop takes it
    if (flow == Flow::Continue) flow = Flow::Next;
    return flow == Flow::Next;
  }

  Slot& counter(const std::string& name, unsigned value) {
    Slot& c = m_scopes.back()[name];
    c = Slot{scalarOf(Base::Int), -1, {Num{float(value), true}}};
    return c;
  }

  bool condition(const Expr& e) {
    const Value c = convertTo(eval(e), Base::Bool);
    return c.c.at(0).f != 0;
  }

  Flow exec(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::Declare: {
        Slot slot;
        slot.structure = s.structure;
        if (s.structure >= 0) {
          slot.type = Type{};
          slot.data.resize(structureSize(s.structure));
          if (s.list && s.value.op == Op::Construct) {  // {leaf, leaf, ...}
            std::vector<Type> leaves;
            leafTypes(s.structure, leaves);
            if (leaves.size() != s.value.kids.size()) throw std::logic_error("a structure's list");
            slot.data.clear();
            for (size_t i = 0; i < leaves.size(); ++i) {
              const Value v = reshape(eval(s.value.kids[i]), leaves[i]);
              slot.data.insert(slot.data.end(), v.c.begin(), v.c.end());
            }
          }
        } else if (s.count) {  // an array: its elements one after another
          slot.type = s.type;
          slot.data = eval(s.value).c;
          if (slot.data.size() != s.count * s.type.count()) throw std::logic_error("array list");
        } else {
          slot.type = s.type;
          slot.data = reshape(eval(s.value), s.type).c;
        }
        m_scopes.back()[s.name] = slot;
        return Flow::Next;
      }
      case StmtKind::Assign: {
        const Place p = place(s.target);
        Value v = eval(s.value);
        if (s.op != Op::Const) v = binary(s.op, read(p), v);
        store(p, v);
        return Flow::Next;
      }
      case StmtKind::Loop:
      case StmtKind::While:
      case StmtKind::Do: {
        // for: the counter is 0 .. count - 1 in the body; while and do step it first (1 .. count).
        const Setting<unsigned> inLoop(m_armsInLoop, 0);
        m_scopes.emplace_back();
        Flow flow = Flow::Next;
        counter(s.name, 0);
        if (s.stepsInBody) {
          // The body steps the counter itself: the test reads what it left.
          const auto below = [&] { return slot(s.name).data.at(0).f < float(s.count); };
          for (unsigned runs = 0; s.kind == StmtKind::Do || below(); ++runs) {
            if (runs >= Limits::kMaxIterations) throw Refused("does not terminate");
            if (!step(s.body, flow)) break;
            if (s.kind == StmtKind::Do && !below()) break;
          }
        } else {
          const bool first = s.kind == StmtKind::Loop ? 0 : 1;
          for (unsigned i = 0; s.kind == StmtKind::Do || i < s.count;) {
            if (first) counter(s.name, ++i);
            if (!step(s.body, flow)) break;
            if (!first) counter(s.name, ++i);
            if (s.kind == StmtKind::Do && i >= s.count) break;
          }
        }
        m_scopes.pop_back();
        return flow == Flow::Return ? Flow::Return : Flow::Next;
      }
      case StmtKind::If: {
        const bool c = condition(s.value);
        // Every condition may be decided at run time: the programs' input form reads its constants
        // from K.
        const Setting<unsigned> inFunction(m_armsInFunction, m_armsInFunction + 1),
            inLoop(m_armsInLoop, m_armsInLoop + 1);
        shadow([&] { exec(c ? s.orElse : s.body); });
        const Flow f = exec(c ? s.body : s.orElse);
        if (f != Flow::Next) m_runTimeExit = m_exitedAtRunTime = true;
        return f;
      }
      case StmtKind::Step: {
        const Place p = place(s.target);
        store(p, binary(s.op, read(p), Value{scalarOf(Base::Int), {Num{1.f, true}}}));
        return Flow::Next;
      }
      case StmtKind::Switch: {
        // The case of the selector's value (else `default`, else none) runs on through the cases
        // after it until a `break`; every other entry is computed by a device without branches.
        const float selector = convertTo(eval(s.value), Base::Int).c.at(0).f;
        size_t entry = s.body.size();
        for (size_t i = 0; i < s.body.size(); ++i)
          if (!s.body[i].isDefault && float(s.body[i].count) == selector) entry = i;
        for (size_t i = 0; i < s.body.size() && entry == s.body.size(); ++i)
          if (s.body[i].isDefault) entry = i;
        const auto from = [&](size_t first) {
          for (size_t i = first; i < s.body.size(); ++i) {
            const Flow f = exec(s.body[i].body);
            if (f == Flow::Break) {
              m_runTimeExit = false;  // the switch takes it
              return Flow::Next;
            }
            if (f != Flow::Next) return f;
          }
          return Flow::Next;
        };
        // A case's `break` leaves the switch, whatever arms lie around it.
        const Setting<unsigned> inSwitch(m_armsInLoop, 0);
        for (size_t i = 0; i < s.body.size(); ++i)
          if (i != entry) shadow([&] { from(i); });
        const Flow f = entry < s.body.size() ? from(entry) : Flow::Next;
        if (f != Flow::Next) m_runTimeExit = m_exitedAtRunTime = true;
        return f;
      }
      case StmtKind::Case:
        throw std::logic_error("a case outside a switch");
      // An exit in an arm is decided at run time: passed over on the way no exit takes. One
      // outside any arm (a `break;` ending a loop's body) is taken on every way.
      case StmtKind::Return:
        m_returned = reshape(eval(s.value), vectorOf(Base::Float, 4));
        return m_exitsPassed && m_armsInFunction ? Flow::Next : Flow::Return;
      case StmtKind::Break:
        return m_exitsPassed && m_armsInLoop ? Flow::Next : Flow::Break;
      case StmtKind::Continue:
        return m_exitsPassed && m_armsInLoop ? Flow::Next : Flow::Continue;
      case StmtKind::CallOut: {
        const Helper& h = helper(s.name);
        const Place p = place(s.target);
        std::vector<Value> args{h.kind == HelperKind::InOut ? read(p) : Value{h.params[0].second, {}},
                                reshape(eval(s.value), h.params[1].second)};
        // An out parameter starts unset: the helper's value never reads it.
        args[0].c.resize(h.params[0].second.count());
        Value v = inHelper(h, args, h.value);
        if (h.op != Op::Const) v = binary(h.op, args[0], v);
        store(p, v);
        return Flow::Next;
      }
    }
    throw std::logic_error("unknown statement");
  }

  // An arithmetic operator on two values of any kinds: both taken to their common kind, a scalar
  // (or one-component vector) serving every component of the other.
  Value binary(Op op, const Value& a, const Value& b) {
    const Base base = common(a.type.base, b.type.base);
    const Value x = convertTo(a, base), y = convertTo(b, base);
    Value r{(a.type.count() >= b.type.count() ? a.type : b.type).with(base), {}};
    // Two vectors of different widths: the wider cut to the narrower's leading components.
    if (a.type.count() > 1 && b.type.count() > 1 && a.type.count() != b.type.count())
      r.type = (a.type.count() < b.type.count() ? a.type : b.type).with(base);
    for (unsigned i = 0; i < r.type.count(); ++i) r.c.push_back(arithmetic(op, at(x, i), at(y, i), base));
    return r;
  }

  // A value computed with no input, texture or run-time value read on the way is a constant the
  // compiler folds (in the form with literals); an infinite one on the path the run takes is noted.
  Value eval(const Expr& e) {
    const size_t reads = m_runTimeReads;
    Value v = evaluated(e);
    if (m_runTimeReads == reads)
      for (Num& n : v.c) {
        n.constant = true;
        m_constantInfinity = m_constantInfinity || (std::isinf(n.f) && !t_shadow);
      }
    return v;
  }

  Value evaluated(const Expr& e) {
    switch (e.op) {
      case Op::Const: {
        Value v{e.type, {}};
        for (float f : e.values) v.c.push_back({f, true});
        return v;
      }
      case Op::Input: {
        ++m_runTimeReads;
        // A pixel input is interpolated: within rounding of its value. A vertex input is read as
        // streamed.
        const Value u{scalarOf(Base::Float),
                      {e.index >= kVertexFirst     ? Num{vertexValues()[e.index - kVertexFirst], true}
                       : e.index >= kSemanticFirst ? Num{semanticValues()[e.index - kSemanticFirst], false}
                                                   : Num{inputValues()[e.index], true}}};
        return reshape(u, e.type);
      }
      case Op::Var:
      case Op::Member:
      case Op::Index: {
        const Value v = read(place(e));
        if (v.structure != e.structure) throw std::logic_error("a structure read as a value");
        for (const Num& n : v.c) m_runTimeReads += !n.constant;
        return v;
      }
      case Op::Texture: {
        ++m_runTimeReads;
        Value c = eval(e.kids.at(0));
        if (e.name == "tex2Dproj") {  // at xy / w
          const Value w{scalarOf(Base::Float), {c.c.at(3)}};
          c = binary(Op::Div, Value{vectorOf(Base::Float, 2), {c.c.at(0), c.c.at(1)}}, w);
        }
        if (e.name == "texCUBE") return cube(c);
        return texture(c);
      }
      case Op::Element:
      case Op::Row:
      case Op::Swizzle: {
        const Value v = eval(e.kids[0]);
        return Value{e.type, select(e, v.type, v.c)};
      }
      case Op::Cast:
        return reshape(eval(e.kids[0]), e.type);
      case Op::Construct: {
        Value all{e.type, {}};
        for (const Expr& k : e.kids) {
          const Value v = eval(k);
          for (const Num& n : v.c) all.c.push_back(convert(n, v.type.base, e.type.base));
        }
        return all;
      }
      case Op::Neg: {
        Value v = eval(e.kids[0]);
        const Value zero{v.type, {Num{}}};
        return binary(Op::Sub, zero, v);
      }
      case Op::Not: {
        Value v = convertTo(eval(e.kids[0]), Base::Bool);
        for (Num& n : v.c) n.f = n.f != 0 ? 0.f : 1.f;
        return v;
      }
      case Op::Add:
      case Op::Sub:
      case Op::Mul:
      case Op::Div:
      case Op::Mod:
        return binary(e.op, eval(e.kids[0]), eval(e.kids[1]));
      case Op::Lt:
      case Op::Le:
      case Op::Gt:
      case Op::Ge:
      case Op::Eq:
      case Op::Ne: {
        const Value a = eval(e.kids[0]), b = eval(e.kids[1]);
        const Base base = common(a.type.base, b.type.base);
        const Value x = convertTo(a, base), y = convertTo(b, base);
        Value r{e.type, {}};
        for (unsigned i = 0; i < e.type.count(); ++i)
          r.c.push_back({compare(e.op, at(x, i), at(y, i)) ? 1.f : 0.f, true});
        return r;
      }
      case Op::And:
      case Op::Or: {
        // Both sides are evaluated (no short circuit on vectors), each component taken as bool.
        const Value a = convertTo(eval(e.kids[0]), Base::Bool), b = convertTo(eval(e.kids[1]), Base::Bool);
        Value r{e.type, {}};
        for (unsigned i = 0; i < e.type.count(); ++i) {
          const bool x = at(a, i).f != 0, y = at(b, i).f != 0;
          r.c.push_back({(e.op == Op::And ? x && y : x || y) ? 1.f : 0.f, true});
        }
        return r;
      }
      case Op::Select: {
        const Value c = convertTo(eval(e.kids[0]), Base::Bool);
        const Value t = reshape(eval(e.kids[1]), e.type), f = reshape(eval(e.kids[2]), e.type);
        Value r{e.type, {}};
        for (unsigned i = 0; i < e.type.count(); ++i) {
          const bool first = at(c, i).f != 0;
          r.c.push_back(first ? t.c[i] : f.c[i]);
          // vs_1_1 selects by a mask m as m * t + (f - m * f): an infinity in f, or in t not
          // selected, is multiplied by 0 there (NaN).
          if (!std::isfinite(f.c[i].f) || (!first && !std::isfinite(t.c[i].f))) m_notFinite = m_unguarded = true;
        }
        return r;
      }
      case Op::Intrinsic:
        return intrinsic(e);
      case Op::Call:
        return call(e);
    }
    throw std::logic_error("unknown operator");
  }

  // Sum of products in the kind `base`, term by term in order.
  Num sumOfProducts(const std::vector<std::pair<Num, Num>>& terms, Base base) {
    Num sum{0, true};
    for (const auto& t : terms) sum = arithmetic(Op::Add, sum, arithmetic(Op::Mul, t.first, t.second, base), base);
    return sum;
  }

  Value intrinsic(const Expr& e) {
    const std::string& n = e.name;
    // An infinity may stand in what isinf, isfinite and isnan read, and pass through abs, min and
    // max; any other intrinsic of one has no reference value.
    const bool classifies = n == "isinf" || n == "isfinite" || n == "isnan";
    std::vector<Value> a;
    t_infinite += classifies;
    for (const Expr& k : e.kids) a.push_back(eval(k));
    t_infinite -= classifies;
    // ldexp(x, e) is x * exp2(e): a constant e of 128 or more makes that factor an infinite constant.
    if (n == "ldexp" && !t_shadow)
      for (const Num& c : a.at(1).c)
        m_constantInfinity = m_constantInfinity || (c.constant && std::isinf(std::exp2(c.f)));
    if (!classifies && n != "abs" && n != "min" && n != "max")
      for (const Value& v : a)
        for (const Num& c : v.c)
          if (std::isinf(c.f)) refuse("an infinite operand");
    Value r{e.type, {}};
    const unsigned count = e.type.count();
    if (n == "mul") {
      const Base base = e.type.base;
      const Value x = convertTo(a[0], base), y = convertTo(a[1], base);
      const Type &tx = x.type, &ty = y.type;
      if (tx.count() == 1 || ty.count() == 1) return binary(Op::Mul, x, y);
      if (!tx.isMatrix() && !ty.isMatrix()) {  // two vectors: their dot product
        std::vector<std::pair<Num, Num>> terms;
        for (unsigned i = 0; i < tx.cols; ++i) terms.push_back({x.c[i], y.c[i]});
        r.c.push_back(sumOfProducts(terms, base));
        return r;
      }
      // Rows of the left (a vector is one row) by columns of the right (a vector is one column).
      const unsigned rows = tx.isMatrix() ? tx.rows : 1, inner = tx.cols, cols = ty.isMatrix() ? ty.cols : 1;
      for (unsigned i = 0; i < rows; ++i)
        for (unsigned j = 0; j < cols; ++j) {
          std::vector<std::pair<Num, Num>> terms;
          for (unsigned k = 0; k < inner; ++k) terms.push_back({x.c[i * inner + k], y.c[k * cols + j]});
          r.c.push_back(sumOfProducts(terms, base));
        }
      return r;
    }
    if (n == "dot") {
      const Value x = convertTo(a[0], e.type.base), y = convertTo(a[1], e.type.base);
      std::vector<std::pair<Num, Num>> terms;
      for (unsigned i = 0; i < x.type.count(); ++i) terms.push_back({x.c[i], y.c[i]});
      r.c.push_back(sumOfProducts(terms, e.type.base));
      return r;
    }
    if (n == "sign" || classifies || n == "modf" || n == "frexp") return unconverted(e, a);
    if (n == "faceforward") {
      // -n * sign(dot(i, ng)), as the documentation gives it: with a dot product of 0 (or within
      // rounding of it) that is 0, which another rule (n when dot < 0, else -n) does not give.
      const Value x = convertTo(a[0], e.type.base), i = convertTo(a[1], e.type.base), ng = convertTo(a[2], e.type.base);
      std::vector<std::pair<Num, Num>> terms;
      for (unsigned k = 0; k < count; ++k) terms.push_back({i.c[k], ng.c[k]});
      Num d = sumOfProducts(terms, e.type.base);
      // A device may add the products in any order: a sum far smaller than its terms (values at
      // float32's limits beside ordinary ones) may lose one of them in some order and not in
      // another, whatever a double makes of this order. Its sign is a matter of rounding.
      float magnitude = 0;
      for (const auto& t : terms) magnitude += std::fabs(t.first.f * t.second.f);
      if (std::fabs(d.f) <= magnitude * Limits::kCancelled) d.exact = false;
      if (d.f == 0 || nearEdge(d, 0)) refuse("faceforward of a dot product of 0");
      for (unsigned k = 0; k < count; ++k) r.c.push_back(d.f < 0 ? x.c[k] : Num{-x.c[k].f + 0.f, x.c[k].exact});
      return r;
    }
    std::vector<Value> x;
    for (const Value& v : a) x.push_back(convertTo(v, e.type.base));
    for (unsigned i = 0; i < count; ++i) {
      const Num p = at(x[0], i);
      if (n == "fmod") {
        r.c.push_back(arithmetic(Op::Mod, p, at(x[1], i), Base::Float));
      } else if (n == "abs") {
        r.c.push_back({std::fabs(p.f), p.exact});
      } else if (n == "min" || n == "max") {
        const Num q = at(x[1], i);
        r.c.push_back((n == "min") == (q.f < p.f) ? q : p);
      } else if (n == "floor" || n == "frac") {
        if (nearEdge(p, std::round(p.f))) refuse("edge");
        const float fl = std::floor(p.f);
        r.c.push_back(n == "floor" ? Num{fl, true} : real(p.f - fl, double(p.f) - fl, p.exact));
      } else if (n == "saturate") {
        // NaN gives 0, as max(NaN, 0) does on the device.
        r.c.push_back({std::isnan(p.f) ? 0.f : std::min(std::max(p.f, 0.f), 1.f), p.exact});
      } else if (n == "lerp") {
        const Num q = at(x[1], i), t = at(x[2], i);
        r.c.push_back(arithmetic(
            Op::Add, p, arithmetic(Op::Mul, arithmetic(Op::Sub, q, p, Base::Float), t, Base::Float), Base::Float));
      } else {
        r.c.push_back(transcendental(n, p, x.size() > 1 ? at(x[1], i) : Num{}, x.size() > 2 ? at(x[2], i) : Num{}));
      }
    }
    return r;
  }

  // round ceil clamp atan atan2 sinh cosh tanh degrees radians ldexp of one component.
  static Num transcendental(const std::string& n, Num p, Num q, Num t) {
    if (n == "round" || n == "ceil") {
      if (nearEdge(p, std::round(p.f))) refuse("edge");
      // A value half way between two integers: the documentation does not say which it takes.
      if (n == "round" && std::fabs(p.f - std::trunc(p.f)) == 0.5f) refuse("half way");
      if (n == "round" && !p.exact && std::fabs(std::fabs(p.f - std::trunc(p.f)) - 0.5f) < Limits::kEdge)
        refuse("edge");
      return {n == "round" ? std::round(p.f) : std::ceil(p.f), true};
    }
    if (n == "clamp") {
      const Num low = q.f > p.f ? q : p;
      return t.f < low.f ? t : low;
    }
    if (n == "pow") {
      // Of a base above 0 only (the device computes exp2(y * log2(x))); never exact.
      if (p.f <= 0 || (!p.exact && p.f < Limits::kEdge)) refuse("pow of a base not above 0");
      return ranged({float(std::pow(double(p.f), double(q.f))), false});
    }
    if (n == "ldexp") return real(p.f * std::exp2(q.f), double(p.f) * std::exp2(double(q.f)), p.exact && q.exact);
    if (n == "atan2") {
      // Across the negative x axis the angle jumps from pi to -pi. On it, a negative zero is an
      // edge too: the device's expansion takes it as 0 (pi), a folded constant keeps its sign (-pi).
      if (p.f == 0 && q.f == 0) refuse("atan2 of 0, 0");
      if (q.f < 0 && std::fabs(p.f) < Limits::kEdge && (p.f != 0 || !p.exact || std::signbit(p.f))) refuse("edge");
      return ranged({std::atan2(p.f, q.f), false});
    }
    static const struct {
      const char* name;
      double (*f)(double);
    } kOne[] = {{"atan", [](double x) { return std::atan(x); }},
                {"sinh", [](double x) { return std::sinh(x); }},
                {"cosh", [](double x) { return std::cosh(x); }},
                {"tanh", [](double x) { return std::tanh(x); }},
                {"exp", [](double x) { return std::exp(x); }},
                {"exp2", [](double x) { return std::exp2(x); }},
                {"log", [](double x) { return std::log(x); }},
                {"degrees", [](double x) { return x * 180 / 3.14159265358979323846; }},
                {"radians", [](double x) { return x * 3.14159265358979323846 / 180; }}};
    // log of a value not above 0, or of an inexact one that may be.
    if (n == "log" && p.f <= 0 && t_shadow) throw NonFinite();
    if (n == "log" && (p.f <= 0 || (!p.exact && p.f < Limits::kEdge))) refuse("log domain");
    for (const auto& o : kOne)
      if (n == o.name) {
        const double v = o.f(p.f);
        Num r = ranged({float(v), p.f == 0 && v == 0 && p.exact});
        // The device computes sinh as h - 1/4h (h = e^|x| / 2) and tanh as 1 - 2 / (e^2x + 1): near
        // 0 each is a difference of far larger terms.
        if (n == "sinh") r.terms = float(std::exp(std::fabs(double(p.f))) / 2);
        if (n == "tanh") r.terms = float(std::max(1.0, 2 / (std::exp(2 * double(p.f)) + 1)));
        return r;
      }
    throw std::logic_error("unknown intrinsic " + n);
  }

  // Intrinsics whose operands keep their kinds: sign (an int of a real or int), isnan (a bool of
  // a real), modf and frexp (a real, and the integer part or exponent written to the variable of
  // their second operand).
  Value unconverted(const Expr& e, const std::vector<Value>& a) {
    Value r{e.type, {}};
    std::vector<Num> written;
    for (unsigned i = 0; i < e.type.count(); ++i) {
      const Num p = at(a[0], i);
      if (e.name == "sign") {
        if (nearEdge(p, 0)) refuse("edge");
        r.c.push_back({float((p.f > 0) - (p.f < 0)), true});
      } else if (e.name == "isnan") {
        r.c.push_back({std::isnan(p.f) ? 1.f : 0.f, true});
      } else if (e.name == "isinf" || e.name == "isfinite") {
        r.c.push_back({std::isinf(p.f) == (e.name == "isinf") ? 1.f : 0.f, true});
      } else if (e.name == "modf") {
        // Both parts take the value's sign.
        if (nearEdge(p, std::round(p.f))) refuse("edge");
        const float whole = std::trunc(p.f);
        written.push_back({whole, true});
        r.c.push_back(real(p.f - whole, double(p.f) - whole, p.exact));
      } else {
        // frexp: the mantissa (its magnitude in [0.5, 1), the value's sign) and the exponent, both 0
        // for 0.
        int exponent = 0;
        const float mantissa = std::frexp(p.f, &exponent);
        const float m = std::fabs(mantissa);
        if (!p.exact && mantissa != 0 && (m - 0.5f < Limits::kEdge || 1 - m < Limits::kEdge)) refuse("edge");
        written.push_back({float(exponent), true});
        r.c.push_back({mantissa, p.exact});
      }
    }
    if (!written.empty()) store(place(e.kids.at(1)), Value{e.type, written});
    return r;
  }

  const Helper& helper(const std::string& name) {
    for (const Helper& c : m_program.helpers)
      if (c.name == name) return c;
    throw std::logic_error("no helper " + name);
  }

  Value call(const Expr& e) {
    const Helper& h = helper(e.name);
    std::vector<Value> args;
    for (size_t i = 0; i < h.params.size(); ++i) {
      const int s = i < h.paramStructures.size() ? h.paramStructures[i] : -1;
      Value v = eval(e.kids.at(i));
      if (v.structure != s) throw std::logic_error("a structure argument mixed with a value");
      args.push_back(s >= 0 ? v : reshape(v, h.params[i].second));
    }
    return inHelper(h, args, h.value);
  }

  // T0's texel at the coordinate c, point sampled and wrapped. A coordinate near a texel's edge
  // (within kTexelEdge of a texel, exact or not: samplers address texels in fixed point) or beyond
  // kTextureReach has no reference value.
  Value texture(const Value& c) {
    unsigned texel[2];
    for (unsigned i = 0; i < 2; ++i) {
      const Num& u = at(c, i);
      if (!(std::fabs(u.f) <= Limits::kTextureReach)) throw Refused("texture coordinate range");
      const float t = u.f * float(kTextureSize);
      if (std::fabs(t - std::round(t)) < Limits::kTexelEdge) refuse("texel edge");
      const long n = long(std::floor(t)) % long(kTextureSize);
      texel[i] = unsigned(n < 0 ? n + long(kTextureSize) : n);
    }
    Value r{vectorOf(Base::Float, 4), {}};
    for (unsigned k = 0; k < 4; ++k) r.c.push_back({textureTexel(texel[0], texel[1], k), true});
    return r;
  }

  // C0's texel in the direction d, point sampled, as Direct3D 9 addresses a cube: the face of the
  // component of largest magnitude (the major axis ma, its sign choosing + or -), on it the
  // coordinates (sc / |ma| + 1) / 2 and (tc / |ma| + 1) / 2 of the face's table below, the texel
  // floor of each times kCubeSize (row 0 the face's first in memory). A direction within
  // kTexelEdge of a texel's edge (in texels; a face's edges are texel edges too, so two components
  // of nearly equal magnitude are refused), with a major axis nearer 0 than kCubeLeast or beyond
  // kTextureReach, has no reference value.
  Value cube(const Value& d) {
    float v[3];
    for (unsigned i = 0; i < 3; ++i) v[i] = at(d, i).f;
    unsigned axis = 0;
    for (unsigned i = 1; i < 3; ++i)
      if (std::fabs(v[i]) > std::fabs(v[axis])) axis = i;
    const float ma = std::fabs(v[axis]);
    if (!(ma <= Limits::kTextureReach)) throw Refused("texture coordinate range");
    Value r{vectorOf(Base::Float, 4), {}};
    if (ma < Limits::kCubeLeast) {
      refuse("cube direction near 0");
      for (unsigned k = 0; k < 4; ++k) r.c.push_back({cubeTexel(0, 0, 0, k), true});
      return r;
    }
    // Of each face (+x -x +y -y +z -z): the component and sign giving sc, then tc.
    struct FaceAxes {
      unsigned s, t;
      float sSign, tSign;
    };
    static const FaceAxes kFaces[6] = {{2, 1, -1, -1}, {2, 1, 1, -1}, {0, 2, 1, 1},
                                       {0, 2, 1, -1},  {0, 1, 1, -1}, {0, 1, -1, -1}};
    static_assert(sizeof kFaces / sizeof kFaces[0] == 6, "one row a face");
    const unsigned face = axis * 2 + (v[axis] < 0 ? 1 : 0);
    const FaceAxes& f = kFaces[face];
    unsigned texel[2];
    const float st[2] = {f.sSign * v[f.s], f.tSign * v[f.t]};
    for (unsigned i = 0; i < 2; ++i) {
      const float t = (st[i] / ma + 1) / 2 * float(kCubeSize);
      if (std::fabs(t - std::round(t)) < Limits::kTexelEdge)
        refuse(t < 0.5f || t > kCubeSize - 0.5f ? "cube face edge" : "texel edge");
      texel[i] = unsigned(std::min(std::max(std::floor(t), 0.f), float(kCubeSize - 1)));
    }
    for (unsigned k = 0; k < 4; ++k) r.c.push_back({cubeTexel(face, texel[0], texel[1], k), true});
    return r;
  }

  // `value` evaluated in h with its parameters set to args, as h.result.
  Value inHelper(const Helper& h, const std::vector<Value>& values, const Expr& value) {
    if (values.size() != h.params.size()) throw std::logic_error("arguments of " + h.name);
    std::map<std::string, Slot> args;
    for (size_t i = 0; i < h.params.size(); ++i)
      args[h.params[i].first] = Slot{values[i].type, values[i].structure, values[i].c};
    // A helper sees its parameters and the globals only.
    std::vector<std::map<std::string, Slot>> saved{m_scopes.begin() + 1, m_scopes.end()};
    m_scopes.resize(1);
    m_scopes.push_back(args);
    Value r;
    if (h.resultStructure >= 0) {  // each leaf member's value, as its type
      std::vector<Type> leaves;
      leafTypes(h.resultStructure, leaves);
      if (leaves.size() != h.members.size()) throw std::logic_error("members of " + h.name);
      r.structure = h.resultStructure;
      for (size_t i = 0; i < leaves.size(); ++i) {
        const Value m = reshape(eval(h.members[i]), leaves[i]);
        r.c.insert(r.c.end(), m.c.begin(), m.c.end());
      }
    } else {
      r = reshape(eval(value), h.result);
    }
    m_scopes.resize(1);
    m_scopes.insert(m_scopes.end(), saved.begin(), saved.end());
    return r;
  }

  const Program& m_program;
  std::vector<std::map<std::string, Slot>> m_scopes{1};
  Value m_returned;
  bool m_runTimeExit = false;                       // the flow leaving now was decided at run time
  bool m_exitedAtRunTime = false;                   // some flow left a body at run time
  bool m_exitsPassed = false;                       // on the way no run-time exit takes
  unsigned m_armsInFunction = 0, m_armsInLoop = 0;  // the arms of ifs around the statement now
  bool m_notFinite = false;                         // a path not taken divides by 0
  bool m_constantInfinity = false;                  // a constant on the path taken is infinite
  size_t m_runTimeReads = 0;                        // inputs, texels and run-time values read so far
  bool m_unguarded = false;                         // ... or holds another infinity (NonFinite::unguarded)
};

// Whether e reads nothing but constants (so the compiler folds it).
bool folded(const Expr& e) {
  if (e.op == Op::Var || e.op == Op::Input || e.op == Op::Member || e.op == Op::Index || e.op == Op::Call ||
      e.op == Op::Texture)
    return false;
  for (const Expr& k : e.kids)
    if (!folded(k)) return false;
  return true;
}

// Whether an integer quotient or remainder of e (or under it) has a constant divisor with a 0.
bool constantZeroDivisor(Op op, const Type& a, const Expr& divisor) {
  if ((op != Op::Div && op != Op::Mod) || !folded(divisor)) return false;
  const Base base = common(a.base, divisor.type.base);
  if (base != Base::Int && base != Base::Uint) return false;
  Program none;
  try {
    for (const Num& v : Evaluator(none).value(divisor).c)
      if (v.f == 0) return true;
  } catch (const std::exception&) {
  }
  return false;
}
bool constantZeroDivisor(const Expr& e) {
  if (e.kids.size() == 2 && constantZeroDivisor(e.op, e.kids[0].type, e.kids[1])) return true;
  for (const Expr& k : e.kids)
    if (constantZeroDivisor(k)) return true;
  return false;
}
bool constantZeroDivisor(const std::vector<Stmt>& body) {
  for (const Stmt& s : body) {
    if (constantZeroDivisor(s.value) || constantZeroDivisor(s.body) || constantZeroDivisor(s.orElse)) return true;
    if (s.kind == StmtKind::Assign && constantZeroDivisor(s.op, s.target.type, s.value)) return true;
  }
  return false;
}
bool branches(const std::vector<Stmt>& body) {
  for (const Stmt& s : body)
    if (s.kind == StmtKind::If || s.kind == StmtKind::While || s.kind == StmtKind::Do || s.kind == StmtKind::Switch ||
        branches(s.body))
      return true;
  return false;
}

}  // namespace

Outcome evaluate(const Program& program) {
  Outcome o;
  // The layer refuses an integer quotient by a constant 0 wherever it stands, as the platform's
  // compiler does: in a program that branches, one its run never reaches too.
  if (branches(program.body)) {
    bool zero = constantZeroDivisor(program.body);
    for (const Helper& h : program.helpers) zero = zero || constantZeroDivisor(h.value);
    if (zero) {
      o.why = "integer division by zero";
      return o;
    }
  }
  try {
    const Setting<bool> wide(t_wide, program.wide), limits(t_limits, program.limits);
    const Setting<int> infinite(t_infinite, 0);
    t_shadow = 0;
    Evaluator e(program);
    o.value = e.run();
    o.untakenNotFinite = e.notFinite();
    o.untakenInfinity = e.unguarded();
    o.constantInfinity = e.constantInfinity();
    o.ok = true;
  } catch (const Refused& r) {
    o.why = r.what();
  } catch (const std::exception& e) {
    // A tree that is not a program (a reduction dropped what it reads).
    o.why = std::string("not a program: ") + e.what();
  }
  return o;
}

}  // namespace HlslReference
