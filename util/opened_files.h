// The names of the files opened for reading through the file stream, kept
// for diagnostics (which data files a show really used).
#pragma once

#include <string>
#include <vector>

namespace Util {

// Records a file name once (as given).
void recordOpenedFile(const std::string& name);
// Appends the recorded names in sorted order.
void listOpenedFiles(std::vector<std::string>& names);

}  // namespace Util
