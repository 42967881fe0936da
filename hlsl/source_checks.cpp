#include "hlsl/source_checks.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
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

bool checkEntryParameters(const std::string& source, const std::string& entry, std::string& error);
bool checkGlobalDeclarations(const std::string& source, std::string& error);

}  // namespace

std::string expandMatrixSwizzles(const std::string& source) {
  if (source.find("._") == std::string::npos) return source;  // the regular expression is slow
  static const std::regex swizzle(
      R"(([A-Za-z_]\w*(?:\[\w+\])?(?:\.[A-Za-z_]\w*(?:\[\w+\])?)*)\.((?:_m?[0-9][0-9]){2,4})\b)");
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
  if (!checkEntryParameters(source, entry, error) || !checkGlobalDeclarations(source, error)) return false;
  // noise() has no instruction in these profiles; a function of the program's own may take the name.
  static const std::regex noiseDefinition(R"(\b[A-Za-z_]\w*\s+noise\s*\([^;{]*\)\s*\{)");
  const size_t noise = findCall(source, "noise");
  if (noise != std::string::npos && !std::regex_search(source, noiseDefinition)) {
    error = position(source, noise) +
            ": error X4532: cannot map expression to the target's instruction set: "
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
        while (after < source.size() &&
               (std::isspace(static_cast<unsigned char>(source[after])) || isWordChar(source[after])))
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

// The source with comments and preprocessor lines blanked (newlines kept), so that scans by
// position see only code.
std::string codeOnly(const std::string& source) {
  std::string out = source;
  auto blank = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && i < out.size(); ++i)
      if (out[i] != '\n') out[i] = ' ';
  };
  for (size_t i = 0; i < source.size(); ++i) {
    if (source.compare(i, 2, "//") == 0 || source[i] == '#') {
      size_t end = i;
      while (end < source.size() && source[end] != '\n') end += source[end] == '\\' ? 2 : 1;
      blank(i, end);
      i = end;
    } else if (source.compare(i, 2, "/*") == 0) {
      const size_t end = source.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? source.size() : end + 2;
      blank(i, stop);
      i = stop - 1;
    }
  }
  return out;
}

// Position of the bracket closing the one at `open` ('(', '[' or '{'); npos if none.
size_t closing(const std::string& code, size_t open) {
  const char o = code[open], c = o == '(' ? ')' : o == '[' ? ']' : '}';
  int depth = 0;
  for (size_t i = open; i < code.size(); ++i) {
    if (code[i] == o) ++depth;
    if (code[i] == c && --depth == 0) return i;
  }
  return std::string::npos;
}

// The entry point's definition: its parameter list's '(' and its body's '{'. False if absent.
bool findEntry(const std::string& code, const std::string& entry, size_t& paramsOpen, size_t& bodyOpen) {
  for (size_t pos = findCall(code, entry); pos != std::string::npos; pos = findCall(code, entry, pos + 1)) {
    paramsOpen = code.find('(', pos);
    const size_t close = closing(code, paramsOpen);
    if (close == std::string::npos) return false;
    size_t after = close + 1;
    while (after < code.size() && std::isspace(static_cast<unsigned char>(code[after]))) ++after;
    if (after < code.size() && code[after] == ':') {  // a return semantic
      ++after;
      while (after < code.size() && (std::isspace(static_cast<unsigned char>(code[after])) || isWordChar(code[after])))
        ++after;
    }
    if (after < code.size() && code[after] == '{') {
      bodyOpen = after;
      return true;
    }
  }
  return false;
}

bool containsWord(const std::string& text, const std::string& word) {
  for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1))
    if ((pos == 0 || !isWordChar(text[pos - 1])) &&
        (pos + word.size() >= text.size() || !isWordChar(text[pos + word.size()])))
      return true;
  return false;
}

// Insertions at positions of the original text, applied back to front.
std::string applyInsertions(std::string text, std::vector<std::pair<size_t, std::string>> inserts) {
  std::stable_sort(inserts.begin(), inserts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& in : inserts) text.insert(in.first, in.second);
  return text;
}

}  // namespace

