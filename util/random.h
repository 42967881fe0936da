// The program's replaceable pseudo-random generator: draws 0..32767 like the C
// run-time library's rand, from one program-wide state (its users run on the
// main thread). The particle system and the metaballs draw from it, so a seed
// fixes every random choice of an effect or a ball layout.
#pragma once

#include <cstdint>

namespace Util {
namespace Random {

inline constexpr int kMax = 32767;

// The next draw, 0..kMax.
int rand();
// Restarts the built-in sequence (seed 1 is the state at program start).
void srand(uint32_t seed);

// Another generator may take the built-in one's place: it must return draws
// 0..kMax. nullptr puts the built-in generator back.
using Generator = int (*)();
void setGenerator(Generator generator);

}  // namespace Random
}  // namespace Util
