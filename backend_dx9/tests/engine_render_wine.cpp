// Scenes drawn through the render context on the Direct3D 9 driver under
// Wine, the back buffer read and compared with the colours the materials
// compute: a plain material unlit (a point-sampled 2 x 2 texture) and lit
// (texel x ambient + emissive), Lua materials (good, broken, and a stored
// plain material), a transparent quad, a sky scene, fog; a scripted shader
// through draw_quad, an image drawn unseen before the show through one, the
// ramp vertex program, the bloom of a uniform image and the bloom made ready
// before the show. Materials are drawn at both pixel
// shader model levels.
#include "backend_dx9/tests/engine_scene_fixture.h"

#include <cmath>
#include <string>

#include "driver3d/texture_kinds.h"
#include "driver3d/util3d.h"
#include "engine/engine_classes.h"
#include "engine/engine_vertex_programs.h"
#include "engine/frustum.h"
#include "engine/layout.h"
#include "engine/lua_material.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "engine/tests/test_quad.h"
#include "sl/builders.h"
#include "sl/lua_shading.h"
#include "util/format.h"
#include "util/lua_bindings.h"
#include "util/lua_state.h"
#include "util/memory_files.h"
#include "util/counted_ref_stream.h"
#include "util/memory_stream.h"

using namespace BackendTest;
using namespace Driver3D;
using EngineTest::CQuadInstance;

namespace {

const int kSize = 64;
const int kTolerance = 3;
const uint32_t kClearColor = 0xFF202020;

// The 2 x 2 texture: red, green / blue, white (top row first).
class CQuadrantsFn : public I2DTexFn {
 public:
  Util::CRGBA evaluate(float u, float v) override {
    if (v < 0.5f) return u < 0.5f ? Util::CRGBA(200, 0, 0, 255) : Util::CRGBA(0, 200, 0, 255);
    return u < 0.5f ? Util::CRGBA(0, 0, 200, 255) : Util::CRGBA(200, 200, 200, 255);
  }
};
const uint32_t kTexels[4] = {0xC80000, 0x00C800, 0x0000C8, 0xC8C8C8};
// Screen points inside the quad's four quarters (top left, top right, bottom
// left, bottom right) and one outside it.
const UINT kQuarter[4][2] = {{22, 22}, {42, 22}, {22, 42}, {42, 42}};
const UINT kOutside[2] = {3, 3};

class CSolidFn : public I2DTexFn {
 public:
  explicit CSolidFn(Util::CRGBA c) : m_color(c) {}
  Util::CRGBA evaluate(float, float) override { return m_color; }

 private:
  Util::CRGBA m_color;
};

SL::CNode* quadrantTexture() {
  static int number = 0;
  CTexture* t = new CTexture2DProc(new CQuadrantsFn, 2, 2, Util::format("quadrants%d", ++number));
  t->setFilters(kFilterPoint, kFilterPoint, kFilterPoint);
  SL::CNode* n = new SL::CNode;
  n->kind = SL::kNodeTexFetch;
  n->texture = new SL::CShaderTextureFromPtr(t);
  n->texCoordGen = new SL::CTexCoordGenStd(1, 0);
  return n;
}

// Quads on the view axis at depth z.
class CTestScene : public EngineTest::CQuadScene {
 public:
  CQuadInstance* quad(Engine::CMaterialBase* material, float z, float scale = 1.0f) {
    return CQuadScene::quad("quad.", material, nullptr, Util::CVector(0, 0, z), scale);
  }
};

struct CFixture : CEngineSceneFixture {
  CFixture() : CEngineSceneFixture(kSize, kClearColor) {}
};

void expectPixel(const CFrame& f, const std::string& what, UINT x, UINT y, uint32_t expected) {
  const uint32_t got = f.at(x, y);
  check(closeTo(got, expected, kTolerance),
        what + Util::format(": pixel (%u, %u) ", x, y) + hex(got) + ", expected " + hex(expected));
}

uint32_t rgb(float r, float g, float b) {
  auto c = [](float v) { return uint32_t(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255)); };
  return c(r) << 16 | c(g) << 8 | c(b);
}
uint32_t channel(uint32_t color, int shift) { return (color >> shift) & 255; }

