// Compiling generated programs through the project's HLSL layer, and the
// refusal codes after which the shading language draws its fallback tree.
#pragma once

#include <string>

#include "hlsl/hlsl_compiler.h"
#include "sl/program_generator.h"

namespace SLTest {

enum TCompileOutcome { kCompiled, kFellBack, kFailed };

// Vertex programs fall back on X4502 only; pixel programs on six codes.
inline bool isFallbackError(const std::string& error, bool vertex) {
  if (vertex) return error.find(" error X4502") != std::string::npos;
  for (const char* code : {"error X4500", "error X4510", "error X4502", "error X5608", "error X5500", "error X4507"})
    if (error.find(code) != std::string::npos) return true;
  return false;
}

// Compiles both texts as the backend would (vs_1_1, then the pixel target).
inline TCompileOutcome compilePrograms(const SL::CProgramTexts& texts, bool targetPS20, std::string& error) {
  const std::string pixelProfile = targetPS20 ? "ps_2_0" : "ps_1_4";
  const Driver3D::TShaderMacros macros = Driver3D::Hlsl::defaultMacros(pixelProfile);
  Driver3D::Hlsl::TCompiledShader shader;
  if (!Driver3D::Hlsl::compile(texts.vertexText, macros, "main", "vs_1_1", shader, error))
    return isFallbackError(error, true) ? kFellBack : kFailed;
  if (!Driver3D::Hlsl::compile(texts.pixelText, macros, "main", pixelProfile, shader, error))
    return isFallbackError(error, false) ? kFellBack : kFailed;
  return kCompiled;
}

}  // namespace SLTest
