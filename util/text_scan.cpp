#include "util/text_scan.h"

#include <cstring>

namespace Util {

const char* parseDecimal(const char* text, int& value) {
  if (!text || *text < '0' || *text > '9') return nullptr;
  unsigned v = 0;  // no overflow check: wraps like the digits' value modulo 2^32
  while (*text >= '0' && *text <= '9') v = v * 10u + unsigned(*text++ - '0');
  value = int(v);
  return text;
}

const char* skipPrefix(const char* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  size_t n = std::strlen(prefix);
  return std::strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

}  // namespace Util
