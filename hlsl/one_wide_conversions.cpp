#include "hlsl/one_wide_conversions.h"

#include "hlsl/source_declarations.h"
#include "hlsl/source_tokens.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace Driver3D {
namespace Hlsl {
namespace {

constexpr size_t npos = TTokens::npos;

// A one-row or one-column matrix type: the vector and scalar it is read as, the vector (or scalar)
// its constructor and casts make, and its size.
struct TShape {
  std::string matrix, vector, scalar, constructed;
  unsigned size = 0;
  bool integer = false;  // of int or uint, held in floats
};

bool oneWide(const std::string& type, TShape& shape) {
  unsigned rows = 0, columns = 0;
  bool matrix = false;
  if (!shapeOf(type, rows, columns, matrix) || !matrix || (rows != 1 && columns != 1)) return false;
  shape.matrix = type;
  shape.scalar = scalarOf(type);
  shape.size = rows * columns;
  // One of one element is its scalar, as it is read (`mul(float1x1(a), float1x1(b))` is a product
  // of scalars, of float1s an ambiguous call).
  shape.constructed = shape.size == 1 ? shape.scalar : shape.scalar + std::to_string(shape.size);
  // The front end holds a matrix of integers in floats and reads it as floats that hold integers;
  // its constructor makes integers, which drop their fractions.
  shape.integer = shape.scalar == "int" || shape.scalar == "uint";
  if (shape.integer) shape.scalar = "float";
  shape.vector = shape.scalar + std::to_string(shape.size);
  return true;
}

// Names -> the one-wide matrix type every declaration of that name gives ("" when some other
// declaration gives the name another type).
class NameTypes {
 public:
  void add(const std::string& name, const std::string& type, bool array) {
    const auto it = types_.emplace(name, Entry{type, array}).first;
    if (it->second.type != type || it->second.array != array) it->second.type.clear();
  }
  // The one-wide type of `name` (null when none, or when its declarations disagree).
  const std::string* find(const std::string& name, bool& array) const {
    const auto it = types_.find(name);
    if (it == types_.end() || it->second.type.empty()) return nullptr;
    TShape s;
    if (!oneWide(it->second.type, s)) return nullptr;
    array = it->second.array;
    return &it->second.type;
  }

 private:
  struct Entry {
    std::string type;
    bool array;
  };
  std::map<std::string, Entry> types_;
};

// A text range wrapped in `open` ... `close`; of two wraps of one range, the one of lower rank
// is the outer one.
struct TWrap {
  size_t begin, end;
  std::string open, close;
  int rank;
};

class Conversions {
 public:
  explicit Conversions(const std::string& text) : all_(text), c_(codeTokens(all_)), d_(readDeclarations(c_)) {}

  std::string run() {
    collectNames();
    enclosing_.assign(c_.size(), npos);
    std::vector<size_t> open;
    for (size_t i = 0; i < c_.size(); ++i) {
      enclosing_[i] = open.empty() ? npos : open.back();
      if (c_.is(i, "(")) open.push_back(i);
      if (c_.is(i, ")") && !open.empty()) open.pop_back();
    }
    assignedValues();
    constructed();
    initialisers();
    returns();
    products();
    if (wraps_.empty()) return all_.text();
    return applyEdits(all_.text(), edits());
  }

 private:
  void collectNames() {
    for (const TDeclarator& k : d_.declarators) {
      declaredAt_.insert(k.name);
      TShape shape;
      if (k.place == DeclarationPlace::Member)
        members_.add(c_.str(k.name), k.type, k.arrayOpen != npos);
      else if (oneWide(k.type, shape))
        oneWideNames_.insert(c_.str(k.name));
    }
    for (const TFunction& f : d_.functions) declaredAt_.insert(f.name);
  }

  // The one-wide type of the variable named at `i` (null when it is none).
  const std::string* variable(size_t i, bool& array) const {
    if (!oneWideNames_.count(c_.str(i))) return nullptr;
    const size_t k = d_.resolve(c_, i);
    TShape shape;
    if (k == npos || !oneWide(d_.declarators[k].type, shape)) return nullptr;
    array = d_.declarators[k].arrayOpen != npos;
    return &d_.declarators[k].type;
  }

  // The first token after an expression starting at `from`: its ';', ',' or closing bracket.
  size_t expressionEnd(size_t from) const {
    for (size_t i = from; i < c_.size(); ++i) {
      if (c_.is(i, "(") || c_.is(i, "[") || c_.is(i, "{")) {
        if (c_.match(i) == npos) return c_.size();
        i = c_.match(i);
        continue;
      }
      if (c_.is(i, ";") || c_.is(i, ",") || c_.is(i, ")") || c_.is(i, "]") || c_.is(i, "}")) return i;
    }
    return c_.size();
  }

