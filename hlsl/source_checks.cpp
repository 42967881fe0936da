#include "hlsl/source_checks.h"

#include "driver3d/shader_error_source.h"
#include "hlsl/compile_limits.h"
#include "hlsl/effect_syntax.h"
#include "hlsl/expression_checks.h"
#include "hlsl/integer_types.h"
#include "hlsl/matrix_casts.h"
#include "hlsl/matrix_orders.h"
#include "hlsl/one_vector_arrays.h"
#include "hlsl/sampler_kinds.h"
#include "hlsl/source_declarations.h"
#include "hlsl/source_tokens.h"
#include "hlsl/static_initialisers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace Driver3D {
namespace Hlsl {
namespace {

constexpr size_t npos = TTokens::npos;

bool isDigits(const std::string& s, size_t from) {
  return from < s.size() && std::all_of(s.begin() + long(from), s.end(), ::isdigit);
}

// Built-in type names: scalars with their vector and matrix forms, and the object types.
bool isBuiltinType(const std::string& word) {
  if (!scalarOf(word).empty()) return true;
  // `Texture` alone is no keyword: effect files name samplers and textures so.
  static const std::set<std::string> objects = {"vector",    "matrix",    "void",        "string",      "sampler",
                                                "sampler1D", "sampler2D", "sampler3D",   "samplerCUBE", "sampler_state",
                                                "texture",   "texture1D", "Texture1D",   "texture2D",   "Texture2D",
                                                "texture3D", "Texture3D", "textureCUBE", "TextureCUBE"};
  return objects.count(word) != 0;
}

bool isParameterQualifier(const std::string& word) {
  static const std::set<std::string> qualifiers = {
      "in",        "out",         "inout",           "uniform",       "const",
      "linear",    "centroid",    "nointerpolation", "noperspective", "sample",
      "row_major", "column_major"};
  return qualifiers.count(word) != 0;
}

bool isGlobalQualifier(const std::string& word) {
  static const std::set<std::string> qualifiers = {"static",   "uniform",   "extern",       "const",  "shared",
                                                   "volatile", "row_major", "column_major", "inline", "precise"};
  return qualifiers.count(word) != 0;
}

// `_11_22` / `_m00_m11` ...: a swizzle of two to four matrix elements.
bool isMatrixSwizzle(const std::string& s) {
  size_t i = 0, elements = 0;
  while (i < s.size()) {
    if (s[i] != '_') return false;
    ++i;
    if (i < s.size() && s[i] == 'm') ++i;
    if (i + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[i])) ||
        !std::isdigit(static_cast<unsigned char>(s[i + 1])))
      return false;
    i += 2;
    ++elements;
  }
  return elements >= 2 && elements <= 4;
}

// A declared word with its template arguments (`vector<float, 4>`) as one word.
struct TWord {
  size_t token;
  std::string text;
};

// A global declarator: `type name array` (type with typedefs resolved).
struct TDeclaration {
  std::string type, name, array;
  size_t nameToken;
  bool copyable;  // neither static nor const, and not a sampler or texture
};

// The entry point's definition, as token indices.
struct TEntry {
  size_t name = npos, paramsOpen = npos, paramsClose = npos, bodyOpen = npos, bodyClose = npos;
};

// A parameter of the entry: tokens [first, end), `end` being its ',' or the closing ')'; its
// declarator (array size, semantics, initialiser) begins at `declarator` (`end` when it has none).
struct TParameter {
  size_t first, end, declarator;
};

// A `uniform` parameter of the entry, declared at file scope under a name of its own.
struct TMovedParameter {
  std::string name, global;  // the parameter's name, the global's
  std::string type, array;   // the declaration's type and array size, as text
};

// HLSL intrinsics that vs_1_1, ps_1_4 and ps_2_0 cannot compute, with what each needs (the
// minimum shader model of the language's table); names of a family by their prefix.
struct TUnavailableIntrinsic {
  const char* name;
  const char* needs;
  const char* within = "";  // a family: what the rest of the name holds
};
const TUnavailableIntrinsic kUnavailableIntrinsics[] = {
    {"ddx", "a pixel shader of model 2.a or later (ps_2_a)"},
    {"ddy", "a pixel shader of model 2.a or later (ps_2_a)"},
    {"fwidth", "a pixel shader of model 2.a or later (ps_2_a)"},
    {"tex1Dgrad", "a pixel shader of model 2.a or later (ps_2_a)"},
    {"tex2Dgrad", "a pixel shader of model 2.a or later (ps_2_a)"},
    {"tex3Dgrad", "a pixel shader of model 2.a or later (ps_2_a)"},
    {"texCUBEgrad", "a pixel shader of model 2.a or later (ps_2_a)"},
    {"tex1Dlod", "shader model 3 (vs_3_0, ps_3_0)"},
    {"tex2Dlod", "shader model 3 (vs_3_0, ps_3_0)"},
    {"tex3Dlod", "shader model 3 (vs_3_0, ps_3_0)"},
    {"texCUBElod", "shader model 3 (vs_3_0, ps_3_0)"},
    {"noise", "a texture shader (tx_1_0)"},
    {"asfloat", "shader model 4 (integer registers)"},
    {"asint", "shader model 4 (integer registers)"},
    {"asuint", "shader model 4 (integer registers)"},
    {"abort", "shader model 4"},
    {"errorf", "shader model 4"},
    {"printf", "shader model 4"},
    {"GetRenderTargetSampleCount", "shader model 4"},
    {"GetRenderTargetSamplePosition", "shader model 4"},
    {"countbits", "shader model 5 (integer bit operations)"},
    {"firstbithigh", "shader model 5 (integer bit operations)"},
    {"firstbitlow", "shader model 5 (integer bit operations)"},
    {"reversebits", "shader model 5 (integer bit operations)"},
    {"f16tof32", "shader model 5 (integer bit operations)"},
    {"f32tof16", "shader model 5 (integer bit operations)"},
    {"msad4", "shader model 5 (integer bit operations)"},
    {"asdouble", "shader model 5 (doubles)"},
    {"fma", "shader model 5 (doubles)"},
    {"ddx_coarse", "shader model 5"},
    {"ddx_fine", "shader model 5"},
    {"ddy_coarse", "shader model 5"},
    {"ddy_fine", "shader model 5"},
    {"CheckAccessFullyMapped", "shader model 5"},
    {"EvaluateAttributeAtCentroid", "shader model 5"},
    {"EvaluateAttributeAtSample", "shader model 5"},
    {"EvaluateAttributeSnapped", "shader model 5"},
    {"AllMemoryBarrier", "a compute shader of model 5"},
    {"AllMemoryBarrierWithGroupSync", "a compute shader of model 5"},
    {"DeviceMemoryBarrier", "a compute shader of model 5"},
    {"DeviceMemoryBarrierWithGroupSync", "a compute shader of model 5"},
    {"GroupMemoryBarrier", "a compute shader of model 5"},
    {"GroupMemoryBarrierWithGroupSync", "a compute shader of model 5"},
};
const TUnavailableIntrinsic kUnavailableFamilies[] = {
    {"Interlocked", "shader model 5 (atomic operations)"},
    {"Process", "a hull shader of model 5", "TessFactors"},
    {"Wave", "shader model 6 (wave operations)"},
    {"Quad", "shader model 6 (wave operations)"},
};

