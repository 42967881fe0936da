// HLSL -> Direct3D 9 shader assembly compiler.
//
// The platform's own HLSL compiler is not available, so the backend compiles the shading
// language's HLSL with this layer: glslang's HLSL front end (DX9 compatible: sampler2D + tex2D,
// overloads, structs) -> SPIR-V -> the SPIR-V optimiser (inline, legalise, fold: the program
// becomes straight-line code) -> the SPIR-V to Direct3D 9 assembly translator
// (spirv_to_d3d9.h) -> an optional assembly check (the platform's D3DXAssembleShader, installed
// by the platform world through setAssemblyCheck).
//
// The source goes through the front end's preprocessor first; the source steps
// (source_checks.h) then work on its tokens: effect-file syntax (annotations, techniques and
// passes, sampler-state bodies, string and texture globals) is skipped, and legacy forms the
// platform compiler takes are rewritten. The compile runs on a worker thread with a stack of its
// own (compile_thread.h): the front end recurses once per bracket level.
//
// A fixed preamble of extra overloads is compiled in front of the source so that calls the
// platform compiler accepts with implicit conversions also compile here:
//   float4 toSeparateAlpha(float3, float3)   (truncates the alpha argument to its x)
//   float4 toVector4(float1)                  (replicates the value)
//
// The constant table lists float constants only (integer and bool constants, which no caller
// can set, keep the value they are declared with: integer_types.h).
//
// Errors have the platform compiler's form "memory(line,col): error XNNNN: message" (the entry
// point's position for limits), with these codes for programs the profile cannot run; the
// shading language falls back to a simpler material on the ones marked * (vertex programs:
// on X4502 only):
//   X4500 *  two inputs bound to the same register (overlapping register semantics)
//   X4502 *  a semantic the profile cannot take, as input or output (a pixel program reading
//            POSITION or FOG, TEXCOORD8 (ps_1_4: TEXCOORD6), COLOR2, a vertex output TEXCOORD8);
//            pixel inputs that are never read are ignored
//   X4507 *  constant registers exceeded (uniforms + literal registers: vs_1_1 256, ps_2_0 32,
//            ps_1_4 8), a ps_1_4 literal outside [-1, 1], sampler registers exceeded (16; ps_1_4
//            texture stages 0-5)
//   X4510 *  temporary registers exceeded (vs_1_1 and ps_2_0 12, ps_1_4 6)
//   X5500 *  texture limits: ps_2_0 texture instruction slots (32) or dependent-read depth (4);
//            ps_1_4 more than 6 texture instructions in a phase, a stage read twice in one
//            phase (a stage read at a computed coordinate takes its other reads in the first
//            phase), a colour register read in the first phase, the alpha of a first-phase
//            result used in the second, a projective read of a computed coordinate, a read
//            at a coordinate that depends on another computed-coordinate read
//   X5608 *  arithmetic instruction slots exceeded (ps_2_0 64; ps_1_4 8 per phase; vs_1_1 128
//            slots in all), or a program of more than 8192 SPIR-V instructions once its loops are
//            unrolled and its calls inlined (compile_limits.h), refused before the optimiser
//   X4532    an operation the profile's instruction set lacks (texture reads in vs_1_1; in
//            ps_1_4 reciprocal, square root, normalize, pow, exp, log, frac, division, and the
//            fourth component of a texture coordinate)
//   X3000    syntax and unsupported constructs (front-end messages, with their source line),
//            brackets nested more than 4096 deep, structures and arrays nested more than 1024
//            deep and expressions of more than 4096 operators (compile_limits.h), an
//            `#include`, a constant struct holding samplers beside numbers, a generic sampler
//            read as two kinds, and an entry that reads what only an effect gives (a `string`, a
//            `texture` object),
//   X3025    a write through a swizzle that names a component twice,
//   X3500    a non-literal array index in a pixel program, X3511 flow control that is not
//            flattened, a loop whose trip count is not a constant or passes 1024, a loop with
//            `break` or `continue`, X3501 no entry point,
//            X4000 a pixel program that writes no colour,
//   X5000    the assembly check refused the text (the assembler's message follows).
// Setting the environment variable MORVANE_HLSL_PASSES prints the translator's program after
// each of its passes on stderr (`hlslc --passes`).
//
// Macros and the constant table are the driver interface's own types (driver3d/shader_types.h).
#pragma once

#include "driver3d/shader_types.h"

#include <string>
#include <vector>

namespace Driver3D {
namespace Hlsl {

struct TCompiledShader {
  std::string assembly;               // Direct3D 9 shader assembly, one instruction a line
  TShaderConstants constants;         // float constants: name -> (first register, rows), up to
                                      // the last register read; a struct is one entry
  std::vector<std::string> samplers;  // sampler names by sampler register, "" for gaps
  unsigned arithmeticSlots = 0;
  unsigned textureSlots = 0;
  unsigned temporaries = 0;
};

// Checks an assembly text (the platform world installs D3DXAssembleShader here). Returns false
// with the assembler's message when the text does not assemble.
using AssemblyCheck = bool (*)(const std::string& assembly, std::string& error);

// Installs (or, with nullptr, removes) the check run on every compiled program.
void setAssemblyCheck(AssemblyCheck check);
// The check installed (nullptr: none).
AssemblyCheck getAssemblyCheck();

// The macros the backend passes for a profile: DIRECT3D, VS_1_1 and PS_2_0 or PS_1_4 (all "1").
TShaderMacros defaultMacros(const std::string& profile);

// Compiles `source` (entry point `entry`) for "vs_1_1", "ps_2_0" or "ps_1_4" (names in any case).
// ps_1_4 programs read a whole texture coordinate with "texcrd rN.xyz, tK", sample with
// "texld rN, tK" (projective: "tK_dw.xyw") and leave the colour in r0; texld rN reads stage N, so
// the sampler names are indexed by stage.
// Returns false with `error` set when the source does not compile or does not fit the profile.
bool compile(const std::string& source, const TShaderMacros& macros, const std::string& entry,
             const std::string& profile, TCompiledShader& out, std::string& error);

// The front end alone, as compile() runs it on a program after the source steps: parses `text`
// (the preamble in front) for the pixel or the vertex stage with entry point `entry`, on the
// caller's thread. Returns false with the front end's errors in the platform's form.
bool parseWithFrontEnd(const std::string& text, const std::string& entry, bool pixel, std::string& error);

}  // namespace Hlsl
}  // namespace Driver3D
