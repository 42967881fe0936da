// The records of HLSL compilation that the driver interface and the compiler layer share: a
// preprocessor macro and the float-constant table of a compiled program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Driver3D {

// One preprocessor macro (name, value) of the HLSL compile operations.
typedef std::pair<std::string, std::string> TShaderMacro;
typedef std::vector<TShaderMacro> TShaderMacros;
// HLSL constant name -> (first register, number of rows).
typedef std::map<std::string, std::pair<uint32_t, uint32_t>> TShaderConstants;

}  // namespace Driver3D
