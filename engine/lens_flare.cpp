/*
 * Fades lens flares by occlusion queries and builds their sprites. For each view, updateFlare
 * reads the older of two queries, moves the visibility towards the result and appends sprites to
 * the render's list; when no result is pending it also swaps the queries and queues the flare, so
 * that drawFlare can issue the next query into A. The order matters: the swap must come before
 * drawFlare, or the query still in flight would be overwritten. A gap in the frame count restarts
 * a view from invisible.
 */
#include "engine/lens_flare.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/flare_sprites.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "util/stream.h"

namespace Engine {

namespace {

// Leaves room in an int32_t for the half screen size that is added to the offset.
const double kMaxScreenOffset = 1073741824.0;  // 2^30 pixels
const float kDegreesToRadians = 0.017453292f;

// trunc (v), clamped to +-2^30; NaN gives 0.
int32_t clampedTrunc(double v) {
  // Converting NaN or an out-of-range double to int32_t is undefined, so this test and the clamp
  // must come before the cast.
  if (!(v == v)) return 0;
  return int32_t(std::trunc(std::max(-kMaxScreenOffset, std::min(kMaxScreenOffset, v))));
}

void serialColor(Util::IMStream& stream, Util::CRGBA& color) {
  uint8_t rgba[4] = {color.getR(), color.getG(), color.getB(), color.getA()};
  stream.serial(rgba, 4);
  if (stream.isReading()) color = Util::CRGBA(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// Corners M + h (r + u), M + h (r - u), M + h (-r - u), M + h (-r + u) as the
// triangles (0, 1, 2) and (0, 2, 3), with coordinates (1, 0), (1, 1), (0, 1),
// (0, 0).
void writeQuad(float (&out)[6][5], const Util::CVector& m, const Util::CVector& r, const Util::CVector& u, float h) {
  // h is half the side: with unit vectors r and u the quad measures 2h by 2h.
  const Util::CVector c[4] = {m + (r + u) * h, m + (r - u) * h, m + (-r - u) * h, m + (-r + u) * h};
  static const float kUV[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
  static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
  for (int v = 0; v < 6; ++v) {
    const int i = kOrder[v];
    const float vertex[5] = {c[i].x, c[i].y, c[i].z, kUV[i][0], kUV[i][1]};
    std::copy(vertex, vertex + 5, out[v]);
  }
}

}  // namespace

TFlareScreenPos flareScreenPosition(const Util::CVector& p, const TFrustumParams& f, uint32_t width, uint32_t height) {
  // p.x * n / p.z projects the point onto the near plane, so p.z must not be 0. With width 800,
  // left -1, right 1, n 1, p.x 1 and p.z 4 the offset is 800 * 0.25 / 2 = 100, giving x = 500. The
  // y offset is subtracted because pixel rows grow downwards.
  const double n = f.nearDist;
  const double x = double(width) * (p.x * n / p.z - (f.left + f.right) / 2.0) / (double(f.right) - f.left);
  const double y = double(height) * (p.y * n / p.z - (f.top + f.bottom) / 2.0) / (double(f.top) - f.bottom);
  return TFlareScreenPos{int32_t(width / 2) + clampedTrunc(x), int32_t(height / 2) - clampedTrunc(y)};
}

Util::CRGBA scaleFlareColor(Util::CRGBA color, int k) {
  // Integer division drops the fraction: 255 at k = 128 gives 127, and k = 256 leaves a byte
  // unchanged.
  const auto scale = [k](uint8_t byte) { return int(byte) * k / 256; };
  return Util::CRGBA(scale(color.getR()), scale(color.getG()), scale(color.getB()), scale(color.getA()));
}

// --- the model ------------------------------------------------------------------

CLensFlare::CLensFlare(const std::string& name) : name(name) {
  for (int i = 0; i < kNumSprites; ++i) {
    sizes[i] = 1.0f;
    positions[i] = float(i) * 0.1f;
  }
}

// The order of these calls is the stored format. An optional value follows its flag, so the flag
// must be serialised first; when a flag reads as false, the member behind it keeps its present
// value.
void CLensFlare::serial(Util::IMStream& stream) {
  serialColor(stream, color);
  stream.serial(fadeTime);
  stream.serial(spread);
  stream.serial(distanceFade);
  if (distanceFade) stream.serial(maxDistance);
  stream.serial(constantSize);
  for (int i = 0; i < kNumSprites; ++i) {
    Driver3D::CTexture* texture = textures[i].get();
    try {
      stream.serialPtr(texture);
    } catch (...) {
      if (stream.isReading()) textures[i] = texture;  // owns what reading created
      throw;
    }
    if (stream.isReading()) textures[i] = texture;
    stream.serial(sizes[i]);
    stream.serial(positions[i]);
  }
  stream.serial(hasSecondColor);
  if (hasSecondColor) {
    serialColor(stream, secondColor);
    stream.serial(secondColorValue);
  }
  stream.serial(sizeLerp);
  stream.serial(hiddenSize);
  stream.serial(rotation);
  stream.serial(billboard);
  stream.serialString(name);
}

CInstance* CLensFlare::createInstance(CSceneNodes*) { return new CLensFlareInstance(this); }

void CLensFlare::prepare(CSceneRenderContext& context) {
  if (!context.driver) return;
  for (const auto& texture : textures)
    if (texture) context.driver->uploadTexture(texture.get());
}

// --- the instance ---------------------------------------------------------------

CLensFlareInstance::~CLensFlareInstance() { forgetQueries(true); }

// The pointers are cleared even when the driver is gone and nothing can be deleted. The view
// entries themselves stay, so visibility and frame numbers survive a change of driver.
void CLensFlareInstance::forgetQueries(bool deleteThem) {
  Driver3D::IDriver* driver = deleteThem ? m_driver.get() : nullptr;
  for (auto& entry : m_views) {
    TFlareViewState& state = entry.second;
    if (driver) {
      if (state.queryA) driver->deleteOcclusionQuery(state.queryA);
      if (state.queryB) driver->deleteOcclusionQuery(state.queryB);
    }
    state.queryA = state.queryB = nullptr;
  }
}

void CLensFlareInstance::computeBBox(Util::CAABBox& box) {
  box = Util::CAABBox(getWorldMatrix().t, getWorldMatrix().t);
}

const TFlareViewState* CLensFlareInstance::findViewState(int viewId) const {
  const auto it = m_views.find(viewId);
  return it == m_views.end() ? nullptr : &it->second;
}

TFlareViewState& CLensFlareInstance::viewState(CSceneRenderContext& context) {
  const int id = context.currentScene ? context.currentScene->getCurrentViewId() : 0;
  // A view met for the first time gets a default entry, whose lastFrame is far from any real
  // frame, so its first update starts a new sequence.
  return m_views[id];
}

void CLensFlareInstance::useDriver(Driver3D::IDriver* driver) {
  if (m_driver.get() == driver) return;
  // Must run before m_driver changes, since the old queries are deleted through the old driver.
  forgetQueries(true);  // queries of a driver that still lives go back to it
  m_driver = driver;
}

void CLensFlareInstance::prepare(CSceneRenderContext& context) {
  CInstance::prepare(context);
  const CScene* scene = dynamic_cast<const CScene*>(getScene());
  Driver3D::IDriver* driver = context.driver;
  if (!driver || !scene) return;
  useDriver(driver);
  TFlareViewState& state = m_views[scene->getCurrentViewId()];
  // Existing queries are kept, so preparing again makes nothing new.
  if (!state.queryA) state.queryA = driver->createOcclusionQuery();
  if (!state.queryB) state.queryB = driver->createOcclusionQuery();
}

void CLensFlareInstance::updateFlare(CSceneRenderContext& context) {
  CLensFlare* model = getFlareModel();
  Driver3D::IDriver* driver = context.driver;
  if (!model || !driver || !context.camera) return;
  useDriver(driver);
  const CVolume& volume = context.camera->getVolume();
  const TFrustumParams& f = context.camera->getParams();
  const Util::CMatrix34& cameraMatrix = volume.getLocalMatrix();
  // The camera matrix maps view space to world space; its inverse brings the source into view
  // space, where z is the depth.
  const Util::CVector p = cameraMatrix.inverted().transformPoint(getWorldMatrix().t);
  const uint32_t width = driver->getBackBufferWidth(), height = driver->getBackBufferHeight();
  // A pre-draw warms a flare wherever it is: one behind its camera draws
  // unseen as if at the screen centre, so that a later camera that faces it
  // makes nothing.
  if (context.preDraw) {
    const bool inFront = p.z > f.nearDist;
    const TFlareScreenPos centre{int32_t(width / 2), int32_t(height / 2)};
    return drawUnseen(context, *model, inFront ? flareScreenPosition(p, f, width, height) : centre);
  }
  // Written as a negation so that a NaN depth is rejected too. Returning before lastFrame is set
  // breaks the sequence, so a flare that comes back in front of the camera fades in from 0.
  if (!(p.z > f.nearDist)) return;
  const TFlareScreenPos screen = flareScreenPosition(p, f, width, height);
  TFlareViewState& state = viewState(context);

  // The result of the query issued two frames ago.
  const uint64_t frame = driver->getFrameCount();
  bool pending = false;
  float target = -1.0f;
  // B holds a usable result only from the third frame of an unbroken run. If the run starts at
  // frame 10, A is issued at 10; at 11 the difference is 0 and nothing is read; at 12 it is 1 and
  // B holds the query of frame 10.
  if (state.lastFrame + 1 == frame && state.lastFrame - state.sequenceStart >= 1 && state.queryB) {
    const uint32_t status = state.queryB->getStatus();
    if (status == Driver3D::IOcclusionQuery::kNotReady)
      pending = true;
    else
      target = status == Driver3D::IOcclusionQuery::kNoPixel ? 0.0f : 1.0f;
  }
  // While B is not ready there is no swap and no new query: B is polled again next frame and the
  // visibility holds its value.
  if (!pending) {
    std::swap(state.queryA, state.queryB);
    context.currentLists->flaresPassed.push_back(this);
  }
  // Both this test and the one above need the previous lastFrame, so it is updated only
  // afterwards.
  if (state.lastFrame + 1 != frame) {
    state.visibility = 0.0f;
    state.sequenceStart = frame;
  }
  state.lastFrame = frame;

  if (target >= 0.0f) {
    const float t = model->fadeTime;
    // The negation also sends a NaN fade time down the immediate switch and keeps the division
    // below away from zero.
    if (!(t > 0.0f)) {
      state.visibility = target;
    } else {
      float step = float(context.shadingContext.frameDelta) / t;
      // A negative or NaN step becomes 0, which holds the visibility for this frame.
      if (!(step >= 0.0f)) step = 0.0f;
      // Clamping to the target prevents overshoot and keeps the value within 0 to 1. A frameDelta
      // of 0.05 with a fade time of 0.5 moves it by 0.1, so a full fade takes about ten frames.
      state.visibility = state.visibility < target ? std::min(target, state.visibility + step)
                                                   : std::max(target, state.visibility - step);
    }
  }
  if (!(state.visibility > 0.0f)) return;
  drawSprites(context, *model, state.visibility, screen);
}

void CLensFlareInstance::drawSprites(CSceneRenderContext& context, const CLensFlare& model, float visibility,
                                     TFlareScreenPos screen) {
  Driver3D::IDriver& driver = *context.driver;
  if (!context.quadBuffer || !context.currentLists) return;
  std::vector<TFlareSprite>& sprites = context.currentLists->flareSprites;

  const TFrustumParams& f = context.camera->getParams();
  const Util::CMatrix34& camera = context.camera->getVolume().getLocalMatrix();
  // The columns of the camera matrix are its right, up and viewing axes in world space.
  const Util::CVector X(camera.m(0, 0), camera.m(1, 0), camera.m(2, 0));
  const Util::CVector Y(camera.m(0, 1), camera.m(1, 1), camera.m(2, 1));
  const Util::CVector Z(camera.m(0, 2), camera.m(1, 2), camera.m(2, 2));
  const Util::CVector& E = camera.t;
  const float W = float(driver.getBackBufferWidth()), H = float(driver.getBackBufferHeight());
  // The sprites along the line lie on a plane at depth d, midway between near and far, so neither
  // of those planes cuts them.
  const float n = f.nearDist, d = (f.nearDist + f.farDist) / 2.0f;
  // World size of one pixel at depth d: with left -1, right 1, W 800, n 1 and d 50, pw is 0.125.
  const float pw = (f.right - f.left) / W * d / n, ph = (f.top - f.bottom) / H * d / n;
  const int halfW = int(W) / 2, halfH = int(H) / 2;

  int k = int(visibility * 256.0f);
  if (model.distanceFade) {
    const float dx = float(screen.x - halfW), dy = float(screen.y - halfH);
    const float r = std::sqrt(dx * dx + dy * dy) / float(halfW);
    // r is the distance from the screen centre in half widths. A maximum of 0 needs its own test,
    // because r = 0 would pass the comparison and then divide 0 by 0. With r 0.5, maximum 1 and
    // full visibility, k becomes 128.
    if (!(r <= model.maxDistance) || model.maxDistance == 0.0f) return;
    k = int((1.0f - r / model.maxDistance) * visibility * 256.0f);
  }
  const Util::CRGBA color = scaleFlareColor(model.color, k);
  // Alpha does not count here. Truncation makes even white vanish at k = 1, since 255 / 256 is 0.
  if (color.getR() == 0 && color.getG() == 0 && color.getB() == 0) return;

  // Each sprite joins the render's list (drawn by drawFlareSprites).
  const auto drawQuad = [&](Driver3D::CTexture* texture, const Util::CMatrix34& world, const Util::CVector& m,
                            const Util::CVector& r, const Util::CVector& u, float h) {
    sprites.emplace_back();
    TFlareSprite& sprite = sprites.back();
    sprite.texture = texture;
    sprite.color = color;
    sprite.world = world;
    writeQuad(sprite.vertices, m, r, u, h);
  };

  const Util::CVector P = getWorldMatrix().t;
  if (Driver3D::CTexture* texture = model.textures[0].get()) {
    float s = model.sizeLerp ? (1.0f - visibility) * model.hiddenSize + visibility * model.sizes[0] : model.sizes[0];
    // Scaling by the view depth cancels the perspective division, so the glow keeps its size on
    // screen at any distance.
    if (model.constantSize) s *= n * Util::CVector::dot(P - E, Z);
    // A billboard is built in world space around P and drawn with the identity matrix; otherwise
    // the quad lies in the instance's local XZ plane and the world matrix places it.
    Util::CVector r = model.billboard ? X : Util::CVector(1, 0, 0);
    Util::CVector u = model.billboard ? Y : Util::CVector(0, 0, 1);
    if (model.rotation != 0.0f) {
      // The turn shrinks as the flare appears: a rotation of 90 gives 45 degrees at visibility 0.5
      // and none at 1.
      const float a = (1.0f - visibility) * model.rotation * kDegreesToRadians;
      const float c = std::cos(a), sn = std::sin(a);
      if (model.billboard) {
        r = X * c + Y * sn;
        u = -X * sn + Y * c;
      } else {
        r = Util::CVector(c, 0, sn);
        u = Util::CVector(-sn, 0, c);
      }
    }
    drawQuad(texture, model.billboard ? Util::g_identityMatrix34 : getWorldMatrix(),
             model.billboard ? P : Util::g_zeroVector, r, u, s);
  }

  for (int i = 1; i < CLensFlare::kNumSprites; ++i) {
    Driver3D::CTexture* texture = model.textures[i].get();
    if (!texture) continue;
    // 0 puts the sprite on the source, 1 on the screen centre, 2 at the mirrored point: a source
    // at x 500 with halfW 400 gives 500 + 2 * (400 - 500) = 300.
    const float along = model.positions[i] * model.spread;
    const float px = float(screen.x) + along * float(halfW - screen.x);
    const float py = float(screen.y) + along * float(halfH - screen.y);
    // Turns pixels back into view-space coordinates on the plane at depth d, counting x from the
    // left edge and y down from the top.
    const float x = f.left * d / n + px * pw, y = f.top * d / n - py * ph;
    drawQuad(texture, Util::g_identityMatrix34, E + X * x + Y * y + Z * d, X, Y, model.sizes[i] * n * d);
  }
}

// The sprites are only queued here, at full visibility, while the query point is drawn at once.
// Fog is switched back on only if it was on before.
void CLensFlareInstance::drawUnseen(CSceneRenderContext& context, const CLensFlare& model, TFlareScreenPos screen) {
  Driver3D::IDriver& driver = *context.driver;
  const bool fog = driver.isFogEnabled();
  driver.enableFog(false);
  drawSprites(context, model, 1.0f, screen);  // drawn unseen with the others
  driver.setVertexShader(nullptr);
  // The query point is written in world coordinates, so the world matrix must be the identity.
  driver.setWorldMatrix(Util::g_identityMatrix34);
  drawQueryPoint(context, nullptr);
  if (fog) driver.enableFog(true);
}

void CLensFlareInstance::drawQueryPoint(CSceneRenderContext& context, Driver3D::IOcclusionQuery* query) {
  Driver3D::IDriver& driver = *context.driver;
  Driver3D::IVertexBuffer* buffer = context.positionBuffer;
  float* p = static_cast<float*>(buffer->lockDynamic(1));
  if (!p) return;
  const Util::CVector& position = getWorldMatrix().t;
  p[0] = position.x;
  p[1] = position.y;
  p[2] = position.z;
  buffer->unlock();
  driver.setVertexBuffer(buffer);
  driver.setRenderStates(context.depthOnlyStates);
  // Begin and end enclose just the one point, so no other drawing counts towards the result.
  if (query) query->begin();
  driver.drawPoints(0, 1);
  if (query) query->end();
}

void CLensFlareInstance::drawFlare(CSceneRenderContext& context) {
  Driver3D::IDriver* driver = context.driver;
  if (!driver || !context.positionBuffer) return;
  TFlareViewState& state = viewState(context);
  // Making only A is enough: the swap in updateFlare turns a missing B into A, so it is made at a
  // later draw.
  if (!state.queryA) state.queryA = driver->createOcclusionQuery();
  if (state.queryA) drawQueryPoint(context, state.queryA);
}

}  // namespace Engine
