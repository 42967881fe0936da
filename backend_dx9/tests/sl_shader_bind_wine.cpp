// Shade-tree shaders drawn through the real Direct3D 9 driver under Wine: each
// tree is generated and compiled by the driver (its shader cache and the HLSL
// layer), its device objects made by CShader::compile, and every draw set up by
// CShader::setup; the back buffer is read and compared with the colours the
// trees compute. Covers a texture, vertex colour, a bump-mapped diffuse term,
// a cube environment fetch, a skinned mesh, two materials with fog on and off,
// and a tree too complex for ps_1_4 that draws with the fallback's pattern.
#include "backend_dx9/tests/backend_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "driver3d/texture_kinds.h"
#include "driver3d/vertex_format.h"
#include "sl/builders.h"
#include "sl/lua_shading.h"
#include "sl/shader.h"
#include "sl/shader_params.h"
#include "sl/shading_context.h"
#include "sl/skinning.h"
#include "util/format.h"
#include "util/lua_bindings.h"
#include "util/lua_state.h"

using namespace BackendTest;
using namespace Driver3D;

namespace {

const int kSize = 64;
const int kTolerance = 4;

class CSolidFn : public I2DTexFn {
 public:
  explicit CSolidFn(Util::CRGBA c) : m_color(c) {}
  Util::CRGBA evaluate(float, float) override { return m_color; }

 private:
  Util::CRGBA m_color;
};

// Green on +z, blue on -z, red on the four other faces.
class CAxisCubeFn : public ICubicTextureFn {
 public:
  Util::CRGBA evaluate(const Util::CVector& d) override {
    const bool zMajor = std::fabs(d.z) >= std::fabs(d.x) && std::fabs(d.z) >= std::fabs(d.y);
    if (zMajor) return d.z > 0 ? Util::CRGBA(0, 200, 0, 255) : Util::CRGBA(0, 0, 200, 255);
    return Util::CRGBA(200, 0, 0, 255);
  }
};

int g_textureNumber = 0;
CTexture* solid(Util::CRGBA c) {
  return new CTexture2DProc(new CSolidFn(c), 4, 4, Util::format("solid%d", ++g_textureNumber));
}
SL::CShaderTexture* solidShaderTexture(Util::CRGBA c) { return new SL::CShaderTextureFromPtr(solid(c)); }

// A fetch at the tree's coordinate set 0.
SL::CNode* texAtSet0(SL::CShaderTexture* texture) {
  SL::CNode* n = new SL::CNode;
  n->kind = SL::kNodeTexFetch;
  n->texture = texture;
  n->texCoordGen = new SL::CTexCoordGenStd(1, 0);
  return n;
}

// Position, normal, colour, the tangent in set 0 and the tree's set 0 in set
// 1; skinned meshes add the palette and weights.
TVertexFormat vertexFormat(bool skinned) {
  TVertexFormat f = kFormatPosition | kFormatNormal | kFormatColor0 | texCoordCountFormat(2) | texCoordSetFormat(0, 3) |
                    texCoordSetFormat(1, 2);
  if (skinned) f |= kFormatSkinPalette | kFormatSkinWeights;
  return f;
}

struct CBindFixture {
  CPlenorix driver;
  CForwardingDevice* device = nullptr;
  bool ok = false;
  CBindFixture() {
    ok = openDriver(driver, windowedMode(kSize, kSize));
    device = lastDevice();
    if (ok) driver.resetRenderStates();
  }
};

// A quad over [x0, x1] x [-1, 1] at object z 0 facing +z, vertex colour
// 0x3366CC, tangent +x, coordinates 0..1, palette (0, 1, 2, 3) weights (1, 0, 0).
IVertexBuffer* quad(IDriver& d, bool skinned, float x0, float x1) {
  const TVertexFormat format = vertexFormat(skinned);
  IVertexBuffer* vb = d.createVertexBuffer(format, 4, IDriver::kUsageManaged);
  uint8_t* base = static_cast<uint8_t*>(vb->lock(0));
  const uint32_t size = getVertexSize(format);
  const float corners[4][2] = {{x0, 1}, {x1, 1}, {x0, -1}, {x1, -1}};
  for (int i = 0; i < 4; ++i) {
    uint8_t* v = base + i * size;
    const auto put = [&](uint32_t element, const void* data, size_t bytes) {
      std::memcpy(v + getVertexElementOffset(element, format), data, bytes);
    };
    const float pos[3] = {corners[i][0], corners[i][1], 0}, normal[3] = {0, 0, 1}, tangent[3] = {1, 0, 0};
    const float uv[2] = {corners[i][0] > x0 ? 1.f : 0.f, corners[i][1] > 0 ? 0.f : 1.f};
    const uint32_t color = 0xFF3366CC;
    const uint8_t palette[4] = {0, 1, 2, 3};
    const float weights[3] = {1, 0, 0};
    put(kElementPosition, pos, sizeof pos);
    put(kElementNormal, normal, sizeof normal);
    put(kElementColor0, &color, 4);
    put(kElementTexCoord0, tangent, sizeof tangent);
    put(kElementTexCoord0 + 1, uv, sizeof uv);
    if (skinned) {
      put(kElementSkinPalette, palette, 4);
      put(kElementSkinWeights, weights, sizeof weights);
    }
  }
  vb->unlock();
  return vb;
}

// The context of every draw: an identity world, a projection of object z 0
// to depth 0.5, the viewer and the light above the quad.
void prepareContext(SL::CShadingContext& c, IDriver& d) {
  d.setWorldMatrix(Util::g_identityMatrix34);
  c.driver = &d;
  c.updateWorldMatrix();
  c.mvp = Util::CMatrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1);
  c.fogGradient = Util::CVector4(0, 0, 1, 0);  // fog amount = clip z = 0.5
  c.localViewer = Util::CVector(0, 0, 10);
  c.localLight = Util::CVector(0, 0, 10);
}

