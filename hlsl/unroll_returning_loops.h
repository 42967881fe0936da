// Loops that return or kill the pixel inside, unrolled before the optimiser runs: the optimiser
// unrolls only loops that leave through their condition, and the platform compiler unrolls these
// too (its profiles have no loops). A loop is unrolled when its counter is an integer that starts
// at a constant, steps by a constant each iteration and is compared with a constant, and when it
// is left only through its condition, a `return` or a kill (a `break` or a `continue` keeps it
// as it is, and the translator refuses it). The copies are straight-line code in the loop's place;
// the returns and kills in them are flattened as any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Driver3D {
namespace Hlsl {

// True when a loop of the module holds a return or a kill.
bool hasLoopThatReturns(const std::vector<uint32_t>& spirv);

// Unrolls those loops (the module in SSA form: the counter a phi of the loop's header) of at most
// `maxIterations` iterations each, while the copies take at most `maxInstructions` instructions in
// all. True when it unrolled one.
bool unrollLoopsThatReturn(std::vector<uint32_t>& spirv, size_t maxIterations, size_t maxInstructions);

}  // namespace Hlsl
}  // namespace Driver3D
