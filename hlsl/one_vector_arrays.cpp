#include "hlsl/one_vector_arrays.h"

#include "hlsl/source_declarations.h"
#include "hlsl/source_tokens.h"

#include <cstring>
#include <map>

namespace Driver3D {
namespace Hlsl {
namespace {

constexpr size_t npos = TTokens::npos;

// The scalar of a one-component vector type name (`float1`: "float"), "" for any other word.
std::string scalarOfOneVector(const std::string& word) {
  if (word.size() < 2 || word.back() != '1') return "";
  const std::string scalar = word.substr(0, word.size() - 1);
  return isScalarType(scalar) ? scalar : "";
}

class Rewrite {
 public:
  explicit Rewrite(const std::string& text) : tokens_(text) {}

  std::string run() {
    const TTokens& c = tokens_;
    for (size_t i = 0; i < c.size(); ++i) {
      size_t typeEnd = npos;  // the last token of the type
      std::string scalar = scalarOfOneVector(c.str(i));
      if (!scalar.empty()) {
        typeEnd = i;
      } else if (c.is(i, "vector") && c.is(i + 1, "<") && isScalarType(c.str(i + 2)) && c.is(i + 3, ",") &&
                 c.is(i + 4, "1") && c.is(i + 5, ">")) {
        scalar = c.str(i + 2);
        typeEnd = i + 5;
      }
      if (typeEnd == npos || !startsDeclaration(i) || !(typedefed(i) || declaresArray(typeEnd + 1))) continue;
      // The scalar's name, then blanks to the type's end: every later token stays in place.
      const size_t begin = c[i].begin, end = c[typeEnd].end;
      TEdit edit = blankEdit(c.text(), begin + scalar.size(), end);
      edit.begin = begin;
      edit.text = scalar + edit.text;
      edits_.push_back(std::move(edit));
      i = typeEnd;
    }
    dropComponentIndices();
    return applyEdits(c.text(), std::move(edits_));
  }

 private:
  // A type at `i` can begin a declaration there (after a statement, a bracket, a comma, a
  // qualifier or a directive), not inside an expression.
  bool startsDeclaration(size_t i) const {
    static const char* const before[] = {";",
                                         "{",
                                         "}",
                                         "(",
                                         ",",
                                         "const",
                                         "static",
                                         "uniform",
                                         "extern",
                                         "in",
                                         "out",
                                         "inout",
                                         "shared",
                                         "volatile",
                                         "precise",
                                         "typedef",
                                         "linear",
                                         "centroid",
                                         "row_major",
                                         "column_major",
                                         "nointerpolation",
                                         "noperspective"};
    if (i == 0 || tokens_[i - 1].kind == TokenKind::Directive) return true;
    for (const char* b : before)
      if (tokens_.is(i - 1, b)) return true;
    return false;
  }

  // The type at `i` follows `typedef` (and qualifiers).
  bool typedefed(size_t i) const {
    static const char* const qualifiers[] = {"const", "uniform", "static", "row_major", "column_major", "extern"};
    for (size_t k = i; k-- > 0;) {
      if (tokens_.is(k, "typedef")) return true;
      bool qualifier = false;
      for (const char* q : qualifiers) qualifier = qualifier || tokens_.is(k, q);
      if (!qualifier) return false;
    }
    return false;
  }

  // The declarators from `k` on (`name [...]`, `: semantic`, `= initialiser`, separated by commas)
  // include an array.
  bool declaresArray(size_t k) const {
    const TTokens& c = tokens_;
    while (c.isIdentifier(k)) {
      ++k;
      if (c.is(k, "[")) return true;
      if (!(c.is(k, ",") || c.is(k, ";") || c.is(k, "=") || c.is(k, ":") || c.is(k, "<") || c.is(k, ")")))
        return false;  // a function, or no declaration
      // The rest of this declarator: up to a comma outside brackets, or its end.
      for (; k < c.size(); ++k) {
        if (c.is(k, "(") || c.is(k, "{") || c.is(k, "[")) {
          k = c.match(k);
          if (k == npos) return false;
          continue;
        }
        if (c.is(k, ",") || c.is(k, ";") || c.is(k, ")") || c.is(k, "}") || c.is(k, "]")) break;
      }
      if (!c.is(k, ",")) return false;
      ++k;
      // A parameter list goes on with a type, not with a declarator.
      if (!(c.is(k + 1, "[") || c.is(k + 1, ",") || c.is(k + 1, ";") || c.is(k + 1, "=") || c.is(k + 1, ":")))
        return false;
    }
    return false;
  }

  // An element of such an array is its scalar, so the component index after it goes
  // (`a[1][0]` reads `a[1]`); a literal index past 0 is left for the front end to refuse. Names
  // also declared with another type are left alone.
  void dropComponentIndices() {
    const TTokens code = codeTokens(tokens_);
    const TDeclarations d = readDeclarations(code);
    std::map<std::string, bool> oneVectorArray;  // name -> every declaration is such an array
    for (const TDeclarator& k : d.declarators) {
      const std::string& t = k.type;
      const bool is = k.arrayOpen != npos && t.size() > 1 && t.back() == '1' && isScalarType(t.substr(0, t.size() - 1));
      const auto it = oneVectorArray.emplace(code.str(k.name), is).first;
      it->second = it->second && is;
    }
    for (size_t i = 0; i + 1 < code.size(); ++i) {
      const auto it = oneVectorArray.find(code.str(i));
      if (it == oneVectorArray.end() || !it->second || !code.is(i + 1, "[")) continue;
      const size_t first = code.match(i + 1);
      if (first == npos || !code.is(first + 1, "[")) continue;
      const size_t second = code.match(first + 1);
      if (second == npos) continue;
      if (second == first + 3 && code[first + 2].kind == TokenKind::Number && code.str(first + 2) != "0") continue;
      edits_.push_back(blankEdit(code.text(), code[first + 1].begin, code[second].end));
      i = second;
    }
  }

  const TTokens tokens_;
  std::vector<TEdit> edits_;
};

}  // namespace

std::string declareOneVectorArraysAsScalars(const std::string& text) { return Rewrite(text).run(); }

}  // namespace Hlsl
}  // namespace Driver3D
