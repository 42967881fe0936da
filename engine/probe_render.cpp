// Probe rendering: the nested scene draws of cube probes (six faces, filter
// passes, screen grab) and planar probes (refraction and mirrored reflection
// through the probe's rectangle), then the requesters' probe passes. Every
// nested draw runs at nesting depth 1, raised once before the first and
// lowered once after the last; a probe scope puts the depth, the camera,
// targets, hidden flags, clip plane, cull inversion, viewport and probe
// textures back whatever way the render ends.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "driver3d/driver.h"
#include "driver3d/render_target_pool.h"
#include "driver3d/util3d.h"
#include "engine/frustum.h"
#include "engine/probe.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"

namespace Engine {

namespace {

using Driver3D::CPooledRenderTarget;
using Driver3D::CTexture;
using Util::CVector;

// The view axis v and first axis a of each cube face; the second axis is
// v x a.
struct TCubeFace {
  CVector view, first;
};
const TCubeFace kCubeFaces[] = {
    {CVector(1, 0, 0), CVector(0, 0, -1)}, {CVector(-1, 0, 0), CVector(0, 0, 1)},
    {CVector(0, 1, 0), CVector(1, 0, 0)},  {CVector(0, -1, 0), CVector(1, 0, 0)},
    {CVector(0, 0, 1), CVector(1, 0, 0)},  {CVector(0, 0, -1), CVector(-1, 0, 0)},
};
constexpr uint32_t kNumCubeFaces = 6;
static_assert(sizeof(kCubeFaces) / sizeof(kCubeFaces[0]) == kNumCubeFaces, "one entry per cube face");

const uint32_t kOpaqueBlack = 0xFF000000u;
const uint32_t kClearAll =
    Driver3D::IDriver::kClearColor | Driver3D::IDriver::kClearDepth | Driver3D::IDriver::kClearStencil;
const uint32_t kAlphaOnly = 8;  // colour write mask

}  // namespace

// The face frame: columns (a, v x a, v), translated to position.
Util::CMatrix34 cubeFaceMatrix(uint32_t face, const CVector& position) {
  const CVector& v = kCubeFaces[face].view;
  const CVector& a = kCubeFaces[face].first;
  const CVector b = CVector::cross(v, a);
  return Util::CMatrix34(Util::CMatrix3(a.x, b.x, v.x, a.y, b.y, v.y, a.z, b.z, v.z), position);
}

namespace {

// The camera's view matrix to the shading context and the driver, with its
// projection and depth range.
void applyCameraView(CSceneRenderContext& context) {
  SL::CShadingContext& c = context.shadingContext;
  c.cameraMatrix = context.camera->getVolume().getLocalMatrix();
  c.viewMatrix = c.cameraMatrix.inverted();
  context.driver->setViewMatrix(c.viewMatrix);
  context.setDepthRange();
}

void setScissor(Driver3D::IDriver& driver, const float r[4]) { driver.setScissorRect(r[0], r[1], r[2], r[3]); }

// What a probe render changes, put back in the documented order by the
// leave/finish calls, and by the destructor after a throw.
class CProbeScope {
 public:
  CProbeScope(CSceneRenderContext& context, std::vector<TProbeRequest>& requests)
      : m_context(context),
        m_driver(*context.driver),
        m_requests(requests),
        m_camera(context.camera),
        m_cullInverted(context.cullInverted),
        m_reflection(context.shadingContext.reflectionTexture),
        m_refraction(context.shadingContext.refractionTexture) {
    std::copy(context.scissor, context.scissor + 4, m_viewport);
  }
  CProbeScope(const CProbeScope&) = delete;
  CProbeScope& operator=(const CProbeScope&) = delete;
  ~CProbeScope() {
    // After a throw: no begin or end of scene, the frame loop closes the frame.
    try {
      if (m_clipPlane) m_driver.enableClipPlane(0, false);
      if (m_nested) lowerDepth();
      showRequesters();
      if (m_targetsSaved) m_driver.setRenderTargets(m_targets);
      m_context.cullInverted = m_cullInverted;
      m_driver.setCullInverted(m_cullInverted);
      restoreViewport();
      restoreTextures();
    } catch (...) {
    }
  }

  const float* viewport() const { return m_viewport; }

