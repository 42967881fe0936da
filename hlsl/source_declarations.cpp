/*
 * Turns a token stream into tables of declarators, functions, typedefs and struct names, and
 * answers later questions about types and names from those tables. The reader walks the statements
 * at file scope in source order and goes down into struct bodies, parameter lists and function
 * bodies, storing token indices rather than text for all but type words and table keys. It reports
 * no errors: what it cannot read is skipped and reading goes on. The tables make sense only beside
 * the token stream they were read from, and name lookup relies on declarators and functions being
 * stored in source order.
 */
#include "hlsl/source_declarations.h"

#include "hlsl/compile_limits.h"

#include <cctype>
#include <cstring>

namespace Driver3D {
namespace Hlsl {
namespace {

constexpr size_t npos = TTokens::npos;

const char* const kScalars[] = {"bool",   "int",        "uint",       "dword",    "half",     "float",
                                "double", "min16float", "min10float", "min16int", "min12int", "min16uint"};

// Words that may stand in front of a type. At file scope an unknown identifier passes for a type,
// so a qualifier missing here would be read as one: without `precise`, `precise float4 x` would
// give a variable named `float4` of type `precise`.
bool isQualifier(const std::string& word) {
  static const std::set<std::string> qualifiers = {
      "static",          "uniform",       "extern",     "const", "shared", "volatile", "row_major", "column_major",
      "inline",          "precise",       "in",         "out",   "inout",  "linear",   "centroid",  "sample",
      "nointerpolation", "noperspective", "groupshared"};
  return qualifiers.count(word) != 0;
}

// Spelling and case must match exactly. The list matters most inside function bodies, where a word
// counts as a type only if it is numeric, listed here, a template word, or a struct or typedef
// already read.
bool isObjectType(const std::string& word) {
  static const std::set<std::string> objects = {"void",        "string",      "sampler",      "sampler1D", "sampler2D",
                                                "sampler3D",   "samplerCUBE", "SamplerState", "texture",   "texture1D",
                                                "Texture1D",   "texture2D",   "Texture2D",    "texture3D", "Texture3D",
                                                "textureCUBE", "TextureCUBE"};
  return objects.count(word) != 0;
}

// A scalar, vector or matrix type name (`float`, `half3`, `int2x4`).
bool isNumericWord(const std::string& word) { return !scalarOf(word).empty(); }

// `vector` / `matrix` at `i`, alone or with template arguments: its word and the token after it
// (npos when the arguments are malformed).
size_t templateType(const TTokens& c, size_t i, std::string& word) {
  const bool vec = c.is(i, "vector");
  if (!c.is(i + 1, "<")) {
    // Without template arguments the type is four floats, or a 4x4 matrix of them.
    word = vec ? "float4" : "float4x4";
    return i + 1;
  }
  // vector<S, N> / matrix<S, R, C>
  const size_t close = vec ? i + 5 : i + 7;
  // The arguments sit at fixed offsets from `i`. In `vector<float, 3>` the scalar is at i + 2, the
  // size at i + 4 and `>` at i + 5, so the word becomes `float3` and i + 6 is returned; `matrix`
  // has one more comma and size, which puts `>` at i + 7.
  if (!c.is(close, ">") || !c.is(i + 3, ",") || (!vec && !c.is(i + 5, ","))) return npos;
  const std::string scalar = c.str(i + 2);
  if (!isScalarType(scalar)) return npos;
  const std::string a = c.str(i + 4), b = vec ? "" : c.str(i + 6);
  auto digit = [](const std::string& s) { return s.size() == 1 && s[0] >= '1' && s[0] <= '4'; };
  if (!digit(a) || (!vec && !digit(b))) return npos;
  word = vec ? scalar + a : scalar + a + "x" + b;
  return close + 1;
}

// Recursive reader that fills one TDeclarations. Its statement methods return the index to go on
// from, and that index must move forward even on malformed input, or the loops calling them would
// not end.
class Reader {
 public:
  explicit Reader(const TTokens& tokens) : c_(tokens) {}

