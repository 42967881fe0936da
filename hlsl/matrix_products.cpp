#include "hlsl/matrix_products.h"

#include "hlsl/front_end_tree.h"
#include "hlsl/source_declarations.h"
#include "hlsl/source_tokens.h"

#include <glslang/Include/intermediate.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace Driver3D {
namespace Hlsl {
namespace {

using namespace glslang;

// An edit whose text holds a character the tree will place a node at (`marker`, -1: none).
struct TMarkedEdit {
  TEdit edit;
  int marker = -1;
  size_t site = 0;  // the index the place is written to
};

using TPlaces = std::vector<TTreePlace>;

// `text` with `edits` applied (insertions before replacements at one position, in the order
// given); `places[site]` receives where each marked character ends up.
std::string applyMarked(const std::string& text, std::vector<TMarkedEdit> edits, TPlaces& places) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const TMarkedEdit& a, const TMarkedEdit& b) { return a.edit.begin < b.edit.begin; });
  std::string out;
  out.reserve(text.size() + edits.size() * 8);
  std::vector<std::pair<size_t, size_t>> marks;  // output offset, site
  size_t at = 0;
  for (const TMarkedEdit& m : edits) {
    if (m.edit.begin < at) continue;  // never overlapping; stay safe
    out.append(text, at, m.edit.begin - at);
    if (m.marker >= 0) marks.emplace_back(out.size() + size_t(m.marker), m.site);
    out += m.edit.text;
    at = m.edit.end;
  }
  out.append(text, at, std::string::npos);
  // Lines and columns as the front end counts them: from 1, a column per character, lines
  // renumbered by `#line N` (the line after it is N).
  size_t offset = 0;
  int line = 1, lineStart = 0;
  for (const auto& mark : marks) {
    for (; offset < mark.first; ++offset) {
      if (out[offset] != '\n') continue;
      size_t d = size_t(lineStart);
      while (d < offset && (out[d] == ' ' || out[d] == '\t')) ++d;
      int next = line + 1;
      if (out.compare(d, 5, "#line") == 0) next = std::atoi(out.c_str() + d + 5);
      line = next;
      lineStart = int(offset) + 1;
    }
    places[mark.second] = {line, int(mark.first) - lineStart + 1};
  }
  return out;
}

