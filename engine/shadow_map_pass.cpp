#include "engine/shadow_map_pass.h"

#include "driver3d/driver.h"
#include "engine/light_shadows.h"
#include "engine/omni_light.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "engine/shadow_map_math.h"
#include "engine/static_batches.h"

namespace Engine {

bool usesHardwareShadowMaps(CSceneRenderContext& context) {
  return context.driver && useHardwareShadowMaps(context.hardwareShadowMaps, context.driver->getCaps().depthTextures,
                                                 context.shaderModel);
}

void releaseShadowMapTargets(COmniLight& light, CSceneRenderContext& context) {
  for (Util::CSmartPtr<Driver3D::CTexture>* target : {&light.shadowMapColor, &light.shadowMapDepth}) {
    if (*target) context.renderTargetPool.free(target->get());
    *target = nullptr;
  }
}

namespace {

// spotParams: left, right, top, bottom, near, far.
constexpr int kRight = 1, kTop = 2, kNear = 4, kFar = 5;

// The row-0 ranges the merged casters of one map pass collect.
CStaticBatchRanges& mapRanges(CStaticBatches& batches) {
  static CStaticBatchRanges ranges;
  if (ranges.rows[CStaticBatches::kRowDepth].size() != batches.getRow(CStaticBatches::kRowDepth).size())
    batches.reserveRanges(ranges);
  return ranges;
}

bool hasRanges(const CStaticBatchRanges& ranges, uint32_t row) {
  for (const CStaticBatchRangeList& list : ranges.rows[row])
    if (list.total) return true;
  return false;
}

}  // namespace

bool drawShadowMap(COmniLight& light, CSceneRenderContext& context, const std::vector<CLightInfo*>& casters,
                   bool clear) {
  Driver3D::IDriver& driver = *context.driver;
  const bool hardware = usesHardwareShadowMaps(context);
  if (!light.shadowMapColor || !light.shadowMapDepth) {
    const uint32_t size = uint32_t(light.shadowMapSize);
    light.shadowMapColor = context.renderTargetPool.allocPow2RT2D(Driver3D::CTexture::ColorBuffer, size);
    light.shadowMapDepth = context.renderTargetPool.allocPow2RT2D(
        hardware ? Driver3D::CTexture::DepthTexture : Driver3D::CTexture::DepthStencilBuffer, size);
    if (!light.shadowMapColor || !light.shadowMapDepth) {
      releaseShadowMapTargets(light, context);
      return false;
    }
  }
  Driver3D::CTexture* color = light.shadowMapColor.get();
  Driver3D::CTexture* depth = light.shadowMapDepth.get();
  color->setFilters(Driver3D::kFilterPoint, Driver3D::kFilterPoint, Driver3D::kFilterPoint);
  color->setAddressUV(Driver3D::kAddressClamp, Driver3D::kAddressClamp);
  if (hardware) depth->setAddressUV(Driver3D::kAddressWrap, Driver3D::kAddressWrap);

  const bool fog = driver.isFogEnabled();
  driver.enableFog(false);
  driver.endScene();
  Driver3D::CRenderTargets saved;
  driver.getRenderTargets(saved);
  driver.setRenderTarget(color, depth, 0);
  driver.beginScene();
  if (clear) {
    const uint32_t farColor = Util::CRGBA(255, 224, 0, 0).value;
    const uint32_t flags = Driver3D::IDriver::kClearDepth | Driver3D::IDriver::kClearStencil |
                           (hardware ? 0u : uint32_t(Driver3D::IDriver::kClearColor));
    driver.clear(flags, &farColor, 1.0f, 0);
  }
  const float* p = light.spotParams;
  driver.setPerspective(p[kRight], p[kTop], p[kNear], p[kFar]);
  driver.setViewMatrix(light.getWorldMatrix().inverted());
  context.shadingContext.spotFarPlaneDistance = p[kFar];
  const bool inverted = driver.isCullInverted();
  driver.setCullInverted(light.invertCullInShadowMap);

  CMaterialBase* material = hardware ? context.overrideMaterial.get() : context.spotDepthMaterial.get();
  CScene* scene = context.currentScene;
  CStaticBatchRanges* ranges = scene ? &mapRanges(scene->getStaticBatches()) : nullptr;
  for (CLightInfo* link : casters) {
    CInstance& instance = *link->getInstance();
    if (instance.hidden) continue;
    if (instance.mode == CInstance::ModeMerged) {
      if (ranges) instance.addStaticBaseRanges(scene->getStaticBatches(), *ranges);
      continue;
    }
    instance.setupTransform(context);
    instance.drawAll(context, material);
  }
  if (ranges && hasRanges(*ranges, CStaticBatches::kRowDepth))
    scene->getStaticBatches().drawRow(context, CStaticBatches::kRowDepth, *ranges, &light, 0, false,
                                      context.spotDepthMaterial.get());

  driver.setCullInverted(inverted);
  driver.endScene();
  driver.setRenderTargets(saved);
  driver.beginScene();
  driver.setViewMatrix(context.shadingContext.viewMatrix);
  context.setDepthRange();
  context.shadingContext.shadowMap = hardware ? depth : color;
  driver.enableFog(fog);
  return true;
}

void setSpotShadowValues(COmniLight& light, CSceneRenderContext& context) {
  if (!light.isSpot()) return;
  SL::CShadingContext& shading = context.shadingContext;
  const Util::CMatrix34& world = light.getWorldMatrix();
  const float* p = light.spotParams;
  if (usesHardwareShadowMaps(context)) {
    Util::CMatrix4 projection;
    light.spotFrustum->getProjectionMatrix(projection);
    const int32_t size = isUsableShadowMapSize(light.shadowMapSize) ? light.shadowMapSize : 1;
    shading.spotShadowProjection =
        Util::CMatrix4::multiply(shadowMapBiasMatrix(size, light.depthBias),
                                 Util::CMatrix4::multiply(projection, Util::CMatrix4::fromMatrix34(world.inverted())));
  } else {
    const Util::CVector axis = world.m.getK().normed();
    const Util::CVector4 plane = spotDepthPlane(axis, world.t, p[kNear], p[kFar], light.depthBias);
    shading.depthPlane = planeInSpaceOf(plane, shading.cameraMatrix);
  }
}

}  // namespace Engine