// Intrinsics of pixel programs alone (a vertex program reads no texture below vs_3_0).
const TUnavailableIntrinsic kPixelIntrinsics[] = {
    {"clip", "a pixel shader"},      {"tex1Dbias", "a pixel shader"},   {"tex2Dbias", "a pixel shader"},
    {"tex3Dbias", "a pixel shader"}, {"texCUBEbias", "a pixel shader"},
};

// What an intrinsic of this name needs that the program's stage cannot give; null for any other name.
const char* unavailableIntrinsic(const std::string& name, bool pixel) {
  for (const TUnavailableIntrinsic& u : kUnavailableIntrinsics)
    if (name == u.name) return u.needs;
  for (const TUnavailableIntrinsic& u : kPixelIntrinsics)
    if (!pixel && name == u.name) return u.needs;
  for (const TUnavailableIntrinsic& u : kUnavailableFamilies) {
    const size_t n = std::strlen(u.name);
    if (name.compare(0, n, u.name) == 0 && name.size() > n && std::isalnum(static_cast<unsigned char>(name[n])) &&
        !std::islower(static_cast<unsigned char>(name[n])) && name.find(u.within, n) != std::string::npos)
      return u.needs;
  }
  return nullptr;
}

class Steps {
 public:
  // `orderConflict`: the offset of a matrix order word that contradicts its typedef's, or npos.
  Steps(const std::string& source, const std::string& preprocessed, const std::string& entry, bool pixel,
        size_t orderConflict)
      : original_(source),
        all_(preprocessed),
        entryName_(entry),
        pixel_(pixel),
        orderConflict_(orderConflict),
        code_(all_, {}) {}

  bool run(TPreparedSource& out, std::string& error) {
    const TEffectSyntax effect = findEffectSyntax(all_);
    std::vector<size_t> keep;
    for (size_t i = 0; i < all_.size(); ++i) {
      if (effect.skipped[i]) {
        size_t j = i;
        while (j + 1 < all_.size() && effect.skipped[j + 1]) ++j;
        edits_.push_back(blankEdit(all_.text(), all_[i].begin, all_[j].end));
        i = j;
      } else if (all_[i].kind != TokenKind::Directive) {
        keep.push_back(i);
      }
    }
    code_ = TTokens(all_, keep);
    const TTokens& c = code_;
    if (!checkBrackets(error) || !checkNesting(error) || !checkUndeclaredInConditionals(error)) return false;
    for (size_t i = 0; i < c.size() && orderConflict_ != npos; ++i)
      if (c[i].begin == orderConflict_) {
        error = position(i) + ": error X3000: '" + c.str(i) + "' contradicts the matrix order of its type";
        return false;
      }
    const TDeclarations declarations = readDeclarations(c);
    if (!checkConstantSteps(declarations, error)) return false;
    for (const TSourceRefusal& r : {checkExpressions(c, declarations), checkSamplerKinds(c, declarations),
                                    checkTextureMethods(c, declarations), checkIntegerLoopBounds(c, declarations)})
      if (r.token != npos) {
        error = position(r.token) + ": error " + r.code + ": " + r.message;
        return false;
      }
    for (size_t i = 0; i < c.size(); ++i) {
      if (!c.isIdentifier(i) || c.is(i - 1, ".")) continue;
      const auto object = effect.objects.find(c.str(i));
      if (object == effect.objects.end()) continue;
      error = position(i) + ": error X3000: '" + object->first + "': a " + object->second +
              " object can only be used by an effect, not by a program";
      return false;
    }
    findEntry();
    readGlobals();
    if (!checkEntryParameters(error) || !checkGlobalDeclarations(error) || !checkUnavailableIntrinsics(error))
      return false;
    moveUniformParameters(out.tableNames);
    expandMatrixSwizzles(declarations);
    groupFlatInitialisers();
    assignThroughCasts();
    hoistForVariables();
    copyWrittenGlobals();
    readConstantRegisters(out.constantRegisters);
    for (size_t i = 0; i + 1 < c.size(); ++i) {
      const std::string w = c.str(i);
      if (isSamplerType(w) && c.isIdentifier(i + 1)) out.samplerOrder.push_back(text(i + 1));
    }
    renameMovedParameters();
    if (entry_.name != npos) out.entryPosition = position(entry_.name);
    std::map<std::string, size_t> calls;
    for (size_t i = 0; i + 1 < c.size(); ++i)
      if (c.isIdentifier(i) && c.is(i + 1, "(") && !c.is(i - 1, ".")) calls.emplace(c.str(i), i);
    for (const auto& call : calls) out.firstCalls[call.first] = position(call.second);
    out.text = applyEdits(all_.text(), std::move(edits_));
    return true;
  }

 private:
  // "memory(line,col)" of code token `i` in the caller's source: the same token on the same line
  // there (the preprocessor keeps lines but not columns); its own column where a macro made it.
  std::string position(size_t i) const {
    const TToken& t = code_[i];
    const std::string text = code_.str(i);
    const auto byLine = [](const TToken& a, unsigned l) { return a.line < l; };
    size_t occurrence = 0;
    for (auto it = std::lower_bound(all_.begin(), all_.end(), t.line, byLine); it->begin < t.begin; ++it)
      if (all_.text().compare(it->begin, it->end - it->begin, text) == 0 && text.size() == it->end - it->begin)
        ++occurrence;
    // The caller's line alone is read (a comment open from an earlier line is not seen).
    size_t lineStart = 0;
    for (unsigned line = 1; line < t.line && lineStart != std::string::npos; ++line) {
      const size_t next = original_.find('\n', lineStart);
      lineStart = next == std::string::npos ? std::string::npos : next + 1;
    }
    unsigned column = t.column;
    if (lineStart != std::string::npos) {
      const std::string line = original_.substr(lineStart, original_.find('\n', lineStart) - lineStart);
      const TTokens tokens(line);
      for (const TToken& o : tokens)
        if (line.compare(o.begin, o.end - o.begin, text) == 0 && text.size() == o.end - o.begin && occurrence-- == 0) {
          column = o.column;
          break;
        }
    }
    return textSourcePosition(int(t.line), int(column));
  }

