// SPIR-V -> Direct3D 9 shader assembly translator.
//
// Takes the optimised SPIR-V of one HLSL entry point (a single straight-line block after
// inlining and legalisation) and writes Direct3D 9 shader assembly for vs_1_1, ps_2_0 or ps_1_4:
// inputs and outputs are bound by their HLSL semantics, the `$Global` block's members get
// constant registers in declaration order (members the code never reads get none), samplers get
// sampler registers in declaration order, literals become `def` constants after the uniforms.
// The output keeps the limits and rules of the profile's table (d3d9_profile.h); a program that
// cannot fit fails with a limit code (see hlsl_compiler.h for the table of codes).
//
// The translation is a list of passes (translate_passes.h). With the environment variable
// MORVANE_HLSL_PASSES set, the program is printed on stderr after every pass.
#pragma once

#include "driver3d/shader_types.h"
#include "hlsl/one_wide_types.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Driver3D {
namespace Hlsl {

struct TTranslation {
  std::string assembly;
  TShaderConstants constants;         // float constants: name -> (first register, rows)
  std::vector<std::string> samplers;  // indexed by sampler register; "" for gaps
  unsigned arithmeticSlots = 0;       // vertex programs: all instruction slots
  unsigned textureSlots = 0;
  unsigned temporaries = 0;
};

// A translation failure: the compiler error code ("X5608", ...) and its message.
struct TTranslateError {
  std::string code;
  std::string message;
};

// What the source says that SPIR-V does not keep.
struct TSourceFacts {
  // Sampler names in their declaration order (SPIR-V keeps only the order of first use):
  // samplers get registers in that order, names not listed after them.
  std::vector<std::string> samplerOrder;
  // Constant registers bound explicitly for this stage, by name; the others take the lowest free
  // registers in declaration order.
  std::map<std::string, unsigned> constantRegisters;
  // Constant struct members that were matrices of one row or one column laid out one element per
  // register (the module has them as vectors).
  TElementPerRegister elementPerRegister;
};

// Translates `spirv` for `profile` ("vs_1_1", "ps_2_0" or "ps_1_4"). Returns false and fills `error` when
// the program uses something the profile cannot do or exceeds one of its limits.
bool translateSpirv(const std::vector<uint32_t>& spirv, const std::string& profile, const TSourceFacts& facts,
                    TTranslation& out, TTranslateError& error);

}  // namespace Hlsl
}  // namespace Driver3D
