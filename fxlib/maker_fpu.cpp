// The random input of the makers, from the program's shared generator.
#include "fxlib/maker_fpu.h"

#include <cstdlib>

namespace FXLIB {
namespace MakerFpu {

// A draw 0..32767 of the program's shared generator (the top 15 bits where
// the run-time library's generator gives more).
int randomDraw() { return int(unsigned(std::rand()) / ((unsigned(RAND_MAX) + 1u) / 32768u)); }

float randomInput() { return float(randomDraw() * kInvRandMax); }

}  // namespace MakerFpu
}  // namespace FXLIB
