// The shadow side of the light pass until the shadow code defines it: every
// shadowed mode and every light map is refused with a clear error.
#include <stdexcept>
#include <string>

#include "engine/light.h"
#include "engine/light_map.h"
#include "engine/light_shaders.h"
#include "engine/light_shadows.h"
#include "engine/omni_light.h"
#include "util/stream.h"

namespace Engine {

void drawShadowedLightPass(COmniLight& light, CSceneRenderContext& context, int mode, TCasterRecord& dynamicRecord,
                           TCasterRecord& staticRecord) {
  (void)context, (void)dynamicRecord, (void)staticRecord;
  throw std::runtime_error("Light '" + light.getName() + "': shadow mode " + std::to_string(mode) +
                           " is not available in this build");
}

void setSpotShadowValues(COmniLight& light, CSceneRenderContext& context) { (void)light, (void)context; }

SL::CNodePtr makeShadowTerm(CSceneRenderContext& context, const TLightShaderRequest& request) {
  (void)context;
  throw std::runtime_error("Per-light shader of shadow mode " + std::to_string(request.shadowMode) +
                           " is not available in this build");
}

void buildShadowMultiPass(CSceneRenderContext& context, SL::CShaderShadeTree& shader, const SL::CShaderBuildDesc& desc,
                          const SL::CNode* shadowTerm, const SL::CNode* unshadowedTree) {
  (void)context, (void)shader, (void)desc, (void)shadowTerm, (void)unshadowedTree;
  throw std::runtime_error("Shadow-map shaders are not available in this build");
}

}  // namespace Engine
