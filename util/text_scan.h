// Reading numbers and fixed prefixes at the start of a text.
#pragma once

namespace Util {

// Leading decimal digits of text into value; returns the position after them,
// or null (value untouched) when text does not start with a digit.
const char* parseDecimal(const char* text, int& value);
// Position in text just after prefix; null when text does not start with it
// or either is null.
const char* skipPrefix(const char* text, const char* prefix);

}  // namespace Util
