// Reads probe and lens-flare chunks from arbitrary bytes. The first byte
// chooses the class: 0 CPlanarProbe, 1 CCubicProbe, 2 CCubicProbeInstance,
// 3 CPlanarProbeInstance, 4 CLensFlare (with its texture references).
// Whatever reads without an error is written, read and written again: the
// two writes must agree byte for byte, and a cube probe read must hold a
// size and pass count within the stated bounds.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "driver3d/texture_kinds.h"
#include "engine/engine_classes.h"
#include "engine/lens_flare.h"
#include "engine/probe.h"
#include "fuzz_target.h"
#include "util/memory_stream.h"

namespace {

typedef Util::IStreamable* (*TMaker)();

template <class T>
Util::IStreamable* make() {
  return new T;
}

const TMaker kMakers[] = {make<Engine::CPlanarProbe>, make<Engine::CCubicProbe>, make<Engine::CCubicProbeInstance>,
                          make<Engine::CPlanarProbeInstance>, make<Engine::CLensFlare>};
constexpr size_t kNumMakers = sizeof(kMakers) / sizeof(kMakers[0]);

// Counted models are held by a counted reference, instances by a plain one.
struct THeld {
  Util::CSmartPtr<Util::CRefCounter> counted;
  std::unique_ptr<Util::IStreamable> plain;
  Util::IStreamable* object = nullptr;
  void hold(Util::IStreamable* p) {
    object = p;
    if (Util::CRefCounter* c = dynamic_cast<Util::CRefCounter*>(p))
      counted = c;
    else
      plain.reset(p);
  }
};

bool readAll(size_t kind, std::vector<uint8_t> bytes, THeld& held) {
  held.hold(kMakers[kind]());
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  try {
    held.object->serial(stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<uint8_t> writeAll(Util::IStreamable& object) {
  Util::CMemoryStream stream(true);
  stream.setSequentialIds(true);
  object.serial(stream);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

void checkBounds(Util::IStreamable& object) {
  if (Engine::CCubicProbe* cube = dynamic_cast<Engine::CCubicProbe*>(&object)) {
    const uint32_t s = cube->cubeSize;
    if (s == 0 || (s & (s - 1)) != 0 || s > Engine::TProbeLimits::kMaxCubeSize ||
        cube->filterPasses > Engine::TProbeLimits::kMaxFilterPasses)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (Driver3D::registerTextureClasses(), Engine::registerEngineClasses(), true);
  (void)registered;
  if (size == 0) return 0;
  const size_t kind = data[0] % kNumMakers;
  THeld first;
  if (!readAll(kind, std::vector<uint8_t>(data + 1, data + size), first)) return 0;
  checkBounds(*first.object);
  const std::vector<uint8_t> written = writeAll(*first.object);
  THeld second;
  if (!readAll(kind, written, second) || writeAll(*second.object) != written) std::abort();
  return 0;
}

extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  Engine::CPlanarProbe planar("mirror");
  planar.width = 4;
  planar.height = 2;
  Engine::CCubicProbe cube("env");
  cube.dynamic = true;
  cube.filterPasses = 2;
  Engine::CCubicProbeInstance cubeInstance;
  cubeInstance.grab = true;
  Engine::CPlanarProbeInstance planarInstance;
  Engine::CLensFlare flare("sun");
  flare.distanceFade = true;
  flare.hasSecondColor = true;
  flare.textures[1] = new Driver3D::CTexture2DFile("ring.tga");
  Util::IStreamable* objects[kNumMakers] = {&planar, &cube, &cubeInstance, &planarInstance, &flare};
  const char* names[kNumMakers] = {"planar_probe", "cubic_probe", "cubic_probe_instance", "planar_probe_instance",
                                   "lens_flare"};
  for (size_t i = 0; i < kNumMakers; ++i) {
    const std::vector<uint8_t> bytes = writeAll(*objects[i]);
    Fuzz::writeSeed(directory, names[i], bytes.data(), bytes.size(), int(i));
  }
}
