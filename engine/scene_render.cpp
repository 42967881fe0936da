// Drawing a scene through a render context: matrices, culling through both
// layouts, light links, then the passes in their fixed order (depth and
// static row 0, the coordinate pre-pass of lights in shadow mode 2, fog,
// static rows 1 to 3, light passes, base, probes, sky, static row 4 and
// transparent, fog volumes, flares). Merged instances are drawn by the
// static rows alone: they submit their ranges and leave the visible list.
// The context's current scene, list set, fog and fog gradient are put back
// on every exit.
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "driver3d/driver.h"
#include "engine/flare_sprites.h"
#include "engine/frustum.h"
#include "engine/layout.h"
#include "engine/light.h"
#include "engine/material_base.h"
#include "engine/probe.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "engine/static_batches.h"
#include "sl/shader.h"

namespace Engine {

namespace {

// The smallest fog range the gradient divides by: fog that ends where it
// starts becomes a step at the start instead of an infinite gradient.
const float kMinFogRange = 1e-6f;

// The context's state that a render changes for its duration, put back
// whatever way the render ends.
class CRenderScope {
 public:
  CRenderScope(CSceneRenderContext& context, CScene& scene)
      : m_context(context),
        m_scene(scene),
        m_previousScene(context.currentScene),
        m_previousLists(context.currentLists),
        m_previousDrawingContext(scene.getDrawingContext()),
        m_gradient(context.shadingContext.fogGradient) {
    TRenderLists& lists = context.listSetFor(context.inSky, context.nestingDepth);  // throws before any change
    context.currentScene = &scene;
    context.currentLists = &lists;
    scene.setDrawingContext(&context);
  }
  ~CRenderScope() {
    CSceneRenderContext::clearLists(*m_context.currentLists);
    m_scene.setDrawingContext(m_previousDrawingContext.get());
    m_context.currentScene = m_previousScene.get();
    m_context.currentLists = m_previousLists;
    if (m_fogSaved && m_context.driver) m_context.driver->setFog(m_fog);
    m_context.shadingContext.fogGradient = m_gradient;
  }
  CRenderScope(const CRenderScope&) = delete;
  CRenderScope& operator=(const CRenderScope&) = delete;

  // Remembers the driver's fog record, put back at the end.
  void saveFog(Driver3D::IDriver& driver) {
    driver.getFog(m_fog);
    m_fogSaved = true;
  }

 private:
  CSceneRenderContext& m_context;
  CScene& m_scene;
  Util::CObsPtr<CScene> m_previousScene;
  TRenderLists* m_previousLists;
  Util::CObsPtr<CSceneRenderContext> m_previousDrawingContext;
  Util::CVector4 m_gradient;
  Driver3D::TFogParams m_fog;
  bool m_fogSaved = false;
};

bool isDrawn(const CInstance* instance) { return instance->isDrawable() && !instance->hidden; }

// Empties the frame's probe lists (requests and links) on every exit.
class CProbeListsScope {
 public:
  explicit CProbeListsScope(CProbeInstanceBase* (&lists)[2]) : m_lists(lists) {}
  ~CProbeListsScope() {
    for (CProbeInstanceBase* head : m_lists)
      for (CProbeInstanceBase* probe = head; probe;) {
        CProbeInstanceBase* next = probe->listNext;
        probe->getRequests().clear();
        probe->listNext = nullptr;
        probe->listed = false;
        probe = next;
      }
  }
  CProbeListsScope(const CProbeListsScope&) = delete;
  CProbeListsScope& operator=(const CProbeListsScope&) = delete;

