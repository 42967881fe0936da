// The coverage estimate (shadow mode 2, pixel shader model level 1) drawn
// through the scene render on the Direct3D 9 driver under Wine: a plane at
// z = 10 facing the camera, a square occluder of half size 1 at z = 3, a spot
// at (0, 0.3, 0) whose source sphere has radius R. The occluder draws
// nothing; its volumes and coverage wedges darken the plane.
//
// By hand, for a plane point P and an occluder edge E0 E1: s = the signed
// distance from the light to the plane through P, E0 and E1 (positive on the
// occluder's side), in source radii. P is in the umbra when s >= 1 for all
// four edges, fully lit when |s| >= 1 for all four and s <= -1 for one; in
// between the source is partly hidden, and along a row crossing one edge the
// coverage program's estimate is visibility g(s) = 0.5 - 0.75 s + 0.25 s^3
// (s clamped to [-1, 1]). For the right edge at the middle row the band
// |s| < 1 runs from x = 1 + 7 tan(atan(1/3) - asin(R / sqrt(10))) to
// 1 + 7 tan(atan(1/3) + asin(R / sqrt(10))) on the plane: about 19 pixels
// for R = 0.6, 10 for R = 0.3.
//
// Checked: umbra pixels show only the ambient term; fully lit pixels the CPU
// evaluation of the light; the visibility buffer holds 131/255 off the volumes
// and 128/255 in the umbra; the middle row's penumbra follows g(s) and its
// band width the hand figure, for two source radii.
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
const float kPlaneZ = 10.0f, kOccluderZ = 3.0f, kHalf = 1.0f;
const CVector kLightPosition(0, 0.3f, 0);
const int kTolerance = 10;      // per channel of 255: the lights' tolerance for diffuse light
const int kBandTolerance = 20;  // in the penumbra: the packed 8-bit coverage and the interpolated light
const float kMargin = 1.5f;     // pixels: classified points hold the class this far around

// The world point on the plane that pixel position (x, y) sees.
CVector planePoint(float x, float y) {
  return CVector((x / (kSize / 2.0f) - 1.0f) * kPlaneZ, (1.0f - y / (kSize / 2.0f)) * kPlaneZ, kPlaneZ);
}

// s of every occluder edge at P (see the top of the file).
void edgeDistances(const CVector& p, float radius, float s[4]) {
  const CVector corners[4] = {{-kHalf, -kHalf, kOccluderZ},
                              {-kHalf, kHalf, kOccluderZ},
                              {kHalf, kHalf, kOccluderZ},
                              {kHalf, -kHalf, kOccluderZ}};
  const CVector centre(0, 0, kOccluderZ);
  for (int k = 0; k < 4; ++k) {
    CVector n = CVector::cross(corners[k] - p, corners[(k + 1) % 4] - p);
    n.normalize();
    if (CVector::dot(n, centre - p) < 0) n = n * -1.0f;
    s[k] = CVector::dot(n, kLightPosition - p) / radius;
  }
}

enum TClass { kUmbra, kLit, kPenumbra };

TClass classify(const CVector& p, float radius) {
  float s[4];
  edgeDistances(p, radius, s);
  bool allInside = true, allClear = true, oneOutside = false;
  for (float v : s) {
    allInside = allInside && v >= 1.0f;
    allClear = allClear && std::fabs(v) >= 1.0f;
    oneOutside = oneOutside || v <= -1.0f;
  }
  if (allInside) return kUmbra;
  return allClear && oneOutside ? kLit : kPenumbra;
}

// The class that holds at the pixel's centre and kMargin around it, or the
// penumbra.
TClass classifyPixel(int x, int y, float radius) {
  const TClass c = classify(planePoint(x + 0.5f, y + 0.5f), radius);
  for (float dx : {-kMargin, kMargin})
    for (float dy : {-kMargin, kMargin})
      if (classify(planePoint(x + 0.5f + dx, y + 0.5f + dy), radius) != c) return kPenumbra;
  return c;
}

float coverageVisibility(float s) {
  const float a = std::fmin(1.0f, std::fabs(s));
  const float hidden = 0.5f - 0.75f * a + 0.25f * a * a * a;  // the part beyond the edge's plane
  return s >= 0 ? hidden : 1.0f - hidden;
}

struct CFixture : CShadowSceneFixture {
  CFixture() : CShadowSceneFixture(kSize) {}
  // The visibility buffer shown on the back buffer.
  CFrame showVisibilityBuffer() {
    driver.beginScene();
    drawTextureOnScreen(driver, vbuffer.get());
    driver.endScene();
    return CFrame(device->real);
  }
};

int green(uint32_t c) { return int((c >> 8) & 0xFF); }

