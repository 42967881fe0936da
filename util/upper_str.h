// The upper-case copy of a string under the name the engine code calls.
#pragma once

#include <string>

#include "util/log.h"

namespace Util {

// toUpper (text): only a-z change.
inline std::string toUpperStr(const std::string& text) { return toUpper(text); }

}  // namespace Util
