// A shader whose HLSL vertex and pixel programs come as text from a Lua table
// and whose per-draw set-up is the table's `setup` method: while it runs, the
// script sets every constant and sampler of the programs by name
// (set_vs_constant, set_ps_constant, set_sampler reach this class through
// SL::ILuaShaderSetupTarget). Made by the render context's Lua function
// create_shader.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver3d/render_states.h"
#include "driver3d/shader.h"
#include "sl/lua_shader_setup.h"
#include "sl/shader.h"
#include "util/lua_object.h"

namespace Engine {

// "Lua scripted shader  <name> : its 'setup' must be a function ..., <type>
// found instead": create_shader's refusal, and the draw's when the table lost
// its method since.
std::string setupNotAFunctionText(const std::string& name, const char* typeName);

class CShaderLua : public SL::CShader, public SL::ILuaShaderSetupTarget {
 public:
  CShaderLua();
  ~CShaderLua() override;

  // Stores the name, both texts with their models and the table.
  void setSources(const std::string& name, const std::string& vertexText, const std::string& vertexModel,
                  const std::string& pixelText, const std::string& pixelModel, const Util::CLuaObject& table);

  // Compiles (first use), runs the table's setup method with the shading
  // context, checks that every constant and sampler was set, then sends the
  // vertex shader and the block of the driver's fog state. On a throw the Lua
  // stack and the current set-up are restored.
  void setup(Driver3D::IDriver* driver, SL::CShadingContext& context) override;
  // Compiles both programs once (a failure throws, and is tried again next
  // time), then makes sure the driver holds their device objects.
  void compile(Driver3D::IDriver* driver) override;
  bool hasAlternateProgram() const override { return false; }
  bool hasSecondPair() const override { return false; }
  void setAlternateMode() override {}
  void clearAlternateMode() override {}
  void setSecondPairMode() override {}
  void clearSecondPairMode() override {}
  // The first block while the driver's fog is on (noFog false), the second
  // otherwise.
  Driver3D::CRenderStates& getRenderStates(bool noFog) override { return m_states[noFog ? 1 : 0]; }
  // One block shared by every scripted shader.
  Driver3D::CRenderStates& getAlternateRenderStates() override;

  bool setConstantFromLua(bool vertex, const std::string& name, const Util::CVector4* rows, uint32_t count,
                          std::string& error) override;
  bool setSamplerFromLua(const std::string& name, Driver3D::CTexture* texture, std::string& error) override;

  const std::string& getName() const override { return m_name; }
  bool isCompiled() const { return m_vertexShader != nullptr; }
  bool hasSamplers() const { return !m_samplers.empty(); }
  // A draw through this shader with `texture` on every sampler of its pixel
  // program, as setup would leave it (the block the driver's fog selects)
  // but without running the script: for an image drawn unseen before the
  // show, so that the device compiles what sampling it here takes (a shader
  // that samples nothing is drawn as it is). False when the shader is not
  // compiled.
  bool drawSampling(Driver3D::IDriver& driver, Driver3D::CTexture* texture, const std::function<void()>& draw) const;

 private:
  struct TConstant {
    uint32_t firstRegister = 0;
    uint32_t rows = 0;
    bool set = false;
  };
  struct TSampler {
    std::vector<uint32_t> indices;
    bool set = false;
  };

  // The compiler's errors with the program's source named "NAME.VertexShader" or
  // "NAME.PixelShader" (the table field that holds its text).
  std::string nameErrors(const std::string& errors, const char* field) const;

  std::string m_pixelModel, m_vertexModel, m_vertexText, m_pixelText;
  std::unique_ptr<Driver3D::CVertexShader> m_vertexShader;
  Driver3D::CRenderStates m_states[2];
  std::unique_ptr<Util::CLuaObject> m_table;
  std::map<std::string, TConstant> m_vertexConstants;
  std::map<std::string, TConstant> m_pixelConstants;
  std::map<std::string, TSampler> m_samplers;
  std::string m_name;
  Driver3D::IDriver* m_setupDriver = nullptr;
};

}  // namespace Engine
