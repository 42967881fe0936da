// What the light pass asks of the shadow and light-map code: the part of an
// omni light's pass that depends on a shadowed mode (1, 2, 4-8), the shadow
// values of a spot, the shadow term and the multi-pass programs of a
// per-light shader, and the stored light maps. The light code calls only
// these; the shadow code defines them (shadow_light_pass.cpp,
// shadow_map_pass.cpp, shadow_terms.cpp, light_map.cpp).
#pragma once

#include <vector>

#include "sl/node.h"
#include "sl/program_generator.h"
#include "util/ref_counter.h"

namespace SL {
class CShaderShadeTree;
}
namespace Util {
class IMStream;
}

namespace Engine {

class CLight;
class CLightInfo;
class CLightMap;
class COmniLight;
class CSceneRenderContext;
struct TLightShaderRequest;

// One caster-list record of a light pass: the links of the visible lit
// instances, sorted by what the pass does with them. The light pass keeps two
// (the static record and the dynamic record), cleared at its start.
struct TCasterRecord {
  enum TList : int {
    kShadowedReceivers,  // receive shadows while the mode is 1: drawn unlit (base terms) first
    kReceivers,          // drawn with the light's shader
    kOthers,             // merged, light-mapped, already lit, or (mode 1) shadowed receivers
    kCasters,            // cast shadows
    kShadowRegions,      // receive shadows: their boxes make the screen regions
    kNumLists
  };
  std::vector<CLightInfo*> lists[kNumLists];
  void clear() {
    for (auto& list : lists) list.clear();
  }
  bool hasCasters() const { return !lists[kCasters].empty(); }
};

// The light pass of a shadowed mode (1, 2 or 4-8) once both records are
// filled and the shading context holds the light's values: screen regions,
// shadow passes, and both records drawn through COmniLight::drawRecordLists
// with the shadow test where it applies.
void drawShadowedLightPass(COmniLight& light, CSceneRenderContext& context, int mode, TCasterRecord& dynamicRecord,
                           TCasterRecord& staticRecord);

// A spot light's shadow-map projection or depth plane into the shading
// context; called by every spot light pass before anything is drawn.
void setSpotShadowValues(COmniLight& light, CSceneRenderContext& context);

// The shadow term a per-light shader of mode 2 or 4-8 multiplies in.
SL::CNodePtr makeShadowTerm(CSceneRenderContext& context, const TLightShaderRequest& request);

// For a shadow-map mode (4-8) with pixel shader model 1.4: the extra
// programs of the multi-pass form in the shader (the shadow term alone into
// alpha as the alternate program, the main tree without shadow term as the
// second pair), built with desc.
void buildShadowMultiPass(CSceneRenderContext& context, SL::CShaderShadeTree& shader, const SL::CShaderBuildDesc& desc,
                          const SL::CNode* shadowTerm, const SL::CNode* unshadowedTree);

// One light map of a light's relations: an object reference without class
// name (64-bit id; the map's own data after its first occurrence).
void serialLightMap(CLight& light, Util::IMStream& stream, Util::CSmartPtr<CLightMap>& map);

}  // namespace Engine
