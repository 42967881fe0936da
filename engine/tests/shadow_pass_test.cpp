// The shadow-volume passes against a recording driver: which ranges are
// drawn with which blocks, once per caster and frame.
#include <gtest/gtest.h>

#include "engine/frustum.h"
#include "engine/shadow_volume_pass.h"
#include "mesh_fixtures.h"
#include "test_nodes.h"
#include "util/memory_files.h"

namespace {

using namespace EngineTest;
using Driver3D::CRenderStates;

class CStateLogDriver : public MeshTest::CTraceDriver {
 public:
  void setRenderStates(const CRenderStates& states) override {
    CTraceDriver::setRenderStates(states);
    log.push_back(states);
  }
  std::vector<CRenderStates> log;
};

// A caster whose silhouette is two edges and one cap triangle; its own
// vertices start at base vertex 7.
class CCaster : public CBoxInstance {
 public:
  bool canCastShadow() const override { return true; }
  void computeSilhouette(int mode, Engine::CSceneRenderContext&, const CVector&,
                         std::vector<Engine::TSilhouetteEdge>& edges, std::vector<uint16_t>& caps) override {
    ++computed;
    lastMode = mode;
    edges = {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}};
    caps = {0, 1, 2};
  }
  void bindVertexBuffer(Engine::CSceneRenderContext&, uint32_t& baseVertex) override { baseVertex = 7; }
  int computed = 0, lastMode = -1;
};

struct ShadowPass : ::testing::Test {
  ~ShadowPass() override {
    delete volumeVertices;
    delete volumeIndices;
  }
  ShadowPass() {
    light = scene.add(new CTestLight("light", 10.0f));
    caster = scene.add(new CCaster);
    scene.update();
    context.driver = &driver;
    context.camera = &camera;
    caster->refreshLights(context);
    link = caster->getLightLinks();
    link->lightPosition = CVector(0, 5, 0);
    shadowLight.worldPosition = CVector(0, 5, 0);
    shadowLight.sourceRadius = 0.5f;
    shadowLight.buffers = &buffers;
  }
  CTestScene scene;
  CStateLogDriver driver;
  Engine::CFrustum camera;
  Engine::CSceneRenderContext context;
  CTestLight* light;
  CCaster* caster;
  Engine::CLightInfo* link;
  Driver3D::IVertexBuffer* volumeVertices = nullptr;
  Driver3D::IIndexBuffer* volumeIndices = nullptr;
  Engine::CShadowVolumeBuffers buffers{volumeVertices, volumeIndices};
  Engine::TShadowLight shadowLight;
  const Engine::TScreenRect whole{0, 0, 1, 1};
};

TEST_F(ShadowPass, StencilVolumesDrawSidesFarAndNearCapsWithBothCountingBlocks) {
  ASSERT_NE(link, nullptr);
  Engine::stencilShadowPass(context, whole, shadowLight, {link});
  EXPECT_EQ(caster->computed, 1);
  EXPECT_EQ(caster->lastMode, 1);  // caps in the instance's own vertices
  EXPECT_TRUE(link->silhouetteValid);
  EXPECT_EQ(driver.indexedDraws(), (std::vector<std::string>{"list 0,4,0", "list 0,4,0", "list 12,1,7", "list 12,1,7",
                                                             "list 12,1,7", "list 12,1,7"}));
  ASSERT_FALSE(driver.drawnIndices.empty());
  EXPECT_EQ(driver.drawnIndices[0].indices, (std::vector<uint16_t>{2, 1, 0, 2, 3, 1, 6, 5, 4, 6, 7, 5}));

  // Sides: increment culling counter-clockwise faces, decrement culling
  // clockwise ones; far caps the other way round; near caps as the sides.
  ASSERT_EQ(driver.log.size(), 6u);
  const uint32_t ccw = Driver3D::kCullCounterClockwise, cw = Driver3D::kCullClockwise;
  const uint32_t expectedCull[6] = {ccw, cw, cw, ccw, ccw, cw};
  for (size_t i = 0; i < 6; ++i) {
    const CRenderStates& s = driver.log[i];
    EXPECT_EQ(s.cullMode, expectedCull[i]) << i;
    EXPECT_EQ(s.stencilDepthFail, uint32_t(i % 2 == 0 ? Driver3D::kStencilIncr : Driver3D::kStencilDecr)) << i;
    EXPECT_TRUE(s.isStencilEnabled());
    EXPECT_EQ(s.colorWriteMask, 0u);
    EXPECT_FALSE(s.isDepthWriteEnabled());
    EXPECT_EQ(s.depthFunc, uint32_t(Driver3D::kCmpLess));
  }

  // The silhouette is this frame's: a second region does not rebuild it.
  Engine::stencilShadowPass(context, whole, shadowLight, {link});
  EXPECT_EQ(caster->computed, 1);
  // An empty region draws nothing.
  driver.calls.clear();
  Engine::stencilShadowPass(context, Engine::TScreenRect{0.5f, 0.5f, 0, 0.2f}, shadowLight, {link});
  EXPECT_TRUE(driver.indexedDraws().empty());
}

