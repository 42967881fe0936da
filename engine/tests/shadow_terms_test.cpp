// The shadow-map term of the per-light shaders: how many samples each mode
// takes at each pixel shader model, and that every mode's shader compiles
// for its profile (the profile's registers and slots hold the kernel).
#include <gtest/gtest.h>

#include <set>

#include "engine/light_shaders.h"
#include "engine/light_shadows.h"
#include "engine/shadow_limits.h"
#include "engine/shadow_map_math.h"
#include "mesh_fixtures.h"
#include "render_test_support.h"
#include "sl/builders.h"
#include "sl/shader.h"
#include "sl/shader_texture.h"

namespace {

using namespace EngineTest;

void countShadowMapFetches(const SL::CNode* node, std::set<const SL::CNode*>& seen, int& fetches) {
  if (!node || !seen.insert(node).second) return;
  if (dynamic_cast<const SL::CShaderTextureShadowMap*>(node->texture.get())) ++fetches;
  for (const SL::CNodeInput& input : node->inputs) countShadowMapFetches(input.node.get(), seen, fetches);
}

struct ShadowTermTest : ::testing::Test, CContextFixture {
  ShadowTermTest() {
    material = new MeshTest::CTestMaterial;
    request.material = material.get();
    request.vertexFormat = meshFormat();
    request.spot = 0;
    driver.caps.depthTextures = true;
  }
  Util::CSmartPtr<MeshTest::CTestMaterial> material;
  Engine::TLightShaderRequest request;
};

TEST_F(ShadowTermTest, EveryShadowMapModeBuildsWithTheSamplesItsModelHolds) {
  for (int model : {0, 1})
    for (bool hardware : {false, true})
      for (int mode = 4; mode <= 8; ++mode) {
        SCOPED_TRACE(::testing::Message() << "model " << model << ", hardware " << hardware << ", mode " << mode);
        context.shaderModel = model;
        context.hardwareShadowMaps = hardware;
        request.shadowMode = mode;
        int fetches = 0;
        std::set<const SL::CNode*> seen;
        countShadowMapFetches(Engine::makeShadowTerm(context, request).get(), seen, fetches);
        const uint32_t samples =
            model == 0 ? 1u : std::min(Engine::samplesOfShadowMode(mode), Engine::TShadowLimits::kMaxShadowSamplesPS20);
        EXPECT_EQ(fetches, int(samples));
        SL::CShaderPtr shader;
        EXPECT_TRUE(Engine::buildLightShader(context, request, shader));
        auto* tree = dynamic_cast<SL::CShaderShadeTree*>(shader.get());
        if (!tree) continue;
        EXPECT_TRUE(tree->programs[SL::CShaderShadeTree::kMainNoFog].isPresent());
        // Model 1.4 draws in passes: the term alone into alpha first.
        EXPECT_EQ(tree->hasAlternateProgram(), model == 0);
      }
}

}  // namespace

namespace {

// A specular, normal-mapped, glossy material under a textured spot leaves
// room at model 2.0 for the largest colour-encoded kernel.
TEST_F(ShadowTermTest, RichMaterialFitsTheLargestKernel) {
  material->desc.diffuse = SL::constant(0.8f, 0.6f, 0.4f, 1);
  material->desc.specular_on = true;
  material->desc.specularity = 0.5f;
  material->desc.normal = SL::constant(0, 0, 1, 0);
  material->desc.gloss = SL::constant(0.5f, 0.5f, 0.5f, 1);
  request.spot = 1;
  context.hardwareShadowMaps = false;
  request.shadowMode = 8;
  SL::CShaderPtr shader;
  EXPECT_TRUE(Engine::buildLightShader(context, request, shader));
}

}  // namespace
