// The per-light shaders: the key and the cache of a light's draw, and the
// shade tree of the light's additive contribution composed from the
// material description and the light's settings.
#include "engine/light_shaders.h"

#include <exception>

#include "driver3d/texture_kinds.h"
#include "engine/light_material.h"
#include "engine/light_params.h"
#include "engine/light_shadows.h"
#include "engine/material_base.h"
#include "engine/omni_light.h"
#include "engine/scene_render_context.h"
#include "sl/builders.h"
#include "sl/shader_params.h"
#include "sl/shader_texture.h"
#include "sl/skinning.h"
#include "sl/specular_cube_map.h"
#include "sl/tex_coord_gen.h"
#include "util/log.h"

namespace Engine {

namespace {

// Sizes of the lookup textures.
struct TLightTextureLimits {
  static constexpr uint32_t kAttenuationSize = 64;
  static constexpr uint32_t kCubeSize = 128;
  static constexpr float kDiffuseExponent = 1.0f;
};

using SL::CNode;
using SL::CNodePtr;

CNode* dot3(CNode* a, CNode* b) { return SL::makeBinaryOp(SL::kOpDot3, a, b, true); }
CNode* plus(CNode* a, CNode* b) { return SL::makeBinaryOp(SL::kOpAdd, a, b); }

// The generator's interpolated value (float3), or a fetch of texture at it.
CNode* perVertex(SL::CShaderTexture* texture, SL::CTexCoordGen* generator) {
  CNode* n = new CNode;
  n->kind = texture ? SL::kNodeTexFetch : SL::kNodeTexCoord;
  n->width = texture ? SL::kWidthFloat4 : SL::kWidthFloat3;
  n->texture = texture;
  n->texCoordGen = generator;
  return n;
}

Driver3D::CTexture* normalizerCube() { return lightTexture(kLightTexNormalizer); }
Driver3D::CTexture* diffuseCube() { return lightTexture(kLightTexDiffuseCube); }
Driver3D::CTexture* specularLookup() { return lightTexture(kLightTexSpecularLookup); }

// A fixed texture that shares its sampler with no other fetch.
class COwnSampler : public SL::CShaderTextureFromPtr {
 public:
  using CShaderTextureFromPtr::CShaderTextureFromPtr;
  bool isEqual(const SL::CShaderTexture& other) const override { return &other == this; }
};

// The lighting vectors of a form: the light vector L, the half vector H and
// (object space) the vertex normal N.
struct TLightVectors {
  CNodePtr light, half, normal;
};

TLightVectors lightVectors(bool tangentSpace, bool ps20) {
  TLightVectors v;
  if (tangentSpace) {
    CNode* l = SL::tangentLightVector(nullptr);
    v.light = ps20 ? SL::normalize3(l) : l;
    if (ps20) {
      v.half = SL::normalize3(SL::tangentHalfVector(nullptr));
    } else {
      CNode* h = SL::tangentHalfVectorFromPtr(normalizerCube());
      h->biasX2 = true;
      v.half = h;
    }
    return v;
  }
  // Per pixel with model 2.0; with model 1.4 through the normaliser cube,
  // each vector from a sampler of its own (a model 1.4 program cannot read
  // one sampler twice in a phase).
  auto form = [&](int mode, std::initializer_list<SL::CShaderParam*> params) -> CNode* {
    auto* gen = new SL::CTexCoordGenStd(mode, 0);
    for (SL::CShaderParam* p : params) gen->params.push_back(p);
    if (ps20) return SL::normalize3(perVertex(nullptr, gen));
    return SL::biasX2(perVertex(new COwnSampler(normalizerCube()), gen));
  };
  v.normal = form(9, {});
  v.light = form(7, {new SL::CShaderParamLightPos});
  v.half = form(29, {new SL::CShaderParamLightPos, new SL::CShaderParamLocalViewer});
  return v;
}

// The specular term S of a description (before gloss).
CNodePtr specularTerm(const CMaterialDesc& d, const TLightVectors& v, bool tangentSpace) {
  CNodePtr c;
  if (tangentSpace && d.normal) {
    c = dot3(d.normal.get(), v.half.get());
  } else if (tangentSpace) {
    if (!d.specularity_map) return SL::tangentHalfVector(new SL::CShaderTextureSpecularCubeMap);
    c = SL::tangentHalfVectorFromPtr(diffuseCube());
  } else {
    c = dot3(v.half.get(), v.normal.get());
  }
  CNodePtr s = d.specularity_map ? d.specularity_map.get() : SL::paramNode(new SL::CShaderParamSpecularity);
  return SL::textureNode(c.get(), s.get(), specularLookup());
}

// The diffuse term D of a description (before the diffuse colour); null for
// an anisotropic material in the object-space form, which has no diffuse
// lighting node (it counts as 0).
CNodePtr diffuseTerm(const CMaterialDesc& d, const TLightVectors& v, bool tangentSpace) {
  Driver3D::CTexture* aniso = d.aniso_tex.get();
  if (aniso) aniso->setFilters(Driver3D::kFilterPoint, Driver3D::kFilterPoint, aniso->mipFilter);
  if (tangentSpace && d.normal) {
    CNode* nl = dot3(d.normal.get(), v.light.get());
    if (!aniso) return nl;
    return SL::textureNode(nl, dot3(d.normal.get(), v.half.get()), aniso);
  }
  if (tangentSpace) return aniso ? SL::lightingLookupCoord(aniso) : SL::tangentLightVector(diffuseCube());
  if (aniso) return nullptr;
  return dot3(v.light.get(), v.normal.get());
}

}  // namespace

Driver3D::CTexture* lightTexture(TLightTexture which) {
  static const Util::CSmartPtr<Driver3D::CTexture> textures[kNumLightTextures] = {
      // Stored uncompressed, as the other lookups: DXT5 bands the smooth
      // falloff, and compressing its 64 slices took most of the start-up's
      // texture uploads.
      [] {
        Driver3D::CTexture* t = Driver3D::createAttenuationMap(TLightTextureLimits::kAttenuationSize);
        t->setCompressible(false);
        return t;
      }(),
      // Clamped: a cosine of 1 (the highlight's centre) and a specularity of
      // 1 or more (the Lua default is 1) read the table's last column and
      // row; wrapped they read its first, a dark centre and the broadest
      // highlight.
      [] {
        auto* t = new Driver3D::CTexture2DFile("nhk.tga");
        t->setCompressible(false);
        t->setFilters(Driver3D::kFilterPoint, Driver3D::kFilterPoint, Driver3D::kFilterPoint);
        t->setAddressUV(Driver3D::kAddressClamp, Driver3D::kAddressClamp);
        return t;
      }(),
      Driver3D::createNormalizerCubeMap(TLightTextureLimits::kCubeSize),
      SL::specularCubeMap(TLightTextureLimits::kCubeSize, TLightTextureLimits::kDiffuseExponent),
  };
  static_assert(sizeof(textures) / sizeof(textures[0]) == kNumLightTextures, "one texture per kind");
  return textures[which].get();
}

void applyLightPassStates(Driver3D::CRenderStates& states, bool additive, bool destAlpha, bool stencil) {
  states.enableBlending(true);
  states.setSrcBlend(destAlpha ? Driver3D::kBlendDestAlpha : Driver3D::kBlendOne);
  states.setDestBlend(additive ? Driver3D::kBlendOne : Driver3D::kBlendZero);
  states.setBlendOp(Driver3D::kBlendOpAdd);
  states.enableDepthWrite(false);
  states.enableDepthTest(true);
  states.depthFunc = Driver3D::kCmpEqual;
  states.depthBias = 0.0f;
  states.enableStencil(stencil);
  if (stencil) {
    states.stencilFunc = Driver3D::kCmpEqual;
    states.stencilRef = 0;
    states.stencilFail = states.stencilDepthFail = states.stencilPass = Driver3D::kStencilKeep;
  }
}

uint32_t lightShaderKey(const COmniLight& light, bool baseTerms) {
  uint32_t key = baseTerms ? uint32_t(kLightKeyBaseTerms) : 0u;
  if (light.spot == COmniLight::kSpotLight && light.spotTexture) key |= kLightKeySpotTexture;
  const bool attenuation = light.lightMaterial ? light.lightMaterial->attenuation_on : light.attenuationOn;
  if (attenuation) key |= kLightKeyAttenuation;
  return key;
}

CNodePtr buildLightShadeTree(CSceneRenderContext& context, const TLightShaderRequest& r, bool withShadow) {
  const CMaterialDesc& d = r.material->getDesc(context);
  const bool ps20 = context.shaderModel == 1;
  const TLightVectors v = lightVectors(r.tangentSpace, ps20);

  // (Kd D + S): the response to the light.
  CNodePtr result = diffuseTerm(d, v, r.tangentSpace);
  if (!result) result = SL::constant(0, 0, 0, 0);
  if (d.diffuse) result = SL::mul(result.get(), d.diffuse.get());
  if (d.specular_on) {
    CNodePtr s = specularTerm(d, v, r.tangentSpace);
    if (d.gloss) s = SL::mul(s.get(), d.gloss.get());
    result = plus(result.get(), s.get());
  }

  // The light colour.
  if (!r.lightMaterial || r.lightMaterial->color_on) {
    CNode* c = r.perVertexLight ? SL::vertexColor1() : SL::paramNode(new SL::CShaderParamLightColor);
    result = SL::mul(result.get(), c);
  }
  // The shadow term.
  const bool shadowMode = r.shadowMode == 2 || (r.shadowMode >= 4 && r.shadowMode <= 8);
  if (withShadow && shadowMode) result = SL::mul(result.get(), makeShadowTerm(context, r).get());
  // Attenuation: 1 - min(1, |P - Lp|^2 / r^2).
  if (r.attenuation) {
    auto* gen = new SL::CTexCoordGenStd(2, 0);
    gen->params.push_back(new SL::CShaderParamLightPos);
    gen->params.push_back(new SL::CShaderParamLightAtten(1.0f, 0.0f));
    CNode* delta = perVertex(nullptr, gen);
    result = SL::mul(result.get(), SL::complement(dot3(delta, delta)));
  }
  // The spot texture, projected from the object position (or read from the
  // coordinate set of per-vertex light data).
  if (r.spot) {
    SL::CTexCoordGenStd* gen;
    if (r.perVertexLight) {
      // Set B is a vertex set; the tree's sets start at the build's offset.
      gen = new SL::CTexCoordGenStd(1, int(r.perVertexSetB) - SL::CShaderBuildDesc().texCoordOffset);
    } else {
      gen = new SL::CTexCoordGenStd(0, 0);
      gen->matrix = new SL::CShaderParamLocalToSpotCubeMap;
    }
    result = SL::mul(result.get(), perVertex(new SL::CShaderTextureSpot, gen));
  }
  // The material's mask texture.
  if (r.material->texture) {
    CNode* mask = perVertex(new SL::CShaderTextureFromPtr(r.material->texture.get()),
                            new SL::CTexCoordGenStd(1, r.material->maskCoordSet < 0 ? 0 : r.material->maskCoordSet));
    result = SL::mul(result.get(), mask);
  }
  // The ambient term of a first draw.
  if (r.ambient) result = plus(result.get(), d.diffuse ? SL::mul(r.ambient.get(), d.diffuse.get()) : r.ambient.get());
  // The light material's own term.
  if (r.lightMaterial)
    if (CNodePtr tree = r.lightMaterial->getShadeTree(context)) result = SL::mul(result.get(), tree.get());
  if (r.emissive) result = plus(result.get(), r.emissive.get());
  // Alpha-tested materials keep the diffuse texture's alpha.
  if (d.alpha_test && d.alpha_test_threshold != 0 && d.diffuse) result = SL::alphaOfNode(result.get(), d.diffuse.get());
  return result;
}

bool buildLightShader(CSceneRenderContext& context, const TLightShaderRequest& r, SL::CShaderPtr& slot) {
  slot = nullptr;
  const CMaterialDesc& d = r.material->getDesc(context);
  SL::CShaderBuildDesc b;
  b.targetPS20 = context.shaderModel;
  b.vertexFormat = r.vertexFormat;
  b.perVertexLight.enabled = r.perVertexLight ? 1 : 0;
  b.perVertexLight.texCoordSet = r.perVertexSetA;
  b.colorWriteMask = d.colorMask;
  b.alphaTest = d.alpha_test;
  b.alphaRef = d.alpha_test_threshold;
  if (r.hardwareSkinning == 1) SL::addSkinning(b, true);
  const uint32_t cull = d.double_sided ? Driver3D::kCullNone : Driver3D::kCullCounterClockwise;
  // Shadow maps at model 1.4 draw in passes: the main programs leave the
  // shadow term out (it goes into destination alpha first), so the whole
  // tree never has to fit one program.
  const bool mapMode = r.shadowMode >= 4 && r.shadowMode <= 8;
  const bool multiPass = mapMode && context.shaderModel == 0;
  CNodePtr tree = buildLightShadeTree(context, r, !multiPass);
  SL::CShaderPtr shader;
  if (!SL::buildShadeTreeShader(tree.get(), shader, context.driver, b)) return false;
  if (multiPass) {
    CNodePtr shadow = makeShadowTerm(context, r);
    buildShadowMultiPass(context, static_cast<SL::CShaderShadeTree&>(*shader), b, shadow.get(), tree.get());
  }
  for (bool noFog : {false, true}) {
    Driver3D::CRenderStates& states = shader->getRenderStates(noFog);
    states.setCullMode(cull);
    states.enableDepthWrite(false);
  }
  slot = shader;
  return true;
}

}  // namespace Engine

