// The first draw inside the frames of an image drawn unseen before them (a 2048 x 2048 image a
// script names before the show), through a scripted shader, against the median of the frames
// before it: the image drawn unseen at its upload with the fixed function only (a, as before) or
// also through the scripted shaders made so far (b), the two ways alternated in one run. Each
// round makes a shader pair of its own (a new program text) and an image of its own, so that
// the device compiles anew in every round. Also the upload with its unseen draws (the start-up's
// cost of each way). Run by hand:
//   tests/wine_run.sh build/wineprefix build/bin first_image_draw_bench_wine.exe
#include "backend_dx9/plenorix.h"

#include <cstdio>
#include <exception>
#include <list>
#include <string>
#include <vector>

#include "backend_dx9/bench/bench_driver.h"
#include "backend_dx9/bench/bench_scene_context.h"
#include "bench/bench_timing.h"
#include "engine/scene_render_context.h"
#include "sl/lua_shading.h"
#include "util/lua_bindings.h"
#include "util/lua_state.h"
#include "util/memory_files.h"

using namespace Driver3D;

namespace {

// The bench's sizes.
struct TBenchLimits {
  static constexpr int kRounds = 6;         // rounds of each way
  static constexpr int kFramesBefore = 30;  // frames without the image before its first draw
  static constexpr uint32_t kSide = 2048;   // the image's side
};

// An uncompressed 32-bit TGA, kSide x kSide, every channel 0x80: the late start texture show's.
Util::TMemoryFile greyImage() {
  const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 32, 40};
  Util::TMemoryFile file(header, header + sizeof(header));
  file.resize(file.size() + size_t(TBenchLimits::kSide) * TBenchLimits::kSide * 4, 0x80);
  return file;
}

// The round's shader: the show's pair, the pixel program told apart by its round.
std::string shaderChunk(int round) {
  return "S = create_shader({ Name = 'image', VertexShader = [[\n"
         "float4x4 mvp;\n"
         "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
         "VOut main(float4 pos : POSITION, float2 uv : TEXCOORD0)\n"
         "{ VOut o; o.pos = mul(pos, mvp); o.uv = uv; return o; }\n"
         "]], PixelShader = [[\n"
         "sampler image;\n"
         "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(image, uv) * " +
         std::to_string(0.5 + round / 1000.0) +
         "; }\n"
         "]], setup = function(self) set_vs_constant_mvp('mvp') set_sampler('image', IMAGE) end })";
}

}  // namespace

int main() {
  CPlenorix driver;
  if (!Bench::openBenchDriver(driver)) return 1;
  driver.resetRenderStates();
  try {
    Bench::CBenchSceneContext bench(driver, false);
    Engine::CSceneRenderContext& context = bench.context;
    Util::CLuaState lua;
    Util::openLuabind(lua.getStatePointer());
    Util::registerMathBindings(lua.getStatePointer());
    lua.openLibraries();
    context.setLuaState(&lua);
    SL::registerLuaShadingAPI(lua);

    std::list<Util::TMemoryFile> images;
    const uint32_t clearColor = 0xFF183050;
    auto frame = [&](bool image) {
      return Bench::seconds([&] {
               driver.beginScene();
               driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &clearColor, 1.0f, 0);
               if (image) lua.runChunk("draw_quad(S, 0.25, 0.25, 0.5, 0.5)", "draw");
               driver.endScene();
               driver.present();
             }) *
             1000.0;
    };
    struct TRound {
      double uploadMs, firstMs, nextMs, medianMs;
    };
    int round = 0;
    // One round: the shader made, kept for the unseen draws or not (the context keeps what
    // is made while it keeps images), the image made and uploaded with its unseen draws, the
    // frames before, then the image's first draw and the frame after.
    auto run = [&](bool throughShaders) {
      ++round;
      const std::string name = "first_image_draw_bench_" + std::to_string(round) + ".tga";
      images.push_back(greyImage());
      Util::registerMemoryFile(name, &images.back());
      context.uploadScriptTextures(throughShaders);
      lua.runChunk(shaderChunk(round), "shader");
      context.uploadScriptTextures(true);
      lua.runChunk("IMAGE = tex('" + name + "')", "image");
      TRound r;
      r.uploadMs = Bench::seconds([&] { context.uploadScriptTextures(false); }) * 1000.0;
      std::vector<double> before;
      for (int i = 0; i < TBenchLimits::kFramesBefore; ++i) before.push_back(frame(false));
      r.firstMs = frame(true);
      r.nextMs = frame(true);
      r.medianMs = Bench::median(before);
      lua.runChunk("S = nil IMAGE = nil collectgarbage()", "drop");
      images.back().clear();
      return r;
    };
    std::vector<double> upload[2], first[2], excess[2], median[2];
    for (int i = 0; i < TBenchLimits::kRounds; ++i)
      for (int way = 0; way < 2; ++way) {
        const TRound r = run(way == 1);
        upload[way].push_back(r.uploadMs);
        first[way].push_back(r.firstMs);
        median[way].push_back(r.medianMs);
        excess[way].push_back((r.firstMs > r.nextMs ? r.firstMs : r.nextMs) - r.medianMs);
      }
    const char* const names[2] = {"fixed_function_only", "through_script_shaders"};
    for (int way = 0; way < 2; ++way) {
      const std::string prefix = std::string("first_image_draw_") + names[way];
      Bench::report((prefix + "_first_frame").c_str(), Bench::median(first[way]), "ms");
      Bench::report((prefix + "_median_frame").c_str(), Bench::median(median[way]), "ms");
      Bench::report((prefix + "_stall").c_str(), Bench::median(excess[way]), "ms");
      Bench::report((prefix + "_upload").c_str(), Bench::median(upload[way]), "ms");
    }
    context.setLuaState(nullptr);
    context.release();
  } catch (const std::exception& e) {
    std::printf("bench failed: %s\n", e.what());
    return 1;
  }
  driver.close();
  return 0;
}