  TDeclarations run() {
    for (size_t i = 0; i < c_.size();) i = fileStatement(i);
    // Members stay out of `byName`, so a plain name cannot resolve to a struct's field. Going
    // through the declarators in order leaves each name's list ascending by token index, which
    // `resolve` needs in order to stop early.
    for (size_t k = 0; k < d_.declarators.size(); ++k)
      if (d_.declarators[k].place != DeclarationPlace::Member) d_.byName[c_.str(d_.declarators[k].name)].push_back(k);
    for (size_t f = 0; f < d_.functions.size(); ++f) d_.functionsByName[c_.str(d_.functions[f].name)].push_back(f);
    // Moves the result out, so a reader is good for one run.
    return std::move(d_);
  }

 private:
  bool isTypeWord(const std::string& w) const {
    return isNumericWord(w) || isObjectType(w) || w == "vector" || w == "matrix" || d_.structs.count(w) ||
           d_.typedefs.count(w);
  }

  // The type at `i` (without qualifiers): its word, and the token after it; npos when there is
  // none. `anyName` takes an unknown identifier as a type (at file scope only).
  size_t readType(size_t i, std::string& word, bool anyName) const {
    if (!c_.isIdentifier(i)) return npos;
    const std::string w = c_.str(i);
    if (w == "vector" || w == "matrix") return templateType(c_, i, word);
    if (isQualifier(w) || w == "struct" || w == "typedef" || w == "return") return npos;
    if (!anyName && !isTypeWord(w)) return npos;
    // Typedefs are stored already resolved, so one lookup is enough: after `typedef float4 A;
    // typedef A B;` the entry for `B` is `float4`.
    const auto t = d_.typedefs.find(w);
    word = t == d_.typedefs.end() ? w : t->second;
    return i + 1;
  }

  // Skips to the token after the next ';' at this bracket level (a braced block also ends there).
  size_t skipStatement(size_t i) const {
    for (; i < c_.size(); ++i) {
      if (c_.is(i, ";")) return i + 1;
      if (c_.is(i, "(") || c_.is(i, "[") || c_.is(i, "{")) {
        const size_t m = c_.match(i);
        if (m == npos) return c_.size();
        // A block followed by `;` or by an identifier is taken as part of a longer statement, as
        // in `{ ... } name;`, and skipping goes on; otherwise the block ends the statement.
        if (c_.is(i, "{") && !c_.is(m + 1, ";") && !c_.isIdentifier(m + 1)) return m + 1;
        i = m;
      }
      // A stray closing bracket is consumed, so the caller gets past it instead of meeting it
      // again.
      if (c_.is(i, ")") || c_.is(i, "]") || c_.is(i, "}")) return i + 1;
    }
    return c_.size();
  }

  // Qualifier tokens from `i` on; `i` ends on the first other token.
  std::vector<size_t> qualifiers(size_t& i) const {
    std::vector<size_t> q;
    while (c_.isIdentifier(i) && isQualifier(c_.str(i))) q.push_back(i++);
    return q;
  }

  void applyQualifiers(TDeclarator& d, const std::vector<size_t>& q) const {
    // The token indices are kept as well as the two flags, because `writesBack` later looks among
    // them for `out` and `inout`.
    d.qualifiers = q;
    for (size_t t : q) {
      d.isStatic = d.isStatic || c_.is(t, "static");
      d.isConst = d.isConst || c_.is(t, "const");
    }
  }