void Engine::CSceneRenderContext::createDefaultTextures() {
  lightTextures.clear();
  for (int i = 0; i < kNumLightTextures; ++i) {
    Driver3D::CTexture* texture = lightTexture(TLightTexture(i));
    lightTextures.push_back(texture);
    if (driver) driver->uploadTexture(texture);
  }
}

namespace Engine {

bool carriesTangent(Driver3D::TVertexFormat format) {
  return Driver3D::getNumTexCoordSets(format) > 0 && Driver3D::getTexCoordSetSize(0, format) >= 3;
}

SL::CShader* getLightShader(COmniLight& light, CMaterialBase& material, CSceneRenderContext& context, bool baseTerms,
                            bool lightShaderFlag, bool tangentSpace, bool shadowed, Driver3D::TVertexFormat format,
                            int hardwareSkinning) {
  if (!lightShaderFlag) return material.getAmbientPassShader(context, format, hardwareSkinning);
  // Without a tangent the tangent-space vectors would be (0, 0, N.L) and
  // (0, 0, N.H): full diffuse and specular on every face turned to the light.
  tangentSpace = tangentSpace && carriesTangent(format);
  const uint32_t key = lightShaderKey(light, baseTerms);
  const int mode = shadowed ? light.getShadowMode(context) : 0;
  std::vector<CMaterialBase::CLitMaterialPtr>& records = material.getLitMaterials(hardwareSkinning);
  CMaterialBase::CLitMaterial* record = nullptr;
  for (const CMaterialBase::CLitMaterialPtr& r : records) {
    if (r->light.get() == &light && r->format == format && r->tangentSpace == tangentSpace) {
      record = r.get();
      break;
    }
  }
  if (!record) {
    record = new CMaterialBase::CLitMaterial;
    record->light = &light;
    record->format = format;
    record->tangentSpace = tangentSpace;
    records.push_back(record);
  }
  const uint32_t slot = CMaterialBase::CLitMaterial::slot(key, uint32_t(mode));
  SL::CShaderPtr& shader = record->shaders[slot];
  if (shader || record->failed[slot]) return shader.get();

  TLightShaderRequest r;
  r.material = &material;
  r.lightMaterial = light.lightMaterial.get();
  if (baseTerms) {
    const CMaterialDesc& d = material.getDesc(context);
    r.ambient = d.ambient;
    r.emissive = d.emissive;
  }
  r.tangentSpace = tangentSpace;
  r.attenuation = (key & kLightKeyAttenuation) != 0;
  r.shadowMode = mode;
  r.vertexFormat = format;
  r.spot = (key & kLightKeySpotTexture) ? 1 : 0;
  r.hardwareSkinning = hardwareSkinning;
  bool built = false;
  try {
    built = buildLightShader(context, r, shader);
  } catch (const std::exception& e) {
    Util::log("Light '%s', material '%s': %s", light.getName().c_str(), material.name.c_str(), e.what());
  }
  if (!built) {
    shader = nullptr;
    record->failed[slot] = true;
    Util::log("Light '%s': per-light shader of material '%s' (key %u, mode %d) failed to build; its groups are not lit",
              light.getName().c_str(), material.name.c_str(), key, mode);
  }
  return shader.get();
}

}  // namespace Engine