  // The conversion function to `type`, declared on first use.
  const std::string& converter(const std::string& type) {
    const auto known = converters_.find(type);
    if (known != converters_.end()) return known->second;
    const std::string name = unusedWord(c_, "as_" + type);
    // The front end constructs no such matrix, but writes its elements one by one.
    TShape s;
    oneWide(type, s);
    const bool oneRow = type[type.size() - 3] == '1';
    static const char* const lanes[] = {"x", "y", "z", "w"};
    std::string fromVector, fromScalar;
    for (unsigned k = 0; k < s.size; ++k) {
      const std::string element = oneRow ? "m._1" + std::to_string(k + 1) : "m._" + std::to_string(k + 1) + "1";
      fromVector += element + " = v." + lanes[k] + "; ";
      fromScalar += element + " = v; ";
    }
    const std::string head = type + " " + name + "(";
    if (s.size > 1) declarations_ += head + s.vector + " v) { " + type + " m; " + fromVector + "return m; } ";
    declarations_ += head + s.scalar + " v) { " + type + " m; " + fromScalar + "return m; } ";
    declarations_ += head + type + " v) { return v; } ";
    return converters_.emplace(type, name).first->second;
  }

  // A value given whole to the matrix `type` where the front end takes it as it is (an initialiser,
  // an assignment, a return value, an argument): its vector or scalar is written into the matrix
  // there. Recorded, so that a product it is stays the matrix.
  void given(size_t from, size_t to, const std::string& type) {
    if (to <= from || to > c_.size()) return;
    converted_.emplace(std::make_pair(from, to), type);
  }

  // The program's functions called `name` with `arguments` arguments.
  std::vector<const TFunction*> callees(const std::string& name, size_t arguments) const {
    std::vector<const TFunction*> out;
    const auto it = d_.functionsByName.find(name);
    if (it != d_.functionsByName.end())
      for (size_t f : it->second)
        if (d_.functions[f].parameters.size() == arguments) out.push_back(&d_.functions[f]);
    return out;
  }

  // The arguments of the call whose '(' is at `open`: [first, end) of each.
  std::vector<std::pair<size_t, size_t>> arguments(size_t open) const {
    std::vector<std::pair<size_t, size_t>> out;
    const size_t close = c_.match(open);
    if (close == npos || close == open + 1) return out;
    for (size_t a = open + 1; a < close;) {
      const size_t end = expressionEnd(a);
      out.push_back({a, std::min(end, close)});
      a = end + 1;
      if (end >= close) break;
    }
    return out;
  }

  // A value assigned whole to such a matrix (`T = E`, into floats `T += E` and `T -= E` too) is
  // written into it by the front end: recorded, so that a product it is stays the matrix.
  void assignedValues() {
    for (size_t i = 0; i < c_.size(); ++i) {
      if (!c_.isIdentifier(i) || declaredAt_.count(i) || c_.is(i + 1, "(")) continue;
      const bool member = i > 0 && c_.is(i - 1, ".");
      bool array = false;
      const std::string* type = member ? members_.find(c_.str(i), array) : variable(i, array);
      if (!type) continue;
      size_t e = i;
      if (array) {
        if (!c_.is(i + 1, "[")) continue;
        e = c_.match(i + 1);
        if (e == npos) continue;
      }
      TShape shape;
      oneWide(*type, shape);
      const std::string op = c_.str(e + 1);
      if (op != "=" && (shape.integer || (op != "+=" && op != "-="))) continue;
      const size_t s = valueStart(i);
      if (s == npos || (s > 0 && (c_.is(s - 1, "++") || c_.is(s - 1, "--")))) continue;
      given(e + 2, expressionEnd(e + 2), *type);
    }
  }

  // Where the value whose last name is at `i` starts: its base, before member steps.
  size_t valueStart(size_t i) const {
    size_t s = i;
    while (s >= 2 && c_.is(s - 1, ".")) {
      size_t p = s - 2;
      while (c_.is(p, "]") && c_.match(p) != npos && c_.match(p) > 0) p = c_.match(p) - 1;
      if (c_.is(p, ")") && c_.match(p) != npos) {
        const size_t open = c_.match(p);
        if (open > 0 && c_.isIdentifier(open - 1))
          p = open - 1;
        else
          return open;
      }
      if (!c_.isIdentifier(p)) return npos;
      s = p;
    }
    return s;
  }

