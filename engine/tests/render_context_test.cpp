/*
 * Runs the render context, its bloom filter, the shared vertex shaders and some shader parameters
 * against recording drivers, then compares the resulting state and recorded calls with fixed
 * values. The fixture joins a driver to a context, and a test adds a camera, targets or
 * capabilities as it needs them. Tests that call initResources pair it with release, which has to
 * bring the driver's live buffer count back to zero. Bloom results are read from the constants the
 * filter uploads and from the number of targets its pool holds.
 */
#include "engine/scene_render_context.h"

#include <gtest/gtest.h>

#include "driver3d/shader.h"
#include "engine/engine_vertex_programs.h"
#include "engine/frustum.h"
#include "engine/material.h"
#include "engine/render_params.h"
#include "render_test_support.h"
#include "sl/shading_context.h"

namespace {

using namespace EngineTest;

// These hold for a bare context, before a driver or a camera is attached.
TEST(RenderContextTest, Defaults) {
  Engine::CSceneRenderContext c;
  EXPECT_EQ(c.currentScene, nullptr);
  EXPECT_EQ(c.driver, nullptr);
  EXPECT_EQ(c.camera, nullptr);
  EXPECT_EQ(c.nestingDepth, 0);
  EXPECT_EQ(c.shaderModel, 0);
  EXPECT_TRUE(c.hardwareShadowMaps);
  EXPECT_FALSE(c.cullInverted);
  EXPECT_FALSE(c.inSky);
  EXPECT_TRUE(c.flaresEnabled);
  EXPECT_EQ(c.depthSplit, 0.9f);
  const float scissor[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.scissor[i], scissor[i]);
  EXPECT_EQ(c.getLuaState(), nullptr);
  EXPECT_EQ(c.currentLists, nullptr);
  EXPECT_FALSE(c.overrideMaterial);
  EXPECT_FALSE(c.supportsShadowMode2());  // no driver
}

TEST(RenderContextTest, InitResourcesAndRelease) {
  CContextFixture f;
  // The fixture's constructor turns real compiling on, so it has to be switched off before
  // initResources builds the shaders.
  f.driver.realCompile = false;
  f.context.initResources();
  EXPECT_EQ(f.driver.liveVertexBuffers, 2);
  // An assertion, since the code below dereferences this material.
  ASSERT_TRUE(f.context.overrideMaterial);
  EXPECT_TRUE(f.context.coordMaterial && f.context.fogVolumeMaterial && f.context.spotDepthMaterial);
  EXPECT_TRUE(f.context.bloomStates.pixelShader);
  // With additive blending these factors give source x (1 - dest) + dest x source alpha. For
  // source 0.5, dest 0.5 and alpha 1 that is 0.25 + 0.5 = 0.75, so bright areas gain less than
  // dark ones.
  EXPECT_EQ(f.context.bloomStates.getSrcBlend(), Driver3D::kBlendInvDestColor);
  EXPECT_EQ(f.context.bloomStates.getDestBlend(), Driver3D::kBlendSrcAlpha);
  EXPECT_EQ(f.context.depthOnlyStates.colorWriteMask, 0u);
  EXPECT_EQ(f.context.secondPassStates.depthFunc, Driver3D::kCmpAlways);
  EXPECT_EQ(f.context.dynamicVBPool.getCapacity(), 100000u);
  // The override material writes black.
  const Engine::CMaterialDesc& black = f.context.overrideMaterial->getDesc(f.context);
  EXPECT_TRUE(black.diffuse);
  f.context.release();
  EXPECT_EQ(f.driver.liveVertexBuffers, 0);
  EXPECT_FALSE(f.context.overrideMaterial);
  EXPECT_FALSE(f.context.spotDepthMaterial);
}

TEST(RenderContextTest, DepthRangeNeedsAFrustumAndSplitsTheRange) {
  CContextFixture f;
  // The fixture leaves the camera null, and setDepthRange must refuse that instead of reading
  // through it.
  EXPECT_THROW(f.context.setDepthRange(), std::runtime_error);
  Engine::CFrustum frustum;
  f.context.camera = &frustum;
  f.context.setDepthRange();
  EXPECT_EQ(f.driver.depthRange[0], 0.0f);
  EXPECT_EQ(f.driver.depthRange[1], 0.9f);
  f.context.inSky = true;
  f.context.setDepthRange();
  // The sky gets the rest of the range, from the split at 0.9 up to 1, so its depths lie behind
  // those of the scene.
  EXPECT_EQ(f.driver.depthRange[0], 0.9f);
  EXPECT_EQ(f.driver.depthRange[1], 1.0f);
  // One projection for each of the two successful calls; the call that threw must not have set
  // any.
  EXPECT_EQ(f.driver.callsStartingWith("setInfinitePerspective").size(), 2u);
}

TEST(RenderContextTest, ShadowMode2NeedsFloatTargetsPixelShader2AndModelLevel1) {
  CContextFixture f;
  struct {
    bool fp16;
    uint32_t psMajor;
    int level;
    bool expected;
  } const cases[] = {{true, 2, 1, true}, {false, 2, 1, false}, {true, 1, 1, false}, {true, 3, 0, false}};
  // Both targets exist before the loop, so inside it the capabilities and the level alone decide
  // the answer.
  f.context.viewSpaceCoordTarget =
      f.driver.createRenderTarget2D(Driver3D::CTexture::ColorBufferFP16, 8, 8, "view_space_coord_tex");
  f.context.visibilityBuffer = f.driver.createRenderTarget2D(Driver3D::CTexture::ColorBuffer, 8, 8, "vbuffer");
  for (const auto& c : cases) {
    f.driver.caps.renderable[Driver3D::CTexture::ColorBufferFP16] = c.fp16;
    f.driver.caps.psMajor = c.psMajor;
    f.context.shaderModel = c.level;
    EXPECT_EQ(f.context.supportsShadowMode2(), c.expected);
    EXPECT_EQ(f.context.deviceDrawsShadowMode2(), c.expected);
  }
  // Without either target the passes would bind nothing.
  f.context.visibilityBuffer = nullptr;
  EXPECT_FALSE(f.context.supportsShadowMode2());
  // The device question does not need them: it decides whether to make them.
  f.driver.caps.renderable[Driver3D::CTexture::ColorBufferFP16] = true;
  f.driver.caps.psMajor = 2;
  f.context.shaderModel = 1;
  EXPECT_TRUE(f.context.deviceDrawsShadowMode2());
}

// The bloom tests share a context whose pool already has its driver. The destructor's body runs
// before the fixture base is destroyed, so release still finds both the driver and the context
// alive.
class BloomTest : public ::testing::Test, public CContextFixture {
 protected:
  BloomTest() {
    driver.realCompile = false;
    driver.util3D.setup(driver);
    context.renderTargetPool.setDriver(&driver);
    context.initResources();
  }
  ~BloomTest() override { context.release(); }
  // Counts the pool's targets including those handed back, so an unchanged count after another
  // bloom shows reuse.
  size_t targetsMade() {
    std::vector<Driver3D::CTexture*> all;
    context.renderTargetPool.getAllTargets(all);
    return all.size();
  }
};

TEST_F(BloomTest, NothingHappensWithoutStrengthOrScale) {
  // The first round has strength 0 with scale 1, the second strength 1 with scale 0. Either zero
  // alone must stop the filter before it touches the driver or the pool.
  for (float strength : {0.0f, 1.0f}) {
    Engine::TBloomParams p;
    p.strength = strength;
    p.scale = strength == 0.0f ? 1.0f : 0.0f;
    // Drops whatever the setup recorded, so an empty list speaks for the filter alone.
    driver.calls.clear();
    context.bloomFilter(p);
    EXPECT_TRUE(driver.calls.empty());
    EXPECT_EQ(targetsMade(), 0u);
  }
}

TEST_F(BloomTest, ThresholdAndTintAreClampedAndTargetsGoBack) {
  Engine::TBloomParams p;
  p.size = 64;
  // Above the upper limit of 1, so the bias becomes -1 and is uploaded as -1 / 8 = -0.125.
  p.threshold = 1.5f;
  // NaN has to end up as 0. The composite's second value is then -2 x 0 / 4, a negative zero that
  // prints as -0.
  p.tint = std::nanf("");
  p.strength = 2.0f;
  p.mix = 0.75f;
  driver.calls.clear();
  context.bloomFilter(p);
  // The first blur's bias is minus the clamped threshold (constant 1 holds
  // scale / 8 and bias / 8); the composite gets (strength/4, -strength x tint/4, mix).
  EXPECT_EQ(driver.callsStartingWith("setPixelShaderConstant(1,0.125,-0.125").size(), 1u)
      << ::testing::PrintToString(driver.callsStartingWith("setPixelShaderConstant"));
  // Strength 2 arrives as 2 / 4 = 0.5, and mix passes through unchanged.
  EXPECT_EQ(driver.callsStartingWith("setPixelShaderConstant(0,0.5,-0,0.75").size(), 1u)
      << ::testing::PrintToString(driver.callsStartingWith("setPixelShaderConstant"));
  EXPECT_EQ(targetsMade(), 3u);
  // All three are free again: the next bloom makes none.
  context.bloomFilter(p);
  EXPECT_EQ(targetsMade(), 3u);
  // Sizes other than powers of two from 2 to 1024 are refused.
  for (uint32_t size : {0u, 1u, 3u, 100u, 2048u}) {
    p.size = size;
    EXPECT_THROW(context.bloomFilter(p), std::invalid_argument) << size;
  }
}

TEST(EngineVertexProgramsTest, TextsAndCreationOrder) {
  EXPECT_EQ(Engine::positionVertexShader().text, "\tvs.1.1\n\tdcl_position v0\n\tm4x4   oPos, v0, c[0]\n");
  // Only the texture coordinate part is compared: x comes straight from a constant, y from the dot
  // product of another constant with the input v0.
  EXPECT_NE(Engine::positionRampVertexShader().text.find("mov    oT0.x, c[5].x\n\tdp4    oT0.y, c[4], v0"),
            std::string::npos);
  // Notes the pointers handed to the driver in order, in place of creating anything.
  struct CCreateLog : SLTest::CProgramDriver {
    std::vector<Driver3D::CVertexShader*> made;
    void createVertexShader(Driver3D::CVertexShader* s) override { made.push_back(s); }
  } driver;
  Engine::createSharedVertexShaders(driver);
  // Asserted because the next lines index the list.
  ASSERT_EQ(driver.made.size(), 2u);
  // Addresses are compared, so the accessor must return the same shared object that was given to
  // the driver.
  EXPECT_EQ(driver.made[0], &Engine::positionVertexShader());
  EXPECT_EQ(driver.made[1], &Engine::positionRampVertexShader());
}

TEST(RenderParamsTest, ValuesIdentifiersAndClones) {
  SL::CShadingContext c;
  c.modelView = Util::CMatrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  c.modelMatrix = Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(0, 0, 5));
  c.volumeFogGradient = Util::CVector4(0, 0, 2, 1);
  c.spotFarPlaneDistance = 4;
  SL::CShaderParamModelView3x4 mv;
  SL::CShaderParamLocalVolumeFogGradient fog;
  SL::CShaderParamInvSpotFarPlaneDist spot;
  // The first twelve of the sixteen values, in the order they were passed in; 13 to 16 are
  // dropped.
  expectFloatsOf(mv, c, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // The gradient is carried into model space. The rotation is the identity, so x, y and z stay,
  // and only w takes up the translation.
  expectFloatsOf(fog, c, {0, 0, 2, 11});  // 2 x 5 + 1
  // The reciprocal of the distance: 1 / 4 = 0.25.
  expectFloatsOf(spot, c, {0.25f, 0, 0, 0});
  // A zero distance must give 0, not the infinity a plain division would produce.
  c.spotFarPlaneDistance = 0;
  expectFloatsOf(spot, c, {0, 0, 0, 0});
  EXPECT_EQ(mv.getTypeId().high, 0x6AAA4DE3u);
  EXPECT_EQ(mv.getClassName(), "CShaderParamModelView3x4");
  // The clone equals its source but not a parameter of another class.
  Util::CSmartPtr<SL::CShaderParam> clone = fog.clone();
  EXPECT_TRUE(clone->isEqual(fog));
  EXPECT_FALSE(clone->isEqual(spot));
}

}  // namespace