struct CDrawn {
  bool built = false;
  SL::CShaderPtr shader;
  CFrame frame;
};

// Builds, compiles and draws root with the driver's fog on or off.
CDrawn draw(CBindFixture& f, SL::CNode* root, bool fog, const std::function<void(SL::CShaderBuildDesc&)>& adjust = {},
            const std::function<void(SL::CShadingContext&)>& context = {}, float x0 = -1, float x1 = 1) {
  SL::CNodePtr keep(root);
  SL::CShaderBuildDesc desc;
  desc.vertexFormat = vertexFormat(false);
  if (adjust) adjust(desc);
  CDrawn out{false, nullptr, CFrame(f.device->real)};
  out.built = SL::buildShadeTreeShader(root, out.shader, &f.driver, desc);
  out.shader->compile(&f.driver);
  for (bool noFog : {false, true}) out.shader->getRenderStates(noFog).setCullMode(kCullNone);

  SL::CShadingContext c;
  prepareContext(c, f.driver);
  if (context) context(c);
  TFogParams params;
  params.enabled = fog;
  params.color = Util::CRGBA(255, 255, 255, 255);
  params.start = 0;
  params.end = 1;
  f.driver.setFog(params);
  const uint32_t black = 0xFF000000;
  f.driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &black, 1.0f, 0);
  IVertexBuffer* vb = quad(f.driver, desc.skinning, x0, x1);
  out.shader->setup(&f.driver, c);
  f.driver.setVertexBuffer(vb);
  f.driver.drawTriangleStrip(0, 2);
  out.frame = CFrame(f.device->real);
  f.driver.setVertexBuffer(nullptr);
  delete vb;
  f.driver.enableFog(false);
  return out;
}

void expectPixel(const CDrawn& d, const std::string& name, UINT x, UINT y, uint32_t expected) {
  const uint32_t got = d.frame.at(x, y);
  check(d.built && closeTo(got, expected, kTolerance), name + Util::format(": pixel (%u, %u) ", x, y) + hex(got) +
                                                           ", expected " + hex(expected) +
                                                           (d.built ? "" : " (generation failed)"));
}

// 255 x a x b, rounded.
uint32_t mix(uint32_t a, uint32_t fogWeightTimes255, uint32_t fog) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const float c = ((a >> shift) & 255) / 255.f, w = fogWeightTimes255 / 255.f, g = ((fog >> shift) & 255) / 255.f;
    out |= uint32_t(std::lround(255 * (c * (1 - w) + g * w))) << shift;
  }
  return out;
}

