// The token stream every source step of the layer works on: identifiers, numbers, string
// literals, punctuators and preprocessor lines, each with its extent and position in the text.
// Comments and white space are not tokens, so no step can read a comment as code.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Driver3D {
namespace Hlsl {

enum class TokenKind : unsigned char { Identifier, Number, String, Punctuator, Directive };

struct TToken {
  TokenKind kind;
  size_t begin, end;      // extent in the text
  unsigned line, column;  // 1-based
};

// An edit of the text by position: [begin, end) becomes `text`. Edits never overlap; two at one
// position apply in the order given.
struct TEdit {
  size_t begin, end;
  std::string text;
};

// `text` with `edits` applied.
std::string applyEdits(const std::string& text, std::vector<TEdit> edits);

// The blank of [begin, end) of `text`: spaces, with its line breaks kept (lines stay where they were).
TEdit blankEdit(const std::string& text, size_t begin, size_t end);

class TTokens;

// True for '=' and the compound assignment operators ('+=', '<<=', ...).
bool isAssignmentOperator(const std::string& t);

// `base` followed by as many '_' as make it a word no identifier of `tokens` is: a name a rewrite
// can declare without taking one of the program's.
std::string unusedWord(const TTokens& tokens, std::string base);

class TTokens {
 public:
  static constexpr size_t npos = size_t(-1);

  explicit TTokens(const std::string& text);
  // A stream of some tokens of `all` (same text), in order: brackets are matched among them.
  TTokens(const TTokens& all, const std::vector<size_t>& keep);

  const std::string& text() const { return *text_; }
  size_t size() const { return tokens_.size(); }
  const TToken& operator[](size_t i) const { return tokens_[i]; }
  std::vector<TToken>::const_iterator begin() const { return tokens_.begin(); }
  std::vector<TToken>::const_iterator end() const { return tokens_.end(); }
  std::string str(size_t i) const { return i < size() ? text_->substr(tokens_[i].begin, length(i)) : std::string(); }
  // True when token `i` exists and reads `s`.
  bool is(size_t i, const char* s) const;
  bool isIdentifier(size_t i) const { return i < size() && tokens_[i].kind == TokenKind::Identifier; }
  // The bracket token matching the '(', '[' or '{' at `i` (or the reverse); npos when unmatched.
  size_t match(size_t i) const { return i < size() ? match_[i] : npos; }
  // Brace depth before token `i` ('{' of a function body at file scope: 0).
  int braceDepth(size_t i) const { return depth_[i]; }
  // The first bracket that does not pair up, npos when all do.
  size_t unbalanced() const { return unbalanced_; }

 private:
  size_t length(size_t i) const { return tokens_[i].end - tokens_[i].begin; }
  void matchBrackets();

  const std::string* text_;
  std::vector<TToken> tokens_;
  std::vector<size_t> match_;
  std::vector<int> depth_;
  size_t unbalanced_ = npos;
};

}  // namespace Hlsl
}  // namespace Driver3D