  // The declarators of one declaration from `i` (a name) to `stop` (exclusive; npos: the
  // statement's ';'), all of type `base`. Returns the token after the last one read.
  size_t declarators(size_t i, size_t stop, const TDeclarator& base, bool several) {
    while (c_.isIdentifier(i) && (stop == npos || i < stop)) {
      // Starting from a copy of `base` gives `a` and `b` in `float a, b;` the same statement, type
      // and qualifiers.
      TDeclarator d = base;
      d.name = i++;
      if (c_.is(i, "[")) {
        // Marks the first `[`; further dimensions, as in `A[2][3]`, are stepped over.
        d.arrayOpen = i;
        while (c_.is(i, "[") && c_.match(i) != npos) i = c_.match(i) + 1;
      }
      // Semantics, register and packoffset clauses, annotations.
      while (c_.is(i, ":") || c_.is(i, "<")) {
        if (c_.is(i, "<")) {
          // Counts nested angle brackets up to the `>` that closes the annotation, since `match`
          // is used in this reader for the other bracket kinds.
          int depth = 0;
          for (; i < c_.size(); ++i) {
            depth += c_.is(i, "<") ? 1 : c_.is(i, ">") ? -1 : 0;
            if (depth == 0) break;
          }
          ++i;
          continue;
        }
        // Steps over one clause: the colon, a word and an optional bracketed argument, so both `:
        // COLOR0` and `: register(c3)` are passed. The loop takes several clauses in a row.
        ++i;
        if (c_.isIdentifier(i)) ++i;
        if (c_.is(i, "(") && c_.match(i) != npos) i = c_.match(i) + 1;
      }
      if (c_.is(i, "=")) {
        // The initialiser is the half-open range [initBegin, initEnd). Bracketed groups are jumped
        // over whole, so in `a = float2(1, 2), b` the comma inside the call does not end it and
        // the one before `b` does.
        d.initBegin = ++i;
        for (; i < c_.size() && (stop == npos || i < stop); ++i) {
          if (c_.is(i, "(") || c_.is(i, "[") || c_.is(i, "{")) {
            if (c_.match(i) == npos) break;
            i = c_.match(i);
            continue;
          }
          if (c_.is(i, ",") || c_.is(i, ";") || c_.is(i, ")") || c_.is(i, "}") || c_.is(i, "]")) break;
        }
        d.initEnd = i;
      }
      d.end = i;
      d_.declarators.push_back(d);
      // Parameters are read with `several` false, because the comma after one starts a new type,
      // not another name of the same type.
      if (!several || !c_.is(i, ",")) break;
      ++i;
    }
    return i;
  }

  // One statement at file scope from `i`; returns the token after it.
  size_t fileStatement(size_t i) {
    if (c_.is(i, ";")) return i + 1;
    const size_t start = i;
    if (c_.is(i, "typedef")) return typedefStatement(i + 1);
    const std::vector<size_t> q = qualifiers(i);
    TDeclarator base;
    base.place = DeclarationPlace::Global;
    base.statement = start;
    applyQualifiers(base, q);
    base.typeBegin = i;
    if (c_.is(i, "struct")) {
      i = structType(i, base.type);
      if (i == npos) return skipStatement(start);
      base.typeEnd = i;
      // A struct defined without a variable adds its name and members but no global.
      if (c_.is(i, ";")) return i + 1;
      i = declarators(i, npos, base, true);
      return c_.is(i, ";") ? i + 1 : skipStatement(i);
    }
    i = readType(i, base.type, true);
    if (i == npos || !c_.isIdentifier(i)) return skipStatement(start == i ? start + 1 : start);
    base.typeEnd = i;
    // A `(` straight after the name is what tells a function from a variable.
    if (c_.is(i + 1, "(")) return function(base, i);
    i = declarators(i, npos, base, true);
    return c_.is(i, ";") ? i + 1 : skipStatement(i);
  }

  size_t typedefStatement(size_t i) {
    const size_t start = i;
    qualifiers(i);
    std::string type;
    if (c_.is(i, "struct")) {
      i = structType(i, type);
    } else {
      i = readType(i, type, true);
    }
    if (i == npos) return skipStatement(start);
    while (c_.isIdentifier(i)) {
      // Array dimensions after the new name are skipped and not recorded: `typedef float4 A[3];`
      // maps `A` to `float4`.
      d_.typedefs[c_.str(i)] = type;
      ++i;
      if (c_.is(i, "[") && c_.match(i) != npos) i = c_.match(i) + 1;
      if (!c_.is(i, ",")) break;
      ++i;
    }
    return skipStatement(i);
  }

