// A material whose look is written in Lua: it names a script file and a Lua
// expression (the material function) that yields the material table. The
// first description request runs the script once in the render context's
// Lua state, evaluates the expression and reads the table; the result holds
// until the context's Lua state changes or the material files are reloaded
// (Util::getMaterialFileGeneration). A broken script leaves the material
// drawn with the null-shader pattern.
#pragma once

#include <cstdint>
#include <string>

#include "engine/material_base.h"
#include "sl/node.h"
#include "util/obs_ptr.h"

namespace Util {
class CLuaState;
}

namespace Engine {

class CLuaMaterial : public CMaterialBase {
 public:
  static constexpr TMaterialTypeId kTypeId = {0x78c20264, 0x358107cf};

  CLuaMaterial(const std::string& scriptFile = std::string(), const std::string& materialFunction = std::string());

  // A new, unbound Lua material with the base fields, the script file and
  // the material function.
  CMaterialBase* clone() const override;
  // Never throws: a failure is logged and the diffuse term becomes the
  // null-shader pattern. Without a Lua state in the context the null-shader
  // description is returned (logged).
  const CMaterialDesc& getDesc(CSceneRenderContext& context) override;
  // Same type identifier, equal base fields, script file and function.
  bool equals(const CMaterialBase& other) const override;
  TMaterialTypeId getTypeId() const override { return kTypeId; }
  std::string getClassName() const override { return "CLuaMaterial"; }
  // 'luma', the 'matb' record, the script file, the material function.
  void serial(Util::IMStream& stream) override;

  // Binds to the context's Lua state when not bound.
  void bindLuaState(CSceneRenderContext& context);
  // Evaluates the material function in the bound state and reads its table
  // into the description (throws on every failure; the fields read before
  // keep their values). The Lua stack is left as it was found.
  void readMaterialTable();

  const std::string& getScriptFile() const { return m_scriptFile; }
  const std::string& getMaterialFunction() const { return m_materialFunction; }
  bool isBound() const { return m_bound; }
  bool isBuilt() const { return m_built; }
  const CMaterialDesc& getBuiltDesc() const { return m_desc; }

 private:
  void reset();

  Util::CObsPtr<Util::CLuaState> m_luaState;
  CMaterialDesc m_desc;
  std::string m_scriptFile;
  std::string m_materialFunction;
  bool m_bound = false;
  bool m_built = false;
  uint64_t m_generation = 0;
};

// The field of the table on the stack top as a shade node: nil gives none;
// any other value throws Util::ELuaBadCast naming the field, the table
// ("material", "light material") and what the value is ("Shade node expected
// for 'diffuse' field of material (...), texture found instead"). The stack
// is left as it was.
SL::CNodePtr getLuaShadeNode(Util::CLuaState& state, const char* name, const char* table = "material");

}  // namespace Engine

namespace SL {

// Runs a material script file once per Lua state: the shading functions are
// registered, and the global table "loaded_material_files" remembers the
// files that ran (a script that fails is tried again by the next material
// that names it). The file is read through the program's file access.
void runLuaShadingScript(const std::string& scriptFile, Util::CLuaState& state);

}  // namespace SL
