// Rewrites a program's exits as flags and its switches as chains of ifs. A flag once set stays set
// for the rest of its scope (the iteration for `continue`, the loop for `break`, the program for
// `return`), so every statement after the exit runs under `if (!flags)`; a counter its loop's body
// steps itself steps outside those tests, or the loop would not end.
#include "hlsl/tests/reference_plain.h"

#include <set>
#include <string>

namespace HlslReference {
namespace {

Expr variable(const std::string& name, const Type& type) {
  Expr e;
  e.op = Op::Var;
  e.type = type;
  e.name = name;
  return e;
}
Expr flag(const std::string& name) { return variable(name, scalarOf(Base::Bool)); }

// The rewrite's own constants (flags, labels, the result's start) are literals in every form, as
// a person writes them: read from K, they would cost a register and shift where K's other values lie.
Expr constant(const Type& type, float v) {
  Expr e;
  e.op = Op::Const;
  e.type = type;
  e.values.assign(type.count(), v);
  e.literal = true;
  return e;
}

Expr node(Op op, const Type& t, std::vector<Expr> kids) {
  Expr e;
  e.op = op;
  e.type = t;
  e.kids = std::move(kids);
  return e;
}

Stmt declare(const std::string& name, const Type& type, const Expr& value) {
  Stmt s;
  s.kind = StmtKind::Declare;
  s.name = name;
  s.type = type;
  s.value = value;
  return s;
}

Stmt assign(const Expr& target, const Expr& value) {
  Stmt s;
  s.kind = StmtKind::Assign;
  s.target = target;
  s.value = value;
  return s;
}

Stmt setFlag(const std::string& name) { return assign(flag(name), constant(scalarOf(Base::Bool), 1)); }

// !(a || b || ...) of the flags.
Expr noneOf(const std::set<std::string>& flags) {
  Expr any;
  bool first = true;
  for (const std::string& f : flags) {
    any = first ? flag(f) : node(Op::Or, scalarOf(Base::Bool), {any, flag(f)});
    first = false;
  }
  return node(Op::Not, scalarOf(Base::Bool), {any});
}

bool isLoop(const Stmt& s) { return s.kind == StmtKind::Loop || s.kind == StmtKind::While || s.kind == StmtKind::Do; }

// Whether the statements hold a statement of `kind` for the innermost loop around them (not one
// of a nested loop; a switch's own breaks are its own).
bool exits(const std::vector<Stmt>& body, StmtKind kind) {
  for (const Stmt& s : body) {
    if (s.kind == kind) return true;
    if (isLoop(s) || (s.kind == StmtKind::Switch && kind == StmtKind::Break)) continue;
    if (exits(s.body, kind) || exits(s.orElse, kind)) return true;
  }
  return false;
}

bool holds(const std::vector<Stmt>& body, StmtKind kind) {
  for (const Stmt& s : body)
    if (s.kind == kind || holds(s.body, kind) || holds(s.orElse, kind)) return true;
  return false;
}

const char* const kReturned = "xr";  // the program has returned
const char* const kResult = "xv";    // ... this value

class Plain {
 public:
  // The statements rewritten; `sets` holds the flags set before them (tested by every statement
  // after), and gains those they set.
  std::vector<Stmt> list(const std::vector<Stmt>& in, std::set<std::string>& sets) {
    std::vector<Stmt> out;
    for (size_t i = 0; i < in.size();) {
      if (sets.empty() || counterStep(in[i])) {
        statement(in[i++], out, sets);
        continue;
      }
      size_t j = i;
      while (j < in.size() && !counterStep(in[j])) ++j;
      std::set<std::string> inner;
      Stmt guard;
      guard.kind = StmtKind::If;
      guard.value = noneOf(sets);
      guard.body = list(std::vector<Stmt>(in.begin() + long(i), in.begin() + long(j)), inner);
      out.push_back(guard);
      sets.insert(inner.begin(), inner.end());
      i = j;
    }
    return out;
  }

 private:
  struct Loop {
    std::string leave, skip;  // its break and continue flags
  };

  bool counterStep(const Stmt& s) const {
    return s.kind == StmtKind::Step && s.target.op == Op::Var && m_stepped.count(s.target.name);
  }

