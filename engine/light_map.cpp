#include "engine/light_map.h"

#include "engine/scene_nodes.h"

namespace Engine {

CLightMap::~CLightMap() = default;

void CLightMap::prepare(CSceneRenderContext& context) { (void)context; }

bool CLightMap::isUpdatedThisFrame(const CSceneNodes& scene) const { return updateStamp == scene.getFrameStamp(); }

void CLightMap::stampUpdated(const CSceneNodes& scene) { updateStamp = scene.getFrameStamp(); }

}  // namespace Engine
