// Frame time of 10,000 face-look-at quads drawn by the renderer (vertices
// filled every frame into the streamed buffer) against the same quads drawn
// from a buffer filled once, on the Wine device; the two alternate frame by
// frame (A B A B) and the medians are compared.
// Prints "BENCH <name> <value> <unit>" lines.
#include "backend_dx9/tests/backend_fixture.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_timing.h"
#include "driver3d/texture_kinds.h"
#include "fxlib/face_look_at.h"
#include "fxlib/located.h"
#include "fxlib/maker_blend.h"
#include "fxlib/maker_color.h"
#include "fxlib/particle_system.h"
#include "fxlib/register.h"

using namespace BackendTest;
using namespace Driver3D;
using namespace FXLIB;

namespace {

const uint32_t kQuads = 10000;
const int kFrames = 40;

}  // namespace

int run();

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    std::printf("failed: %s\n", e.what());
    return 1;
  }
}

int run() {
  registerClasses();
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(256, 256))) return 1;
  driver.resetRenderStates();
  initParticleVertexShaders(driver);
  {
    Util::CSmartPtr<CParticleSystem> system(new CParticleSystem);
    auto* located = new CPSLocated;
    system->attach(located);
    located->setCapacity(kQuads);
    system->setDriver(&driver);
    CPSNewElementInfo info;
    for (uint32_t i = 0; i < kQuads; ++i) {
      info.position.set(0.1f + 1.8f * float(i % 100) / 100.0f, 0.5f, 0.1f + 1.8f * float(i / 100) / 100.0f);
      located->newElement(info);
    }
    auto* quads = new CPSFaceLookAt;
    located->bind(quads);
    quads->setColorScheme(new CPSColorBlender(Util::CRGBA(255, 0, 0, 255), Util::CRGBA(0, 0, 255, 255)));
    quads->setSizeScheme(new CPSFloatBlender(0.005f, 0.01f));
    driver.setViewMatrix(Util::g_identityMatrix34);
    driver.setOrtho(2, 2, false);

    // The prefilled buffer: the renderer's own vertices, batch by batch.
    const uint32_t batch = 800;
    CVertexBuffer& shared = getQuadVB(quads->getFormatIndex());
    IVertexBuffer* prefilled = nullptr;
    auto frame = [&](bool renderer) {
      const uint32_t black = 0xFF000000;
      driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &black, 1.0f, 0);
      driver.beginScene();
      if (renderer) {
        located->step(2);
      } else {
        quads->setupMaterialColor(driver);
        located->setDriverWorldMatrix();
        driver.setVertexShader(&getParticleVertexShader(1, 0));
        driver.setVertexShaderConstantModelViewProj(0);
        driver.setVertexBuffer(prefilled);
        driver.setRenderStates(quads->getRenderStates());
        for (uint32_t first = 0; first < kQuads; first += batch)
          driver.drawQuads(first * 4, std::min(batch, kQuads - first));
      }
      driver.endScene();
      driver.present();
    };
    // Capture the renderer's vertices: draw once per batch window.
    createQuadVBs(driver);
    prefilled = driver.createVertexBuffer(shared.getFormat(), kQuads * 4, IDriver::kUsageManaged);
    {
      uint8_t* out = static_cast<uint8_t*>(prefilled->lock(0));
      const uint32_t stride = getVertexSize(shared.getFormat());
      for (uint32_t first = 0; first < kQuads; first += batch) {
        const uint32_t count = std::min(batch, kQuads - first);
        // The renderer fills the batch that starts at first when it draws
        // exactly first + count elements; the last batch stays in the buffer.
        while (located->getSize() > first + count) located->deleteElement(located->getSize() - 1);
        frame(true);
        std::memcpy(out + size_t(first) * 4 * stride, shared.getData().data() + size_t(first % batch) * 4 * stride,
                    size_t(count) * 4 * stride);
        while (located->getSize() < kQuads) {
          info.position.set(0.1f + 1.8f * float(located->getSize() % 100) / 100.0f, 0.5f,
                            0.1f + 1.8f * float(located->getSize() / 100) / 100.0f);
          located->newElement(info);
        }
      }
      prefilled->unlock();
    }
    for (int i = 0; i < 5; ++i) {
      frame(true);
      frame(false);
    }
    std::vector<double> a, b;
    for (int i = 0; i < kFrames; ++i) {
      a.push_back(Bench::seconds([&] { frame(true); }));
      b.push_back(Bench::seconds([&] { frame(false); }));
    }
    const double ma = Bench::median(a), mb = Bench::median(b);
    Bench::report("face_look_at_10000_frame", ma * 1e3, "ms");
    Bench::report("prefilled_10000_frame", mb * 1e3, "ms");
    Bench::report("face_look_at_over_prefilled", ma / mb, "ratio");
    delete prefilled;
    system->setDriver(nullptr);
    releaseQuadVBs();
  }
  return 0;
}
