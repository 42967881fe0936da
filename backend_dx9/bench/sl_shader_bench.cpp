// Shade-tree shaders: the per-draw cost of CShader::setup (a material with six
// parameters and two textures, on a driver that does nothing, so the figure
// is the shader's own work; heap allocations during the timed draws are
// counted), and the generation of a material's two programs through the
// backend's shader cache, cold (empty cache, everything compiled by the HLSL
// layer) and warm (every program found). Medians of repetitions.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "backend_dx9/shader_cache/shader_cache.h"
#include "driver3d/tests/recording_driver.h"
#include "bench/bench_timing.h"
#include "sl/shader.h"
#include "sl/shader_params.h"
#include "sl/shading_context.h"
#include "sl/tests/trees.h"
#include "bench/alloc_count.h"

namespace {

using Bench::median;
using Bench::report;
using Bench::seconds;

// Takes every call and does nothing with it.
class CNullDriver : public Driver3DTest::CRecordingDriver {
 public:
  // Overriding the base's bodies with empty ones keeps the base's own work for these calls out of
  // the timed loop.
  void setVertexShader(Driver3D::CVertexShader*) override {}
  void setPixelShaderConstant(uint32_t, float, float, float, float) override {}
  void setVertexShaderConstant(uint32_t, const float*) override {}
  void setRenderStates(const Driver3D::CRenderStates&) override {}
  // Fog is on to go with benchSetup, which fills just the kMainFog program.
  bool isFogEnabled() override { return true; }
};

// Compiles through a shader cache as the backend does.
class CCachingDriver : public Driver3DTest::CRecordingDriver {
 public:
  Driver3D::CShaderCache cache;
  // The assembly goes through a local string and reaches shader.text only on success, so a failed
  // compile leaves the shader's text as it was.
  bool compileVertexShader(const std::string& source, const std::vector<Driver3D::TShaderMacro>& macros,
                           Driver3D::CVertexShader& shader, Driver3D::TShaderConstants& constants, std::string& errors,
                           const std::string& model) override {
    std::string assembly;
    // Only kFailed counts as failure; any other result means the program is usable, which lets
    // cold and warm builds share this path.
    if (cache.compileVertex(source, macros, assembly, constants, errors, model) == Driver3D::CShaderCache::kFailed)
      return false;
    shader.text = assembly;
    return true;
  }
  // Unlike the vertex variant, the cache writes straight into the caller's assembly string and
  // also fills the sampler names.
  bool compilePixelShader(const std::string& source, const std::vector<Driver3D::TShaderMacro>& macros,
                          std::string& assembly, Driver3D::TShaderConstants& constants,
                          std::vector<std::string>& samplers, std::string& errors, const std::string& model) override {
    return cache.compilePixel(source, macros, assembly, constants, samplers, errors, model) !=
           Driver3D::CShaderCache::kFailed;
  }
};

// Fills one program by hand instead of generating it, so the timed loop covers setup alone and no
// compilation.
void benchSetup() {
  SL::CShaderShadeTree* shader = new SL::CShaderShadeTree;
  // Holds the shader until the function returns; the raw pointer stays in use for filling and
  // calling it.
  SL::CShaderPtr keep(shader);
  SL::CShaderProgram& p = shader->programs[SL::CShaderShadeTree::kMainFog];
  p.vertexShader.text = "vs_1_1";
  p.mvpRegister = 0;
  p.fogGradientRegister = 4;
  // Three vertex parameters here and three pixel ones below make the six of the reported name.
  // Registers 5 to 7 follow the fog gradient at 4, so no two of them share a register.
  p.vertexConstants = {{new SL::CShaderParamLightPos, 5, 1},
                       {new SL::CShaderParamLocalViewer, 6, 1},
                       {new SL::CShaderParamNormalModelRow(0), 7, 1}};
  p.pixelConstants = {{new SL::CShaderParamConstant(1, 2, 3, 4), 0, 1},
                      {new SL::CShaderParamColorBlender(2, {1, 0, 0, 1}, {0, 0, 1, 1}, true, false, false), 1, 1},
                      {new SL::CShaderParamLightAtten(1, 0.5f), 2, 1}};
  p.textures = {SLTest::texture2D("diffuse.tga"), SLTest::texture2D("normal.tga")};
  p.renderStates.pixelShader = new Driver3D::CPixelShader("ps_2_0");
  CNullDriver driver;
  SL::CShadingContext context;
  context.driver = &driver;
  context.lightRadius = 10;
  // Work done just once, on the first calls, falls here and so stays out of both the timing and
  // the allocation count.
  for (int i = 0; i < 1000; ++i) shader->setup(&driver, context);  // warm up

  const int kDraws = 100000;
  std::vector<double> perDraw;
  long allocations = 0;
  perDraw.reserve(9);
  for (int rep = 0; rep < 9; ++rep) {
    perDraw.push_back(seconds([&] {
                        // The counter is read right around the loop, so allocations made by the
                        // timing helper or by perDraw are not charged to setup.
                        const long before = g_allocations;
                        for (int i = 0; i < kDraws; ++i) {
                          // The time moves with each draw, from 0 to 99.999, and restarts in every
                          // repetition, so the draws differ from one another while all repetitions
                          // do the same work.
                          context.time = i * 1e-3;
                          shader->setup(&driver, context);
                        }
                        allocations += g_allocations - before;
                      }) /
                      kDraws * 1e9);
  }
  report("sl_shader_setup_6params_2textures", median(perDraw), "ns/draw");
  // This is the sum over all repetitions, not a median: 9 times 100,000 draws gives the 900,000 in
  // the unit text, which has to change along with either count.
  report("sl_shader_setup_heap_allocations", double(allocations), "allocations/900000draws");
}

// Uses two drivers to get the two cache states: one made anew per repetition, whose cache starts
// empty, and one kept across repetitions, whose cache already holds the programs.
void benchGeneration() {
  SL::CShaderBuildDesc desc;
  desc.vertexFormat = SLTest::withSets(Driver3D::kFormatPosition | Driver3D::kFormatNormal, 2, true);
  std::vector<double> cold, warm;
  CCachingDriver shared;
  for (int rep = 0; rep < 5; ++rep) {
    CCachingDriver fresh;
    // The tree is built anew for each repetition and outside the timed calls, so its construction
    // is not in the figures.
    SL::CNodePtr root(SLTest::typicalMaterialTree());
    SL::CShaderPtr shader;
    cold.push_back(seconds([&] { SL::buildShadeTreeShader(root.get(), shader, &fresh, desc); }) * 1e3);
    // An untimed build fills the shared cache before its first timed use; without it the first
    // warm sample would be a cold one.
    if (rep == 0) SL::buildShadeTreeShader(root.get(), shader, &shared, desc);
    warm.push_back(seconds([&] { SL::buildShadeTreeShader(root.get(), shader, &shared, desc); }) * 1e3);
  }
  const double c = median(cold), w = median(warm);
  report("sl_generate_material_cold_cache", c, "ms");
  report("sl_generate_material_warm_cache", w, "ms");
  // A ratio of medians, not a median of ratios: 40 ms cold against 2 ms warm would report 20.
  report("sl_generate_material_cold_over_warm", c / w, "x");
}

}  // namespace

int main() {
  benchSetup();
  benchGeneration();
  return 0;
}
