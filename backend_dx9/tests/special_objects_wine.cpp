// Metaballs and volume fog drawn through the render context on the Direct3D 9
// driver under Wine, the back buffer read and compared with hand-computed
// values: one unlit metaball's outline radius, and a fog box before a plane
// (fog x a + scene x (1 - a), a the thickness in ramp units) with the camera
// in front of the slab and inside it.
#include "backend_dx9/tests/engine_scene_fixture.h"
#include "backend_dx9/tests/backend_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/engine_classes.h"
#include "engine/engine_vertex_programs.h"
#include "engine/frustum.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/metaball.h"
#include "engine/scene_render_context.h"
#include "engine/special_description.h"
#include "engine/tests/test_quad.h"
#include "engine/volume_fog.h"
#include "sl/builders.h"
#include "util/format.h"

using namespace BackendTest;
using namespace Driver3D;

namespace {

const int kSize = 128;
const int kTolerance = 6;
const uint32_t kClearColor = 0xFF202020;
const uint32_t kGreen = 0x20C040;
const uint32_t kGrey = 0x808080;

// The shared engine fixture at this test's size and clear colour.
struct CFixture : BackendTest::CEngineSceneFixture {
  CFixture() : CEngineSceneFixture(kSize, kClearColor) {}
};

Engine::CMaterial* unlit(uint32_t rgb) {
  Engine::CMaterialDesc d;
  d.lighted = false;
  d.double_sided = true;
  d.diffuse = SL::constant(((rgb >> 16) & 255) / 255.f, ((rgb >> 8) & 255) / 255.f, (rgb & 255) / 255.f, 1);
  return new Engine::CMaterial(d);
}

void expectPixel(const CFrame& f, const std::string& what, UINT x, UINT y, uint32_t expected) {
  const uint32_t got = f.at(x, y);
  check(closeTo(got, expected, kTolerance),
        what + Util::format(": pixel (%u, %u) ", x, y) + hex(got) + ", expected " + hex(expected));
}

// An unlit green system of one ball (radius r) on the view axis at depth z.
void addMetaball(Engine::CScene& scene, const Util::CAABBox& box, uint32_t grid, float z, float r) {
  auto* system = new Engine::CMetaballSystem;
  system->setMaterial(unlit(kGreen));
  system->box = box;
  system->buildCaseTable(grid);
  system->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(0, 0, z)));
  scene.addInstance(system);
  auto* ball = new Engine::CMetaball;
  ball->radius = r;
  scene.addInstance(ball);
  system->addChild(ball);
}

// One ball of radius 0.8 at the centre of a system 2.5 ahead: its surface is
// the sphere of radius 0.8 / sqrt 2, whose outline subtends
// tan = R / sqrt (D^2 - R^2) = 0.2323, 14.9 pixels from the centre.
void testMetaballOutline(CFixture& f, const std::string& level) {
  EngineTest::CQuadScene scene;
  addMetaball(scene, Util::CAABBox(Util::CVector(-1, -1, -1), Util::CVector(1, 1, 1)), 64, 2.5f, 0.8f);
  const CFrame frame = f.draw(scene);
  const double r = 0.8 / std::sqrt(2.0);
  const double radius = r / std::sqrt(2.5 * 2.5 - r * r) * kSize / 2;
  check(std::fabs(radius - 14.87) < 0.05, "the hand-computed outline radius");
  const int c = kSize / 2;
  const int inside = int(radius) - 2, outside = int(radius) + 2;
  static const int kDirections[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const int* d : kDirections) {
    expectPixel(frame, level + " metaball inside its outline", UINT(c + d[0] * inside), UINT(c + d[1] * inside),
                kGreen);
    expectPixel(frame, level + " metaball outside its outline", UINT(c + d[0] * outside), UINT(c + d[1] * outside),
                kClearColor);
  }
  expectPixel(frame, level + " metaball centre", c, c, kGreen);
}

// alpha of the ramp texture at coordinate v: point sampled, 128 texels,
// truncate (texel centre x 255).
double rampAlpha(double v) {
  const int texel = std::min(127, std::max(0, int(v * 128)));
  return std::floor((texel + 0.5) / 128 * 255) / 255;
}

