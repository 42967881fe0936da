// Program reductions: each candidate is the program with one edit; a candidate the evaluator gives
// no value, or that no longer compiles the same way, is for the caller's test to turn down.
#include "hlsl/tests/reference_reduce.h"

namespace HlslReference {
namespace {

// Every expression of the program, in a fixed order (the assignment targets excluded).
void collect(Expr& e, std::vector<Expr*>& out) {
  // A node comes before its operands, so equal trees give equal positions. reductions() relies on
  // this to find the same node in a copy.
  out.push_back(&e);
  for (Expr& k : e.kids) collect(k, out);
}
bool hasValue(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::Declare:
      // A structure local's value stays out of the list, so its initialiser is not edited as an
      // expression.
      return s.structure < 0;
    case StmtKind::Assign:
    case StmtKind::If:
    case StmtKind::Return:
    case StmtKind::CallOut:
      return true;
    default:
      return false;
  }
}
void collect(std::vector<Stmt>& body, std::vector<Expr*>& out) {
  for (Stmt& s : body) {
    if (hasValue(s)) collect(s.value, out);
    collect(s.body, out);
    collect(s.orElse, out);
  }
}
std::vector<Expr*> expressions(Program& p) {
  // The pointers lead into p and hold only while its vectors are unchanged.
  std::vector<Expr*> out;
  for (StaticConst& c : p.constants) collect(c.value, out);
  for (StaticConst& c : p.statics) collect(c.value, out);
  for (Helper& h : p.helpers) collect(h.value, out);
  collect(p.body, out);
  collect(p.result, out);
  return out;
}

// The statements of a body and its loops, by address, in a fixed order.
void statements(std::vector<Stmt>& body, std::vector<std::pair<std::vector<Stmt>*, size_t>>& out) {
  for (size_t i = 0; i < body.size(); ++i) {
    // Kept as container and index, because erasing a statement needs the vector that holds it.
    out.push_back({&body, i});
    statements(body[i].body, out);
    statements(body[i].orElse, out);
  }
}

Expr zero(const Type& t) {
  Expr e;
  e.op = Op::Const;
  e.type = t;
  e.values.assign(t.count(), 0.f);
  return e;
}

}  // namespace

std::vector<Program> reductions(const Program& program) {
  std::vector<Program> out;
  Program p = program;
  std::vector<std::pair<std::vector<Stmt>*, size_t>> stmts;
  statements(p.body, stmts);
  // Goes from the last statement to the first, so that later readers of a local are tried before
  // its declaration.
  for (size_t i = stmts.size(); i-- > 0;) {
    Program c = program;
    std::vector<std::pair<std::vector<Stmt>*, size_t>> cs;
    // Gathered again from the copy, as the addresses in stmts lead into p; position i is the same
    // statement in both.
    statements(c.body, cs);
    std::vector<Stmt>& body = *cs[i].first;
    // Copied before the erase, which would leave a reference on the statement that follows or past
    // the end.
    const Stmt s = body[cs[i].second];
    body.erase(body.begin() + long(cs[i].second));
    out.push_back(c);
    // A count of 1 is skipped: the candidate would equal the program, and reduce() could accept it
    // again and again.
    if ((s.kind == StmtKind::Loop || s.kind == StmtKind::While || s.kind == StmtKind::Do) && s.count > 1) {
      Program once = program;
      std::vector<std::pair<std::vector<Stmt>*, size_t>> os;
      statements(once.body, os);
      (*os[i].first)[os[i].second].count = 1;
      out.push_back(once);
    }
  }
  for (size_t i = 0; i < program.helpers.size(); ++i) {
    Program c = program;
    c.helpers.erase(c.helpers.begin() + long(i));
    out.push_back(c);
  }
  for (size_t i = 0; i < program.constants.size(); ++i) {
    Program c = program;
    c.constants.erase(c.constants.begin() + long(i));
    out.push_back(c);
  }
  for (size_t i = 0; i < program.statics.size(); ++i) {
    Program c = program;
    c.statics.erase(c.statics.begin() + long(i));
    out.push_back(c);
  }
  if (program.bare) {  // the same program, every operator bracketed
    Program c = program;
    c.bare = false;
    out.push_back(c);
  }
  if (!program.structures.empty()) {
    Program c = program;
    c.structures.clear();
    out.push_back(c);
  }
  const size_t count = expressions(p).size();
  for (size_t i = 0; i < count; ++i) {
    const Expr& e = *expressions(p)[i];
    // An all-zero constant is as small as it gets; replacing it would give the same program.
    if (e.op == Op::Const && !e.values.empty() && e.values == zero(e.type).values) continue;
    for (size_t k = 0; k < e.kids.size(); ++k)
      if (e.kids[k].type == e.type) {
        Program c = program;
        Expr* target = expressions(c)[i];
        // Copied out first, since assigning a node from its own operand would destroy the source
        // during the assignment.
        const Expr kid = target->kids[k];
        *target = kid;
        out.push_back(c);
      }
    if (e.op != Op::Var && e.op != Op::Input) {
      Program c = program;
      *expressions(c)[i] = zero(e.type);
      out.push_back(c);
    }
  }
  return out;
}

// A greedy search: it takes the first candidate that still fails and starts over from it. The
// given program is not tested itself, and comes back unchanged if no candidate passes or tries is
// 0.
Program reduce(const Program& program, const std::function<bool(const Program&)>& stillFails, unsigned tries) {
  Program best = program;
  for (bool smaller = true; smaller && tries > 0;) {
    smaller = false;
    for (const Program& c : reductions(best)) {
      if (tries == 0) break;
      --tries;
      if (stillFails(c)) {
        best = c;
        smaller = true;
        // The rest of the list was made from the former best, so a new list is built.
        break;
      }
    }
  }
  return best;
}

}  // namespace HlslReference
