#include "engine/material_base.h"

#include <algorithm>
#include <cmath>

#include "engine/instance.h"
#include "engine/probe.h"
#include "engine/scene.h"
#include "engine/scene_nodes.h"
#include "engine/scene_render_context.h"
#include "sl/builders.h"
#include "sl/shader_params.h"
#include "sl/skinning.h"
#include "util/counted_ref_stream.h"
#include "util/stream.h"

namespace Engine {

namespace {

using SL::CNode;
using SL::CNodePtr;
using SL::CShader;

// Both programs of a pass shader.
template <class F>
void forBothPrograms(CShader& shader, F f) {
  f(shader.getRenderStates(false));
  f(shader.getRenderStates(true));
}

uint32_t cullModeOf(const CMaterialDesc& d) {
  return d.double_sided ? Driver3D::kCullNone : Driver3D::kCullCounterClockwise;
}

// The build description of a pass: the context's pixel shader model, the
// vertex format, the description's colour mask and alpha test, and the
// skinning prelude for the skinned variant.
SL::CShaderBuildDesc buildDescOf(const CSceneRenderContext& context, Driver3D::TVertexFormat format, int variant,
                                 const CMaterialDesc& d, bool withNormals) {
  SL::CShaderBuildDesc b;
  b.targetPS20 = context.shaderModel;
  b.vertexFormat = format;
  b.colorWriteMask = d.colorMask;
  b.alphaTest = d.alpha_test;
  b.alphaRef = d.alpha_test_threshold;
  if (variant == CMaterialBase::kVariantSkinned) SL::addSkinning(b, withNormals);
  return b;
}

CNode* add(CNode* a, CNode* b) { return SL::makeBinaryOp(SL::kOpAdd, a, b); }
CNode* splat(float v) { return SL::constant(v, v, v, v); }

// 1 - 1 / index, kept within [-8, 8] (NaN gives -8).
float refractionLerp(float index) {
  const float r = 1.0f - 1.0f / index;
  return std::fmax(-8.0f, std::fmin(8.0f, r));
}

}  // namespace

CMaterialBase::~CMaterialBase() = default;

void CMaterialBase::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("matb"));
  stream.serialVersion(0);
  stream.serialString(name);
  Util::serialCountedPtr(stream, texture);
  stream.serial(maskCoordSet);
}

bool CMaterialBase::equalsBase(const CMaterialBase& other) const {
  return name == other.name && texture.get() == other.texture.get() && maskCoordSet == other.maskCoordSet;
}

void CMaterialBase::copyBaseTo(CMaterialBase& other) const {
  other.name = name;
  other.texture = texture;
  other.maskCoordSet = maskCoordSet;
}

CInstance* CMaterialBase::getProbe(CSceneNodes* scene) {
  // Without a scene there is nothing to look in: the lookup waits for one.
  if (!m_probeResolved) {
    if (!scene) return nullptr;
    m_probe = scene->findProbeInstance(name);
    m_probeResolved = true;
  }
  return m_probe.get();
}

CMaterialBase::TPassSet& CMaterialBase::passSet(Driver3D::TVertexFormat format, int variant) {
  for (TPassSet& set : m_passSets)
    if (set.format == format && set.variant == variant) return set;
  m_passSets.push_back(TPassSet{format, variant, {}});
  return m_passSets.back();
}

size_t CMaterialBase::getCachedShaderCount() const {
  size_t n = m_alphaTested.size();
  for (const TPassSet& set : m_passSets)
    for (const SL::CShaderPtr& s : set.shaders) n += s ? 1 : 0;
  for (const auto& records : m_litMaterials) n += records.size();
  return n;
}

void CMaterialBase::releaseShaders() {
  m_passSets.clear();
  m_alphaTested.clear();
  for (auto& records : m_litMaterials) records.clear();
}

