// An instance drawn with exactly one material group: it answers every
// material and probe question of the scene passes from its one material and
// leaves the geometry to its subclass's render. An instance whose material is
// null (a stored null reference) draws nothing in any pass.
#pragma once

#include "engine/instance.h"
#include "engine/material_base.h"

namespace Engine {

class CSingleMaterialInstance : public CInstance {
 public:
  // Holds a plain material showing the fallback pattern until loading
  // replaces it.
  CSingleMaterialInstance();
  ~CSingleMaterialInstance() override;

  // The empty name: the class is not registered.
  std::string getClassName() const override { return std::string(); }
  // The instance block, then the material as an object reference with its
  // class name (null allowed).
  void serial(Util::IMStream& stream) override;

  // The base preparation, then the material's passes for the geometry's
  // format (and the skinned variant when the geometry is skinned).
  void prepare(CSceneRenderContext& context) override;
  unsigned getGroupCount() const override { return 1; }
  CMaterialBase* getGroupMaterial(unsigned group) override { return m_material.get(); }
  bool isLightable(CSceneRenderContext& context) override;
  bool needsAmbientPass(CSceneRenderContext& context) override;
  void drawGroupGeometry(CSceneRenderContext& context, unsigned group) override;
  void drawGroup(CSceneRenderContext& context, unsigned group, SL::CShader* shader) override;
  void drawAll(CSceneRenderContext& context, CMaterialBase* overrideMaterial) override;
  // Refraction first, then reflection (or the custom environment map alone),
  // with the screen-projection scale (2, 1 / (offset + 1), 1, 1).
  void drawWithProbe(CSceneRenderContext& context, unsigned probe, float offset) override;
  unsigned getProbeCount(CSceneRenderContext& context) override;
  CInstance* getProbe(unsigned index, CSceneRenderContext& context) override;
  float getProbeOffset(CSceneRenderContext& context, bool reflection, bool refraction) override;
  bool needsReflection(unsigned group, CSceneRenderContext& context) override;
  bool needsRefraction(unsigned group, CSceneRenderContext& context) override;

  CMaterialBase* getMaterial() const { return m_material.get(); }
  void setMaterial(CMaterialBase* material) { m_material = material; }

 private:
  // Stores the specularity, sets the shader up (when there is one), then
  // render.
  void drawWith(CSceneRenderContext& context, const CMaterialDesc& desc, SL::CShader* shader);

  CMaterialBasePtr m_material;
};

}  // namespace Engine
