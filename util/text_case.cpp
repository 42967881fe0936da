#include "util/text_case.h"

namespace Util {

namespace {
// Only the ASCII letters change: names in files compare the same on every locale.
std::string mapCase(const char* text, bool upper) {
  std::string out(text ? text : "");
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}
}  // namespace

std::string toLower(const char* text) { return mapCase(text, false); }
std::string toLower(const std::string& text) { return mapCase(text.c_str(), false); }
std::string toUpper(const char* text) { return mapCase(text, true); }
std::string toUpper(const std::string& text) { return mapCase(text.c_str(), true); }

}  // namespace Util
