// Reads metaball systems, metaballs and volume fog lights from arbitrary
// bytes. The first byte chooses the class: 0 CMetaballSystem, 1
// CMetaballSystemAuto, 2 CMetaball, 3 CVolumeFogLight. A system that reads
// is polygonised with one ball at its box's centre (grids up to 64, to keep
// runs quick); whatever reads is written, read and written again, and the
// two writes must agree byte for byte.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "driver3d/tests/recording_driver.h"
#include "engine/engine_classes.h"
#include "engine/mesh.h"
#include "engine/metaball_auto.h"
#include "engine/special_description.h"
#include "engine/volume_fog.h"
#include "fuzz/fuzz_target.h"
#include "util/memory_stream.h"

namespace {

const uint32_t kMaxPolygonisedGrid = 64;

Util::IStreamable* create(uint8_t kind) {
  switch (kind % 4) {
    case 0:
      return new Engine::CMetaballSystem;
    case 1:
      return new Engine::CMetaballSystemAuto;
    case 2:
      return new Engine::CMetaball;
    default:
      return new Engine::CVolumeFogLight;
  }
}

std::vector<uint8_t> write(Util::IStreamable& object) {
  Util::CMemoryStream stream(true);
  stream.setSequentialIds(true);
  object.serial(stream);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

void read(Util::IStreamable& object, std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  object.serial(stream);
}

class CFrameDriver : public Driver3DTest::CRecordingDriver {
 public:
  uint64_t getFrameCount() override { return 1; }
};

void polygonise(Engine::CMetaballSystem& system) {
  if (system.getGridSize() > kMaxPolygonisedGrid) return;
  Engine::CMetaball ball;
  ball.radius = (system.box.max.x - system.box.min.x) * 0.3f;
  ball.setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, (system.box.min + system.box.max) * 0.5f));
  ball.updateWorldMatrix();
  system.addChild(&ball);
  CFrameDriver driver;
  system.updateSurface(driver);
  system.removeChild(&ball);
}

void registerClasses() {
  static const bool done = (Engine::registerEngineClasses(), true);
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  registerClasses();
  if (size == 0) return 0;
  return Fuzz::expectingFailures([&] {
    std::unique_ptr<Util::IStreamable> first(create(data[0]));
    read(*first, std::vector<uint8_t>(data + 1, data + size));
    if (auto* system = dynamic_cast<Engine::CMetaballSystem*>(first.get())) polygonise(*system);
    const std::vector<uint8_t> once = write(*first);
    std::unique_ptr<Util::IStreamable> second(create(data[0]));
    read(*second, once);
    if (write(*second) != once) std::abort();
  });
}

extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  registerClasses();
  Engine::CMetaballSystem system;
  system.buildCaseTable(12);
  Engine::CMetaballSystemAuto automatic;
  automatic.buildCaseTable(8);
  automatic.ballCount = 3;
  automatic.radiusMin = 0.2f, automatic.radiusMax = 0.5f, automatic.amplitudeMax = 0.5f;
  Engine::CMetaball ball;
  ball.radius = 0.75f;
  Engine::CVolumeFogLight fog;
  fog.fogColor = Util::CRGBA(40, 60, 80, 255);
  fog.fogDepth = 3.0f;
  fog.fogModel = Engine::makeBoxMesh(Util::CAABBox(Util::CVector(-1, -1, -1), Util::CVector(1, 1, 1)));
  const std::pair<const char*, Util::IStreamable*> seeds[] = {
      {"system", &system}, {"auto", &automatic}, {"ball", &ball}, {"fog", &fog}};
  for (int i = 0; i < 4; ++i) {
    const std::vector<uint8_t> bytes = write(*seeds[i].second);
    Fuzz::writeSeed(directory, seeds[i].first, bytes.data(), bytes.size(), i);
  }
}