void testGeneratedPrograms(CBindFixture& f) {
  const UINT mid = kSize / 2;
  expectPixel(draw(f, texAtSet0(solidShaderTexture(Util::CRGBA(200, 100, 50, 255))), false), "texture", mid, mid,
              0xC86432);
  expectPixel(draw(f, SL::vertexColor0(), false), "vertex colour", mid, mid, 0x3366CC);

  // A flat normal map lit from 45 degrees along the tangent: diffuse times
  // cos 45.
  SL::CNode* normal = SL::biasX2(texAtSet0(solidShaderTexture(Util::CRGBA(128, 128, 255, 255))));
  SL::CNode* light = SL::normalize3(SL::tangentLightVector(nullptr));
  SL::CNode* bump = SL::mul(SL::makeBinaryOp(SL::kOpDot3, normal, light, true),
                            texAtSet0(solidShaderTexture(Util::CRGBA(200, 100, 50, 255))));
  expectPixel(draw(f, bump, false, {}, [](SL::CShadingContext& c) { c.localLight = Util::CVector(10, 0, 10); }), "bump",
              mid, mid, 0x8D4723);

  // The view reflected by the upward normal looks along +z: the green face.
  SL::CNode* env =
      SL::reflectionVectorNode(new SL::CShaderTextureFromPtr(new CCubicTextureProc(new CAxisCubeFn, 8, "axis cube")));
  expectPixel(draw(f, env, false), "cube environment", mid, mid, 0x00C800);

  // Skinned: the quad over the left half is moved right by bone 0.
  CDrawn skinned = draw(
      f, texAtSet0(solidShaderTexture(Util::CRGBA(40, 220, 90, 255))), false,
      [](SL::CShaderBuildDesc& d) {
        d.vertexFormat = vertexFormat(true);
        SL::addSkinning(d, false);
      },
      [](SL::CShadingContext& c) {
        c.bones.assign(4, Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(10, 0, 0)));
        c.bones[0].t = Util::CVector(1, 0, 0);
      },
      -1, 0);
  expectPixel(skinned, "skinned, right half", kSize * 3 / 4, mid, 0x28DC5A);
  expectPixel(skinned, "skinned, left half", kSize / 4, mid, 0x000000);
}

void testMaterials(CBindFixture& f) {
  const UINT mid = kSize / 2;
  // Texture times vertex colour: (255, 128, 64) x (0x33, 0x66, 0xCC).
  const auto textureTimesColour = [] {
    return SL::mul(texAtSet0(solidShaderTexture(Util::CRGBA(255, 128, 64, 255))), SL::vertexColor0());
  };
  const uint32_t plain = 0x333333;  // 0x33, 0x66 x 128/255, 0xCC x 64/255
  expectPixel(draw(f, textureTimesColour(), false), "texture x vertex colour, fog off", mid, mid, plain);
  expectPixel(draw(f, textureTimesColour(), true), "texture x vertex colour, fog on", mid, mid,
              mix(plain, 128, 0xFFFFFF));

  // Bump with specular: light and viewer above, so the diffuse term is 1 and
  // the half vector is the normal (specular 1, times 0.25 grey).
  const auto bumpSpecular = [] {
    SL::CNode* normal = SL::biasX2(texAtSet0(solidShaderTexture(Util::CRGBA(128, 128, 255, 255))));
    SL::CNode* light = SL::normalize3(SL::tangentLightVector(nullptr));
    SL::CNode* half = SL::normalize3(SL::tangentHalfVector(nullptr));
    SL::CNode* diffuse = SL::mul(SL::makeBinaryOp(SL::kOpDot3, normal, light, true),
                                 texAtSet0(solidShaderTexture(Util::CRGBA(100, 50, 25, 255))));
    SL::CNode* specular = SL::mul(SL::makeBinaryOp(SL::kOpPow, SL::makeBinaryOp(SL::kOpDot3, normal, half, true),
                                                   SL::alpha(SL::constant(0, 0, 0, 16))),
                                  SL::constant(0.25f, 0.25f, 0.25f, 1));
    return SL::makeBinaryOp(SL::kOpAdd, diffuse, specular);
  };
  const uint32_t lit = 0xA47259;  // (100 + 64, 50 + 64, 25 + 64)
  expectPixel(draw(f, bumpSpecular(), false), "bump-specular material, fog off", mid, mid, lit);
  expectPixel(draw(f, bumpSpecular(), true), "bump-specular material, fog on", mid, mid, mix(lit, 128, 0xFFFFFF));
}

