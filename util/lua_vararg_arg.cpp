#include "util/lua_vararg_arg.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace Util {

namespace {

// The tokens the rewrite cares about; everything else is kOther.
enum TToken { kEnd, kName, kDots, kDot, kColon, kOpenParen, kCloseParen, kOther };

// A lexer of exactly Lua's token boundaries: strings, long strings, comments
// and numbers are skipped whole, so a keyword inside them is never seen.
class CLexer {
 public:
  CLexer(const char* text, size_t size) : m_text(text), m_size(size) {}

  TToken next() {
    for (;;) {
      skipSpace();
      if (m_pos >= m_size) return kEnd;
      const char c = m_text[m_pos];
      if (c == '-' && peek(1) == '-') {
        m_pos += 2;
        if (!skipLongBracket()) skipLine();
        continue;
      }
      m_start = m_pos;
      if (isNameStart(c)) {
        while (m_pos < m_size && isNameChar(m_text[m_pos])) ++m_pos;
        return kName;
      }
      if (std::isdigit(static_cast<unsigned char>(c)) ||
          (c == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) {
        skipNumber();
        return kOther;
      }
      if (c == '"' || c == '\'') {
        skipQuoted(c);
        return kOther;
      }
      if (c == '[' && skipLongBracket()) return kOther;
      if (c == '.') {
        if (peek(1) == '.' && peek(2) == '.') {
          m_pos += 3;
          return kDots;
        }
        m_pos += peek(1) == '.' ? 2 : 1;
        return m_pos - m_start == 1 ? kDot : kOther;
      }
      ++m_pos;
      if (c == ':') return peek(0) == ':' ? (++m_pos, kOther) : kColon;
      if (c == '(') return kOpenParen;
      if (c == ')') return kCloseParen;
      return kOther;
    }
  }

  bool is(const char* word) const {
    const size_t n = std::strlen(word);
    return m_pos - m_start == n && std::memcmp(m_text + m_start, word, n) == 0;
  }
  size_t end() const { return m_pos; }

 private:
  static bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
  char peek(size_t ahead) const { return m_pos + ahead < m_size ? m_text[m_pos + ahead] : '\0'; }
  void skipSpace() {
    while (m_pos < m_size && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
  }
  void skipLine() {
    while (m_pos < m_size && m_text[m_pos] != '\n' && m_text[m_pos] != '\r') ++m_pos;
  }
  // At "[" followed by "="* and "[": skips to the matching close; false (and
  // nothing consumed) when the text there opens no long bracket.
  bool skipLongBracket() {
    if (peek(0) != '[') return false;
    size_t level = 0;
    while (peek(1 + level) == '=') ++level;
    if (peek(1 + level) != '[') return false;
    m_pos += level + 2;
    while (m_pos < m_size) {
      if (m_text[m_pos] == ']') {
        size_t n = 0;
        while (peek(1 + n) == '=') ++n;
        if (n == level && peek(1 + n) == ']') {
          m_pos += level + 2;
          return true;
        }
      }
      ++m_pos;
    }
    return true;  // unfinished: the compiler reports it
  }
  void skipQuoted(char quote) {
    ++m_pos;
    while (m_pos < m_size && m_text[m_pos] != quote && m_text[m_pos] != '\n') {
      if (m_text[m_pos] == '\\') ++m_pos;  // the escaped character, a newline included
      ++m_pos;
    }
    if (m_pos < m_size) ++m_pos;
  }
  // As Lua reads a numeral: digits, letters and dots, and a sign right after
  // an exponent mark ("e" for decimal, "p" for hexadecimal numerals).
  void skipNumber() {
    const bool hex = m_text[m_pos] == '0' && (peek(1) == 'x' || peek(1) == 'X');
    const char* exponent = hex ? "Pp" : "Ee";
    while (m_pos < m_size) {
      const char c = m_text[m_pos];
      if (std::strchr(exponent, c) && (peek(1) == '+' || peek(1) == '-')) {
        m_pos += 2;
      } else if (isNameChar(c) || c == '.') {
        ++m_pos;
      } else {
        break;
      }
    }
  }

  const char* m_text;
  size_t m_size;
  size_t m_pos = 0;
  size_t m_start = 0;
};

// One function being read: where its declaration would go and what its body
// does with the arguments.
struct TFunction {
  int depth;             // block depth of its body
  size_t afterParams;    // text position just after its ")"
  bool vararg;           // the parameter list ends with "..."
  bool usesDots = false;  // its own body uses "..."
  bool namesArg = false;  // its body (nested functions included) names arg
};

}  // namespace

bool addVarargArgTables(const char* text, size_t size, std::string& out) {
  CLexer lexer(text, size);
  std::vector<TFunction> open;
  std::vector<size_t> insertions;
  int depth = 0;
  bool inHeader = false;  // between "function" and its "("
  bool inParams = false;
  bool lastParamDots = false;
  TToken previous = kOther;
  for (TToken token = lexer.next(); token != kEnd; previous = token, token = lexer.next()) {
    if (inParams) {
      if (token == kCloseParen) {
        inParams = false;
        open.push_back(TFunction{depth, lexer.end(), lastParamDots});
      } else {
        lastParamDots = token == kDots;
      }
      continue;
    }
    if (inHeader && token == kOpenParen) {
      inHeader = false;
      inParams = true;
      lastParamDots = false;
      continue;
    }
    if (token == kDots) {
      if (!open.empty()) open.back().usesDots = true;
      continue;
    }
    if (token != kName || previous == kDot || previous == kColon) continue;
    if (lexer.is("function")) {
      ++depth;
      inHeader = true;
    } else if (lexer.is("do") || lexer.is("if") || lexer.is("repeat")) {
      ++depth;  // "while" and "for" open their block with "do"
    } else if (lexer.is("end") || lexer.is("until")) {
      if (!open.empty() && open.back().depth == depth) {
        const TFunction& f = open.back();
        if (f.vararg && !f.usesDots && f.namesArg) insertions.push_back(f.afterParams);
        open.pop_back();
      }
      --depth;
    } else if (lexer.is("arg")) {
      for (TFunction& f : open) f.namesArg = true;
    }
  }
  if (insertions.empty()) return false;

  std::vector<size_t> sorted(insertions);
  std::sort(sorted.begin(), sorted.end());
  const std::string declaration =
      std::string(" local arg = {n = ") + kVarargCountName + "(...), ...};";
  out = std::string("local ") + kVarargCountName + " = ...; return function(...) ";
  size_t from = 0;
  for (size_t at : sorted) {
    out.append(text + from, at - from);
    out += declaration;
    from = at;
  }
  out.append(text + from, size - from);
  out += "\nend";
  return true;
}

}  // namespace Util
