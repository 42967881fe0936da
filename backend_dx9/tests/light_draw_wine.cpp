// Omni lights drawn through the scene render on the Direct3D 9 driver under
// Wine, the back buffer read and compared at 12 pixels with the CPU
// evaluation of the light passes (light_expectation.h).
// Cases: a lit quad, specular (normal term), two lights summing, a light
// material with colour and attenuation off; both pixel shader model levels.
// Tolerance, per channel of 255: 10 for the diffuse cases (the cosine comes
// from a 128-texel cube map of 8-bit texels, the light vector is normalised
// per vertex and interpolated); with specular (a normal term) 16 at model
// 2.0 (the half vector is made per vertex and interpolated, and nhk.tga is
// point sampled) and 32 at model 1.4, where the light vector of a normal
// term is used as interpolated (shorter than 1 between the vertices) and the
// half vector is read through the 8-bit normaliser cube.
#include "backend_dx9/tests/engine_scene_fixture.h"
#include "backend_dx9/tests/light_expectation.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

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
const float kQuadDepth = 2.0f;               // the quad covers [-1, 1]^2 at z 2, facing the camera
const float kSpecularity = 0.0f;             // the broadest highlight: the half vector is interpolated

// The test quad as a lit mesh would be: lightable, with an ambient pass, its
// material's specularity in the shading context.
class CLitQuad : public EngineTest::CQuadInstance {
 public:
  using CQuadInstance::CQuadInstance;
  bool isLightable(Engine::CSceneRenderContext&) override { return true; }
  bool needsAmbientPass(Engine::CSceneRenderContext&) override { return true; }
  void drawGroup(Engine::CSceneRenderContext& context, unsigned group, SL::CShader* shader) override {
    context.shadingContext.specularFactor = materials[group]->getDesc(context).specularity;
    CQuadInstance::drawGroup(context, group, shader);
  }
};

// The world point the pixel's centre sees on the quad (frustum +-0.5 at
// near 0.5: x / z runs from -1 to 1 across the screen).
CVector pointOf(int x, int y) {
  const float nx = (x + 0.5f) / (kSize / 2.0f) - 1.0f, ny = 1.0f - (y + 0.5f) / (kSize / 2.0f);
  return CVector(nx * kQuadDepth, ny * kQuadDepth, kQuadDepth);
}

uint32_t expectedAt(int x, int y, const TMaterial& m, const std::vector<TLight>& lights) {
  return litColor(pointOf(x, y), CVector(0, 0, -1), CVector(0, 0, 0), m, lights);
}

struct CFixture : CEngineSceneFixture {
  CFixture() : CEngineSceneFixture(kSize, 0xFF000000) {
    if (ok) context.createDefaultTextures();
  }
};

void runCase(CFixture& f, const std::string& what, const TMaterial& m, const std::vector<TLight>& lights) {
  const int tolerance = m.specular ? kSpecularTolerance[f.context.shaderModel] : kTolerance;
  EngineTest::CQuadScene scene;
  scene.defaultShadowMode = 0;
  scene.defaultStaticShadowMode = 0;
  Engine::CMaterialDesc d;
  d.diffuse = SL::constant(m.kd[0], m.kd[1], m.kd[2], 1);
  d.ambient = SL::constant(m.ka, m.ka, m.ka, 1);
  if (m.specular) {
    d.specular_on = true;
    d.specularity = m.specularity;
    d.normal = SL::constant(0, 0, 1, 0);  // the unperturbed normal, as a normal term
  }
  auto* quad = new CLitQuad("quad.", new Engine::CMaterial(d));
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
    scene.addInstance(light);
  }
  const CFrame frame = f.draw(scene);
  for (int y : {20, 30, 40, 46}) {
    for (int x : {18, 28, 36, 45}) {
      if ((x + y) % 3 == 0) continue;  // 12 of the 16 points
      const uint32_t expected = expectedAt(x, y, m, lights);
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
  runCase(f, level + " two lights", TMaterial(), {key, fill});
  TLight plain = key;
  plain.attenuation = plain.colorOn = false;
  plain.term = 0.5f;
  runCase(f, level + " light material, colour and attenuation off", TMaterial(), {plain});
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
      }
    }
  }
  return WineCheck::finish();
}
