/*
 * Helpers for shader parameters: the HLSL type name for a row count, and list cloning and equality
 * that accept null elements.
 */
#include "sl/shader_param.h"

namespace SL {

std::string paramTypeName(uint32_t rows) {
  static const char* const names[] = {"", "float4", "float2x4", "float3x4", "float4x4"};
  return rows < 5 ? names[rows] : "";
}

void cloneParamList(const TParamList& source, TParamList& destination) {
  destination.resize(source.size());
  for (size_t i = 0; i < source.size(); ++i) destination[i] = source[i] ? source[i]->clone() : nullptr;
}

bool equalParams(const CShaderParam* a, const CShaderParam* b) {
  if (!a || !b) return a == b;
  // The pointer test spares the virtual comparison when both sides share one object.
  return a == b || a->isEqual(*b);
}

}  // namespace SL
