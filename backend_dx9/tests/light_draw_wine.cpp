// Omni lights drawn through the scene render on the Direct3D 9 driver under
// Wine, the back buffer read and compared at 12 pixels with the CPU
// evaluation of the light passes (light_expectation.h).
// Cases: a lit quad, specular (normal term), specular of specularity 1 on a
// quad without a tangent (lit in the object-space form), two lights
// summing, a light material with colour and attenuation off, a spot
// projecting a 2 x 2 picture (its four quadrants on the quad), a light with
// attenuation off cut at its cube's screen rectangle; both pixel shader model
// levels.
// Tolerance, per channel of 255: 10 for the diffuse cases (the cosine comes
// from a 128-texel cube map of 8-bit texels, the light vector is normalised
// per vertex and interpolated; the spot picture is point sampled, exact,
// and the samples lie 3 pixels or more from its quadrant edges); with
// specular 16 at model 2.0 (the half vector is made per vertex and
// interpolated, and nhk.tga is point sampled) and 32 at model 1.4, where
// the light vector of a normal term is used as interpolated (shorter than 1
// between the vertices) and the half vector (in the object-space form every
// vector) is read through the 8-bit normaliser cube; there the narrow
// highlight of specularity 1 (c^63, whose slope near the centre makes 0.005
// of cosine 30 levels) takes 48.
#include "backend_dx9/tests/engine_scene_fixture.h"
#include "backend_dx9/tests/light_expectation.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "driver3d/texture_kinds.h"
#include "engine/engine_vertex_programs.h"
#include "engine/frustum.h"
#include "engine/layout.h"
#include "engine/light_material.h"
#include "engine/light_shaders.h"
#include "engine/material.h"
#include "engine/omni_light.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "engine/specular_lookup.h"
#include "engine/tests/test_quad.h"
#include "sl/builders.h"
#include "util/format.h"
#include "util/lua_bindings.h"
#include "util/lua_state.h"
#include "util/memory_files.h"

using namespace BackendTest;
using namespace Driver3D;
using Util::CVector;

namespace {

const int kSize = 64;
const int kTolerance = 10;
const int kSpecularTolerance[2] = {32, 16};  // by model level
const int kNarrowSpecularTolerance[2] = {48, 16};
const float kQuadDepth = 2.0f;    // the quad covers [-1, 1]^2 at z 2, facing the camera
const float kSpecularity = 0.0f;  // the broadest highlight: the half vector is interpolated

// The world point the pixel's centre sees on the quad.
CVector pointOn(int x, int y) { return pointOf(x, y, kSize, kQuadDepth); }

// A spot cube texture: the picture on the +Z face, black on the others,
// point sampled.
Driver3D::CCubicTextureComposite* spotCube(const TSpot& spot) {
  auto* cube = new Driver3D::CCubicTextureComposite;
  for (uint32_t face = 0; face < Driver3D::CCubicTexture::kNumFaces; ++face) {
    auto* bitmap = new Driver3D::CTexture2DBitmap;
    bitmap->bitmap.create(2, 2, Util::CBitmap::FORMAT_RGBA);
    std::vector<uint8_t>& bytes = bitmap->bitmap.getLevel(0).bytes;
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < 2; ++column) {
        uint8_t* texel = &bytes[size_t(row * 2 + column) * 4];
        const uint8_t* rgb = spot.texels[row][column];
        const bool picture = face == 4;  // +Z
        texel[0] = picture ? rgb[2] : 0;
        texel[1] = picture ? rgb[1] : 0;
        texel[2] = picture ? rgb[0] : 0;
        texel[3] = 255;
      }
    bitmap->setPointNoMipmap();
    cube->setFace(face, bitmap);
  }
  cube->setPointNoMipmap();
  cube->setAddressUVW(Driver3D::kAddressClamp, Driver3D::kAddressClamp, Driver3D::kAddressClamp);
  return cube;
}

struct CFixture : CEngineSceneFixture {
  CFixture() : CEngineSceneFixture(kSize, 0xFF000000) {
    if (ok) context.createDefaultTextures();
  }
};

