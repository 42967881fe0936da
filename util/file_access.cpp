#include "util/file_access.h"

#include <sys/stat.h>

#include "util/platform.h"

namespace Util {

std::FILE* openFile(const std::string& name, const char* mode) {
  std::FILE* file = std::fopen(Platform::hostPath(name).c_str(), mode);
  if (!file || mode[0] != 'r') return file;
  // A POSIX host opens a directory for reading (its reads then fail); Windows
  // refuses it, and so does this door: a directory is not a file.
  struct stat st;
  if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool fileModificationTime(const std::string& name, int64_t& time) {
  struct stat st;
  if (stat(Platform::hostPath(name).c_str(), &st) != 0) return false;
  time = int64_t(st.st_mtime);
  return true;
}

}  // namespace Util
