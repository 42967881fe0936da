#include "util/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "util/platform.h"

namespace Util {

void log(const char* fmt, ...) {
  static constexpr size_t kSize = 32000;
  std::vector<char> buf(kSize + 1);
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buf.data(), kSize, fmt, args);
  va_end(args);
  // The text and its newline go out in one write, so that lines logged by
  // two threads at once never interleave.
  const size_t length = n < 0 ? 0 : std::min(size_t(n), kSize - 1);
  buf[length] = '\n';
  buf[length + 1] = '\0';
  Platform::debugOutput(buf.data());
}

}  // namespace Util
