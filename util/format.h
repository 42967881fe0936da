// printf-style formatting into a std::string.
#pragma once

#include <string>

#include "util/printf_format.h"

namespace Util {

// printf-style into a 4096-byte buffer (longer texts are cut).
std::string format(const char* format, ...) MORVANE_PRINTF(1, 2);

}  // namespace Util