// tangent false: the quad's vertices carry only a position and a normal.
void runCase(CFixture& f, const std::string& what, const TMaterial& m, const std::vector<TLight>& lights,
             bool tangent = true) {
  const int* specular = m.specularity >= 1.0f ? kNarrowSpecularTolerance : kSpecularTolerance;
  const int tolerance = m.specular ? specular[f.context.shaderModel] : kTolerance;
  EngineTest::CQuadScene scene;
  scene.defaultShadowMode = 0;
  scene.defaultStaticShadowMode = 0;
  Engine::CMaterialDesc d;
  d.diffuse = SL::constant(m.kd[0], m.kd[1], m.kd[2], 1);
  d.ambient = SL::constant(m.ka, m.ka, m.ka, 1);
  if (m.specular) {
    d.specular_on = true;
    d.specularity = m.specularity;
    if (tangent) d.normal = SL::constant(0, 0, 1, 0);  // the unperturbed normal, as a normal term
  }
  auto* quad = new EngineTest::CLitQuadInstance("quad.", new Engine::CMaterial(d));
  if (!tangent) quad->format = Driver3D::kFormatPosition | Driver3D::kFormatNormal;
  quad->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(0, 0, kQuadDepth)));
  scene.addInstance(quad);
  for (const TLight& l : lights) {
    auto* light = new Engine::COmniLight;
    light->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, l.position));
    light->radius = l.radius;
    light->color = Util::CRGBA(int(std::lround(l.color[0] * 255)), int(std::lround(l.color[1] * 255)),
                               int(std::lround(l.color[2] * 255)), 255);
    if (!l.attenuation || !l.colorOn || l.term != 1.0f)
      light->lightMaterial =
          new Engine::CLightMaterial(SL::constant(l.term, l.term, l.term, 1), l.colorOn, l.attenuation);
    if (l.spot) {
      light->spot = Engine::COmniLight::kSpotLight;
      const float params[6] = {
          -0.5f / l.spot->scaleX, 0.5f / l.spot->scaleX, 0.5f / l.spot->scaleY, -0.5f / l.spot->scaleY, 0.5f, 20.0f};
      std::copy(params, params + 6, light->spotParams);
      light->spotTexture = spotCube(*l.spot);
      light->updateSpotFrustum();
    }
    scene.addInstance(light);
  }
  const CFrame frame = f.draw(scene);
  for (int y : {20, 30, 40, 46}) {
    for (int x : {18, 28, 36, 45}) {
      if ((x + y) % 3 == 0) continue;  // 12 of the 16 points
      const uint32_t expected = litColor(pointOn(x, y), CVector(0, 0, -1), CVector(0, 0, 0), m, lights);
      const uint32_t got = frame.at(UINT(x), UINT(y));
      check(closeTo(got, expected, tolerance),
            what + Util::format(": pixel (%d, %d) ", x, y) + hex(got) + ", expected " + hex(expected));
    }
  }
}

void testLights(CFixture& f, const std::string& level) {
  const TLight key{CVector(0.5f, 0.3f, -1.0f), 5.0f, {1.0f, 0.8f, 0.6f}};
  const TLight fill{CVector(-1.5f, -0.5f, 0.5f), 4.0f, {0.3f, 0.5f, 0.9f}};
  runCase(f, level + " lit quad", TMaterial(), {key});
  TMaterial shiny;
  shiny.specular = true;
  shiny.specularity = kSpecularity;
  runCase(f, level + " specular", shiny, {key});
  // A quad of position and normal only, lit in the object-space form (a
  // tangent read as zero gave full diffuse and specular on the whole quad),
  // with a Lua material's default specularity: 1, the lookup's last row
  // (read wrapped it was the first, the broadest highlight).
  TMaterial narrow = shiny;
  narrow.specularity = 1.0f;
  runCase(f, level + " specularity 1 without a tangent", narrow, {key}, false);
  runCase(f, level + " two lights", TMaterial(), {key, fill});
  TLight plain = key;
  plain.attenuation = plain.colorOn = false;
  plain.term = 0.5f;
  runCase(f, level + " light material, colour and attenuation off", TMaterial(), {plain});
  // A spot whose quadrant edges cross the quad at x 0 and y -0.2 (pixels 32
  // and 35): the samples see all four quadrants of its picture.
  static const TSpot picture{{{{255, 255, 255}, {255, 64, 32}}, {{48, 255, 96}, {80, 112, 255}}}, 1.0f, 1.0f};
  TLight spot{CVector(0.0f, -0.2f, -0.5f), 5.0f, {1.0f, 0.9f, 0.8f}};
  spot.spot = &picture;
  runCase(f, level + " spot with a 2 x 2 picture", TMaterial(), {spot});
}

