// Static and dynamic casters in one light pass, drawn through the scene
// render on the Direct3D 9 driver under Wine: a moving plane at z = 10 (a
// dynamic receiver), a still square (a static caster) and a moving square (a
// dynamic caster) at z = 3 whose shadows overlap, lit by a spot at
// (0, 0.3, 0). The dynamic casters' volumes go over every receiver of
// shadows, the static casters' over the dynamic receivers, counting on what
// the dynamic ones left: the plane shows both shadows and their overlap.
// Modes 1 (stencil) and 2 (visibility buffer, a small source sphere).
//
// Then a light map through rows 2 and 3: a drawn square (receiving no
// shadows) has a light map of a merged light whose range lists name one part
// in row 2 and one in row 3, both holding the square's own four vertices
// with the light's position as per-vertex light data. The light pass uses
// the square as a caster but never draws it. The rows draw before the
// square's base pass, which adds to them: the square holds row 2 + row 3
// ((Kd2 + Kd3) D C unattenuated) + Ka Kd, each term rounded to 8 bits as it
// lands, far below what the light's own pass would add; the plane shows the
// square's shadow.
//
// By hand: a plane point P is in a square's shadow when the ray from P to the
// light crosses z = 3 inside the square (at L + (P - L) 3 / 10). Pixels that
// keep their class within the mode's margin are checked: in shadow only the
// ambient term, elsewhere the CPU evaluation of the light.
#include <cmath>
#include <string>
#include <vector>

#include "backend_dx9/tests/shadow_scene_fixture.h"
#include "engine/light.h"
#include "engine/light_map.h"
#include "engine/static_batches.h"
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

using CFixture = CShadowSceneFixture;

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

const TShadowLightDesc kMapLight{CVector(1.5f, 1.5f, 0), 40.0f, {1.0f, 0.9f, 0.8f}, 1, 1.0f};
const float kRowDiffuse[2][3] = {{0.3f, 0.1f, 0.2f}, {0.2f, 0.4f, 0.1f}};
const float kMappedZ = 3.0f, kMappedHalf = 0.6f;
// This light meets the plane more steeply: its cosine, read from the 8-bit
// normaliser cube, strays a little more.
const int kMapTolerance = 12;

// The square with the light map: drawn (depth), casting, receiving nothing.
class CMappedCaster : public CShadowPlane {
 public:
  CMappedCaster() : CShadowPlane("mapped", kMappedZ, kMappedHalf) {
    castShadows = true;
    receiveShadows = false;
    const float h = kMappedHalf;
    silhouette = Engine::CSilhouette::fromTriangles(
        {{-h, h, kMappedZ}, {h, h, kMappedZ}, {-h, -h, kMappedZ}, {h, -h, kMappedZ}}, {0, 1, 2, 2, 1, 3});
  }
  bool canCastShadow() const override { return true; }
  void computeSilhouette(int mode, Engine::CSceneRenderContext&, const CVector& light,
                         std::vector<Engine::TSilhouetteEdge>& edges, std::vector<uint16_t>& caps) override {
    silhouette->build(mode, light, edges, caps);
  }
  void bindVertexBuffer(Engine::CSceneRenderContext& context, uint32_t& baseVertex) override {
    context.driver->setVertexBuffer(m_buffer);
    baseVertex = 0;
  }
  Engine::CSilhouettePtr silhouette;
};

// A light-row part holding the square's vertices: position, normal, colour
// 1 (the light's colour), the tangent (set 0) and the light's position with
// 1 / radius (set 1, the per-vertex light data).
void addRowPart(Engine::CStaticBatches& batches, uint32_t row, const float kd[3]) {
  using namespace Driver3D;
  Engine::CStaticBatches::CPart& part = batches.addPart(row);
  part.vertexFormat = kFormatPosition | kFormatNormal | kFormatColor1 | texCoordCountFormat(2) |
                      texCoordSetFormat(0, 3) | texCoordSetFormat(1, 4);
  Engine::CMaterialDesc d;
  d.diffuse = SL::constant(kd[0], kd[1], kd[2], 1);
  part.material = new Engine::CMaterial(d);
  part.withAttenuation = false;
  const uint32_t size = getVertexSize(part.vertexFormat);
  part.vertexCount = 4;
  part.vertexData.assign(size_t(size) * 4, 0);
  const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  const uint32_t colour =
      Util::CRGBA(int(std::lround(kMapLight.color[0] * 255)), int(std::lround(kMapLight.color[1] * 255)),
                  int(std::lround(kMapLight.color[2] * 255)), 255)
          .value;
  for (int i = 0; i < 4; ++i) {
    uint8_t* v = &part.vertexData[size_t(size) * i];
    const float pos[3] = {corners[i][0] * kMappedHalf, corners[i][1] * kMappedHalf, kMappedZ}, normal[3] = {0, 0, -1},
                tangent[3] = {1, 0, 0},
                light[4] = {kMapLight.position.x, kMapLight.position.y, kMapLight.position.z, 1.0f / kMapLight.radius};
    std::memcpy(v + getVertexElementOffset(kElementPosition, part.vertexFormat), pos, sizeof pos);
    std::memcpy(v + getVertexElementOffset(kElementNormal, part.vertexFormat), normal, sizeof normal);
    std::memcpy(v + getVertexElementOffset(kElementColor1, part.vertexFormat), &colour, sizeof colour);
    std::memcpy(v + getVertexElementOffset(kElementTexCoord0, part.vertexFormat), tangent, sizeof tangent);
    std::memcpy(v + getVertexElementOffset(kElementTexCoord0 + 1, part.vertexFormat), light, sizeof light);
  }
  Engine::CStaticBatches::CRange range;
  range.indices = {0, 1, 2, 2, 1, 3};
  part.ranges.push_back(std::move(range));
}

