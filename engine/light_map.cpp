#include "engine/light_map.h"

#include "engine/light.h"
#include "engine/light_shadows.h"
#include "engine/scene_nodes.h"
#include "engine/static_batches.h"
#include "util/counted_ref_stream.h"

namespace Engine {

CLightMap::~CLightMap() = default;

void CLightMap::prepare(CSceneRenderContext& context) {
  if (mesh) mesh->compileMaterials(context, 0);
}

bool CLightMap::isUpdatedThisFrame(const CSceneNodes& scene) const { return updateStamp == scene.getFrameStamp(); }

void CLightMap::stampUpdated(const CSceneNodes& scene) { updateStamp = scene.getFrameStamp(); }

bool CLightMap::checkBatchRanges(const CStaticBatches& batches, std::string& why) const {
  for (int list = 0; list < kNumRangeLists; ++list)
    for (const TRange& entry : ranges[list])
      if (!batches.hasRange(rowOfList(list), entry.part, entry.range)) {
        why = "A light map names static-batch range (" + std::to_string(entry.part) + ", " +
              std::to_string(entry.range) + ") of row " + std::to_string(rowOfList(list)) +
              ", which the scene's batches lack";
        return false;
      }
  return true;
}

void CLightMap::serial(Util::IMStream& stream, CLight& owner) {
  Util::serialCountedTypedPtr(stream, mesh);
  CInstance* instance = target.get();
  owner.serialRelationRef(stream, instance);
  target = instance;
  for (std::vector<TRange>& list : ranges) stream.serialVector(list);
}

void serialLightMap(CLight& light, Util::IMStream& stream, Util::CSmartPtr<CLightMap>& map) {
  Util::serialCountedTypedPtr(stream, map, [&light](Util::IMStream& s, CLightMap& record) { record.serial(s, light); });
}

}  // namespace Engine
