#include "hlsl/integer_types.h"

#include "hlsl/source_declarations.h"
#include "hlsl/source_tokens.h"

#include <set>
#include <utility>
#include <vector>

namespace Driver3D {
namespace Hlsl {
namespace {

constexpr size_t npos = TTokens::npos;

bool isIntegerScalar(const std::string& scalar) {
  static const std::set<std::string> scalars = {"bool", "int", "uint", "dword", "min16int", "min12int", "min16uint"};
  return scalars.count(scalar) != 0;
}

// The scalar a matrix of `scalar` (an integer or bool scalar) is written with for the front end,
// which holds each in a float matrix (bools as 0 and 1).
std::string matrixScalar(const std::string& scalar) {
  if (scalar == "bool") return "bool";
  return scalar == "uint" || scalar == "dword" || scalar == "min16uint" ? "uint" : "int";
}

// A bool matrix type word (`bool3x2`, `bool1x2`), one row or one column wide included.
bool isBoolMatrix(const std::string& type) {
  unsigned rows = 0, columns = 0;
  bool matrix = false;
  return scalarOf(type) == "bool" && shapeOf(type, rows, columns, matrix) && matrix;
}

// The last token of the unary expression from token `i` (what a cast applies to: prefix
// operators and casts, then a name, number or parenthesised expression with its calls, indices,
// members and postfix steps); npos when it is no such expression.
size_t unaryEnd(const TTokens& c, size_t i) {
  for (;;) {
    if (c.is(i, "-") || c.is(i, "+") || c.is(i, "!") || c.is(i, "~") || c.is(i, "++") || c.is(i, "--")) {
      ++i;
    } else if (c.is(i, "(") && c.match(i) == i + 2 && c.isIdentifier(i + 1) && !scalarOf(c.str(i + 1)).empty()) {
      i += 3;  // a cast to a numeric type
    } else {
      break;
    }
  }
  size_t last = npos;
  if (c.is(i, "(")) {
    last = c.match(i);
  } else if (c.isIdentifier(i) || (i < c.size() && c[i].kind == TokenKind::Number)) {
    last = i;
  }
  if (last == npos) return npos;
  for (;;) {
    if ((c.is(last + 1, "(") || c.is(last + 1, "[")) && c.match(last + 1) != npos) {
      last = c.match(last + 1);
    } else if (c.is(last + 1, ".") && c.isIdentifier(last + 2)) {
      last += 2;
    } else if (c.is(last + 1, "++") || c.is(last + 1, "--")) {
      last += 1;
    } else {
      return last;
    }
  }
}

// `text` with every matrix of integer or bool elements written in template form
// (`matrix<bool, 2, 3>`) written as its type word (`bool2x3`), line breaks kept: the rewrites below
// and the front end take the word form everywhere (a parenthesised template constructor is not
// read as one).
std::string templateMatricesAsWords(const std::string& text) {
  // Most programs have none (`pack_matrix` is no template): they are not read a second time.
  bool any = false;
  for (size_t at = text.find("matrix"); at != std::string::npos && !any; at = text.find("matrix", at + 6)) {
    const size_t next = text.find_first_not_of(" \t\r\n", at + 6);
    any = next != std::string::npos && text[next] == '<';
  }
  if (!any) return text;
  const TTokens all(text);
  const TTokens c = codeTokens(all);
  const TDeclarations none;  // a template type names no typedef
  std::vector<TEdit> edits;
  for (size_t i = 0; i < c.size(); ++i) {
    std::string word;
    if (!c.is(i, "matrix") || !c.is(i + 1, "<")) continue;
    const size_t after = numericTypeAt(c, i, none, word);
    if (after == npos || !isIntegerScalar(scalarOf(word))) continue;
    std::string replacement = word;
    for (size_t k = c[i].begin; k < c[after - 1].end; ++k)
      if (text[k] == '\n') replacement += '\n';
    edits.push_back({c[i].begin, c[after - 1].end, replacement});
  }
  return edits.empty() ? text : applyEdits(text, std::move(edits));
}

// Qualifiers that make a file-scope declaration a constant the caller sets.
bool isUniformQualifier(const std::string& word) {
  return word == "uniform" || word == "extern" || word == "shared" || word == "volatile";
}

}  // namespace

std::string matrixSwizzleScalar(const TTokens& c, const TDeclarations& d, size_t name) {
  const size_t k = d.resolve(c, name);
  if (k == npos || !isMatrixType(d.declarators[k].type)) return "float";
  const std::string scalar = scalarOf(d.declarators[k].type);
  return isIntegerScalar(scalar) ? matrixScalar(scalar) : "float";
}

TSourceRefusal checkIntegerLoopBounds(const TTokens& c, const TDeclarations& d) {
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    if (!(c.is(i, "for") || c.is(i, "while")) || !c.is(i + 1, "(") || c.match(i + 1) == npos) continue;
    for (size_t j = i + 2; j < c.match(i + 1); ++j) {
      if (!c.isIdentifier(j) || c.is(j - 1, ".")) continue;
      const size_t k = d.resolve(c, j);
      if (k == npos) continue;
      const TDeclarator& g = d.declarators[k];
      if (g.place != DeclarationPlace::Global || g.isStatic || g.isConst || !isIntegerScalar(scalarOf(g.type)))
        continue;
      return {i, "X3511",
              "unable to unroll loop, its trip count reads the constant '" + c.str(j) +
                  "', which the caller sets (these profiles have no loops)"};
    }
  }
  return {};
}

std::string rewriteIntegerTypes(const std::string& source) {
  const std::string text = templateMatricesAsWords(source);
  const TTokens all(text);
  const TTokens c = codeTokens(all);
  const TDeclarations d = readDeclarations(c);
  std::vector<TEdit> edits;
  std::set<size_t> statements;
  for (const TDeclarator& k : d.declarators) {
    if (k.place != DeclarationPlace::Global || k.isStatic || !isIntegerScalar(scalarOf(k.type))) continue;
    if (statements.insert(k.statement).second) {
      edits.push_back({c[k.statement].begin, c[k.statement].begin, "static "});
      for (size_t q : k.qualifiers)
        if (isUniformQualifier(c.str(q))) edits.push_back(blankEdit(c.text(), c[q].begin, c[q].end));
    }
    // Semantics and annotations of the declarator have no meaning on a static.
    const size_t stop = k.initBegin != npos ? k.initBegin - 1 : k.end;
    size_t from = k.arrayOpen != npos ? k.arrayOpen : k.name + 1;
    while (c.is(from, "[") && c.match(from) != npos) from = c.match(from) + 1;
    if (from < stop && stop != npos && stop <= c.size())
      edits.push_back(blankEdit(c.text(), c[from].begin, c[stop - 1].end));
  }
  // A bool matrix holds 1 where the value given to it is not 0: its initialiser and the values
  // assigned to it go through a conversion declared in front of the program, per shape.
  std::set<std::string> shapes;
  std::set<std::pair<size_t, size_t>> wrapped;  // [first, last] tokens of values converted whole
  const std::string convert = unusedWord(c, "toBoolMatrix");
  // Spaced from what it follows: the preprocessed text may hold `return(bool2x2)x`.
  auto converted = [&](const std::string& type) {
    const std::string shape = type.substr(4);
    shapes.insert(shape);
    return " " + convert + shape + "(";
  };
  // `{a, b, c, d}` or `{{a, b}, {c, d}}` as one matrix's constructor.
  auto braceConstructor = [&](size_t open, const std::string& type) {
    edits.push_back({c[open].begin, c[open].end, converted(type) + "float" + type.substr(4) + "("});
    edits.push_back({c[c.match(open)].begin, c[c.match(open)].end, "))"});
  };
  for (const TDeclarator& k : d.declarators) {
    if (!isBoolMatrix(k.type) || k.initBegin == npos || k.initEnd == npos || k.initEnd <= k.initBegin) continue;
    if (k.arrayOpen != npos) {
      // An array given one matrix an element: each element goes through the conversion.
      const size_t open = k.initBegin, last = k.initEnd - 1;
      if (!c.is(open, "{") || c.match(open) != last || c[k.arrayOpen + 1].kind != TokenKind::Number) continue;
      std::vector<std::pair<size_t, size_t>> elements;  // [first, last] tokens
      for (size_t i = open + 1, first = open + 1; i <= last; ++i) {
        if ((c.is(i, "(") || c.is(i, "[") || c.is(i, "{")) && c.match(i) != npos && i != last) {
          i = c.match(i);
          continue;
        }
        if (c.is(i, ",") || i == last) {
          if (i > first) elements.emplace_back(first, i - 1);
          first = i + 1;
        }
      }
      if (std::to_string(elements.size()) != c.str(k.arrayOpen + 1)) continue;
      for (const auto& e : elements) {
        if (c.is(e.first, "{") && c.match(e.first) == e.second) {
          braceConstructor(e.first, k.type);
        } else {
          edits.push_back({c[e.first].begin, c[e.first].begin, converted(k.type)});
          edits.push_back({c[e.second].end, c[e.second].end, ")"});
          wrapped.insert(e);
        }
      }
      continue;
    }
    const size_t open = k.initBegin, last = k.initEnd - 1;
    bool nested = false;
    for (size_t i = open + 1; i < last; ++i) nested = nested || c.is(i, "{");
    if (c.is(open, "{") && c.match(open) == last && !nested) {  // `{a, b, c, d}`: the matrix's constructor
      braceConstructor(open, k.type);
    } else if (!c.is(open, "{")) {
      edits.push_back({c[open].begin, c[open].begin, converted(k.type)});
      edits.push_back({c[last].end, c[last].end, ")"});
      wrapped.insert({open, last});
    }
  }
  // Assignments: to the matrix, to an element of an array of them, to a row, an element or a
  // component of one (`b = m`, `a[1] = m`, `b[0] = v`, `b[0][1] = x`, `b[1].y = x`).
  for (size_t i = 1; i + 2 < c.size(); ++i) {
    if (!c.isIdentifier(i) || c.is(i - 1, ".") || c.isIdentifier(i - 1)) continue;
    size_t at = i + 1, indices = 0;
    bool component = false;
    for (;;) {
      if (c.is(at, "[") && c.match(at) != npos) {
        at = c.match(at) + 1;
        ++indices;
      } else if (c.is(at, ".") && c.isIdentifier(at + 1)) {
        at += 2;
        component = true;
      } else {
        break;
      }
    }
    if (!c.is(at, "=")) continue;
    const size_t k = d.resolve(c, i);
    if (k == npos || !isBoolMatrix(d.declarators[k].type)) continue;
    const bool array = d.declarators[k].arrayOpen != npos;
    if (indices < (array ? 1u : 0u) || (array && component && indices == 1)) continue;
    size_t end = at + 1;
    for (; end < c.size() && !c.is(end, ";") && !c.is(end, ")") && !c.is(end, "}") && !c.is(end, ","); ++end)
      if ((c.is(end, "(") || c.is(end, "[")) && c.match(end) != npos) end = c.match(end);
    if (end == at + 1 || !c.is(end, ";")) continue;
    if (component || indices > (array ? 1u : 0u)) {  // a row, an element or components: 1 where not 0
      edits.push_back({c[at + 1].begin, c[at + 1].begin, "("});
      edits.push_back({c[end - 1].end, c[end - 1].end, ") != 0"});
    } else {
      edits.push_back({c[at + 1].begin, c[at + 1].begin, converted(d.declarators[k].type)});
      edits.push_back({c[end - 1].end, c[end - 1].end, ")"});
      wrapped.insert({at + 1, end - 1});
    }
  }
  // Constructors and casts of bool matrices anywhere else (`bool2x2(a, b)`, `(bool3x2)x`) go
  // through the conversion too: `toBoolMatrix2x2(float2x2(a, b))`. One that is already the whole
  // value converted above is left as it is.
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    if (!c.isIdentifier(i) || !isBoolMatrix(c.str(i))) continue;
    size_t first = i, last = npos;
    if (c.is(i + 1, "(")) {
      last = c.match(i + 1);
    } else if (i > 0 && c.is(i - 1, "(") && c.is(i + 1, ")")) {
      first = i - 1;
      last = unaryEnd(c, i + 2);
    }
    if (last == npos || wrapped.count({first, last}) != 0) continue;
    edits.push_back({c[first].begin, c[first].begin, converted(c.str(i))});
    edits.push_back({c[last].end, c[last].end, ")"});
  }
  // Each conversion returns the bool matrix, which the front end holds as the float matrix of 0 and 1
  // it makes.
  std::string conversions;
  for (const std::string& shape : shapes) {
    const std::string type = "float" + shape, result = "bool" + shape;
    std::string rows;
    for (char r = '0'; r < shape[0]; ++r) rows += std::string(rows.empty() ? "" : ", ") + "m[" + r + "] != 0";
    conversions += result + " " + convert + shape + "(" + type + " m) { return " + result + "(" + rows + "); } ";
  }
  // First of the edits at the text's start, so that it stays in front of a `static` written there.
  if (!conversions.empty()) edits.insert(edits.begin(), {0, 0, conversions});
  // Matrices of integers are written `int` or `uint`, which the front end holds as float matrices of
  // integers: `dword2x2` -> `uint2x2`, `matrix<min16int, 2, 2>` (a word by now) -> `int2x2`. A
  // matrix of one row or one column is too: the layer reads it as a float vector that holds
  // integers (an integer vector would make the front end's overloads take its float operands as
  // integers). Bool matrices keep their word: the front end holds them as float matrices of 0 and 1
  // whose elements, rows and swizzles are read as the integers a bool is beside one.
  for (size_t i = 0; i < c.size(); ++i) {
    if (!c.isIdentifier(i)) continue;
    const std::string w = c.str(i);
    if (isMatrixType(w) && isIntegerScalar(scalarOf(w)) && !isBoolMatrix(w))
      edits.push_back({c[i].begin, c[i].end, matrixScalar(scalarOf(w)) + w.substr(scalarOf(w).size())});
  }
  return applyEdits(text, std::move(edits));
}

}  // namespace Hlsl
}  // namespace Driver3D
