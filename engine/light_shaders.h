// The per-light shaders: for every material group an omni light lights, a
// shader that adds the light's contribution (the material's diffuse and
// specular response, the light colour, attenuation, the spot texture, the
// shadow term, the light material's own term and the base terms of a first
// draw). Cached in the material's CLitMaterial records per light, vertex
// format and tangent-space form, at slot key x 9 + shadow mode. The static
// batches' light rows build theirs with the same builder.
#pragma once

#include <cstdint>

#include "driver3d/render_states.h"
#include "driver3d/texture.h"
#include "driver3d/vertex_format.h"
#include "sl/node.h"
#include "sl/shader.h"

namespace Engine {

class CLightMaterialBase;
class CMaterialBase;
class COmniLight;
class CSceneRenderContext;

// Bits of a per-light shader key (0-31).
enum TLightKeyBits : uint32_t {
  kLightKeyBaseTerms = 1,     // the draw adds the material's ambient and emissive terms
  kLightKeySpotTexture = 8,   // a spot with a spot texture
  kLightKeyAttenuation = 22,  // bits 1, 2 and 4: attenuation on
};

// What the builder is given.
struct TLightShaderRequest {
  CMaterialBase* material = nullptr;
  CLightMaterialBase* lightMaterial = nullptr;
  SL::CNodePtr ambient;   // base terms (key bit 0), else none
  SL::CNodePtr emissive;  //
  bool alphaTest = false;
  bool tangentSpace = true;  // the instance's getLightShaderFlag
  bool attenuation = true;
  // Light data that comes with each vertex (merged geometry): the light
  // position and 1 / radius from vertex set A, the colour from the second
  // vertex colour, the spot coordinate from vertex set B (vertex sets: set 0
  // carries the tangent).
  bool perVertexLight = false;
  uint32_t perVertexSetA = 0, perVertexSetB = 0;
  int shadowMode = 0;
  Driver3D::TVertexFormat vertexFormat = 0;
  int spot = 0;  // 1: the spot texture is looked up
  int hardwareSkinning = 0;
};

// The lookup textures of the light passes, made once for the process (the
// render context's createDefaultTextures uploads them).
enum TLightTexture : int {
  kLightTexAttenuation,     // attenuation volume, size 64
  kLightTexSpecularLookup,  // "nhk.tga" (specular_lookup.h), not compressible, point filtered
  kLightTexNormalizer,      // normaliser cube map, size 128
  kLightTexDiffuseCube,     // specular cube map of size 128 and exponent 1: the clamped cosine
  kNumLightTextures
};
Driver3D::CTexture* lightTexture(TLightTexture which);

// The key of a light's draw (TLightKeyBits).
uint32_t lightShaderKey(const COmniLight& light, bool baseTerms);

// The main shade tree of a request (the light's additive contribution).
// withShadow false leaves the shadow term out (the multi-pass form).
SL::CNodePtr buildLightShadeTree(CSceneRenderContext& context, const TLightShaderRequest& request,
                                 bool withShadow = true);

// Builds the shader of a request into slot: both main programs, the
// multi-pass extras of a shadow-map mode with pixel shader model 1.4, the
// material's culling and depth writes off. False, with the slot emptied,
// when the build failed (the group is then not drawn).
bool buildLightShader(CSceneRenderContext& context, const TLightShaderRequest& request, SL::CShaderPtr& slot);

// The render states of a light-pass draw: blending one/one when adding,
// else one/zero (source factor destination alpha with destAlpha), depth test
// equal without writes or bias, and the stencil test equal to 0 when asked.
void applyLightPassStates(Driver3D::CRenderStates& states, bool additive, bool destAlpha, bool stencil);

// Whether the vertex format carries the tangent the tangent-space form reads:
// coordinate set 0 of three floats (or more).
bool carriesTangent(Driver3D::TVertexFormat format);

// The light's shader for a material group (null when its build failed, now
// or before, until the material's releaseShaders). Without the light-shader
// flag: the material's ambient pass shader. The tangent-space form is taken
// when tangentSpace is set and the format carries a tangent; otherwise the
// object-space form (the vertex normal, light and half vectors).
SL::CShader* getLightShader(COmniLight& light, CMaterialBase& material, CSceneRenderContext& context, bool baseTerms,
                            bool lightShaderFlag, bool tangentSpace, bool shadowed, Driver3D::TVertexFormat format,
                            int hardwareSkinning);

}  // namespace Engine