  // The type every callee of `name` with `count` arguments has at `index` ("" when they differ, or
  // when one takes an array there).
  std::string parameterType(const std::string& name, size_t count, size_t index) const {
    std::string type;
    bool first = true;
    for (const TFunction* f : callees(name, count)) {
      const TDeclarator& p = d_.declarators[f->parameters[index]];
      if ((!first && p.type != type) || p.arrayOpen != npos) return "";
      type = p.type;
      first = false;
    }
    return type;
  }

  // The '(' of the call of which the value [s, e] is a whole argument (npos where it is none).
  size_t callOfArgument(size_t s, size_t e) const {
    if (s == 0 || !(c_.is(s - 1, "(") || c_.is(s - 1, ",")) || !(c_.is(e + 1, ")") || c_.is(e + 1, ","))) return npos;
    const size_t open = enclosing_[s];
    return open == npos || open == 0 || !c_.isIdentifier(open - 1) ? npos : open;
  }

  // The value [s, e] is an operand of an operator or a whole argument of a constructor or of a
  // built-in (but mul, transpose and determinant), which the front end reads as its vector and
  // remembers as its matrix for a product that takes it: after `!`, `~` or a binary operator, or
  // before a binary operator and after no cast or sign.
  bool readByFrontEnd(size_t s, size_t e) const {
    static const std::set<std::string> binary = {
        "+", "-", "*", "/", "%", "<", ">", "<=", ">=", "==", "!=", "&&", "||", "&", "|", "^", "<<", ">>"};
    const bool sign = s > 0 && (c_.is(s - 1, "-") || c_.is(s - 1, "+")) &&
                      (s < 2 || !operandEnds(s - 2) || c_.is(s - 2, "return") || c_.is(s - 2, "case"));
    if (s > 0 && (c_.is(s - 1, "!") || c_.is(s - 1, "~") || (binary.count(c_.str(s - 1)) && !sign))) return true;
    if (binary.count(c_.str(e + 1)) && !sign && (s == 0 || !c_.is(s - 1, ")"))) return true;
    const size_t open = callOfArgument(s, e);
    if (open == npos || open < 1 || (open >= 2 && c_.is(open - 2, "."))) return false;
    static const std::set<std::string> noCall = {"if",     "while", "for",       "switch",
                                                 "return", "mul",   "transpose", "determinant"};
    const std::string callee = c_.str(open - 1);
    return !noCall.count(callee) && !d_.functionsByName.count(callee);
  }

  // The value [s, e] is a whole argument where a matrix is expected.
  bool matrixExpected(size_t s, size_t e) const {
    const size_t open = callOfArgument(s, e);
    if (open == npos) return false;
    const std::string callee = c_.str(open - 1);
    if (callee == "mul" || callee == "transpose" || callee == "determinant") return true;
    const std::vector<std::pair<size_t, size_t>> args = arguments(open);
    for (size_t a = 0; a < args.size(); ++a)
      if (args[a].first == s) return isMatrixType(parameterType(callee, args.size(), a));
    return false;
  }

  // The last token of the operand of a cast starting at `i`: a name or a literal, or a bracketed
  // expression, with its member steps, indices and call, or a sign or another cast before such an
  // operand (npos for any other).
  size_t castOperandEnd(size_t i) const {
    size_t j = i;
    if (c_.is(j, "-") || c_.is(j, "+")) return castOperandEnd(j + 1);
    if (c_.is(j, "(") && c_.isIdentifier(j + 1) && c_.is(j + 2, ")") && j + 3 < c_.size() &&
        (c_.isIdentifier(j + 3) || c_.is(j + 3, "(") || c_[j + 3].kind == TokenKind::Number))
      return castOperandEnd(j + 3);  // a cast of a cast
    if (c_.is(j, "(")) {
      j = c_.match(j);
    } else if (j >= c_.size() || (c_[j].kind != TokenKind::Identifier && c_[j].kind != TokenKind::Number)) {
      return npos;
    }
    while (j != npos && j + 1 < c_.size()) {
      if (c_.is(j + 1, ".") && j + 2 < c_.size() && c_.isIdentifier(j + 2))
        j += 2;
      else if (c_.is(j + 1, "[") || c_.is(j + 1, "("))
        j = c_.match(j + 1);
      else
        break;
    }
    return j;
  }

  // Widens [first, last] over a sign before it and brackets around it alone (not a call's), which
  // leave it the whole operand they are in.
  void wholeOperand(size_t& first, size_t& last) const {
    for (;;) {
      if (first >= 2 && (c_.is(first - 1, "-") || c_.is(first - 1, "+")) &&
          (c_.is(first - 2, "(") || c_.is(first - 2, ",")))
        --first;
      else if (first >= 2 && c_.is(first - 1, "(") && c_.match(first - 1) == last + 1 && !c_.isIdentifier(first - 2))
        --first, ++last;
      else
        return;
    }
  }

