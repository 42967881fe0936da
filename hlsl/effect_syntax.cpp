#include "hlsl/effect_syntax.h"

#include <algorithm>
#include <cctype>

namespace Driver3D {
namespace Hlsl {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Type names whose `<` opens template arguments, not an annotation.
bool isTemplateType(const std::string& word) {
  static const char* const prefixes[] = {"vector",        "matrix",   "Texture",          "RWTexture",
                                         "Buffer",        "RWBuffer", "StructuredBuffer", "RWStructuredBuffer",
                                         "ConstantBuffer"};
  for (const char* p : prefixes)
    if (word.compare(0, std::char_traits<char>::length(p), p) == 0) return true;
  return false;
}

// Globals only an effect can use: strings, DX9 texture objects (`texture` in any case,
// `texture2D` & co. in lower case; `Texture2D` & co. are DX10 objects) and shader objects.
bool isEffectObjectType(const std::string& word) {
  const std::string l = lower(word);
  if (word == "string" || l == "texture" || l == "vertexshader" || l == "pixelshader") return true;
  return word[0] == 't' && (l == "texture1d" || l == "texture2d" || l == "texture3d" || l == "texturecube");
}

bool isQualifier(const std::string& word) {
  static const char* const qualifiers[] = {"static",   "uniform",   "extern",       "const",  "shared",
                                           "volatile", "row_major", "column_major", "inline", "precise"};
  return std::find_if(std::begin(qualifiers), std::end(qualifiers), [&](const char* q) { return word == q; }) !=
         std::end(qualifiers);
}

class Finder {
 public:
  explicit Finder(const TTokens& t) : t_(t) { out_.skipped.assign(t.size(), false); }

  TEffectSyntax run() {
    size_t i = 0;
    while (i < t_.size()) i = statement(i);
    return std::move(out_);
  }

 private:
  void skip(size_t from, size_t to) {  // tokens [from, to]
    for (size_t k = from; k <= to && k < t_.size(); ++k) out_.skipped[k] = true;
  }
  size_t after(size_t bracket) const {  // the token after a bracket's match (the end if unmatched)
    const size_t m = t_.match(bracket);
    return m == TTokens::npos ? t_.size() : m + 1;
  }

  // One statement at file scope from `s`; returns the index after it.
  size_t statement(size_t s) {
    if (t_[s].kind == TokenKind::Directive) return s + 1;
    const std::string first = lower(t_.str(s));
    if (first == "technique" || first == "technique10" || first == "technique11") {
      size_t k = s;
      while (k < t_.size() && !t_.is(k, "{")) ++k;  // past the name and annotations
      size_t end = t_.is(k, "{") ? after(k) : k + 1;
      if (t_.is(end, ";")) ++end;
      skip(s, end - 1);
      return end;
    }
    size_t typeAt = s;
    while (t_.isIdentifier(typeAt) && isQualifier(t_.str(typeAt))) ++typeAt;
    const bool effectObject = t_.isIdentifier(typeAt) && isEffectObjectType(t_.str(typeAt));
    bool initialiser = false, function = false;
    size_t k = s;
    for (; k < t_.size(); ++k) {
      if (t_.is(k, ";")) break;
      if (t_[k].kind == TokenKind::Directive) continue;
      if (t_.is(k, "(") || t_.is(k, "[")) {
        function = function || (t_.is(k, "(") && !initialiser);
        k = after(k) - 1;
        continue;
      }
      if (t_.is(k, "{")) {
        const size_t close = after(k) - 1;
        if (!initialiser && function) return close + 1 + (t_.is(close + 1, ";") ? 1 : 0);  // a function body
        k = close;  // a struct or block body, or an initialiser list
        continue;
      }
      if (t_.is(k, "=")) {
        initialiser = true;
        if (t_.is(k + 1, "sampler_state") && t_.is(k + 2, "{")) {
          const size_t close = after(k + 2) - 1;
          skip(k, close);
          k = close;
        }
        continue;
      }
      if (t_.is(k, "<") && !initialiser && k > s &&
          ((t_.isIdentifier(k - 1) && !isTemplateType(t_.str(k - 1))) || t_.is(k - 1, "]"))) {
        size_t close = k + 1;
        while (close < t_.size() && !t_.is(close, ">") && !t_.is(close, "{") && !t_.is(close, "}")) ++close;
        if (!t_.is(close, ">")) continue;
        skip(k, close);
        k = close;
      }
    }
    if (effectObject) {
      for (size_t d = typeAt + 1; d < k && d < t_.size(); ++d)
        if (t_.isIdentifier(d) && (d == typeAt + 1 || t_.is(d - 1, ",")) && !out_.skipped[d])
          out_.objects[t_.str(d)] = t_.str(typeAt);
      skip(s, k);
    }
    return k + 1;
  }

  const TTokens& t_;
  TEffectSyntax out_;
};

}  // namespace

TEffectSyntax findEffectSyntax(const TTokens& tokens) { return Finder(tokens).run(); }

}  // namespace Hlsl
}  // namespace Driver3D
