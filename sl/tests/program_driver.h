// A recording driver for program generation and shader setup: it records the
// compile calls (target, macros, texts), answers them either with scripted
// constant tables, sampler names and errors or through the real HLSL layer,
// records every vertex constant, and reports a settable fog state.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "hlsl/hlsl_compiler.h"
#include "test_support.h"
#include "util/format.h"

namespace SLTest {

struct TScriptedCompile {
  bool ok = true;
  std::string errors;
  Driver3D::TShaderConstants constants;
  std::vector<std::string> samplers;
  std::string assembly = "assembly";
};

class CProgramDriver : public CMatrixDriver {
 public:
  bool realCompile = false;
  bool fog = false;
  // Answers in call order; once empty, the default answer (success, no
  // constants) is given.
  std::deque<TScriptedCompile> vertexAnswers, pixelAnswers;
  std::vector<std::string> vertexSources, pixelSources;
  Driver3D::TShaderMacros lastMacros;

  const Driver3D::TDriverCaps& getCaps() override {
    record("getCaps");
    return caps;
  }
  bool isFogEnabled() override { return fog; }
  void setVertexShaderConstant(uint32_t reg, const float* v) override {
    record(Util::format("setVertexShaderConstant(%u,%g,%g,%g,%g)", reg, v[0], v[1], v[2], v[3]));
  }

  bool compileVertexShader(const std::string& source, const std::vector<Driver3D::TShaderMacro>& macros,
                           Driver3D::CVertexShader& shader, Driver3D::TShaderConstants& constants, std::string& errors,
                           const std::string& model) override {
    record("compileVertexShader(" + model + "," + macroText(macros) + ")");
    vertexSources.push_back(source);
    lastMacros = macros;
    if (realCompile) {
      Driver3D::Hlsl::TCompiledShader out;
      if (!Driver3D::Hlsl::compile(source, macros, "main", model, out, errors)) return false;
      shader.text = out.assembly;
      constants = out.constants;
      return true;
    }
    const TScriptedCompile a = next(vertexAnswers);
    errors = a.errors;
    if (!a.ok) return false;
    shader.text = a.assembly;
    constants = a.constants;
    return true;
  }
  bool compilePixelShader(const std::string& source, const std::vector<Driver3D::TShaderMacro>& macros,
                          std::string& assembly, Driver3D::TShaderConstants& constants,
                          std::vector<std::string>& samplers, std::string& errors, const std::string& model) override {
    record("compilePixelShader(" + model + "," + macroText(macros) + ")");
    pixelSources.push_back(source);
    if (realCompile) {
      Driver3D::Hlsl::TCompiledShader out;
      if (!Driver3D::Hlsl::compile(source, macros, "main", model, out, errors)) return false;
      assembly = out.assembly;
      constants = out.constants;
      samplers = out.samplers;
      return true;
    }
    const TScriptedCompile a = next(pixelAnswers);
    errors = a.errors;
    if (!a.ok) return false;
    assembly = a.assembly;
    constants = a.constants;
    samplers = a.samplers;
    return true;
  }

  static std::string macroText(const std::vector<Driver3D::TShaderMacro>& macros) {
    std::string s;
    for (const auto& m : macros) s += (s.empty() ? "" : " ") + m.first + "=" + m.second;
    return s;
  }

 private:
  static TScriptedCompile next(std::deque<TScriptedCompile>& answers) {
    if (answers.empty()) return TScriptedCompile();
    TScriptedCompile a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace SLTest
