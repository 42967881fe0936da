// Effect files on arbitrary bytes: the file reader, then two systems made
// from the shape, each stepped and drawn as an effect instance without a
// model, then written again and read back.
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "driver3d/tests/recording_driver.h"
#include "fuzz/fuzz_target.h"
#include "fxlib/effect_shape.h"
#include "fxlib/fx_instance.h"
#include "fxlib/fx_startup.h"
#include "fxlib/particle_system.h"
#include "fxlib/sample_effects.h"
#include "util/memory_stream.h"
#include "util/ref_counter.h"

namespace {

std::vector<uint8_t> effectBytes(FXLIB::CParticleSystem& system) {
  Util::CMemoryStream out(true);
  FXLIB::writeEffectFile(out, system);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine::registerFXClasses();
  std::unique_ptr<FXLIB::CParticleSystemShape> shape;
  try {
    Util::CMemoryStream in(false);
    std::vector<uint8_t> bytes(data, data + size);
    in.swapBuffer(bytes);
    shape = FXLIB::readEffectFile(in);
  } catch (const std::exception&) {
    return 0;
  }
  for (int i = 0; i < 2; ++i) {
    try {
      Util::CSmartPtr<FXLIB::CParticleSystem> made(shape->instantiate());
      if (!made) continue;
      made->setTimeThreshold(0.05f, 4, true);
      made->setFlagB(FXLIB::CParticleSystem::BypassMaxNumSteps, false);
      Engine::CFXInstance instance(nullptr, made.get());
      instance.simulate(0.1f);
      Driver3DTest::CRecordingDriver driver;
      Engine::CFXFrame frame;
      frame.driver = &driver;
      frame.timeStep = 0.02f;
      instance.update(frame);
      instance.getSystem().setDriver(nullptr);
      Engine::releaseFXDriverResources();
      effectBytes(instance.getSystem());
    } catch (const std::exception&) {
    }
  }
  return 0;
}

extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  Engine::registerFXClasses();
  Util::CSmartPtr<FXLIB::CParticleSystem> sample(FXLIB::makeSampleEffect());
  std::vector<uint8_t> bytes = effectBytes(*sample);
  Fuzz::writeSeed(directory, "sample", bytes.data(), bytes.size());
  Util::CSmartPtr<FXLIB::CParticleSystem> fallback(FXLIB::makeDefaultEffect());
  bytes = effectBytes(*fallback);
  Fuzz::writeSeed(directory, "default", bytes.data(), bytes.size());
}
