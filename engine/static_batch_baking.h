// Baking: merges chosen mesh instances into their scene's static batches.
// Each material group of each instance becomes world-space vertices in a
// part of its row (one part per row, material and vertex format, a new one
// when 16-bit indices could no longer reach the vertices) and one index
// range there; the instance is set to mode 1 (merged) with its batch ranges
// and its world box as mergedBounds. Opaque groups go to rows 0 (depth) and
// 1 (base), transparent ones to row 4; the opaque groups of the instances
// listed in withLightRows also to light row 3, which adds the light their
// vertices carry onto the base pass (row 2, which would replace the base,
// stays empty: the vertices carry one light, and a second row of it would
// light them twice).
#pragma once

#include <vector>

namespace Engine {

class CMeshInstance;
class CScene;
class CSceneRenderContext;

// Instances must belong to scene, be ordinary (mode 0) and not skinned
// (std::invalid_argument otherwise, before anything changes). World
// matrices are brought up to date first. The context answers the
// materials' descriptions (transparency).
void bakeStaticBatches(CScene& scene, const std::vector<CMeshInstance*>& instances, CSceneRenderContext& context,
                       const std::vector<CMeshInstance*>& withLightRows = {});

}  // namespace Engine