void testPlainMaterials(CFixture& f, const std::string& level) {
  {
    CTestScene scene;
    Engine::CMaterialDesc d;
    d.lighted = false;
    d.diffuse = quadrantTexture();
    scene.quad(new Engine::CMaterial(d), 1.5f);
    const CFrame frame = f.draw(scene);
    for (int i = 0; i < 4; ++i) expectPixel(frame, level + " unlit texel", kQuarter[i][0], kQuarter[i][1], kTexels[i]);
    expectPixel(frame, level + " unlit, outside the quad", kOutside[0], kOutside[1], kClearColor);
  }
  {
    CTestScene scene;
    Engine::CMaterialDesc d;
    d.diffuse = quadrantTexture();
    d.ambient = SL::constant(0.5f, 0.5f, 0.5f, 1);
    d.emissive = SL::constant(0.1f, 0.2f, 0.3f, 0);
    scene.quad(new Engine::CMaterial(d), 1.5f);
    const CFrame frame = f.draw(scene);
    for (int i = 0; i < 4; ++i) {
      const uint32_t t = kTexels[i];
      const uint32_t expected = rgb(channel(t, 16) / 255.f * 0.5f + 0.1f, channel(t, 8) / 255.f * 0.5f + 0.2f,
                                    channel(t, 0) / 255.f * 0.5f + 0.3f);
      expectPixel(frame, level + " lit: texel x ambient + emissive", kQuarter[i][0], kQuarter[i][1], expected);
    }
  }
}

// A Lua material and a stored plain material, read back from a written stream.
void testLuaMaterials(CFixture& f, const std::string& level) {
  static std::vector<uint8_t> good, broken;
  const std::string goodText = "function warm() return { lighted = false, diffuse = color(1, 0.5, 0, 1) } end";
  good.assign(goodText.begin(), goodText.end());
  const std::string brokenText = "function broken() return { lighted = false, diffuse = 3 } end";
  broken.assign(brokenText.begin(), brokenText.end());
  Util::registerMemoryFile("warm.lua", &good);
  Util::registerMemoryFile("broken.lua", &broken);
  Engine::registerEngineClasses();

  struct {
    Engine::CMaterialBase* material;
    const char* what;
  } const cases[] = {
      {new Engine::CLuaMaterial("warm.lua", "warm()"), "Lua material"},
      {new Engine::CLuaMaterial("broken.lua", "broken()"), "broken Lua material"},
      {new Engine::CMaterial, "stored plain material"},
  };
  for (const auto& c : cases) {
    Util::CSmartPtr<Engine::CMaterialBase> original = c.material;
    Util::CMemoryStream out(true);
    Engine::CMaterialBase* raw = original.get();
    out.serialPtr(raw);
    std::vector<uint8_t> bytes;
    out.swapBuffer(bytes);
    Util::CMemoryStream in(false);
    in.swapBuffer(bytes);
    Util::CSmartPtr<Engine::CMaterialBase> read;
    Util::serialCountedPtr(in, read);
    CTestScene scene;
    scene.quad(read.get(), 1.5f);
    const CFrame frame = f.draw(scene);
    const std::string what = level + " " + c.what;
    if (c.what == std::string("Lua material")) {
      for (const auto& p : kQuarter) expectPixel(frame, what, p[0], p[1], 0xFF8000);
    } else if (c.what == std::string("stored plain material")) {
      for (const auto& p : kQuarter) expectPixel(frame, what + " (default description: black)", p[0], p[1], 0);
    } else {
      // The null-shader pattern: not one flat colour over the quad.
      size_t distinct = 0;
      uint32_t first = frame.at(kQuarter[0][0], kQuarter[0][1]);
      for (UINT y = 14; y < 50; ++y)
        for (UINT x = 14; x < 50; ++x) distinct += !closeTo(frame.at(x, y), first, 8);
      check(distinct > 20, what + ": drawn with the null-shader pattern");
    }
  }
}

