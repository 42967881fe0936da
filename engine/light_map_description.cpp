#include "engine/light_map_description.h"

#include <cstdlib>

#include "engine/light.h"
#include "engine/light_map.h"
#include "engine/mesh.h"
#include "engine/model.h"
#include "engine/scene.h"
#include "engine/scene_description.h"

namespace Engine {

namespace {

// The attribute of each range list, by list.
const char* const kRangeKeys[CLightMap::kNumRangeLists] = {"row2", "row3", "stencil_row2", "stencil_row3"};

uint32_t parseIndex(const CSceneTextRecord& record, const std::string& text) {
  const int value = parseInt(record, text);
  if (value < 0) record.fail("a static-batch part or range index is not negative: " + text);
  return uint32_t(value);
}

// PART:RANGE,... into (part, range) pairs.
std::vector<CLightMap::TRange> parseRanges(const CSceneTextRecord& record, const std::string& text) {
  std::vector<CLightMap::TRange> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    const std::string pair = text.substr(start, end - start);
    const size_t colon = pair.find(':');
    if (colon == std::string::npos) record.fail("a light-map range is PART:RANGE, not " + pair);
    out.push_back({parseIndex(record, pair.substr(0, colon)), parseIndex(record, pair.substr(colon + 1))});
    start = end + 1;
  }
  return out;
}

}  // namespace

void checkLightMapFromText(const CSceneTextRecord& record) {
  if (record.words.size() != 2) record.fail("lightmap takes one light name");
  if (!record.find("target")) record.fail("a light map needs target=");
  record.find("mesh");
  for (const char* key : kRangeKeys)
    if (const std::string* text = record.find(key)) parseRanges(record, *text);
}

void addLightMapFromText(CScene& scene, const CSceneTextRecord& record,
                         const std::function<CInstance*(const std::string&)>& findNamed) {
  auto* light = dynamic_cast<CLight*>(findNamed(record.words[1]));
  if (!light) record.fail(record.words[1] + " is not a light");
  Util::CSmartPtr<CLightMap> map(new CLightMap);
  map->target = findNamed(*record.find("target"));
  if (const std::string* meshName = record.find("mesh")) {
    IModel* model = scene.getModelBank() ? scene.getModelBank()->findRsc(*meshName) : nullptr;
    auto* mesh = dynamic_cast<CMesh*>(model);
    if (!mesh) record.fail("no CMesh model " + *meshName + " described before");
    map->mesh = mesh;
  }
  for (int list = 0; list < CLightMap::kNumRangeLists; ++list)
    if (const std::string* text = record.find(kRangeKeys[list])) map->ranges[list] = parseRanges(record, *text);
  std::string why;
  if (!map->checkBatchRanges(scene.getStaticBatches(), why)) record.fail(why);
  light->lightMaps.push_back(map);
}

}  // namespace Engine