// A fetch at coordinates read by a dependent read (itself a fetch at coordinates read from
// another texture) needs a third phase, beyond ps_1_4's two: the program falls back to the
// pattern tree.
void testFallbackPattern(CBindFixture& f) {
  const auto ps14 = [](SL::CShaderBuildDesc& desc) { desc.targetPS20 = 0; };
  // One dependent read fits ps_1_4's two phases: drawn with the fetched texture's colour.
  SL::CNode* once = texAtSet0(solidShaderTexture(Util::CRGBA(64, 192, 0, 255)));
  expectPixel(draw(f, SL::textureNode(SL::red(once), SL::green(once), solid(Util::CRGBA(9, 9, 9, 255))), false, ps14),
              "a dependent read in ps_1_4", kSize / 2, kSize / 2, 0x090909);
  SL::CNode* coordinates = texAtSet0(solidShaderTexture(Util::CRGBA(64, 192, 0, 255)));
  SL::CNode* dependent =
      SL::textureNode(SL::red(coordinates), SL::green(coordinates), solid(Util::CRGBA(128, 64, 0, 255)));
  SL::CNode* tree = SL::textureNode(SL::red(dependent), SL::green(dependent), solid(Util::CRGBA(9, 9, 9, 255)));
  CStderrCapture log;
  CDrawn d = draw(f, tree, false, ps14);
  log.text();
  check(!d.built, "a tree beyond ps_1_4: the generation reports the fallback");
  auto* shader = dynamic_cast<SL::CShaderShadeTree*>(d.shader.get());
  bool pattern = false;
  for (const SL::CShaderTexturePtr& t : shader->programs[SL::CShaderShadeTree::kMainNoFog].textures) {
    auto* p = dynamic_cast<SL::CShaderTextureFromPtr*>(t.get());
    pattern |= p && p->getHeldTexture() && p->getHeldTexture()->getName() == "complex shader";
  }
  check(pattern, "the fallback program samples the \"complex shader\" pattern");
  // The pattern repeats every few pixels (screen-projected, filtered), tinted
  // yellow at time 0: every pixel is a shade of yellow, and the shades vary.
  size_t yellow = 0;
  int lowest = 255, highest = 0;
  for (UINT y = 0; y < d.frame.height; ++y)
    for (UINT x = 0; x < d.frame.width; ++x) {
      const uint32_t c = d.frame.at(x, y);
      const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
      yellow += r > 0 && std::abs(r - g) <= 3 && b <= 3;
      lowest = std::min(lowest, r);
      highest = std::max(highest, r);
    }
  check(yellow == d.frame.pixels.size() && highest - lowest >= 20,
        Util::format("the yellow pattern is drawn: %zu of %zu pixels yellow, red from %d to %d", yellow,
                     d.frame.pixels.size(), lowest, highest));
}

// A tree built entirely by a script: a procedural texture whose texels a Lua
// function returns, times a colour that a Lua function computes at the draw
// (its four numbers read from the last: 1, 0.5, 1, 1 gives (1, 1, 0.5, 1)).
void testLuaBuiltTree(CBindFixture& f) {
  Util::CLuaState lua;
  Util::openLuabind(lua.getStatePointer());
  Util::registerMathBindings(lua.getStatePointer());
  lua.openLibraries();
  SL::registerLuaShadingAPI(lua);
  SL::CNodePtr root;
  try {
    lua.runChunk(
        "local solid = tex_lua_2d(4, 4, function(u, v) return 255, 128, 64, 255 end, 'lua solid')\n"
        "return mul(tex(solid), color(function(context) return 1, 0.5, 1, 1 end))",
        "lua tree");
    root = dynamic_cast<SL::CNode*>(lua.toRefCounted(-1));
  } catch (const std::exception& e) {
    check(false, std::string("the script builds its tree: ") + e.what());
    return;
  }
  lua.restoreTop(0);
  if (!check(root.get() != nullptr, "the script returns a node")) return;
  expectPixel(draw(f, root.get(), false), "Lua-built tree", kSize / 2, kSize / 2, 0xFF8020);
}

}  // namespace

int main() {
  installDeviceHook();
  {
    CBindFixture f;
    if (check(f.ok, "driver opened")) {
      testGeneratedPrograms(f);
      testMaterials(f);
      testFallbackPattern(f);
      testLuaBuiltTree(f);
    }
  }
  return WineCheck::finish();
}
