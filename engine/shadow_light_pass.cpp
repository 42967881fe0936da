// The shadowed part of an omni light's pass (modes 1, 2 and 4 to 8): the
// screen regions where shadows can fall, the shadow passes of the dynamic
// casters over every receiver of shadows and of the static casters over the
// dynamic receivers, and both records drawn with the shadow test where a
// pass ran.
#include <algorithm>
#include <cfloat>

#include "driver3d/driver.h"
#include "engine/frustum.h"
#include "engine/light_shadows.h"
#include "engine/omni_light.h"
#include "engine/scene_render_context.h"
#include "engine/shadow_map_math.h"
#include "engine/shadow_map_pass.h"
#include "engine/shadow_volume_pass.h"
#include "util/log.h"

namespace Engine {

namespace {

TScreenRect intersect(const TScreenRect& a, const TScreenRect& b) {
  const float left = std::max(a.left, b.left), top = std::max(a.top, b.top);
  const float right = std::min(a.left + a.width, b.left + b.width);
  const float bottom = std::min(a.top + a.height, b.top + b.height);
  TScreenRect out;
  out.left = left;
  out.top = top;
  out.width = std::max(0.0f, right - left);
  out.height = std::max(0.0f, bottom - top);
  return out;
}

TScreenRect unite(const TScreenRect& a, const TScreenRect& b) {
  if (isEmptyRect(a)) return b;
  if (isEmptyRect(b)) return a;
  const float left = std::min(a.left, b.left), top = std::min(a.top, b.top);
  TScreenRect out;
  out.left = left;
  out.top = top;
  out.width = std::max(a.left + a.width, b.left + b.width) - left;
  out.height = std::max(a.top + a.height, b.top + b.height) - top;
  return out;
}

// The receivers' world boxes united in view space, clipped to the light's
// view-space box, on the screen; empty without receivers or when the box is
// behind the camera.
TScreenRect shadowRegion(COmniLight& light, CSceneRenderContext& context, const std::vector<CLightInfo*>& receivers) {
  TScreenRect rect;
  if (receivers.empty() || !context.camera) return rect;
  const Util::CMatrix34& view = context.shadingContext.viewMatrix;
  Util::CVector lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const CLightInfo* link : receivers) {
    const Util::CAABBox& box = link->getInstance()->getWorldBBox();
    for (int i = 0; i < 8; ++i) {
      const Util::CVector p = view.transformPoint(Util::CVector(
          (i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z));
      lo.setMin(lo, p);
      hi.setMax(hi, p);
    }
  }
  const Util::CVector reach(light.radius, light.radius, light.radius);
  lo.setMax(lo, light.viewPosition - reach);
  hi.setMin(hi, light.viewPosition + reach);
  if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) return rect;
  Util::CVector corners[8];
  for (int i = 0; i < 8; ++i)
    corners[i] = Util::CVector((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
  if (!projectViewBoxCorners(*context.camera, corners, rect)) return TScreenRect();
  return rect;
}

TScreenRect screenRect(const CSceneRenderContext& context) {
  TScreenRect rect;
  rect.left = context.scissor[0];
  rect.top = context.scissor[1];
  rect.width = context.scissor[2];
  rect.height = context.scissor[3];
  return rect;
}

void logOnce(bool& logged, const std::string& text) {
  if (!logged) Util::log("%s\n", text.c_str());
  logged = true;
}

}  // namespace

void drawShadowedLightPass(COmniLight& light, CSceneRenderContext& context, int mode, TCasterRecord& dynamicRecord,
                           TCasterRecord& staticRecord) {
  const TScreenRect screen = screenRect(context);
  const TScreenRect staticRegion = shadowRegion(light, context, staticRecord.lists[TCasterRecord::kShadowRegions]);
  TScreenRect dynamicRegion = shadowRegion(light, context, dynamicRecord.lists[TCasterRecord::kShadowRegions]);
  const TScreenRect unionRegion = intersect(unite(dynamicRegion, staticRegion), screen);
  dynamicRegion = intersect(dynamicRegion, screen);
  const std::vector<CLightInfo*>& dynamicCasters = dynamicRecord.lists[TCasterRecord::kCasters];
  const std::vector<CLightInfo*>& staticCasters = staticRecord.lists[TCasterRecord::kCasters];
  CShadowVolumeBuffers buffers(light.volumeVertices, light.volumeIndices);
  TShadowLight shadowLight;
  shadowLight.worldPosition = light.getWorldPosition();
  shadowLight.sourceRadius = light.sourceRadius;
  shadowLight.buffers = &buffers;

  if (mode == CLight::kShadowStencil) {
    if (!isEmptyRect(unionRegion)) {
      // Cleared before every light's first volumes: an earlier render of the
      // frame (nested, sky) may have left counts, and the frame's clear need
      // not include the stencil.
      clearStencil(context, unionRegion);
      stencilShadowPass(context, unionRegion, shadowLight, dynamicCasters);
    }
    light.drawRecordLists(context, staticRecord, true, mode);
    stencilShadowPass(context, dynamicRegion, shadowLight, staticCasters);
    light.drawRecordLists(context, dynamicRecord, true, mode);
    return;
  }

  if (mode == CLight::kShadowCoverage) {
    bool first = false, second = false;
    if (!isEmptyRect(unionRegion) && !dynamicCasters.empty()) {
      coverageShadowPass(context, unionRegion, shadowLight, dynamicCasters, true);
      first = true;
    }
    light.drawRecordLists(context, staticRecord, first, mode);
    if (!isEmptyRect(dynamicRegion) && !staticCasters.empty()) {
      coverageShadowPass(context, dynamicRegion, shadowLight, staticCasters, !first);
      second = true;
    }
    light.drawRecordLists(context, dynamicRecord, (first || second) && !isEmptyRect(dynamicRegion), mode);
    return;
  }

  // Shadow maps. A point light has no frustum to render one through, and a
  // map size the pool cannot serve has no map: both draw unshadowed.
  static bool loggedPoint = false, loggedSize = false;
  const bool pointLight = !light.isSpot();
  const bool badSize = !isUsableShadowMapSize(light.shadowMapSize);
  if (pointLight || badSize) {
    if (pointLight)
      logOnce(loggedPoint, "Light '" + light.getName() + "': a point light draws shadow-map modes unshadowed");
    else
      logOnce(loggedSize, "Light '" + light.getName() + "': shadow-map size " + std::to_string(light.shadowMapSize) +
                              " is not a power of two from 1 to 2048; drawn unshadowed");
    light.drawRecordLists(context, dynamicRecord, false, mode);
    light.drawRecordLists(context, staticRecord, false, mode);
    return;
  }
  bool first = false, second = false;
  if (!isEmptyRect(unionRegion) && !dynamicCasters.empty()) first = drawShadowMap(light, context, dynamicCasters, true);
  light.drawRecordLists(context, staticRecord, first, mode);
  if (!isEmptyRect(dynamicRegion) && !staticCasters.empty())
    second = drawShadowMap(light, context, staticCasters, !first);
  light.drawRecordLists(context, dynamicRecord, (first || second) && !isEmptyRect(dynamicRegion), mode);
  releaseShadowMapTargets(light, context);
}

}  // namespace Engine