// A lit quad that, as a mesh does, needs an ambient pass only when its
// material has an ambient or emissive term.
class CMeshLikeQuad : public EngineTest::CLitQuadInstance {
 public:
  using CLitQuadInstance::CLitQuadInstance;
  bool needsAmbientPass(Engine::CSceneRenderContext& context) override {
    const Engine::CMaterialDesc& d = materials[0]->getDesc(context);
    return d.ambient || d.emissive;
  }
};

// A light with attenuation off keeps its full strength, and its pass is cut
// at the screen rectangle of its cube (position +- radius) on an instance
// drawn without its ambient pass: a quad without ambient is lit only inside
// pixels 20-44 (the cube's near face at z 1.15 spans +-0.45 there), a quad
// with ambient is lit whole.
void testUnattenuatedLightEdge(CFixture& f, const std::string& level) {
  TLight light{CVector(0.0f, 0.0f, 1.6f), 0.45f, {1.0f, 1.0f, 1.0f}};
  light.attenuation = false;
  for (float ka : {0.0f, 0.1f}) {
    EngineTest::CQuadScene scene;
    scene.defaultShadowMode = 0;
    scene.defaultStaticShadowMode = 0;
    TMaterial m;
    m.ka = ka;
    Engine::CMaterialDesc d;
    d.diffuse = SL::constant(m.kd[0], m.kd[1], m.kd[2], 1);
    if (ka > 0) d.ambient = SL::constant(ka, ka, ka, 1);
    auto* quad = new CMeshLikeQuad("quad.", new Engine::CMaterial(d));
    quad->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(0, 0, kQuadDepth)));
    scene.addInstance(quad);
    auto* omni = new Engine::COmniLight;
    omni->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, light.position));
    omni->radius = light.radius;
    omni->color = Util::CRGBA(255, 255, 255, 255);
    omni->attenuationOn = false;
    scene.addInstance(omni);
    const CFrame frame = f.draw(scene);
    const std::string what =
        level + (ka > 0 ? " unattenuated light, quad with ambient" : " unattenuated light, quad without ambient");
    for (const auto& p : {std::make_pair(28, 30), std::make_pair(18, 32), std::make_pair(46, 32),
                          std::make_pair(32, 17), std::make_pair(32, 46)}) {
      const bool inside = p.first > 20 && p.first < 44 && p.second > 20 && p.second < 44;
      const uint32_t expected =
          inside || ka > 0 ? litColor(pointOn(p.first, p.second), CVector(0, 0, -1), CVector(0, 0, 0), m, {light}) : 0;
      const uint32_t got = frame.at(UINT(p.first), UINT(p.second));
      check(closeTo(got, expected, kTolerance),
            what + Util::format(": pixel (%d, %d) ", p.first, p.second) + hex(got) + ", expected " + hex(expected));
    }
  }
}

}  // namespace

int main() {
  installDeviceHook();
  {
    // The specular lookup is a file of the show; here it is written beside
    // the test.
    const std::vector<uint8_t> nhk = Engine::specularLookupTga();
    static std::vector<uint8_t> file(nhk.begin(), nhk.end());
    Util::registerMemoryFile("nhk.tga", &file);
    CFixture f;
    if (f.ok) f.driver.registerMemoryFile("nhk.tga", &file);
    if (check(f.ok, "driver opened")) {
      for (int level : {0, 1}) {
        f.context.shaderModel = level;
        testLights(f, level ? "ps_2_0" : "ps_1_4");
        testUnattenuatedLightEdge(f, level ? "ps_2_0" : "ps_1_4");
      }
    }
  }
  return WineCheck::finish();
}
