/*
 * Splits a program's text into tokens in one left-to-right scan, and rewrites text by edits given
 * as positions in it. Tokens hold offsets, not copies, so the text must outlive its streams and
 * stay unchanged; an edited text is a new string and needs a new stream. Both constructors end
 * with matchBrackets, which the bracket and brace-depth queries rely on.
 */
#include "hlsl/source_tokens.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace Driver3D {
namespace Hlsl {
namespace {

bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Punctuators of more than one character, longest first.
const char* const kLongPunctuators[] = {"<<=", ">>=", "++", "--", "+=", "-=", "*=", "/=", "%=", "==", "!=",
                                        "<=",  ">=",  "&&", "||", "<<", ">>", "&=", "|=", "^=", "::"};

}  // namespace

std::string applyEdits(const std::string& text, std::vector<TEdit> edits) {
  // The sort must be stable, so that two insertions at one position keep the order they were given
  // in. Every offset refers to the text before any edit.
  std::stable_sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size() + 64);
  size_t at = 0;
  for (const TEdit& e : edits) {
    if (e.begin < at || e.end > text.size()) continue;  // overlapping edits never happen; stay safe
    out.append(text, at, e.begin - at);
    out += e.text;
    at = e.end;
  }
  out.append(text, at, std::string::npos);
  return out;
}

TEdit blankEdit(const std::string& text, size_t begin, size_t end) {
  std::string blank(end - begin, ' ');
  for (size_t i = begin; i < end; ++i)
    if (text[i] == '\n') blank[i - begin] = '\n';
  return {begin, end, blank};
}

bool isAssignmentOperator(const std::string& t) {
  static const std::set<std::string> assignments = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
  return assignments.count(t) != 0;
}

std::string unusedWord(const TTokens& tokens, std::string base) {
  std::set<std::string> words;
  for (size_t i = 0; i < tokens.size(); ++i)
    if (tokens.isIdentifier(i)) words.insert(tokens.str(i));
  while (words.count(base)) base += "_";
  return base;
}

TTokens::TTokens(const std::string& text) : text_(&text) {
  const size_t n = text.size();
  unsigned line = 1;
  size_t lineStart = 0;
  bool lineHasToken = false;  // a '#' opens a directive only as the first token of a line
  auto newLine = [&](size_t at) {
    ++line;
    lineStart = at + 1;
    lineHasToken = false;
  };
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == '\n') {
      newLine(i);
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const size_t close = text.find("*/", i + 2);
      const size_t end = close == std::string::npos ? n : close + 2;
      for (size_t k = i; k < end; ++k)
        if (text[k] == '\n') {
          ++line;
          lineStart = k + 1;
        }
      i = end;
      continue;
    }
    TToken t{TokenKind::Punctuator, i, i + 1, line, unsigned(i - lineStart + 1)};
    if (c == '#' && !lineHasToken) {
      t.kind = TokenKind::Directive;
      size_t k = i;
      unsigned breaks = 0;
      // A backslash before the line break carries the directive on, so a macro of three lines is
      // one token. The breaks are counted here because the main loop resumes past them.
      while (k < n && text[k] != '\n') {
        if (text[k] == '\\' && k + 1 < n && text[k + 1] == '\n') {
          ++breaks;
          k += 2;
          continue;
        }
        ++k;
      }
      t.end = k;
      tokens_.push_back(t);
      if (breaks) {
        line += breaks;
        lineStart = text.rfind('\n', k - 1) + 1;
      }
      i = k;
      continue;
    }
    lineHasToken = true;
    if (isWordStart(c)) {
      t.kind = TokenKind::Identifier;
      while (t.end < n && isWordChar(text[t.end])) ++t.end;
    } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(text[i + 1]))) {
      t.kind = TokenKind::Number;
      while (t.end < n) {
        const char d = text[t.end];
        // `1e-3` is one number, but in `0x1e-3` the 'e' is a hex digit, so the number ends before
        // the '-'.
        const bool exponentSign = (d == '+' || d == '-') && (text[t.end - 1] == 'e' || text[t.end - 1] == 'E') &&
                                  !(text[i] == '0' && t.end > i + 1 && (text[i + 1] == 'x' || text[i + 1] == 'X'));
        if (!(isWordChar(d) || d == '.' || exponentSign)) break;
        ++t.end;
      }
    } else if (c == '"' || c == '\'') {
      t.kind = TokenKind::String;
      while (t.end < n && text[t.end] != c && text[t.end] != '\n') t.end += text[t.end] == '\\' ? 2 : 1;
      t.end = std::min(n, t.end + 1);
      // A literal left open stops before the line break, which the main loop must still see to
      // count the line.
      if (t.end > 0 && text[t.end - 1] == '\n') --t.end;
    } else if (i + 1 < n && std::strchr("<>+-*/%=!&|^:", c) && std::strchr("<>+-=&|:", text[i + 1])) {
      // The order of the table keeps `<<=` from being read as `<<` and `=`. A pair outside the
      // table, as in `a=-b`, leaves the '=' a token of its own.
      for (const char* p : kLongPunctuators) {
        const size_t len = std::strlen(p);
        if (text.compare(i, len, p) == 0) {
          t.end = i + len;
          break;
        }
      }
    }
    tokens_.push_back(t);
    i = t.end;
  }
  matchBrackets();
}

// Indices into this stream count the kept tokens, so an index taken from `all` may name another
// token here.
TTokens::TTokens(const TTokens& all, const std::vector<size_t>& keep) : text_(all.text_) {
  tokens_.reserve(keep.size());
  for (size_t i : keep) tokens_.push_back(all.tokens_[i]);
  matchBrackets();
}

bool TTokens::is(size_t i, const char* s) const {
  // Most tokens asked about differ in their first character: that answers without a length.
  if (i >= size() || (*text_)[tokens_[i].begin] != s[0]) return false;
  const size_t len = std::strlen(s);
  return length(i) == len && text_->compare(tokens_[i].begin, len, s) == 0;
}

void TTokens::matchBrackets() {
  match_.assign(size(), npos);
  depth_.assign(size(), 0);
  std::vector<size_t> open;
  int depth = 0;
  for (size_t i = 0; i < size(); ++i) {
    // The depth is stored before '{' raises it and after '}' lowers it, so both braces of a pair
    // carry the outer depth: `a{b}` gives 0, 0, 1, 0.
    depth_[i] = depth;
    if (tokens_[i].kind != TokenKind::Punctuator || length(i) != 1) continue;
    const char c = (*text_)[tokens_[i].begin];
    if (c == '(' || c == '[' || c == '{') {
      open.push_back(i);
      depth += c == '{';
      continue;
    }
    if (c != ')' && c != ']' && c != '}') continue;
    const char expected = c == ')' ? '(' : c == ']' ? '[' : '{';
    // A closer of the wrong kind is noted and passed over, its opener left waiting: in `(])` the
    // ']' is unbalanced and the parentheses still pair.
    if (open.empty() || (*text_)[tokens_[open.back()].begin] != expected) {
      if (unbalanced_ == npos) unbalanced_ = i;
      continue;
    }
    if (c == '}') depth_[i] = --depth;
    match_[i] = open.back();
    match_[open.back()] = i;
    open.pop_back();
  }
  // A stray closer takes precedence; failing one, the innermost bracket still open is reported:
  // for `({` the '{'.
  if (unbalanced_ == npos && !open.empty()) unbalanced_ = open.back();
}

}  // namespace Hlsl
}  // namespace Driver3D
