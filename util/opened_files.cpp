#include "util/opened_files.h"

#include <set>

namespace Util {

namespace {
// One set per module: each deliverable reports the files it opened itself.
std::set<std::string>& openedFiles() {
  static std::set<std::string> names;
  return names;
}
}  // namespace

void recordOpenedFile(const std::string& name) { openedFiles().insert(name); }

void listOpenedFiles(std::vector<std::string>& names) {
  for (const std::string& name : openedFiles()) names.push_back(name);
}

}  // namespace Util
