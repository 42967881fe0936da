/*
 * Fits Lua 5.0 source to the newer compiler by editing its text, without parsing it fully. Long
 * brackets that nest are rewritten first, then the lists of generic for loops are wrapped in a
 * helper call, and the vararg pass runs on the result. Each pass scans its input, builds a new
 * string and swaps it into the output only when something changed. No edit ahead of the closing
 * line adds a line break, so line numbers hold.
 */
#include "util/lua_source50.h"

#include <algorithm>
#include <vector>

#include "util/lua_lexer50.h"
#include "util/lua_vararg_arg.h"

namespace Util {

namespace {

using namespace Lua50;

// A level whose closing bracket "]" "="*level "]" the contents do not hold.
size_t freeLevel(const std::string& contents) {
  // Level 0 is the one being replaced, so the search starts at 1. Contents holding "]=]" but not
  // "]==]" give 2.
  for (size_t level = 1;; ++level) {
    const std::string close = "]" + std::string(level, '=') + "]";
    if (contents.find(close) == std::string::npos) return level;
  }
}

}  // namespace

// Copies lazily: text before `copied` is already in the result, and the rest follows at the next
// rewrite or at the end. `[[a [[b]] c]]` becomes `[=[a [[b]] c]=]`.
bool nestLongBrackets(const char* text, size_t size, std::string& out) {
  std::string result;
  size_t copied = 0;
  size_t pos = 0;
  while (pos < size) {
    const char c = text[pos];
    if (c == '"' || c == '\'') {
      CLexer quoted(text + pos, size - pos);  // skips the string whole
      quoted.next();
      // The lexer started at pos, so its end is an offset from there.
      pos += quoted.end();
      continue;
    }
    const bool comment = c == '-' && pos + 1 < size && text[pos + 1] == '-';
    const size_t at = comment ? pos + 2 : pos;
    const long level = longBracketLevel(text, size, at);
    if (level < 0) {
      if (!comment) {
        ++pos;
        continue;
      }
      // A line comment is skipped to its end, so that a quote or bracket inside it opens nothing.
      pos = at;
      while (pos < size && text[pos] != '\n' && text[pos] != '\r') ++pos;
      continue;
    }
    const size_t end = findLongBracketEnd(text, size, at);
    if (end == kUnclosed) break;  // the compiler reports it
    const size_t inner = at + 2;
    if (level == 0) {
      const std::string contents(text + inner, end - 2 - inner);
      if (contents.find("[[") != std::string::npos) {
        const std::string equals(freeLevel(contents), '=');
        result.append(text + copied, at - copied);
        result += "[" + equals + "[" + contents + "]" + equals + "]";
        copied = end;
      }
    }
    pos = end;
  }
  if (copied == 0) return false;
  result.append(text + copied, size - copied);
  out.swap(result);
  return true;
}

// Notes where each helper call opens and closes while scanning, then splices the text once. `for
// k, v in t do` becomes `for k, v in __forin50( t ) do`.
bool wrapGenericFors(const char* text, size_t size, std::string& out) {
  struct TPending {
    int parens;   // bracket depth of the for
    int blocks;   // block depth of the for
    size_t open;  // where the helper call opens (after "in")
    bool empty;   // no token yet in the expression list
  };
  CLexer lexer(text, size);
  std::vector<TPending> pending;
  std::vector<std::pair<size_t, bool>> insertions;  // position, true = open
  int parens = 0, blocks = 0;
  bool inForHeader = false;  // between "for" and its "in" or "="
  TToken previous = kOther;
  for (TToken token = lexer.next(); token != kEnd; previous = token, token = lexer.next()) {
    // An empty list, as in `for k in do`, stays marked and gets no call; the compiler sees it as
    // written.
    if (!pending.empty() && pending.back().empty && !(token == kName && lexer.is("do"))) pending.back().empty = false;
    if (token == kOpenParen || token == kOpenBracket) {
      ++parens;
      continue;
    }
    if (token == kCloseParen || token == kCloseBracket) {
      --parens;
      // A list that leaves its own brackets is no list this rewrite knows.
      while (!pending.empty() && parens < pending.back().parens) pending.pop_back();
      continue;
    }
    if (token != kName || previous == kDot || previous == kColon) {
      // In a numeric for the "=" ends the header here, so its bounds are never wrapped.
      if (inForHeader && token != kComma) inForHeader = token == kName;
      continue;
    }
    if (inForHeader) {
      if (lexer.is("in")) {
        pending.push_back(TPending{parens, blocks, lexer.end(), true});
        inForHeader = false;
        continue;
      }
      inForHeader = !(lexer.is("do") || lexer.is("end"));
      if (lexer.is("=")) inForHeader = false;
    }
    if (lexer.is("for")) {
      inForHeader = true;
    } else if (lexer.is("do")) {
      // Only a "do" at the depths of the for itself ends its list; one inside a function in that
      // list has a higher block depth.
      if (!pending.empty() && pending.back().parens == parens && pending.back().blocks == blocks) {
        if (!pending.back().empty) {
          insertions.emplace_back(pending.back().open, true);
          insertions.emplace_back(lexer.start(), false);
        }
        pending.pop_back();
      }
      ++blocks;
    } else if (lexer.is("function") || lexer.is("if") || lexer.is("repeat")) {
      // "while" and "for" are not counted here because their "do" opens the block.
      ++blocks;
    } else if (lexer.is("end") || lexer.is("until")) {
      --blocks;
      while (!pending.empty() && blocks < pending.back().blocks) pending.pop_back();
    }
  }
  if (insertions.empty()) return false;
  // A loop inside another's list is recorded first, though the outer call opens earlier in the
  // text.
  std::sort(insertions.begin(), insertions.end());
  std::string result;
  size_t from = 0;
  for (const auto& insertion : insertions) {
    result.append(text + from, insertion.first - from);
    result += insertion.second ? std::string(" ") + kForInName + "(" : std::string(") ");
    from = insertion.first;
  }
  result.append(text + from, size - from);
  out.swap(result);
  return true;
}

// The names stand in the order in which the loader must pass the two values.
std::string lua50ChunkHeader() {
  return std::string("local ") + kVarargCountName + ", " + kForInName + " = ...; return function(...) ";
}

bool rewriteLua50Chunk(const char* text, size_t size, bool nestBrackets, std::string& out) {
  std::string current(text, size);
  bool changed = false;
  std::string next;
  if (nestBrackets && nestLongBrackets(current.data(), current.size(), next)) {
    current.swap(next);
    changed = true;
  }
  const bool fors = wrapGenericFors(current.data(), current.size(), next);
  if (fors) current.swap(next);
  if (addVarargArgTables(current.data(), current.size(), next)) {
    out.swap(next);  // already wrapped
    return true;
  }
  if (!fors && !changed) return false;
  if (!fors) {
    out.swap(current);  // plain text: no helper needed
    return true;
  }
  // The line break keeps a comment on the script's last line from swallowing the "end".
  out = lua50ChunkHeader() + current + "\nend";
  return true;
}

}  // namespace Util
