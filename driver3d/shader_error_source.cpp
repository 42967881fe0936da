#include "driver3d/shader_error_source.h"

#include <cctype>
#include <cstring>

namespace Driver3D {

namespace {

// Digits from text[at] on; the position after them, or npos when there are none.
size_t skipDigits(const std::string& text, size_t at) {
  const size_t start = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  return at > start ? at : std::string::npos;
}

// Whether the line starting at `at` begins with "memory(LINE,COL)".
bool startsWithTextPosition(const std::string& text, size_t at) {
  const size_t nameLength = std::strlen(kTextSourceName);
  if (text.compare(at, nameLength, kTextSourceName) != 0) return false;
  at += nameLength;
  if (at >= text.size() || text[at] != '(') return false;
  at = skipDigits(text, at + 1);
  if (at == std::string::npos || at >= text.size() || text[at] != ',') return false;
  at = skipDigits(text, at + 1);
  return at != std::string::npos && at < text.size() && text[at] == ')';
}

}  // namespace

std::string textSourcePosition(int line, int column) {
  return kTextSourceName + ("(" + std::to_string(line) + "," + std::to_string(column) + ")");
}

std::string nameErrorSource(const std::string& errors, const std::string& name) {
  std::string named;
  size_t line = 0;
  while (line < errors.size()) {
    size_t end = errors.find('\n', line);
    end = end == std::string::npos ? errors.size() : end + 1;
    if (startsWithTextPosition(errors, line)) {
      named += name;
      named.append(errors, line + std::strlen(kTextSourceName), end - line - std::strlen(kTextSourceName));
    } else {
      named.append(errors, line, end - line);
    }
    line = end;
  }
  return named;
}

}  // namespace Driver3D
