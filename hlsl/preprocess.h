// The front end's own preprocessor, run before the source steps (source_checks.h): macros
// expanded (the caller's first), conditional sections resolved, comments gone, every line kept
// where it was. `#include` is refused: the layer has nothing to read included files from.
#pragma once

#include "driver3d/shader_types.h"

#include <string>

namespace Driver3D {
namespace Hlsl {

// False with the error in the platform compiler's form. Defined beside the front end
// (hlsl_compiler.cpp), which shares its set-up.
bool preprocessSource(const std::string& source, const TShaderMacros& macros, bool pixel, std::string& text,
                      std::string& error);

}  // namespace Hlsl
}  // namespace Driver3D
