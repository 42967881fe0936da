#include "hlsl/static_initialisers.h"

#include "hlsl/source_declarations.h"
#include "hlsl/source_tokens.h"

#include <set>
#include <vector>

namespace Driver3D {
namespace Hlsl {
namespace {

constexpr size_t npos = TTokens::npos;

// Tokens [from, to) as text on one line.
std::string joined(const TTokens& c, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < c.size(); ++i) out += (out.empty() ? "" : " ") + c.str(i);
  return out;
}

// `(T)0.0` for a declarator of a scalar, vector or matrix type T, nested in braces by each array
// size; "" for other types (the front end constructs no matrix of one row or one column; a struct
// read undefined is read as zero all the same), a size that is no number, or an array of more than
// kMaxZeroedElements.
constexpr size_t kMaxZeroedElements = 1024;
std::string zeroInitialiser(const TTokens& c, const TDeclarator& k) {
  unsigned rows = 0, columns = 0;
  bool matrix = false;
  if (!shapeOf(k.type, rows, columns, matrix) || (matrix && (rows == 1 || columns == 1)) || k.end >= c.size())
    return "";
  const std::string type = joined(c, k.typeBegin, k.typeEnd);
  std::vector<size_t> sizes;
  size_t elements = 1;
  for (size_t a = k.arrayOpen; a != npos && c.is(a, "[") && c.match(a) == a + 2; a += 3) {
    const std::string n = c.str(a + 1);
    if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos || n == "0") return "";
    sizes.push_back(size_t(std::stoul(n)));
    elements *= sizes.back();
    if (elements > kMaxZeroedElements) return "";
  }
  if (k.arrayOpen != npos && sizes.empty()) return "";
  // 0.0: the front end casts an integer constant to a matrix as infinity.
  std::string value = "(" + type + ")0.0";
  for (size_t s = sizes.size(); s-- > 0;) {
    std::string list = "{";
    for (size_t e = 0; e < sizes[s]; ++e) list += (e ? ", " : "") + value;
    value = list + "}";
  }
  return value;
}

}  // namespace

std::string initialiseStaticsInEntry(const std::string& text, const std::string& entry) {
  const TTokens all(text);
  const TTokens c = codeTokens(all);
  const TDeclarations d = readDeclarations(c);
  const TFunction* main = nullptr;
  std::set<std::string> functions;
  for (const TFunction& f : d.functions) {
    functions.insert(c.str(f.name));
    if (!main && f.bodyOpen != npos && c.str(f.name) == entry) main = &f;
  }
  std::vector<TEdit> edits;
  std::set<std::string> moved;
  std::set<size_t> statements;
  std::string body;
  const std::string value = unusedWord(c, "static_value");
  for (const TDeclarator& k : d.declarators) {
    if (k.place != DeclarationPlace::Global) continue;
    if (k.isStatic && k.initBegin == npos) {
      const std::string zero = zeroInitialiser(c, k);
      if (!zero.empty()) edits.push_back({c[k.end].begin, c[k.end].begin, " = " + zero});
      continue;
    }
    if (!main || k.initBegin == npos || k.initEnd == npos || k.name > main->typeBegin) continue;
    bool calls = false;
    for (size_t j = k.initBegin; j < k.initEnd && !calls; ++j)
      calls = c.isIdentifier(j) && ((c.is(j + 1, "(") && functions.count(c.str(j))) || moved.count(c.str(j)));
    if (!calls) continue;
    const TEdit dropped = blankEdit(c.text(), c[k.initBegin - 1].begin, c[k.initEnd - 1].end);
    if (!k.isStatic && !k.isConst) {
      edits.push_back(dropped);
      continue;
    }
    const std::string type = joined(c, k.typeBegin, k.typeEnd);
    if (type.find('{') != std::string::npos) continue;  // a struct defined in the declaration
    std::string array;
    for (size_t a = k.arrayOpen; a != npos && c.is(a, "[") && c.match(a) != npos; a = c.match(a) + 1)
      array += joined(c, a, c.match(a) + 1);
    const std::string name = c.str(k.name);
    body += "{ " + type + " " + value + array + " = " + joined(c, k.initBegin, k.initEnd) + "; " + name + " = " +
            value + "; } ";
    if (statements.insert(k.statement).second) {
      if (!k.isStatic) edits.push_back({c[k.statement].begin, c[k.statement].begin, "static "});
      for (size_t q : k.qualifiers)
        if (c.is(q, "const")) edits.push_back(blankEdit(c.text(), c[q].begin, c[q].end));
    }
    edits.push_back(dropped);
    moved.insert(name);
  }
  if (body.empty()) return applyEdits(text, std::move(edits));
  const std::string function = unusedWord(c, "initialise_statics");
  edits.push_back({c[main->typeBegin].begin, c[main->typeBegin].begin, "void " + function + "() { " + body + "} "});
  edits.push_back({c[main->bodyOpen].end, c[main->bodyOpen].end, " " + function + "();"});
  return applyEdits(text, std::move(edits));
}

}  // namespace Hlsl
}  // namespace Driver3D
