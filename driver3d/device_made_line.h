// The backend logs one line for each object it makes on the device (and each texture it
// uploads), just before it tells the event listeners: this prefix, then what the object is
// (a texture's name and size, a render target's size and buffer type, a program's kind, the
// start of its text and its length, a buffer's size), so that a reader of the log can tell
// which first use made it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace Driver3D {

constexpr const char* kDeviceObjectMadeLine = "Device object made: ";

// The first line of a program's text that holds more than blanks, at most kMadeTextChars
// characters long: enough to tell one program of a show from another in the log.
constexpr size_t kMadeTextChars = 60;
inline std::string madeTextStart(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t end = text.find('\n', begin);
    const std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) {
      const size_t last = line.find_last_not_of(" \t\r");
      return line.substr(first, std::min(last + 1 - first, kMadeTextChars));
    }
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return std::string();
}

}  // namespace Driver3D