namespace {

// Names the code assigns (also through a swizzle or an index), increments or decrements, and
// names it declares (a word after a type name), in one pass.
void writtenAndDeclared(const std::string& code, std::set<std::string>& written, std::set<std::string>& declared) {
  const auto skipSpace = [&](size_t i) {
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
    return i;
  };
  std::string previous;  // the word before, when nothing else stands between
  for (size_t i = 0; i < code.size();) {
    if (!isWordChar(code[i])) {
      if (!std::isspace(static_cast<unsigned char>(code[i]))) previous.clear();
      ++i;
      continue;
    }
    size_t end = i;
    while (end < code.size() && isWordChar(code[end])) ++end;
    const std::string word = code.substr(i, end - i);
    const bool member = i > 0 && code[i - 1] == '.';
    if (member || std::isdigit(static_cast<unsigned char>(word[0]))) {
      previous.clear();
      i = end;
      continue;
    }
    if (!previous.empty() && previous != "return" && previous != "else" && previous != "do" && previous != "case")
      declared.insert(word);
    size_t k = skipSpace(end);
    while (k < code.size() && (code[k] == '.' || code[k] == '[')) {
      if (code[k] == '[') {
        const size_t close = closing(code, k);
        if (close == std::string::npos) break;
        k = skipSpace(close + 1);
      } else {
        k = skipSpace(k + 1);
        while (k < code.size() && isWordChar(code[k])) ++k;
        k = skipSpace(k);
      }
    }
    const char c = k < code.size() ? code[k] : 0, n = k + 1 < code.size() ? code[k + 1] : 0;
    const bool assigns = (c == '=' && n != '=') ||
                         (std::string("+-*/%").find(c) != std::string::npos && c && n == '=') ||
                         ((c == '+' || c == '-') && n == c);
    size_t b = i;
    while (b > 0 && std::isspace(static_cast<unsigned char>(code[b - 1]))) --b;
    const bool prefixed = b >= 2 && (code[b - 1] == '+' || code[b - 1] == '-') && code[b - 2] == code[b - 1];
    if (assigns || prefixed) written.insert(word);
    previous = word;
    i = end;
  }
}

}  // namespace