  // The front end gives a constructor of or a cast to such a matrix (which it makes as its vector),
  // and an arithmetic expression of such ones of one type and other values, to its matrix where it
  // is a whole operand of transpose or determinant, or of mul where the product differs:
  // `mul(float2x1(a, b), float1x2(c, d))` is the product of those matrices (an outer product).
  // Recorded, so that the products below take it as the matrix.
  void constructed() {
    for (size_t i = 1; i < c_.size(); ++i) {
      const std::string callee = c_.str(i - 1);
      if (!c_.is(i, "(") || (callee != "mul" && callee != "transpose" && callee != "determinant")) continue;
      for (const auto& range : arguments(i)) {
        const std::string type = combinedConstructors(range.first, range.second);
        if (!type.empty() && changesProduct(range.first, type)) given(range.first, range.second, type);
      }
    }
  }

  // Whether the value starting at `first`, a whole argument, is taken otherwise as the matrix
  // `type` than as its vector: of transpose and determinant always; of mul a column (N x 1) as
  // the first operand or a row (1 x N) as the second, where the vector would be read as a row or
  // a column (the other product of the two, a dot product). The others give the same values.
  bool changesProduct(size_t first, const std::string& type) const {
    const size_t open = enclosing_[first];
    if (open == npos || open == 0 || c_.str(open - 1) != "mul" || type.size() < 3) return true;
    const char rows = type[type.size() - 3], columns = type[type.size() - 1];
    return first == open + 1 ? rows != '1' && columns == '1' : rows == '1' && columns != '1';
  }

  // The one-wide type of the constructor or cast [from, to) is, or of those an arithmetic
  // expression of them and other values combines at its top level or in brackets, with signs ("" when
  // it has none, has two types, has another operator or an element step on one).
  std::string combinedConstructors(size_t from, size_t to) const {
    while (to > from + 1 && c_.is(from, "(") && c_.match(from) == to - 1) ++from, --to;
    static const std::set<std::string> arithmetic = {"+", "-", "*", "/", "%"};
    std::string type;
    bool mixed = false;
    const auto take = [&](const std::string& t) {
      mixed = mixed || (!type.empty() && type != t);
      type = t;
    };
    for (size_t j = from; j < to && !mixed; ++j) {
      TShape shape;
      const bool word = c_.isIdentifier(j) && oneWide(c_.str(j), shape) && !(j > 0 && c_.is(j - 1, "."));
      if (word && c_.is(j + 1, "(")) {  // a constructor
        take(shape.matrix);
        j = c_.match(j + 1);
        if (j == npos || j >= to) return "";
        if (j + 1 < to && (c_.is(j + 1, ".") || c_.is(j + 1, "["))) return "";
      } else if (c_.is(j, "(") && j + 2 < to && c_.is(j + 2, ")") && oneWide(c_.str(j + 1), shape)) {  // a cast
        take(shape.matrix);
        j = castOperandEnd(j + 3);
        if (j == npos || j >= to) return "";
      } else if (c_.is(j, "(") || c_.is(j, "[")) {
        const size_t close = c_.match(j);
        if (close == npos || close >= to) return "";
        // A bracketed operand (not a call's arguments or an index) may be such a value itself.
        if (c_.is(j, "(") && (j == from || !c_.isIdentifier(j - 1))) {
          const std::string inner = combinedConstructors(j + 1, close);
          if (!inner.empty()) take(inner);
          if (close + 1 < to && (c_.is(close + 1, ".") || c_.is(close + 1, "["))) return "";
        }
        j = close;
      } else if (c_[j].kind == TokenKind::Punctuator && c_.str(j) != "." && !arithmetic.count(c_.str(j))) {
        return "";
      }
    }
    return mixed ? "" : type;
  }

  void initialisers() {
    for (const TDeclarator& k : d_.declarators) {
      TShape shape;
      if (k.initBegin == npos || k.arrayOpen != npos || !oneWide(k.type, shape) || c_.is(k.initBegin, "{")) continue;
      given(k.initBegin, k.initEnd, k.type);
    }
  }

  void returns() {
    for (const TFunction& f : d_.functions) {
      TShape shape;
      if (f.bodyOpen == npos || !oneWide(f.returnType, shape)) continue;
      for (size_t i = f.bodyOpen + 1; i < f.bodyClose; ++i)
        if (c_.is(i, "return") && !c_.is(i + 1, ";")) given(i + 1, expressionEnd(i + 1), f.returnType);
    }
  }

  // The type of a value as the language gives it, and whether the front end holds it as a matrix
  // after these rewrites (a one-wide matrix read as its vector or scalar is not one).
  struct TValue {
    std::string type;  // a numeric type word, "" when not known
    bool held = false;
  };

