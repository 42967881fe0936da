// A shadowed spot light through the whole scene render on the Direct3D 9
// driver under Wine: a plane at z = 2.5 seen from the origin, a square
// occluder at z = 1.5 and a spot at (1, 0, 0.5) looking along +z. The shadow
// is the occluder's outline projected from the light onto the plane, worked
// out by hand. Pixels of the plane farther inside it than the mode's edge
// tolerance show only the ambient term; pixels farther outside show the CPU
// lit value (light_expectation.h). Tolerances: one pixel for stencil volumes
// (mode 1); for shadow maps (kernel radius + 1) map texels projected onto
// the plane, plus one pixel. A second caster lies behind the plane (seen
// from the light) and must leave it lit: it catches a wrong depth
// comparison. Cases: mode 1; modes 4 and 8 with colour-encoded maps at pixel
// shader model 2.0; mode 4 at model 1.4 (the multi-pass form); a static
// occluder over a moving plane (the second map pass); modes 4, 6 and 8 with
// hardware maps where the device has depth-stencil textures; mode 1 with a
// closed, turned box mesh (six two-triangle strips, its silhouette built from
// them) in place of the square: its shadow is found by casting each plane
// pixel's ray to the light through the box, and its three lit faces (front,
// side, top), which its own volume touches, must show the CPU lit value.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend_dx9/tests/engine_scene_fixture.h"
#include "backend_dx9/tests/light_expectation.h"
#include "backend_dx9/tests/shadow_scene_objects.h"
#include "engine/mesh.h"
#include "engine/omni_light.h"
#include "engine/shadow_map_math.h"
#include "engine/tests/test_quad.h"
#include "sl/builders.h"
#include "util/format.h"

using namespace BackendTest;
using namespace Driver3D;
using Util::CVector;