namespace {

// Built-in type names: scalars with their vector and matrix forms, and the object types.
bool isBuiltinType(const std::string& word) {
  static const std::regex type(
      R"((?:bool|int|uint|dword|half|float|double|min16float|min10float|min16int|min12int|min16uint)(?:[1-4](?:x[1-4])?)?)"
      R"(|vector|matrix|void|string|sampler|sampler1D|sampler2D|sampler3D|samplerCUBE|sampler_state)"
      R"(|[Tt]exture|[Tt]exture1D|[Tt]exture2D|[Tt]exture3D|[Tt]extureCUBE)");
  return std::regex_match(word, type);
}

bool isParameterQualifier(const std::string& word) {
  static const std::set<std::string> qualifiers = {
      "in",        "out",         "inout",           "uniform",       "const",
      "linear",    "centroid",    "nointerpolation", "noperspective", "sample",
      "row_major", "column_major"};
  return qualifiers.count(word) != 0;
}

// The words (and template argument lists, as one token ending in '>') of `code` in [from, to),
// with their positions.
std::vector<std::pair<size_t, std::string>> words(const std::string& code, size_t from, size_t to) {
  std::vector<std::pair<size_t, std::string>> out;
  for (size_t i = from; i < to;) {
    if (code[i] == '<' && !out.empty()) {  // template arguments belong to the word before
      int depth = 0;
      size_t k = i;
      for (; k < to; ++k) {
        if (code[k] == '<') ++depth;
        if (code[k] == '>' && --depth == 0) break;
      }
      out.back().second += code.substr(i, k + 1 - i);
      i = k + 1;
      continue;
    }
    if (!isWordChar(code[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < to && isWordChar(code[end])) ++end;
    out.push_back({i, code.substr(i, end - i)});
    i = end;
  }
  return out;
}

std::string unexpected(const std::string& source, size_t pos, const std::string& token) {
  return position(source, pos) + ": error X3000: syntax error: unexpected token '" + token + "'";
}

// Every parameter of the entry point has one type and a name that is not a type (the front end
// fails hard on an entry parameter without a name).
bool checkEntryParameters(const std::string& source, const std::string& entry, std::string& error) {
  const std::string code = codeOnly(source);
  size_t paramsOpen = 0, bodyOpen = 0;
  if (!findEntry(code, entry, paramsOpen, bodyOpen)) return true;
  const size_t paramsClose = closing(code, paramsOpen);
  // One parameter: its declarator ends at a semantic, a default value or an array size.
  size_t start = paramsOpen + 1, declaratorEnd = std::string::npos;
  int depth = 0, angle = 0;
  for (size_t i = start; i <= paramsClose; ++i) {
    const char c = code[i];
    if (declaratorEnd == std::string::npos && depth == 0) {
      if (c == '<') ++angle;
      if (c == '>') --angle;
      if (angle == 0 && (c == ':' || c == '=' || c == '[')) declaratorEnd = i;
    }
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && i != paramsClose) --depth;
    if (!(i == paramsClose || (c == ',' && depth == 0 && angle == 0))) continue;
    const size_t end = declaratorEnd == std::string::npos ? i : declaratorEnd;
    auto tokens = words(code, start, end);
    const bool onlyParameter = start == paramsOpen + 1 && i == paramsClose;
    if (!(onlyParameter && (tokens.empty() || (tokens.size() == 1 && tokens[0].second == "void")))) {
      while (!tokens.empty() && isParameterQualifier(tokens.front().second)) tokens.erase(tokens.begin());
      if (tokens.size() > 2) {
        error = unexpected(source, tokens[1].first, tokens[1].second);
        return false;
      }
      if (tokens.size() < 2 || isBuiltinType(tokens[1].second)) {
        size_t at = tokens.size() < 2 ? end : tokens[1].first;
        while (at < i && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
        error = unexpected(source, at, tokens.size() < 2 ? std::string(1, code[at]) : tokens[1].second);
        return false;
      }
    }
    start = i + 1;
    declaratorEnd = std::string::npos;
  }
  return true;
}

bool isGlobalQualifier(const std::string& word) {
  static const std::set<std::string> qualifiers = {"static",   "uniform",   "extern",       "const",  "shared",
                                                   "volatile", "row_major", "column_major", "inline", "precise"};
  return qualifiers.count(word) != 0;
}

// Where a position lies in the source's conditional sections: for each open `#if` group, the
// group's number and the branch taken. Two places can both be compiled unless they lie in
// different branches of one group.
class Conditionals {
 public:
  explicit Conditionals(const std::string& source) : source_(source) {}

  // The sections around `pos`; positions must not decrease from call to call.
  const std::vector<std::pair<int, int>>& at(size_t pos) {
    for (; next_ < pos && next_ < source_.size(); ++next_) {
      if (source_[next_] != '#') continue;
      const size_t before = next_ == 0 ? std::string::npos : source_.find_last_not_of(" \t", next_ - 1);
      if (before != std::string::npos && source_[before] != '\n') continue;  // not a directive line
      size_t w = next_ + 1;
      while (w < source_.size() && (source_[w] == ' ' || source_[w] == '\t')) ++w;
      size_t e = w;
      while (e < source_.size() && isWordChar(source_[e])) ++e;
      const std::string directive = source_.substr(w, e - w);
      if (directive == "if" || directive == "ifdef" || directive == "ifndef") {
        stack_.push_back({groups_++, 0});
      } else if ((directive == "elif" || directive == "else") && !stack_.empty()) {
        ++stack_.back().second;
      } else if (directive == "endif" && !stack_.empty()) {
        stack_.pop_back();
      }
    }
    return stack_;
  }

  static bool together(const std::vector<std::pair<int, int>>& a, const std::vector<std::pair<int, int>>& b) {
    for (size_t k = 0; k < a.size() && k < b.size() && a[k].first == b[k].first; ++k)
      if (a[k].second != b[k].second) return false;
    return true;
  }

 private:
  const std::string& source_;
  size_t next_ = 0;
  int groups_ = 0;
  std::vector<std::pair<int, int>> stack_;
};

// Declarations at file scope: a name declared again with another type (the front end fails hard
// on it) is a redefinition; two type names in one declaration are a syntax error. Statements
// that use a macro or a typedef of the source are left to the front end.
bool checkGlobalDeclarations(const std::string& source, std::string& error) {
  const std::string code = codeOnly(source);
  std::set<std::string> structs, macros;
  static const std::regex define(R"(#\s*define\s+([A-Za-z_]\w*))");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), define); it != std::sregex_iterator(); ++it)
    macros.insert((*it)[1]);
  struct Declaration {
    std::string type;
    std::vector<std::pair<int, int>> sections;
  };
  std::map<std::string, std::vector<Declaration>> declared;
  Conditionals conditionals(source);
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '{' && depth++ == 0) {
      const auto tokens = words(code, start, i);
      if (tokens.size() >= 2 && tokens[0].second == "struct") structs.insert(tokens[1].second);
    }
    if (c == '}' && --depth == 0) start = i + 1;
    if (c != ';' || depth != 0) continue;
    // The declarators: split at commas outside brackets; each ends at an initialiser, a
    // semantic, an annotation, an array size or a parameter list.
    std::vector<std::pair<size_t, size_t>> declarators;
    for (size_t k = start, from = start, nesting = 0; k <= i; ++k) {
      if (code[k] == '(' || code[k] == '[') ++nesting;
      if ((code[k] == ')' || code[k] == ']') && nesting > 0) --nesting;
      if (k == i || (code[k] == ',' && nesting == 0)) {
        declarators.push_back({from, k});
        from = k + 1;
      }
    }
    start = i + 1;
    std::string type;
    for (size_t d = 0; d < declarators.size(); ++d) {
      const size_t end = std::min(code.find_first_of("=:<([", declarators[d].first), declarators[d].second);
      std::string array;
      if (code[end] == '[') {
        const size_t close = closing(code, end);
        if (close != std::string::npos) array = code.substr(end, close + 1 - end);
      }
      auto tokens = words(code, declarators[d].first, end);
      if (d == 0) {
        while (!tokens.empty() && isGlobalQualifier(tokens.front().second)) tokens.erase(tokens.begin());
        if (tokens.size() >= 3 && tokens[0].second == "typedef") macros.insert(tokens.back().second);
        if (tokens.empty() || tokens[0].second == "struct" || tokens[0].second == "typedef" || code[end] == '(' ||
            std::any_of(tokens.begin(), tokens.end(), [&](const auto& t) { return macros.count(t.second) != 0; }))
          break;
        auto isType = [&](const std::string& w) { return isBuiltinType(w) || structs.count(w) != 0; };
        for (size_t k = 1; k < tokens.size(); ++k)
          if (isType(tokens[k - 1].second) && isType(tokens[k].second)) {
            error = unexpected(source, tokens[k].first, tokens[k].second);
            return false;
          }
        if (tokens.size() != 2) break;
        type = tokens[0].second;
        tokens.erase(tokens.begin());
      }
      if (tokens.size() != 1 || macros.count(tokens[0].second)) continue;
      const std::string& name = tokens[0].second;
      const auto& sections = conditionals.at(tokens[0].first);
      auto& earlier = declared[name];
      for (const Declaration& e : earlier)
        if (e.type != type + array && Conditionals::together(e.sections, sections)) {
          error = position(source, tokens[0].first) + ": error X3003: redefinition of '" + name + "'";
          return false;
        }
      earlier.push_back({type + array, sections});
    }
  }
  return true;
}

}  // namespace

