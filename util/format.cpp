#include "util/format.h"

#include <cstdarg>
#include <cstdio>

namespace Util {

std::string format(const char* fmt, ...) {
  char buf[4096];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return std::string(buf);
}

}  // namespace Util