// The middle row across the right edge: every pixel of the band |s| < 1
// follows g(s), and the pixels of partial light (farther than the tolerance
// from both the umbra's and the full light's value) are as many as by hand.
void checkPenumbraRow(const CFrame& frame, const TShadowLightDesc& light, const std::string& what) {
  const int row = int(std::lround((1.0f + 0.07f) * kSize / 2.0f));  // y = -0.7, the shadow's middle
  int band = 0, expectedPartial = 0, measuredPartial = 0, wrong = 0;
  const auto partial = [](uint32_t c, int dark, int full) {
    return green(c) > dark + kTolerance && green(c) < full - kTolerance;
  };
  for (int x = kSize / 2; x < kSize; ++x) {
    const CVector p = planePoint(x + 0.5f, row + 0.5f);
    float s[4];
    edgeDistances(p, light.sourceRadius, s);
    const float v = coverageVisibility(s[2]);  // edge 2 runs along x = +1
    const uint32_t got = frame.at(UINT(x), UINT(row));
    const uint32_t expected = expectedPlaneColor(p, light, v);
    const int dark = green(expectedPlaneColor(p, light, 0.0f)), full = green(expectedPlaneColor(p, light, 1.0f));
    band += std::fabs(s[2]) < 1.0f;
    expectedPartial += partial(expected, dark, full);
    measuredPartial += partial(got, dark, full);
    if (!closeTo(got, expected, kBandTolerance)) {
      if (wrong < 3)
        std::printf("  (%d, %d): %s, expected %s (s %.2f)\n", x, row, hex(got).c_str(), hex(expected).c_str(), s[2]);
      ++wrong;
    }
  }
  check(wrong == 0, what + Util::format(": penumbra row follows the estimate (%d wrong)", wrong));
  check(std::abs(measuredPartial - expectedPartial) <= 2 && expectedPartial > band / 2,
        what + Util::format(": %d pixels of partial light, %d by hand (band |s| < 1: %d pixels)", measuredPartial,
                            expectedPartial, band));
}

void runCase(CFixture& f, float sourceRadius) {
  const std::string what = Util::format("source radius %g", sourceRadius);
  EngineTest::CQuadScene scene;
  scene.addInstance(new CShadowPlane("plane", kPlaneZ, 12.0f));
  // A moving (dynamic) caster: static casters shadow only dynamic receivers.
  scene.addInstance(new CSquareOccluder(f.driver, "occluder", 0, 0, kOccluderZ, kHalf, true));
  TShadowLightDesc light;
  light.position = kLightPosition;
  light.shadowMode = Engine::CLight::kShadowCoverage;
  light.sourceRadius = sourceRadius;
  scene.addInstance(makeSpot(light));
  const CFrame frame = f.draw(scene);
  const CFrame visibility = f.showVisibilityBuffer();

  int wrong = 0, umbra = 0, lit = 0, wrongBuffer = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const TClass c = classifyPixel(x, y, sourceRadius);
      if (c == kPenumbra) continue;
      (c == kUmbra ? umbra : lit)++;
      const uint32_t expected = expectedPlaneColor(planePoint(x + 0.5f, y + 0.5f), light, c == kUmbra ? 0.0f : 1.0f);
      const uint32_t got = frame.at(UINT(x), UINT(y));
      if (!closeTo(got, expected, kTolerance)) {
        if (wrong < 3)
          std::printf("  (%d, %d) %s: %s, expected %s\n", x, y, c == kUmbra ? "umbra" : "lit", hex(got).c_str(),
                      hex(expected).c_str());
        ++wrong;
      }
      const uint32_t buffer = c == kUmbra ? 0x808080 : 0x838383;
      const uint32_t gotBuffer = visibility.at(UINT(x), UINT(y));
      if (!closeTo(gotBuffer, buffer, 1)) {
        if (wrongBuffer < 3)
          std::printf("  visibility buffer (%d, %d): %s, expected %s\n", x, y, hex(gotBuffer).c_str(),
                      hex(buffer).c_str());
        ++wrongBuffer;
      }
    }
  check(wrong == 0 && umbra > 200 && lit > 5000,
        what + Util::format(": umbra ambient only, lit as the CPU evaluation (%d wrong; %d umbra, %d lit pixels)",
                            wrong, umbra, lit));
  check(wrongBuffer == 0, what + Util::format(": visibility buffer 128 in the umbra, 131 lit (%d wrong)", wrongBuffer));
  checkPenumbraRow(frame, light, what);
}

}  // namespace

int main() {
  installDeviceHook();
  {
    const bool programs = registerShadowPrograms();
    CFixture f;
    if (check(programs && f.ok, "driver opened with the coverage targets and programs")) {
      if (check(f.context.supportsShadowMode2(), "the device draws shadow mode 2")) {
        runCase(f, 0.6f);
        runCase(f, 0.3f);
      }
    }
  }
  return WineCheck::finish();
}