  // `struct [NAME] [{ members }]` at `i`: its type word; the token after it, npos when malformed
  // (or nested deeper than any program the compile accepts, which is refused later).
  size_t structType(size_t i, std::string& word) {
    if (structDepth_ >= kCompileLimits.maxNesting) return npos;
    ++i;
    word = "struct";
    if (c_.isIdentifier(i)) {
      word = c_.str(i);
      // Recorded before the members are read, and from then on the name counts as a type in
      // function bodies.
      d_.structs.insert(word);
      ++i;
    }
    if (!c_.is(i, "{")) return word == "struct" ? npos : i;
    const size_t close = c_.match(i);
    if (close == npos) return npos;
    // A struct within a struct comes back here through `memberStatement`, so this counter bounds
    // the recursion. It is lowered again afterwards, so structs side by side do not add up.
    ++structDepth_;
    for (size_t k = i + 1; k < close;) k = memberStatement(k, close);
    --structDepth_;
    return close + 1;
  }

  size_t memberStatement(size_t i, size_t close) {
    const size_t start = i;
    const std::vector<size_t> q = qualifiers(i);
    TDeclarator base;
    base.place = DeclarationPlace::Member;
    base.statement = start;
    applyQualifiers(base, q);
    base.typeBegin = i;
    if (c_.is(i, "struct"))
      i = structType(i, base.type);
    else
      i = readType(i, base.type, true);
    if (i == npos || i >= close) return skipMember(start, close);
    base.typeEnd = i;
    i = declarators(i, close, base, true);
    return c_.is(i, ";") ? i + 1 : skipMember(i, close);
  }

  // Recovery inside a struct body: starting at i + 1 guarantees progress, and the cap at `close`
  // keeps a member without its `;` from running past the struct's closing brace.
  size_t skipMember(size_t i, size_t close) const {
    const size_t next = skipStatement(i + 1);
    return next > close ? close : next;
  }

  // A function (definition or prototype) whose name is at `name`.
  size_t function(const TDeclarator& base, size_t name) {
    TFunction f;
    f.typeBegin = base.typeBegin;
    f.name = name;
    f.paramsOpen = name + 1;
    f.paramsClose = c_.match(name + 1);
    if (f.paramsClose == npos) return c_.size();
    const size_t index = d_.functions.size();
    // The function is stored before its parameters and locals are read, because their declarators
    // carry its index.
    d_.functions.push_back(f);
    parameters(index);
    size_t i = d_.functions[index].paramsClose + 1;
    // Steps over a semantic on the return value, as in `: COLOR0`.
    if (c_.is(i, ":") && c_.isIdentifier(i + 1)) i += 2;
    // A prototype leaves here with its body fields unset, which `resolve` uses to tell it from a
    // definition.
    if (!c_.is(i, "{")) return skipStatement(i);
    const size_t close = c_.match(i);
    if (close == npos) return c_.size();
    d_.functions[index].bodyOpen = i;
    d_.functions[index].bodyClose = close;
    body(index, i + 1, close);
    return close + 1;
  }

