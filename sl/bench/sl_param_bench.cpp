// The per-draw cost of a material's shader constants: eight parameters of
// the usual kinds and a 40-bone skinning array evaluated from the shading
// context into a scratch array, as the shader does before every draw. Reports
// the median time per draw and the heap allocations per draw, counted by the
// replaced global operator new (the figure must be 0).
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/bench_timing.h"
#include "driver3d/tests/recording_driver.h"
#include "sl/shader_params.h"
#include "sl/shading_context.h"
#include "bench/alloc_count.h"

namespace {

constexpr int kDrawsPerRun = 20000;
constexpr int kRuns = 15;

}  // namespace

int main() {
  // The recording driver answers the world matrix with its projection field.
  Driver3DTest::CRecordingDriver driver;
  driver.projection = Util::CMatrix4::fromMatrix34(Util::CMatrix34(Util::yRotation3(0.3f), Util::CVector(1, 2, 3)));
  SL::CShadingContext context;
  context.driver = &driver;
  context.localViewer = Util::CVector(1, 2, 3);
  context.localLight = Util::CVector(4, 5, 6);
  context.lightRadius = 10;
  context.lightColor = Util::CVector4(1, 0.5f, 0.25f, 1);
  context.modelMatrix = Util::CMatrix34(Util::yRotation3(0.3f), Util::CVector(1, 2, 3));
  context.lightMatrix = Util::CMatrix34(Util::xRotation3(0.2f), Util::CVector(0, 5, 0));
  context.viewMatrix = Util::CMatrix34(Util::zRotation3(0.1f), Util::CVector(0, 0, 4));
  for (int i = 0; i < 40; ++i)
    context.bones.push_back(Util::CMatrix34(Util::yRotation3(0.01f * i), Util::CVector(0, float(i), 0)));

  const SL::TParamList params = {
      new SL::CShaderParamMVPRow(0),
      new SL::CShaderParamLocalViewer,
      new SL::CShaderParamLightPos,
      new SL::CShaderParamLightAtten(1, 0.5f),
      new SL::CShaderParamNormalModelRow(0),
      new SL::CShaderParamNormalModelViewRow(1),
      new SL::CShaderParamColorBlender(0.5f, Util::CVector4(1, 0, 0, 1), Util::CVector4(0, 0, 1, 1), true, true, false),
      new SL::CShaderParamLocalLightMatrix,
      new SL::CShaderParamBoneArray,
  };
  std::vector<Util::CVector4> scratch(256);
  float sink = 0;

  // One draw: the world matrix changes (derived rows go stale), then every
  // parameter writes its rows after the previous one's.
  const auto draw = [&](int i) {
    context.time = i * 0.001;
    context.updateWorldMatrix();
    Util::CVector4* out = scratch.data();
    for (const SL::CShaderParamPtr& p : params) {
      p->evaluate(context, out);
      out += p->getNumRows() * p->getUsedArraySize(context);
    }
    sink += scratch[i & 127].x;
  };

  for (int i = 0; i < kDrawsPerRun; ++i) draw(i);  // warm-up
  uint64_t allocations = 0;                        // during the draws only
  const double seconds = Bench::medianSeconds(kRuns, [&] {
    const uint64_t before = g_allocations.load();
    for (int i = 0; i < kDrawsPerRun; ++i) draw(i);
    allocations += g_allocations.load() - before;
  });
  Bench::report("sl_param_draw_time", seconds * 1e9 / kDrawsPerRun, "ns/draw");
  Bench::report("sl_param_draw_allocations", double(allocations) / (double(kRuns) * kDrawsPerRun), "allocations/draw");
  std::fprintf(stderr, "(checksum %f)\n", double(sink));
  return 0;
}
