// Writes a program tree as HLSL: its constants once as literals (folded by the compiler) and once
// read from the uniform array K (computed by the device), for the same tree.
#pragma once

#include <string>
#include <vector>

#include "hlsl/tests/reference_tree.h"

namespace HlslReference {

enum class ConstantForm { Literal, Input };

struct Printed {
  std::string source;    // U, K, the structures, constants, helpers and `float4 f()`
  std::vector<float> k;  // the values of K in the input form, four a register
  // The registers of each matrix uniform, four values a register: a column a register, or a row
  // for row_major.
  std::vector<std::pair<std::string, std::vector<float>>> registers;
  bool semantics = false;     // reads the pixel inputs: static I0 and I1, which the entry sets
  bool vertexInputs = false;  // reads the vertex inputs: static V0-V3, which the entry sets
};

Printed print(const Program& program, ConstantForm form);

// The name of a type: float, int3, half1, uint2x3, ...
std::string typeName(const Type& t);

}  // namespace HlslReference