  static bool oneWideMatrix(const std::string& type) {
    TShape s;
    return oneWide(type, s);
  }

  // The number of elements of a numeric type word (0 when it is none).
  static unsigned elements(const std::string& type) {
    unsigned rows = 0, columns = 0;
    bool matrix = false;
    return shapeOf(type, rows, columns, matrix) ? rows * columns : 0;
  }

  // Whether two type words have the same rows and columns, both matrices or neither.
  static bool sameShape(const std::string& a, const std::string& b) {
    unsigned ra = 0, ca = 0, rb = 0, cb = 0;
    bool ma = false, mb = false;
    return shapeOf(a, ra, ca, ma) && shapeOf(b, rb, cb, mb) && ra == rb && ca == cb && ma == mb;
  }

  // The rows of a matrix type (`rows`) or its columns (0 for a type that is no matrix).
  static unsigned innerSize(const std::string& type, bool rows) {
    unsigned r = 0, c = 0;
    bool matrix = false;
    return shapeOf(type, r, c, matrix) && matrix ? (rows ? r : c) : 0;
  }

  // A scalar or a matrix of one element, which scales the other operand of mul (a vector of one
  // component is a vector there).
  static bool scales(const std::string& type) {
    return elements(type) == 1 && (type == scalarOf(type) || isMatrixType(type));
  }

  // How the front end holds a value: 0 a scalar, 1 a vector, 2 a matrix.
  static int holding(const TValue& v) { return v.held ? 2 : scales(v.type) ? 0 : 1; }

  // The scalar two operands of arithmetic or mul are taken in: the higher of the two by this
  // order ("" for one outside it).
  static std::string promoted(const std::string& a, const std::string& b) {
    static const std::map<std::string, int> ranks = {{"bool", 0}, {"int", 1},   {"uint", 2},
                                                     {"half", 3}, {"float", 4}, {"double", 5}};
    const auto x = ranks.find(scalarOf(a)), y = ranks.find(scalarOf(b));
    if (x == ranks.end() || y == ranks.end()) return "";
    return x->second >= y->second ? x->first : y->first;
  }

  static std::string typeWord(const std::string& scalar, unsigned rows, unsigned columns, bool matrix) {
    if (matrix) return scalar + std::to_string(rows) + "x" + std::to_string(columns);
    return rows == 1 ? scalar : scalar + std::to_string(rows);
  }

  // The type of `a op b` for an arithmetic operator: a single element takes the other's shape,
  // equal shapes stay ("" for any other pair).
  static std::string arithmeticType(const std::string& a, const std::string& b) {
    const std::string scalar = promoted(a, b);
    unsigned ra = 0, ca = 0, rb = 0, cb = 0;
    bool ma = false, mb = false;
    if (scalar.empty() || !shapeOf(a, ra, ca, ma) || !shapeOf(b, rb, cb, mb)) return "";
    if (ra * ca == 1 && rb * cb == 1) return typeWord(scalar, 1, 1, ma || mb);
    if (ra * ca == 1) return typeWord(scalar, rb, cb, mb);
    if (rb * cb == 1 || (ra == rb && ca == cb && ma == mb)) return typeWord(scalar, ra, ca, ma);
    return "";
  }

  // The type of mul(a, b): the product of matrices AxB and BxC is AxC, a vector is a row on the
  // left and a column on the right (a vector result), of two vectors their dot product, and a
  // scalar or a 1x1 matrix scales the other.
  static std::string productType(const std::string& a, const std::string& b) {
    const std::string scalar = promoted(a, b);
    unsigned ra = 0, ca = 0, rb = 0, cb = 0;
    bool ma = false, mb = false;
    if (scalar.empty() || !shapeOf(a, ra, ca, ma) || !shapeOf(b, rb, cb, mb)) return "";
    if (scales(a) || scales(b)) return arithmeticType(a, b);
    if (!ma && !mb) return ra == rb ? scalar : "";
    if (!ma) return ra == rb ? typeWord(scalar, cb, 1, false) : "";
    if (!mb) return ca == rb ? typeWord(scalar, ra, 1, false) : "";
    return ca == rb ? typeWord(scalar, ra, cb, true) : "";
  }

  // The type of a literal number.
  std::string literalType(size_t i) const {
    const std::string t = c_.str(i);
    const bool hex = t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    if (!hex && (t.find_first_of(".eEfFhH") != std::string::npos)) return "float";
    return !t.empty() && (t.back() == 'u' || t.back() == 'U') ? "uint" : "int";
  }