bool isAssignment(const TTokens& t, size_t i) {
  for (const char* op : {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="})
    if (t.is(i, op)) return true;
  return false;
}

// The first token of the condition in front of the '?' at `q` (npos when there is none): the
// operand of `?:` binds less than any binary operator, so it reaches back to an assignment, a
// separator or an open bracket.
size_t conditionBegin(const TTokens& t, size_t q) {
  size_t i = q;
  while (i > 0) {
    const size_t p = i - 1;
    if (t.is(p, ")") || t.is(p, "]")) {
      const size_t m = t.match(p);
      if (m == TTokens::npos) return TTokens::npos;
      if (t.is(p, ")") && m > 0 &&
          (t.is(m - 1, "if") || t.is(m - 1, "while") || t.is(m - 1, "for") || t.is(m - 1, "switch")))
        break;
      i = m;
      continue;
    }
    if (t.is(p, "(") || t.is(p, "[") || t.is(p, "{") || t.is(p, "}") || t.is(p, ";") || t.is(p, ",") || t.is(p, "?") ||
        t.is(p, ":") || isAssignment(t, p) || t.is(p, "return") || t.is(p, "else") || t.is(p, "do") || t.is(p, "case"))
      break;
    i = p;
  }
  return i < q ? i : TTokens::npos;
}

// The token after the selection whose '?' is at `q` (npos when it cannot be told): its false arm
// reaches to a separator, a closing bracket or the ':' of an enclosing selection.
size_t selectionEnd(const TTokens& t, size_t q) {
  int open = 1;  // the '?' still waiting for their ':'
  for (size_t i = q + 1; i < t.size(); ++i) {
    if (t.is(i, "(") || t.is(i, "[") || t.is(i, "{")) {
      i = t.match(i);
      if (i == TTokens::npos) return TTokens::npos;
    } else if (t.is(i, ")") || t.is(i, "]") || t.is(i, "}") || t.is(i, ";") || t.is(i, ",")) {
      return open == 0 ? i : TTokens::npos;
    } else if (t.is(i, "?")) {
      ++open;
    } else if (t.is(i, ":")) {
      if (open == 0) return i;
      --open;
    }
  }
  return TTokens::npos;
}

// Whether `text` may name a matrix type at all: every matrix type word holds a digit, 'x' and a
// digit (`float4x3`), or is `matrix`.
bool mayNameMatrices(const std::string& text) {
  for (size_t i = 1; i + 1 < text.size(); ++i)
    if (text[i] == 'x' && text[i - 1] >= '1' && text[i - 1] <= '4' && text[i + 1] >= '1' && text[i + 1] <= '4')
      return true;
  return text.find("matrix") != std::string::npos;
}

// For each token, whether it names a matrix: a matrix type, or a variable, member or function
// some declaration gives a matrix type. An expression of a matrix holds such a token.
std::vector<bool> tokensNamingMatrices(const TTokens& t) {
  const TDeclarations d = readDeclarations(t);
  std::set<std::string> names;
  for (const TDeclarator& k : d.declarators)
    if (isMatrixType(k.type)) names.insert(t.str(k.name));
  for (const TFunction& f : d.functions)
    if (isMatrixType(f.returnType)) names.insert(t.str(f.name));
  for (const auto& alias : d.typedefs)
    if (isMatrixType(alias.second)) names.insert(alias.first);
  std::vector<bool> naming(t.size(), false);
  for (size_t i = 0; i < t.size(); ++i)
    naming[i] = t.isIdentifier(i) && (t.is(i, "matrix") || isMatrixType(t.str(i)) || names.count(t.str(i)) != 0);
  return naming;
}

// Operators that bind less than `*` (and the separators and brackets around expressions): the
// operands of a `*` lie between two of them.
bool bindsLess(const TTokens& t, size_t i) {
  if (t[i].kind == TokenKind::Identifier) return t.is(i, "return");
  if (t[i].kind != TokenKind::Punctuator) return false;
  static const char* const kLess[] = {
      "+",  "-",  "<",  ">",  "<=", ">=",  "==",  "!=", "&",  "|",  "^",  "&&", "||", "?", ":", "=",
      "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^=", "<<", ">>", ",",  ";", "{", "}"};
  for (const char* op : kLess)
    if (t.is(i, op)) return true;
  return false;
}

// Whether a token in [from, to) names a matrix.
bool anyNaming(const std::vector<bool>& naming, size_t from, size_t to) {
  return std::find(naming.begin() + long(from), naming.begin() + long(to), true) != naming.begin() + long(to);
}

// Whether tokens [from, to) (brackets skipped whole, ending at a bracket that is not closed
// inside) name a matrix, scanning away from the operator at `site`.
bool sideNamesMatrix(const TTokens& t, const std::vector<bool>& naming, size_t site, bool left) {
  if (left) {
    for (size_t i = site; i-- > 0;) {
      if (t.is(i, ")") || t.is(i, "]")) {
        const size_t open = t.match(i);
        if (open == TTokens::npos) return false;
        if (anyNaming(naming, open, i)) return true;
        i = open;
        continue;
      }
      if (t.is(i, "(") || t.is(i, "[") || bindsLess(t, i)) return false;
      if (naming[i]) return true;
    }
    return false;
  }
  for (size_t i = site + 1; i < t.size(); ++i) {
    if (t.is(i, "(") || t.is(i, "[")) {
      const size_t close = t.match(i);
      if (close == TTokens::npos) return false;
      if (anyNaming(naming, i, close)) return true;
      i = close;
      continue;
    }
    if (t.is(i, ")") || t.is(i, "]") || (bindsLess(t, i) && !(t.is(site, "*=") && !t.is(i, ";") && !t.is(i, ","))))
      return false;
    if (naming[i]) return true;
  }
  return false;
}

bool isProduct(const TTokens& t, size_t i) {
  return t[i].kind == TokenKind::Punctuator && (t.is(i, "*") || t.is(i, "*="));
}

// The product of `t` at token `i` through `one` (`* one *`: never folded), as a division
// (`/ one /`, `/=`) when `divide`; its marker on the operator the tree places the node at.
TMarkedEdit productEdit(const TTokens& t, size_t i, const std::string& one, size_t site, bool divide) {
  TMarkedEdit m;
  m.site = site;
  if (t.is(i, "*=")) {
    m.edit = {t[i].begin, t[i].end, divide ? "/=" : "*="};
    m.marker = 0;
  } else {
    m.edit = {t[i].begin, t[i].end, std::string(divide ? "/ " : "* ") + one + (divide ? " /" : " *")};
    m.marker = int(m.edit.text.size()) - 1;
  }
  return m;
}

// Nodes of the tree by their place.
std::multimap<std::pair<int, int>, TIntermNode*> nodesByPlace(TIntermNode* root) {
  std::multimap<std::pair<int, int>, TIntermNode*> nodes;
  forEachNode(root, [&](TIntermNode* n) {
    nodes.emplace(std::make_pair(n->getLoc().line, n->getLoc().column), n);
    return true;
  });
  return nodes;
}

bool isMatrix(const TIntermTyped* n) { return n && n->getType().isMatrix(); }

bool namesDivisor(TIntermTyped* n, const std::string& one) {
  while (n && n->getAsUnaryNode()) n = n->getAsUnaryNode()->getOperand();
  TIntermSymbol* s = n ? n->getAsSymbolNode() : nullptr;
  return s && s->getName() == one.c_str();
}

// `n` without the division by `one` that stands in it (through conversions and shape changes),
// nullptr when there is none.
TIntermTyped* withoutDivisor(TIntermTyped* n, const std::string& one) {
  if (TIntermBinary* b = n->getAsBinaryNode())
    return b->getOp() == EOpDiv && namesDivisor(b->getRight(), one) ? b->getLeft() : nullptr;
  if (TIntermUnary* u = n->getAsUnaryNode()) {
    TIntermTyped* operand = withoutDivisor(u->getOperand(), one);
    if (!operand) return nullptr;
    u->setOperand(operand);
    return u;
  }
  if (TIntermAggregate* a = n->getAsAggregate()) {
    TIntermSequence& seq = a->getSequence();
    if (seq.size() != 1 || !seq[0]->getAsTyped()) return nullptr;
    TIntermTyped* arg = withoutDivisor(seq[0]->getAsTyped(), one);
    if (!arg) return nullptr;
    seq[0] = arg;
    return a;
  }
  return nullptr;
}

// Whether the front end builds nothing of a selection by the vector `condition` (n > 1
// components) between arms of the type of `selection` (typed with a scalar condition): arms of
// fewer components than n but more than one, or structures. Arms of more components are cut to n.
bool armsMissVectorCondition(const TIntermTyped* condition, const TIntermSelection* selection) {
  if (!condition || condition->getType().isArray() || condition->getType().isStruct() || isMatrix(condition) ||
      condition->getType().getVectorSize() < 2)
    return false;
  const TType& arms = selection->getType();
  if (arms.isArray()) return false;
  if (arms.isStruct()) return true;
  const int components = arms.isMatrix() ? arms.getMatrixCols() * arms.getMatrixRows() : arms.getVectorSize();
  return components > 1 && components < condition->getType().getVectorSize();
}

}  // namespace

std::string divisorDeclaration(const std::string& one) { return "static int " + one + " = 1;\n"; }

TMatrixProbe probeMatrixOperations(const std::string& body, TProbeProducts products, bool everyCondition,
                                   bool conditionSized) {
  TMatrixProbe probe;
  const bool matrices = mayNameMatrices(body);
  if (!matrices && !(everyCondition && body.find('?') != std::string::npos)) return probe;
  const TTokens all(body);
  const TTokens t = codeTokens(all);
  const std::vector<bool> naming = matrices ? tokensNamingMatrices(t) : std::vector<bool>(t.size(), false);
  probe.one = unusedWord(t, "elementwiseOne");
  std::vector<TMarkedEdit> edits, conditionEdits, sizedEnds;
  size_t conditions = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    // Only where both operands, or the condition, name a matrix can they be matrices.
    if (products != TProbeProducts::Untouched && isProduct(t, i) && sideNamesMatrix(t, naming, i, true) &&
        sideNamesMatrix(t, naming, i, false)) {
      edits.push_back(productEdit(t, i, probe.one, probe.productTokens.size(), products == TProbeProducts::Divided));
      probe.productTokens.push_back(i);
    } else if (t.is(i, "?") && t[i].kind == TokenKind::Punctuator) {
      const size_t begin = conditionBegin(t, i);
      if (begin == TTokens::npos) continue;
      const bool namesMatrix = anyNaming(naming, begin, i);
      if (!namesMatrix && !everyCondition) continue;
      ++(namesMatrix ? probe.matrixConditions : probe.otherConditions);
      const size_t end = conditionSized && !namesMatrix ? selectionEnd(t, i) : TTokens::npos;
      if (end != TTokens::npos) {
        // `((C, true) ? A : B, (C) ? 0 : 0)`: the second selection has the condition's size.
        conditionEdits.push_back({{t[begin].begin, t[begin].begin, "(("}, -1, 0});
        sizedEnds.push_back({{t[end].begin, t[end].begin,
                              ", (" + body.substr(t[begin].begin, t[i].begin - t[begin].begin) + ") ? 0 : 0)"},
                             -1,
                             0});
      } else {
        conditionEdits.push_back({{t[begin].begin, t[begin].begin, "("}, -1, 0});
      }
      conditionEdits.push_back({{t[i].begin, t[i].end, ", true) ?"}, 0, conditions++});
    }
  }
  if (edits.empty() && conditionEdits.empty()) return probe;
  // A selection nested in the false arm of another ends where it does: its end goes first.
  conditionEdits.insert(conditionEdits.end(), sizedEnds.rbegin(), sizedEnds.rend());
  // The places of the products first, then those of the conditions.
  for (TMarkedEdit& m : conditionEdits) {
    m.site += probe.productTokens.size();
    edits.push_back(m);
  }
  TPlaces places(probe.productTokens.size() + conditions);
  probe.text = applyMarked(body, edits, places);
  probe.products.assign(places.begin(), places.begin() + long(probe.productTokens.size()));
  probe.conditions.assign(places.begin() + long(probe.productTokens.size()), places.end());
  return probe;
}

