// One compiled program of a shade-tree shader and its generation: the two
// HLSL texts of a tree go through the driver's compiler (and its cache), and
// the results fill the program's vertex shader, pixel shader, constant
// bindings, sampler textures and a few render states. A program that its
// target cannot hold (the listed compiler refusals) is generated again from
// the fixed fallback tree, so that the material still draws.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "driver3d/driver.h"
#include "driver3d/render_states.h"
#include "driver3d/shader.h"
#include "sl/program_generator.h"
#include "sl/shader_param.h"
#include "sl/shader_texture.h"

namespace SL {

class CShadingContext;

// A parameter uploaded from a first constant register on, into at most `rows` registers: the
// compiler's table lists a constant up to the last register the program reads, and the registers
// after it may hold the next constant.
struct TParamBinding {
  CShaderParamPtr param;
  int firstRegister = 0;
  uint32_t rows = 0;
};

class CShaderProgram {
 public:
  // Rows one parameter may write per evaluation (the stack scratch of setup).
  static const uint32_t kMaxParamRows = 256;

  // Default render states, empty vertex shader, no bindings, registers -1.
  CShaderProgram();
  CShaderProgram(const CShaderProgram&) = delete;
  CShaderProgram& operator=(const CShaderProgram&) = delete;
  // Members go in reverse order: textures, vertex then pixel constants, the
  // vertex shader, the render states.
  ~CShaderProgram() = default;

  // Filled by a generation: the vertex shader holds an assembly text.
  bool isPresent() const { return !vertexShader.text.empty(); }

  // Sends the program for one draw: vertex shader, every bound constant
  // evaluated from the context, the model-view-projection rows, the fog
  // gradient, the sampler textures, then the render-state block. Allocates
  // nothing. A program that was never filled is skipped whole (its registers
  // are -1 and it has no shaders to send).
  void setup(Driver3D::IDriver* driver, CShadingContext& context);
  // Creates the device shaders and compiles the sampler textures; nothing for
  // a program that was never filled.
  void compile(Driver3D::IDriver* driver);

  Driver3D::CRenderStates renderStates;
  Driver3D::CVertexShader vertexShader;
  std::vector<TParamBinding> pixelConstants;
  std::vector<TParamBinding> vertexConstants;
  std::vector<CShaderTexturePtr> textures;  // by sampler register
  int mvpRegister = -1;
  int fogGradientRegister = -1;
};

// Generates and compiles the program of root (with or without fog output)
// into program. True when both texts compiled from this tree. False when the
// program was filled from the fallback tree instead (the compiler refused the
// tree with one of the listed codes), and false with the program left as it
// was when the texts could not be made or compiled (logged with the program
// text). A fallback tree refused in turn stops there: no further fallback.
bool generateProgram(const CNode* root, CShaderProgram& program, Driver3D::IDriver* driver, bool fog,
                     const CShaderBuildDesc& desc);

// The macros every generated program is compiled with: the driver type's
// name in upper case, "VS_1_1", and "PS_2_0" or "PS_1_4", each "1".
Driver3D::TShaderMacros programMacros(const Driver3D::TDriverCaps& caps, bool targetPS20);

// Whether a compiler error text names one of the refusals that send a
// program to the fallback tree (vertex: X4502; pixel: six codes).
bool isFallbackError(const std::string& errors, bool vertex);

// The ps_1_4 listing patch: every "texcrd rN.xyz, tK" of the assembly whose
// coordinate K is a projective generator's index becomes
// "texcrd rN.xy, tK_dw.xyw", so that the fetch divides by w.
void patchProjectiveTexcrd(std::string& assembly, const std::vector<CTexCoordGenPtr>& generators);

}  // namespace SL