  // The type a cast whose '(' is at `open` casts to ("" when the bracket is no cast).
  std::string castType(size_t open) const {
    std::string word;
    const size_t after = numericTypeAt(c_, open + 1, d_, word);
    return after != npos && after == c_.match(open) && after + 1 < c_.size() ? word : "";
  }

  // Whether the token at `k` ends an operand (so an operator after it is binary, not a sign).
  bool operandEnds(size_t k) const {
    if (c_.isIdentifier(k) || c_[k].kind == TokenKind::Number || c_.is(k, "]")) return true;
    return c_.is(k, ")") && c_.match(k) != npos && castType(c_.match(k)).empty();
  }

  // The value of [from, to): operands joined by arithmetic operators. `whole`: the range is a whole
  // operand of mul, where a one-wide matrix named or returned stays a matrix.
  TValue valueOf(size_t from, size_t to, bool whole) {
    static const std::set<std::string> arithmetic = {"+", "-", "*", "/", "%"};
    if (from >= to || to > c_.size()) return {};
    std::vector<std::pair<size_t, size_t>> operands;
    size_t start = from;
    for (size_t j = from; j < to; ++j) {
      if (c_.is(j, "(") || c_.is(j, "[")) {
        const size_t close = c_.match(j);
        if (close == npos || close >= to) return {};
        j = close;
        continue;
      }
      if (c_[j].kind != TokenKind::Punctuator || c_.is(j, ".")) continue;
      if (!arithmetic.count(c_.str(j))) return {};
      if (j == start || !operandEnds(j - 1)) continue;  // a sign
      operands.push_back({start, j});
      start = j + 1;
    }
    operands.push_back({start, to});
    if (operands.size() == 1) return operandValue(from, to, whole);
    TValue out;
    for (const auto& [a, b] : operands) {
      const TValue v = operandValue(a, b, false);
      out.type = a == from ? v.type : arithmeticType(out.type, v.type);
      if (out.type.empty()) return {};
    }
    // One-wide matrices are read as their vectors there; a wider matrix stays one.
    out.held = isMatrixType(out.type) && !oneWideMatrix(out.type);
    return out;
  }

  // The type of an element step of a value of `type`: `[i]` (`index`) of a matrix is a row, of a
  // vector a component; `.name` of a matrix is its elements (`_m01_m10`, `_12`), of a vector or
  // scalar its components (`xy`, `rgb`). "" when the step is no such one.
  static std::string stepType(const std::string& type, bool index, const std::string& name) {
    unsigned rows = 0, columns = 0, count = 0;
    bool matrix = false;
    if (!shapeOf(type, rows, columns, matrix)) return "";
    const std::string scalar = scalarOf(type);
    if (index) return matrix ? typeWord(scalar, columns, 1, false) : scalar;  // a row of one is a float1
    if (matrix) {
      if (name.empty() || name[0] != '_') return "";
      count = unsigned(std::count(name.begin(), name.end(), '_'));
    } else {
      if (name.find_first_not_of("xyzw") != std::string::npos && name.find_first_not_of("rgba") != std::string::npos)
        return "";
      count = unsigned(name.size());
    }
    return count >= 1 && count <= 4 ? typeWord(scalar, count, 1, false) : "";
  }

  // The type of a call of a built-in function that gives a value of its arguments' type, or their
  // scalar (dot, determinant); "" for another call.
  std::string intrinsicType(size_t open, const std::string& name) {
    static const std::set<std::string> elementwise = {
        "abs",  "acos",       "asin",  "atan",    "atan2", "ceil",  "clamp", "cos",      "cosh",  "degrees",
        "exp",  "exp2",       "floor", "fmod",    "frac",  "ldexp", "lerp",  "log",      "log10", "log2",
        "max",  "min",        "pow",   "radians", "rcp",   "round", "rsqrt", "saturate", "sign",  "sin",
        "sinh", "smoothstep", "sqrt",  "step",    "tan",   "tanh",  "trunc"};
    const bool dot = name == "dot" || name == "determinant";  // a scalar
    if (!dot && !elementwise.count(name)) return "";
    std::string type;
    for (const auto& [a, b] : arguments(open)) {
      const TValue v = valueOf(a, b, false);
      type = type.empty() ? v.type : arithmeticType(type, v.type);
      if (type.empty()) return "";
    }
    return dot && !type.empty() ? scalarOf(type) : type;
  }