std::string copyWrittenGlobals(const std::string& source, const std::string& entry) {
  if (source.find('=') == std::string::npos && source.find("++") == std::string::npos &&
      source.find("--") == std::string::npos)
    return source;
  const std::string code = codeOnly(source);
  size_t paramsOpen = 0, bodyOpen = 0;
  if (!findEntry(code, entry, paramsOpen, bodyOpen)) return source;
  const size_t bodyClose = closing(code, bodyOpen);
  if (bodyClose == std::string::npos) return source;
  const std::string params = code.substr(paramsOpen, bodyOpen - paramsOpen);
  std::set<std::string> written, declared;
  writtenAndDeclared(code.substr(bodyOpen + 1, bodyClose - bodyOpen - 1), written, declared);
  for (const std::string& name : declared) written.erase(name);
  if (written.empty()) return source;

  // Declarations at file scope: one statement between ';' / '}' at brace depth 0.
  static const std::regex declaration(
      R"(^\s*((?:[A-Za-z_]\w*\s+)*?)([A-Za-z_]\w*)\s+([A-Za-z_]\w*)\s*(\[[^\]]*\])?\s*(?::[^=;]*)?(?:=[^;]*)?$)");
  std::string copies;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) start = i + 1;
    if (c != ';' || depth != 0) continue;
    const std::string statement = code.substr(start, i - start);
    start = i + 1;
    if (std::none_of(written.begin(), written.end(), [&](const std::string& w) { return containsWord(statement, w); }))
      continue;
    std::smatch m;
    if (!std::regex_match(statement, m, declaration)) continue;
    const std::string qualifiers = m[1], type = m[2], name = m[3];
    if (!written.count(name) || containsWord(qualifiers, "static") || containsWord(qualifiers, "const") ||
        type == "return" || type.compare(0, 7, "sampler") == 0 || type.compare(0, 7, "texture") == 0 ||
        type.compare(0, 7, "Texture") == 0 || containsWord(params, name))
      continue;
    copies += " " + type + " " + name + std::string(m[4]) + " = " + name + ";";
  }
  if (copies.empty()) return source;
  return applyInsertions(source, {{bodyOpen + 1, copies}});
}

