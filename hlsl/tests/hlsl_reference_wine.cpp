// Random programs from fixed seeds drawn on the device (Wine) in every profile they fit, with
// their constants as literals and as uniform inputs, and compared with the reference evaluator:
// a table of seed ranges, each with the forms its programs are written in.
#define NOMINMAX
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <cstdio>

#include "hlsl/hlsl_assemble_check.h"
#include "hlsl/tests/reference_draw_wine.h"
#include "tests/wine_check.h"

using namespace HlslReference;

namespace {

ReferenceDevice* g_device = nullptr;

struct SeedRange {
  uint32_t first;
  unsigned count;
  uint64_t forms;
};

const uint64_t kDrawnForms = kAllForms & ~(kOneWide | kMatrixSwizzleWrites | kIntegerProducts);
const SeedRange kSeedRanges[] = {
    {1000, 60, kDrawnForms},
    {2000, 30, kIntegers | kStatements},
    {3000, 30, kMatrices | kIntegers},
    {4000, 30, kBools | kDivision},
    {5000, 30, kHelpers | kStatements | kMatrices},
    {6000, 30, kDivision | kIntegers | kBools},
    {7000, 40, kBools | kMatrices | kStatements | kHelpers | kUnitConstants},
    {108000, 30, kOneWide | kBools | kStatements | kHelpers},
    {109000, 30, kMatrixSwizzleWrites | kMatrices | kStatements | kIntegers},
    {200100, 40, kIntegerProducts | kIntegers | kBools | kMatrices | kDivision | kStatements | kHelpers},
    // A negated comparison read as a condition and as an integer in a product's vector (904712).
    {904700, 20, kAllForms},
    {920000, 40, kIntegers | kMatrices | kStatements | kOneWide | kMatrixSwizzleWrites},
    {925280, 20, kIntegers | kMatrices | kStatements | kOneWide | kMatrixSwizzleWrites},
    {910040, 40, kOneWide | kMatrices},
    // A product of a vector and a constant matrix with a row of zeros, folded (911450).
    {911440, 20, kAllForms},
    // Products given whole to mul beside a bool literal (950593) and under a sign (959269).
    {950590, 10, kAllForms},
    {959260, 10, kAllForms},
    // A float product beside an integer constructor given whole to mul (995733).
    {995730, 10, kAllForms},
    // A selection of an integer matrix element and an int literal, divided (943806).
    {943800, 10, kAllForms},
    // atan2 of a negative zero (a ceiling of a small negative value) and a negative x (4702909).
    {4702900, 10, kEveryForm},
    // Forms added later, each beside the first ones: if/else, while, do, ++ --, early returns;
    // operators with only the brackets precedence needs (a bool matrix cast right after `return`,
    // 3300075); integers divided by reals and cut vectors; static globals; helpers calling helpers
    // and out/inout parameters; arrays at constant and loop indices; matrix uniforms.
    {3300000, 15, kAllForms | kControl},
    {3300064, 15, kAllForms | kBare},
    {3300000, 15, kAllForms | kConversions},
    {3300000, 15, kAllForms | kStaticGlobals},
    {3300000, 15, kAllForms | kCalls},
    {3400301, 15, kAllForms | kArrays},
    {3450000, 15, kAllForms | kMatrixUniforms},
    // Loops left by break and continue; the intrinsics built later (a one-wide product divided by
    // tanh, 3410098).
    {3400000, 40, kAllForms | kControl | kBreakContinue},
    {3410090, 10, kAllForms | kMoreIntrinsics},
    // Nested structures copied whole and given to and returned by helpers; uniform arrays at
    // constant and loop indices; wide and tiny values with exp, exp2 and log; texture reads (with
    // ps_1_4's unit constants too, so that its phases draw them); every form but one-wide types;
    // every form (arrays of one-wide types initialised by constructors, steps of matrix swizzles).
    {3670000, 15, kAllForms | kStructures},
    {3680000, 15, kAllForms | kUniformArrays},
    {3700000, 15, kAllForms | kWideValues},
    {3740000, 15, kAllForms | kTextures},
    {3690000, 15, kAllForms | kUnitConstants | kTextures},
    {3640075, 15, kEveryForm & ~kOneWide},
    {3900000, 15, kEveryForm},
    // The closing forms, each beside the first ones: == and != of bools; switch; break ending a
    // loop's body; counters stepped in the body; a counter's condition beside a run-time one;
    // initialiser lists; isinf, isfinite, faceforward, pow and values at float32's limits;
    // tex2Dproj and tex2Dbias; pixel inputs with semantics; then all of them with every form.
    {9100150, 10, kAllForms | kControl | kBoolComparisons},
    {9200330, 10, kAllForms | kControl | kSwitch},
    {9300000, 10, kAllForms | kControl | kUnconditionalBreak},
    {9400000, 10, kAllForms | kControl | kBreakContinue | kCounterSteps},
    {9500000, 10, kAllForms | kControl | kBreakContinue | kMixedConditions},
    {9600140, 10, kAllForms | kInitialiserLists},
    {9700190, 10, kAllForms | kLimitValues},
    {9800070, 10, kAllForms | kTextures | kTextureForms},
    {9950000, 10, kAllForms | kSemantics},
    {9900250, 10, kEveryForm | kClosingForms},
    // The forms of the 64-bit flags, each beside the first ones: texCUBE (with ps_1_4's unit
    // constants, so that its phases draw the reads too); vertex inputs read by vs_1_1.
    {40000110, 10, kAllForms | kUnitConstants | kCubeTextures},
    {40000020, 10, kAllForms | kVertexInputs},
    // A selection by two lanes of a constant bool2x1, one of them read (38000651); vs_1_1 programs
    // past its temporaries until each value is computed at its first reader (38201733, 38300543).
    {38000650, 3, kEveryForm | kClosingForms | kUnitConstants | kCubeTextures},
    {38201733, 2,
     kAllForms | kControl | kSwitch | kBreakContinue | kUnconditionalBreak | kCounterSteps | kMixedConditions},
    {38300542, 3, kAllForms | kUnitConstants | kControl | kSwitch},
    // ps_1_4 programs whose value is a constant once the element every path into a join leaves
    // alike (41200480) and abs of a constant (41301536) fold.
    {41200480, 1,
     kAllForms | kControl | kSwitch | kBreakContinue | kUnconditionalBreak | kCounterSteps | kMixedConditions},
    {41301536, 1, kAllForms | kUnitConstants | kControl | kSwitch},
    // A constant product per component of a matrix of integers and a float matrix (42300227) and
    // the negation of a selection between integers chosen at once (43301526) hold integers only
    // where their operands do.
    {42300227, 1, kAllForms | kUnitConstants | kControl | kSwitch},
    {43301526, 1, kAllForms | kUnitConstants | kControl | kSwitch},
    // A negated component times another component of one constant, compared with 0 by the device
    // (45201252); modf's out argument read in a case after another case wrote it (45000364).
    {45201252, 1,
     kAllForms | kControl | kSwitch | kBreakContinue | kUnconditionalBreak | kCounterSteps | kMixedConditions},
    {45000364, 1, kEveryForm | kClosingForms | kUnitConstants | kCubeTextures},
    // A do/while loop whose nested loop lies in `if`s reading a flag, in the plain form (46200223);
    // ldexp by a literal exponent of 380, whose exp2 is a constant no register holds in the literal
    // form, computed in the input form (46401226).
    {46200223, 1,
     kAllForms | kControl | kSwitch | kBreakContinue | kUnconditionalBreak | kCounterSteps | kMixedConditions},
    {46401226, 1, kAllForms | kMoreIntrinsics | kWideValues | kLimitValues},
    // A lane of a comparison of vectors whose other lane is undefined, computed from constants
    // (47201957: a cmp of constants took ps_1_4 past a phase's 8 instructions).
    {47201957, 1,
     kAllForms | kControl | kSwitch | kBreakContinue | kUnconditionalBreak | kCounterSteps | kMixedConditions},
};

// Written programs of f() over U[0] = (0.75, -0.5, 0.25, -0.875), U[1] = (1, -1, 0, 1), with their
// values.
struct Written {
  const char* f;
  std::array<float, 4> value;
};
const Written kWritten[] = {
    // abs, min and max of int and uint values.
    {"float4 f() { int i = (int)U[1].y; uint u = (uint)U[1].x;"
     " return float4(abs(i), abs(int2(i, -5)).y, min(u, 0u), max(u, 2u)); }",
     {1, 5, 0, 2}},
    // Comparisons shuffled before they select, alone and beside a bool vector.
    {"float4 f() { bool2 c = U[0].xy < U[1].xy; float2 v = c.yx ? U[0].zw : U[1].zw;"
     " return float4(v, (U[0].xyz == U[0].y).zy ? float2(1, 2) : float2(3, 4)); }",
     {0, -0.875f, 3, 2}},
    {"float4 f() { bool3 c = U[0].xyz > 0; bool2 d = bool2(U[1].w, 0); return bool4(c.yx, d.yx) ? U[0] : U[1]; }",
     {1, -0.5f, 0, -0.875f}},
    // Components written into comparisons' bool vectors.
    {"float4 f() { bool2 c = U[0].xy > 0; c[0] = U[1].y > 0; bool3 d = U[0].xyz < 1; d.y = false;"
     " return float4(c, d.xy); }",
     {0, 0, 1, 0}},
    // A bool matrix cast right after `return` (the preprocessed text reads `return(bool2x2)`).
    {"bool2x2 h(float2x2 m) { return (bool2x2)(m * 2); }"
     " float4 f() { bool2x2 b = h(float2x2(U[1])); return float4(b[0], b[1]); }",
     {1, 1, 0, 1}},
};

void runWritten() {
  ReferenceDevice& device = *g_device;
  for (const Written& w : kWritten) {
    Printed printed;
    printed.source = std::string("float4 U[2];\n") + w.f + "\n";
    for (const ProfileInfo& p : profiles()) {
      if (p.profile == Profile::Ps14) continue;  // beyond ps_1_4's instructions
      const Drawn d = device.draw(printed, p);
      WineCheck::check(d.drawn && agrees(d.value, w.value),
                       std::string(p.name) + " " + w.f + " - " +
                           (d.drawn ? "drawn " + showValue(d.value) + " expected " + showValue(w.value) : d.error));
    }
  }
}

}  // namespace

