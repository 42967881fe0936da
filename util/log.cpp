#include "util/log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "util/platform.h"

namespace Util {

void log(const char* fmt, ...) {
  static constexpr size_t kSize = 32000;
  std::vector<char> buf(kSize);
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf.data(), kSize, fmt, args);
  va_end(args);
  Platform::debugOutput(buf.data());
  Platform::debugOutput("\n");
}

}  // namespace Util
