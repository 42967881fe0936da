// ASCII case conversion.
#pragma once

#include <string>

namespace Util {

// Lower/upper-case copies; only A-Z and a-z change (null reads as "").
std::string toLower(const char* text);
std::string toLower(const std::string& text);
std::string toUpper(const char* text);
std::string toUpper(const std::string& text);
// The name the engine code calls toUpper by.
inline std::string toUpperStr(const std::string& text) { return toUpper(text); }

}  // namespace Util
