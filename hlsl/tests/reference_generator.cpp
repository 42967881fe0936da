// Draws typed program trees: every expression is built for the type it must have, so the printed
// program is well typed and the evaluator never guesses.
#include "hlsl/tests/reference_generator.h"

#include <algorithm>
#include <cmath>

namespace HlslReference {
namespace {

struct Variable {
  std::string name;
  Type type;
  int structure = -1;
  bool assignable = true;
  unsigned length = 0;  // an array's
};

struct Counter {
  std::string name;
  unsigned last;  // the largest value it takes in the body
};

class Generator {
 public:
  Generator(uint32_t seed, uint64_t forms) : m_state(seed * 2654435761u + 12345u), m_forms(forms) {
    if (!m_state) m_state = 1;
  }

  Program program() {
    Program p;
    m_program = &p;
    m_vars.clear();
    m_statics.clear();
    p.bare = has(kBare);
    p.wide = has(kWideValues);
    p.limits = has(kLimitValues);
    if (has(kStaticGlobals))
      for (unsigned i = 0, n = 1 + pick(2); i < n; ++i) {
        p.statics.push_back({"g" + std::to_string(i), constant(randomType())});
        m_statics.push_back({p.statics.back().name, p.statics.back().value.type});
      }
    if (has(kMatrixUniforms))
      for (unsigned i = 0, n = 1 + pick(2); i < n; ++i) {
        // Within [-1, 1], as ps_1_4 reads constants.
        Expr m = constant(matrixOf(Base::Float, 2 + pick(3), 2 + pick(3)));
        for (float& v : m.values) v = float(int(pick(2 * Limits::kUnitSteps + 1)) - Limits::kUnitSteps) / 8.f;
        p.uniforms.push_back({"M" + std::to_string(i), m});
        p.rowMajor.push_back(pick(2) != 0);
        m_statics.push_back({p.uniforms.back().name, m.type, -1, false});
      }
    if (has(kUniformArrays))
      for (unsigned i = 0, n = 1 + pick(2); i < n; ++i) {
        // float4 or float elements within [-1, 1], an element a register.
        const Type t = pick(2) ? vectorOf(Base::Float, 4) : scalarOf(Base::Float);
        const unsigned length = 2 + pick(3);
        Expr list = node(Op::Construct, t, {});
        for (unsigned k = 0; k < length; ++k) {
          Expr c = constant(t);
          for (float& v : c.values) v = float(int(pick(2 * Limits::kUnitSteps + 1)) - Limits::kUnitSteps) / 8.f;
          list.kids.push_back(c);
        }
        p.uniforms.push_back({"A" + std::to_string(i), list, length});
        p.rowMajor.push_back(false);
        m_statics.push_back({p.uniforms.back().name, t, -1, false, length});
      }
    if (has(kHelpers)) {
      for (unsigned i = 0, n = pick(3); i < n; ++i) {
        StaticConst c{"k" + std::to_string(i), constant(randomType())};
        p.constants.push_back(c);
      }
      for (unsigned i = 0, n = pick(2) + (pick(2) ? 1 : 0); i < n && i < 2; ++i) p.helpers.push_back(helper(i));
      for (const StaticConst& c : p.constants) m_vars.push_back({c.name, c.value.type, -1, false});
    }
    if (has(kCalls)) {
      // Helpers that may call the earlier ones, and void helpers writing their first parameter.
      for (unsigned i = 0, n = 1 + pick(2); i < n; ++i) {
        const unsigned index = unsigned(p.helpers.size());
        p.helpers.push_back(pick(2) ? helper(index) : writingHelper(index));
      }
    }
    m_vars.insert(m_vars.begin(), m_statics.begin(), m_statics.end());
    if (has(kStatements) && pick(2)) {
      Structure s{"S0", {{"a", randomType(false)}, {"b", randomType(false)}}};
      p.structures.push_back(s);
    }
    if (has(kStructures)) {
      // S1 holds an S0; helpers take and give either.
      if (p.structures.empty()) p.structures.push_back({"S0", {{"a", randomType(false)}, {"b", randomType(false)}}});
      p.structures.push_back({"S1", {{"c", randomType(false)}, {"d", Type{}, 0}}});
      for (unsigned i = 0, n = 1 + pick(2); i < n; ++i)
        p.helpers.push_back(structureHelper(unsigned(p.helpers.size())));
    }
    for (unsigned i = 0, n = 2 + pick(3); i < n; ++i) {
      Stmt d;
      d.kind = StmtKind::Declare;
      d.name = "v" + std::to_string(i);
      d.type = randomType();
      if (has(kInitialiserLists) && pick(3) == 0) {
        // {...}: scalars and vectors of any kind, their components filling d's in order (a matrix's
        // row by row).
        d.list = true;
        d.value = node(Op::Construct, d.type, {});
        for (unsigned left = d.type.count(); left > 0;) {
          const unsigned n = 1 + pick(std::min(left, 3u));
          d.value.kids.push_back(expr(n == 1 ? scalarOf(randomBase()) : vectorOf(randomBase(), n), Limits::kDepth - 1));
          left -= n;
        }
      } else if (has(kConversions) && !d.type.isMatrix() && !d.type.vector1 && d.type.cols < 4 && pick(4) == 0)
        d.value = expr(wider(d.type), Limits::kDepth);  // cut to its leading components
      else
        d.value = expr(pick(3) == 0 ? relative(d.type) : d.type, Limits::kDepth);
      p.body.push_back(d);
      m_vars.push_back({d.name, d.type});
    }
    if (has(kArrays)) {
      // An array of two or three elements: a local, or a static global of constants.
      const bool global = pick(2);
      const Type t = randomType();
      Expr list = node(Op::Construct, t, {});
      const unsigned n = 2 + pick(2);
      for (unsigned i = 0; i < n; ++i) list.kids.push_back(global ? constant(t) : expr(t, Limits::kDepth - 1));
      const std::string name = global ? "ga" : "a0";
      if (global) {
        StaticConst c{name, list, n};
        p.statics.push_back(c);
      } else {
        Stmt d;
        d.kind = StmtKind::Declare;
        d.name = name;
        d.type = t;
        d.count = n;
        d.value = list;
        p.body.push_back(d);
      }
      m_vars.push_back({name, t, -1, true, n});
    }
    if (!p.structures.empty()) {
      Stmt d;
      d.kind = StmtKind::Declare;
      d.name = "s0";
      d.structure = 0;
      const bool list = has(kInitialiserLists) && pick(2);
      if (list) {  // S0 s0 = {a, b};
        d.list = true;
        d.value = node(Op::Construct, Type{}, {});
        for (unsigned m = 0; m < 2; ++m) d.value.kids.push_back(expr(memberOf(d.name, m).type, Limits::kDepth - 1));
      }
      p.body.push_back(d);
      for (unsigned m = 0; m < 2 && !list; ++m) {
        Stmt a;
        a.kind = StmtKind::Assign;
        a.target = memberOf(d.name, m);
        a.value = expr(a.target.type, Limits::kDepth - 1);
        p.body.push_back(a);
      }
      m_vars.push_back({d.name, Type{}, 0});
    }
    if (has(kStructures)) {
      Stmt d;
      d.kind = StmtKind::Declare;
      d.name = "s1";
      d.structure = 1;
      p.body.push_back(d);
      for (const Expr& leaf : leaves(structureVar(d.name, 1), 1)) {
        Stmt a;
        a.kind = StmtKind::Assign;
        a.target = leaf;
        a.value = expr(leaf.type, Limits::kDepth - 1);
        p.body.push_back(a);
      }
      m_vars.push_back({d.name, Type{}, 1});
      Stmt copy;
      if (structureStatement(copy)) p.body.push_back(copy);
    }
    for (unsigned i = 0, n = 1 + pick(3); i < n; ++i) {
      if (has(kControl | kCalls | kMoreIntrinsics | kStructures) && pick(2) == 0) {
        p.body.push_back(statement(2));
      } else if (has(kStatements) && pick(3) == 0) {
        Stmt loop;
        loop.kind = StmtKind::Loop;
        loop.name = "i" + std::to_string(i);
        loop.count = 1 + pick(3);
        m_vars.push_back({loop.name, scalarOf(Base::Int), -1, false});
        for (unsigned b = 0, nb = 1 + pick(2); b < nb; ++b) loop.body.push_back(assignment());
        m_vars.pop_back();
        p.body.push_back(loop);
      } else {
        p.body.push_back(assignment());
      }
    }
    // The result: four scalar reads of the locals, each converted to float.
    p.result = result();
    return p;
  }

