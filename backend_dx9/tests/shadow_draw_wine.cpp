// Stencil shadow volumes drawn through the real Direct3D 9 driver under
// Wine: a plane at z = 10 seen from the origin, a square occluder at z = 5
// lit by a point at (0, 1, 0). The volumes are counted into the stencil
// buffer, then a white quad is drawn where the stencil is 0. The shadow is
// the occluder's outline projected from the light onto the plane, worked out
// by hand: pixels more than one pixel inside it stay black, pixels more than
// one pixel outside it are white. The same with the stencil left from an
// earlier light: the pass clears it over its region first. Then mode 2's
// count of the same volumes in a visibility buffer.
#include "backend_dx9/tests/shadow_scene_fixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_vertex_programs.h"
#include "engine/frustum.h"
#include "engine/scene_render_context.h"
#include "engine/shadow_volume_pass.h"
#include "engine/silhouette.h"
#include "engine/tests/test_nodes.h"
#include "driver3d/util3d.h"
#include "util/format.h"

using namespace BackendTest;
using namespace Driver3D;

namespace {

const int kSize = 128;
const float kPlaneZ = 10.0f, kOccluderZ = 5.0f;
const Util::CVector kLight(0, 1, 0);

IVertexBuffer* positions(IDriver& driver, const std::vector<Util::CVector>& points) {
  IVertexBuffer* buffer = driver.createVertexBuffer(kFormatPosition, uint32_t(points.size()), IDriver::kUsageManaged);
  std::memcpy(buffer->lock(0), points.data(), points.size() * sizeof(Util::CVector));
  buffer->unlock();
  return buffer;
}

// Screen pixel of a view-space point (camera at the origin looking down +z,
// right = top = near / 2).
float pixelX(float x, float z) { return (x / z * 2.0f + 1.0f) * 0.5f * kSize; }
float pixelY(float y, float z) { return (1.0f - y / z * 2.0f) * 0.5f * kSize; }

// The plane, black, into the depth buffer through the position program (the
// volumes compare their depths with its).
void drawPlaneDepth(CPlenorix& driver, Engine::CSceneRenderContext& context, IVertexBuffer* plane) {
  context.setDepthRange();
  CRenderStates depthStates;
  depthStates.setConstantColor(Util::CRGBA(0, 0, 0, 255));
  depthStates.setCullMode(kCullNone);
  driver.setRenderStates(depthStates);
  driver.setVertexBuffer(plane);
  driver.setVertexShader(&Engine::positionVertexShader());
  driver.setWorldMatrix(Util::g_identityMatrix34);
  driver.setVertexShaderConstantModelViewProj(0);
  driver.drawTriangles(0, 2);
}

void run(CPlenorix& driver, CForwardingDevice* device) {
  Engine::CSceneRenderContext context;
  Engine::CFrustum camera;
  camera.set(-0.5f, 0.5f, 0.5f, -0.5f, 1.0f, 100.0f);
  context.driver = &driver;
  context.camera = &camera;
  Engine::createSharedVertexShaders(driver);
  driver.setViewMatrix(Util::g_identityMatrix34);

  EngineTest::CTestScene scene;
  auto* light = scene.add(new EngineTest::CTestLight("light", 100.0f));
  light->setLocalMatrix(EngineTest::translation(kLight.x, kLight.y, kLight.z));
  // The occluder: a square facing the light; caps from its own vertex buffer.
  auto* occluder = scene.add(new CSquareOccluder(driver, "occluder", 0, 0, kOccluderZ, 1.0f, false));
  scene.update();
  occluder->refreshLights(context);
  Engine::CLightInfo* link = occluder->getLightLinks();
  if (!check(link != nullptr, "the occluder is linked to the light")) return;
  link->lightPosition = kLight;

  const float e = 6.0f;
  IVertexBuffer* plane = positions(
      driver,
      {{-e, -e, kPlaneZ}, {-e, e, kPlaneZ}, {e, e, kPlaneZ}, {-e, -e, kPlaneZ}, {e, e, kPlaneZ}, {e, -e, kPlaneZ}});
  IVertexBuffer* volumeVertices = nullptr;
  IIndexBuffer* volumeIndices = nullptr;
  Engine::CShadowVolumeBuffers buffers(volumeVertices, volumeIndices);
  Engine::TShadowLight shadowLight;
  shadowLight.worldPosition = kLight;
  shadowLight.buffers = &buffers;

  for (int round = 0; round < 2; ++round) {
    const uint32_t black = 0xFF000000;
    // Round 1 leaves stale counts in the stencil, as an earlier render would.
    driver.clear(IDriver::kClearColor | IDriver::kClearDepth | IDriver::kClearStencil, &black, 1.0f,
                 round == 0 ? 0 : 5);
    driver.beginScene();
    drawPlaneDepth(driver, context, plane);

    link->silhouetteValid = false;
    const Engine::TScreenRect whole{0, 0, 1, 1};
    if (round == 1) Engine::clearStencil(context, whole);
    Engine::stencilShadowPass(context, whole, shadowLight, {link});

    // White where the stencil is 0.
    driver.setScissorRect(0, 0, 1, 1);
    driver.setVertexShader(nullptr);
    CRenderStates lit = flatStates();
    lit.depthFunc = kCmpAlways;
    lit.enableDepthWrite(false);
    lit.enableStencil(true);
    lit.stencilFunc = kCmpEqual;
    lit.stencilRef = 0;
    lit.stencilMask = 255;
    lit.stencilFail = lit.stencilDepthFail = lit.stencilPass = kStencilKeep;
    driver.setRenderStates(lit);
    IVertexBuffer* quad = driver.createVertexBuffer(kVertexFormat, 4, IDriver::kUsageDynamicSystem);
    writeStrip(static_cast<TVertex*>(quad->lock(0)), 0, 0, float(kSize), float(kSize), 0.5f, 0xFFFFFFFF);
    quad->unlock();
    driver.setVertexBuffer(quad);
    driver.drawTriangleStrip(0, 2);
    driver.endScene();
    CFrame frame(device->real);
    delete quad;

    // The shadow by hand: the occluder's corners pushed from the light onto
    // the plane (t = plane z / occluder z, the light lying at z = 0).
    const float t = kPlaneZ / kOccluderZ;
    const float x0 = pixelX(kLight.x + t * (-1 - kLight.x), kPlaneZ),
                x1 = pixelX(kLight.x + t * (1 - kLight.x), kPlaneZ);
    const float yTop = pixelY(kLight.y + t * (1 - kLight.y), kPlaneZ);
    const float yBottom = pixelY(kLight.y + t * (-1 - kLight.y), kPlaneZ);
    int wrong = 0, inside = 0, outside = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const float cx = x + 0.5f, cy = y + 0.5f;
        const float depthIn = std::min(std::min(cx - x0, x1 - cx), std::min(cy - yTop, yBottom - cy));
        if (std::fabs(depthIn) <= 1.0f) continue;  // the edge's tolerance
        const uint32_t expected = depthIn > 0 ? 0x000000 : 0xFFFFFF;
        (depthIn > 0 ? inside : outside)++;
        if (!closeTo(frame.at(UINT(x), UINT(y)), expected, 2)) {
          if (wrong < 3)
            std::printf("  (%d, %d): %s, expected %s\n", x, y, hex(frame.at(UINT(x), UINT(y))).c_str(),
                        hex(expected).c_str());
          ++wrong;
        }
      }
    check(wrong == 0 && inside > 1000 && outside > 5000,
          Util::format("%s: shadow edge within one pixel of its projection (%d wrong, %d inside, %d outside)",
                       round == 0 ? "cleared stencil" : "stale stencil cleared by the pass", wrong, inside, outside));
  }