int main() {
  Driver3D::Hlsl::installD3DXAssemblyCheck();
  ReferenceDevice device;
  g_device = &device;
  if (!device.open()) {
    std::printf("FAILED: no Direct3D 9 device with a float target\n");
    device.close();
    return 1;
  }
  runWritten();
  for (const SeedRange& range : kSeedRanges) {
    unsigned drawn = 0, overLimit = 0;
    std::array<unsigned, 3> drawnIn{};
    for (uint32_t seed = range.first; seed < range.first + range.count; ++seed) {
      const Generated g = generate(seed, range.forms);
      const std::string name = "seed " + std::to_string(seed) + " forms " + std::to_string(range.forms);
      if (!g.outcome.ok) {
        WineCheck::check(false, name + " - no program with a reference value");
        continue;
      }
      const ProgramResult r = checkProgram(device, g.program, g.outcome);
      drawn += r.drawn;
      for (size_t i = 0; i < drawnIn.size(); ++i) drawnIn[i] += r.drawnIn[i];
      overLimit += r.overLimit;
      std::string faults;
      for (const Fault& f : r.faults) faults += "\n" + f.text;
      WineCheck::check(r.faults.empty() && r.drawn > 0, name + (r.drawn ? "" : " - drawn nowhere") + faults);
    }
    std::printf("seeds %u-%u forms %llu: %u drawn (vs_1_1 %u, ps_2_0 %u, ps_1_4 %u), %u over a profile's limits\n",
                range.first, range.first + range.count - 1, (unsigned long long)range.forms, drawn, drawnIn[0],
                drawnIn[1], drawnIn[2], overLimit);
  }
  device.close();
  return WineCheck::finish();
}
