// The two plain materials: CMaterial returns one fixed description for every
// context; CNullMaterial is a CMaterial whose diffuse term is the null-shader
// pattern. A stored CMaterial keeps only its base fields, so a loaded one has
// the default description.
#pragma once

#include "engine/material_base.h"

namespace Engine {

class CMaterial : public CMaterialBase {
 public:
  static constexpr TMaterialTypeId kTypeId = {0x63ef1143, 0x7b8c3213};

  CMaterial() = default;
  explicit CMaterial(const CMaterialDesc& desc) : desc(desc) {}

  // A new CMaterial with the base fields and the description.
  CMaterialBase* clone() const override;
  const CMaterialDesc& getDesc(CSceneRenderContext&) override { return desc; }
  // Plain materials are never merged: always false.
  bool equals(const CMaterialBase&) const override { return false; }
  TMaterialTypeId getTypeId() const override { return kTypeId; }
  std::string getClassName() const override { return "CMaterial"; }
  // 'matl', then the 'matb' record (the description is not stored).
  void serial(Util::IMStream& stream) override;

  CMaterialDesc desc;
};

class CNullMaterial : public CMaterial {
 public:
  static constexpr TMaterialTypeId kTypeId = {0x4c3f52cf, 0x27b73a64};

  CNullMaterial();
  // A new default CNullMaterial.
  CMaterialBase* clone() const override;
  // equalsBase and the same type identifier.
  bool equals(const CMaterialBase& other) const override;
  TMaterialTypeId getTypeId() const override { return kTypeId; }
  std::string getClassName() const override { return "CNullMaterial"; }
  // The 'matb' record alone.
  void serial(Util::IMStream& stream) override;
};

}  // namespace Engine
