#include "hlsl/integer_types.h"

#include "hlsl/source_declarations.h"
#include "hlsl/source_tokens.h"

#include <set>
#include <vector>

namespace Driver3D {
namespace Hlsl {
namespace {

constexpr size_t npos = TTokens::npos;

bool isIntegerScalar(const std::string& scalar) {
  static const std::set<std::string> scalars = {"bool", "int", "uint", "dword", "min16int", "min12int", "min16uint"};
  return scalars.count(scalar) != 0;
}

// Qualifiers that make a file-scope declaration a constant the caller sets.
bool isUniformQualifier(const std::string& word) {
  return word == "uniform" || word == "extern" || word == "shared" || word == "volatile";
}

}  // namespace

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

std::string rewriteIntegerTypes(const std::string& text) {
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
  // Matrices of integers and bools: `int3x2`, `matrix<bool, 2, 2>`.
  for (size_t i = 0; i < c.size(); ++i) {
    if (!c.isIdentifier(i)) continue;
    const std::string w = c.str(i);
    if (isMatrixType(w) && isIntegerScalar(scalarOf(w)))
      edits.push_back({c[i].begin, c[i].end, "float" + w.substr(scalarOf(w).size())});
    else if (w == "matrix" && c.is(i + 1, "<") && isIntegerScalar(c.str(i + 2)))
      edits.push_back({c[i + 2].begin, c[i + 2].end, "float"});
  }
  return applyEdits(text, std::move(edits));
}

}  // namespace Hlsl
}  // namespace Driver3D