  std::string unexpected(size_t i) const {
    return position(i) + ": error X3000: syntax error: unexpected token '" + code_.str(i) + "'";
  }

  // Brackets pair up (an unbalanced one is a syntax error at the bracket; the front end's errors
  // for it fall elsewhere), no type name follows another, and `++`/`--` never follows a ')' or a
  // postfix `++`/`--` (`a-- --`): neither is an l-value, which the platform compiler refuses with
  // X3025 (the front end takes `(x)++`, and refuses `a-- --` in words of its own).
  bool checkBrackets(std::string& error) const {
    const TTokens& c = code_;
    const size_t bad = c.unbalanced();
    if (bad != npos) {
      const std::string b = c.str(bad);
      error = position(bad) + ": error X3000: syntax error: " +
              (b == "(" || b == "[" || b == "{" ? "'" + b + "' is never closed" : "unexpected '" + b + "'");
      return false;
    }
    // A type name where a declaration's name is due (`float4 float k`): a syntax error for the
    // platform compiler, which the front end takes without one.
    for (size_t i = 0; i + 1 < c.size(); ++i)
      if (isBuiltinType(c.str(i)) && isBuiltinType(c.str(i + 1))) {
        error = unexpected(i + 1);
        return false;
      }
    const auto step = [&c](size_t i) { return c.is(i, "++") || c.is(i, "--"); };
    for (size_t i = 0; i + 1 < c.size(); ++i)
      if (step(i + 1) &&
          (c.is(i, ")") || (step(i) && i > 0 && (c.isIdentifier(i - 1) || c.is(i - 1, "]") || c.is(i - 1, ")"))))) {
        error = position(i + 1) + ": error X3025: l-value specifies const object";
        return false;
      }
    return true;
  }

  // Whether token `i` lies in the body of the entry.
  bool inEntryBody(const TDeclarations& declarations, size_t i) const {
    for (const TFunction& f : declarations.functions)
      if (f.bodyOpen != npos && f.bodyOpen < i && i < f.bodyClose && code_.str(f.name) == entryName_) return true;
    return false;
  }

  // `++`/`--` of a literal, of a name declared `const` or of a uniform outside the entry's body
  // (its members and elements too): refused with the platform compiler's X3025, at the step. The
  // front end refuses a step of a constant or a literal in words of its own, and takes a step of
  // a uniform outside the entry's body.
  bool checkConstantSteps(const TDeclarations& declarations, std::string& error) const {
    const TTokens& c = code_;
    for (size_t i = 0; i < c.size(); ++i) {
      if (c[i].kind != TokenKind::Punctuator || !(c.is(i, "++") || c.is(i, "--"))) continue;
      bool constant = i > 0 && (c[i - 1].kind == TokenKind::Number || c.is(i - 1, "true") || c.is(i - 1, "false"));
      // The name stepped: after a prefix step, or before a postfix one (back over members and indices).
      size_t name = c.isIdentifier(i + 1) ? i + 1 : npos;
      for (size_t k = i; name == npos && k > 0;) {
        const size_t p = k - 1;
        if (c.is(p, "]") && c.match(p) != npos) {
          k = c.match(p);
        } else if (c.isIdentifier(p) && p > 0 && c.is(p - 1, ".")) {
          k = p - 1;
        } else {
          if (c.isIdentifier(p)) name = p;
          break;
        }
      }
      if (!constant && name != npos && (name == 0 || !c.is(name - 1, "."))) {
        // A local `const` is taken as the name's only local of that function (blocks are not
        // followed: another declaration of the name could be the one in scope).
        const size_t d = declarations.resolve(c, name);
        constant = d != npos && declarations.declarators[d].isConst;
        // A uniform is a constant too but in the entry's body, where it has a local copy.
        if (d != npos && declarations.declarators[d].place == DeclarationPlace::Global &&
            !declarations.declarators[d].isStatic && !inEntryBody(declarations, i))
          constant = true;
        if (constant && declarations.declarators[d].place != DeclarationPlace::Global)
          for (size_t other : declarations.byName.at(c.str(name)))
            constant = constant &&
                       (other == d || declarations.declarators[other].function != declarations.declarators[d].function);
      }
      if (constant) {
        error = position(i) + ": error X3025: l-value specifies const object";
        return false;
      }
    }
    return true;
  }

  // The front end's parser recurses once per open bracket, and once per `else` whose statement has
  // no braces (`else if` chains nest the rest of the chain): deeper than its stack holds is refused.
  // Blocks (braces and those `else` branches) nest less deeply: the optimiser's validation of the
  // nested constructs takes the square of their depth.
  bool checkNesting(std::string& error) const {
    size_t open = 0, braces = 0, elses = 0;
    std::vector<size_t> chain{0};  // the `else` branches open at each bracket depth
    for (size_t i = 0; i < code_.size(); ++i) {
      if ((code_.is(i, ")") || code_.is(i, "]") || code_.is(i, "}")) && chain.size() > 1) {
        --open;
        braces -= code_.is(i, "}");
        elses -= chain.back();
        chain.pop_back();
      }
      // A statement ends without an `else` after it: the branches open at its depth end with it.
      if ((code_.is(i, ";") || code_.is(i, "}")) && !code_.is(i + 1, "else")) {
        elses -= chain.back();
        chain.back() = 0;
      }
      const bool branch = code_.is(i, "else") && !code_.is(i + 1, "{");
      if (branch) {
        ++chain.back();
        ++elses;
      }
      if (code_.is(i, "(") || code_.is(i, "[") || code_.is(i, "{")) {
        ++open;
        braces += code_.is(i, "{");
        chain.push_back(0);
      } else if (!branch) {
        continue;
      }
      if (braces + elses > kCompileLimits.maxBlockNesting) {
        error = position(i) + ": error X3000: blocks nested more than " +
                std::to_string(kCompileLimits.maxBlockNesting) + " deep";
        return false;
      }
      if (open + elses <= kCompileLimits.maxNesting) continue;
      error = position(i) + ": error X3000: " + (elses > 0 ? "statements" : "brackets") + " nested more than " +
              std::to_string(kCompileLimits.maxNesting) + " deep";
      return false;
    }
    return true;
  }