  void parameters(size_t index) {
    const size_t open = d_.functions[index].paramsOpen, close = d_.functions[index].paramsClose;
    for (size_t start = open + 1; start < close;) {
      size_t end = start;  // the parameter's ',' or the closing ')'
      // Commas between angle brackets do not separate parameters: in `vector<float, 3> v, float2
      // uv` the first comma is met at depth 1, so the parameter ends at the second.
      int angle = 0;
      for (; end < close; ++end) {
        angle += c_.is(end, "<") ? 1 : c_.is(end, ">") ? -1 : 0;
        if ((c_.is(end, "(") || c_.is(end, "[")) && c_.match(end) != npos && c_.match(end) < close) {
          end = c_.match(end);
          continue;
        }
        if (c_.is(end, ",") && angle <= 0) break;
      }
      size_t i = start;
      const std::vector<size_t> q = qualifiers(i);
      TDeclarator base;
      base.place = DeclarationPlace::Parameter;
      base.function = index;
      base.statement = start;
      applyQualifiers(base, q);
      base.typeBegin = i;
      if (c_.is(i, "struct")) ++i;
      i = readType(i, base.type, true);
      // A parameter without a name gets no declarator and no entry in the function's `parameters`.
      if (i != npos && i < end && c_.isIdentifier(i)) {
        base.typeEnd = i;
        const size_t before = d_.declarators.size();
        declarators(i, end, base, false);
        if (d_.declarators.size() > before) {
          // Replaces the place where reading stopped with the parameter's own `,` or `)`, so the
          // declarator covers the parameter to its end.
          d_.declarators.back().end = end;
          d_.functions[index].parameters.push_back(d_.declarators.size() - 1);
        }
      }
      start = end + 1;
    }
  }

  // Local declarations in a function body [from, to).
  void body(size_t index, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      // Looking back is within bounds because `from` is the token after the body's `{`. The token
      // before decides whether a declaration can begin here; `for (` is included for loop
      // variables, and `)` and `else` for statements without braces.
      const bool statementStart = c_.is(i - 1, "{") || c_.is(i - 1, ";") || c_.is(i - 1, "}") ||
                                  (c_.is(i - 1, "(") && c_.is(i - 2, "for")) || c_.is(i - 1, ")") ||
                                  c_.is(i - 1, "else");
      if (!statementStart || !c_.isIdentifier(i)) continue;
      size_t k = i;
      const std::vector<size_t> q = qualifiers(k);
      TDeclarator base;
      base.place = DeclarationPlace::Local;
      base.function = index;
      base.statement = i;
      applyQualifiers(base, q);
      base.typeBegin = k;
      if (c_.is(k, "struct") && c_.isIdentifier(k + 1)) ++k;
      // Unknown words are refused here, unlike at file scope.
      const size_t after = readType(k, base.type, false);
      if (after == npos || after >= to || !c_.isIdentifier(after)) continue;
      const size_t next = after + 1;
      // The token after the name must be one that can follow a declared variable; anything else
      // leaves the text to be scanned as ordinary code.
      if (!(c_.is(next, "[") || c_.is(next, ",") || c_.is(next, ";") || c_.is(next, "=") || c_.is(next, ":"))) continue;
      base.typeEnd = after;
      const size_t end = declarators(after, to, base, true);
      // The loop's own increment then lands on the token that ended the declaration, normally its
      // `;`, so the next token is again seen as a statement start.
      if (end > i) i = end - 1;
    }
  }