  // The value of one operand [from, to): a sign, a cast, or a bracketed value, a literal, a
  // variable, a constructor or a call (of mul, a built-in function or the program's function)
  // with its element steps.
  TValue operandValue(size_t from, size_t to, bool whole) {
    for (; from < to && (c_.is(from, "-") || c_.is(from, "+")); ++from) whole = false;  // read as its vector
    if (from >= to) return {};
    const auto named = [&](const std::string& type) {
      return TValue{type, isMatrixType(type) && (whole || !oneWideMatrix(type))};
    };
    TValue v;
    size_t j = from;  // the last token of the value so far
    if (c_.is(from, "(")) {
      j = c_.match(from);
      if (j == npos || j >= to) return {};
      const std::string type = castType(from);
      if (!type.empty() && j != to - 1) {
        if (castOperandEnd(j + 1) != to - 1) return {};
        return {type, isMatrixType(type) && !oneWideMatrix(type)};
      }
      v = valueOf(from + 1, j, false);
    } else if (c_[from].kind == TokenKind::Number) {
      v = {literalType(from), false};
    } else if (c_.is(from, "true") || c_.is(from, "false")) {
      v = {"bool", false};
    } else if (!c_.isIdentifier(from)) {
      return {};
    } else if (c_.is(from + 1, "(")) {
      j = c_.match(from + 1);
      if (j == npos || j >= to) return {};
      const std::string name = c_.str(from);
      std::string word;
      if (name == "mul") {
        v = product(from + 1);
      } else if (name == "transpose") {
        v = transposed(from + 1);
      } else if (numericTypeAt(c_, from, d_, word) == from + 1) {
        // The front end makes a constructor of a one-wide matrix as its vector.
        v = {word, isMatrixType(word) && !oneWideMatrix(word)};
      } else if (!(word = intrinsicType(from + 1, name)).empty()) {
        v = {word, false};
      } else {
        for (const TFunction* f : callees(name, arguments(from + 1).size())) {
          if (!word.empty() && f->returnType != word) return {};
          word = f->returnType;
        }
        if (scalarOf(word).empty()) return {};
        v = named(word);
      }
    } else {
      const size_t k = d_.resolve(c_, from);
      if (k == npos || scalarOf(d_.declarators[k].type).empty()) return {};
      if (d_.declarators[k].arrayOpen != npos) {  // an element of the array
        if (!c_.is(from + 1, "[")) return {};
        j = c_.match(from + 1);
        if (j == npos || j >= to) return {};
      }
      v = named(d_.declarators[k].type);
    }
    if (v.type.empty()) return {};
    while (j + 1 < to) {  // element steps
      const bool index = c_.is(j + 1, "[");
      if (index) {
        j = c_.match(j + 1);
        if (j == npos || j >= to) return {};
      } else if (c_.is(j + 1, ".") && c_.isIdentifier(j + 2)) {
        j += 2;
      } else {
        return {};
      }
      v = {stepType(v.type, index, index ? "" : c_.str(j)), false};
      if (v.type.empty()) return {};
    }
    return v;
  }

  // The value of the mul call whose '(' is at `open`, as the front end holds it: a whole operand of
  // one row or one column that it holds as its vector is given to its matrix where the product
  // differs from that of the vector and the other operand is not a scalar (which scales either the
  // same); a 1x1 matrix held as one beside a value of several elements is read as its scalar,
  // which scales the other, unless the other is a matrix of one row after it or of one column
  // before it (a product the front end forms).
  TValue product(size_t open) {
    const auto known = products_.find(open);
    if (known != products_.end()) return known->second;
    products_[open] = {};  // a call is never its own operand
    const std::vector<std::pair<size_t, size_t>> args = arguments(open);
    if (args.size() != 2) return {};
    TValue v[2];
    for (int a = 0; a < 2; ++a) {
      v[a] = valueOf(args[a].first, args[a].second, true);
      v[a].held = v[a].held || converted_.count(args[a]);
      if (v[a].type.empty()) return {};
    }
    for (int a = 0; a < 2; ++a)
      if (oneWideMatrix(v[a].type) && !v[a].held && holding(v[1 - a]) != 0 && changesProduct(args[a].first, v[a].type))
        v[a].held = true;
    for (int a = 0; a < 2; ++a)
      if (v[a].held && elements(v[a].type) == 1 && elements(v[1 - a].type) > 1 &&
          !(v[1 - a].held && innerSize(v[1 - a].type, a == 0) == 1))
        v[a] = {scalarOf(v[a].type), false};
    TValue out{productType(v[0].type, v[1].type), false};
    // The front end's product: of matrices a matrix, of a matrix and a scalar too.
    const int x = holding(v[0]), y = holding(v[1]);
    out.held = !out.type.empty() && (x == 2 || y == 2) && (x != 1 && y != 1);
    return products_[open] = out;
  }

  // The value of the transpose call whose '(' is at `open`: a matrix, as its operand is given.
  TValue transposed(size_t open) {
    const std::vector<std::pair<size_t, size_t>> args = arguments(open);
    if (args.size() != 1) return {};
    unsigned rows = 0, columns = 0;
    bool matrix = false;
    const std::string type = valueOf(args[0].first, args[0].second, true).type;
    if (!shapeOf(type, rows, columns, matrix) || !matrix) return {};
    return {typeWord(scalarOf(type), columns, rows, true), true};
  }