void runLightMapCase(CFixture& f) {
  EngineTest::CQuadScene scene;
  auto* plane = new CShadowPlane("plane", kPlaneZ, 12.0f);
  plane->enableAnimation(true);
  scene.addInstance(plane);
  auto* mapped = new CMappedCaster;
  scene.addInstance(mapped);
  for (uint32_t row : {Engine::CStaticBatches::kRowLight, Engine::CStaticBatches::kRowLightAdd})
    addRowPart(scene.getStaticBatches(), row, kRowDiffuse[row - Engine::CStaticBatches::kRowLight]);
  Engine::COmniLight* light = makeSpot(kMapLight);
  // Light maps reach the rows through a merged light.
  light->mode = Engine::CInstance::ModeMerged;
  Util::CSmartPtr<Engine::CLightMap> map(new Engine::CLightMap);
  map->target = mapped;
  map->ranges[0] = {{0, 0}};
  map->ranges[1] = {{0, 0}};
  light->lightMaps.push_back(map);
  scene.addInstance(light);
  const CFrame frame = f.draw(scene);

  // The rows as two unattenuated lights of colour C Kd on a white surface,
  // then the square's base pass.
  std::vector<TLight> rows(2);
  for (int k = 0; k < 2; ++k) {
    rows[k].position = kMapLight.position;
    rows[k].radius = kMapLight.radius;
    rows[k].attenuation = false;
    for (int c = 0; c < 3; ++c) rows[k].color[c] = kMapLight.color[c] * kRowDiffuse[k][c];
  }
  TMaterial white;
  white.kd[0] = white.kd[1] = white.kd[2] = 1.0f;
  white.ka = 0.0f;
  int wrongSquare = 0, wrongPlane = 0, square = 0, shadow = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // On the screen the square covers x / z and y / z within +-half / z.
      const float sx = (x + 0.5f) / (kSize / 2.0f) - 1.0f, sy = 1.0f - (y + 0.5f) / (kSize / 2.0f);
      const float limit = kMappedHalf / kMappedZ, slack = 1.5f / (kSize / 2.0f);
      const float inside = std::fmin(limit - std::fabs(sx), limit - std::fabs(sy));
      if (std::fabs(inside) <= slack) continue;
      if (inside > 0) {
        ++square;
        const CVector p(sx * kMappedZ, sy * kMappedZ, kMappedZ);
        const uint32_t lit = litColor(p, CVector(0, 0, -1), CVector(0, 0, 0), white, rows);
        float sum[3];
        for (int c = 0; c < 3; ++c)
          sum[c] = quantise(((lit >> (16 - 8 * c)) & 0xFF) / 255.0f +
                            quantise(CShadowPlane::kAmbient * CShadowPlane::kDiffuse[c]));
        const uint32_t expected = packColor(sum);
        const uint32_t got = frame.at(UINT(x), UINT(y));
        if (!closeTo(got, expected, kMapTolerance)) {
          if (wrongSquare < 3)
            std::printf("  square (%d, %d): %s, expected %s\n", x, y, hex(got).c_str(), hex(expected).c_str());
          ++wrongSquare;
        }
        continue;
      }
      // The plane: in the square's shadow or lit, within the edge's pixel.
      int cls = -1;
      bool mixed = false;
      for (float dx : {0.0f, -1.5f, 1.5f})
        for (float dy : {0.0f, -1.5f, 1.5f}) {
          const CVector p = planePoint(x + 0.5f + dx, y + 0.5f + dy);
          const CVector q = kMapLight.position + (p - kMapLight.position) * (kMappedZ / kPlaneZ);
          const int c = std::fabs(q.x) < kMappedHalf && std::fabs(q.y) < kMappedHalf;
          mixed = mixed || (cls >= 0 && c != cls);
          cls = c;
        }
      if (mixed) continue;
      shadow += cls;
      const uint32_t expected = expectedPlaneColor(planePoint(x + 0.5f, y + 0.5f), kMapLight, cls ? 0.0f : 1.0f);
      const uint32_t got = frame.at(UINT(x), UINT(y));
      if (!closeTo(got, expected, kMapTolerance)) {
        if (wrongPlane < 3)
          std::printf("  plane (%d, %d): %s, expected %s\n", x, y, hex(got).c_str(), hex(expected).c_str());
        ++wrongPlane;
      }
    }
  check(wrongSquare == 0 && square > 200,
        Util::format("light map: the square shows its rows and its base pass (%d wrong of %d)", wrongSquare, square));
  check(wrongPlane == 0 && shadow > 200,
        Util::format("light map: the square still casts (%d wrong; %d in its shadow)", wrongPlane, shadow));
}

}  // namespace

int main() {
  installDeviceHook();
  {
    const bool programs = registerShadowPrograms();
    CFixture f(kSize);
    if (check(programs && f.ok, "driver opened with the coverage targets and programs")) {
      runCase(f, Engine::CLight::kShadowStencil);
      if (check(f.context.supportsShadowMode2(), "the device draws shadow mode 2"))
        runCase(f, Engine::CLight::kShadowCoverage);
      runLightMapCase(f);
    }
  }
  return WineCheck::finish();
}
