// The cost per draw of the record of pixel shader ways (first_ways.h), which every draw through a
// pixel shader passes: draws in a row of one way (one comparison), draws that change way every
// draw among 200 ways (a lookup each), and the same with the record full (4096 ways). Each
// figure is the median of 7 rounds of 2,000,000 draws, ns a draw. Native; run by hand:
//   build/bin/first_ways_bench
#include <cstdio>
#include <vector>

#include "backend_dx9/device/first_ways.h"
#include "bench/bench_timing.h"
#include "driver3d/texture.h"

namespace {

const int kRounds = 7;
const int kDraws = 2000000;

Driver3D::TWayKey way(uint32_t i) {
  Driver3D::TWayKey key;
  key.vertexText = Driver3D::shaderTextHash("vs_1_1 " + std::to_string(i % 7));
  key.pixelText = Driver3D::shaderTextHash("ps_2_0 " + std::to_string(i));
  for (uint32_t s = 0; s < 4; ++s) {
    key.samplers[s].type = Driver3D::kTexture2D;
    key.samplers[s].format = 21;
  }
  return key;
}

double nsPerDraw(Driver3D::CFirstWays& ways, const Driver3D::CFirstDraws& draws,
                 const std::vector<Driver3D::TWayKey>& keys) {
  size_t taken = 0;
  const double s = Bench::medianSeconds(kRounds, [&] {
    for (int i = 0; i < kDraws; ++i) taken += ways.takeDraw(keys[size_t(i) % keys.size()], draws);
  });
  if (taken > Driver3D::TFirstWayLimits::kMaxWays) std::printf("more lines than ways: %zu\n", taken);
  return s * 1e9 / kDraws;
}

}  // namespace

int main() {
  Driver3D::CFirstDraws draws;  // no frame timed: every way stays too early, the costliest state
  std::vector<Driver3D::TWayKey> many;
  for (uint32_t i = 0; i < 200; ++i) many.push_back(way(i));
  {
    Driver3D::CFirstWays ways;
    Bench::report("first_ways_same_way", nsPerDraw(ways, draws, {way(0)}), "ns");
    Bench::report("first_ways_200_ways", nsPerDraw(ways, draws, many), "ns");
  }
  Driver3D::CFirstWays full;
  for (uint32_t i = 0; i < Driver3D::TFirstWayLimits::kMaxWays; ++i) full.takeDraw(way(1000 + i), draws);
  Bench::report("first_ways_200_ways_full_record", nsPerDraw(full, draws, many), "ns");
  return 0;
}
