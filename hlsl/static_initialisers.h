// A file-scope initialiser that calls a function of the program makes the front end fail (it
// reports a recursion) or crash. Statics and constants initialised so, and those initialised from
// them, are initialised at the start of the entry instead, in declaration order, by a function
// of their own declared in front of it; a constant the caller sets drops such an initialiser
// (the constant table keeps no default value). A static without an initialiser, which the front
// end leaves undefined, is given zero, as the platform compiler gives it.
#pragma once

#include <string>

namespace Driver3D {
namespace Hlsl {

// `text` (lines kept) with those initialisers moved and written; `entry` names the entry point.
std::string initialiseStaticsInEntry(const std::string& text, const std::string& entry);

}  // namespace Hlsl
}  // namespace Driver3D
