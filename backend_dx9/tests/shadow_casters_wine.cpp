// Static and dynamic casters in one light pass, drawn through the scene
// render on the Direct3D 9 driver under Wine: a moving plane at z = 10 (a
// dynamic receiver), a still square (a static caster) and a moving square (a
// dynamic caster) at z = 3 whose shadows overlap, lit by a spot at
// (0, 0.3, 0). The dynamic casters' volumes go over every receiver of
// shadows, the static casters' over the dynamic receivers, counting on what
// the dynamic ones left: the plane shows both shadows and their overlap.
// Modes 1 (stencil) and 2 (visibility buffer, a small source sphere).
//
// By hand: a plane point P is in a square's shadow when the ray from P to the
// light crosses z = 3 inside the square (at L + (P - L) 3 / 10). Pixels that
// keep their class within the mode's margin are checked: in shadow only the
// ambient term, elsewhere the CPU evaluation of the light.
#include <cmath>
#include <string>

#include "backend_dx9/tests/shadow_scene_fixture.h"
#include "engine/light.h"
#include "util/format.h"

using namespace BackendTest;
using namespace Driver3D;
using Util::CVector;

namespace {

const int kSize = 128;
const float kPlaneZ = 10.0f, kOccluderZ = 3.0f;
const CVector kLightPosition(0, 0.3f, 0);
const int kTolerance = 10;  // per channel of 255, as for the lights

struct TSquare {
  float x, y, half;
};
const TSquare kStatic{-0.5f, 0.0f, 0.6f}, kDynamic{0.2f, -0.3f, 0.6f};

CVector planePoint(float x, float y) {
  return CVector((x / (kSize / 2.0f) - 1.0f) * kPlaneZ, (1.0f - y / (kSize / 2.0f)) * kPlaneZ, kPlaneZ);
}

bool shadowedBy(const TSquare& square, float px, float py) {
  const CVector p = planePoint(px, py);
  const CVector q =
      kLightPosition + (p - kLightPosition) * ((kOccluderZ - kLightPosition.z) / (p.z - kLightPosition.z));
  return std::fabs(q.x - square.x) < square.half && std::fabs(q.y - square.y) < square.half;
}

// 0 lit, 1 in one shadow, 2 in both; -1 when the class changes within margin
// pixels.
int classify(int x, int y, float margin) {
  int found = -1;
  for (float dx : {0.0f, -margin, margin})
    for (float dy : {0.0f, -margin, margin}) {
      const float px = x + 0.5f + dx, py = y + 0.5f + dy;
      const int c = int(shadowedBy(kStatic, px, py)) + int(shadowedBy(kDynamic, px, py));
      if (found >= 0 && c != found) return -1;
      found = c;
    }
  return found;
}

struct CFixture : CEngineSceneFixture {
  Util::CSmartPtr<CTexture> coords, vbuffer;
  CFixture() : CEngineSceneFixture(kSize, 0xFF000000) {
    if (!ok) return;
    context.createDefaultTextures();
    context.shaderModel = 1;
    coords = driver.createRenderTarget2D(CTexture::ColorBufferFP16, kSize, kSize, "view_space_coord_tex");
    vbuffer = driver.createRenderTarget2D(CTexture::ColorBuffer, kSize, kSize, "vbuffer");
    ok = coords && vbuffer;
    if (!ok) return;
    coords->setPointNoMipmap();
    vbuffer->setPointNoMipmap();
    context.viewSpaceCoordTarget = coords;
    context.visibilityBuffer = vbuffer;
  }
};

void runCase(CFixture& f, int mode) {
  const std::string what = Util::format("mode %d", mode);
  EngineTest::CQuadScene scene;
  auto* plane = new CShadowPlane("plane", kPlaneZ, 12.0f);
  plane->enableAnimation(true);  // a dynamic receiver
  scene.addInstance(plane);
  scene.addInstance(new CSquareOccluder(f.driver, "still", kStatic.x, kStatic.y, kOccluderZ, kStatic.half, false));
  scene.addInstance(new CSquareOccluder(f.driver, "moving", kDynamic.x, kDynamic.y, kOccluderZ, kDynamic.half, true));
  TShadowLightDesc light;
  light.position = kLightPosition;
  light.shadowMode = mode;
  light.sourceRadius = 0.05f;  // mode 2: a penumbra of about 1.5 pixels
  scene.addInstance(makeSpot(light));
  const CFrame frame = f.draw(scene);

  // The edge's tolerance: 1 pixel; in mode 2 also the penumbra's half width.
  const float margin = mode == Engine::CLight::kShadowStencil ? 1.5f : 3.0f;
  int wrong = 0, counts[3] = {0, 0, 0};
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int c = classify(x, y, margin);
      if (c < 0) continue;
      ++counts[c];
      const uint32_t expected = expectedPlaneColor(planePoint(x + 0.5f, y + 0.5f), light, c == 0 ? 1.0f : 0.0f);
      const uint32_t got = frame.at(UINT(x), UINT(y));
      if (!closeTo(got, expected, kTolerance)) {
        if (wrong < 3)
          std::printf("  (%d, %d) in %d shadows: %s, expected %s\n", x, y, c, hex(got).c_str(), hex(expected).c_str());
        ++wrong;
      }
    }
  check(wrong == 0 && counts[1] > 300 && counts[2] > 30 && counts[0] > 5000,
        what + Util::format(": both casters' shadows and their overlap on the dynamic receiver (%d wrong; %d lit, "
                            "%d in one shadow, %d in both)",
                            wrong, counts[0], counts[1], counts[2]));
}

}  // namespace

int main() {
  installDeviceHook();
  {
    const bool programs = registerShadowPrograms();
    CFixture f;
    if (check(programs && f.ok, "driver opened with the coverage targets and programs")) {
      runCase(f, Engine::CLight::kShadowStencil);
      if (check(f.context.supportsShadowMode2(), "the device draws shadow mode 2"))
        runCase(f, Engine::CLight::kShadowCoverage);
    }
  }
  return WineCheck::finish();
}