  // The entry's definition: `entry ( ... ) [: SEMANTIC] {` at file scope.
  void findEntry() {
    const TTokens& c = code_;
    for (size_t i = 0; i < c.size(); ++i) {
      if (c.braceDepth(i) != 0 || !c.is(i, entryName_.c_str()) || !c.is(i + 1, "(")) continue;
      size_t k = c.match(i + 1) + 1;
      if (c.is(k, ":") && c.isIdentifier(k + 1)) k += 2;
      if (!c.is(k, "{")) continue;
      entry_ = {i, i + 1, c.match(i + 1), k, c.match(k)};
      return;
    }
  }

  // The words of [from, to): identifiers, each with the template arguments that follow it.
  std::vector<TWord> words(size_t from, size_t to) const {
    const TTokens& c = code_;
    std::vector<TWord> out;
    for (size_t i = from; i < to; ++i) {
      if (c.is(i, "<") && !out.empty()) {
        int depth = 0;
        size_t k = i;
        for (; k < to; ++k) {
          depth += c.is(k, "<") ? 1 : c.is(k, ">") ? -1 : 0;
          out.back().text += c.str(k);
          if (depth == 0) break;
        }
        i = k;
        continue;
      }
      if (c.isIdentifier(i)) out.push_back({i, c.str(i)});
    }
    return out;
  }

  // The parameters of the entry, split at its commas outside brackets.
  std::vector<TParameter> entryParameters() const {
    std::vector<TParameter> out;
    if (entry_.name == npos) return out;
    const TTokens& c = code_;
    size_t start = entry_.paramsOpen + 1, declaratorEnd = npos;
    int angle = 0;
    for (size_t i = start; i <= entry_.paramsClose; ++i) {
      if (declaratorEnd == npos) {
        angle += c.is(i, "<") ? 1 : c.is(i, ">") ? -1 : 0;
        if (angle == 0 && (c.is(i, ":") || c.is(i, "=") || c.is(i, "["))) declaratorEnd = i;
      }
      if ((c.is(i, "(") || c.is(i, "[")) && i != entry_.paramsOpen) {
        i = c.match(i) - 1;
        continue;
      }
      if (!(i == entry_.paramsClose || (c.is(i, ",") && angle == 0))) continue;
      out.push_back({start, i, declaratorEnd == npos ? i : declaratorEnd});
      start = i + 1;
      declaratorEnd = npos;
    }
    return out;
  }

  // Each parameter of the entry has one type and a name that is not a type: refused otherwise
  // with the platform compiler's syntax error at the parameter (the front end refuses a parameter
  // without a name at the entry's definition).
  bool checkEntryParameters(std::string& error) const {
    const std::vector<TParameter> parameters = entryParameters();
    for (const TParameter& p : parameters) {
      std::vector<TWord> w = words(p.first, p.declarator);
      if (parameters.size() == 1 && (w.empty() || (w.size() == 1 && w[0].text == "void"))) continue;
      while (!w.empty() && isParameterQualifier(w.front().text)) w.erase(w.begin());
      if (w.size() > 2) {
        error = unexpected(w[1].token);
        return false;
      }
      if (w.size() < 2 || isBuiltinType(w[1].text)) {
        error = unexpected(w.size() < 2 ? p.declarator : w[1].token);
        return false;
      }
    }
    return true;
  }

  // Declarations at file scope, one statement at a time; functions, structs and typedefs are
  // read for their names.
  void readGlobals() {
    const TTokens& c = code_;
    for (size_t s = 0; s < c.size();) {
      size_t end = s;  // the statement's ';' (or the end)
      bool body = false;
      for (; end < c.size() && !c.is(end, ";"); ++end) {
        if (c.is(end, "(") || c.is(end, "[")) {
          end = c.match(end);
          continue;
        }
        if (c.is(end, "{")) {
          body = !c.is(end - 1, "=") && !c.is(end - 1, ",") && !c.is(end - 1, "{");
          end = c.match(end);
          if (body && !c.is(s, "struct")) break;  // a function (or a block) ends at its body
        }
      }
      if (c.is(s, "struct") && c.isIdentifier(s + 1)) structs_.insert(c.str(s + 1));
      checkNameFollower(s, body ? end : npos);
      if (!body) readDeclaration(s, end);
      s = end + 1;
    }
  }

  bool isType(const std::string& w) const { return isBuiltinType(w) || structs_.count(w) || typedefs_.count(w); }

  // After the name a built-in type declares at file scope (and its array sizes) comes a parameter
  // list, a semantic or register, an initialiser, another declarator, annotations, a sampler's
  // state block (`sampler m { ... };`) or the end of the statement: anything else is a syntax
  // error, refused at that token as the platform compiler refuses it (`float4 A[3] A;`, or
  // `float4 m!in() ...`). A body (`bodyEnd`: its closing brace, npos when the statement has none)
  // follows a parameter list or an initialiser only (`float4 m : COLOR { ... }` declares no
  // function).
  void checkNameFollower(size_t s, size_t bodyEnd) {
    const TTokens& c = code_;
    while (c.isIdentifier(s) && isGlobalQualifier(c.str(s))) ++s;
    if (!c.isIdentifier(s) || !isBuiltinType(c.str(s)) || !c.isIdentifier(s + 1) || isType(c.str(s + 1))) return;
    size_t k = s + 2;
    while (c.is(k, "[") && c.match(k) != npos) k = c.match(k) + 1;
    if (k >= c.size() || syntaxError_.first != npos) return;
    if (c.is(k, "{") && isSamplerType(c.str(s))) return;
    bool follows = false;
    for (const char* follower : {"(", ":", "=", ",", ";", "<"}) follows = follows || c.is(k, follower);
    if (!follows) {
      syntaxError_ = {k, errorKindSyntax};
      return;
    }
    if (bodyEnd == npos || c.is(k, "(") || bodyEnd >= c.size() || c.match(bodyEnd) == npos) return;
    for (size_t t = k; t < c.match(bodyEnd); ++t)
      if (c.is(t, "=")) return;
    syntaxError_ = {c.match(bodyEnd), errorKindSyntax};
  }

