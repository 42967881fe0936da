#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/frustum.h"
#include "driver3d/texture_kinds.h"
#include "engine/layout.h"
#include "engine/lens_flare.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "render_test_support.h"
#include "sl/builders.h"
#include "test_quad.h"

namespace {

using namespace EngineTest;
using Engine::CMaterial;
using Engine::CMaterialDesc;
using Engine::CScene;

// Quads at (x, 0, z).
class CRenderScene : public CQuadScene {
 public:
  CQuadInstance* quad(const std::string& name, Engine::CMaterialBase* material, std::vector<std::string>* log,
                      float x = 0, float z = 5) {
    return CQuadScene::quad(name, material, log, Util::CVector(x, 0, z));
  }
};

CMaterial* unlitMaterial(float r, float g, float b) {
  CMaterialDesc d;
  d.lighted = false;
  d.diffuse = SL::constant(r, g, b, 1);
  return new CMaterial(d);
}
CMaterial* emissiveMaterial(float r, float g, float b) {
  CMaterialDesc d;
  d.emissive = SL::constant(r, g, b, 1);
  return new CMaterial(d);
}
CMaterial* transparentMaterial() {
  CMaterialDesc d;
  d.lighted = false;
  d.transparent = true;
  d.diffuse = SL::constant(1, 1, 1, 0.5f);
  return new CMaterial(d);
}

class SceneRenderTest : public ::testing::Test, public CContextFixture {
 protected:
  SceneRenderTest() {
    frustum.set(-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 100.0f);
    context.camera = &frustum;
    context.initResources();
  }
  ~SceneRenderTest() override { context.release(); }
  Engine::CFrustum frustum;
  std::vector<std::string> log;
};

TEST_F(SceneRenderTest, PassOrderWithASkyScene) {
  CRenderScene scene, sky, skysSky;
  scene.quad("opaque.", emissiveMaterial(1, 0, 0), &log);
  scene.quad("glass.", transparentMaterial(), &log);
  scene.quad("hidden.", emissiveMaterial(0, 1, 0), &log)->hidden = true;
  // The sky lies far away and off-centre; it is drawn as seen from the origin.
  sky.quad("sky.", unlitMaterial(0, 0, 1), &log, 0, 50)->onDraw = [&](Engine::CSceneRenderContext& c) {
    log.push_back("camera " + std::to_string(c.shadingContext.cameraMatrix.t.x));
  };
  skysSky.quad("never.", unlitMaterial(1, 1, 1), &log);
  scene.setSkyScene(&sky);
  sky.setSkyScene(&skysSky);
  frustum.getVolume().setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(0.25f, 0, 0)));
  scene.render(context, false);
  const std::vector<std::string> expected = {
      "depth opaque. [0, 0.9]",         "depth glass. [0, 0.9]", "group0 opaque. [0, 0.9]", "depth sky. [0.9, 1]",
      "group0 sky. [0.9, 1]",           "camera 0.000000",       "update sky. [0.9, 1]",    "update opaque. [0, 0.9]",
      "blended group0 glass. [0, 0.9]", "update glass. [0, 0.9]"};
  // The hidden instance takes no pass; every drawn instance updates once.
  std::vector<std::string> drawn;
  for (const std::string& entry : log)
    if (entry.rfind("update hidden", 0) != 0) drawn.push_back(entry);
  EXPECT_EQ(drawn, expected) << ::testing::PrintToString(log);
  EXPECT_EQ(frustum.getVolume().getLocalMatrix().t.x, 0.25f);
  EXPECT_EQ(context.currentScene, nullptr);
  EXPECT_EQ(context.currentLists, nullptr);
  EXPECT_FALSE(context.inSky);
}

// A pre-draw hands the flares its date or its camera leaves out (a time
// range starting later, behind the camera, out of its view) to the flare
// pass, which draws them unseen; a show's draw with that date and camera
// leaves them out.
TEST_F(SceneRenderTest, APreDrawDrawsTheFlaresItsDateOrCameraLeavesOut) {
  const struct {
    Util::CVector at;
    bool later;
    const char* what;
  } cases[] = {
      {Util::CVector(0, 0, 10), true, "a time range starting later"},
      {Util::CVector(0, 0, -10), false, "behind the camera"},
      {Util::CVector(500, 0, 10), false, "beside the view"},
  };
  for (const auto& c : cases) {
    CRenderScene scene;
    Util::CSmartPtr<Engine::CLensFlare> model = new Engine::CLensFlare("f");
    model->textures[0] = new Driver3D::CTexture2DFile("s.tga");
    Engine::CInstance* flare = model->createInstance(&scene);
    scene.addInstance(flare);
    flare->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, c.at));
    if (c.later) flare->getTimeRanges().push_back({2000.0f, 100000.0f});
    scene.setTime(0.0f);
    for (const bool preDraw : {false, true, false}) {
      driver.calls.clear();
      context.preDraw = preDraw;
      scene.render(context, false);
      EXPECT_EQ(driver.callsStartingWith("drawPoints").size(), preDraw ? 1u : 0u) << c.what << " " << preDraw;
      EXPECT_EQ(driver.callsStartingWith("drawTriangles(0,2)").size(), preDraw ? 1u : 0u) << c.what << " " << preDraw;
    }
    context.preDraw = false;
  }
}

