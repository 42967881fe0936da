#include "engine/light_map.h"

#include "engine/light.h"
#include "engine/scene_nodes.h"
#include "engine/static_batches.h"

namespace Engine {

void CLightMap::prepare(CSceneRenderContext& context) {
  if (mesh) mesh->compileMaterials(context, 0);
}

bool CLightMap::isUpdatedThisFrame(const CSceneNodes& scene) const { return updateStamp == scene.getFrameStamp(); }

void CLightMap::stampUpdated(const CSceneNodes& scene) { updateStamp = scene.getFrameStamp(); }

bool CLightMap::checkBatchRanges(const CStaticBatches& batches, std::string& why) const {
  for (int list = 0; list < kRangeLists; ++list)
    for (const TBatchRange& entry : ranges[list])
      if (!batches.hasRange(rowOfList(list), entry.part, entry.range)) {
        why = "A light map names static-batch range (" + std::to_string(entry.part) + ", " +
              std::to_string(entry.range) + ") of row " + std::to_string(rowOfList(list)) +
              ", which the scene's batches lack";
        return false;
      }
  return true;
}

void CLightMap::serial(Util::IMStream& stream, CLight& owner) {
  CMesh* raw = mesh.get();
  try {
    stream.serialTypedPtr(raw);
  } catch (...) {
    mesh = raw;
    throw;
  }
  mesh = raw;
  CInstance* instance = target.get();
  owner.serialRelationRef(stream, instance);
  target = instance;
  for (std::vector<TBatchRange>& list : ranges) stream.serialVector(list);
}

void serialLightMaps(Util::IMStream& stream, std::vector<CLightMapPtr>& lightMaps, CLight& owner) {
  uint32_t count = uint32_t(lightMaps.size());
  stream.serialCount(count, 8);
  if (stream.isReading()) {
    lightMaps.clear();
    lightMaps.resize(count);
  }
  for (CLightMapPtr& lightMap : lightMaps) {
    CLightMap* raw = lightMap.get();
    try {
      stream.serialTypedPtr(raw, [&owner](Util::IMStream& s, CLightMap& map) { map.serial(s, owner); });
    } catch (...) {
      lightMap = raw;
      throw;
    }
    lightMap = raw;
  }
}

}  // namespace Engine
