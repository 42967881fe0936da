// Effect instantiation: the sample effect with located B's capacity raised to
// 1,000 and 1,000 stored elements, made from its shape (median of 15 runs of
// 100 instances); and the heap allocations of simulate plus update of a warm
// instance (one frame: fxSimStep's steps, then the scene draw) on a driver
// that keeps nothing.
#include <cstdint>

#include "bench/bench_timing.h"
#include "fxlib/bench/quiet_driver.h"
#include "fxlib/effect_shape.h"
#include "fxlib/fx_frame.h"
#include "fxlib/fx_instance.h"
#include "fxlib/fx_startup.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/sample_effects.h"
#include "util/ref_counter.h"
#include "bench/alloc_count.h"

namespace {

// Presents a new frame each time the benchmark says so.
class CFrameDriver : public FXBench::CQuietDriver {
 public:
  uint64_t getFrameCount() override { return frame; }
  uint64_t frame = 1;
};

}  // namespace

int main() {
  Engine::registerFXClasses();
  constexpr uint32_t kElements = 1000;
  constexpr int kInstances = 100;
  Util::CSmartPtr<FXLIB::CParticleSystem> sample(FXLIB::makeSampleEffect(kElements));
  auto& b = static_cast<FXLIB::CPSLocated&>(*sample->getProcess(1));
  FXLIB::CPSNewElementInfo info;
  for (uint32_t i = 0; i < kElements; ++i) {
    info.position.set(float(i % 10), float(i / 10 % 10), float(i / 100));
    b.newElement(info);
  }
  FXLIB::CParticleSystemShape shape;
  shape.setSystem(*sample);
  const double seconds = Bench::medianSeconds(15, [&] {
    for (int i = 0; i < kInstances; ++i) Util::CSmartPtr<FXLIB::CParticleSystem> made(shape.instantiate());
  });
  Bench::report("fx_instantiate_1000", seconds / kInstances * 1e6, "us");
  Bench::report("fx_sample_1000_system_bytes", double(shape.getSystemByteCount()), "bytes");

  // A frame of the show: two steps of half the threshold, then the draw.
  CFrameDriver driver;
  Engine::initFXDriverResources(driver);
  Engine::CFXInstance instance(nullptr, shape.instantiate());
  Engine::CFXFrame frame;
  frame.driver = &driver;
  auto showFrame = [&] {
    const float step = instance.getIntegrationTimeThreshold() * 0.5f;
    instance.simulate(step);
    instance.simulate(step);
    frame.date += 2.0 * step;
    ++driver.frame;
    instance.update(frame);
  };
  // Warm after its first frames (the step's scratch arrays take their room at
  // once); the measured frames see the 1,000 stored elements die together at
  // 2 s and B fill up again from the emitter.
  constexpr int kWarmFrames = 2, kFrames = 200;
  for (int i = 0; i < kWarmFrames; ++i) showFrame();
  const uint64_t before = g_allocations.load();
  for (int i = 0; i < kFrames; ++i) showFrame();
  Bench::report("fx_simulate_update_allocations_per_frame", double(g_allocations.load() - before) / kFrames,
                "allocations");
  Bench::report("fx_warm_elements_drawn_per_frame", double(driver.drawn) / (kWarmFrames + kFrames), "quads");
  Engine::releaseFXDriverResources();
  return 0;
}