void testTransparentSkyAndFog(CFixture& f, const std::string& level) {
  {
    CTestScene scene;
    Engine::CMaterialDesc red, glass;
    red.lighted = glass.lighted = false;
    red.diffuse = SL::constant(1, 0, 0, 1);
    glass.diffuse = SL::constant(1, 1, 1, 0.5f);
    glass.transparent = true;
    glass.src_blend = kBlendSrcAlpha;
    glass.dest_blend = kBlendInvSrcAlpha;
    scene.quad(new Engine::CMaterial(red), 1.5f);
    scene.quad(new Engine::CMaterial(glass), 1.4f);
    expectPixel(f.draw(scene), level + " transparent quad over red", 32, 32, 0xFF8080);
  }
  {
    CTestScene scene, sky;
    Engine::CMaterialDesc red, blue;
    red.lighted = blue.lighted = false;
    red.diffuse = SL::constant(1, 0, 0, 1);
    blue.diffuse = SL::constant(0, 0, 1, 1);
    scene.quad(new Engine::CMaterial(red), 1.5f);
    sky.quad(new Engine::CMaterial(blue), 50.0f, 200.0f);
    scene.setSkyScene(&sky);
    // The camera stands away from the origin: the sky is drawn from it.
    f.frustum.getVolume().setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(0, 0, -0.5f)));
    scene.quad(new Engine::CMaterial(red), 2.0f);
    const CFrame frame = f.draw(scene);
    f.frustum.getVolume().setLocalMatrix(Util::g_identityMatrix34);
    expectPixel(frame, level + " scene in front of the sky", 32, 32, 0xFF0000);
    expectPixel(frame, level + " sky behind the scene", kOutside[0], kOutside[1], 0x0000FF);
  }
  {
    CTestScene scene;
    Engine::CMaterialDesc d;
    d.lighted = false;
    d.diffuse = SL::constant(0, 0, 0.5f, 1);
    scene.quad(new Engine::CMaterial(d), 1.5f);
    TFogParams fog;
    fog.enabled = true;
    fog.color = Util::CRGBA(255, 255, 255, 255);
    // The device's linear table fog reads the clip-space depth here (the
    // programs' fog output is not used by it): clip z of the quad is
    // 0.95 x 1.5 - 0.475 = 0.95, half way from 0.45 to 1.45.
    fog.start = 0.45f;
    fog.end = 1.45f;
    scene.setFog(fog);
    expectPixel(f.draw(scene), level + " fog half way", 32, 32, rgb(0.5f, 0.5f, 0.75f));
    TFogParams after;
    f.driver.getFog(after);
    check(!after.enabled, level + " the driver's fog is off again after the render");
  }
}

Util::CSmartPtr<CTexture>& whiteTexture() {
  static Util::CSmartPtr<CTexture> white =
      new CTexture2DProc(new CSolidFn(Util::CRGBA(255, 255, 255, 255)), 2, 2, "white");
  return white;
}
int pushWhiteTexture(Util::CLuaState& state) {
  state.pushRefCounted(whiteTexture().get());
  return 1;
}

void testScriptedShaderQuad(CFixture& f) {
  f.context.shaderModel = 1;
  f.lua.registerFunction("white_texture", &pushWhiteTexture);
  try {
    f.lua.runChunk("WHITE = white_texture()", "white");
    f.lua.runChunk(
        "T = { Name = 'tint', TargetPSModel = 'ps_2_0',\n"
        "  VertexShader = [[\n#pragma pack_matrix (row_major)\nfloat4x4 WorldViewProj;\n"
        "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
        "VOut main(float4 pos : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = mul(WorldViewProj, pos); "
        "o.uv = uv; return o; }\n]],\n"
        "  PixelShader = [[\nsampler image;\nfloat4 tint;\n"
        "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(image, uv) * tint; }\n]] }\n"
        "function T:setup(context) set_vs_constant_mvp('WorldViewProj') set_ps_constant('tint', 1, 0.5, 0.25, 1) "
        "set_sampler('image', WHITE) end\n"
        "S = create_shader(T)\n",
        "scripted shader");
    f.driver.beginScene();
    f.driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &kClearColor, 1.0f, 0);
    f.lua.runChunk("draw_quad(S, 0.25, 0.25, 0.5, 0.5)", "draw");
    f.driver.endScene();
    const CFrame frame(f.device->real);
    expectPixel(frame, "draw_quad with a scripted shader (constant and sampler)", 32, 32, 0xFF8040);
    expectPixel(frame, "draw_quad leaves the rest", kOutside[0], kOutside[1], kClearColor);
  } catch (const std::exception& e) {
    check(false, std::string("scripted shader: ") + e.what());
  }
  f.lua.restoreTop(0);
}

// An image named before the show is drawn unseen at the start, also through
// each scripted shader made so far that samples (the device compiles that
// pair's program for the image then): nothing of it stays on the back buffer
// (what the script drew there is put back), the frame left open stays open on the back buffer,
// and the show's draw through the shader then shows the image.
Util::CSmartPtr<CTexture>& greyTexture() {
  static Util::CSmartPtr<CTexture> grey =
      new CTexture2DProc(new CSolidFn(Util::CRGBA(128, 128, 128, 255)), 64, 64, "grey");
  return grey;
}
int pushGreyTexture(Util::CLuaState& state) {
  state.pushRefCounted(greyTexture().get());
  return 1;
}

