#include "hlsl/source_checks.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <vector>

namespace Driver3D {
namespace Hlsl {
namespace {

std::string position(const std::string& source, size_t pos) {
  const size_t line = size_t(std::count(source.begin(), source.begin() + long(pos), '\n')) + 1;
  const size_t lineStart = source.rfind('\n', pos == 0 ? 0 : pos - 1);
  const size_t col = pos - (lineStart == std::string::npos || pos == 0 ? 0 : lineStart + 1) + 1;
  return "memory(" + std::to_string(line) + "," + std::to_string(col) + ")";
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Position of the word `name` followed by '(' (white space allowed), from `from`; npos if none.
size_t findCall(const std::string& source, const std::string& name, size_t from = 0) {
  for (size_t pos = source.find(name, from); pos != std::string::npos; pos = source.find(name, pos + 1)) {
    if (pos > 0 && isWordChar(source[pos - 1])) continue;
    size_t after = pos + name.size();
    if (after < source.size() && isWordChar(source[after])) continue;
    while (after < source.size() && std::isspace(static_cast<unsigned char>(source[after]))) ++after;
    if (after < source.size() && source[after] == '(') return pos;
  }
  return std::string::npos;
}

}  // namespace

std::string expandMatrixSwizzles(const std::string& source) {
  if (source.find("._") == std::string::npos) return source;  // the regular expression is slow
  static const std::regex swizzle(R"(([A-Za-z_]\w*(?:\[\w+\])?(?:\.[A-Za-z_]\w*(?:\[\w+\])?)*)\.((?:_m?[0-9][0-9]){2,4})\b)");
  static const std::regex element(R"(_m?[0-9][0-9])");
  std::string out;
  auto last = source.cbegin();
  for (auto it = std::sregex_iterator(source.begin(), source.end(), swizzle); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out.append(last, m[0].first);
    const std::string base = m[1], elements = m[2];
    std::vector<std::string> parts;
    for (auto e = std::sregex_iterator(elements.begin(), elements.end(), element); e != std::sregex_iterator(); ++e)
      parts.push_back(base + "." + e->str());
    out += "float" + std::to_string(parts.size()) + "(";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    out += ")";
    last = m[0].second;
  }
  out.append(last, source.cend());
  return out;
}

// Brackets outside comments and strings pair up: the front end fails hard on some unbalanced
// ones (a '[' left open in a parameter list), so they are refused first.
bool checkBrackets(const std::string& source, std::string& error) {
  std::vector<size_t> open;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
      i = source.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
      continue;
    }
    if (c == '"') {
      while (++i < source.size() && source[i] != '"' && source[i] != '\n') {
      }
      continue;
    }
    if (c == '#') {  // preprocessor lines may hold anything
      while (i < source.size() && source[i] != '\n') i += source[i] == '\\' ? 2 : 1;
      continue;
    }
    if (c == ')') {  // ++ / -- of a call or a parenthesised expression: the front end fails hard
      size_t k = i + 1;
      while (k < source.size() && (source[k] == ' ' || source[k] == '\t')) ++k;
      if (k + 1 < source.size() && (source[k] == '+' || source[k] == '-') && source[k + 1] == source[k]) {
        error = position(source, k) + ": error X3025: l-value specifies const object";
        return false;
      }
    }
    if (c == '(' || c == '[' || c == '{') {
      open.push_back(i);
      continue;
    }
    if (c != ')' && c != ']' && c != '}') continue;
    const char expected = c == ')' ? '(' : c == ']' ? '[' : '{';
    if (open.empty() || source[open.back()] != expected) {
      error = position(source, i) + ": error X3000: syntax error: unexpected '" + std::string(1, c) + "'";
      return false;
    }
    open.pop_back();
  }
  if (!open.empty()) {
    error = position(source, open.back()) + ": error X3000: syntax error: '" + std::string(1, source[open.back()]) +
            "' is never closed";
    return false;
  }
  return true;
}

bool checkSource(const std::string& source, const std::string& entry, std::string& error) {
  if (!checkBrackets(source, error)) return false;
  // noise() has no instruction in these profiles; a function of the program's own may take the name.
  static const std::regex noiseDefinition(R"(\b[A-Za-z_]\w*\s+noise\s*\([^;{]*\)\s*\{)");
  const size_t noise = findCall(source, "noise");
  if (noise != std::string::npos && !std::regex_search(source, noiseDefinition)) {
    error = position(source, noise) + ": error X4532: cannot map expression to the target's instruction set: "
                                      "intrinsic function 'noise' is not supported";
    return false;
  }
  // uniform parameters of the entry point become globals: one named like a global is a redefinition.
  for (size_t pos = findCall(source, entry); pos != std::string::npos; pos = findCall(source, entry, pos + 1)) {
    const size_t open = source.find('(', pos);
    int depth = 0;
    size_t close = open;
    for (; close < source.size(); ++close) {
      if (source[close] == '(') ++depth;
      if (source[close] == ')' && --depth == 0) break;
    }
    if (close >= source.size()) break;
    size_t after = close + 1;
    while (after < source.size() && std::string(" \t\r\n:").find(source[after]) != std::string::npos) {
      if (source[after] == ':') {  // a return semantic
        ++after;
        while (after < source.size() && (std::isspace(static_cast<unsigned char>(source[after])) || isWordChar(source[after])))
          ++after;
        break;
      }
      ++after;
    }
    while (after < source.size() && std::isspace(static_cast<unsigned char>(source[after]))) ++after;
    if (after >= source.size() || source[after] != '{') continue;  // a call or a declaration
    static const std::regex uniformParameter(R"(\buniform\s+[A-Za-z_]\w*\s+([A-Za-z_]\w*))");
    const std::string params = source.substr(open, close - open);
    const std::string outside = source.substr(0, pos);
    for (auto it = std::sregex_iterator(params.begin(), params.end(), uniformParameter); it != std::sregex_iterator();
         ++it) {
      const std::string name = (*it)[1];
      const std::regex global("\\b[A-Za-z_]\\w*\\s+" + name + "\\s*[:;=\\[]");
      if (std::regex_search(outside, global)) {
        error = position(source, open + size_t(it->position(1))) + ": error X3003: redefinition of '" + name + "'";
        return false;
      }
    }
    break;
  }
  return true;
}

namespace {

// Each `: register([stage,] cN)` clause after a declared name: the name, the stage ("" for any),
// the register number and the clause's extent in the source.
struct ConstantClause {
  std::string name, stage;
  unsigned reg;
  size_t begin, end;
};

std::vector<ConstantClause> constantClauses(const std::string& source) {
  if (source.find("register") == std::string::npos) return {};  // the regular expression is slow
  static const std::regex declaration(R"(\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?((?::\s*register\s*\([^)]*\)\s*)+))");
  static const std::regex clause(R"(:\s*register\s*\(\s*(?:([A-Za-z_]\w*)\s*,\s*)?([A-Za-z]+)(\d+)\s*\))");
  std::vector<ConstantClause> out;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration); it != std::sregex_iterator(); ++it) {
    const std::string clauses = (*it)[2];
    const size_t base = size_t(it->position(2));
    for (auto c = std::sregex_iterator(clauses.begin(), clauses.end(), clause); c != std::sregex_iterator(); ++c) {
      const std::string file = (*c)[2];
      if (file != "c" && file != "C") continue;
      const size_t begin = base + size_t(c->position(0));
      out.push_back({(*it)[1], (*c)[1], unsigned(std::stoul((*c)[3])), begin, begin + size_t(c->length(0))});
    }
  }
  return out;
}

}  // namespace

std::map<std::string, unsigned> explicitConstantRegisters(const std::string& source, bool pixel) {
  std::map<std::string, unsigned> registers;
  for (const ConstantClause& c : constantClauses(source))
    if (c.stage.empty() || (c.stage[0] == 'p' || c.stage[0] == 'P') == pixel) registers[c.name] = c.reg;
  return registers;
}

std::string withoutConstantRegisters(const std::string& source) {
  std::string out = source;
  for (const ConstantClause& c : constantClauses(source))
    for (size_t i = c.begin; i < c.end; ++i)
      if (out[i] != '\n') out[i] = ' ';
  return out;
}

}  // namespace Hlsl
}  // namespace Driver3D