std::vector<size_t> readMatrixProbe(TIntermNode* root, const TMatrixProbe& probe, TRefusedCondition& refused) {
  const auto nodes = nodesByPlace(root);
  std::map<TIntermNode*, TIntermSelection*> selections;  // by their condition
  forEachNode(root, [&](TIntermNode* n) {
    if (TIntermSelection* s = n->getAsSelectionNode())
      if (s->getCondition()) selections.emplace(s->getCondition(), s);
    return true;
  });
  std::vector<size_t> products;
  for (size_t k = 0; k < probe.products.size(); ++k) {
    const auto range = nodes.equal_range({probe.products[k].line, probe.products[k].column});
    for (auto it = range.first; it != range.second; ++it) {
      TIntermBinary* b = it->second->getAsBinaryNode();
      if (b && isMatrix(b->getLeft()) && isMatrix(b->getRight())) {
        products.push_back(probe.productTokens[k]);
        break;
      }
    }
  }
  refused = TRefusedCondition();
  for (size_t k = 0; k < probe.conditions.size() && refused.line == 0; ++k) {
    const auto range = nodes.equal_range({probe.conditions[k].line, probe.conditions[k].column});
    for (auto it = range.first; it != range.second; ++it) {
      TIntermAggregate* a = it->second->getAsAggregate();
      if (!a || a->getOp() != EOpComma || a->getSequence().empty()) continue;
      const TIntermTyped* condition = a->getSequence()[0]->getAsTyped();
      const auto selection = selections.find(a);
      const bool vector = selection != selections.end() && armsMissVectorCondition(condition, selection->second);
      if (isMatrix(condition) || vector) {
        refused = {probe.conditions[k].line, vector};
        break;
      }
    }
  }
  return products;
}

