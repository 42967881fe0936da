#include "util/path.h"

#include <cstring>

namespace Util {

namespace {
bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Length of the drive-and-directory prefix, as _splitpath splits it.
size_t directoryLength(const std::string& path) {
  size_t end = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (isSeparator(path[i])) end = i + 1;
  if (end == 0 && path.size() >= 2 && path[1] == ':') end = 2;
  return end;
}
}  // namespace

std::string getFileName(const std::string& path) { return path.substr(directoryLength(path)); }
std::string getFileName(const char* path) { return getFileName(std::string(path ? path : "")); }
std::string getDirectory(const std::string& path) { return path.substr(0, directoryLength(path)); }

const char* getExtension(const char* text) { return text ? std::strrchr(text, '.') : nullptr; }

}  // namespace Util
