// Where the process runs: its current directory and the files of its modules.
#pragma once

#include <string>

namespace Util {

std::string getCurrentDirectory();
bool setCurrentDirectory(const std::string& path);
std::string getModulePath(const char* moduleName);  // null: the program itself

}  // namespace Util
