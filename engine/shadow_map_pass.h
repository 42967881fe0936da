// Shadow maps (shadow modes 4 to 8): the casters drawn through a spot's
// frustum into a pooled map, hardware depth or depth encoded as colour, and
// the projection data the receivers' shaders read it with.
#pragma once

#include <vector>

namespace Engine {

class CLightInfo;
class COmniLight;
class CSceneRenderContext;

// Hardware maps for this context (its flag, depth textures, model 2.0).
bool usesHardwareShadowMaps(CSceneRenderContext& context);

// Draws the casters into the light's map, taking the map targets from the
// pool when the light holds none. clear: clear the map first. False, and
// nothing drawn, when the pool cannot supply both targets (they go back).
// The shading context's shadow map becomes the map.
bool drawShadowMap(COmniLight& light, CSceneRenderContext& context, const std::vector<CLightInfo*>& casters,
                   bool clear);
// Gives the light's map targets back to the pool.
void releaseShadowMapTargets(COmniLight& light, CSceneRenderContext& context);

}  // namespace Engine
