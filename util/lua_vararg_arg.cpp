#include "util/lua_vararg_arg.h"

#include <algorithm>
#include <vector>

#include "util/lua_lexer50.h"
#include "util/lua_source50.h"

namespace Util {

namespace {

using namespace Lua50;

// One function being read: where its declaration would go and what its body
// does with the arguments.
struct TFunction {
  int depth;              // block depth of its body
  size_t afterParams;     // text position just after its ")"
  bool vararg;            // the parameter list ends with "..."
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
  const std::string declaration = std::string(" local arg = {n = ") + kVarargCountName + "(...), ...};";
  out = lua50ChunkHeader();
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