  // Mode 2's count: the same volumes counted into a visibility buffer (the
  // wedges left out by a source radius of 0), then the buffer shown on the
  // back buffer: 131 off the volumes, 128 in the umbra.
  Util::CSmartPtr<CTexture> vbuffer(driver.createRenderTarget2D(CTexture::ColorBuffer, kSize, kSize, "vbuffer"));
  Util::CSmartPtr<CTexture> coords(
      driver.createRenderTarget2D(CTexture::ColorBufferFP16, kSize, kSize, "view_space_coord_tex"));
  if (check(vbuffer && coords, "visibility buffer and coordinate target made")) {
    context.visibilityBuffer = vbuffer;
    context.viewSpaceCoordTarget = coords;
    const uint32_t black = 0xFF000000;
    driver.clear(IDriver::kClearColor | IDriver::kClearDepth | IDriver::kClearStencil, &black, 1.0f, 0);
    driver.beginScene();
    drawPlaneDepth(driver, context, plane);
    link->silhouetteValid = false;
    shadowLight.sourceRadius = 0.0f;
    Engine::coverageShadowPass(context, Engine::TScreenRect{0, 0, 1, 1}, shadowLight, {link}, true);

    drawTextureOnScreen(driver, vbuffer.get());
    driver.endScene();
    CFrame frame(device->real);
    const float t = kPlaneZ / kOccluderZ;
    const float x0 = pixelX(-t, kPlaneZ), x1 = pixelX(t, kPlaneZ);
    const float yTop = pixelY(kLight.y + t * (1 - kLight.y), kPlaneZ);
    const float yBottom = pixelY(kLight.y + t * (-1 - kLight.y), kPlaneZ);
    int wrong = 0, inside = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const float cx = x + 0.5f, cy = y + 0.5f;
        const float depthIn = std::min(std::min(cx - x0, x1 - cx), std::min(cy - yTop, yBottom - cy));
        // One pixel for the edge, one for showing the buffer through a
        // point-sampled quad (Direct3D 9 puts texel centres half a pixel off).
        if (std::fabs(depthIn) <= 2.0f) continue;
        const uint32_t expected = depthIn > 0 ? 0x808080 : 0x838383;
        inside += depthIn > 0;
        if (!closeTo(frame.at(UINT(x), UINT(y)), expected, 1)) {
          if (wrong < 3)
            std::printf("  (%d, %d): %s, expected %s\n", x, y, hex(frame.at(UINT(x), UINT(y))).c_str(),
                        hex(expected).c_str());
          ++wrong;
        }
      }
    check(wrong == 0 && inside > 1000,
          Util::format("visibility buffer: 128 in the umbra, 131 off the volumes (%d wrong)", wrong));
    context.visibilityBuffer = nullptr;
    context.viewSpaceCoordTarget = nullptr;
  }
  delete plane;
  delete volumeVertices;
  delete volumeIndices;
}

}  // namespace

int main() {
  installDeviceHook();
  {
    CPlenorix driver;
    if (check(openDriver(driver, windowedMode(kSize, kSize)), "driver opened")) run(driver, lastDevice());
  }
  return WineCheck::finish();
}
