// Metaball polygonising (CMetaballSystem::updateSurface: sample fill and
// marching cubes) at grid sizes 16, 32, 64 and 128 over one box, with eight
// balls of fixed world radius (so they scale with the grid): cells per
// second on one core, ns per cell, the ns-per-cell ratio of 128 to 32 (1.0
// when the cost is linear in cells), and the heap allocations of a frame
// after the first.
#include <cstdio>

#include "bench/alloc_count.h"
#include "bench/bench_timing.h"
#include "driver3d/tests/recording_driver.h"
#include "engine/layout.h"
#include "engine/metaball.h"
#include "engine/scene.h"

namespace {

class CFrameDriver : public Driver3DTest::CRecordingDriver {
 public:
  uint64_t frame = 0;
  uint64_t getFrameCount() override { return frame; }
};

struct TResult {
  double nsPerCell;
  double allocationsPerFrame;
};

TResult measure(uint32_t n) {
  CFrameDriver driver;
  Engine::CScene scene;
  scene.setLayout(new Engine::CLinearLayout);
  scene.setLightLayout(new Engine::CLinearLayout);
  auto* system = new Engine::CMetaballSystem;
  system->buildCaseTable(n);
  scene.addInstance(system);
  const Util::CVector centres[8] = {{-0.4f, -0.4f, -0.3f}, {0.4f, -0.3f, -0.4f}, {-0.3f, 0.4f, -0.4f},
                                    {0.4f, 0.4f, 0.3f},    {-0.4f, -0.3f, 0.4f}, {0.3f, -0.4f, 0.4f},
                                    {-0.4f, 0.3f, 0.3f},   {0.0f, 0.0f, 0.0f}};
  for (const Util::CVector& c : centres) {
    auto* ball = new Engine::CMetaball;
    ball->radius = 0.45f;
    ball->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, c));
    scene.addInstance(ball);
    system->addChild(ball);
  }
  scene.updateWorldMatrices();
  driver.frame++;
  system->updateSurface(driver);  // first frame: the vertex list grows

  const int frames = n >= 128 ? 15 : n >= 64 ? 40 : 200;
  const uint64_t before = g_allocations;
  for (int i = 0; i < frames; ++i) {
    driver.frame++;
    system->updateSurface(driver);
  }
  const double allocations = double(g_allocations - before) / frames;
  const double seconds = Bench::medianSeconds(frames, [&] {
    driver.frame++;
    system->updateSurface(driver);
  });
  const double cells = double(n - 3) * double(n - 3) * double(n - 3);
  std::printf("# n=%u: %zu triangles\n", n, system->getVertices().size() / 3);
  return {seconds * 1e9 / cells, allocations};
}

}  // namespace

int main() {
  double ns32 = 0, ns128 = 0, allocations = 0;
  for (uint32_t n : {16u, 32u, 64u, 128u}) {
    const TResult r = measure(n);
    char name[64];
    std::snprintf(name, sizeof name, "metaball_cells_per_second_n%u", n);
    Bench::report(name, 1e9 / r.nsPerCell, "cells/s");
    std::snprintf(name, sizeof name, "metaball_ns_per_cell_n%u", n);
    Bench::report(name, r.nsPerCell, "ns");
    if (n == 32) ns32 = r.nsPerCell;
    if (n == 128) ns128 = r.nsPerCell;
    if (r.allocationsPerFrame > allocations) allocations = r.allocationsPerFrame;
  }
  Bench::report("metaball_ns_per_cell_ratio_128_to_32", ns128 / ns32, "ratio");
  Bench::report("metaball_allocations_per_frame", allocations, "allocations");
  return 0;
}
