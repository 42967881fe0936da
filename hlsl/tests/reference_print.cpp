// Prints program trees as HLSL. Every operator is bracketed, so the printed text parses as the
// tree; a negative literal is bracketed too. A bare program brackets only where C's precedence and
// associativity (which HLSL keeps) would parse the text otherwise.
#include "hlsl/tests/reference_print.h"

#include <cstdio>

namespace HlslReference {
namespace {

// Turns a program tree into one HLSL source string and the register values that its uniforms and K
// need. print() drives a single Printer over the constants, uniforms, static globals, helpers and
// body in turn, gathering their text in separate strings which it joins last, since the length of
// K is known only once every expression is printed. Inside the Printer, statements call down into
// expressions, which recurse through the bare or the bracketed form. In the input form a constant
// met on the way adds its value to the shared list k and prints as a read of that slot, so text
// and values must come from the same Printer.
const char* const kBaseNames[] = {"bool", "int", "uint", "half", "float"};

struct OpText {
  Op op;
  const char* text;
};
const OpText kOperators[] = {{Op::Add, "+"}, {Op::Sub, "-"},  {Op::Mul, "*"}, {Op::Div, "/"}, {Op::Mod, "%"},
                             {Op::Lt, "<"},  {Op::Le, "<="},  {Op::Gt, ">"},  {Op::Ge, ">="}, {Op::Eq, "=="},
                             {Op::Ne, "!="}, {Op::And, "&&"}, {Op::Or, "||"}};

const char* operatorText(Op op) {
  for (const OpText& o : kOperators)
    if (o.op == op) return o.text;
  // Reached by operators outside the table, so callers test for Op::Const (a plain `=`) before
  // they ask for a text.
  return "?";
}

// C's precedence levels of the operators the trees use (higher binds tighter).
enum Precedence : int {
  // The order of the levels matters, and so does the step of one: bare() asks for p + 1 on the
  // right of an operator. The gaps are C's bitwise levels (5 to 7) and shifts (10), which the
  // trees lack.
  kSelect = 1,
  kOr = 3,
  kAnd = 4,
  kEquality = 8,
  kRelation = 9,
  kSum = 11,
  kProduct = 12,
  kUnary = 13,
  kPostfix = 15
};

int precedence(Op op) {
  switch (op) {
    case Op::Or:
      return kOr;
    case Op::And:
      return kAnd;
    case Op::Eq:
    case Op::Ne:
      return kEquality;
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge:
      return kRelation;
    case Op::Add:
    case Op::Sub:
      return kSum;
    case Op::Mul:
    case Op::Div:
    case Op::Mod:
      return kProduct;
    default:
      // Doubles as the sign that this is no binary operator: bare() then hands the node to
      // bracketed().
      return kPostfix;
  }
}

// A component's literal without sign brackets.
std::string number(float f, Base b) {
  if (b == Base::Bool) return f != 0 ? "true" : "false";
  char buf[40];
  if (b == Base::Int || b == Base::Uint) {
    // Components are held as float whatever their base, so an integer is converted back first: 3
    // prints as 3, or as 3u for uint.
    std::snprintf(buf, sizeof buf, "%d%s", int(f), b == Base::Uint ? "u" : "");
    return buf;
  }
  // Nine significant digits are enough to tell any two float32 values apart, so the literal reads
  // back as the same float.
  std::snprintf(buf, sizeof buf, "%.9g", double(f));
  std::string s = buf;
  // Without a point or an exponent the text would be an integer literal: 1 becomes 1.0, while
  // 1e+10 stays as it is.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

class Printer {
 public:
  Printer(ConstantForm form, bool bare) : m_form(form), m_bare(bare) {}

  // The values of K in slot order, grown by constant() as expressions are printed; complete only
  // after the last of them.
  std::vector<float> k;

  // The way in for a whole expression and for operands inside brackets or argument lists. Need 0
  // means that a bare one gets no outer brackets there.
  std::string expr(const Expr& e) { return m_bare ? bare(e, 0) : bracketed(e); }

  // e in a place that needs at least precedence `need`.
  std::string bare(const Expr& e, int need) {
    // Each case sets the text s and the level p at which it binds; the last line brackets s when
    // the place needs a tighter one.
    std::string s;
    int p = kPostfix;
    switch (e.op) {
      case Op::Neg:
      case Op::Not: {
        std::string kid = bare(e.kids[0], kUnary);
        // A nested Neg prints at kUnary and so would get no brackets by level; -(-x) would become
        // --x, which reads as a decrement.
        if (kid[0] == '-') kid = "(" + kid + ")";  // never `--`
        s = (e.op == Op::Neg ? "-" : "!") + kid;
        p = kUnary;
        break;
      }
      case Op::Cast:
        // A cast binds tighter than the binary operators, so a sum under it is bracketed: (int)(a
        // + b).
        s = "(" + typeName(e.type) + ")" + bare(e.kids[0], kUnary);
        p = kUnary;
        break;
      case Op::Select:
        // A select as the condition is bracketed, as kSelect is below kOr. In either branch it
        // needs no brackets, because ?: groups to the right: a ? b : c ? d : e.
        s = bare(e.kids[0], kOr) + " ? " + bare(e.kids[1], kSelect) + " : " + bare(e.kids[2], kSelect);
        p = kSelect;
        break;
      case Op::Const:
      case Op::Input:  // maybe a cast of a read
        s = bracketed(e);
        // The highest need passed down is kUnary (kProduct + 1), so these are not bracketed a
        // second time.
        p = kUnary;
        break;
      default:
        p = precedence(e.op);
        if (p == kPostfix) {
          s = bracketed(e);
        } else {  // left-associative: the right operand binds tighter
          // For a - (b - c) the right side needs 12 and a difference has 11, so it is bracketed;
          // (a - b) - c prints as a - b - c. The blanks keep the signs of a - -b apart.
          s = bare(e.kids[0], p) + " " + operatorText(e.op) + " " + bare(e.kids[1], p + 1);
        }
    }
    return p < need ? "(" + s + ")" : s;
  }

  std::string bracketed(const Expr& e) {
    switch (e.op) {
      case Op::Const:
        return constant(e);
      case Op::Input: {
        // The highest range is tested first. Index 21 gives (21 - 16) / 4 = 1 and 21 % 4 = 1, so
        // V1.y; index 10 gives I0.z. The component needs no subtraction, as both range starts are
        // multiples of 4.
        const std::string u = e.index >= kVertexFirst
                                  ? "V" + std::to_string((e.index - kVertexFirst) / 4) + "." + "xyzw"[e.index % 4]
                              : e.index >= kSemanticFirst
                                  ? "I" + std::to_string((e.index - kSemanticFirst) / 4) + "." + "xyzw"[e.index % 4]
                                  : "U[" + std::to_string(e.index / 4) + "]." + "xyzw"[e.index % 4];
        // The cast takes in the whole read, since [] and . bind tighter than it: (int)U[1].x
        // converts the component.
        return e.type.base == Base::Float && e.type.isScalar() ? u : "(" + typeName(e.type) + ")" + u;
      }
      case Op::Var:
        return e.name;
      case Op::Member:
        return expr(e.kids[0]) + "." + e.name;
      case Op::Index:  // a constant index stays a literal in the input form: a register holds no index
        // Printed as an int literal whatever the constant's own base, and without taking a slot of
        // K.
        return expr(e.kids[0]) + "[" +
               (e.kids[1].op == Op::Const ? number(e.kids[1].values.at(0), Base::Int) : expr(e.kids[1])) + "]";
      case Op::Element:
      case Op::Row:
        return expr(e.kids[0]) + "[" + std::to_string(e.index) + "]";
      case Op::Swizzle: {
        const Op k = e.kids[0].op;
        // These operands are names or postfix chains that a further . can follow. Others get
        // brackets, or the swizzle would bind to their last part alone: (a + b).xy, not a + b.xy.
        const bool bare = k == Op::Var || k == Op::Member || k == Op::Row || k == Op::Element || k == Op::Index;
        std::string s = bare ? expr(e.kids[0]) + "." : "(" + expr(e.kids[0]) + ").";
        for (uint8_t c : e.comps) {
          if (e.kids[0].type.isMatrix())
            s += "_m" + std::to_string(c / 4) + std::to_string(c % 4);
          else
            s += "xyzw"[c];
        }
        return s;
      }
      case Op::Cast:
        return "((" + typeName(e.type) + ")" + expr(e.kids[0]) + ")";
      case Op::Construct:
        return typeName(e.type) + "(" + list(e.kids) + ")";
      case Op::Neg:
        return "(-" + expr(e.kids[0]) + ")";
      case Op::Not:
        return "(!" + expr(e.kids[0]) + ")";
      case Op::Select:
        return "(" + expr(e.kids[0]) + " ? " + expr(e.kids[1]) + " : " + expr(e.kids[2]) + ")";
      case Op::Intrinsic:
      case Op::Call:
        return e.name + "(" + list(e.kids) + ")";
      case Op::Texture:
        // An empty name stands for tex2D. The name texCUBE reads the cube sampler C0, the others
        // T0.
        return (e.name.empty() ? std::string("tex2D") : e.name) + (e.name == "texCUBE" ? "(C0, " : "(T0, ") +
               expr(e.kids.at(0)) + ")";
      default:
        return "(" + expr(e.kids[0]) + " " + operatorText(e.op) + " " + expr(e.kids[1]) + ")";
    }
  }

  std::string stmt(const Stmt& s, const std::string& indent) {
    switch (s.kind) {
      case StmtKind::Declare:
        // A structure local is declared without a value unless it has a list. The lookup needs
        // m_structures to be set.
        if (s.structure >= 0)
          return indent + m_structures->at(size_t(s.structure)).name + " " + s.name +
                 (s.list && s.value.op == Op::Construct ? " = {" + list(s.value.kids) + "}" : "") + ";\n";
        if (s.count)
          return indent + typeName(s.type) + " " + s.name + "[" + std::to_string(s.count) + "] = {" +
                 list(s.value.kids) + "};\n";
        if (s.list && s.value.op == Op::Construct)  // (a reduction may have made it a constant)
          return indent + typeName(s.type) + " " + s.name + " = {" + list(s.value.kids) + "};\n";
        return indent + typeName(s.type) + " " + s.name + " = " + expr(s.value) + ";\n";
      case StmtKind::Assign:
        // Op::Const adds nothing before the =, while Op::Add makes it +=. The value is a whole
        // expression, so a bare one needs no brackets here.
        return indent + expr(s.target) + " " + (s.op == Op::Const ? "" : operatorText(s.op)) + "= " + expr(s.value) +
               ";\n";
      case StmtKind::Loop: {
        std::string r = indent + "for (int " + s.name + " = 0; " + s.name + " < " + std::to_string(s.count) + "; ++" +
                        s.name + ") {\n";
        for (const Stmt& b : s.body) r += stmt(b, indent + "  ");
        return r + indent + "}\n";
      }
      case StmtKind::While:
      case StmtKind::Do: {
        // With the step first and a count of 3, a while body runs three times and sees 1, 2 and 3
        // in the counter. A do body runs once even for a count of 0. The counter is declared ahead
        // of the loop, so it stays in scope after it.
        const std::string test = s.name + " < " + std::to_string(s.count);
        std::string r = indent + "int " + s.name + " = 0;\n" + indent +
                        (s.kind == StmtKind::While ? "while (" + test + ") {\n" : "do {\n") +
                        (s.stepsInBody ? "" : indent + "  ++" + s.name + ";\n");
        for (const Stmt& b : s.body) r += stmt(b, indent + "  ");
        return r + indent + (s.kind == StmtKind::While ? "}\n" : "} while (" + test + ");\n");
      }
      case StmtKind::If: {
        std::string r = indent + "if (" + expr(s.value) + ") {\n";
        for (const Stmt& b : s.body) r += stmt(b, indent + "  ");
        r += indent + "}";
        if (!s.orElse.empty()) {
          r += " else {\n";
          for (const Stmt& b : s.orElse) r += stmt(b, indent + "  ");
          r += indent + "}";
        }
        return r + "\n";
      }
      case StmtKind::Step: {
        const std::string op = s.op == Op::Add ? "++" : "--";
        // A non-zero count puts the operator after the target, zero before it.
        return indent + (s.count ? expr(s.target) + op : op + expr(s.target)) + ";\n";
      }
      case StmtKind::Return:
        return indent + "return " + expr(s.value) + ";\n";
      case StmtKind::Break:
        return indent + "break;\n";
      case StmtKind::Continue:
        return indent + "continue;\n";
      case StmtKind::CallOut:
        return indent + s.name + "(" + expr(s.target) + ", " + expr(s.value) + ");\n";
      case StmtKind::Switch: {
        std::string r = indent + "switch (" + expr(s.value) + ") {\n";
        for (const Stmt& c : s.body) r += stmt(c, indent + "  ");
        return r + indent + "}\n";
      }
      case StmtKind::Case: {
        // No break is added after the body: control runs on into the next case unless the body
        // ends it itself.
        std::string r = indent + (s.isDefault ? std::string("default") : "case " + std::to_string(s.count)) + ":\n";
        for (const Stmt& b : s.body) r += stmt(b, indent + "  ");
        return r;
      }
    }
    return {};
  }

  // Borrowed from the program, which must outlive the printer. print() sets it before the first
  // statement, as stmt() follows it without a null check.
  const std::vector<Structure>* m_structures = nullptr;

  std::string list(const std::vector<Expr>& kids) {
    std::string r;
    for (size_t i = 0; i < kids.size(); ++i) r += (i ? ", " : "") + expr(kids[i]);
    return r;
  }

 private:
  std::string constant(const Expr& e) {
    const Type& t = e.type;
    std::vector<std::string> parts;
    for (float f : e.values) {
      // A constant marked literal keeps its number even in the input form, so it takes no slot.
      if (m_form == ConstantForm::Literal || e.literal) {
        parts.push_back(number(f, t.base));
        continue;
      }
      const size_t slot = k.size();
      // Value and slot text are made together, so they agree in whatever order the operands of a
      // concatenation are evaluated. Equal values are not shared. Slot 5 reads K[1].y.
      k.push_back(f);
      const std::string read = "K[" + std::to_string(slot / 4) + "]." + "xyzw"[slot % 4];
      // K holds floats, so a scalar of another base is cast; components of a vector or matrix are
      // converted by the constructor around them.
      parts.push_back(t.isScalar() && t.base != Base::Float ? "(" + typeName(t) + ")" + read : read);
    }
    // Includes the one-component vector, which keeps its constructor: float1(...).
    if (!t.isScalar()) {
      std::string r = typeName(t) + "(";
      for (size_t i = 0; i < parts.size(); ++i) r += (i ? ", " : "") + parts[i];
      return r + ")";
    }
    const std::string& p = parts[0];
    // A plain real literal would not have the type half, so it is cast. The outer brackets also
    // cover a negative value: ((half)-1.5).
    if ((m_form == ConstantForm::Literal || e.literal) && t.base == Base::Half) return "((half)" + p + ")";
    return p[0] == '-' ? "(" + p + ")" : p;
  }

  ConstantForm m_form;
  bool m_bare;
};

// The paths of a structure's leaf members under `base` (r.a, r.d.b, ...), in order.
void leafPaths(const std::vector<Structure>& structures, int s, const std::string& base,
               std::vector<std::string>& out) {
  // Goes depth first and ends because a nested structure comes earlier in the list. The order must
  // be that of Helper::members, which print() pairs with these paths by position.
  for (const Member& m : structures.at(size_t(s)).members)
    if (m.structure >= 0)
      leafPaths(structures, m.structure, base + "." + m.name, out);
    else
      out.push_back(base + "." + m.name);
}

}  // namespace

std::string typeName(const Type& t) {
  // Indexed by the enumerator's value, so kBaseNames must keep the order of Base.
  std::string n = kBaseNames[size_t(t.base)];
  if (t.isMatrix()) return n + std::to_string(t.rows) + "x" + std::to_string(t.cols);
  if (t.isScalar()) return n;
  return n + std::to_string(t.cols);
}

Printed print(const Program& program, ConstantForm form) {
  Printer p(form, program.bare);
  std::vector<std::pair<std::string, std::vector<float>>> reg;
  p.m_structures = &program.structures;
  // In the input form, body first takes the lines that set up constants and statics, and only then
  // the program's own statements.
  std::string globals, body;
  for (const Structure& s : program.structures) {
    globals += "struct " + s.name + " {";
    for (const Member& m : s.members)
      globals += " " + (m.structure >= 0 ? program.structures.at(size_t(m.structure)).name : typeName(m.type)) + " " +
                 m.name + ";";
    globals += " };\n";
  }
  // Static constants: globals in the literal form, locals of f() read from K in the input form.
  for (const StaticConst& c : program.constants) {
    // As locals of f() in the input form, these are out of reach of the helpers, which are printed
    // outside it.
    const std::string decl = typeName(c.value.type) + " " + c.name + " = " + p.expr(c.value) + ";\n";
    if (form == ConstantForm::Literal)
      globals += "static const " + decl;
    else
      body += "  const " + decl;
  }
  std::string uniforms;
  for (size_t i = 0; i < program.uniforms.size(); ++i) {
    const StaticConst& u = program.uniforms[i];
    const Type& t = u.value.type;
    if (u.length) {  // an array: an element a register
      uniforms += typeName(t) + " " + u.name + "[" + std::to_string(u.length) + "];\n";
      // Each element is padded with zeros to a full register: a float2 of 1 and 2 gives 1, 2, 0,
      // 0.
      std::vector<float> regs;
      for (const Expr& element : u.value.kids)
        for (unsigned c = 0; c < 4; ++c) regs.push_back(c < element.values.size() ? element.values[c] : 0.f);
      reg.push_back({u.name, regs});
      continue;
    }
    // rowMajor is read by the uniform's position in the whole list, arrays counted, and at()
    // throws if the entry is absent.
    const bool rows = program.rowMajor.at(i);
    uniforms += std::string(rows ? "row_major " : "") + typeName(t) + " " + u.name + ";\n";
    std::vector<float> regs;
    for (unsigned r = 0; r < (rows ? t.rows : t.cols); ++r)
      for (unsigned c = 0; c < 4; ++c) {
        // Here r is the register and c the component in it, while the values are stored row by
        // row. A 2x3 matrix of 1 to 6 gives 1 4 0 0, 2 5 0 0, 3 6 0 0 by columns, or 1 2 3 0, 4 5
        // 6 0 when row_major.
        const unsigned row = rows ? r : c, col = rows ? c : r;
        regs.push_back(row < t.rows && col < t.cols ? u.value.values[row * t.cols + col] : 0.f);
      }
    reg.push_back({u.name, regs});
  }
  // Static globals: initialised in the literal form, set first thing in f() in the input form.
  for (const StaticConst& c : program.statics) {
    if (c.length) {  // an array: given its list, or element by element
      const std::string n = "[" + std::to_string(c.length) + "]";
      if (form == ConstantForm::Literal) {
        globals += "static " + typeName(c.value.type) + " " + c.name + n + " = {" + p.list(c.value.kids) + "};\n";
      } else {
        globals += "static " + typeName(c.value.type) + " " + c.name + n + ";\n";
        for (size_t i = 0; i < c.value.kids.size(); ++i)
          body += "  " + c.name + "[" + std::to_string(i) + "] = " + p.expr(c.value.kids[i]) + ";\n";
      }
      continue;
    }
    if (form == ConstantForm::Literal) {
      globals += "static " + typeName(c.value.type) + " " + c.name + " = " + p.expr(c.value) + ";\n";
    } else {
      globals += "static " + typeName(c.value.type) + " " + c.name + ";\n";
      body += "  " + c.name + " = " + p.expr(c.value) + ";\n";
    }
  }
  // Indexed by HelperKind, so it must keep that order; only the first parameter takes the
  // qualifier.
  static const char* const kFirst[] = {"", "out ", "inout "};
  for (const Helper& h : program.helpers) {
    const bool returns = h.kind == HelperKind::Returns;
    const auto structureName = [&](int s) { return program.structures.at(size_t(s)).name; };
    globals += (h.resultStructure >= 0 ? structureName(h.resultStructure)
                : returns              ? typeName(h.result)
                                       : "void") +
               " " + h.name + "(";
    // A void helper's body writes to p0, so its first parameter must carry that name.
    for (size_t i = 0; i < h.params.size(); ++i) {
      // A shorter paramStructures is allowed: parameters past its end use their plain type.
      const int s = i < h.paramStructures.size() ? h.paramStructures[i] : -1;
      globals += (i ? ", " : "") + std::string(i ? "" : kFirst[size_t(h.kind)]) +
                 (s >= 0 ? structureName(s) : typeName(h.params[i].second)) + " " + h.params[i].first;
    }
    if (h.resultStructure >= 0) {  // r's leaf members set one by one
      std::vector<std::string> paths;
      leafPaths(program.structures, h.resultStructure, "r", paths);
      globals += ") { " + structureName(h.resultStructure) + " r;";
      for (size_t i = 0; i < paths.size() && i < h.members.size(); ++i)
        globals += " " + paths[i] + " = " + p.expr(h.members[i]) + ";";
      globals += " return r; }\n";
    } else if (returns)
      globals += ") { return " + p.expr(h.value) + "; }\n";
    else
      globals +=
          ") { p0 " + std::string(h.op == Op::Const ? "" : operatorText(h.op)) + "= " + p.expr(h.value) + "; }\n";
  }
  // These come after the lines that set the statics, so a statement reads them already
  // initialised.
  for (const Stmt& s : program.body) body += p.stmt(s, "  ");
  body += "  return " + p.expr(program.result) + ";\n";
  Printed r;
  r.registers = reg;
  // Copied once all expressions are printed, then padded with zeros to whole registers: 5 values
  // become 8, declared as K[2].
  r.k = p.k;
  while (r.k.size() % 4) r.k.push_back(0);
  // Declared whether or not the program reads it; two registers cover the input indices 0 to 7.
  r.source = "float4 U[2];\n";
  r.semantics = program.semantics;
  if (program.semantics) r.source += "static float4 I0;\nstatic float4 I1;\n";
  r.vertexInputs = program.vertexInputs;
  if (program.vertexInputs) r.source += "static float4 V0;\nstatic float4 V1;\nstatic float4 V2;\nstatic float4 V3;\n";
  if (program.texture) r.source += "sampler2D T0;\n";
  if (program.cube) r.source += "samplerCUBE C0;\n";
  // Left out when no constant took a slot, as in the literal form, since an array of length 0
  // cannot be declared.
  if (!r.k.empty()) r.source += "float4 K[" + std::to_string(r.k.size() / 4) + "];\n";
  r.source += uniforms;
  // HLSL wants names declared before their use, so the uniforms and globals precede f(). The
  // uniforms can stand ahead of the structures because they have built-in types.
  r.source += globals + "float4 f() {\n" + body + "}\n";
  return r;
}

}  // namespace HlslReference