SL::CShader* CMaterialBase::getUnlitPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format,
                                               int variant, SL::CNode* alphaSource, uint8_t alphaRef) {
  const CMaterialDesc& d = getDesc(context);
  if (d.transparent) {
    // A transparent material's unlit pass is its transparent pass.
    SL::CShader* transparent = getTransparentPassShader(context, format, variant);
    passSet(format, variant).shaders[kPassUnlit] = transparent;
    return transparent;
  }
  if (!alphaSource) {
    SL::CShaderPtr& slot = passSet(format, variant).shaders[kPassUnlit];
    if (slot) return slot.get();
    SL::CShaderBuildDesc b = buildDescOf(context, format, variant, d, false);
    CNodePtr root = d.diffuse ? d.diffuse.get() : SL::paramNode(new SL::CShaderParamConstant(1, 0, 1, 1));
    SL::buildShadeTreeShader(root.get(), slot, context.driver, b);
    forBothPrograms(*slot, [&](Driver3D::CRenderStates& s) { s.setCullMode(cullModeOf(d)); });
    return slot.get();
  }
  // Alpha-tested: one shader per (source, reference, format, variant). A
  // float3 source has no alpha of its own: the plain unlit root with the
  // alpha test on.
  TAlphaEntry& entry = m_alphaTested[TAlphaKey(alphaSource, alphaRef, format, variant)];
  if (entry.shader) return entry.shader.get();
  entry.node = alphaSource;
  SL::CShaderBuildDesc b = buildDescOf(context, format, variant, d, false);
  b.alphaTest = true;
  b.alphaRef = alphaRef;
  CNodePtr root;
  if (alphaSource->width == SL::kWidthFloat3)
    root = d.diffuse ? d.diffuse.get() : SL::paramNode(new SL::CShaderParamConstant(1, 0, 1, 1));
  else if (d.diffuse && d.writesColor())
    root = SL::alphaOfNode(d.diffuse.get(), SL::alpha(alphaSource));
  else
    root = alphaSource;
  SL::buildShadeTreeShader(root.get(), entry.shader, context.driver, b);
  forBothPrograms(*entry.shader, [&](Driver3D::CRenderStates& s) { s.setCullMode(cullModeOf(d)); });
  return entry.shader.get();
}

SL::CShader* CMaterialBase::getAmbientPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format,
                                                 int variant) {
  const CMaterialDesc& d = getDesc(context);
  SL::CShaderPtr& slot = passSet(format, variant).shaders[kPassAmbient];
  if (!slot) {
    CNodePtr root;
    if (d.ambient) {
      root = d.diffuse ? SL::makeBinaryOp(SL::kOpMul, d.diffuse.get(), d.ambient.get()) : d.ambient.get();
      if (d.emissive) root = add(root.get(), d.emissive.get());
    } else {
      root = d.emissive ? d.emissive.get() : SL::constant(0, 0, 0, 0);
    }
    SL::buildShadeTreeShader(root.get(), slot, context.driver, buildDescOf(context, format, variant, d, false));
  }
  const uint32_t cull = cullModeOf(d);
  forBothPrograms(*slot, [&](Driver3D::CRenderStates& s) {
    s.enableDepthWrite(false);
    s.setCullMode(cull);
  });
  return slot.get();
}

SL::CShader* CMaterialBase::getTransparentPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format,
                                                     int variant) {
  const CMaterialDesc& d = getDesc(context);
  SL::CShaderPtr& slot = passSet(format, variant).shaders[kPassTransparent];
  if (!slot) {
    CNodePtr root = d.diffuse ? d.diffuse.get() : SL::nullShader();
    SL::buildShadeTreeShader(root.get(), slot, context.driver, buildDescOf(context, format, variant, d, false));
    forBothPrograms(*slot, [&](Driver3D::CRenderStates& s) {
      s.enableBlending(true);
      s.setSrcBlend(uint32_t(d.src_blend));
      s.setDestBlend(uint32_t(d.dest_blend));
      s.setBlendOp(uint32_t(d.blendOp));
      s.enableDepthWrite(false);
    });
  }
  const uint32_t cull = cullModeOf(d);
  forBothPrograms(*slot, [&](Driver3D::CRenderStates& s) {
    s.setCullMode(cull);
    s.enableDepthWrite(d.force_z_write);
  });
  return slot.get();
}

