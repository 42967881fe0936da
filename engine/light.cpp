#include "engine/light.h"

#include "engine/layout.h"
#include "engine/light_map.h"
#include "engine/light_shadows.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "util/log.h"
#include "util/stream.h"

namespace Engine {

namespace {

enum TLightLog : uint32_t { kLogBadMode = 1 };

// The candidates of refreshLitInstances: one vector for the whole run (lights
// are refreshed one at a time, on the main thread).
std::vector<CInstance*>& candidateScratch() {
  static std::vector<CInstance*> candidates;
  return candidates;
}

}  // namespace

CLight::CLight() : CInstance(nullptr) {}

CLight::~CLight() {
  while (CLightInfo* link = m_links) delete link;  // leaves both lists
}

void CLight::logOnce(uint32_t bit, const char* text) {
  if (m_logged & bit) return;
  m_logged |= bit;
  Util::log("Light '%s': %s", getName().c_str(), text);
}

void CLight::prepare(CSceneRenderContext& context) {
  CInstance::prepare(context);
  for (const Util::CSmartPtr<CLightMap>& map : lightMaps)
    if (map) map->prepare(context);
}

void CLight::updateWorldMatrix() {
  needsRefresh = true;
  CInstance::updateWorldMatrix();
}

void CLight::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("ligh"));
  const int version = stream.serialVersion(kFileVersion);
  CInstance::serial(stream);
  if (version >= 2) {
    stream.serial(shadowMode);
    stream.serial(staticShadowMode);
  } else {
    int32_t skipped = 0;
    stream.serial(skipped);
    shadowMode = staticShadowMode = kShadowSceneDefault;
  }
}

void CLight::serialRelations(Util::IMStream& stream) {
  CInstance::serialRelations(stream);
  uint32_t count = uint32_t(lightMaps.size());
  stream.serialCount(count, sizeof(uint64_t));  // each map takes at least its id
  if (stream.isReading()) {
    lightMaps.clear();
    lightMaps.resize(count);
  }
  for (Util::CSmartPtr<CLightMap>& map : lightMaps) serialLightMap(*this, stream, map);
}

CLightMap* CLight::findLightMapOf(const CInstance* instance) const {
  for (const Util::CSmartPtr<CLightMap>& map : lightMaps)
    if (map && map->target.get() == instance) return map.get();
  return nullptr;
}

int CLight::getShadowMode(CSceneRenderContext& context) {
  int mode = shadowMode;
  if (mode == kShadowSceneDefault) {
    const CScene* scene = dynamic_cast<const CScene*>(getScene());
    mode = scene ? scene->defaultShadowMode : kShadowSceneDefault;
  }
  if (mode == kShadowNone || mode == kShadowStencil) return mode;
  if (mode == kShadowCoverage)
    return context.driver && context.supportsShadowMode2() ? kShadowCoverage : kShadowStencil;
  if (mode >= kShadowMap && mode <= kShadowMapLast)
    return context.driver && context.shaderModel == 0 ? kShadowMap : mode;
  // 3 from the scene, or a value no technique has: the light is drawn
  // without shadows rather than not at all.
  logOnce(kLogBadMode, "shadow mode outside 0-8 (or a scene default of 3) acts as 0");
  return kShadowNone;
}

int CLight::getStaticShadowMode() const {
  if (staticShadowMode != kShadowSceneDefault) return staticShadowMode;
  const CScene* scene = dynamic_cast<const CScene*>(getScene());
  return scene ? scene->defaultStaticShadowMode : kShadowSceneDefault;
}

void CLight::collectLitInstances(std::vector<CInstance*>& out) const {
  for (CLightInfo* link = m_links; link; link = link->getNextOfSecond()) out.push_back(link->getInstance());
}

bool CLight::touchesBox(const Util::CAABBox& box) {
  Util::CAABBox lightBox;
  getLightBox(lightBox);
  return lightBox.intersects(box);
}

void CLight::getLightBox(Util::CAABBox& box) { box = getWorldBBox(); }

void CLight::collectCandidates(std::vector<CInstance*>& out) {
  out.clear();
  CSceneNodes* scene = getScene();
  ILayout* layout = scene ? scene->getLayout() : nullptr;
  if (!layout) return;
  Util::CAABBox box;
  getLightBox(box);
  layout->collectTouching(box, out);
}

void CLight::refreshLitInstances(CSceneRenderContext& context) {
  for (CLightInfo* link = m_links; link; link = link->getNextOfSecond()) {
    link->getInstance()->lightRefreshMark = true;
    link->silhouetteValid = link->lightPositionValid = false;
  }
  std::vector<CInstance*>& candidates = candidateScratch();
  collectCandidates(candidates);
  for (CInstance* instance : candidates) {
    if (!instance->canBeLit() || !instance->isDrawable() || !instance->isLightable(context)) continue;
    if (!instance->lightRefreshMark) {
      CLightInfo* link = new CLightInfo;
      link->link(instance, this, instance->m_lightLinks, m_links);
      link->findLightMap();
      linksChanged = true;
      instance->lightRefreshMark = true;  // an instance listed twice is linked once
    }
    instance->lightRefreshTouched = true;
    if (instance->castShadows) (isDynamicCaster(*instance) ? hasDynamicCasters : hasStaticCasters) = true;
  }
  for (CLightInfo* link = m_links; link;) {
    CLightInfo* next = link->getNextOfSecond();
    CInstance* instance = link->getInstance();
    if (!instance->lightRefreshTouched) {
      delete link;
      linksChanged = true;
    }
    instance->lightRefreshMark = instance->lightRefreshTouched = false;
    link = next;
  }
  needsRefresh = false;
}

void CLight::updateLinkFlags(CSceneRenderContext& context) {
  hasStaticCasters = hasDynamicCasters = hasAnimatedLitInstances = hasUnmergedLitInstances = false;
  stencilShadowed = false;
  for (CLightInfo* link = m_links; link; link = link->getNextOfSecond()) {
    const CInstance& instance = *link->getInstance();
    const bool moving = isDynamicCaster(instance);
    if (instance.castShadows) (moving ? hasDynamicCasters : hasStaticCasters) = true;
    if (moving) hasAnimatedLitInstances = true;
    if (instance.mode != ModeMerged) hasUnmergedLitInstances = true;
  }
  stencilShadowed = getShadowMode(context) == kShadowStencil &&
                    (hasDynamicCasters || (hasStaticCasters && getStaticShadowMode() == kShadowStencil));
  linksChanged = false;
}

}  // namespace Engine
