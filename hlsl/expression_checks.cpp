#include "hlsl/expression_checks.h"

#include "hlsl/compile_limits.h"
#include "hlsl/source_declarations.h"

#include <cctype>
#include <cstring>
#include <set>
#include <vector>

namespace Driver3D {
namespace Hlsl {
namespace {

constexpr size_t npos = TTokens::npos;

bool isOperator(const TTokens& c, size_t i) {
  if (c[i].kind != TokenKind::Punctuator) return false;
  const std::string t = c.str(i);
  if (t.size() == 1) return std::strchr("+-*/%<>?!~&|^=", t[0]) != nullptr;
  return t != "::";
}

// The elements of a swizzle word, or none when the word is no swizzle: vector components
// (`xzy`, `rgba`) or matrix elements (`_11_22`, `_m01_m10`).
std::vector<std::string> swizzleElements(const std::string& w) {
  std::vector<std::string> out;
  if (w.empty()) return out;
  if (w[0] == '_') {
    for (size_t i = 0; i < w.size();) {
      if (w[i] != '_') return {};
      size_t k = i + 1;
      if (k < w.size() && w[k] == 'm') ++k;
      if (k + 2 > w.size() || !std::isdigit(static_cast<unsigned char>(w[k])) ||
          !std::isdigit(static_cast<unsigned char>(w[k + 1])))
        return {};
      // `_m01` and `_12` name the same element: keep row and column from zero.
      const bool zeroBased = w[i + 1] == 'm';
      const int row = w[k] - '0' - (zeroBased ? 0 : 1), column = w[k + 1] - '0' - (zeroBased ? 0 : 1);
      out.push_back(std::to_string(row) + std::to_string(column));
      i = k + 2;
    }
    return out;
  }
  if (w.size() > 4) return {};
  const bool xyzw = w.find_first_not_of("xyzw") == std::string::npos;
  const bool rgba = w.find_first_not_of("rgba") == std::string::npos;
  if (!xyzw && !rgba) return {};
  for (char ch : w) out.push_back(std::string(1, ch));
  return out;
}

class Checks {
 public:
  Checks(const TTokens& code, const TDeclarations& declarations) : c_(code), d_(declarations) {}

  TSourceRefusal run() {
    TSourceRefusal r = operatorCount();
    if (r.token == npos) r = writeMasks();
    return r;
  }

 private:
  // Operators are counted from the start of each statement, each braced block and each item of
  // an initialiser list; brackets and call arguments do not restart the count. A member access or
  // swizzle (`.`) that continues a chain of them (`v.x.x`, not `v.x`) and a comma (`(a, b)`,
  // `a = b, c = d;`, call arguments) count too: a chain of either is a tree as deep as it is long.
  // Commas between the items of an initialiser list, and between declarators at file scope,
  // restart the count.
  TSourceRefusal operatorCount() const {
    std::vector<char> open;  // the brackets open at each token ('i': an initialiser list's brace)
    size_t count = 0;
    for (size_t i = 0; i < c_.size(); ++i) {
      const std::string t = c_.str(i);
      if (t == "(" || t == "[") open.push_back(t[0]);
      if (t == "{") open.push_back(startsInitialiserList(i, open) ? 'i' : '{');
      if ((t == ")" || t == "]" || t == "}") && !open.empty()) open.pop_back();
      if (t == ";" || t == "{" || t == "}" || (t == "," && (open.empty() || open.back() == 'i'))) {
        count = 0;
        continue;
      }
      const bool chainedAccess = t == "." && i >= 2 && c_.is(i - 2, ".");
      if (!(isOperator(c_, i) || t == "," || chainedAccess) || ++count <= kCompileLimits.maxExpressionOperators)
        continue;
      return {i, "X3000",
              "expression too complex: more than " + std::to_string(kCompileLimits.maxExpressionOperators) +
                  " operators in one expression"};
    }
    return {};
  }

  // A '{' after `=`, or inside an initialiser list, opens an initialiser list.
  bool startsInitialiserList(size_t brace, const std::vector<char>& open) const {
    return brace > 0 && (c_.is(brace - 1, "=") || (!open.empty() && open.back() == 'i'));
  }

  // The write targets of assignments, `++` and `--`: every swizzle on their path names each
  // component once. A struct member that happens to be spelled like a swizzle is no swizzle.
  TSourceRefusal writeMasks() const {
    std::set<std::string> members;
    for (const TDeclarator& k : d_.declarators)
      if (k.place == DeclarationPlace::Member) members.insert(c_.str(k.name));
    for (size_t i = 0; i < c_.size(); ++i) {
      const std::string t = c_.str(i);
      const bool step = t == "++" || t == "--";
      if (c_[i].kind != TokenKind::Punctuator || !(step || isAssignmentOperator(t))) continue;
      const bool after = step && !(i > 0 && (c_.isIdentifier(i - 1) || c_.is(i - 1, "]") || c_.is(i - 1, ")")));
      const size_t bad = after ? repeatedAfter(i + 1, members) : repeatedBefore(i, members);
      if (bad != npos)
        return {bad, "X3025", "l-value specifies const object: '" + c_.str(bad) + "' names a component twice"};
    }
    return {};
  }

  bool repeats(size_t component, const std::set<std::string>& members) const {
    const std::string w = c_.str(component);
    if (members.count(w)) return false;
    const std::vector<std::string> e = swizzleElements(w);
    return std::set<std::string>(e.begin(), e.end()).size() != e.size();
  }

  // The target that ends before `op`: `name` followed by `.component` and `[index]` steps.
  size_t repeatedBefore(size_t op, const std::set<std::string>& members) const {
    for (size_t e = op; e-- > 0;) {
      if (c_.is(e, "]")) {
        const size_t m = c_.match(e);
        if (m == npos || m == 0) return npos;
        e = m;
        continue;
      }
      if (!c_.isIdentifier(e) || e == 0 || !c_.is(e - 1, ".")) return npos;
      if (repeats(e, members)) return e;
      --e;  // the '.'
    }
    return npos;
  }

  size_t repeatedAfter(size_t start, const std::set<std::string>& members) const {
    if (!c_.isIdentifier(start)) return npos;
    for (size_t k = start + 1; k < c_.size();) {
      if (c_.is(k, "[") && c_.match(k) != npos) {
        k = c_.match(k) + 1;
        continue;
      }
      if (!c_.is(k, ".") || !c_.isIdentifier(k + 1)) return npos;
      if (repeats(k + 1, members)) return k + 1;
      k += 2;
    }
    return npos;
  }

  const TTokens& c_;
  const TDeclarations& d_;
};

}  // namespace

TSourceRefusal checkExpressions(const TTokens& code, const TDeclarations& declarations) {
  return Checks(code, declarations).run();
}

}  // namespace Hlsl
}  // namespace Driver3D
