// Light materials: how an omni light shades the surfaces it lights. A shade
// tree for the light's own term (multiplied into the per-light shader) and
// two switches that leave distance attenuation and the light colour in or
// out. CLightMaterial stores its tree in the scene file; CLightMaterialLua
// evaluates a Lua script once, on first use, in the render context's Lua
// state. Several lights may share one.
//
// 'lmtl' (both kinds): tag, attenuation_on (byte), color_on (byte), then the
// shade tree as a node reference (CLightMaterial) or the script file name and
// the script text (CLightMaterialLua).
#pragma once

#include <cstdint>
#include <string>

#include "engine/material_base.h"
#include "sl/node.h"
#include "util/classable.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"

namespace Util {
class CLuaState;
}

namespace Engine {

class CSceneRenderContext;

class CLightMaterialBase : public Util::CRefCounter, public Util::IStreamable {
 public:
  ~CLightMaterialBase() override = default;
  // The light's own term, or null.
  virtual SL::CNodePtr getShadeTree(CSceneRenderContext& context) = 0;
  virtual bool equals(const CLightMaterialBase& other) const = 0;
  virtual TMaterialTypeId getTypeId() const = 0;

  bool color_on = true;
  bool attenuation_on = true;

 protected:
  // The tag and both switches.
  void serialSwitches(Util::IMStream& stream);
};

using CLightMaterialBasePtr = Util::CSmartPtr<CLightMaterialBase>;

class CLightMaterial : public CLightMaterialBase {
 public:
  static constexpr TMaterialTypeId kTypeId = {0x18465E3D, 0x41A217C6};

  explicit CLightMaterial(SL::CNode* tree = nullptr, bool colorOn = true, bool attenuationOn = true);
  SL::CNodePtr getShadeTree(CSceneRenderContext& context) override { return m_tree; }
  // Never equal: each stored tree is its own.
  bool equals(const CLightMaterialBase& other) const override { return false; }
  TMaterialTypeId getTypeId() const override { return kTypeId; }
  std::string getClassName() const override { return "CLightMaterial"; }
  void serial(Util::IMStream& stream) override;

 private:
  SL::CNodePtr m_tree;
};

class CLightMaterialLua : public CLightMaterialBase {
 public:
  static constexpr TMaterialTypeId kTypeId = {0x45CA6486, 0x5CD86C43};

  CLightMaterialLua(const std::string& scriptFile = std::string(), const std::string& scriptText = std::string());
  // Runs the script file once per Lua state, evaluates "return " + the text
  // and reads the table: "attenuation_on", "color_on" (booleans, default
  // true) and "shader" (a shade node or nil). The first success is cached.
  // Evaluates in the context's current Lua state (rebinding when the bound
  // one is gone); throws without one, and with the script's failures (the
  // next call then tries again).
  SL::CNodePtr getShadeTree(CSceneRenderContext& context) override;
  // Equal switches, type, script file and text.
  bool equals(const CLightMaterialBase& other) const override;
  TMaterialTypeId getTypeId() const override { return kTypeId; }
  std::string getClassName() const override { return "CLightMaterialLua"; }
  void serial(Util::IMStream& stream) override;

  const std::string& getScriptFile() const { return m_scriptFile; }
  const std::string& getScriptText() const { return m_scriptText; }
  bool isBound() const { return m_bound; }
  bool isEvaluated() const { return m_evaluated; }

 private:
  Util::CObsPtr<Util::CLuaState> m_luaState;
  bool m_bound = false;
  bool m_evaluated = false;
  std::string m_scriptFile;
  std::string m_scriptText;
  SL::CNodePtr m_tree;
};

}  // namespace Engine
