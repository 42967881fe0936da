// The debug log.
#pragma once

#include "util/printf_format.h"

namespace Util {

// printf-style into a 32000-byte buffer, sent to the debug output followed by
// a separate "\n". Texts from files are passed as "%s" arguments, never as the
// format.
void log(const char* format, ...) MORVANE_PRINTF(1, 2);

}  // namespace Util