 private:
  uint32_t next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
  }
  unsigned pick(unsigned n) { return next() % n; }
  bool has(uint64_t form) const { return (m_forms & form) != 0; }

  Base randomBase(bool allowBool = true) {
    for (;;) {
      const unsigned k = pick(10);
      if (k < 4) return Base::Float;
      if (k < 5) return Base::Half;
      if (k < 7 && has(kIntegers)) return Base::Int;
      if (k < 8 && has(kIntegers)) return Base::Uint;
      if (k >= 8 && allowBool && has(kBools)) return Base::Bool;
    }
  }

  Type randomType(bool allowMatrix = true, bool allowBool = true) {
    const Base b = randomBase(allowBool);
    const unsigned k = pick(20);
    if (k < 7) return scalarOf(b);
    if (k < 8 && has(kOneWide)) return vectorOf(b, 1);
    if (k < 15 || !allowMatrix || !has(kMatrices)) return vectorOf(b, 2 + pick(3));
    return matrixOf(b, side(), side());
  }

  // A matrix dimension: 1 only with one-wide forms.
  unsigned side() { return has(kOneWide) ? 1 + pick(3) : 2 + pick(2); }

  // A type of the same shape (or a scalar) in another kind: what an implicit conversion takes.
  Type relative(const Type& t) {
    const Base b = randomBase();
    return pick(3) == 0 ? scalarOf(b) : t.with(b);
  }

  // A kind no later than b in the conversion order that mixes with it to b.
  Base lowerOrSame(Base b) {
    if (pick(3)) return b;
    const Base other = randomBase();
    const Base p = other == Base::Bool ? Base::Int : other;
    return p <= b ? other : b;
  }

  float component(Base b) {
    if (b == Base::Half || b == Base::Float) {
      // A tiny or huge power of two times 1-7, far beyond ps_2_0's least precision's exponent.
      if (has(kLimitValues) && !has(kUnitConstants) && pick(6) == 0) {
        const int e = Limits::kLimitLeast + int(pick(unsigned(Limits::kLimitMost - Limits::kLimitLeast + 1)));
        return (pick(2) ? -1.f : 1.f) * std::ldexp(float(1 + pick(7)), pick(2) ? e : -e);
      }
    }
    if (b != Base::Bool && has(kWideValues) && !has(kUnitConstants) && pick(4) == 0) return wideComponent(b);
    switch (b) {
      case Base::Bool:
        return float(pick(2));
      case Base::Int: {
        const int range = has(kUnitConstants) ? 1 : Limits::kIntRange;
        return float(int(pick(2 * unsigned(range) + 1)) - range);
      }
      case Base::Uint:
        return float(pick(has(kUnitConstants) ? 2 : Limits::kIntRange + 2));
      default: {
        const int steps = has(kUnitConstants) ? Limits::kUnitSteps : Limits::kRealSteps;
        return float(int(pick(2 * unsigned(steps) + 1)) - steps) / 8.f;
      }
    }
  }

  // A constant far beyond the usual ones or (reals) near 0, exact with few significant bits.
  float wideComponent(Base b) {
    if (b == Base::Int || b == Base::Uint) {
      const float v = float(Limits::kIntRange + 1 + int(pick(unsigned(Limits::kWideInt - Limits::kIntRange))));
      return b == Base::Int && pick(2) ? -v : v;
    }
    const float sign = pick(2) ? -1.f : 1.f;
    if (pick(2)) {
      const float k =
          float(Limits::kIntRange * 8 + 1 + int(pick(unsigned(Limits::kWideSteps - Limits::kIntRange * 8))));
      return sign * std::ldexp(k / 2, int(pick(5)));
    }
    return sign * std::ldexp(float(1 + pick(7)), -(Limits::kTinyShift + int(pick(13))));
  }

  Expr constant(const Type& t) {
    Expr e;
    e.op = Op::Const;
    e.type = t;
    for (unsigned i = 0; i < t.count(); ++i) e.values.push_back(component(t.base));
    return e;
  }

  static Expr node(Op op, const Type& t, std::vector<Expr> kids) {
    Expr e;
    e.op = op;
    e.type = t;
    e.kids = std::move(kids);
    return e;
  }
  static Expr intrinsic(const char* name, const Type& t, std::vector<Expr> kids) {
    Expr e = node(Op::Intrinsic, t, std::move(kids));
    e.name = name;
    return e;
  }
  static Expr var(const Variable& v) {
    Expr e;
    e.op = Op::Var;
    e.type = v.type;
    e.name = v.name;
    return e;
  }
  Expr memberOf(const std::string& name, unsigned m) { return leaves(structureVar(name, 0), 0).at(m); }

