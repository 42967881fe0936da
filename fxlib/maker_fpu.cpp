// The random input of the makers, from the program's shared generator.
#include "fxlib/maker_fpu.h"

#include "fxlib/ps_random.h"

namespace FXLIB {
namespace MakerFpu {

int randomDraw() { return Random::rand(); }

float randomInput() { return float(randomDraw() * kInvRandMax); }

double randomInputDouble() { return randomDraw() * kInvRandMax; }

}  // namespace MakerFpu
}  // namespace FXLIB