  // Raises the nesting depth from 0 to 1; a probe render inside a nested
  // render would select no list set of its own.
  void raiseDepth() {
    if (m_context.nestingDepth != 0) throw std::logic_error("A probe renders only from a top-level scene render");
    m_context.nestingDepth = 1;
    m_nested = true;
  }
  void saveTargets() {
    m_driver.getRenderTargets(m_targets);
    m_targetsSaved = true;
  }
  void hideRequesters() {
    if (m_hidden) return;
    m_wasHidden.clear();
    for (const TProbeRequest& r : m_requests) {
      m_wasHidden.push_back(r.first->hidden);
      r.first->hidden = true;
    }
    m_hidden = true;
  }
  void showRequesters() {
    if (!m_hidden) return;
    for (size_t i = 0; i < m_requests.size(); ++i) m_requests[i].first->hidden = m_wasHidden[i];
    m_hidden = false;
  }
  void enableClipPlane() {
    m_driver.enableClipPlane(0, true);
    m_clipPlane = true;
  }
  void disableClipPlane() {
    m_driver.enableClipPlane(0, false);
    m_clipPlane = false;
  }
  // After the nested draws: the saved targets back, a scene begun, the
  // requesters shown, the depth lowered, the camera's view back.
  void leaveNested() {
    restoreTargets();
    m_driver.beginScene();
    showRequesters();
    lowerDepth();
    applyCameraView(m_context);
  }
  void restoreTargets() {
    if (!m_targetsSaved) return;
    m_driver.setRenderTargets(m_targets);
    m_targetsSaved = false;
  }
  void restoreViewport() {
    std::copy(m_viewport, m_viewport + 4, m_context.scissor);
    setScissor(m_driver, m_viewport);
  }
  void setProbeTextures(CTexture* first, CTexture* second) {
    m_context.shadingContext.reflectionTexture = first;
    m_context.shadingContext.refractionTexture = second;
  }
  void restoreTextures() {
    m_context.shadingContext.reflectionTexture = m_reflection.get();
    m_context.shadingContext.refractionTexture = m_refraction.get();
  }

 private:
  void lowerDepth() {
    m_context.nestingDepth = 0;
    m_context.camera = m_camera;
    m_nested = false;
  }