namespace {

const int kSize = 128;
// The lights work in object space: the plane is the unscaled quad
// ([-1, 1]^2 about its centre), so that its lighting is the world's. The
// occluder is the quad scaled by kOccluderHalf (its own pixels are not
// checked).
const float kPlaneZ = 2.5f, kOccluderZ = 1.5f, kOccluderHalf = 0.25f;
const CVector kPlaneCentre(-1.0f, 0.0f, kPlaneZ);
const float kPlaneHalf = 1.0f;
const CVector kLight(1.0f, 0.0f, 0.5f);
// left, right, top, bottom, near, far
const float kSpotParams[6] = {-0.375f, 0.375f, 0.375f, -0.375f, 0.25f, 5.0f};
// 1.25 times as far from the light as the plane point (-1, 0.75, 2.5).
const CVector kBehindCentre(-1.5f, 0.9375f, 3.0f);
const int32_t kMapSize = 256;
const TLight kLightValue{kLight, 7.5f, {1.0f, 0.9f, 0.8f}};
const int kLitTolerance = 10;    // per channel: as the light drawing test's diffuse cases
const int kShadowTolerance = 2;  // the ambient term alone

struct TCase {
  const char* what;
  int mode;
  int shaderModel;  // 1: pixel shader model 2.0; 0: 1.4
  bool hardware;
  bool movingPlane;        // the plane moves and the occluder stands still
  bool closedBox = false;  // the occluder is the closed box below
};

// The closed box: half size kBoxHalf about kBoxCentre, turned 30 degrees
// about y and then -25 about x, so that the camera sees its front, its +x
// side and its top, all three lit and inside the spot; its shadow falls on
// the plane's left half. Unscaled, so that its lighting is the world's.
const float kBoxHalf = 0.2f;
const CVector kBoxCentre(0.0f, -0.1f, 1.65f);
const float kBoxYaw = 0.5235988f, kBoxPitch = -0.4363323f;

Util::CMatrix3 boxRotation() {
  const float cy = std::cos(kBoxYaw), sy = std::sin(kBoxYaw), cp = std::cos(kBoxPitch), sp = std::sin(kBoxPitch);
  const Util::CMatrix3 yaw(cy, 0, sy, 0, 1, 0, -sy, 0, cy), pitch(1, 0, 0, 0, cp, -sp, 0, sp, cp);
  return Util::CMatrix3::multiply(yaw, pitch);
}

// Where the segment from a to b first enters the box (its fraction of the
// segment in t, the entered face's outward normal in world space); false
// when it misses or starts inside.
bool entersBox(const CVector& a, const CVector& b, float& t, CVector& normal) {
  const Util::CMatrix3 toBox = boxRotation().transposed();
  const CVector from = toBox.transform(a - kBoxCentre), along = toBox.transform(b - a);
  float enter = 0.0f, leave = 1.0f;
  int axis = -1;
  float sign = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float o = (&from.x)[k], d = (&along.x)[k];
    if (std::fabs(d) < 1e-12f) {
      if (std::fabs(o) > kBoxHalf) return false;
      continue;
    }
    float t0 = (-kBoxHalf - o) / d, t1 = (kBoxHalf - o) / d, outward = -1.0f;
    if (t0 > t1) {
      std::swap(t0, t1);
      outward = 1.0f;
    }
    if (t0 > enter) {
      enter = t0;
      axis = k;
      sign = outward;
    }
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  if (axis < 0) return false;
  CVector local(0, 0, 0);
  (&local.x)[axis] = sign;
  t = enter;
  normal = boxRotation().transform(local);
  return true;
}

// The view-space point at depth z on the camera's ray through the screen
// point (cx, cy), in pixels.
CVector viewPoint(float cx, float cy, float z) {
  return CVector(((cx / kSize) * 2 - 1) * z, (1 - (cy / kSize) * 2) * z, z);
}

// True when every point within `margin` pixels of (cx, cy) (its centre and
// eight around it) answers the same to test; that answer in `answer`.
template <typename TTest>
bool sameAround(float cx, float cy, float margin, const TTest& test, bool& answer) {
  answer = test(cx, cy);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (test(cx + dx * margin, cy + dy * margin) != answer) return false;
  return true;
}

// Kernel radius of a shadow mode in texels: its samples' farthest offset
// across an edge parallel to an axis (the shadow's edges are).
int kernelRadius(int mode) {
  int radius = 0;
  for (uint32_t i = 0; i < Engine::samplesOfShadowMode(mode); ++i)
    radius =
        std::max({radius, std::abs(Engine::kShadowSampleOffsets[i].x), std::abs(Engine::kShadowSampleOffsets[i].y)});
  return radius;
}

// Screen pixel of a view-space point (x / z and y / z from -1 to 1).
float pixelX(float x, float z) { return (x / z + 1.0f) * 0.5f * kSize; }
float pixelY(float y, float z) { return (1.0f - y / z) * 0.5f * kSize; }

// Signed distance in pixels of (cx, cy) inside the rectangle [x0, x1] x
// [y0, y1] (negative outside).
float depthInside(float cx, float cy, float x0, float x1, float y0, float y1) {
  return std::fmin(std::fmin(cx - x0, x1 - cx), std::fmin(cy - y0, y1 - cy));
}

void runCase(CEngineSceneFixture& f, const TCase& c) {
  f.context.shaderModel = c.shaderModel;
  f.context.hardwareShadowMaps = c.hardware;
  EngineTest::CQuadScene scene;
  scene.defaultShadowMode = 0;
  scene.defaultStaticShadowMode = 0;
  TMaterial m;
  Engine::CMaterialDesc d;
  d.diffuse = SL::constant(m.kd[0], m.kd[1], m.kd[2], 1);
  d.ambient = SL::constant(m.ka, m.ka, m.ka, 1);
  Util::CSmartPtr<Engine::CMaterialBase> material(new Engine::CMaterial(d));

  auto* plane = new CShadowLitQuad("plane.", material.get());
  plane->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, kPlaneCentre));
  plane->receiveShadows = true;
  scene.addInstance(plane);
  Engine::CInstance* occluder;
  Util::CSmartPtr<Engine::CMesh> boxMesh;
  if (c.closedBox) {
    boxMesh = BackendTest::boxMesh(kBoxHalf, material.get());
    occluder = boxMesh->createInstance(&scene);
    occluder->setLocalMatrix(Util::CMatrix34(boxRotation(), kBoxCentre));
    occluder->receiveShadows = true;
  } else {
    occluder = new CShadowOccluder(f.driver, material.get());
    Util::CMatrix3 occluderScale;
    occluderScale.setIdentity();
    occluderScale.setScale(CVector(kOccluderHalf, kOccluderHalf, kOccluderHalf));
    occluder->setLocalMatrix(Util::CMatrix34(occluderScale, CVector(0, 0, kOccluderZ)));
  }
  occluder->castShadows = true;
  scene.addInstance(occluder);
  // A caster behind the plane, seen from the light: it must not shadow it
  // (its map texels lie over lit plane pixels above the shadow).
  auto* behind = new CShadowOccluder(f.driver, material.get(), "behind.");
  Util::CMatrix3 behindScale;
  behindScale.setIdentity();
  behindScale.setScale(CVector(0.3f, 0.3f, 0.3f));
  behind->setLocalMatrix(Util::CMatrix34(behindScale, kBehindCentre));
  behind->castShadows = true;
  scene.addInstance(behind);
  // Static casters shadow only moving receivers (still ones have light maps).
  if (c.movingPlane) {
    plane->enableAnimation(true);
  } else {
    occluder->enableAnimation(true);
    behind->enableAnimation(true);
  }

  auto* light = new Engine::COmniLight;
  light->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, kLight));
  light->radius = kLightValue.radius;
  light->color = Util::CRGBA(255, int(std::lround(0.9f * 255)), int(std::lround(0.8f * 255)), 255);
  light->spot = 1;
  std::copy(kSpotParams, kSpotParams + 6, light->spotParams);
  light->updateSpotFrustum();
  light->shadowMapSize = kMapSize;
  light->shadowMode = c.mode;
  light->staticShadowMode = 0;
  scene.addInstance(light);

  const CFrame frame = f.draw(scene);

  // The shadow by hand: the occluder's corners pushed from the light onto
  // the plane.
  const float t = (kPlaneZ - kLight.z) / (kOccluderZ - kLight.z);
  const float h = kOccluderHalf;
  const float x0 = pixelX(kLight.x + t * (-h - kLight.x), kPlaneZ), x1 = pixelX(kLight.x + t * (h - kLight.x), kPlaneZ);
  const float y0 = pixelY(kLight.y + t * (h - kLight.y), kPlaneZ), y1 = pixelY(kLight.y + t * (-h - kLight.y), kPlaneZ);
  // One map texel on the plane (perpendicular to the spot's axis), in pixels.
  const float texelWorld = (kPlaneZ - kLight.z) * (kSpotParams[1] - kSpotParams[0]) / kSpotParams[4] / float(kMapSize);
  const float texelPixels = texelWorld * kSize / (2.0f * kPlaneZ);
  const float edge = c.mode == 1 ? 1.0f : float(kernelRadius(c.mode) + 1) * texelPixels + 1.0f;
  const float ox = pixelX(h, kOccluderZ), oy = pixelY(-h, kOccluderZ);  // the occluder's square, centred
  const float px0 = pixelX(kPlaneCentre.x - kPlaneHalf, kPlaneZ), px1 = pixelX(kPlaneCentre.x + kPlaneHalf, kPlaneZ);
  const float py0 = pixelY(kPlaneHalf, kPlaneZ), py1 = pixelY(-kPlaneHalf, kPlaneZ);
  float ambient[3];
  for (int k = 0; k < 3; ++k) ambient[k] = quantise(m.ka * m.kd[k]);
  const uint32_t dark = packColor(ambient);

  // The box: the camera's ray through a point meets it; a plane point's
  // segment to the light passes through it.
  const auto onBox = [](float px, float py) {
    float t;
    CVector n;
    return entersBox(CVector(0, 0, 0), viewPoint(px, py, kPlaneZ), t, n);
  };
  const auto boxShadows = [](float px, float py) {
    float t;
    CVector n;
    return entersBox(viewPoint(px, py, kPlaneZ), kLight, t, n);
  };

  int wrong = 0, inside = 0, outside = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const float cx = x + 0.5f, cy = y + 0.5f;
      if (depthInside(cx, cy, px0, px1, py0, py1) <= 1.0f) continue;  // off the plane
      bool shadowed, covered;
      if (c.closedBox) {
        if (!sameAround(cx, cy, 1.0f, onBox, covered) || covered) continue;  // the box
        if (!sameAround(cx, cy, edge, boxShadows, shadowed)) continue;
      } else {
        if (depthInside(cx, cy, kSize - ox, ox, kSize - oy, oy) >= -1.0f) continue;  // the occluder
        const float in = depthInside(cx, cy, x0, x1, y0, y1);
        if (std::fabs(in) <= edge) continue;
        shadowed = in > 0;
      }
      const CVector p = viewPoint(cx, cy, kPlaneZ);
      const uint32_t expected = shadowed ? dark : litColor(p, CVector(0, 0, -1), CVector(0, 0, 0), m, {kLightValue});
      (shadowed ? inside : outside)++;
      const uint32_t got = frame.at(UINT(x), UINT(y));
      if (!closeTo(got, expected, shadowed ? kShadowTolerance : kLitTolerance)) {
        if (wrong < 4)
          std::printf("  %s (%d, %d): %s, expected %s\n", c.what, x, y, hex(got).c_str(), hex(expected).c_str());
        ++wrong;
      }
    }
  check(wrong == 0 && inside > 300 && outside > 1000,
        Util::format("%s: shadow within %.2f pixels of the occluder's projection (%d wrong, %d inside, %d outside)",
                     c.what, edge, wrong, inside, outside));
  if (!c.closedBox) return;

  // The box's own faces, more than a pixel and a half inside one face: the
  // CPU lit value of the point the camera sees (its volume's caps lie on
  // them and must not darken them). Each of the three faces the camera sees
  // (front, +x side, top) is checked.
  const CVector seen[3] = {boxRotation().transform(CVector(0, 0, -1)), boxRotation().transform(CVector(1, 0, 0)),
                           boxRotation().transform(CVector(0, 1, 0))};
  int faceWrong = 0, facePixels[3] = {0, 0, 0};
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const float cx = x + 0.5f, cy = y + 0.5f;
      float t;
      CVector normal;
      if (!entersBox(CVector(0, 0, 0), viewPoint(cx, cy, kPlaneZ), t, normal)) continue;
      const auto sameFace = [&normal](float px, float py) {
        float u;
        CVector n;
        return entersBox(CVector(0, 0, 0), viewPoint(px, py, kPlaneZ), u, n) && CVector::dot(n, normal) > 0.99f;
      };
      bool same;
      if (!sameAround(cx, cy, 1.5f, sameFace, same) || !same) continue;
      for (int k = 0; k < 3; ++k) facePixels[k] += CVector::dot(normal, seen[k]) > 0.99f;
      const uint32_t expected = litColor(viewPoint(cx, cy, kPlaneZ) * t, normal, CVector(0, 0, 0), m, {kLightValue});
      const uint32_t got = frame.at(UINT(x), UINT(y));
      if (!closeTo(got, expected, kLitTolerance)) {
        if (faceWrong < 4)
          std::printf("  %s, box face (%d, %d): %s, expected %s\n", c.what, x, y, hex(got).c_str(),
                      hex(expected).c_str());
        ++faceWrong;
      }
    }
  check(faceWrong == 0 && facePixels[0] > 80 && facePixels[1] > 20 && facePixels[2] > 15,
        Util::format("%s: the box's lit faces show the lit value (%d wrong; front %d, side %d, top %d pixels)", c.what,
                     faceWrong, facePixels[0], facePixels[1], facePixels[2]));
}

}  // namespace

int main() {
  installDeviceHook();
  {
    CEngineSceneFixture f(kSize, 0xFF000000);
    if (check(f.ok, "driver opened")) {
      f.context.createDefaultTextures();
      std::vector<TCase> cases{
          {"stencil volumes", 1, 1, false, false},
          {"mode 4, colour-encoded", 4, 1, false, false},
          {"mode 8, colour-encoded", 8, 1, false, false},
          {"mode 4 at model 1.4, colour-encoded in passes", 4, 0, false, false},
          {"mode 4, colour-encoded, static occluder over a moving plane", 4, 1, false, true},
          {"stencil volumes, closed box", 1, 1, false, false, true},
      };
      const bool depthTextures = f.driver.getCaps().depthTextures;
      std::printf("device depth-stencil textures: %s\n", depthTextures ? "yes" : "no");
      if (depthTextures) {
        cases.push_back({"mode 4, hardware map", 4, 1, true, false});
        cases.push_back({"mode 6, hardware map", 6, 1, true, false});
        cases.push_back({"mode 8, hardware map", 8, 1, true, false});
      }
      for (const TCase& c : cases) runCase(f, c);
    }
  }
  return WineCheck::finish();
}