  // The declarators of the statement [s, end): split at commas outside brackets; each ends at an
  // initialiser, a semantic, an array size or a parameter list.
  void readDeclaration(size_t s, size_t end) {
    const TTokens& c = code_;
    std::vector<std::pair<size_t, size_t>> declarators;
    for (size_t k = s, from = s; k <= end && k <= c.size(); ++k) {
      if (k < end && (c.is(k, "(") || c.is(k, "[") || c.is(k, "{"))) {
        k = c.match(k);
        continue;
      }
      if (k == end || c.is(k, ",")) {
        declarators.push_back({from, k});
        from = k + 1;
      }
    }
    std::string type;
    bool copyable = true;
    for (size_t d = 0; d < declarators.size(); ++d) {
      size_t stop = declarators[d].first;
      while (stop < declarators[d].second && !c.is(stop, "=") && !c.is(stop, ":") && !c.is(stop, "(") &&
             !c.is(stop, "["))
        ++stop;
      std::string array;
      if (c.is(stop, "["))
        for (size_t k = stop; k <= c.match(stop); ++k) array += c.str(k);
      std::vector<TWord> w = words(declarators[d].first, stop);
      if (d == 0) {
        while (!w.empty() && isGlobalQualifier(w.front().text)) {
          copyable = copyable && w.front().text != "static" && w.front().text != "const";
          w.erase(w.begin());
        }
        if (w.size() >= 3 && w[0].text == "typedef") typedefs_[w.back().text] = resolve(w[1].text);
        if (w.empty() || w[0].text == "struct" || w[0].text == "typedef" || c.is(stop, "(")) break;
        for (size_t k = 1; k < w.size(); ++k)
          if (isType(w[k - 1].text) && isType(w[k].text) && syntaxError_.first == npos)
            syntaxError_ = {w[k].token, errorKindSyntax};
        // A third word after the type and the name (`float4 m a;`): a syntax error at it for the
        // platform compiler, where the front end reads a declaration of `a`.
        if (w.size() > 2 && syntaxError_.first == npos) syntaxError_ = {w[2].token, errorKindSyntax};
        if (w.size() != 2) break;
        type = resolve(w[0].text);
        copyable = copyable && type.compare(0, 7, "sampler") != 0 && type.compare(0, 7, "texture") != 0 &&
                   type.compare(0, 7, "Texture") != 0;
        w.erase(w.begin());
      }
      if (w.size() != 1) continue;
      globals_.push_back({type, w[0].text, array, w[0].token, copyable});
    }
  }

  std::string resolve(const std::string& type) const {
    const auto it = typedefs_.find(type);
    return it == typedefs_.end() ? type : it->second;
  }

  // A name declared again with another type is a redefinition, X3003 as the platform compiler
  // reports it (the front end's own error reads "Types must match"); two type names in one
  // declaration are a syntax error.
  bool checkGlobalDeclarations(std::string& error) const {
    std::map<std::string, std::string> seen;  // name -> type and array
    std::pair<size_t, int> first = syntaxError_;
    for (const TDeclaration& d : globals_) {
      if (first.first != npos && first.first < d.nameToken) break;
      const auto it = seen.emplace(d.name, d.type + d.array).first;
      if (it->second != d.type + d.array) {
        first = {d.nameToken, errorKindRedefinition};
        break;
      }
    }
    if (first.first == npos) return true;
    error = first.second == errorKindSyntax
                ? unexpected(first.first)
                : position(first.first) + ": error X3003: redefinition of '" + code_.str(first.first) + "'";
    return false;
  }

  // An undeclared name ending the last operand of `?:` (`c ? a : q)`): a name no declaration
  // introduces (none of its occurrences follows a type, a qualifier, a comma, a '>' or a '}') is
  // refused there, as the platform compiler refuses it (X3004); the front end's errors for it
  // name the selection it cannot build as well.
  bool checkUndeclaredInConditionals(std::string& error) const {
    const TTokens& c = code_;
    static const std::set<std::string> notDeclaring = {"return", "else", "case", "do", "if", "while", "for", "switch"};
    std::set<std::string> declared = {"true", "false"};
    for (size_t i = 1; i < c.size(); ++i)
      if (c.isIdentifier(i) && ((c.isIdentifier(i - 1) && !notDeclaring.count(c.str(i - 1))) || c.is(i - 1, ",") ||
                                c.is(i - 1, ">") || c.is(i - 1, "}")))
        declared.insert(c.str(i));
    for (size_t i = 2; i + 1 < c.size(); ++i) {
      if (!c.is(i - 1, ":") || !c.isIdentifier(i) || declared.count(c.str(i)) ||
          !(c.is(i + 1, ")") || c.is(i + 1, ",") || c.is(i + 1, ";") || c.is(i + 1, "]") || c.is(i + 1, "}")))
        continue;
      // The ':' of a conditional: a '?' before it in the same expression.
      bool conditional = false;
      for (size_t k = i - 2; k != npos && !conditional; --k) {
        if (c.is(k, ")") || c.is(k, "]")) {
          k = c.match(k);
          continue;
        }
        if (c.is(k, "(") || c.is(k, "[") || c.is(k, "{") || c.is(k, "}") || c.is(k, ";") || c.is(k, ",")) break;
        conditional = c.is(k, "?");
      }
      if (!conditional) continue;
      error = position(i) + ": error X3004: undeclared identifier '" + c.str(i) + "'";
      return false;
    }
    return true;
  }

  // Intrinsics none of these profiles computes, refused at their first call with what they need
  // (kUnavailableIntrinsics); a function of the program's own may take such a name.
  bool checkUnavailableIntrinsics(std::string& error) const {
    const TTokens& c = code_;
    const auto named = [&](size_t i) {
      return c.isIdentifier(i) && c.is(i + 1, "(") && !c.is(i - 1, ".") && unavailableIntrinsic(c.str(i), pixel_);
    };
    std::set<std::string> defined;  // definitions and declarations: `type name(...) {` or `;`
    for (size_t i = 0; i < c.size(); ++i) {
      if (!named(i) || !c.isIdentifier(i - 1) || c.is(i - 1, "return")) continue;
      size_t after = c.match(i + 1) + 1;
      if (c.is(after, ":")) after += 2;
      if (c.is(after, "{") || c.is(after, ";")) defined.insert(c.str(i));
    }
    for (size_t i = 0; i < c.size(); ++i)
      if (named(i) && !defined.count(c.str(i))) {
        error = position(i) + ": error X4532: cannot map expression to the target's instruction set: intrinsic '" +
                c.str(i) + "' needs " + unavailableIntrinsic(c.str(i), pixel_);
        return false;
      }
    return true;
  }