SL::CShader* CMaterialBase::getCustomEnvmapPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format,
                                                      int variant) {
  const CMaterialDesc& d = getDesc(context);
  SL::CShaderPtr& slot = passSet(format, variant).shaders[kPassCustomEnvmap];
  if (!slot) {
    SL::buildShadeTreeShader(d.custom_envmap.get(), slot, context.driver,
                             buildDescOf(context, format, variant, d, true));
    forBothPrograms(*slot, [&](Driver3D::CRenderStates& s) { applyGlossMode(s, d.custom_envmap_gloss_mode); });
  }
  return slot.get();
}

SL::CShader* CMaterialBase::getReflectionPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format,
                                                    int variant) {
  return buildProbePass(context, format, variant, true);
}

SL::CShader* CMaterialBase::getRefractionPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format,
                                                    int variant) {
  return buildProbePass(context, format, variant, false);
}

SL::CShader* CMaterialBase::buildProbePass(CSceneRenderContext& context, Driver3D::TVertexFormat format, int variant,
                                           bool reflection) {
  const CMaterialDesc& d = getDesc(context);
  SL::CShaderPtr& slot = passSet(format, variant).shaders[reflection ? kPassReflection : kPassRefraction];
  if (slot) return slot.get();
  // The probe texture of this draw decides the kind; without one there is
  // nothing to build yet.
  Driver3D::CTexture* probeTexture =
      reflection ? context.shadingContext.reflectionTexture.get() : context.shadingContext.refractionTexture.get();
  if (!probeTexture) return nullptr;
  const uint32_t kind = probeTexture->getType();
  const bool screen = kind == Driver3D::kTexture2D || kind == Driver3D::kTexture2DRenderTarget;
  const bool vector = kind == Driver3D::kTextureCube || kind == Driver3D::kTextureCubeRenderTarget;
  if (!screen && !vector) return nullptr;

  const TProbeBlock& block = reflection ? d.reflection : d.refraction;
  SL::CShaderTexturePtr texture;
  if (reflection)
    texture = new SL::CShaderTextureReflect(kind);
  else
    texture = new SL::CShaderTextureRefract(kind);
  SL::CShaderTexture* t = texture.get();
  const float k = block.offset;
  const float c = d.chromatic_abberation;
  CNodePtr root;
  if (vector) {
    if (!d.normal) {
      if (reflection) {
        root = SL::reflectionVectorNode(t);
      } else if (c == 0.0f) {
        root = SL::refractionVectorNode(t, k);
      } else {
        // Red from index k + c, green from k + c / 2, blue from k.
        CNodePtr red = SL::mul(SL::constant(1, 0, 0, 1), SL::refractionVectorNode(t, k + c));
        CNodePtr green = SL::mul(SL::constant(0, 1, 0, 1), SL::refractionVectorNode(t, k + 0.5f * c));
        CNodePtr blue = SL::mul(SL::constant(0, 0, 1, 1), SL::refractionVectorNode(t, k));
        root = add(add(red.get(), green.get()), blue.get());
      }
    } else {
      CNodePtr n = SL::transformByNormalModelRows(d.normal.get(), k);
      CNodePtr v = SL::viewVectorByNormalRows(128);
      if (reflection) {
        root = SL::tex(SL::reflect(v.get(), n.get()), t);
      } else {
        auto fetchAt = [&](float index) {
          const float r = refractionLerp(index);
          return SL::tex(SL::lerpNodes(SL::negate(v.get()), SL::negate(n.get()), SL::constant(r, r, r, 0)), t);
        };
        if (c == 0.0f)
          root = fetchAt(k);
        else
          root = SL::combineChannels(fetchAt(k), fetchAt(0.5f * c + k), fetchAt(k + c));
      }
    }
  } else {
    // A grab: the material's probe exists and grabs the screen (a cube probe
    // then hands its grab picture over as the refraction texture, its alpha
    // marking the pixels of the grab target).
    const auto* probe = dynamic_cast<const CProbeInstanceBase*>(getProbe(context.currentScene));
    const bool grab = probe && probe->grab;
    Util::CSmartPtr<SL::CShaderParam> scaleHolder = new SL::CShaderParamScreenProjectionScale;
    SL::CShaderParam* scale = scaleHolder.get();
    if (!d.dudv && !d.normal) {
      if (!reflection && grab) {
        CNodePtr scaled = SL::screenProjectTexScaled(t, k, new SL::CShaderParamScreenProjectionScale);
        CNodePtr plain = SL::screenProjectTex(t, scale);
        root = SL::makeTernaryOp(SL::kOpLerp, plain.get(), scaled.get(), SL::alpha(scaled.get()));
      } else {
        root = SL::screenProjectTex(t, scale);
      }
    } else if (reflection || !grab || !d.normal) {
      // The distortion of a dudv term (or of the normal map) moves the
      // projected coordinate; a grabbing refraction with only a dudv term
      // takes the same form.
      CNodePtr m = d.dudv ? d.dudv.get() : d.normal.get();
      if (k != 1.0f) m = SL::mul(SL::constant(k, k, 0, 0), m.get());
      root = SL::tex(add(SL::screenProjectTexCoord(scale), m.get()), t);
    } else {
      root = SL::tex(add(SL::screenProjectTexCoord(scale), SL::projectByNormalModelViewRows(d.normal.get(), -k)), t);
    }
  }
  if (block.color) root = SL::mul(root.get(), block.color.get());
  const float o = block.opacity;
  if (block.glossmode == kGlossAlphaBlend || block.glossmode == kGlossAdditive) {
    CNodePtr a;
    if (block.glossmap)
      a = o != 1.0f ? SL::mul(block.glossmap.get(), splat(o)) : block.glossmap.get();
    else
      a = splat(o);
    root = SL::combineChannels(root.get(), root.get(), root.get(), a.get());
  } else if (o != 1.0f) {
    root = SL::mul(root.get(), splat(o));
  }
  SL::buildShadeTreeShader(root.get(), slot, context.driver, buildDescOf(context, format, variant, d, true));
  forBothPrograms(*slot, [&](Driver3D::CRenderStates& s) { applyGlossMode(s, block.glossmode); });
  return slot.get();
}