void testImageDrawnUnseenBeforeTheShow(CFixture& f) {
  f.lua.registerFunction("grey_texture", &pushGreyTexture);
  try {
    f.context.uploadScriptTextures(true);  // keeps what is made from here on
    f.lua.runChunk(
        "GREY = grey_texture()\n"
        "U = { Name = 'grey', TargetPSModel = 'ps_2_0', VertexShader = T.VertexShader, PixelShader = T.PixelShader }\n"
        "function U:setup(context) set_vs_constant_mvp('WorldViewProj') set_ps_constant('tint', 1, 0.5, 0.25, 1) "
        "set_sampler('image', GREY) end\n"
        "US = create_shader(U)\n",
        "unseen");
    f.context.onLuaFileTexture(*greyTexture());
    // What the script's start drew on the back buffer: one colour, another in the top left
    // quarter, where the unseen draws draw.
    const uint32_t picture = 0xFF3060A0u, corner = 0xFFC08040u;
    f.driver.setRenderTarget(nullptr, nullptr, 0);
    f.driver.beginScene();
    f.driver.clear(IDriver::kClearColor, &picture, 1.0f, 0);
    f.driver.setScissorRect(0.0f, 0.0f, 0.25f, 0.25f);
    f.driver.clear(IDriver::kClearColor, &corner, 1.0f, 0);
    f.driver.setScissorRect(0.0f, 0.0f, 1.0f, 1.0f);
    f.driver.endScene();
    // A frame open on a target of the pool: the draws go to the back buffer and come back.
    CTexture* target = f.context.renderTargetPool.allocPow2RT2D(1, 64);
    f.driver.setRenderTarget(target, nullptr, 0);
    f.driver.beginScene();
    f.context.uploadScriptTextures(false);
    check(!f.driver.isSceneEnded(), "the open frame is open after the unseen draws");
    CRenderTargets targets;
    f.driver.getRenderTargets(targets);
    check(target && targets.color[0].get() == target, "the target bound before is bound after the unseen draws");
    f.driver.endScene();
    f.driver.setRenderTarget(nullptr, nullptr, 0);
    f.context.renderTargetPool.free(target);
    const CFrame unseen(f.device->real);
    for (UINT at : {0u, 1u, 15u}) expectPixel(unseen, "the unseen draws leave the start's picture", at, at, 0xC08040);
    for (UINT at : {16u, 32u, 63u}) expectPixel(unseen, "the unseen draws leave the start's picture", at, at, 0x3060A0);
    f.driver.beginScene();
    f.driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &kClearColor, 1.0f, 0);
    f.lua.runChunk("draw_quad(US, 0.25, 0.25, 0.5, 0.5)", "draw");
    f.driver.endScene();
    const CFrame frame(f.device->real);
    expectPixel(frame, "the image drawn unseen, then through its shader", 32, 32, 0x804020);
    expectPixel(frame, "the image's quad leaves the rest", kOutside[0], kOutside[1], kClearColor);
  } catch (const std::exception& e) {
    check(false, std::string("image drawn unseen before the show: ") + e.what());
  }
  f.lua.restoreTop(0);
}

void testRampProgram(CFixture& f) {
  IDriver& d = f.driver;
  IVertexBuffer* vb = d.createVertexBuffer(kFormatPosition, 6, IDriver::kUsageManaged);
  float* p = static_cast<float*>(vb->lock(0));
  const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  for (const auto& c : corners) {
    *p++ = c[0];
    *p++ = c[1];
    *p++ = 0.5f;
  }
  vb->unlock();
  CRenderStates states;
  states.pixelShader = new CPixelShader("ps.1.4\ntexcrd r0.xyz, t0\nmov r0, r0.g\n");
  d.createPixelShader(states.pixelShader.get());
  states.setCullMode(kCullNone);
  states.enableDepthTest(false);
  for (float k : {0.25f, 0.75f}) {
    d.beginScene();
    d.clear(IDriver::kClearColor | IDriver::kClearDepth, &kClearColor, 1.0f, 0);
    {
      CViewStateStack view(d, 1.0f, 1.0f, true);
      d.setWorldMatrix(Util::g_identityMatrix34);
      d.setVertexShader(&Engine::positionRampVertexShader());
      d.setVertexShaderConstantModelViewProj(0);
      d.setVertexShaderConstant4f(4, 0, 0, 0, k);
      d.setVertexShaderConstant4f(5, 0.5f, 0, 0, 0);
      d.setRenderStates(states);
      d.setVertexBuffer(vb);
      d.drawTriangles(0, 2);
      d.setVertexShader(nullptr);
    }
    d.endScene();
    const CFrame frame(f.device->real);
    const uint32_t v = uint32_t(std::lround(k * 255));
    expectPixel(frame, Util::format("ramp program with c4 = (0, 0, 0, %g)", k), 32, 32, v << 16 | v << 8 | v);
  }
  d.setVertexBuffer(nullptr);
  delete vb;
}