  // `uniform` parameters of the entry are constants, as globals are: the platform compiler gives
  // each its own constant registers and lists it in the constant table as "$" + its name. Each
  // one is declared in front of the entry under a name no token of the source has (the
  // parameter's own would take the place of a global of that name, or join it), and the entry's
  // body reads it by that name: inside the entry the parameter shadows a global of its name, and
  // an array is indexed where it lives, as a global array is. `names` receives global -> "$" + name.
  void moveUniformParameters(std::map<std::string, std::string>& names) {
    const TTokens& c = code_;
    const std::vector<TParameter> parameters = entryParameters();
    std::vector<bool> moving(parameters.size(), false);
    std::set<std::string> identifiers;
    for (size_t i = 0; i < all_.size(); ++i)
      if (all_[i].kind == TokenKind::Identifier) identifiers.insert(all_.str(i));
    std::string declarations;
    std::map<std::string, std::string> globalOf;  // parameter name -> global name
    movedToken_.assign(c.size(), false);
    for (size_t k = 0; k < parameters.size(); ++k) {
      const TParameter& p = parameters[k];
      std::vector<TWord> w = words(p.first, p.declarator);
      bool uniform = false;
      std::string qualifiers;
      while (!w.empty() && isParameterQualifier(w.front().text)) {
        uniform = uniform || w.front().text == "uniform";
        if (w.front().text == "row_major" || w.front().text == "column_major") qualifiers += w.front().text + " ";
        w.erase(w.begin());
      }
      // A sampler parameter is a constant whether or not it says so; the table names it as written.
      const bool implicit = !uniform && w.size() == 2 && isSamplerType(w[0].text);
      if (!(uniform || implicit) || w.size() != 2) continue;
      moving[k] = true;
      TMovedParameter m;
      m.name = w[1].text;
      m.global = "uniform_" + m.name;
      while (identifiers.count(m.global)) m.global += "_";
      identifiers.insert(m.global);
      for (size_t t = w[0].token; t < w[1].token; ++t) m.type += (m.type.empty() ? "" : " ") + c.str(t);
      if (c.is(p.declarator, "["))
        for (size_t t = p.declarator; t <= c.match(p.declarator); ++t) m.array += c.str(t);
      // The declaration: the parameter's type and declarator, without its constant register
      // clauses (those are read for the global's name, see readConstantRegisters).
      std::string declaration = "uniform " + qualifiers + m.type + " " + m.global;
      for (size_t t = w[1].token + 1; t < p.end; ++t) {
        std::string stage, reg;
        const size_t clause = c.is(t, ":") ? constantRegisterClause(t + 1, stage, reg) : npos;
        if (clause != npos)
          t = clause;
        else
          declaration += " " + c.str(t);
      }
      declarations += declaration + "; ";
      renamed_[w[1].token] = m.global;
      globalOf[m.name] = m.global;
      names[m.global] = implicit ? m.name : "$" + m.name;
      moved_.push_back(m);
    }
    if (moved_.empty()) return;
    // The parameters leave the list with one comma each: the one after them, or the one before
    // them when they follow the last parameter kept.
    for (size_t k = 0; k < parameters.size(); ++k) {
      if (!moving[k]) continue;
      const bool keptAfter = std::find(moving.begin() + long(k) + 1, moving.end(), false) != moving.end();
      const bool keptBefore = std::find(moving.begin(), moving.begin() + long(k), false) != moving.begin() + long(k);
      size_t from = parameters[k].first, to = parameters[k].end;  // [from, to)
      if (keptAfter || (!keptBefore && c.is(to, ",")))
        ++to;
      else if (keptBefore)
        --from;
      for (size_t t = from; t < to; ++t) movedToken_[t] = true;
    }
    for (size_t t = 0; t < c.size(); ++t)
      if (movedToken_[t]) edits_.push_back(blankEdit(c.text(), c[t].begin, c[t].end));
    // The entry's own declaration begins after the end of the one before it.
    size_t start = entry_.name;
    while (start > 0 && !c.is(start - 1, ";") && !c.is(start - 1, "}")) --start;
    edits_.push_back({c[start].begin, c[start].begin, declarations});
    for (size_t t = entry_.bodyOpen + 1; t < entry_.bodyClose; ++t) {
      if (!c.isIdentifier(t) || c.is(t - 1, ".")) continue;
      const auto g = globalOf.find(c.str(t));
      if (g != globalOf.end()) renamed_[t] = g->second;
    }
  }

  // The text of code token `i` as the front end reads it (a moved parameter by its global's name).
  std::string text(size_t i) const {
    const auto r = renamed_.find(i);
    return r == renamed_.end() ? code_.str(i) : r->second;
  }

  // The reads of moved parameters in the entry's body name their globals; steps that replace
  // those tokens have written the new names already (their edits come first and win).
  void renameMovedParameters() {
    for (const auto& r : renamed_)
      if (!movedToken_[r.first]) edits_.push_back({code_[r.first].begin, code_[r.first].end, r.second});
  }

  // The `register ( [stage ,] cN )` clause at token `r` (after its ':'): the index of its ')' with
  // the stage (may be empty) and the register, or npos when it binds no constant register.
  size_t constantRegisterClause(size_t r, std::string& stage, std::string& reg) const {
    const TTokens& c = code_;
    if (!c.is(r, "register") || !c.is(r - 1, ":") || !c.is(r + 1, "(")) return npos;
    const size_t close = c.match(r + 1);
    stage.clear();
    reg.clear();
    if (close == r + 3) {
      reg = c.str(r + 2);
    } else if (close == r + 5 && c.is(r + 3, ",")) {
      stage = c.str(r + 2);
      reg = c.str(r + 4);
    }
    if (reg.size() < 2 || (reg[0] != 'c' && reg[0] != 'C') || !isDigits(reg, 1) || reg.size() > 6) return npos;
    return close;
  }

  // Whether [first, last] is a whole argument of a call of the program's function that some
  // function of that name and number of parameters takes as an `out` or `inout` parameter.
  bool writtenBackArgument(const TDeclarations& declarations, size_t first, size_t last) const {
    const TTokens& c = code_;
    if (first == 0 || !(c.is(first - 1, "(") || c.is(first - 1, ",")) || !(c.is(last + 1, ")") || c.is(last + 1, ",")))
      return false;
    size_t open = first - 1, index = 0;
    while (!c.is(open, "(")) {  // back over the arguments before it
      if (c.is(open, ",")) ++index;
      if (open == 0) return false;
      --open;
      if (c.is(open, ")") || c.is(open, "]")) {
        open = c.match(open);
        if (open == npos || open == 0) return false;
        --open;
      }
    }
    const size_t close = c.match(open);
    if (open == 0 || close == npos || !c.isIdentifier(open - 1)) return false;
    size_t count = 1;
    for (size_t k = open + 1; k < close; ++k) {
      if (c.is(k, "(") || c.is(k, "[")) k = c.match(k);
      if (k == npos) return false;
      if (c.is(k, ",")) ++count;
    }
    return writesBack(c, declarations, c.str(open - 1), count, index);
  }

