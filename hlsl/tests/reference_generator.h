// Random program trees from a seed for the reference checks: locals of every element kind and
// shape, constants, inputs, casts, constructors, operators, compound assignments on variables,
// elements, rows, swizzles and structure members, loops of constant bounds, helper functions and
// the intrinsics the evaluator knows. A tree the evaluator gives no value (see reference_eval.h)
// is dropped and another drawn from the same stream, so a seed always gives the same program.
#pragma once

#include <cstdint>

#include "hlsl/tests/reference_eval.h"
#include "hlsl/tests/reference_tree.h"

namespace HlslReference {

// The forms a generator may write, as flags (64 of them: every flag keeps its bit as flags are added).
enum Form : uint64_t {
  kIntegers = 1u << 0,             // int and uint values, integer division and remainders
  kBools = 1u << 1,                // bool values, comparisons, && || !, ?:
  kMatrices = 1u << 2,             // matrices, mul, rows, elements and matrix swizzles
  kDivision = 1u << 3,             // real division, % and fmod
  kStatements = 1u << 4,           // compound assignments, loops and structures
  kHelpers = 1u << 5,              // helper functions and static constants
  kOneWide = 1u << 6,              // one-component vectors (float1) and matrices with a dimension of 1
  kMatrixSwizzleWrites = 1u << 7,  // writes through swizzles of several matrix elements
  kIntegerProducts = 1u << 8,      // mul of integer vectors and matrices
  // The forms of the first seed ranges: a range's programs stay the same as flags are added.
  kAllForms = (1u << 9) - 1,
  // Not a form but a bound: constants within [-1, 1], the range of ps_1_4's literals and constants.
  kUnitConstants = 1u << 9,
  kControl = 1u << 10,         // if/else (run-time and constant conditions), while, do, ++ --, early return
  kBare = 1u << 11,            // operators printed with only the brackets precedence needs
  kConversions = 1u << 12,     // integers divided by reals (i / 2.0, i / float2(2, 4)), wider vectors cut
  kStaticGlobals = 1u << 13,   // static globals the body writes and helpers read
  kCalls = 1u << 14,           // helpers calling helpers, void helpers with out and inout parameters
  kArrays = 1u << 17,          // local and static arrays, read and written at constant and loop indices
  kMatrixUniforms = 1u << 18,  // float matrix uniforms, column-major and row_major
  kNewForms = kControl | kBare | kConversions | kStaticGlobals | kCalls | kArrays | kMatrixUniforms,
  kAcceptedForms = kAllForms | kNewForms,  // every form the layer compiles
  // Forms added after the layer built them; not part of kAcceptedForms, so the runner's default
  // programs stay as they were.
  kBreakContinue = 1u << 15,   // `if (c) break;` and `if (c) continue;` in loops
  kMoreIntrinsics = 1u << 16,  // round ceil sign clamp atan atan2 sinh cosh tanh degrees radians modf frexp
                               // ldexp isnan
  kStructures = 1u << 19,      // nested structures, structures as helpers' parameters and results, copies
  kUniformArrays = 1u << 20,   // float and float4 uniform arrays, read at constant and loop indices
  kWideValues = 1u << 21,      // constants far beyond [-2, 2] and near 0, exp exp2 log (see reference_eval.h)
  kTextures = 1u << 22,        // tex2D of a texture of known texels (pixel profiles only)
  kLaterForms = kStructures | kUniformArrays | kWideValues | kTextures,
  kEveryForm = kAllForms | kNewForms | kBreakContinue | kMoreIntrinsics | kLaterForms,
  // Forms of the exits, switches, lists and values at the limits; not part of kEveryForm, so that the
  // seed ranges written in it draw what they drew.
  kBoolComparisons = 1u << 23,     // == and != of bools and bool vectors
  kSwitch = 1u << 24,              // switch on constant and run-time selectors, fall-through, default
  kUnconditionalBreak = 1u << 25,  // `break;` ending a loop's body or an arm of an if in it
  kCounterSteps = 1u << 26,        // while and do loops stepping their counter in the body, before any continue
  kMixedConditions = 1u << 27,     // a counter's condition beside a run-time one (&&, ||)
  kInitialiserLists = 1u << 28,    // locals of every type initialised by lists {...}
  kLimitValues = 1u << 29,         // isinf isfinite faceforward pow; tiny, huge and infinite values
  kTextureForms = 1u << 30,        // tex2Dproj and tex2Dbias (with kTextures)
  kSemantics = 1u << 31,           // real reads of pixel inputs with semantics (TEXCOORD1, COLOR0)
  kClosingForms = kBoolComparisons | kSwitch | kUnconditionalBreak | kCounterSteps | kMixedConditions |
                  kInitialiserLists | kLimitValues | kTextureForms | kSemantics,
  // Forms added once the first 32 bits were taken: not part of kClosingForms, so that the seed ranges
  // written in it draw what they drew.
  kCubeTextures = 1ull << 32,  // texCUBE of a cube texture of known texels (pixel profiles only)
  kVertexInputs = 1ull << 33,  // reads of vertex inputs NORMAL, TEXCOORD0, TEXCOORD1, COLOR0 (vs_1_1 only)
  kEveryFlag = kEveryForm | kClosingForms | kUnitConstants | kCubeTextures | kVertexInputs,
};

struct Generated {
  Program program;
  Outcome outcome;       // ok, with the reference value
  unsigned dropped = 0;  // trees drawn before it that had no value
};

Generated generate(uint32_t seed, uint64_t forms);

}  // namespace HlslReference
