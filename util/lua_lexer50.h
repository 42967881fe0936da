// A lexer of Lua 5.0 scripts' token boundaries, shared by the rewrites that
// fit 5.0 text to the 5.2 compiler (lua_vararg_arg.h, lua_source50.h):
// strings, long strings, comments and numbers are skipped whole, so a keyword
// inside them is never seen. Level-0 long brackets ("[[ ... ]]") nest as in
// Lua 5.0; a backslash before a line end (LF, CR, CR LF or LF CR) escapes the
// whole line end, as the compiler reads it.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstring>

namespace Util {
namespace Lua50 {

// The tokens the rewrite cares about; everything else is kOther.
enum TToken { kEnd, kName, kDots, kDot, kColon, kOpenParen, kCloseParen, kComma, kOpenBracket, kCloseBracket, kOther };

// A lexer of exactly Lua's token boundaries: strings, long strings, comments
// and numbers are skipped whole, so a keyword inside them is never seen.
// Returned for a long bracket that is not closed.
inline constexpr size_t kUnclosed = static_cast<size_t>(-1);

// The level of the long bracket opening at text[at] ("[", "="*, "["), or -1
// when none opens there.
inline long longBracketLevel(const char* text, size_t size, size_t at) {
  if (at >= size || text[at] != '[') return -1;
  size_t level = 0;
  while (at + 1 + level < size && text[at + 1 + level] == '=') ++level;
  return at + 1 + level < size && text[at + 1 + level] == '[' ? long(level) : -1;
}

// The position after the long bracket that opens at text[at], or kUnclosed.
// Level 0 nests "[[" as Lua 5.0 did.
inline size_t findLongBracketEnd(const char* text, size_t size, size_t at) {
  size_t level = 0;
  while (at + 1 + level < size && text[at + 1 + level] == '=') ++level;
  size_t pos = at + level + 2;
  int depth = 1;
  while (pos < size) {
    if (level == 0 && text[pos] == '[' && pos + 1 < size && text[pos + 1] == '[') {
      ++depth;
      pos += 2;
      continue;
    }
    if (text[pos] == ']') {
      size_t n = 0;
      while (pos + 1 + n < size && text[pos + 1 + n] == '=') ++n;
      if (n == level && pos + 1 + n < size && text[pos + 1 + n] == ']') {
        pos += level + 2;
        if (--depth == 0) return pos;
        continue;
      }
    }
    ++pos;
  }
  return kUnclosed;
}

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
      if (c == '[' && skipLongBracket()) return kOther;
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
      if (c == ',') return kComma;
      if (c == '[' || c == '{') return kOpenBracket;
      if (c == ']' || c == '}') return kCloseBracket;
      return kOther;
    }
  }

  bool is(const char* word) const {
    const size_t n = std::strlen(word);
    return m_pos - m_start == n && std::memcmp(m_text + m_start, word, n) == 0;
  }
  size_t start() const { return m_start; }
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
    const size_t end = findLongBracketEnd(m_text, m_size, m_pos);
    m_pos = end == kUnclosed ? m_size : end;  // unfinished: the compiler reports it
    return true;
  }
  void skipQuoted(char quote) {
    ++m_pos;
    while (m_pos < m_size && m_text[m_pos] != quote && !isLineEnd(m_text[m_pos])) {
      if (m_text[m_pos] == '\\') {
        ++m_pos;
        // An escaped line end is one escape, also as a pair of characters.
        if (m_pos < m_size && isLineEnd(m_text[m_pos]) && isLineEnd(peek(1)) && peek(1) != m_text[m_pos]) ++m_pos;
      }
      ++m_pos;
    }
    if (m_pos < m_size) ++m_pos;
  }
  static bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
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

}  // namespace Lua50
}  // namespace Util
