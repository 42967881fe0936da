#include "engine/single_material_instance.h"

#include "driver3d/vertex_format.h"
#include "engine/material.h"
#include "engine/scene_render_context.h"
#include "sl/builders.h"
#include "util/counted_ref_stream.h"

namespace Engine {

namespace {

CMaterialBase* makeFallbackMaterial() {
  CMaterialDesc desc;
  desc.diffuse = SL::nullShader();
  return new CMaterial(desc);
}

}  // namespace

CSingleMaterialInstance::CSingleMaterialInstance() : CInstance(nullptr), m_material(makeFallbackMaterial()) {}

CSingleMaterialInstance::~CSingleMaterialInstance() = default;

void CSingleMaterialInstance::serial(Util::IMStream& stream) {
  CInstance::serial(stream);
  Util::serialCountedPtr(stream, m_material);
}

void CSingleMaterialInstance::prepare(CSceneRenderContext& context) {
  CInstance::prepare(context);
  if (!m_material) return;
  const Driver3D::TVertexFormat format = Driver3D::TVertexFormat(getGeometryVertexFormat());
  m_material->compileShaders(context, format, CMaterialBase::kVariantPlain);
  if (isSkinned()) m_material->compileShaders(context, format, CMaterialBase::kVariantSkinned);
}

bool CSingleMaterialInstance::isLightable(CSceneRenderContext& context) {
  return m_material && !m_material->getDesc(context).transparent;
}

bool CSingleMaterialInstance::needsAmbientPass(CSceneRenderContext& context) {
  if (!m_material) return false;
  const CMaterialDesc& d = m_material->getDesc(context);
  return (d.lighted && d.ambient) || d.emissive;
}

void CSingleMaterialInstance::drawGroupGeometry(CSceneRenderContext& context, unsigned) {
  if (m_material) render(context);
}

void CSingleMaterialInstance::drawWith(CSceneRenderContext& context, const CMaterialDesc& desc, SL::CShader* shader) {
  context.shadingContext.specularFactor = desc.specularity;
  if (shader) shader->setup(context.driver, context.shadingContext);
  render(context);
}

void CSingleMaterialInstance::drawGroup(CSceneRenderContext& context, unsigned, SL::CShader* shader) {
  if (!m_material) return;
  drawWith(context, m_material->getDesc(context), shader);
}

void CSingleMaterialInstance::drawAll(CSceneRenderContext& context, CMaterialBase* overrideMaterial) {
  if (!isLightable(context)) return;
  const CMaterialDesc& desc = m_material->getDesc(context);
  SL::CNode* alphaSource = desc.alpha_test ? desc.diffuse.get() : nullptr;
  const uint8_t alphaRef = desc.alpha_test_threshold;
  const float specularity = desc.specularity;
  SL::CShader* shader = nullptr;
  if (overrideMaterial)
    shader = overrideMaterial->getUnlitPassShader(context, Driver3D::TVertexFormat(getGeometryVertexFormat()),
                                                  useHardwareSkinning(context), alphaSource, alphaRef);
  context.shadingContext.specularFactor = specularity;
  if (shader) shader->setup(context.driver, context.shadingContext);
  render(context);
}

void CSingleMaterialInstance::drawWithProbe(CSceneRenderContext& context, unsigned, float offset) {
  if (!m_material) return;
  context.shadingContext.screenProjectionScale = Util::CVector4(2.0f, 1.0f / (offset + 1.0f), 1.0f, 1.0f);
  setupTransform(context);
  const Driver3D::TVertexFormat format = Driver3D::TVertexFormat(getGeometryVertexFormat());
  const int variant = useHardwareSkinning(context);
  const CMaterialDesc& desc = m_material->getDesc(context);
  if (desc.custom_envmap) {
    drawWith(context, desc, m_material->getCustomEnvmapPassShader(context, format, variant));
    return;
  }
  if (desc.refraction.on) drawWith(context, desc, m_material->getRefractionPassShader(context, format, variant));
  if (desc.reflection.on) drawWith(context, desc, m_material->getReflectionPassShader(context, format, variant));
}

unsigned CSingleMaterialInstance::getProbeCount(CSceneRenderContext& context) {
  if (!m_material) return 0;
  const CMaterialDesc& d = m_material->getDesc(context);
  return d.reflection.on || d.refraction.on ? 1 : 0;
}

CInstance* CSingleMaterialInstance::getProbe(unsigned, CSceneRenderContext&) {
  return m_material ? m_material->getProbe(getScene()) : nullptr;
}

float CSingleMaterialInstance::getProbeOffset(CSceneRenderContext& context, bool reflection, bool refraction) {
  return m_material ? m_material->getDesc(context).getProbeOffset(reflection, refraction) : 0.0f;
}

bool CSingleMaterialInstance::needsReflection(unsigned, CSceneRenderContext& context) {
  return m_material && m_material->getDesc(context).reflection.on;
}

bool CSingleMaterialInstance::needsRefraction(unsigned, CSceneRenderContext& context) {
  return m_material && m_material->getDesc(context).refraction.on;
}

}  // namespace Engine
