// Lua-computed shading values against their C++ counterparts: a float4
// parameter evaluated per draw (a Lua function of the shading context versus
// a C++ parameter computing the same colour), and a 256 x 256 procedural
// texture whose texels a Lua function returns versus a C++ functor. Medians
// of repetitions; ratios Lua / C++.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "driver3d/texture_kinds.h"
#include "bench/bench_timing.h"
#include "sl/lua_shading.h"
#include "sl/shader_params.h"
#include "sl/shading_context.h"
#include "util/lua_bindings.h"
#include "util/lua_state.h"

namespace {

using Bench::median;
using Bench::report;
using Bench::seconds;

// The colour (sin t, 0.5, 0.25, 1), in C++.
class CSinusParam : public SL::CShaderParam {
 public:
  void evaluate(SL::CShadingContext& c, Util::CVector4* out) const override {
    out[0] = Util::CVector4(float(std::sin(c.time)), 0.5f, 0.25f, 1);
  }
  SL::TTypeId getTypeId() const override { return SL::TTypeId{0, 0}; }
  bool isEqual(const SL::CShaderParam&) const override { return false; }
  SL::CShaderParam* clone() const override { return new CSinusParam; }
  std::string getClassName() const override { return std::string(); }
  void serial(Util::IMStream&) override {}
};

class CGradientFn : public Driver3D::I2DTexFn {
 public:
  Util::CRGBA evaluate(float u, float v) override { return Util::CRGBA(uint8_t(u * 255), uint8_t(v * 255), 0, 255); }
};

}  // namespace

int main() {
  Util::CLuaState lua;
  Util::openLuabind(lua.getStatePointer());
  Util::registerMathBindings(lua.getStatePointer());
  lua.openLibraries();
  SL::registerLuaShadingAPI(lua);
  lua.runChunk(
      "return color(function(c) return 1, 0.25, 0.5, math.sin(c.Time) end),\n"
      "       tex_lua_2d(256, 256, function(u, v) return u * 255, v * 255, 0, 255 end, 'bench gradient')",
      "bench");
  SL::CNodePtr colorNode(dynamic_cast<SL::CNode*>(lua.toRefCounted(1)));
  Util::CSmartPtr<Driver3D::CTexture2D> luaTexture(dynamic_cast<Driver3D::CTexture2D*>(lua.toRefCounted(2)));
  lua.restoreTop(0);
  SL::CShaderParam& luaParam = *colorNode->params[0];
  // Through an opaque pointer, as the shader object calls every parameter.
  SL::CShaderParam* volatile cxxPointer = new CSinusParam;
  SL::CShaderParam& cxxParam = *cxxPointer;
  SL::CShadingContext context;
  volatile float sink = 0;

  const int kCalls = 200000;
  std::vector<double> luaNs, cxxNs;
  for (int rep = 0; rep < 7; ++rep) {
    Util::CVector4 out;
    luaNs.push_back(seconds([&] {
                      for (int i = 0; i < kCalls; ++i) {
                        context.time = i * 1e-3;
                        luaParam.evaluate(context, &out);
                        sink = sink + out.w;
                      }
                    }) /
                    kCalls * 1e9);
    cxxNs.push_back(seconds([&] {
                      for (int i = 0; i < kCalls; ++i) {
                        context.time = i * 1e-3;
                        cxxParam.evaluate(context, &out);
                        sink = sink + out.x;
                      }
                    }) /
                    kCalls * 1e9);
  }
  report("sl_lua_vector_param_evaluate", median(luaNs), "ns/call");
  report("sl_cxx_vector_param_evaluate", median(cxxNs), "ns/call");
  report("sl_lua_over_cxx_vector_param", median(luaNs) / median(cxxNs), "x");

  std::vector<double> luaMs, cxxMs;
  for (int rep = 0; rep < 5; ++rep) {
    luaMs.push_back(seconds([&] {
                      luaTexture->releaseBitmaps();
                      luaTexture->getBitmap();
                    }) *
                    1e3);
    Driver3D::CTexture2DProc cxxTexture(new CGradientFn, 256, 256, "cxx gradient");
    cxxMs.push_back(seconds([&] { cxxTexture.getBitmap(); }) * 1e3);
  }
  report("sl_lua_texture_256x256", median(luaMs), "ms");
  report("sl_cxx_texture_256x256", median(cxxMs), "ms");
  report("sl_lua_over_cxx_texture_256x256", median(luaMs) / median(cxxMs), "x");
  delete &cxxParam;
  colorNode.reset();
  luaTexture.reset();
  return 0;
}