 private:
  CProbeInstanceBase* (&m_lists)[2];
};

// The view and camera matrices of the current frustum, to the shading
// context and the driver.
void applyCamera(CSceneRenderContext& context) {
  SL::CShadingContext& c = context.shadingContext;
  c.cameraMatrix = context.camera->getVolume().getLocalMatrix();
  c.viewMatrix = c.cameraMatrix.inverted();
  context.driver->setViewMatrix(c.viewMatrix);
}

}  // namespace

Util::CVector4 fogGradientOf(const Driver3D::TFogParams& fog, const Util::CMatrix4& projection) {
  float range = fog.end - fog.start;
  if (!(std::fabs(range) >= kMinFogRange)) range = range < 0.0f ? -kMinFogRange : kMinFogRange;
  const float d = 1.0f / range;
  return Util::CVector4::transform(Util::CVector4(0, 0, d, -fog.start * d), projection.inverse());
}

void CInstance::setupTransform(CSceneRenderContext& context) {
  Driver3D::IDriver* driver = context.driver;
  SL::CShadingContext& c = context.shadingContext;
  driver->setWorldMatrix(getWorldMatrix());
  c.modelMatrix = getWorldMatrix();
  c.invertedModelMatrix = getInverseWorldMatrix();
  c.driver = driver;
  driver->getModelViewProjMatrix(c.mvp);
  c.updateWorldMatrix();
  driver->getModelViewMatrix4(c.modelView);
  c.localViewer = c.invertedModelMatrix.transformPoint(c.cameraMatrix.t);
}

void CScene::collectProbeRequests(CSceneRenderContext& context, std::vector<CInstance*>& list,
                                  std::vector<CInstance*>& requests, CStaticBatchRanges& ranges) {
  for (size_t i = 0; i < list.size();) {
    CInstance* instance = list[i];
    instance->stampVisible();
    if (instance->getProbeCount(context) != 0) requests.push_back(instance);
    // A hidden merged instance submits nothing (and stays, skipped by every
    // pass); a merged light submits its light maps.
    if (instance->mode == CInstance::ModeMerged && (instance->isLight() || isDrawn(instance)) &&
        instance->addStaticBatchRanges(context, *m_staticBatches, ranges)) {
      list[i] = list.back();  // the moved instance is examined next
      list.pop_back();
    } else {
      ++i;
    }
  }
}

void CScene::drawBaseGroups(const std::vector<CInstance*>& list, CSceneRenderContext& context) {
  const bool noFog = !getFog().enabled;
  for (CInstance* instance : list) {
    if (!isDrawn(instance)) continue;
    const bool litDone = instance->isLitStampCurrent();
    const bool first = !instance->isBaseStampCurrent();
    const Driver3D::TVertexFormat format = Driver3D::TVertexFormat(instance->getGeometryVertexFormat());
    const int variant = instance->useHardwareSkinning(context);
    bool transformed = false;
    for (unsigned j = 0, n = instance->getGroupCount(); j < n; ++j) {
      CMaterialBase* material = instance->getGroupMaterial(j);
      if (!material) continue;
      const CMaterialDesc& d = material->getDesc(context);
      if (d.transparent) continue;
      SL::CShader* shader;
      if (!d.lighted) {
        shader = material->getUnlitPassShader(context, format, variant, nullptr, 128);
      } else {
        if (litDone || (!d.ambient && !d.emissive)) continue;
        shader = material->getAmbientPassShader(context, format, variant);
        Driver3D::CRenderStates& states = shader->getRenderStates(noFog);
        if (first) {
          states.enableBlending(false);
        } else {
          states.enableBlending(true);
          states.setSrcBlend(Driver3D::kBlendOne);
          states.setDestBlend(Driver3D::kBlendOne);
        }
      }
      if (!transformed) {
        instance->setupTransform(context);
        transformed = true;
      }
      instance->drawGroup(context, j, shader);
    }
    instance->stampBase();
    instance->stampLit();
  }
}

void CScene::drawTransparentGroups(const std::vector<CInstance*>& list, CSceneRenderContext& context) {
  for (CInstance* instance : list) {
    if (!isDrawn(instance)) continue;
    const Driver3D::TVertexFormat format = Driver3D::TVertexFormat(instance->getGeometryVertexFormat());
    const int variant = instance->useHardwareSkinning(context);
    bool transformed = false;
    for (unsigned j = 0, n = instance->getGroupCount(); j < n; ++j) {
      CMaterialBase* material = instance->getGroupMaterial(j);
      if (!material || !material->getDesc(context).transparent) continue;
      if (!transformed) {
        instance->setupTransform(context);
        transformed = true;
      }
      instance->drawGroup(context, j, material->getTransparentPassShader(context, format, variant));
    }
    instance->update(context);
  }
}

void CScene::render(CSceneRenderContext& context, bool keepFog) {
  if (!context.camera) throw std::runtime_error("CScene::render : the render context has no camera frustum");
  if (!context.driver) throw std::runtime_error("CScene::render : the render context has no driver");
  Driver3D::IDriver& driver = *context.driver;
  SL::CShadingContext& shading = context.shadingContext;

  if (context.nestingDepth == 0 && !context.inSky) {
    context.dynamicVBPool.newFrame();
    setRenderCounter(getRenderCounter() + 1);
  }
  advanceFrameStamp();
  CRenderScope scope(context, *this);
  TRenderLists& lists = *context.currentLists;
  CStaticBatches& batches = *m_staticBatches;
  batches.reserveRanges(lists.staticRanges);
  batches.reserveRanges(context.staticRanges);

  updateWorldMatrices();

  // Camera.
  shading.driver = &driver;
  shading.backBufferWidth = driver.getBackBufferWidth();
  shading.backBufferHeight = driver.getBackBufferHeight();
  context.stencilCleared = false;
  driver.setScissorRect(context.scissor[0], context.scissor[1], context.scissor[2], context.scissor[3]);
  scope.saveFog(driver);
  applyCamera(context);
  driver.setCullInverted(context.cullInverted);
  context.setDepthRange();
  Util::CMatrix4 projection;
  driver.getProjectionMatrix(projection);

  // Culling.
  CSceneRenderContext::clearLists(lists);
  if (ILayout* layout = getLayout()) layout->collectVisible(*context.camera, lists.visibleInstances, context.inSky);
  if (ILayout* layout = getLightLayout()) layout->collectVisible(*context.camera, lists.visibleLights, false);

  // Light links.
  for (CInstance* instance : lists.visibleInstances)
    if (instance->isDrawable() && instance->canBeLit() && instance->moved) instance->refreshLights(context);
  for (CInstance* instance : getDirtyList())
    if (instance->moved && !instance->isLight()) instance->refreshLights(context);
  clearDirtyList();

  // Lights, and the instances of the coordinate pre-pass.
  const bool mode2 = context.supportsShadowMode2();
  for (CInstance* instance : lists.visibleLights) {
    CLight* light = static_cast<CLight*>(instance);
    if (light->needsRefresh) light->refreshLitInstances(context);
    if (light->linksChanged) light->updateLinkFlags(context);
    if (mode2 && light->getShadowMode(context) == 2) {
      lists.scratch.clear();
      light->collectLitInstances(lists.scratch);
      for (CInstance* lit : lists.scratch) {
        if (lit->inPrePassList) continue;
        lit->inPrePassList = true;
        lists.prePass.push_back(lit);
      }
    }
  }

  // Probe requests.
  lists.probeRequests.clear();
  collectProbeRequests(context, lists.visibleInstances, lists.probeRequests, lists.staticRanges);
  collectProbeRequests(context, lists.visibleLights, lists.probeRequests, lists.staticRanges);

  // Depth pass.
  if (!(keepFog && getFog().enabled)) driver.enableFog(false);
  if (getRenderCounter() == ~uint64_t(0)) setRenderCounter(0);
  for (CInstance* instance : lists.visibleInstances) {
    if (!isDrawn(instance)) continue;
    if (instance->isFlare()) {
      lists.flares.push_back(instance);
      continue;
    }
    instance->setupTransform(context);
    instance->drawAll(context, context.overrideMaterial.get());
  }
  batches.drawRow(context, CStaticBatches::kRowDepth, lists.staticRanges, nullptr, 0, false,
                  context.overrideMaterial.get());
  driver.enableFog(false);
  // A pre-draw also hands over the flares its date or its camera leaves out
  // (time ranges starting later, out of view, behind it): they draw unseen,
  // so that their first draws on the device fall before the show.
  if (context.preDraw) {
    const std::unordered_set<CInstance*> seen(lists.flares.begin(), lists.flares.end());
    for (CInstance* instance : getInstances())
      if (instance->isFlare() && isDrawn(instance) && !seen.count(instance)) lists.flares.push_back(instance);
  }

  // View-space coordinate pre-pass.
  if (!lists.prePass.empty()) {
    driver.endScene();
    Driver3D::CRenderTargets saved;
    driver.getRenderTargets(saved);
    driver.setRenderTarget(context.viewSpaceCoordTarget.get(), saved.depth.get(), 0);
    driver.setScissorRect(context.scissor[0], context.scissor[1], context.scissor[2], context.scissor[3]);
    driver.beginScene();
    const uint32_t opaqueBlack = 0xFF000000u;
    driver.clear(Driver3D::IDriver::kClearColor, &opaqueBlack, 1.0f, 0);
    context.setDepthRange();
    for (CInstance* instance : lists.prePass) {
      instance->inPrePassList = false;
      if (instance->mode == CInstance::ModeMerged) {
        instance->addStaticBaseRanges(batches, context.staticRanges);
        continue;
      }
      instance->setupTransform(context);
      instance->drawAll(context, context.coordMaterial.get());
    }
    batches.drawRow(context, CStaticBatches::kRowDepth, context.staticRanges, nullptr, 0, false,
                    context.coordMaterial.get());
    driver.endScene();
    driver.setRenderTargets(saved);
    driver.beginScene();
    driver.setScissorRect(context.scissor[0], context.scissor[1], context.scissor[2], context.scissor[3]);
    context.setDepthRange();
  }

  // Fog.
  if (getFog().enabled) {
    shading.fogGradient = fogGradientOf(getFog(), projection);
    driver.setFog(getFog());
  } else {
    shading.fogGradient = Util::CVector4(0, 0, 0, 0);
  }

  // Static rows 1 to 3: the merged base pass, and the light rows drawn
  // without a light (light maps).
  for (uint32_t row : {CStaticBatches::kRowBase, CStaticBatches::kRowLight, CStaticBatches::kRowLightAdd})
    batches.drawRow(context, row, lists.staticRanges, nullptr, 0, false, nullptr);

  // Light passes.
  for (CInstance* light : lists.visibleLights) light->render(context);
  driver.setScissorRect(context.scissor[0], context.scissor[1], context.scissor[2], context.scissor[3]);

  drawBaseGroups(lists.visibleInstances, context);

  // Reflection probes update at the top level only.
  if (context.nestingDepth == 0 && !context.inSky) updateProbes(lists.probeRequests, context);

  // Sky, behind everything drawn so far.
  CScene* sky = getSkyScene();
  if (!context.inSky && sky) {
    const bool clip0 = driver.isClipPlaneEnabled(0);
    driver.enableClipPlane(0, false);
    context.inSky = true;
    CVolume& volume = context.camera->getVolume();
    const Util::CMatrix34 saved = volume.getLocalMatrix();
    try {
      volume.setLocalMatrix(Util::CMatrix34(saved.m, Util::g_zeroVector));
      sky->render(context, keepFog);
    } catch (...) {
      volume.setLocalMatrix(saved);
      context.inSky = false;
      driver.enableClipPlane(0, clip0);
      throw;
    }
    volume.setLocalMatrix(saved);
    context.inSky = false;
    driver.enableClipPlane(0, clip0);
    context.setDepthRange();
    applyCamera(context);
  }

  batches.drawRow(context, CStaticBatches::kRowTransparent, lists.staticRanges, nullptr, 0, false, nullptr);
  drawTransparentGroups(lists.visibleInstances, context);
  for (CInstance* light : lists.visibleLights) static_cast<CLight*>(light)->renderFogVolume(context);

  // Lens flares.
  if (context.flaresEnabled) {
    for (CInstance* flare : lists.flares) flare->updateFlare(context);
    drawFlareSprites(context);
    driver.enableFog(false);
    if (!lists.flaresPassed.empty()) {
      driver.setVertexShader(nullptr);
      driver.setWorldMatrix(Util::g_identityMatrix34);
      for (CInstance* flare : lists.flaresPassed) flare->drawFlare(context);
    }
  }
}

void CScene::updateProbes(std::vector<CInstance*>& requests, CSceneRenderContext& context) {
  // Each requested probe joins the list of its kind once (at the head) and
  // collects its requests.
  CProbeInstanceBase* lists[2] = {nullptr, nullptr};  // planar, cube
  CProbeListsScope scope(lists);
  for (CInstance* instance : requests) {
    if (!isDrawn(instance)) continue;
    for (unsigned j = 0, n = instance->getProbeCount(context); j < n; ++j) {
      CProbeInstanceBase* probe = dynamic_cast<CProbeInstanceBase*>(instance->getProbe(j, context));
      if (!probe) continue;
      if (!probe->listed) {
        CProbeInstanceBase*& head = lists[probe->getKind() == CProbeInstanceBase::KindPlanar ? 0 : 1];
        probe->listNext = head;
        probe->listed = true;
        head = probe;
      }
      probe->getRequests().emplace_back(instance, j);
    }
  }

  // Planar probes render when the camera is on their front side.
  const Util::CVector camera = context.camera->getVolume().getLocalMatrix().t;
  for (CProbeInstanceBase* probe = lists[0]; probe; probe = probe->listNext)
    if (static_cast<CPlanarProbeInstance*>(probe)->facesCamera(camera)) probe->renderProbe(context);

  // Cube probes draw no lens flares.
  const bool flares = context.flaresEnabled;
  context.flaresEnabled = false;
  try {
    for (CProbeInstanceBase* probe = lists[1]; probe; probe = probe->listNext) probe->renderProbe(context);
  } catch (...) {
    context.flaresEnabled = flares;
    throw;
  }
  context.flaresEnabled = flares;
}

}  // namespace Engine
