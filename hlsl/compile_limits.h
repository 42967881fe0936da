// Limits of the compile itself (not of a profile): how deep a program may nest and the stack the
// compile runs on. The front end's parser recurses once per bracket level, about 4 KB a level in
// an optimised build (measured: 4000 levels need 16 MB, 8000 need 32 MB); sanitizer builds take
// about three times as much, so the stack holds four times what the deepest accepted program needs.
// The optimiser's time grows with the square of how deep structures and arrays nest (measured:
// 1000 levels 0.6 s, 3000 levels 5 s, 10000 levels 130 s).
// An expression is a tree as deep as its chain of operators: the front end recurses once per
// operator of a chain (85000 terms of `t + t + ...` overflow 64 MB), and a chain of conditionals
// costs the optimiser the square of its length (measured: 1000 `?:` 0.5 s, 4000 2.7 s, 16000 59 s).
// So does a program split into statements or made by unrolling: early returns nest the rest of the
// program one level deeper each, and the optimiser's redundancy elimination copies what it knows at
// each level; its simplification walks back along every earlier write of a component of the same
// vector (`r.x = ...`) at each read (measured before the bound: 1024 iterations returning 8 s and
// 521 MB; 3000 statements returning 20 s; 4000 iterations of one statement 17 s of processor time
// and 1.5 GB). Programs at the bound take about a second (hlsl_bench's large_program lines).
// Counted before folding, the bound refused loops of constant steps that fold to a constant; such
// a program is unrolled in steps by the layer (the optimiser's own unroller rebuilds the control
// flow graph per loop: 600 calls of a helper's loop took 22 s) and folded between them (1024
// iterations of `s += 1`: 0.2 s). Inlining before folding costs the square of the calls too
// (2000 calls of a four-term helper: 30 s; the optimiser's inliner copies the rest of a call's
// block at each call), hence its own bound; past it, the calls are inlined in batches with their
// blocks ended after each call, and folded between batches (2000 calls: 0.6 s), while the entry
// holds at most that bound and the batches take at most maxInlinedInSteps in all (what does not
// fold is refused within a second or so). Member accesses and commas nest
// as operators do (100,000 of either overflowed 64 MB), and the validator's structured-flow checks
// take the square of how deep blocks nest or more (an `else if` chain of 300 arms: 0.8 s, 384:
// 1.6-2.1 s, 450: 3 s, 600: 7-10 s; 300 nested `if` blocks: 0.8 s).
#pragma once

#include <cstddef>

namespace Driver3D {
namespace Hlsl {

struct TCompileLimits {
  size_t maxNesting;  // brackets open at once, after macro expansion
  // Blocks open at once: braces, and `else` branches without them (an `else if` chain nests).
  size_t maxBlockNesting;
  size_t stackBytes;              // the stack of the thread a compile runs on
  size_t maxTypeNesting;          // structures and arrays inside one another (the constant block is one)
  size_t maxExpressionOperators;  // operators in one expression (a statement, or an initialiser's item)
  // Every loop is unrolled (the profiles have no loops): at most this many iterations a loop, as
  // the platform compiler. The entry point, its loops unrolled and its calls inlined, takes at
  // most this many SPIR-V instructions (unroll_returning_loops.h counts them before the optimiser
  // inlines, and again before it unrolls).
  size_t maxUnrolledIterations;
  size_t maxUnrolledInstructions;
  // A program with loops past that size before folding is unrolled in steps, folding its constants
  // between them, and measured again: the copies of one step take at most this many instructions
  // (a loop of 1024 iterations of a statement or two), and what the optimiser then inlines (before
  // it folds the calls' constants) at most maxInlinedInstructions.
  size_t maxUnfoldedInstructions;
  size_t maxInlinedInstructions;
  // Past that, its calls are inlined in batches of at most maxUnfoldedInstructions, folded between
  // them, while the entry stays within maxInlinedInstructions and the batches take at most this
  // many in all.
  size_t maxInlinedInSteps;
  // A loop each copy of which keeps an instruction however its constants fold (it returns or
  // kills after testing a varying value it changes) is not unrolled in steps past this many
  // iterations: four per instruction slot of the largest profile (vs_1_1's 128), more than any
  // profile holds even with four such tests in one instruction.
  size_t maxUnfoldableIterations;
  // A switch whose selector can take only constants (picked by phis from the ways in) keeps only
  // the cases they name: the selector is followed through at most this many phis and extractions,
  // and at most this many constants are gathered (past either, the switch is flattened whole).
  size_t maxSelectorSteps;
  size_t maxSelectorValues;
};

inline constexpr TCompileLimits kCompileLimits = {
    4096, 320, size_t(64) << 20, 1024, 4096, 1024, 8192, 32768, 16384, 65536, 512, 32, 64};

}  // namespace Hlsl
}  // namespace Driver3D
