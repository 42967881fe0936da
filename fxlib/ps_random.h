// The particle system's pseudo-random generator is the program's own
// (util/random.h), under the particle library's name.
#pragma once

#include "util/random.h"

namespace FXLIB {
namespace Random = ::Util::Random;
}  // namespace FXLIB