  CSceneRenderContext& m_context;
  Driver3D::IDriver& m_driver;
  std::vector<TProbeRequest>& m_requests;
  CFrustum* m_camera;
  bool m_cullInverted;
  Util::CObsPtr<CTexture> m_reflection, m_refraction;
  float m_viewport[4];
  Driver3D::CRenderTargets m_targets;
  std::vector<bool> m_wasHidden;
  bool m_targetsSaved = false;
  bool m_nested = false;
  bool m_hidden = false;
  bool m_clipPlane = false;
};

// Lets every request draw its probe pass with the context's probe textures.
void drawRequests(CSceneRenderContext& context, std::vector<TProbeRequest>& requests, float offset) {
  for (const TProbeRequest& r : requests) r.first->drawWithProbe(context, r.second, offset);
}

// The largest probe offset of the requesters (not below 0).
float largestOffset(CSceneRenderContext& context, std::vector<TProbeRequest>& requests, bool reflection,
                    bool refraction) {
  float offset = 0.0f;
  for (const TProbeRequest& r : requests)
    offset = std::max(offset, r.first->getProbeOffset(context, reflection, refraction));
  return offset;
}

// a and b overlap: out = their common part.
bool intersectRects(const TScreenRect& a, const TScreenRect& b, TScreenRect& out) {
  const float left = std::max(a.left, b.left), top = std::max(a.top, b.top);
  const float right = std::min(a.left + a.width, b.left + b.width);
  const float bottom = std::min(a.top + a.height, b.top + b.height);
  if (!(right > left && bottom > top)) return false;
  out = TScreenRect{left, top, right - left, bottom - top};
  return true;
}

void setClipPlane(Driver3D::IDriver& driver, const Util::CPlane& p) {
  driver.setClipPlane(0, p.normal.x, p.normal.y, p.normal.z, p.d);
}

// One filter pass: the five-tap average of source (taps h = 1.1 texels
// apart, point sampled, clamped at the edges) into target, through the
// driver's five-tap quad. Direct3D 9 puts pixel centres on integer
// coordinates, so the quad's own coordinates are moved by half a texel to
// land each pixel on its texel's centre.
void filterPass(Driver3D::IDriver& driver, CTexture* source, CTexture* target, uint32_t size) {
  Driver3D::CUtil3D& util = driver.getUtil3D();
  Driver3D::IVertexBuffer* buffer = util.getFiveTapBuffer();
  if (!buffer) return;
  static const float kCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  const float h = TProbeLimits::kFilterTapTexels / float(size);
  const float halfTexel = 0.5f / float(size);
  float* p = static_cast<float*>(buffer->lockDynamic(6));
  if (!p) return;
  for (const auto& c : kCorners) {
    const float u = c[0] + halfTexel, v = c[1] + halfTexel;
    const float values[13] = {c[0], c[1], 0.5f, u, v, u + h, v, u - h, v, u, v + h, u, v - h};
    p = std::copy(values, values + 13, p);
  }
  buffer->unlock();
  source->setFilters(Driver3D::kFilterPoint, Driver3D::kFilterPoint, Driver3D::kFilterPoint);
  source->setAddressUV(Driver3D::kAddressClamp, Driver3D::kAddressClamp);
  driver.setRenderTarget(target, nullptr, 0);
  driver.beginScene();
  driver.setOrtho(1.0f, 1.0f, true);
  driver.setWorldMatrix(Util::g_identityMatrix34);
  driver.setViewMatrix(Util::g_identityMatrix34);
  driver.setVertexShader(nullptr);
  driver.setPixelShaderConstant(0, 0.2f, 0.2f, 0.2f, 0.2f);
  Driver3D::CRenderStates states = util.getAverageStates();
  for (int i = 0; i < 5; ++i) states.textures[i] = source;
  driver.setRenderStates(states);
  driver.setVertexBuffer(buffer);
  driver.drawTriangles(0, 2);
  driver.endScene();
}

// The six faces of a cube probe into cube.
void renderCubeFaces(CSceneRenderContext& context, CScene& scene, CProbeScope& scope, const CCubicProbe& model,
                     const CVector& position, CTexture* cube) {
  Driver3D::IDriver& driver = *context.driver;
  Driver3D::CRenderTargetPool& pool = context.renderTargetPool;
  const uint32_t size = model.cubeSize;
  CPooledRenderTarget depth(&pool, pool.allocPow2RT2D(CTexture::DepthStencilBuffer, size));
  CSceneRenderContext::checkRenderTarget(depth.get());
  CPooledRenderTarget temporaries[2];
  if (model.filterPasses > 0)
    for (CPooledRenderTarget& t : temporaries) {
      t.reset(pool.allocPow2RT2D(CTexture::ColorBuffer, size));
      CSceneRenderContext::checkRenderTarget(t.get());
    }

  scope.saveTargets();
  scope.raiseDepth();
  const TFrustumParams& p = context.camera->getParams();
  CFrustum face;
  face.set(-p.nearDist, p.nearDist, p.nearDist, -p.nearDist, p.nearDist, p.farDist);
  const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  std::copy(whole, whole + 4, context.scissor);
  context.camera = &face;
  scope.hideRequesters();
  driver.endScene();

  const Driver3D::TRect faceRect{0, 0, int32_t(size), int32_t(size)};
  for (uint32_t i = 0; i < kNumCubeFaces; ++i) {
    face.getVolume().setLocalMatrix(cubeFaceMatrix(i, position));
    if (model.filterPasses == 0) {
      driver.setRenderTarget(cube, depth.get(), i);
    } else {
      driver.setRenderTarget(temporaries[0].get(), depth.get(), 0);
    }
    driver.clear(kClearAll, &kOpaqueBlack, 1.0f, 0);
    driver.beginScene();
    scene.render(context, false);
    driver.endScene();
    if (model.filterPasses == 0) continue;
    int from = 0;
    for (uint32_t pass = 0; pass < model.filterPasses; ++pass, from ^= 1)
      filterPass(driver, temporaries[from].get(), temporaries[from ^ 1].get(), size);
    driver.copyRenderTargetRects(temporaries[from].get(), cube, 1, &faceRect, &faceRect, 0, i);
  }
  scope.leaveNested();
}

// The screen grab behind the grab target into a pooled 512 x 512 target
// (held by colour); null when there is nothing to grab.
CTexture* renderGrab(CSceneRenderContext& context, CScene& scene, CProbeScope& scope, CInstance& target,
                     std::vector<TProbeRequest>& requests, CPooledRenderTarget& colour) {
  Driver3D::IDriver& driver = *context.driver;
  Driver3D::CRenderTargetPool& pool = context.renderTargetPool;
  colour.reset(pool.allocPow2RT2D(CTexture::ColorBuffer, TProbeLimits::kOffsetTargetSize));
  CPooledRenderTarget depth(&pool, pool.allocPow2RT2D(CTexture::DepthStencilBuffer, TProbeLimits::kOffsetTargetSize));
  CSceneRenderContext::checkRenderTarget(colour.get());
  CSceneRenderContext::checkRenderTarget(depth.get());
  TScreenRect bounds;
  if (!target.computeScreenBounds(context, bounds)) return nullptr;
  const float m = largestOffset(context, requests, false, true) + TProbeLimits::kGrabMargin;
  bounds = TScreenRect{bounds.left - m, bounds.top - m, bounds.width + 2 * m, bounds.height + 2 * m};
  const float* v = scope.viewport();
  TScreenRect rect;
  if (!intersectRects(bounds, TScreenRect{v[0], v[1], v[2], v[3]}, rect)) return nullptr;

  scope.hideRequesters();
  driver.endScene();
  scope.saveTargets();
  const float r[4] = {rect.left, rect.top, rect.width, rect.height};
  std::copy(r, r + 4, context.scissor);
  setScissor(driver, r);
  driver.setRenderTarget(colour.get(), depth.get(), 0);
  driver.beginScene();
  driver.clear(kClearAll, &kOpaqueBlack, 1.0f, 0);
  scope.raiseDepth();
  scene.render(context, false);

  // Alpha 0 over the rectangle, then 255 where the target covers it.
  Driver3D::CRenderStates states;
  states.setColorWriteMask(kAlphaOnly);
  states.enableDepthTest(false);
  states.enableDepthWrite(false);
  states.setCullMode(Driver3D::kCullNone);
  states.setConstantColor(Util::CRGBA(0, 0, 0, 0));
  driver.setRenderStates(states);
  driver.setOrtho(1.0f, 1.0f, true);
  driver.setViewMatrix(Util::g_identityMatrix34);
  driver.setWorldMatrix(Util::g_identityMatrix34);
  driver.getUtil3D().drawRect(0.0f, 0.0f, 1.0f, 1.0f);
  applyCameraView(context);
  driver.setWorldMatrix(target.getWorldMatrix());
  driver.setVertexShader(nullptr);
  states.setConstantColor(Util::CRGBA(0, 0, 0, 255));
  driver.setRenderStates(states);
  for (unsigned j = 0, n = target.getGroupCount(); j < n; ++j) target.drawGroupGeometry(context, j);

  driver.endScene();
  scope.leaveNested();
  colour.get()->minFilter = Driver3D::kFilterPoint;
  colour.get()->magFilter = Driver3D::kFilterPoint;
  colour.get()->filtersChanged = true;
  return colour.get();
}

// Renders the scene at the scene's view id id, the previous id put back.
void renderWithViewId(CSceneRenderContext& context, CScene& scene, int id) {
  const int previous = scene.getCurrentViewId();
  scene.setCurrentViewId(id);
  try {
    scene.render(context, false);
  } catch (...) {
    scene.setCurrentViewId(previous);
    throw;
  }
  scene.setCurrentViewId(previous);
}

}  // namespace

void CCubicProbeInstance::renderProbe(CSceneRenderContext& context) {
  if (!checkModel("CCubicProbeInstance")) return;
  CScene* scene = context.currentScene;
  if (!scene || !context.camera || !context.driver) return;
  const CCubicProbe& model = *getCubicModel();
  Driver3D::IDriver& driver = *context.driver;
  Driver3D::CRenderTargetPool& pool = context.renderTargetPool;

  CPooledRenderTarget pooled(&pool, nullptr);
  CTexture* cube;
  bool renderFaces = true;
  if (model.dynamic) {
    pooled.reset(pool.allocPow2RTCubic(CTexture::ColorBuffer, model.cubeSize));
    CSceneRenderContext::checkRenderTarget(pooled.get());
    cube = pooled.get();
  } else {
    bool created = false;
    if (!m_cube) {
      m_cube = driver.createRenderTargetCube(CTexture::ColorBuffer, model.cubeSize, cubeTextureName());
      if (!m_cube) return;
      m_cube->minFilter = m_cube->magFilter = m_cube->mipFilter = Driver3D::kFilterPoint;
      m_cube->filtersChanged = true;
      created = true;
    }
    // A static probe renders once, and again when the device recreated its cube.
    const bool recreated = m_cube->testAndClearRecreated(true);
    renderFaces = created || recreated;
    cube = m_cube.get();
  }

  CProbeScope scope(context, m_requests);
  if (renderFaces) renderCubeFaces(context, *scene, scope, model, getWorldMatrix().t, cube);

  CPooledRenderTarget grabColour;
  CTexture* second = cube;
  if (grab)
    if (CInstance* target = m_grabTarget.get())
      if (CTexture* grabbed = renderGrab(context, *scene, scope, *target, m_requests, grabColour)) second = grabbed;

  scope.restoreViewport();
  scope.setProbeTextures(cube, second);
  drawRequests(context, m_requests, 0.0f);
  scope.restoreTextures();
}

void CPlanarProbeInstance::renderProbe(CSceneRenderContext& context) {
  if (!checkModel("CPlanarProbeInstance")) return;
  CScene* scene = context.currentScene;
  CFrustum* camera = context.camera;
  if (!scene || !camera || !context.driver) return;
  Driver3D::IDriver& driver = *context.driver;
  Driver3D::CRenderTargetPool& pool = context.renderTargetPool;

  // The rectangle in view space.
  const Util::CMatrix34 toView =
      Util::CMatrix34::multiply(camera->getVolume().getInverseLocalMatrix(), getWorldMatrix());
  std::vector<CVector> rectangle;
  for (const CVector& corner : m_rectangle) rectangle.push_back(toView.transformPoint(corner));

  const float offset = largestOffset(context, m_requests, true, true);
  bool reflection = false, refraction = false;
  for (const TProbeRequest& r : m_requests)
    for (unsigned i = 0, n = r.first->getProbeCount(context); i < n; ++i) {
      reflection = reflection || r.first->needsReflection(i, context);
      refraction = refraction || r.first->needsRefraction(i, context);
    }

  CFrustum frustum;
  Util::CPlane plane;
  TScreenRect screen;
  if (offset == 0.0f)
    frustum.volumeFromPolygon(*camera, rectangle, plane);
  else
    frustum.volumeFromPolygonClipped(*camera, rectangle, offset, screen, plane);
  if (frustum.isEmpty()) return;

  if (offset == 0.0f) {
    const std::vector<CVector>& points = frustum.getVolume().getPoints();
    const size_t n = points.size() / 2;  // the near ring
    std::vector<CVector> projected(n);
    driver.projectPoints(projected.data(), points.data(), uint32_t(n));
    float minX = projected[0].x, maxX = minX, minY = projected[0].y, maxY = minY;
    for (const CVector& q : projected) {
      minX = std::min(minX, q.x);
      maxX = std::max(maxX, q.x);
      minY = std::min(minY, q.y);
      maxY = std::max(maxY, q.y);
    }
    screen = TScreenRect{(minX + 1) / 2, (1 - maxY) / 2, (maxX - minX) / 2, (maxY - minY) / 2};
  }
  TScreenRect rect;
  if (!intersectRects(screen, TScreenRect{0, 0, 1, 1}, rect)) return;

  const auto colourTarget = [&]() {
    return offset == 0.0f ? pool.allocScreenSizedRT(CTexture::ColorBuffer)
                          : pool.allocPow2RT2D(CTexture::ColorBuffer, TProbeLimits::kOffsetTargetSize);
  };
  const auto depthTarget = [&]() {
    return offset == 0.0f ? pool.allocScreenSizedRT(CTexture::DepthStencilBuffer)
                          : pool.allocPow2RT2D(CTexture::DepthStencilBuffer, TProbeLimits::kOffsetTargetSize);
  };
  CPooledRenderTarget reflectionColour, refractionColour, depth;

  CProbeScope scope(context, m_requests);
  const float r[4] = {rect.left, rect.top, rect.width, rect.height};
  std::copy(r, r + 4, context.scissor);
  driver.endScene();
  scope.saveTargets();
  scope.hideRequesters();
  scope.enableClipPlane();
  scope.raiseDepth();
  if (m_viewId < 0) m_viewId = scene->allocateViewId();

  // One pass into colour through the probe frustum, clipped at its portal;
  // a mirrored pass turns the culling over.
  const auto pass = [&](CPooledRenderTarget& colour, bool mirrored) {
    setClipPlane(driver, frustum.getVolume().getWorldPlanes()[0].negated());
    colour.reset(colourTarget());
    depth.reset(depthTarget());
    CSceneRenderContext::checkRenderTarget(colour.get());
    CSceneRenderContext::checkRenderTarget(depth.get());
    driver.setRenderTarget(colour.get(), depth.get(), 0);
    setScissor(driver, r);
    if (mirrored) context.cullInverted = !context.cullInverted;
    driver.clear(kClearAll, &kOpaqueBlack, 1.0f, 0);
    driver.beginScene();
    context.camera = &frustum;
    renderWithViewId(context, *scene, m_viewId);
    driver.endScene();
    if (mirrored) context.cullInverted = !context.cullInverted;
    depth.release();
  };
  if (refraction) pass(refractionColour, false);
  if (reflection) {
    frustum.reflect(plane);
    pass(reflectionColour, true);
  }

  scope.disableClipPlane();
  scope.leaveNested();
  scope.restoreViewport();
  driver.setCullInverted(context.cullInverted);
  scope.setProbeTextures(reflectionColour.get(), refractionColour.get());
  drawRequests(context, m_requests, offset);
  scope.restoreTextures();
}

}  // namespace Engine