  // Whether [s, e] (in brackets alone or not) is a matrix of `type`'s shape that a conversion
  // function to a type of that shape already takes whole (one to another shape takes no such
  // matrix; of ints or floats, the front end holds both in floats).
  bool givenWhole(size_t s, size_t e, const std::string& type) const {
    for (size_t to = e + 1;; --s, ++to) {
      const auto k = converted_.find({s, to});
      if (k != converted_.end()) return sameShape(k->second, type);
      if (s == 0 || !c_.is(s - 1, "(") || c_.match(s - 1) != to || (s >= 2 && c_.isIdentifier(s - 2))) return false;
    }
  }

  // A mul or transpose whose result is a matrix of one row or one column, held by the front end as
  // a matrix, is read as its vector (its scalar for 1x1) where no matrix is expected, as a variable
  // of its type is. A program's own function of such a name is left alone.
  void products() {
    if (d_.functionsByName.count("mul") || d_.functionsByName.count("transpose") ||
        d_.functionsByName.count("determinant"))
      return;
    for (size_t i = 0; i + 1 < c_.size(); ++i) {
      const bool mul = c_.is(i, "mul");
      if (!(mul || c_.is(i, "transpose")) || !c_.is(i + 1, "(") || (i > 0 && c_.is(i - 1, "."))) continue;
      const TValue v = mul ? product(i + 1) : transposed(i + 1);
      const size_t e = c_.match(i + 1);
      if (!oneWideMatrix(v.type) || !v.held || e == npos) continue;
      const std::string next = c_.str(e + 1);
      if (next == "." || next == "[" || givenWhole(i, e, v.type)) continue;
      // A sign before it, and brackets around it alone, leave it the whole operand of mul.
      size_t first = i, last = e;
      wholeOperand(first, last);
      if (matrixExpected(first, last)) continue;
      // Of integers, an integer vector: its quotients truncate.
      TShape shape;
      oneWide(v.type, shape);
      const bool read = readByFrontEnd(i, e);
      if (!shape.integer && read) continue;
      const std::string vector = shape.integer ? shape.constructed : shape.size == 1 ? shape.scalar : shape.vector;
      // One of integers that the front end would read as floats is cast to its integer vector;
      // where the front end reads it, that is cast back to its matrix, which the front end
      // makes as the vector and remembers as the matrix for a product that takes it.
      wraps_.push_back({c_[i].begin, c_[e].end, (read ? "((" + v.type + ")(" : "((") + vector + ")", ")", 1});
    }
  }

  // The wraps as edits: at one position closings come before openings, an outer opening before
  // an inner one and an inner closing before an outer one.
  std::vector<TEdit> edits() const {
    struct Mark {
      size_t at;
      int order;  // 0 closing, 1 opening
      size_t span;
      int rank;
      std::string text;
    };
    std::vector<Mark> marks;
    for (const TWrap& w : wraps_) {
      marks.push_back({w.begin, 1, w.end - w.begin, w.rank, w.open});
      marks.push_back({w.end, 0, w.end - w.begin, w.rank, w.close});
    }
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
      if (a.at != b.at) return a.at < b.at;
      if (a.order != b.order) return a.order < b.order;
      if (a.span != b.span) return a.order == 1 ? a.span > b.span : a.span < b.span;
      return a.order == 1 ? a.rank < b.rank : a.rank > b.rank;
    });
    std::vector<TEdit> out{{0, 0, declarations_}};
    for (const Mark& m : marks) out.push_back({m.at, m.at, m.text});
    return out;
  }

  const TTokens all_;
  const TTokens c_;
  const TDeclarations d_;
  std::set<size_t> declaredAt_;         // tokens that name what a declaration declares
  std::set<std::string> oneWideNames_;  // names some variable of a one-wide type has
  NameTypes members_;
  std::vector<size_t> enclosing_;  // the '(' around each token
  std::vector<TWrap> wraps_;
  // Token ranges the front end gives to a one-wide matrix -> that matrix's type.
  std::map<std::pair<size_t, size_t>, std::string> converted_;
  std::map<size_t, TValue> products_;              // '(' of a mul call -> its value
  std::map<std::string, std::string> converters_;  // matrix type -> its conversion function
  std::string declarations_;                       // of the conversion functions
};

}  // namespace

std::string convertOneWideMatrices(const std::string& text) { return Conversions(text).run(); }

}  // namespace Hlsl
}  // namespace Driver3D