TEST_F(SceneRenderTest, FogGradientDuringTheRenderAndAfterIt) {
  CRenderScene scene;
  CQuadInstance* q = scene.quad("q.", emissiveMaterial(1, 1, 1), &log);
  Util::CVector4 during;
  q->onDraw = [&](Engine::CSceneRenderContext& c) { during = c.shadingContext.fogGradient; };
  // clip z = 2 z - 4, w = z.
  driver.projection = Util::CMatrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, -4, 0, 0, 1, 0);
  const Util::CVector4 before(9, 9, 9, 9);
  struct {
    bool enabled;
    float start, end;
    Util::CVector4 expected;
  } const cases[] = {
      // (0, 0, D, -start D) times the inverse projection, by hand.
      {true, 10, 30, Util::CVector4(0, 0, 0.125f, -0.2f)},
      {false, 10, 30, Util::CVector4(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    Driver3D::TFogParams fog;
    fog.enabled = c.enabled;
    fog.start = c.start;
    fog.end = c.end;
    scene.setFog(fog);
    context.shadingContext.fogGradient = before;
    scene.render(context, false);
    EXPECT_NEAR(during.x, c.expected.x, 1e-6);
    EXPECT_NEAR(during.y, c.expected.y, 1e-6);
    EXPECT_NEAR(during.z, c.expected.z, 1e-6);
    EXPECT_NEAR(during.w, c.expected.w, 1e-6);
    EXPECT_EQ(context.shadingContext.fogGradient, before);
  }
  // The gradient's meaning: a view point at depth 20 is half way.
  const Util::CVector4 clip(0, 0, 2 * 20 - 4, 20);
  EXPECT_NEAR(0.125f * clip.z - 0.2f * clip.w, 0.5f, 1e-6);
  // Fog that ends where it starts keeps a finite gradient.
  Driver3D::TFogParams step;
  step.start = step.end = 10;
  const Util::CVector4 g = Engine::fogGradientOf(step, driver.projection);
  EXPECT_TRUE(std::isfinite(g.z) && std::isfinite(g.w));
}

// Each lit group's ambient term is drawn once per render, opaque (the base
// stamp of the render is not yet current while its groups draw).
TEST_F(SceneRenderTest, AmbientGroupsDrawOncePerRender) {
  CRenderScene scene;
  CQuadInstance* q = scene.quad("two.", emissiveMaterial(1, 0, 0), &log);
  q->materials.push_back(emissiveMaterial(0, 1, 0));
  for (int frame = 0; frame < 2; ++frame) {
    log.clear();
    scene.render(context, false);
    EXPECT_EQ(log, (std::vector<std::string>{"depth two. [0, 0.9]", "group0 two. [0, 0.9]", "group1 two. [0, 0.9]",
                                             "update two. [0, 0.9]"}));
  }
}

TEST_F(SceneRenderTest, AThrowingPassLeavesTheContextAsItWas) {
  CRenderScene scene;
  scene.quad("bad.", emissiveMaterial(1, 0, 0), &log)->onDraw = [](Engine::CSceneRenderContext&) {
    throw std::runtime_error("pass failed");
  };
  Driver3D::TFogParams fog;
  fog.enabled = true;
  scene.setFog(fog);
  context.shadingContext.fogGradient = Util::CVector4(1, 2, 3, 4);
  EXPECT_THROW(scene.render(context, false), std::runtime_error);
  EXPECT_EQ(context.currentScene, nullptr);
  EXPECT_EQ(context.currentLists, nullptr);
  EXPECT_EQ(context.shadingContext.fogGradient, Util::CVector4(1, 2, 3, 4));
  EXPECT_EQ(scene.getDrawingContext(), nullptr);
  // Without a frustum nothing is drawn.
  context.camera = nullptr;
  log.clear();
  EXPECT_THROW(scene.render(context, false), std::runtime_error);
  EXPECT_TRUE(log.empty());
}

}  // namespace