  void statement(const Stmt& s, std::vector<Stmt>& out, std::set<std::string>& sets) {
    switch (s.kind) {
      case StmtKind::Break:
      case StmtKind::Continue: {
        if (m_loops.empty()) break;
        const std::string& f = s.kind == StmtKind::Break ? m_loops.back().leave : m_loops.back().skip;
        out.push_back(setFlag(f));
        sets.insert(f);
        return;
      }
      case StmtKind::Return:
        out.push_back(assign(variable(kResult, vectorOf(Base::Float, 4)), s.value));
        out.push_back(setFlag(kReturned));
        sets.insert(kReturned);
        return;
      case StmtKind::If: {
        Stmt r = s;
        std::set<std::string> a, b;
        r.body = list(s.body, a);
        r.orElse = list(s.orElse, b);
        sets.insert(a.begin(), a.end());
        sets.insert(b.begin(), b.end());
        out.push_back(r);
        return;
      }
      case StmtKind::Switch: {
        // int xsN = selector; if (xsN == a) { a's statements and those it falls into } else if ...
        // else { default's }.
        const std::string selector = "xs" + std::to_string(m_next++);
        const Type t = scalarOf(Base::Int);
        out.push_back(declare(selector, t, s.value));
        const auto from = [&](size_t first) {
          std::vector<Stmt> run;
          for (size_t i = first; i < s.body.size(); ++i) {
            const std::vector<Stmt>& b = s.body[i].body;
            const bool leaves = !b.empty() && b.back().kind == StmtKind::Break;
            run.insert(run.end(), b.begin(), leaves ? b.end() - 1 : b.end());
            if (leaves) break;
          }
          return run;
        };
        std::vector<Stmt> chain;
        for (size_t i = 0; i < s.body.size(); ++i)
          if (s.body[i].isDefault) chain = from(i);
        for (size_t i = s.body.size(); i-- > 0;) {
          if (s.body[i].isDefault) continue;
          Stmt test;
          test.kind = StmtKind::If;
          test.value = node(Op::Eq, scalarOf(Base::Bool), {variable(selector, t), constant(t, float(s.body[i].count))});
          test.body = from(i);
          test.orElse = chain;
          chain = {test};
        }
        for (const Stmt& c : chain) statement(c, out, sets);
        return;
      }
      case StmtKind::Loop:
      case StmtKind::While:
      case StmtKind::Do: {
        const std::string n = std::to_string(m_next++);
        m_loops.push_back({"xb" + n, "xc" + n});
        if (s.stepsInBody) m_stepped.insert(s.name);
        // After a break (or a return) the iterations left run nothing.
        std::set<std::string> guard;
        if (exits(s.body, StmtKind::Break)) guard.insert(m_loops.back().leave);
        if (holds(s.body, StmtKind::Return)) guard.insert(kReturned);
        const bool skips = exits(s.body, StmtKind::Continue);
        Stmt r = s;
        std::set<std::string> inner = guard;
        r.body = list(s.body, inner);
        if (skips)
          r.body.insert(r.body.begin(),
                        declare(m_loops.back().skip, scalarOf(Base::Bool), constant(scalarOf(Base::Bool), 0)));
        if (guard.count(m_loops.back().leave))
          out.push_back(declare(m_loops.back().leave, scalarOf(Base::Bool), constant(scalarOf(Base::Bool), 0)));
        out.push_back(r);
        if (inner.count(kReturned)) sets.insert(kReturned);
        m_loops.pop_back();
        return;
      }
      default:
        break;
    }
    out.push_back(s);
  }

  std::vector<Loop> m_loops;
  std::set<std::string> m_stepped;  // counters their loops' bodies step
  unsigned m_next = 0;
};

}  // namespace

bool hasPlainForm(const Program& program) {
  for (StmtKind k : {StmtKind::Break, StmtKind::Continue, StmtKind::Return, StmtKind::Switch})
    if (holds(program.body, k)) return true;
  return false;
}

Program plainForm(const Program& program) {
  Program p = program;
  std::set<std::string> sets;
  p.body = Plain().list(program.body, sets);
  if (holds(program.body, StmtKind::Return)) {
    const Type f4 = vectorOf(Base::Float, 4);
    p.body.insert(p.body.begin(), {declare(kReturned, scalarOf(Base::Bool), constant(scalarOf(Base::Bool), 0)),
                                   declare(kResult, f4, constant(f4, 0))});
    Stmt last;
    last.kind = StmtKind::If;
    last.value = noneOf({kReturned});
    last.body.push_back(assign(variable(kResult, f4), program.result));
    p.body.push_back(last);
    p.result = variable(kResult, f4);
  }
  return p;
}

}  // namespace HlslReference
