// Splitting file names in Windows syntax: '/' and '\' both separate directories.
#pragma once

#include <string>

namespace Util {

std::string getFileName(const char* path);  // dir\a.b -> a.b
std::string getFileName(const std::string& path);
std::string getDirectory(const std::string& path);  // c:\x\a.b -> c:\x\ ; "" when none
const char* getExtension(const char* text);         // position of the last '.', or null

}  // namespace Util