std::string elementwiseProducts(const std::string& body, const std::string& one, const std::vector<size_t>& tokens,
                                std::vector<TTreePlace>& places) {
  const TTokens all(body);
  const TTokens t = codeTokens(all);
  std::vector<TMarkedEdit> edits;
  for (size_t k = 0; k < tokens.size(); ++k) edits.push_back(productEdit(t, tokens[k], one, k, true));
  places.assign(tokens.size(), TTreePlace());
  return applyMarked(body, edits, places);
}

bool multiplyElementwise(TIntermNode* root, const std::string& one, const std::vector<TTreePlace>& places) {
  const auto nodes = nodesByPlace(root);
  for (const TTreePlace& place : places) {
    bool done = false;
    const auto range = nodes.equal_range({place.line, place.column});
    for (auto it = range.first; it != range.second && !done; ++it) {
      TIntermBinary* b = it->second->getAsBinaryNode();
      if (!b || !isMatrix(b->getLeft()) || !isMatrix(b->getRight())) continue;
      if (b->getOp() == EOpDivAssign) {
        b->setOp(EOpMulAssign);
        done = true;
      } else if (b->getOp() == EOpDiv) {
        if (TIntermTyped* left = withoutDivisor(b->getLeft(), one)) {
          b->setLeft(left);
          b->setOp(EOpMul);
          done = true;
        }
      }
    }
    if (!done) return false;
  }
  return true;
}

}  // namespace Hlsl
}  // namespace Driver3D
