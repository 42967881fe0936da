// Loops that return or kill the pixel inside, unrolled before the optimiser runs: the optimiser
// unrolls only loops that leave through their condition, and the platform compiler unrolls these
// too (its profiles have no loops). A loop is unrolled when its counter is an integer that starts
// at a constant, steps by a constant each iteration and is compared with a constant, and when it
// is left only through its condition, a `return` or a kill (a loop with a `break` or a
// `continue` is made one before, loop_exits.h, and unrolled here up to its first iteration whose
// `break` is taken for certain). The copies are straight-line code in the loop's place;
// the returns and kills in them are flattened as any other. A do/while loop (which the optimiser
// does not unroll either) is unrolled by the layer whether it returns or not: the test at the end
// of each copy leads to the next copy or out of the loop.
//
// The same counting measures what a module will cost once the optimiser has unrolled its loops
// and inlined its calls, so that a compile can refuse a program too large before it pays for it;
// a program past that bound before folding has every counted loop unrolled here, a step at a time
// (unrollCountedLoops), its constants folded between the steps.
#pragma once

#include "hlsl/loop_exits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spvtools {
class Optimizer;
}

namespace Driver3D {
namespace Hlsl {

struct TLoopKinds {
  // A loop is left by `break` or goes on by `continue` (a second branch into its merge or its
  // continue target).
  bool leftEarly = false;
  // A loop holds a return or a kill, or tests its condition at its end.
  bool toUnroll = false;
  uint32_t leftEarlyLoop = 0;  // the header label of the loop left early
};

// What the module's loops are, from one reading of it.
TLoopKinds findLoopKinds(const std::vector<uint32_t>& spirv);

struct TUnrolledSize {
  size_t instructions = 0;                    // of the entry point, every call counted as its callee's instructions
                                              // and every block as often as the loops around it run
  size_t iterations = 0;                      // the largest trip count found (maxIterations + 1: more than that)
  uint32_t longestLoop = 0;                   // the header label of the loop of that trip count
  uint32_t largestLoop = 0;                   // the header label of the loop whose copies take the most
  size_t largestCopies = 0, largestOnce = 0;  // that loop's copies, and its blocks once
};

// The module's size once unrolled and inlined. A loop's trip count is found as the unroller finds
// it (the module in SSA form); a loop whose count is not found counts once.
TUnrolledSize unrolledSize(const std::vector<uint32_t>& spirv, size_t maxIterations);

// Unrolls those loops (the module in SSA form: the counter a phi of the loop's header) of at most
// `maxIterations` iterations each, while the copies take at most `maxInstructions` instructions in
// all. True when it unrolled one.
// `exits`: the loops made loops left through their condition (loop_exits.h), unrolled here too
// (and a loop holding one); the copies of those inside a loop unrolled are added to it.
bool unrollLoopsThatReturn(std::vector<uint32_t>& spirv, size_t maxIterations, size_t maxInstructions,
                           TLoopExits* exits = nullptr);

// The first loop (its header's label) of more than maxUnfoldableIterations iterations each of
// whose copies keeps an instruction however its constants fold, or 0: unrolled, it fits no
// profile, and unrolling and optimising its copies costs as much as compiling them.
uint32_t findLoopKeepingEveryCopy(const std::vector<uint32_t>& spirv, size_t maxIterations);

// Unrolls, innermost first, every loop whose trip count is found (any kind, the module in SSA
// form), while the copies take at most `maxInstructions` instructions in all. `blocked`: the
// header label of a loop left whole because its copies alone would take more, or 0. A loop of
// the entry of more than maxUnfoldableIterations (compile_limits.h) whose every copy keeps an
// instruction however its constants fold (it returns or kills after testing a varying value it
// changes) blocks before anything is unrolled: no profile could hold its copies.
// True when it unrolled one.
bool unrollCountedLoops(std::vector<uint32_t>& spirv, size_t maxIterations, size_t maxInstructions, uint32_t& blocked);

// Inlining in steps, for a program whose calls fold once inlined: the entry point's calls are
// inlined a batch at a time and the module folded between batches. The optimiser's inliner copies
// the rest of a call's block at each call (the square of the calls in one block), so the entry's
// blocks are ended after each call.
//
// Marks the next batch: the entry's first calls whose callees take at most `maxInstructions` once
// unrolled and inlined (one call at least) call copies of their callees, which call copies of
// theirs, and every other function is marked DontInline, so that the optimiser's exhaustive
// inlining inlines the batch alone. A single callee past `maxInstructions` (the wrapper of the
// program's own entry) is copied without its callees: its calls come in the next batches.
struct TInliningBatch {
  bool calls = false;             // a batch is marked; else the entry has no call left, and every
                                  // function may be inlined again
  size_t entryInstructions = 0;   // the entry's own instructions, each call counted once (and
                                  // those of a callee inlined without its calls)
  size_t calleeInstructions = 0;  // the batch's callees, unrolled and inlined
  // The callees of every call of the entry, this batch's and the later ones': what the batches
  // still have to inline.
  size_t pendingCalleeInstructions = 0;
};
TInliningBatch markInliningBatch(std::vector<uint32_t>& spirv, size_t maxIterations, size_t maxInstructions);

// Replaces each fma of float constants (the optimiser makes them of products and sums, and does
// not fold them) with its value. True when it replaced one.
bool foldConstantFma(std::vector<uint32_t>& spirv);

// The optimiser's legalisation passes (Optimizer::RegisterLegalizationPasses) in two halves: up to
// the constant propagation that makes trip counts constants, and from the loop unrolling on, so
// that the unrolled size can be measured between them.
void registerLegalisationBeforeUnrolling(spvtools::Optimizer& optimizer);
void registerLegalisationFromUnrolling(spvtools::Optimizer& optimizer);
// The first half's first passes, up to the inlining and the removal of the functions it leaves
// unused (the inlining of a batch of calls runs them alone).
void registerLegalisationUpToInlining(spvtools::Optimizer& optimizer);

}  // namespace Hlsl
}  // namespace Driver3D