TEST_F(ShadowPass, CoverageCountsIntoTheVisibilityBufferThenShadesOneWedgePerEdge) {
  // The programs are read through the program's file access.
  static const std::vector<uint8_t> vertexText{'v', 's', '.', '1', '.', '1'}, pixelText{'p', 's', '_', '2', '_', '0'};
  Util::registerMemoryFile("light_spheric_coverage.vs", &vertexText);
  Util::registerMemoryFile("light_spheric_coverage.ps", &pixelText);
  // Without the coordinate target or the visibility buffer nothing is drawn.
  Engine::coverageShadowPass(context, whole, shadowLight, {link}, true);
  EXPECT_TRUE(driver.indexedDraws().empty());

  Util::CSmartPtr<Driver3D::CTexture> coords(
      driver.createRenderTarget2D(Driver3D::CTexture::ColorBufferFP16, 64, 64, "view_space_coord_tex"));
  Util::CSmartPtr<Driver3D::CTexture> vbuffer(
      driver.createRenderTarget2D(Driver3D::CTexture::ColorBuffer, 64, 64, "vbuffer"));
  context.viewSpaceCoordTarget = coords;
  context.visibilityBuffer = vbuffer;
  driver.log.clear();
  Engine::coverageShadowPass(context, whole, shadowLight, {link}, true);
  EXPECT_EQ(driver.callsStartingWith("clear").size(), 1u);
  // Six volume draws counting (add, then reverse-subtract), then per run and
  // edge three wedge draws of 14 triangles.
  const std::vector<std::string> draws = driver.indexedDraws();
  ASSERT_EQ(draws.size(), 6u + 2 * 2 * 3);
  EXPECT_EQ(draws[6], "list 0,14,0");
  EXPECT_EQ(draws[9], "list 42,14,9");
  EXPECT_EQ(driver.log[0].getBlendOp(), uint32_t(Driver3D::kBlendOpAdd));
  EXPECT_EQ(driver.log[1].getBlendOp(), uint32_t(Driver3D::kBlendOpRevSubtract));
  EXPECT_EQ(driver.log[0].depthFunc, uint32_t(Driver3D::kCmpGreaterEqual));
  EXPECT_EQ(driver.log[0].textureFactor, Util::CRGBA(3, 3, 3, 3));
  // Run 0 subtracts: mark (decrement, zero), mark (increment), shade where
  // the stencil is 1; run 1 adds.
  const CRenderStates& shade0 = driver.log[6 + 2];
  EXPECT_EQ(shade0.getBlendOp(), uint32_t(Driver3D::kBlendOpRevSubtract));
  EXPECT_EQ(shade0.stencilFunc, uint32_t(Driver3D::kCmpEqual));
  EXPECT_EQ(shade0.stencilRef, 1);
  EXPECT_EQ(shade0.colorWriteMask, 15u);
  EXPECT_NE(shade0.pixelShader, nullptr);
  EXPECT_EQ(driver.log[6].stencilPass, uint32_t(Driver3D::kStencilZero));
  EXPECT_EQ(driver.log[6].colorWriteMask, 0u);
  EXPECT_EQ(driver.log[6 + 6 + 2].getBlendOp(), uint32_t(Driver3D::kBlendOpAdd));

  // A source radius of 0 leaves the wedges out (no infinite constant).
  shadowLight.sourceRadius = 0;
  driver.calls.clear();
  Engine::coverageShadowPass(context, whole, shadowLight, {link}, false);
  EXPECT_EQ(driver.indexedDraws().size(), 6u);
  EXPECT_TRUE(driver.callsStartingWith("clear").empty());
}

}  // namespace