  // Held by reference, so the tokens must outlive the reader.
  const TTokens& c_;
  TDeclarations d_;
  size_t structDepth_ = 0;
};

}  // namespace

// Unlike the reader's own type lookup, this accepts numeric types alone, directly or through a
// typedef; on npos `word` may still have been changed.
size_t numericTypeAt(const TTokens& tokens, size_t i, const TDeclarations& declarations, std::string& word) {
  if (tokens.is(i, "vector") || tokens.is(i, "matrix")) return templateType(tokens, i, word);
  if (!tokens.isIdentifier(i)) return npos;
  const auto t = declarations.typedefs.find(tokens.str(i));
  word = t == declarations.typedefs.end() ? tokens.str(i) : t->second;
  return scalarOf(word).empty() ? npos : i + 1;
}

bool isScalarType(const std::string& word) {
  for (const char* s : kScalars)
    if (word == s) return true;
  return false;
}

// Finds the declarator that a use of a name at `token` refers to, or npos. It does not look at a
// `.` in front, so a field name passed in would find a variable of the same name.
size_t TDeclarations::resolve(const TTokens& tokens, size_t token) const {
  const auto named = byName.find(tokens.str(token));
  if (named == byName.end()) return npos;
  // Functions are in source order: the last one starting before the token may hold it.
  size_t function = npos;
  // Binary search for the last function whose `(` lies before the token. With `(` at 10, 40 and 90
  // and the token at 50, it tries 40 and keeps it, then rejects 90, leaving the second function.
  for (size_t lo = 0, hi = functions.size(); lo < hi;) {
    const size_t mid = (lo + hi) / 2;
    if (functions[mid].paramsOpen < token) {
      function = mid;
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (function != npos) {
    const TFunction& f = functions[function];
    // Between functions, or after a prototype, only globals can match.
    if (f.bodyOpen == npos || token > f.bodyClose) function = npos;
  }
  size_t global = npos, local = npos;
  for (size_t k : named->second) {
    const TDeclarator& d = declarators[k];
    if (d.name == token) return k;  // a declarator's own name
    if (d.name > token) break;
    // Later matches overwrite earlier ones, so the nearest declaration before the token wins, and
    // a parameter or local beats a global. Blocks are not tracked: a variable from a `for` header
    // still matches after the loop.
    if (d.place == DeclarationPlace::Global) global = k;
    if (d.place != DeclarationPlace::Global && d.function == function && function != npos) local = k;
  }
  return local != npos ? local : global;
}

TDeclarations readDeclarations(const TTokens& tokens) { return Reader(tokens).run(); }

// The rest after the scalar's name must be nothing, one digit, or digit-x-digit, each digit from 1
// to 4. `float4x3` leaves `4x3` and gives `float`, while `float5` matches nothing. This check also
// makes the order of `kScalars` irrelevant.
std::string scalarOf(const std::string& type) {
  for (const char* s : kScalars) {
    const size_t n = std::strlen(s);
    if (type.compare(0, n, s) != 0) continue;
    const std::string rest = type.substr(n);
    if (rest.empty() || (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') ||
        (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4'))
      return s;
  }
  return "";
}

// A vector's length goes into `rows`: `float3` gives 3 and 1, `float4x3` gives 4 and 3 with
// `matrix` set, and a plain scalar 1 and 1. The outputs are left alone when the type is not
// numeric.
bool shapeOf(const std::string& type, unsigned& rows, unsigned& columns, bool& matrix) {
  const std::string scalar = scalarOf(type);
  if (scalar.empty()) return false;
  const std::string rest = type.substr(scalar.size());
  matrix = rest.size() == 3;
  rows = rest.empty() ? 1 : unsigned(rest[0] - '0');
  columns = matrix ? unsigned(rest[2] - '0') : 1;
  return true;
}

bool isMatrixType(const std::string& type) {
  unsigned rows = 0, columns = 0;
  bool matrix = false;
  return shapeOf(type, rows, columns, matrix) && matrix;
}

// Tells whether a call of `name` with `count` arguments may write to argument `index`. Overloads
// are matched by parameter count and not by type, so one with `out` or `inout` at that place is
// enough. Names the program does not declare as functions give false.
bool writesBack(const TTokens& tokens, const TDeclarations& declarations, const std::string& name, size_t count,
                size_t index) {
  const auto callees = declarations.functionsByName.find(name);
  if (callees == declarations.functionsByName.end()) return false;
  for (size_t f : callees->second) {
    const TFunction& function = declarations.functions[f];
    if (function.parameters.size() != count || index >= count) continue;
    for (size_t q : declarations.declarators[function.parameters[index]].qualifiers)
      if (tokens.is(q, "out") || tokens.is(q, "inout")) return true;
  }
  return false;
}

bool isSamplerType(const std::string& word) {
  return word == "sampler" || word == "sampler1D" || word == "sampler2D" || word == "sampler3D" ||
         word == "samplerCUBE" || word == "SamplerState";
}

// Drops preprocessor directives, which would otherwise stand between tokens that code such as the
// reader compares as neighbours.
TTokens codeTokens(const TTokens& all) {
  std::vector<size_t> keep;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].kind != TokenKind::Directive) keep.push_back(i);
  return TTokens(all, keep);
}

}  // namespace Hlsl
}  // namespace Driver3D
