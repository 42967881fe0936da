#include "util/memory_files.h"

#include "util/text_case.h"
#include "util/path.h"
#include "util/file_access.h"

namespace Util {

std::map<std::string, const TMemoryFile*> g_memoryFiles;

std::string memoryFileKey(const std::string& name) { return toLower(getFileName(name)); }

void registerMemoryFile(const std::string& name, const TMemoryFile* bytes) {
  g_memoryFiles[memoryFileKey(name)] = bytes;
}

const TMemoryFile* findMemoryFile(const std::string& name) {
  auto it = g_memoryFiles.find(memoryFileKey(name));
  return it == g_memoryFiles.end() ? nullptr : it->second;
}

bool fileExists(const std::string& path) {
  std::FILE* file = openFile(path, "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

}  // namespace Util
