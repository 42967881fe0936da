#include "engine/light_map_description.h"

#include <cstdlib>

#include "anim/track_set.h"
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

// The instance or an ancestor is animated once the scene is loaded (the
// loader binds every instance whose name is a prefix of the tracks).
bool isAnimated(const CInstance& instance, const Anim::CTrackSet& tracks) {
  for (const CInstance* node = &instance; node; node = node->getParent())
    if (tracks.hasPrefix(node->getName())) return true;
  return false;
}

// Which of a map's two pairs of range lists its light draws the target from
// at some time: the plain pair (row2, row3) or the stencil pair
// (stencil_row2, stencil_row3). Only a merged light draws a map's ranges.
// It batches the plain pair unless the target receives shadows and the light
// casts them (an animated or skinned caster, or a still one whose shadows it
// draws in real time: static shadow mode 1); then its pass draws the target,
// from the stencil pair in stencil mode 1 (mode 2 falls back to 1 where the
// device lacks what it needs), else from the plain pair. An animated light's
// pass takes no light map.
struct TDrawnPairs {
  bool plain = false;
  bool stencil = false;
};

TDrawnPairs drawnPairs(const CScene& scene, const CLight& light, const CInstance& target, const Anim::CTrackSet& tracks,
                       int version) {
  TDrawnPairs drawn;
  if (light.mode != CInstance::ModeMerged) return drawn;
  // A version 0 file stores no shadow defaults: its scene loads with 1 and 1.
  const int defaultMode = version == 0 ? CLight::kShadowStencil : scene.defaultShadowMode;
  const int defaultStatic = version == 0 ? CLight::kShadowStencil : scene.defaultStaticShadowMode;
  const int mode = light.shadowMode == CLight::kShadowSceneDefault ? defaultMode : light.shadowMode;
  const int staticMode = light.staticShadowMode == CLight::kShadowSceneDefault ? defaultStatic : light.staticShadowMode;
  bool movingCaster = false, stillCaster = false;
  for (const CInstance* instance : scene.getInstances())
    if (instance->castShadows && instance->isDrawable() && instance->canBeLit())
      (instance->isSkinned() || isAnimated(*instance, tracks) ? movingCaster : stillCaster) = true;
  const bool shadowing = mode == CLight::kShadowStencil || mode == CLight::kShadowCoverage ||
                         (mode >= CLight::kShadowMap && mode <= CLight::kShadowMapLast);
  const bool stencilMode = mode == CLight::kShadowStencil || mode == CLight::kShadowCoverage;
  const bool stillShadows = stillCaster && staticMode == CLight::kShadowStencil;  // drawn whenever it lights
  const bool lightAnimated = isAnimated(light, tracks);
  // The light's pass draws the target (and the batches never do) when it
  // always shadows it; the pass takes the plain pair outside mode 1.
  const bool alwaysShadowed = target.receiveShadows && shadowing && stillShadows;
  drawn.plain = !alwaysShadowed || (!lightAnimated && mode != CLight::kShadowStencil);
  drawn.stencil = target.receiveShadows && stencilMode && (movingCaster || stillShadows) && !lightAnimated;
  return drawn;
}

// Fails for record when the light draws the target from a pair of lists
// that names no range: the target would get none of the light there.
void checkDrawnRanges(const CSceneTextRecord& record, const CLightMap& map, const TDrawnPairs& drawn,
                      const CLight& light) {
  const auto named = [&](int first) { return !map.ranges[first].empty() || !map.ranges[first + 1].empty(); };
  const std::string target = map.target ? map.target->getName() : std::string();
  if (drawn.stencil && !named(2))
    record.fail("A light map names no stencil_row2 or stencil_row3 range, which merged light " + light.getName() +
                " draws " + target + " from while it draws stencil shadows on it");
  if (drawn.plain && !named(0))
    record.fail("A light map names no row2 or row3 range, which merged light " + light.getName() + " draws " + target +
                " from while it draws no stencil shadows on it");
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
                         const std::function<CInstance*(const std::string&)>& findNamed, const Anim::CTrackSet& tracks,
                         int version) {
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
  checkDrawnRanges(record, *map, drawnPairs(scene, *light, *map->target, tracks, version), *light);
  light->lightMaps.push_back(map);
}

}  // namespace Engine
