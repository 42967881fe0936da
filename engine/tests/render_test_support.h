// Shared pieces of the material and scene-drawing tests: a render context on a
// recording driver that compiles through the HLSL layer, vertex formats, and
// the constants a built shader uploads.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "driver3d/vertex_format.h"
#include "engine/scene_render_context.h"
#include "sl/shader.h"
#include "sl/shader_params.h"
#include "sl/tests/program_driver.h"

namespace EngineTest {

// Position, normal, the tangent in set 0 and one 2D set.
inline Driver3D::TVertexFormat meshFormat() {
  using namespace Driver3D;
  return kFormatPosition | kFormatNormal | texCoordCountFormat(2) | texCoordSetFormat(0, 3) | texCoordSetFormat(1, 2);
}
inline Driver3D::TVertexFormat skinnedFormat() {
  return meshFormat() | Driver3D::kFormatSkinPalette | Driver3D::kFormatSkinWeights;
}

// The program driver with pixel shader objects (scripted shaders ask for
// them): the compiled assembly in a new object.
class CScriptDriver : public SLTest::CProgramDriver {
 public:
  bool compilePixelShaderObject(const std::string& source, const std::vector<Driver3D::TShaderMacro>& macros,
                                Util::CSmartPtr<Driver3D::CPixelShader>& shader, Driver3D::TShaderConstants& constants,
                                std::vector<std::string>& samplers, std::string& errors,
                                const std::string& model) override {
    std::string assembly;
    if (!compilePixelShader(source, macros, assembly, constants, samplers, errors, model)) return false;
    shader = new Driver3D::CPixelShader(assembly);
    return true;
  }
};

struct CContextFixture {
  CScriptDriver driver;
  Engine::CSceneRenderContext context;
  CContextFixture() {
    driver.realCompile = true;
    context.driver = &driver;
    context.shaderModel = 1;
  }
};

// The values of every CShaderParamConstant a shader's no-fog program binds
// (pixel constants, then vertex constants).
inline std::vector<Util::CVector4> constantsOf(SL::CShader* shader) {
  std::vector<Util::CVector4> values;
  auto* tree = dynamic_cast<SL::CShaderShadeTree*>(shader);
  if (!tree) return values;
  const SL::CShaderProgram& p = tree->programs[SL::CShaderShadeTree::kMainNoFog];
  for (const auto* list : {&p.pixelConstants, &p.vertexConstants})
    for (const SL::TParamBinding& b : *list)
      if (auto* c = dynamic_cast<const SL::CShaderParamConstant*>(b.param.get())) values.push_back(c->value);
  return values;
}

inline bool hasConstant(SL::CShader* shader, const Util::CVector4& v, float tolerance = 1e-5f) {
  for (const Util::CVector4& c : constantsOf(shader))
    if (std::fabs(c.x - v.x) <= tolerance && std::fabs(c.y - v.y) <= tolerance && std::fabs(c.z - v.z) <= tolerance &&
        std::fabs(c.w - v.w) <= tolerance)
      return true;
  return false;
}

inline void expectFloatsOf(const SL::CShaderParam& p, SL::CShadingContext& c, const std::vector<float>& expected) {
  SLTest::expectFloats(expected, SLTest::evaluateFloats(p, c));
}

}  // namespace EngineTest