void CMaterialBase::compileShaders(CSceneRenderContext& context, Driver3D::TVertexFormat format, int variant) {
  const CMaterialDesc d = getDesc(context);  // a copy: the getters below ask again
  Driver3D::IDriver* driver = context.driver;
  if (d.ambient || d.emissive) getAmbientPassShader(context, format, variant)->compile(driver);
  if (d.transparent) getTransparentPassShader(context, format, variant)->compile(driver);
  if (d.custom_envmap) getCustomEnvmapPassShader(context, format, variant)->compile(driver);
  auto compileTextures = [&](const CNodePtr& node) {
    if (node) node->compileTextures(driver);
  };
  if (d.reflection.on) {
    compileTextures(d.reflection.glossmap);
    compileTextures(d.reflection.color);
  }
  if (d.refraction.on) {
    compileTextures(d.refraction.glossmap);
    compileTextures(d.refraction.color);
  }
  for (const CNodePtr* node : {&d.normal, &d.diffuse, &d.dudv, &d.gloss, &d.specularity_map}) compileTextures(*node);
  if (driver && d.aniso_tex) driver->uploadTexture(d.aniso_tex.get());
  if (driver && texture) driver->uploadTexture(texture.get());
}

void setupOverrideShader(CSceneRenderContext& context, SL::CShader& shader, bool doubleSided) {
  const uint32_t built[2] = {shader.getRenderStates(false).cullMode, shader.getRenderStates(true).cullMode};
  if (doubleSided) forBothPrograms(shader, [](Driver3D::CRenderStates& s) { s.setCullMode(Driver3D::kCullNone); });
  shader.setup(context.driver, context.shadingContext);
  shader.getRenderStates(false).setCullMode(built[0]);
  shader.getRenderStates(true).setCullMode(built[1]);
}

}  // namespace Engine
