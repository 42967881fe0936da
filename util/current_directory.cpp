#include "util/current_directory.h"

#include "util/platform.h"

namespace Util {

std::string getCurrentDirectory() { return Platform::getCurrentDirectory(); }
bool setCurrentDirectory(const std::string& path) { return Platform::setCurrentDirectory(path); }
std::string getModulePath(const char* moduleName) { return Platform::getModulePath(moduleName); }

}  // namespace Util
