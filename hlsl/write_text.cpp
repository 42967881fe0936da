// Pass 9, text: the version line, declarations (not in ps_1_4), the literal definitions after
// the uniforms, then one instruction a line.
#include "hlsl/translate_passes.h"

#include <spirv/unified1/spirv.hpp>

namespace Driver3D {
namespace Hlsl {

std::string writeText(const Program& prog, const Module& module, const Resources& res,
                      const std::vector<std::string>& decls, const Code& code) {
  const ProfileTable& profile = prog.profile;
  std::string text = std::string(profile.name) + "\n";
  if (profile.declarations) {
    for (const std::string& d : decls) text += d + "\n";
    if (profile.pixel())
      for (size_t s = 0; s < res.samplerVars.size(); ++s) {
        if (res.samplerReg[s] < 0) continue;
        const uint32_t dim = module.type(module.vars.at(res.samplerVars[s]).type).dim;
        const char* kind = dim == spv::Dim3D ? "dcl_volume" : dim == spv::DimCube ? "dcl_cube" : "dcl_2d";
        text += std::string(kind) + " s" + std::to_string(res.samplerReg[s]) + "\n";
      }
  }
  for (size_t i = 0; i < prog.literals.size(); ++i) {
    text += "def c" + std::to_string(prog.uniformRegisters + unsigned(i));
    for (float f : prog.literals[i]) text += ", " + formatFloat(f);
    text += "\n";
  }
  return text + prog.print(code);
}

}  // namespace Hlsl
}  // namespace Driver3D
