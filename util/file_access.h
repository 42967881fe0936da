// The core's one door to files on disk: every program-side file name goes
// through the platform's host-path mapping here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Util {

// Opens a program-side file name with the C library. A directory does not
// open for reading (null), as on Windows.
std::FILE* openFile(const std::string& name, const char* mode);

// Last modification time of a file (seconds), false when it does not exist.
bool fileModificationTime(const std::string& name, int64_t& time);

}  // namespace Util