// The bloom made ready before the show leaves the picture as it was; the
// show's blooms of that size then make no texture or shader and draw with no
// device state that a draw before had not had (the device makes its programs
// for a draw state at the state's first draw), whichever blur programs they
// take: a threshold takes the scale-and-bias program, none the average.
void testPreparedBloom(CFixture& f) {
  const uint32_t grey = 0xFF808080, white = 0xFFFFFFFF;
  f.driver.beginScene();
  f.driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &grey, 1.0f, 0);
  f.driver.setScissorRect(0.0f, 0.0f, 0.5f, 1.0f);
  f.driver.clear(IDriver::kClearColor, &white, 1.0f, 0);
  f.driver.setScissorRect(0.0f, 0.0f, 1.0f, 1.0f);
  f.driver.endScene();
  const CFrame before(f.device->real);
  const uint32_t kBloomSize = 32;  // a size no other test blooms at
  f.device->drawStates.clear();
  f.device->trackDrawStates = true;
  try {
    f.context.prepareBloom(kBloomSize);
    const CFrame prepared(f.device->real);
    check(prepared.pixels == before.pixels, "prepared bloom: every pixel as it was");
    const char* const creations[] = {"CreateTexture", "CreateRenderTarget", "CreateDepthStencilSurface",
                                     "CreatePixelShader", "CreateVertexShader"};
    int made = 0;
    for (const char* call : creations) made -= f.device->count(call);
    f.device->newDrawStates = 0;
    for (const float threshold : {0.5f, 0.0f}) {
      Engine::TBloomParams params;
      params.size = kBloomSize;
      params.threshold = threshold;
      f.context.bloomFilter(params);
    }
    for (const char* call : creations) made += f.device->count(call);
    check(made == 0, "prepared bloom: the show's blooms make " + std::to_string(made) + " textures and shaders");
    check(f.device->newDrawStates == 0, "prepared bloom: the show's blooms draw with " +
                                            std::to_string(f.device->newDrawStates) +
                                            " device states never drawn with");
  } catch (const std::exception& e) {
    check(false, std::string("prepared bloom: ") + e.what());
  }
  f.device->trackDrawStates = false;
}

void testBloom(CFixture& f) {
  const uint32_t grey = 0xFF808080;
  f.driver.beginScene();
  f.driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &grey, 1.0f, 0);
  f.driver.endScene();
  Engine::TBloomParams params;
  params.size = 16;
  try {
    f.context.bloomFilter(params);
  } catch (const std::exception& e) {
    check(false, std::string("bloom: ") + e.what());
    return;
  }
  // Blur of a uniform image is the image; the composite adds
  // src (1 - dst) + dst: 0.5 x 0.5 + 0.5.
  const CFrame frame(f.device->real);
  const float g = 128 / 255.f;
  expectPixel(frame, "bloom of a uniform image", 32, 32, rgb(g * (1 - g) + g, g * (1 - g) + g, g * (1 - g) + g));
}

}  // namespace

int main() {
  installDeviceHook();
  {
    CFixture f;
    if (check(f.ok, "driver opened")) {
      for (int level : {0, 1}) {
        f.context.shaderModel = level;
        const std::string name = level ? "ps_2_0" : "ps_1_4";
        testPlainMaterials(f, name);
        testLuaMaterials(f, name);
        testTransparentSkyAndFog(f, name);
      }
      testScriptedShaderQuad(f);
      testImageDrawnUnseenBeforeTheShow(f);
      testRampProgram(f);
      testPreparedBloom(f);
      testBloom(f);
    }
  }
  return WineCheck::finish();
}
