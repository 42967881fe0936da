// Source-level steps between the front end's preprocessor and its parser, all on one token
// stream (source_tokens.h) of the preprocessed source, with edits written back by token
// position so that every line stays where it was and error positions stay the caller's:
// - every matrix constant gets its order written (matrix_orders.h); a declaration contradicting
//   its typedef's order is refused (X3000);
// - effect-file syntax is skipped (effect_syntax.h); an entry that reads a string or texture
//   object only an effect could give is refused (X3000);
// - refusals, with the platform compiler's codes, words and positions, of constructs the front
//   end refuses in words of its own or takes: unbalanced brackets, `++`/`--` of
//   a parenthesised expression or of a step's value (`a-- --`, X3025), entry parameters without a name or with two
//   types, a global's name followed by what no declarator takes (`float4 A[3] A`, a body without a parameter
//   list), a step of a literal or of a name declared `const` (X3025), globals declared again with another type
//   (X3003), a call of an intrinsic none of the profiles computes (`noise`, `ddx`, the bit
//   intrinsics ...) without a definition of that name, naming what it needs (X4532), expressions
//   too long and writes through repeating swizzles (expression_checks.h), a generic sampler read
//   as two kinds (sampler_kinds.h);
// - `uniform` parameters of the entry become globals declared in front of it under names of
//   their own, which the entry's body reads (a parameter shadows a global of its name there);
//   the constant table lists them as "$" + the parameter's name, as the platform compiler does;
// - rewrites of constructs the front end mistranslates: `x._11_22_33` (a matrix swizzle of
//   several elements) becomes `float3(x._11, x._22, x._33)`; a variable declared in a `for`
//   header and used after the loop (the old scope rule) is declared in front of the loop;
//   globals the entry writes get a local copy at the start of its body (`T name = name;`),
//   as the platform compiler gives them; `: register(cN)` clauses are blanked (the translator
//   places constants itself) after being read;
// - a sampler parameter of the entry is a constant with or without `uniform`;
// - then, on the edited text: casts to matrices (matrix_casts.h), integer and bool types
//   (integer_types.h), generic samplers (sampler_kinds.h), static initialisers
//   (static_initialisers.h).
#pragma once

#include "driver3d/shader_error_source.h"

#include <map>
#include <string>
#include <vector>

namespace Driver3D {
namespace Hlsl {

struct TPreparedSource {
  std::string text;                       // for the front end: the preprocessed source, edited
  std::vector<std::string> samplerOrder;  // sampler names in declaration order
  // Constant registers bound explicitly for the stage (`: register(cN)`, or `register(vs, cN)`
  // / `register(ps, cN)` with any profile name of the stage), by name.
  std::map<std::string, unsigned> constantRegisters;
  std::string entryPosition = textSourcePosition(1, 1);  // the entry's definition, where limits are reported
  // The globals made of the entry's `uniform` parameters -> their names in the constant table.
  std::map<std::string, std::string> tableNames;
  // Each name called (followed by `(`) -> the position of its first call: where the translator's
  // refusal of an intrinsic is reported.
  std::map<std::string, std::string> firstCalls;
};

// `preprocessed` is `source` after the front end's preprocessor (lines kept); positions in errors
// are those of `source`. Returns false with the error in the platform compiler's form.
bool prepareSource(const std::string& source, const std::string& preprocessed, const std::string& entry, bool pixel,
                   TPreparedSource& out, std::string& error);

}  // namespace Hlsl
}  // namespace Driver3D