uint32_t blend(uint32_t fog, uint32_t scene, double a) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double v = ((fog >> shift) & 255) * a + ((scene >> shift) & 255) * (1 - a);
    out |= uint32_t(std::lround(v)) << shift;
  }
  return out;
}

// A grey plane at depth 5 behind a red fog box.
void testFog(CFixture& f, const std::string& level, const Util::CVector& at, float halfSize, float depth,
             double expectedAlpha, const std::string& what) {
  EngineTest::CQuadScene scene;
  scene.quad("plane.", unlit(kGrey), nullptr, Util::CVector(0, 0, 5), 4.0f);
  auto* fog = new Engine::CVolumeFogLight;
  fog->fogColor = Util::CRGBA(255, 0, 0, 255);
  fog->fogDepth = depth;
  fog->fogModel = Engine::makeBoxMesh(
      Util::CAABBox(Util::CVector(-halfSize, -halfSize, -halfSize), Util::CVector(halfSize, halfSize, halfSize)));
  fog->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, at));
  scene.addInstance(fog);
  const CFrame frame = f.draw(scene);
  expectPixel(frame, level + " " + what + ": fog x a + scene x (1 - a)", kSize / 2, kSize / 2,
              blend(0xFF0000, kGrey, expectedAlpha));
  if (halfSize < 1) expectPixel(frame, level + " " + what + ": beside the box", 16, 16, kGrey);
}

// A metaball inside the fog box (camera in front): the fog ends at the
// ball's surface, which the contents pass writes with the fog-volume
// material. The ball's surface (radius 0.3 / sqrt 2) faces the camera at
// depth 3 - 0.2121, ramp 0.3939.
void testFogContents(CFixture& f, const std::string& level) {
  EngineTest::CQuadScene scene;
  scene.quad("plane.", unlit(kGrey), nullptr, Util::CVector(0, 0, 5), 4.0f);
  auto* fog = new Engine::CVolumeFogLight;
  fog->fogColor = Util::CRGBA(255, 0, 0, 255);
  fog->fogDepth = 1.0f;
  fog->fogModel =
      Engine::makeBoxMesh(Util::CAABBox(Util::CVector(-0.5f, -0.5f, -0.5f), Util::CVector(0.5f, 0.5f, 0.5f)));
  fog->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(0, 0, 3)));
  scene.addInstance(fog);
  addMetaball(scene, Util::CAABBox(Util::CVector(-0.45f, -0.45f, -0.45f), Util::CVector(0.45f, 0.45f, 0.45f)), 48, 3.0f,
              0.3f);
  const CFrame frame = f.draw(scene);
  const double surface = 3 - 0.3 / std::sqrt(2.0);
  expectPixel(frame, level + " fog in front of a metaball inside the box", kSize / 2, kSize / 2,
              blend(0xFF0000, kGreen, rampAlpha((surface - 2) / 2) - rampAlpha(0.25)));
}

}  // namespace

int main() {
  installDeviceHook();
  {
    CFixture f;
    if (check(f.ok, "driver opened")) {
      for (int level : {0, 1}) {
        f.context.shaderModel = level;
        const std::string name = level ? "ps_2_0" : "ps_1_4";
        testMetaballOutline(f, name);
        // In front: h = 3, m = 1, the ramp 0 at depth 2 and 1 at 4; the box
        // spans 2.5 to 3.5, so a = ramp (0.75) - ramp (0.25).
        testFog(f, name, Util::CVector(0, 0, 3), 0.5f, 1.0f, rampAlpha(0.75) - rampAlpha(0.25), "camera in front");
        // Inside: h = 0.5, m = 1.6, the ramp 0 at -1.1; the back face at 2
        // minus the near plane at 0.5.
        testFog(f, name, Util::CVector(0, 0, 0.5f), 1.5f, 1.6f, rampAlpha(3.1 / 3.2) - rampAlpha(1.6 / 3.2),
                "camera inside");
        testFogContents(f, name);
      }
    }
  }
  return WineCheck::finish();
}