std::string hoistForVariables(const std::string& source) {
  if (source.find("for") == std::string::npos) return source;
  const std::string code = codeOnly(source);
  static const std::regex header(R"(\bfor\s*\(\s*([A-Za-z_]\w*)\s+([A-Za-z_]\w*)\s*=)");
  std::vector<std::pair<size_t, std::string>> inserts;
  std::vector<std::pair<size_t, size_t>> blanks;        // the type in a header: [begin, end)
  std::vector<std::pair<size_t, std::string>> hoisted;  // (enclosing block's end, name)
  for (auto it = std::sregex_iterator(code.begin(), code.end(), header); it != std::sregex_iterator(); ++it) {
    const size_t forPos = size_t(it->position(0));
    const std::string type = (*it)[1], name = (*it)[2];
    const size_t open = code.find('(', forPos);
    const size_t close = closing(code, open);
    if (close == std::string::npos) return source;
    // The loop's end: its braced body, or its single statement.
    size_t end = close + 1;
    while (end < code.size() && std::isspace(static_cast<unsigned char>(code[end]))) ++end;
    if (end < code.size() && code[end] == '{') {
      end = closing(code, end);
    } else {
      int parens = 0;
      while (end < code.size() && !(code[end] == ';' && parens == 0)) {
        parens += code[end] == '(' ? 1 : code[end] == ')' ? -1 : 0;
        ++end;
      }
    }
    if (end == std::string::npos || end >= code.size()) return source;
    // The enclosing block's end.
    size_t blockEnd = end + 1;
    for (int depth = 0; blockEnd < code.size(); ++blockEnd) {
      if (code[blockEnd] == '{') ++depth;
      if (code[blockEnd] == '}' && --depth < 0) break;
    }
    if (!containsWord(code.substr(end + 1, blockEnd - end - 1), name)) continue;
    // Only a loop that is a statement of its own block can have a declaration put in front.
    size_t before = forPos;
    while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
    if (before > 0 && std::string(";{}").find(code[before - 1]) == std::string::npos) continue;
    const bool declared = std::find(hoisted.begin(), hoisted.end(), std::make_pair(blockEnd, name)) != hoisted.end();
    if (!declared) {
      inserts.push_back({forPos, type + " " + name + "; "});
      hoisted.push_back({blockEnd, name});
    }
    blanks.push_back({size_t(it->position(1)), size_t(it->position(1) + it->length(1))});
  }
  if (inserts.empty() && blanks.empty()) return source;
  std::string out = source;
  for (const auto& b : blanks)
    for (size_t i = b.first; i < b.second; ++i) out[i] = ' ';
  return applyInsertions(out, inserts);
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