  static Expr structureVar(const std::string& name, int structure) {
    Expr s;
    s.op = Op::Var;
    s.name = name;
    s.structure = structure;
    return s;
  }

  // The members of `base` (of the given structure) that are no structures, nested ones opened.
  std::vector<Expr> leaves(const Expr& base, int structure) {
    std::vector<Expr> out;
    const Structure& st = m_program->structures.at(size_t(structure));
    for (unsigned m = 0; m < st.members.size(); ++m) {
      Expr e = node(Op::Member, st.members[m].type, {base});
      e.index = m;
      e.name = st.members[m].name;
      e.structure = st.members[m].structure;
      if (e.structure < 0) {
        out.push_back(e);
        continue;
      }
      const std::vector<Expr> inner = leaves(e, e.structure);
      out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
  }

  // Whole structures the body may write or read: the structure variables and their structure
  // members.
  std::vector<Expr> structurePlaces(bool assignable) {
    std::vector<Expr> out;
    for (const Variable& v : m_vars) {
      if (v.structure < 0 || (assignable && !v.assignable)) continue;
      const Expr whole = structureVar(v.name, v.structure);
      out.push_back(whole);
      const Structure& st = m_program->structures.at(size_t(v.structure));
      for (unsigned m = 0; m < st.members.size(); ++m)
        if (st.members[m].structure >= 0) {
          Expr e = node(Op::Member, Type{}, {whole});
          e.index = m;
          e.name = st.members[m].name;
          e.structure = st.members[m].structure;
          out.push_back(e);
        }
    }
    return out;
  }

  // A structure value of the given structure to pass as an argument, if one is in scope.
  bool structureArgument(int structure, Expr& e) {
    std::vector<Expr> fit;
    for (const Expr& place : structurePlaces(false))
      if (place.structure == structure) fit.push_back(place);
    if (fit.empty()) return false;
    e = fit[pick(unsigned(fit.size()))];
    return true;
  }

  // The arguments of a call of h (false when a structure it takes is not in scope).
  bool arguments(const Helper& h, int d, std::vector<Expr>& args) {
    for (size_t i = 0; i < h.params.size(); ++i) {
      const int st = i < h.paramStructures.size() ? h.paramStructures[i] : -1;
      Expr a;
      if (st >= 0) {
        if (!structureArgument(st, a)) return false;
      } else {
        a = expr(h.params[i].second, d);
      }
      args.push_back(a);
    }
    return true;
  }

  // A helper taking or giving a structure: `S h(S p0, T p1)` built from p0's members and p1,
  // `S h(T p0, T p1)`, or `T h(S p0, T p1)`.
  Helper structureHelper(unsigned i) {
    Helper h;
    h.name = "h" + std::to_string(i);
    const int st = int(pick(2));
    const unsigned kind = pick(3);
    std::vector<Variable> saved;
    saved.swap(m_vars);
    m_vars = m_statics;
    h.params.push_back({"p0", kind == 1 ? randomType() : Type{}});
    h.paramStructures.push_back(kind == 1 ? -1 : st);
    h.params.push_back({"p1", randomType()});
    h.paramStructures.push_back(-1);
    m_vars.push_back({"p0", h.params[0].second, h.paramStructures[0]});
    m_vars.push_back({"p1", h.params[1].second});
    m_inHelper = true;
    if (kind == 2) {
      h.result = randomType();
      h.value = expr(h.result, Limits::kHelperDepth);
    } else {
      h.resultStructure = st;
      for (const Expr& leaf : leaves(structureVar("r", st), st))
        h.members.push_back(expr(leaf.type, Limits::kHelperDepth));
    }
    m_inHelper = false;
    m_vars.swap(saved);
    return h;
  }

  // `place = value` of whole structures: a copy of another, or a helper's structure result.
  bool structureStatement(Stmt& s) {
    const std::vector<Expr> places = structurePlaces(true);
    if (places.empty()) return false;
    const Expr target = places[pick(unsigned(places.size()))];
    std::vector<Expr> values;
    for (const Expr& other : structurePlaces(false))
      if (other.structure == target.structure && root(other) != root(target)) values.push_back(other);
    for (const Helper& h : m_program->helpers) {
      std::vector<Expr> args;
      if (h.resultStructure != target.structure || !arguments(h, Limits::kDepth - 1, args)) continue;
      Expr call = node(Op::Call, Type{}, args);
      call.name = h.name;
      call.structure = h.resultStructure;
      values.push_back(call);
    }
    if (values.empty()) return false;
    s.kind = StmtKind::Assign;
    s.op = Op::Const;
    s.target = target;
    s.value = values[pick(unsigned(values.size()))];
    return true;
  }

  static const std::string& root(const Expr& e) { return e.op == Op::Var ? e.name : root(e.kids.at(0)); }

  // Ways of reading a variable's components as a value of type t (none when it cannot).
  void reads(const Expr& v, const Type& t, std::vector<Expr>& out, bool distinct) {
    const Type& vt = v.type;
    if (vt == t) out.push_back(v);
    if (vt.base != t.base || t.isMatrix() || t.vector1) return;
    if (!vt.isMatrix() && !vt.isScalar() && t.cols <= 4) {
      if (t.isScalar()) {
        Expr e = node(Op::Element, t, {v});
        e.index = pick(vt.cols);
        out.push_back(e);
      }
      if (!distinct || t.cols <= vt.cols) out.push_back(swizzle(v, t, vt.cols, distinct));
    }
    if (vt.isMatrix()) {
      if (!t.isScalar() && t.cols == vt.cols) {
        Expr e = node(Op::Row, t, {v});
        e.index = pick(vt.rows);
        out.push_back(e);
      }
      if (t.isScalar()) {
        Expr row = node(Op::Row, vectorOf(vt.base, vt.cols), {v});
        row.index = pick(vt.rows);
        if (vt.cols == 1) row.type.vector1 = true;
        Expr e = node(Op::Element, t, {row});
        e.index = pick(vt.cols);
        out.push_back(e);
      }
      const bool swizzleWrite = distinct && t.cols > 1;
      if ((!distinct || t.cols <= vt.count()) && (!swizzleWrite || has(kMatrixSwizzleWrites))) {
        Expr e = node(Op::Swizzle, t, {v});
        std::vector<uint8_t> all;
        for (unsigned r = 0; r < vt.rows; ++r)
          for (unsigned c = 0; c < vt.cols; ++c) all.push_back(uint8_t(r * 4 + c));
        for (unsigned i = 0; i < t.cols; ++i) {
          const unsigned k = pick(unsigned(all.size()));
          e.comps.push_back(all[k]);
          if (distinct) all.erase(all.begin() + k);
        }
        out.push_back(e);
      }
    }
  }

  Expr swizzle(const Expr& v, const Type& t, unsigned width, bool distinct) {
    Expr e = node(Op::Swizzle, t, {v});
    std::vector<uint8_t> all;
    for (unsigned c = 0; c < width; ++c) all.push_back(uint8_t(c));
    for (unsigned i = 0; i < t.cols; ++i) {
      const unsigned k = pick(unsigned(all.size()));
      e.comps.push_back(all[k]);
      if (distinct) all.erase(all.begin() + k);
    }
    return e;
  }

  // An element of an array, at a constant index or at a loop counter's.
  Expr element(const Variable& v) {
    std::vector<const Counter*> fit;
    for (const Counter& c : m_counters)
      if (c.last < v.length) fit.push_back(&c);
    Expr i;
    if (!fit.empty() && pick(2)) {
      i.op = Op::Var;
      i.type = scalarOf(Base::Int);
      i.name = fit[pick(unsigned(fit.size()))]->name;
    } else {
      i = constant(scalarOf(Base::Int));
      i.values[0] = float(pick(v.length));
    }
    return node(Op::Index, v.type, {var(v), i});
  }

  // Every variable read (whole, by selectors, by structure members) giving type t.
  std::vector<Expr> variableReads(const Type& t, bool assignable) {
    std::vector<Expr> out;
    for (const Variable& v : m_vars) {
      if (assignable && !v.assignable) continue;
      if (v.length) {
        reads(element(v), t, out, assignable);
      } else if (v.structure >= 0) {
        for (const Expr& m : leaves(structureVar(v.name, v.structure), v.structure)) reads(m, t, out, assignable);
      } else {
        reads(var(v), t, out, assignable);
      }
    }
    return out;
  }

  Expr leaf(const Type& t) {
    std::vector<Expr> options = variableReads(t, false);
    if (t.isScalar() && pick(2)) {
      Expr e;
      e.op = Op::Input;
      e.type = t;
      // Integer kinds read integers (U[1]); uint only the positive ones.
      static const unsigned kReal[] = {0, 1, 2, 3}, kInts[] = {4, 5, 6, 7},
                            kPositive[] = {4, 6, 7};  // U[1]'s components 1, 0, 1
      e.index = t.base == Base::Uint ? kPositive[pick(3)]
                : t.isInteger()      ? kInts[pick(4)]
                : pick(2)            ? kReal[pick(4)]
                                     : kInts[pick(4)];
      if (has(kSemantics) && t.isReal() && pick(2)) {
        e.index = kSemanticFirst + pick(8);
        m_program->semantics = true;
      }
      if (has(kVertexInputs) && pick(2)) {
        // Integer kinds read the inputs holding integers; uint only the positive ones.
        static const unsigned kIntegral[] = {3, 4, 5, 10, 11, 15}, kNatural[] = {4, 10, 15};
        e.index = kVertexFirst + (t.base == Base::Uint ? kNatural[pick(3)]
                                  : t.isInteger()      ? kIntegral[pick(6)]
                                                       : pick(16));
        m_program->vertexInputs = true;
      }
      options.push_back(e);
    }
    if (options.empty() || pick(3) == 0) return constant(t);
    return options[pick(unsigned(options.size()))];
  }

  Expr expr(const Type& t, int depth) {
    if (depth <= 0 || pick(4) == 0) return leaf(t);
    for (unsigned tries = 0; tries < 8; ++tries) {
      Expr e;
      if (build(t, depth - 1, pick(kinds()), e)) return e;
    }
    return leaf(t);
  }

  // The kinds of expression: 13, then one for each of these forms drawn, in this order (a form added
  // later comes last, so that the kinds of the earlier forms keep their numbers).
  unsigned kinds() const {
    return 13 + has(kMoreIntrinsics) + has(kTextures) + has(kWideValues) + has(kLimitValues) + has(kCubeTextures);
  }

  // The expression of kind `kind` of type t, if t and the forms allow it.
  bool build(const Type& t, int d, unsigned kind, Expr& e) {
    const bool numeric = t.base != Base::Bool, real = t.isReal();
    switch (kind) {
      case 0: {  // + - *, the second operand maybe of a lower kind or a scalar
        if (!numeric) return false;
        const Base ob = lowerOrSame(t.base);
        if (has(kConversions) && !t.isMatrix() && !t.isScalar() && !t.vector1 && t.cols < 4 && pick(4) == 0) {
          // A wider operand, cut to t's width.
          Expr a = expr(t, d), b = expr(wider(t.with(ob)), d);
          if (pick(2)) std::swap(a, b);
          e = node(pick(3) == 0 ? Op::Add : pick(2) ? Op::Sub : Op::Mul, t, {a, b});
          return true;
        }
        Expr a = expr(t, d), b = expr(pick(3) == 0 ? scalarOf(ob) : t.with(ob), d);
        if (pick(2)) std::swap(a, b);
        e = node(pick(3) == 0 ? Op::Add : pick(2) ? Op::Sub : Op::Mul, t, {a, b});
        return true;
      }
      case 1: {  // / %
        if (!numeric || !(real ? has(kDivision) : has(kIntegers))) return false;
        const Op op = pick(3) ? Op::Div : Op::Mod;
        if (real && has(kConversions) && has(kIntegers) && pick(3) == 0) {
          // An integer dividend taken to the divisor's kind: `i / 2.0`, `i / float2(2, 4)`, `v / 2.0`.
          const bool spread = !t.isScalar() && !t.isMatrix() && pick(2);
          const Type it = spread ? scalarOf(Base::Int) : t.with(pick(3) ? Base::Int : Base::Uint);
          e = node(op, t, {expr(it, d), constant(spread || pick(2) ? t : scalarOf(t.base))});
          return true;
        }
        Expr b = pick(2) ? constant(pick(2) ? scalarOf(t.base) : t) : expr(pick(2) ? scalarOf(t.base) : t, d);
        e = node(op, t, {expr(t, d), b});
        return true;
      }
      case 2:  // negation
        if (!numeric || t.base == Base::Uint) return false;
        e = node(Op::Neg, t, {expr(t, d)});
        return true;
      case 3: {  // casts: from another kind, a scalar, or a wider vector
        Type from = relative(t);
        if (!t.isMatrix() && !t.isScalar() && !t.vector1 && t.cols < 4 && pick(2))
          from = vectorOf(from.base, t.cols + 1 + pick(4 - t.cols));
        e = node(Op::Cast, t, {expr(from, d)});
        return true;
      }
      case 4: {  // constructors of scalars and vectors of any kind
        if (t.count() < 2) return false;
        std::vector<Expr> kids;
        for (unsigned left = t.count(); left > 0;) {
          const unsigned n = 1 + pick(std::min(left, 3u));
          kids.push_back(expr(n == 1 ? scalarOf(randomBase()) : vectorOf(randomBase(), n), d));
          left -= n;
        }
        e = node(Op::Construct, t, kids);
        return true;
      }
      case 5: {  // ?: on a scalar or per-component condition
        if (!has(kBools) || t.isMatrix()) return false;
        const Type c = pick(2) ? scalarOf(Base::Bool) : t.with(Base::Bool);
        e = node(Op::Select, t, {expr(c, d), expr(t, d), expr(t, d)});
        return true;
      }
      // The layer refuses comparisons, logic and intrinsics of whole matrices (it asks for rows).
      case 6: {  // comparisons and logic
        if (numeric || t.isMatrix()) return false;
        const unsigned k = pick(5);
        if (k < 3 && has(kBoolComparisons) && pick(2) == 0) {
          e = node(pick(2) ? Op::Eq : Op::Ne, t, {expr(t, d), expr(pick(3) == 0 ? scalarOf(Base::Bool) : t, d)});
        } else if (k < 3) {
          const Base ob = randomBase(false);
          const Type ot = t.with(ob);
          static const Op kCompare[] = {Op::Lt, Op::Le, Op::Gt, Op::Ge, Op::Eq, Op::Ne};
          Expr b = expr(pick(3) == 0 ? scalarOf(lowerOrSame(ob)) : ot.with(lowerOrSame(ob)), d);
          e = node(kCompare[pick(6)], t, {expr(ot, d), b});
        } else if (k < 4) {
          e = node(Op::Not, t, {expr(t, d)});
        } else {
          e = node(pick(2) ? Op::And : Op::Or, t, {expr(t, d), expr(t, d)});
        }
        return true;
      }
      case 7: {  // abs min max
        if (!numeric || t.base == Base::Uint || t.isMatrix()) return false;
        const unsigned k = pick(3);
        if (k == 0)
          e = intrinsic("abs", t, {expr(t, d)});
        else
          e = intrinsic(k == 1 ? "min" : "max", t, {expr(t, d), expr(t, d)});
        return true;
      }
      case 8: {  // floor frac saturate lerp fmod
        if (!real || t.isMatrix()) return false;
        static const char* const kOne[] = {"floor", "frac", "saturate"};
        const unsigned k = pick(5);
        if (k < 3)
          e = intrinsic(kOne[k], t, {expr(t, d)});
        else if (k == 3)
          e = intrinsic("lerp", t, {expr(t, d), expr(t, d), expr(pick(3) == 0 ? scalarOf(t.base) : t, d)});
        else if (has(kDivision))
          e = intrinsic("fmod", t, {expr(t, d), pick(2) ? constant(t) : expr(t, d)});
        else
          return false;
        return true;
      }
      case 9: {  // dot
        if (!t.isScalar() || !numeric || t.base == Base::Uint) return false;
        const Type v = vectorOf(t.base, 2 + pick(3));
        e = intrinsic("dot", t, {expr(v, d), expr(v, d)});
        return true;
      }
      case 10: {  // mul
        if (!has(kMatrices) || !numeric || t.base == Base::Uint || t.vector1) return false;
        if (t.isInteger() && !has(kIntegerProducts)) return false;
        const unsigned k = side();
        if (t.isMatrix()) {
          e = intrinsic("mul", t, {expr(matrixOf(t.base, t.rows, k), d), expr(matrixOf(t.base, k, t.cols), d)});
        } else if (t.isScalar()) {
          const Type v = vectorOf(t.base, std::max(k, 2u));
          e = intrinsic("mul", t, {expr(v, d), expr(v, d)});
        } else if (pick(2)) {
          const unsigned n = std::max(k, 2u);
          e = intrinsic("mul", t, {expr(vectorOf(t.base, n), d), expr(matrixOf(t.base, n, t.cols), d)});
        } else {
          const unsigned n = std::max(k, 2u);
          e = intrinsic("mul", t, {expr(matrixOf(t.base, t.cols, n), d), expr(vectorOf(t.base, n), d)});
        }
        return true;
      }
      case 11: {  // a swizzle of a computed vector
        if (t.isMatrix() || t.vector1) return false;
        const unsigned width = 2 + pick(3);
        e = swizzle(expr(vectorOf(t.base, width), d), t, width, false);
        return true;
      }
      case 12: {  // a helper's result (in a helper, an earlier helper's, with calls)
        if (m_inHelper && !has(kCalls)) return false;
        for (const Helper& h : m_program->helpers)
          if (h.result == t && h.kind == HelperKind::Returns && h.resultStructure < 0) {
            std::vector<Expr> args;
            if (!arguments(h, d, args)) continue;
            e = node(Op::Call, t, args);
            e.name = h.name;
            return true;
          }
        return false;
      }
      default: {
        unsigned k = 13;
        if (has(kMoreIntrinsics) && kind == k++) return moreIntrinsics(t, d, e);
        if (has(kTextures) && kind == k++) return textureRead(t, d, e);
        if (has(kWideValues) && kind == k++) return wideIntrinsic(t, d, e);
        if (has(kLimitValues) && kind == k++) return limitIntrinsic(t, d, e);
        return cubeRead(t, d, e);
      }
    }
  }

  // Components of T0's texel at a texel centre (a constant within [-1, 1]) or a computed
  // coordinate (never itself read from the texture: ps_1_4 has one dependent read).
  bool textureRead(const Type& t, int d, Expr& e) {
    if (t.isMatrix() || t.vector1 || t.base == Base::Bool || m_inCoordinate) return false;
    Expr coord = constant(vectorOf(Base::Float, 2));
    if (pick(2)) {
      const int n = int(kTextureSize);
      for (float& v : coord.values) v = float(2 * (int(pick(2 * kTextureSize)) - n) + 1) / float(2 * n);
    } else {
      m_inCoordinate = true;
      coord = expr(vectorOf(Base::Float, 2), d);
      m_inCoordinate = false;
    }
    Expr texel = node(Op::Texture, vectorOf(Base::Float, 4), {coord});
    if (has(kTextureForms) && pick(3) == 0) {
      // tex2Dproj(T0, float4(c * w, 0, w)) of a power of two w, or tex2Dbias(T0, float4(c, 0, b)) of
      // the texture's one level.
      const bool project = pick(2);
      Expr zw = constant(vectorOf(Base::Float, 2));
      zw.values = {0.f, project ? std::ldexp(1.f, int(pick(4)) - 1) : float(int(pick(9)) - 4) / 2};
      Expr xy = coord;
      if (project) {
        Expr w = constant(scalarOf(Base::Float));
        w.values = {zw.values[1]};
        xy = node(Op::Mul, vectorOf(Base::Float, 2), {coord, w});
      }
      texel.kids = {node(Op::Construct, vectorOf(Base::Float, 4), {xy, zw})};
      texel.name = project ? "tex2Dproj" : "tex2Dbias";
    }
    m_program->texture = true;
    e = texelAs(texel, t);
    return true;
  }

  // The float4 texel read as t: whole, or a swizzle of it, converted.
  Expr texelAs(const Expr& texel, const Type& t) {
    if (t == vectorOf(Base::Float, 4)) return texel;
    const Expr part = swizzle(texel, t.with(Base::Float), 4, false);
    return t.base == Base::Float ? part : node(Op::Cast, t, {part});
  }

  // The direction of the centre of texel (x, y) of a face of C0 (D3DCUBEMAP_FACES order), its
  // major axis of magnitude m: the inverse of the evaluator's face table.
  static std::vector<float> cubeCentre(unsigned face, unsigned x, unsigned y, float m) {
    const float sc = (float(2 * x + 1) / float(kCubeSize) - 1) * m, tc = (float(2 * y + 1) / float(kCubeSize) - 1) * m;
    switch (face) {
      case 0:
        return {m, -tc, -sc};
      case 1:
        return {-m, -tc, sc};
      case 2:
        return {sc, m, tc};
      case 3:
        return {sc, -m, -tc};
      case 4:
        return {sc, -tc, m};
      default:
        return {-sc, -tc, -m};
    }
  }

  // Components of C0's texel in a direction: a texel's centre (a constant within [-1, 1]), that
  // times a computed scalar (the opposite face's texel when it is negative), a computed direction
  // (never itself read from a texture: ps_1_4 has one dependent read) or, with pixel inputs, the
  // first three components of one (which ps_1_4 reads from its texture coordinates).
  bool cubeRead(const Type& t, int d, Expr& e) {
    if (t.isMatrix() || t.vector1 || t.base == Base::Bool || m_inCoordinate) return false;
    const Type f3 = vectorOf(Base::Float, 3);
    Expr direction = constant(f3);
    const unsigned k = pick(has(kSemantics) ? 4 : 3);
    if (k == 3) {
      direction = node(Op::Construct, f3, {});
      const unsigned first = kSemanticFirst + 4 * pick(2);
      for (unsigned i = 0; i < 3; ++i) {
        Expr c = node(Op::Input, scalarOf(Base::Float), {});
        c.index = first + i;
        direction.kids.push_back(c);
      }
      m_program->semantics = true;
    }
    if (k < 2) {
      const unsigned face = pick(6), x = pick(kCubeSize), y = pick(kCubeSize);
      direction.values = cubeCentre(face, x, y, pick(2) ? 1.f : 0.5f);
    }
    m_inCoordinate = true;
    if (k == 1)
      direction = node(Op::Mul, f3, {direction, expr(scalarOf(Base::Float), d)});
    else if (k == 2)
      direction = expr(f3, d);
    m_inCoordinate = false;
    Expr texel = node(Op::Texture, vectorOf(Base::Float, 4), {direction});
    texel.name = "texCUBE";
    m_program->cube = true;
    e = texelAs(texel, t);
    return true;
  }

  // isinf and isfinite of reals (some of them exp of a value beyond float32's range: infinite),
  // faceforward of vectors, pow of a base above 0.
  bool limitIntrinsic(const Type& t, int d, Expr& e) {
    if (t.isMatrix()) return false;
    if (t.base == Base::Bool) {
      const Type r = t.with(Base::Float);
      Expr x = expr(r, d);
      if (pick(3) == 0) {
        Expr big = constant(r);
        for (float& v : big.values) v = float(Limits::kOverflowExp + int(pick(32)));
        x = intrinsic("exp", r, {big});
        if (pick(2)) x = node(Op::Neg, r, {x});
      }
      e = intrinsic(pick(2) ? "isinf" : "isfinite", t, {x});
      return true;
    }
    if (!t.isReal()) return false;
    if (!t.isScalar() && !t.vector1 && pick(2)) {
      e = intrinsic("faceforward", t, {expr(t, d), expr(t, d), expr(t, d)});
      return true;
    }
    Expr above = constant(t);
    for (float& v : above.values) v = float(1 + pick(8)) / 4;
    e = intrinsic("pow", t, {node(Op::Add, t, {intrinsic("abs", t, {expr(t, d)}), above}), expr(t, d)});
    return true;
  }

  // exp exp2 log of reals.
  bool wideIntrinsic(const Type& t, int d, Expr& e) {
    if (!t.isReal() || t.isMatrix()) return false;
    static const char* const kNames[] = {"exp", "exp2", "log"};
    e = intrinsic(kNames[pick(3)], t, {expr(t, d)});
    return true;
  }

  // round ceil clamp atan atan2 sinh cosh tanh degrees radians ldexp of reals, sign and clamp of
  // ints, isnan of bools.
  bool moreIntrinsics(const Type& t, int d, Expr& e) {
    if (t.isMatrix()) return false;
    if (t.base == Base::Bool) {
      e = intrinsic("isnan", t, {expr(t.with(Base::Float), d)});
      return true;
    }
    if (t.base == Base::Int) {
      if (pick(2)) {
        e = intrinsic("sign", t, {expr(t.with(pick(2) ? Base::Float : Base::Int), d)});
      } else {
        e = intrinsic("clamp", t, {expr(t, d), constant(t), constant(t)});
        if (e.kids[1].values[0] > e.kids[2].values[0]) std::swap(e.kids[1], e.kids[2]);
      }
      return true;
    }
    if (!t.isReal()) return false;
    static const char* const kOne[] = {"round", "ceil", "atan", "sinh", "cosh", "tanh", "degrees", "radians"};
    const unsigned k = pick(11);
    if (k < 8) {
      e = intrinsic(kOne[k], t, {expr(t, d)});
    } else if (k == 8) {
      e = intrinsic("atan2", t, {expr(t, d), expr(t, d)});
    } else if (k == 9) {
      Expr lo = constant(t), hi = constant(t);
      for (size_t i = 0; i < lo.values.size(); ++i)
        if (lo.values[i] > hi.values[i]) std::swap(lo.values[i], hi.values[i]);
      e = intrinsic("clamp", t, {expr(t, d), lo, hi});
    } else {
      Expr exponent = constant(t);
      for (float& v : exponent.values) v = std::round(v / 2);
      e = intrinsic("ldexp", t, {expr(t, d), exponent});
    }
    return true;
  }

  // A void helper writing its first parameter: `out` (set from the others) or `inout` (updated).
  Helper writingHelper(unsigned i) {
    Helper h;
    h.name = "h" + std::to_string(i);
    h.kind = pick(2) ? HelperKind::Out : HelperKind::InOut;
    std::vector<Variable> saved;
    saved.swap(m_vars);
    m_vars = m_statics;
    h.params.push_back({"p0", randomType()});
    h.params.push_back({"p1", randomType()});
    const Type t = h.params[0].second;
    if (h.kind == HelperKind::InOut) {
      m_vars.push_back({"p0", t});
      if (t.base != Base::Bool) h.op = pick(2) ? Op::Add : Op::Mul;
    }
    m_vars.push_back({"p1", h.params[1].second});
    h.result = t;
    m_inHelper = true;
    h.value = expr(t, Limits::kHelperDepth);
    m_inHelper = false;
    m_vars.swap(saved);
    return h;
  }

  // A vector type of the same kind, wider than t.
  Type wider(const Type& t) { return vectorOf(t.base, t.cols + 1 + pick(4 - t.cols)); }

  Expr condition(int depth) {
    if (has(kBoolComparisons) && pick(3) == 0)  // two bools compared
      return node(pick(2) ? Op::Eq : Op::Ne, scalarOf(Base::Bool),
                  {expr(scalarOf(Base::Bool), depth), expr(scalarOf(Base::Bool), depth)});
    const unsigned k = pick(4);
    if (k == 0 && !m_counters.empty()) {  // constant at each unrolled step
      Expr c;
      c.op = Op::Var;
      c.type = scalarOf(Base::Int);
      c.name = m_counters[pick(unsigned(m_counters.size()))].name;
      static const Op kCompare[] = {Op::Lt, Op::Eq, Op::Ne, Op::Ge};
      Expr counter = node(kCompare[pick(4)], scalarOf(Base::Bool), {c, constant(scalarOf(Base::Int))});
      if (!has(kMixedConditions) || pick(2)) return counter;
      // Beside a run-time condition, in either order.
      Expr run = node(pick(2) ? Op::Gt : Op::Lt, scalarOf(Base::Bool),
                      {expr(scalarOf(Base::Float), depth), constant(scalarOf(Base::Float))});
      if (pick(2)) std::swap(counter, run);
      return node(pick(2) ? Op::And : Op::Or, scalarOf(Base::Bool), {counter, run});
    }
    if (k == 1)
      return node(Op::Lt, scalarOf(Base::Bool), {constant(scalarOf(Base::Int)), constant(scalarOf(Base::Int))});
    if (k == 2)
      return node(pick(2) ? Op::Gt : Op::Lt, scalarOf(Base::Bool),
                  {expr(scalarOf(Base::Float), depth), constant(scalarOf(Base::Float))});
    return expr(scalarOf(Base::Bool), depth);
  }

  std::vector<Stmt> block(int depth) {
    std::vector<Stmt> b;
    for (unsigned i = 0, n = 1 + pick(2); i < n; ++i) b.push_back(statement(depth));
    if (has(kUnconditionalBreak) && !m_counters.empty() && !m_inSwitch && pick(4) == 0) {
      Stmt leave;
      leave.kind = StmtKind::Break;
      b.push_back(leave);
    }
    return b;
  }

  // Whether the statements hold a `continue` of the loop around them.
  static bool continues(const Stmt& s) {
    if (s.kind == StmtKind::Continue) return true;
    if (s.kind == StmtKind::Loop || s.kind == StmtKind::While || s.kind == StmtKind::Do) return false;
    for (const std::vector<Stmt>* b : {&s.body, &s.orElse})
      for (const Stmt& k : *b)
        if (continues(k)) return true;
    return false;
  }

  // switch (selector) { case ...: statements [break;] ... [default: ...] }: a constant selector, a
  // loop counter's (constant at each unrolled step) or a run-time one; cases 0-3 in any order,
  // each left by `break` or falling into the next.
  Stmt switchStatement(int depth) {
    Stmt s;
    s.kind = StmtKind::Switch;
    const unsigned k = pick(3);
    if (k == 0) {
      s.value = constant(scalarOf(Base::Int));
    } else if (k == 1 && !m_counters.empty()) {
      Expr c;
      c.op = Op::Var;
      c.type = scalarOf(Base::Int);
      c.name = m_counters[pick(unsigned(m_counters.size()))].name;
      s.value = c;
    } else {
      s.value = expr(scalarOf(Base::Int), 2);
    }
    std::vector<unsigned> labels = {0, 1, 2, 3};
    const unsigned n = 1 + pick(3);
    const bool withDefault = pick(2);
    const unsigned defaultAt = pick(n + 1);
    const bool saved = m_inSwitch;
    m_inSwitch = true;
    for (unsigned i = 0; i <= n; ++i) {
      Stmt c;
      c.kind = StmtKind::Case;
      if (i == defaultAt) {
        if (!withDefault) continue;
        c.isDefault = true;
      } else {
        const unsigned at = pick(unsigned(labels.size()));
        c.count = labels[at];
        labels.erase(labels.begin() + at);
      }
      c.body = block(depth - 1);
      if (pick(3)) {
        Stmt leave;
        leave.kind = StmtKind::Break;
        c.body.push_back(leave);
      }
      s.body.push_back(c);
    }
    m_inSwitch = saved;
    return s;
  }

  // A statement of the forms drawn: control flow, steps, calls of void helpers, modf and frexp, or
  // an assignment.
  Stmt statement(int depth) {
    if (has(kSwitch) && depth > 0 && pick(3) == 0) return switchStatement(depth);
    Stmt s;
    const unsigned k = pick(10);
    const bool inLoop = !m_counters.empty();
    if (k == 0 && has(kControl) && depth > 0) {
      s.kind = StmtKind::If;
      s.value = condition(2);
      s.body = block(depth - 1);
      if (pick(2)) s.orElse = block(depth - 1);
      return s;
    }
    if (k == 1 && has(kControl) && depth > 0) {
      s.kind = pick(2) ? StmtKind::While : StmtKind::Do;
      s.name = "j" + std::to_string(m_loops++);
      s.count = 1 + pick(3);
      m_counters.push_back({s.name, s.count});
      m_vars.push_back({s.name, scalarOf(Base::Int), -1, false});
      const bool saved = m_inSwitch;
      m_inSwitch = false;
      s.body = block(depth - 1);
      m_inSwitch = saved;
      m_vars.pop_back();
      m_counters.pop_back();
      if (has(kCounterSteps) && pick(2)) {
        // The body steps the counter itself, anywhere before its first `continue`.
        size_t last = 0;
        while (last < s.body.size() && !continues(s.body[last])) ++last;
        Stmt step;
        step.kind = StmtKind::Step;
        step.target.op = Op::Var;
        step.target.type = scalarOf(Base::Int);
        step.target.name = s.name;
        step.op = Op::Add;
        step.count = pick(2);
        s.body.insert(s.body.begin() + long(pick(unsigned(last) + 1)), step);
        s.stepsInBody = true;
      }
      return s;
    }
    if (k == 2 && has(kStatements) && depth > 0) {
      s.kind = StmtKind::Loop;
      s.name = "j" + std::to_string(m_loops++);
      s.count = 1 + pick(3);
      m_counters.push_back({s.name, s.count - 1});
      m_vars.push_back({s.name, scalarOf(Base::Int), -1, false});
      const bool saved = m_inSwitch;
      m_inSwitch = false;
      s.body = block(depth - 1);
      m_inSwitch = saved;
      m_vars.pop_back();
      m_counters.pop_back();
      return s;
    }
    if (k == 3 && has(kControl)) {
      const Type t = pick(2) ? scalarOf(randomBase(false)) : vectorOf(randomBase(false), 2 + pick(3));
      std::vector<Expr> targets = variableReads(t, true);
      if (!targets.empty()) {
        s.kind = StmtKind::Step;
        s.target = targets[pick(unsigned(targets.size()))];
        s.op = pick(2) ? Op::Add : Op::Sub;
        s.count = pick(2);
        return s;
      }
    }
    if ((k == 4 && has(kControl)) || (k == 5 && has(kBreakContinue) && inLoop && !m_inSwitch)) {
      s.kind = StmtKind::If;
      s.value = condition(2);
      Stmt leave;
      leave.kind = k == 4 ? StmtKind::Return : pick(2) ? StmtKind::Break : StmtKind::Continue;
      if (k == 4) leave.value = result();
      s.body.push_back(leave);
      return s;
    }
    if (k == 6 && has(kCalls)) {
      for (const Helper& h : m_program->helpers) {
        if (h.kind == HelperKind::Returns || pick(2)) continue;
        std::vector<Expr> targets = variableReads(h.params[0].second, true);
        if (targets.empty()) continue;
        s.kind = StmtKind::CallOut;
        s.name = h.name;
        s.target = targets[pick(unsigned(targets.size()))];
        s.value = expr(h.params[1].second, Limits::kDepth - 1);
        return s;
      }
    }
    if (k == 8 && has(kStructures) && structureStatement(s)) return s;
    if (k == 7 && has(kMoreIntrinsics)) {
      // v = modf(x, w) or frexp(x, w): w a whole variable other than v's.
      const Type t = pick(2) ? scalarOf(Base::Float) : vectorOf(Base::Float, 2 + pick(3));
      std::vector<Expr> targets = variableReads(t, true), whole;
      for (const Variable& v : m_vars)
        if (v.assignable && v.structure < 0 && !v.length && v.type == t) whole.push_back(var(v));  // not an array
      if (!targets.empty() && !whole.empty()) {
        s.kind = StmtKind::Assign;
        s.target = targets[pick(unsigned(targets.size()))];
        const Expr w = whole[pick(unsigned(whole.size()))];
        const Expr* root = &s.target;
        while (root->op != Op::Var) root = &root->kids[0];
        if (root->name != w.name) {
          s.value = intrinsic(pick(2) ? "modf" : "frexp", t, {expr(t, Limits::kDepth - 1), w});
          return s;
        }
      }
    }
    return assignment();
  }

  // A float4 of four scalar reads of the variables.
  Expr result() {
    Expr r;
    r.op = Op::Construct;
    r.type = vectorOf(Base::Float, 4);
    for (unsigned i = 0; i < 4; ++i) r.kids.push_back(scalarRead());
    return r;
  }

  Helper helper(unsigned i) {
    Helper h;
    h.name = "h" + std::to_string(i);
    h.result = randomType();
    std::vector<Variable> saved;
    saved.swap(m_vars);
    m_vars = m_statics;  // empty without static globals
    for (unsigned p = 0, n = 1 + pick(2); p < n; ++p) {
      h.params.push_back({"p" + std::to_string(p), randomType()});
      m_vars.push_back({h.params.back().first, h.params.back().second});
    }
    m_inHelper = true;
    h.value = expr(h.result, Limits::kHelperDepth);
    m_inHelper = false;
    m_vars.swap(saved);
    return h;
  }

  // `target = value` or a compound form, on a whole variable or part of one.
  Stmt assignment() {
    Stmt s;
    s.kind = StmtKind::Assign;
    for (;;) {
      const Type t = pick(2) ? scalarOf(randomBase()) : randomType();
      std::vector<Expr> targets = variableReads(t, true);
      if (targets.empty()) continue;
      s.target = targets[pick(unsigned(targets.size()))];
      break;
    }
    const Type& t = s.target.type;
    s.op = Op::Const;
    if (has(kStatements) && t.base != Base::Bool) {
      const unsigned k = pick(6);
      const bool division = t.isReal() ? has(kDivision) : has(kIntegers);
      s.op = k == 1               ? Op::Add
             : k == 2             ? Op::Sub
             : k == 3             ? Op::Mul
             : k == 4 && division ? Op::Div
             : k == 5 && division ? Op::Mod
                                  : Op::Const;
    }
    s.value = expr(pick(3) == 0 ? scalarOf(lowerOrSame(t.base)) : t.with(lowerOrSame(t.base)), Limits::kDepth - 1);
    return s;
  }

  Expr scalarRead() {
    for (;;) {
      std::vector<Expr> r = variableReads(scalarOf(randomBase()), false);
      if (!r.empty()) return r[pick(unsigned(r.size()))];
    }
  }

  uint32_t m_state;
  uint64_t m_forms;
  Program* m_program = nullptr;
  std::vector<Variable> m_vars;
  std::vector<Variable> m_statics;
  std::vector<Counter> m_counters;  // loop counters in scope, innermost last
  unsigned m_loops = 0;
  bool m_inHelper = false;
  bool m_inCoordinate = false;
  bool m_inSwitch = false;  // in a case: a `break` would leave the switch, not the loop
};

}  // namespace

Generated generate(uint32_t seed, uint64_t forms) {
  Generator g(seed, forms);
  Generated r;
  for (;;) {
    r.program = g.program();
    r.outcome = evaluate(r.program);
    if (r.outcome.ok || r.dropped >= Limits::kMaxAttempts) return r;
    ++r.dropped;
  }
}

}  // namespace HlslReference
