#include "engine/light_map.h"

#include "engine/light.h"
#include "engine/light_shadows.h"
#include "engine/scene_nodes.h"
#include "engine/static_batches.h"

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
  for (std::vector<TRange>& list : ranges) stream.serialVector(list);
}

void serialLightMap(CLight& light, Util::IMStream& stream, Util::CSmartPtr<CLightMap>& map) {
  CLightMap* raw = map.get();
  try {
    stream.serialTypedPtr(raw, [&light](Util::IMStream& s, CLightMap& record) { record.serial(s, light); });
  } catch (...) {
    map = raw;
    throw;
  }
  map = raw;
}

}  // namespace Engine
