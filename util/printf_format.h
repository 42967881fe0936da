// Lets the compiler check printf-style format strings against their arguments.
#pragma once

#if defined(__GNUC__)
#define MORVANE_PRINTF(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))
#else
#define MORVANE_PRINTF(fmtIndex, argIndex)
#endif