  void expandMatrixSwizzles(const TDeclarations& declarations) {
    const TTokens& c = code_;
    for (size_t j = 2; j < c.size(); ++j) {
      if (!c.is(j - 1, ".") || !c.isIdentifier(j) || !isMatrixSwizzle(c.str(j))) continue;
      // A write through the swizzle stays one: the front end stores each element.
      if (isAssignmentOperator(c.str(j + 1))) continue;
      // The base: names, each with an index of one word, joined by '.'.
      size_t start = npos;
      for (size_t p = j - 2;;) {
        if (c.is(p, "]")) {
          const size_t open = c.match(p);
          if (open == npos || open + 2 != p || open == 0 || !c.isIdentifier(open - 1)) break;
          start = open - 1;
        } else if (c.isIdentifier(p)) {
          start = p;
        } else {
          break;
        }
        if (start < 2 || !c.is(start - 1, ".") || !(c.isIdentifier(start - 2) || c.is(start - 2, "]"))) break;
        p = start - 2;
      }
      if (start == npos) continue;
      // A step through the swizzle (`m._m00_m11++`, `--m._12_21`) stays one too.
      if (c.is(j + 1, "++") || c.is(j + 1, "--") || (start > 0 && (c.is(start - 1, "++") || c.is(start - 1, "--"))))
        continue;
      // So does a whole argument for an `out` or `inout` parameter: the call writes it back.
      if (writtenBackArgument(declarations, start, j)) continue;
      std::string base;
      for (size_t k = start; k + 1 < j; ++k) base += text(k);
      const std::string elements = c.str(j);
      std::vector<std::string> parts;
      for (size_t at = 0; at < elements.size();) {
        const size_t next = elements.find('_', at + 1);
        parts.push_back(base + "." + elements.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next == std::string::npos ? elements.size() : next;
      }
      std::string text = matrixSwizzleScalar(c, declarations, start) + std::to_string(parts.size()) + "(";
      for (size_t k = 0; k < parts.size(); ++k) text += (k ? ", " : "") + parts[k];
      edits_.push_back({c[start].begin, c[j].end, text + ")"});
    }
  }

  // The width of a vector type name (`float3`: 3), 0 for anything else.
  static size_t vectorWidth(const std::string& type) {
    static const char* const scalars[] = {"float", "half", "int", "uint", "bool", "double"};
    for (const char* scalar : scalars) {
      const size_t n = std::char_traits<char>::length(scalar);
      if (type.size() == n + 1 && type.compare(0, n, scalar) == 0 && type[n] >= '2' && type[n] <= '4')
        return size_t(type[n] - '0');
    }
    return 0;
  }

  // The scalars of a vector or matrix type name (`float3`: 3, `int3x2`: 6), 0 for anything else.
  static size_t scalarCount(const std::string& type) {
    unsigned rows = 0, columns = 0;
    bool matrix = false;
    if (!shapeOf(type, rows, columns, matrix) || rows * columns < 2) return 0;
    return rows * columns;
  }

  // An array of vectors or matrices initialised from a flat list of scalars (`float2 p[2] = {0, 1,
  // 1, 0};`, `int2x2 m[2] = {...8 values}`, which the platform compiler takes) gets the list grouped
  // by element: `{{0, 1}, {1, 0}}` (a matrix's values row after row).
  void groupFlatInitialisers() {
    const TTokens& c = code_;
    for (size_t e = 4; e + 1 < c.size(); ++e) {
      if (!c.is(e, "=") || !c.is(e + 1, "{") || !c.is(e - 1, "]") || movedToken_[e]) continue;
      const size_t open = c.match(e - 1), close = c.match(e + 1);
      if (open == npos || close == npos || open < 2 || !c.isIdentifier(open - 1)) continue;
      const size_t width = scalarCount(c.str(open - 2));
      if (width == 0) continue;
      std::vector<std::pair<size_t, size_t>> items;  // first and last token of each item
      bool flat = true;
      for (size_t k = e + 2, from = k; k <= close && flat; ++k) {
        if (c.is(k, "{")) flat = false;
        if (c.is(k, "(") || c.is(k, "[")) k = c.match(k);
        if (k == close || c.is(k, ",")) {
          if (k > from) items.push_back({from, k - 1});
          from = k + 1;
        }
      }
      const bool sized = open + 2 == e - 1 && c[open + 1].kind == TokenKind::Number;
      if (!flat || items.empty() || items.size() % width != 0 || items.size() == width ||
          (sized && std::to_string(items.size() / width) != c.str(open + 1)))
        continue;
      for (size_t g = 0; g < items.size(); g += width) {
        edits_.push_back({c[items[g].first].begin, c[items[g].first].begin, "{"});
        edits_.push_back({c[items[g + width - 1].second].end, c[items[g + width - 1].second].end, "}"});
      }
    }
  }

  // A cast as the target of an assignment (`(float3)color *= w;`, which the platform compiler
  // takes as a write of those components) becomes a swizzle: `color.xyz *= w;`.
  void assignThroughCasts() {
    const TTokens& c = code_;
    static const char* const swizzles[] = {"", ".x", ".xy", ".xyz", ".xyzw"};
    for (size_t p = 1; p + 4 < c.size(); ++p) {
      if (!c.is(p, "(") || !(c.is(p - 1, ";") || c.is(p - 1, "{") || c.is(p - 1, "}")) || !c.is(p + 2, ")") ||
          !c.isIdentifier(p + 3))
        continue;
      const size_t width = vectorWidth(c.str(p + 1));
      const size_t op = p + 4;
      const bool assigns = c.is(op, "=") || c.is(op, "+=") || c.is(op, "-=") || c.is(op, "*=") || c.is(op, "/=");
      if (width == 0 || !assigns) continue;
      edits_.push_back(blankEdit(c.text(), c[p].begin, c[p + 2].end));
      edits_.push_back({c[p + 3].end, c[p + 3].end, swizzles[width]});
    }
  }

  // The token after the statement starting at `s` ends (a braced block or up to its ';').
  size_t statementEnd(size_t s) const {
    const TTokens& c = code_;
    if (c.is(s, "{")) return c.match(s);
    for (size_t k = s; k < c.size(); ++k) {
      if (c.is(k, "(") || c.is(k, "[")) k = c.match(k);
      if (c.is(k, ";")) return k;
    }
    return npos;
  }

  // The old `for` scope rule: a variable declared in a `for` header and used after the loop (the
  // platform compiler accepts it with a warning) is declared in front of the loop instead.
  void hoistForVariables() {
    const TTokens& c = code_;
    std::set<std::pair<size_t, std::string>> hoisted;  // (enclosing block's end, name)
    for (size_t f = 0; f + 4 < c.size(); ++f) {
      if (!c.is(f, "for") || !c.is(f + 1, "(") || !c.isIdentifier(f + 2) || !c.isIdentifier(f + 3) || !c.is(f + 4, "="))
        continue;
      const std::string name = c.str(f + 3);
      const size_t end = statementEnd(c.match(f + 1) + 1);
      if (end == npos) continue;
      size_t blockEnd = end + 1;
      for (; blockEnd < c.size() && !c.is(blockEnd, "}"); ++blockEnd)
        if (c.is(blockEnd, "{")) blockEnd = c.match(blockEnd);
      bool used = false;
      for (size_t k = end + 1; k < blockEnd && !used; ++k) used = c.is(k, name.c_str());
      // Only a loop that is a statement of its own block can have a declaration put in front.
      if (!used || !(f == 0 || c.is(f - 1, ";") || c.is(f - 1, "{") || c.is(f - 1, "}"))) continue;
      if (hoisted.insert({blockEnd, name}).second)
        edits_.push_back({c[f].begin, c[f].begin, c.str(f + 2) + " " + text(f + 3) + "; "});
      edits_.push_back(blankEdit(c.text(), c[f + 2].begin, c[f + 2].end));
    }
  }

  // Globals the entry writes (the platform compiler gives the function a local copy of a uniform
  // it writes, initialised from the constant): `T name = name;` at the start of the entry's body.
  void copyWrittenGlobals() {
    if (entry_.bodyClose == npos) return;
    const TTokens& c = code_;
    std::set<std::string> written, declared, parameters;
    for (size_t i = entry_.paramsOpen; i < entry_.bodyOpen; ++i)
      if (c.isIdentifier(i)) parameters.insert(c.str(i));
    for (size_t i = entry_.bodyOpen + 1; i < entry_.bodyClose; ++i) {
      if (!c.isIdentifier(i) || c.is(i - 1, ".")) continue;
      const std::string word = c.str(i);
      if (c.isIdentifier(i - 1) && !c.is(i - 1, "return") && !c.is(i - 1, "else") && !c.is(i - 1, "do") &&
          !c.is(i - 1, "case"))
        declared.insert(word);
      size_t k = i + 1;
      while (k < entry_.bodyClose && (c.is(k, ".") || c.is(k, "["))) k = c.is(k, "[") ? c.match(k) + 1 : k + 2;
      const bool assigns = c.is(k, "=") || c.is(k, "+=") || c.is(k, "-=") || c.is(k, "*=") || c.is(k, "/=") ||
                           c.is(k, "%=") || c.is(k, "++") || c.is(k, "--");
      if (assigns || c.is(i - 1, "++") || c.is(i - 1, "--")) written.insert(word);
    }
    std::string copies;
    for (const TDeclaration& d : globals_)
      if (d.copyable && written.count(d.name) && !declared.count(d.name) && !parameters.count(d.name) &&
          copies.find(" " + d.name + " = ") == std::string::npos)
        copies += " " + d.type + " " + d.name + d.array + " = " + d.name + ";";
    // So does a moved parameter it writes (a parameter is the entry's own copy).
    for (const TMovedParameter& m : moved_)
      if (written.count(m.name) && !declared.count(m.name))
        copies += " " + m.type + " " + m.global + m.array + " = " + m.global + ";";
    if (!copies.empty()) edits_.push_back({c[entry_.bodyOpen].end, c[entry_.bodyOpen].end, copies});
  }

  // Each `: register([stage,] cN)` clause: read for the stage compiled, then blanked.
  void readConstantRegisters(std::map<std::string, unsigned>& registers) {
    const TTokens& c = code_;
    for (size_t r = 1; r + 1 < c.size(); ++r) {
      std::string stage, reg;
      const size_t close = constantRegisterClause(r, stage, reg);
      if (close == npos) continue;
      // The declared name: back over other register clauses, semantics and an array size.
      size_t p = r - 2;
      while (p != npos && p > 0) {
        if (c.is(p, ")") && c.match(p) >= 3 && c.is(c.match(p) - 1, "register") && c.is(c.match(p) - 2, ":")) {
          p = c.match(p) - 3;
        } else if (c.isIdentifier(p) && c.is(p - 1, ":")) {
          p -= 2;
        } else if (c.is(p, "]") && c.match(p) != npos && c.match(p) > 0) {
          p = c.match(p) - 1;
        } else {
          break;
        }
      }
      if (c.isIdentifier(p) && (stage.empty() || (stage[0] == 'p' || stage[0] == 'P') == pixel_))
        registers[text(p)] = unsigned(std::stoul(reg.substr(1)));
      // A moved parameter's clause goes with the parameter's own tokens.
      if (!movedToken_[r]) edits_.push_back(blankEdit(c.text(), c[r - 1].begin, c[close].end));
    }
  }

  static constexpr int errorKindSyntax = 0, errorKindRedefinition = 1;

  const std::string& original_;
  const TTokens all_;
  const std::string entryName_;
  bool pixel_;
  size_t orderConflict_;
  TEntry entry_;
  TTokens code_;
  std::vector<TEdit> edits_;
  std::set<std::string> structs_;
  std::map<std::string, std::string> typedefs_;
  std::vector<TDeclaration> globals_;
  std::vector<TMovedParameter> moved_;
  std::map<size_t, std::string> renamed_;  // code token -> the name the front end reads there
  std::vector<bool> movedToken_;           // by code token: part of a moved parameter
  std::pair<size_t, int> syntaxError_{npos, errorKindSyntax};
};

}  // namespace

bool prepareSource(const std::string& source, const std::string& preprocessed, const std::string& entry, bool pixel,
                   TPreparedSource& out, std::string& error) {
  size_t orderConflict = npos;
  const std::string text = declareOneVectorArraysAsScalars(declareMatrixOrders(preprocessed, orderConflict));
  if (!Steps(source, text, entry, pixel, orderConflict).run(out, error)) return false;
  out.text = initialiseStaticsInEntry(
      declareSamplersByKind(rewriteIntegerTypes(castToMatricesFromFloats(std::move(out.text)))), entry);
  return true;
}

}  // namespace Hlsl
}  // namespace Driver3D
