// The declarations of a program as the source rewrites read them: every declarator (globals,
// struct members, function parameters, locals) with its type, qualifiers, array size and
// initialiser, and every function with its return type and parameters. Read from a token stream
// (source_tokens.h) without directives; malformed text gives fewer declarations, never a failure.
// A type is read as one word: `vector<int, 3>` is "int3", `matrix<float, 1, 3>` is "float1x3",
// `vector` and `matrix` alone "float4" and "float4x4", a typedef's name its type's word.
#pragma once

#include "hlsl/source_tokens.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Driver3D {
namespace Hlsl {

enum class DeclarationPlace { Global, Member, Parameter, Local };

struct TDeclarator {
  DeclarationPlace place = DeclarationPlace::Global;
  size_t function = TTokens::npos;   // index into TDeclarations::functions (parameters and locals)
  size_t statement = TTokens::npos;  // the declaration's first token (its first qualifier)
  size_t typeBegin = TTokens::npos;  // the type's tokens [typeBegin, typeEnd)
  size_t typeEnd = TTokens::npos;
  std::string type;                // as one word (see above); "struct" for an unnamed struct
  std::vector<size_t> qualifiers;  // qualifier tokens before the type
  bool isStatic = false, isConst = false;
  size_t name = TTokens::npos;
  size_t arrayOpen = TTokens::npos;  // the '[' after the name
  size_t initBegin = TTokens::npos;  // the initialiser's tokens [initBegin, initEnd), after its '='
  size_t initEnd = TTokens::npos;
  size_t end = TTokens::npos;  // the ',', ';' or ')' that ends the declarator
};

struct TFunction {
  size_t typeBegin = TTokens::npos;
  size_t name = TTokens::npos;
  size_t paramsOpen = TTokens::npos, paramsClose = TTokens::npos;
  size_t bodyOpen = TTokens::npos, bodyClose = TTokens::npos;  // npos for a prototype
  std::vector<size_t> parameters;                              // indices into TDeclarations::declarators
};

struct TDeclarations {
  std::vector<TDeclarator> declarators;  // in the order of their names
  std::vector<TFunction> functions;
  std::set<std::string> structs;
  std::map<std::string, std::string> typedefs;        // name -> type word
  std::map<std::string, std::vector<size_t>> byName;  // declarators (not members) by name, in order
  std::map<std::string, std::vector<size_t>> functionsByName;

  // The declarator the name at `token` refers to (not a member): the one it names where it is
  // declared, a parameter or local of the function around it declared before it, else a global
  // declared before it; npos when none.
  size_t resolve(const TTokens& tokens, size_t token) const;
};

TDeclarations readDeclarations(const TTokens& tokens);

// The numeric type at token `i` (a type word, `vector`/`matrix` with or without template
// arguments, a typedef of a numeric type): its word and the token after it, npos when none.
size_t numericTypeAt(const TTokens& tokens, size_t i, const TDeclarations& declarations, std::string& word);
// Whether some function of the program called `name` with `count` parameters takes the one at
// `index` as `out` or `inout`: a call of it writes that argument back.
bool writesBack(const TTokens& tokens, const TDeclarations& declarations, const std::string& name, size_t count,
                size_t index);
// A scalar type word: bool, int, uint, dword, half, float, double and the min-precision types.
bool isScalarType(const std::string& word);
// The scalar of a numeric type word ("float" for "float3x4", "int" for "int2"), "" for others.
std::string scalarOf(const std::string& type);
// Rows and columns of a numeric type word: a scalar 1x1, a vector Nx1 (rows = its size), a matrix RxC.
bool shapeOf(const std::string& type, unsigned& rows, unsigned& columns, bool& matrix);
// A matrix type word: `float4x3`, `int1x2` and the other scalars' matrices.
bool isMatrixType(const std::string& type);
// Words that name a sampler: sampler, sampler1D/2D/3D/CUBE, SamplerState.
bool isSamplerType(const std::string& word);

// A token stream of `text` without its directives.
TTokens codeTokens(const TTokens& all);

}  // namespace Hlsl
}  // namespace Driver3D
