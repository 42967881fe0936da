/*
 * Checks the 2D drawing helpers and the save-and-restore of view state against a driver that
 * records its calls as text. A drawing test makes one util call, then compares the recorded calls,
 * including their order, with an expected list, and the floats written into the vertex buffer with
 * positions worked out by hand. Set-up must come before drawing; the fixture does it and clears
 * the record, while the set-up tests use a driver of their own. The view state tests change the
 * driver's state, open and close 2D sections, and check that the earlier values return innermost
 * first.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "driver3d/texture_kinds.h"
#include "driver3d/util3d.h"
#include "recording_driver.h"

using namespace Driver3D;
using Driver3DTest::CFakeVertexBuffer;
using Driver3DTest::CRecordingDriver;

namespace {

// Naming the type allows expected lists to be written in braces. Inside the test macros they need
// an extra pair of parentheses, or the preprocessor would split them at the commas.
typedef std::vector<std::string> TCalls;

class Util3D : public testing::Test {
 protected:
  Util3D() {
    util.setup(driver);
    // Drops the calls made by set-up, so that a test can compare the whole list with what its own
    // call produced.
    driver.calls.clear();
  }
  CFakeVertexBuffer& buffer(IVertexBuffer* b) { return *static_cast<CFakeVertexBuffer*>(b); }
  // The floats written by the last dynamic lock of b.
  std::vector<float> written(IVertexBuffer* b) { return buffer(b).lastFloats(); }

  CRecordingDriver driver;
  // Members are initialized in the order of declaration, so this must stay below driver, whose
  // helper object it refers to.
  CUtil3D& util = driver.util3D;
};

TEST(Util3DSetup, CreatesThreeStreamedBuffersAndTheFilterBlocks) {
  CRecordingDriver driver;
  driver.util3D.setup(driver);
  // The order fixes the names seen in the other tests: vb1 holds plain positions, vb2 textured
  // vertices and vb3 the five-tap vertices.
  EXPECT_EQ(driver.calls, (TCalls{"createVertexBuffer(0x1,0,3)", "createVertexBuffer(0x800081,0,3)",
                                  "createVertexBuffer(0x280aa81,0,3)"}));
  for (const CRenderStates* block : {&driver.util3D.getAverageStates(), &driver.util3D.getScaleBiasStates()}) {
    ASSERT_TRUE(block->pixelShader);
    EXPECT_FALSE(block->pixelShader->fromFile);
    EXPECT_EQ(block->cullMode, kCullNone);
    EXPECT_EQ(block->depthFunc, kCmpAlways);
    EXPECT_FALSE(block->isDepthTestEnabled());
    EXPECT_FALSE(block->isDepthWriteEnabled());
    EXPECT_EQ(block->stages[0], CRenderStates().stages[0]);
  }
  // The searched line is 19 characters long, so finding its last occurrence at size - 19 means
  // that the program ends with it.
  EXPECT_EQ(driver.util3D.getAverageStates().pixelShader->text.rfind("mul     r0, c0, r0\n"),
            driver.util3D.getAverageStates().pixelShader->text.size() - 19);
  EXPECT_NE(driver.util3D.getScaleBiasStates().pixelShader->text.find("phase\n"), std::string::npos);
  // Set-up again replaces the buffers.
  driver.util3D.setup(driver);
  // Still 3 and not 6: the second set-up has to give back the first set of buffers.
  EXPECT_EQ(driver.liveVertexBuffers, 3);
  driver.util3D.release();
  EXPECT_EQ(driver.liveVertexBuffers, 0);
}

TEST(Util3DSetup, RefusedBufferThrowsAndLeavesNothing) {
  CRecordingDriver driver;
  driver.refuseVertexBuffers = true;
  try {
    driver.util3D.setup(driver);
    // Reached if set-up returns normally, so a missing exception fails the test. The try block is
    // there to check the message too.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Couldn't create CUtil3D vertex buffer(s)");
  }
  EXPECT_EQ(driver.util3D.getPositionBuffer(), nullptr);
  driver.calls.clear();
  driver.util3D.drawRect(0, 0, 1, 1);  // no driver: nothing happens
  EXPECT_TRUE(driver.calls.empty());
}

TEST_F(Util3D, DrawRect) {
  // The arguments are left, top, width and height: the right side is 1 + 10 = 11 and the bottom 2
  // + 20 = 22. The strip goes right top, right bottom, left top, left bottom, all at depth 0.1.
  util.drawRect(1, 2, 10, 20);
  EXPECT_EQ(driver.calls, (TCalls{"vb1.lockDynamic(4)", "vb1.unlock", "setVertexShader(null)", "setVertexBuffer(vb1)",
                                  "drawTriangleStrip(0,2)"}));
  EXPECT_EQ(written(util.getPositionBuffer()),
            (std::vector<float>{11, 2, 0.1f, 11, 22, 0.1f, 1, 2, 0.1f, 1, 22, 0.1f}));
}

TEST_F(Util3D, DrawTexturedRectKeepsTheShaderAndStates) {
  // The last four arguments are left u, right u, top v and bottom v. The first vertex, right top,
  // therefore carries (0.75, 0.1).
  util.drawTexturedRect(0, 0, 2, 4, 0.25f, 0.75f, 0.1f, 0.9f);
  EXPECT_EQ(driver.calls,
            (TCalls{"vb2.lockDynamic(4)", "vb2.unlock", "setVertexBuffer(vb2)", "drawTriangleStrip(0,2)"}));
  EXPECT_EQ(written(util.getTexturedBuffer()), (std::vector<float>{2, 0, 0.1f, 0.75f, 0.1f, 2, 4, 0.1f, 0.75f, 0.9f,
                                                                   0, 0, 0.1f, 0.25f, 0.1f, 0, 4, 0.1f, 0.25f, 0.9f}));
}

TEST_F(Util3D, RectOutlineDrawsFourDegenerateTrianglesInWireframe) {
  // Each side is a triangle A, B, A without area, whose wireframe is the line from A to B. Four
  // sides take 12 vertices.
  util.drawRectOutline(0, 0, 1, 1, Util::CRGBA(255, 0, 0, 255));
  EXPECT_EQ(driver.calls, (TCalls{"vb1.lockDynamic(12)", "vb1.unlock", "setVertexBuffer(vb1)", "setRenderStates",
                                  "setVertexShader(null)", "drawTriangles(0,4)"}));
  const float z = 0.1f;
  EXPECT_EQ(written(util.getPositionBuffer()), (std::vector<float>{0, 0, z, 1, 0, z, 0, 0, z,     // top
                                                                   1, 0, z, 1, 1, z, 1, 0, z,     // right
                                                                   1, 1, z, 0, 1, z, 1, 1, z,     // bottom
                                                                   0, 0, z, 0, 1, z, 0, 0, z}));  // left
  // The colour reaches the pixels through the texture factor, which stage 0 selects as its first
  // argument; the vertices carry positions alone. Culling is off because a triangle without area
  // has no front side.
  const CRenderStates& outline = driver.lastStates;
  EXPECT_EQ(outline.fillMode, kFillWireframe);
  EXPECT_EQ(outline.cullMode, kCullNone);
  EXPECT_EQ(outline.getColorArg1(0), kArgTextureFactor);
  EXPECT_EQ(outline.getColorOp(0), kOpSelectArg1);
  EXPECT_EQ(outline.textureFactor.value, 0xFFFF0000u);
}

TEST_F(Util3D, BoxEdgesRunAlongXThenYThenZ) {
  util.drawBox(Util::CAABBox(Util::CVector(0, 0, 0), Util::CVector(1, 2, 3)), Util::CRGBA(0, 255, 0, 255));
  EXPECT_EQ(driver.calls, (TCalls{"vb1.lockDynamic(36)", "vb1.unlock", "setVertexBuffer(vb1)", "setRenderStates",
                                  "setVertexShader(null)", "drawTriangles(0,12)"}));
  const std::vector<float> v = written(util.getPositionBuffer());
  ASSERT_EQ(v.size(), 108u);
  for (int edge = 0; edge < 12; ++edge) {
    // An edge is three vertices of three floats, so edge 3 starts at float 27 and the twelve edges
    // take 108.
    const float* a = &v[edge * 9];
    const float* b = a + 3;
    const int axis = edge / 4;  // 0 x, 1 y, 2 z
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(a[6 + c], a[c]);  // A, B, A
      if (c == axis)
        EXPECT_LT(a[c], b[c]);  // lower to higher
      else
        EXPECT_EQ(a[c], b[c]);
    }
  }
  // First edge along x at (y0, z0), fourth at (y1, z1).
  EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 6), (std::vector<float>{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(std::vector<float>(v.begin() + 27, v.begin() + 33), (std::vector<float>{0, 2, 3, 1, 2, 3}));
}

TEST_F(Util3D, EmptyBoxWritesZeroLengthEdges) {
  const Util::CVector p(5, 6, 7);
  util.drawBox(Util::CAABBox(p, p), Util::CRGBA(0, 0, 0, 255));
  const std::vector<float> v = written(util.getPositionBuffer());
  // With equal corners all 36 vertices must be that one point; the box is still written in full
  // and not skipped.
  for (size_t i = 0; i < v.size(); i += 3) EXPECT_EQ(Util::CVector(v[i], v[i + 1], v[i + 2]), p);
}

TEST_F(Util3D, DrawLine) {
  // Uses a real line primitive with two vertices, where the outline and the box use flat
  // triangles.
  util.drawLine(Util::CVector(1, 2, 3), Util::CVector(4, 5, 6), Util::CRGBA(0, 0, 255, 255));
  EXPECT_EQ(driver.calls, (TCalls{"vb1.lockDynamic(2)", "vb1.unlock", "setRenderStates", "setVertexShader(null)",
                                  "setVertexBuffer(vb1)", "drawLines(0,1)"}));
  EXPECT_EQ(written(util.getPositionBuffer()), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(driver.lastStates.fillMode, kFillWireframe);
}

TEST_F(Util3D, FiveTapAverage) {
  Util::CSmartPtr<CTexture> source(new CTexture2DBitmap), target(new CTexture2DBitmap);
  const int32_t xs[5] = {-2, -1, 0, 1, 2}, ys[5] = {0, 0, 0, 0, 0};
  // The third argument sets the tap spacing: 4 makes one step a quarter of the texture. Scale 1
  // and bias 0 select the averaging block and leave constant register 1 unset. Register 0 holds
  // the weight of a tap, 1 / 5.
  util.filterFiveTaps(source.get(), target.get(), 4, nullptr, xs, ys, 1.0f, 0.0f);
  EXPECT_EQ(driver.calls, (TCalls{"vb3.lockDynamic(6)", "vb3.unlock", "setRenderTarget(target,null,0)", "beginScene",
                                  "setVertexBuffer(vb3)", "setOrtho(1,1,1)", "setWorldMatrix", "setViewMatrix",
                                  "setVertexShader(null)", "setPixelShaderConstant(0,0.2,0.2,0.2,0.2)",
                                  "setRenderStates", "drawTriangles(0,2)", "endScene"}));
  // Vertex layout: position, then five (u, v) taps.
  const std::vector<float> v = written(util.getFiveTapBuffer());
  ASSERT_EQ(v.size(), 6u * 13);
  // Two triangles covering the unit square, which fills the target because the projection is set
  // to 1 x 1.
  const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 6; ++i) {
    const float* vertex = &v[i * 13];
    EXPECT_EQ(vertex[0], corners[i][0]);
    EXPECT_EQ(vertex[1], corners[i][1]);
    EXPECT_EQ(vertex[2], 0.5f);
    for (int t = 0; t < 5; ++t) {
      // For the corner at u = 1, tap 0 reads at 1 - 2 * 0.25 = 0.5. Taps may leave 0..1, as with
      // -0.5 at the left side, which is why the source is set to clamp.
      EXPECT_FLOAT_EQ(vertex[3 + 2 * t], corners[i][0] + xs[t] * 0.25f);
      EXPECT_FLOAT_EQ(vertex[4 + 2 * t], corners[i][1]);
    }
  }
  // The source is point-sampled and clamped; the average block samples it.
  EXPECT_EQ(source->addressU, kAddressClamp);
  EXPECT_EQ(source->addressV, kAddressClamp);
  EXPECT_EQ(source->minFilter, kFilterPoint);
  EXPECT_EQ(source->mipFilter, kFilterPoint);
  EXPECT_EQ(driver.lastStates.pixelShader, util.getAverageStates().pixelShader);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(driver.lastStates.textures[i], source);
  // The five taps read one source through stages 0 to 4; the next stage has to stay empty.
  EXPECT_FALSE(driver.lastStates.textures[5]);
  EXPECT_EQ(driver.world.t, Util::g_zeroVector);
  EXPECT_EQ(driver.world.m.m[0], 1.0f);
}

TEST_F(Util3D, FiveTapScaleBiasSetsRegisterOne) {
  Util::CSmartPtr<CTexture> source(new CTexture2DBitmap), target(new CTexture2DBitmap);
  const int32_t xs[5] = {0, 0, 0, 0, 0}, ys[5] = {-2, -1, 0, 1, 2};
  util.filterFiveTaps(source.get(), target.get(), 8, target.get(), xs, ys, 2.0f, -0.5f);
  // A scale other than 1 or a bias other than 0 brings in the second block and register 1. Both
  // values arrive as an eighth of the argument: 2 / 8 = 0.25 and -0.5 / 8 = -0.0625.
  EXPECT_EQ(driver.callsStartingWith("setPixelShaderConstant"),
            (TCalls{"setPixelShaderConstant(0,0.2,0.2,0.2,0.2)", "setPixelShaderConstant(1,0.25,-0.0625,0,0)"}));
  EXPECT_EQ(driver.callsStartingWith("setRenderTarget"), (TCalls{"setRenderTarget(target,depth,0)"}));
  EXPECT_EQ(driver.lastStates.pixelShader, util.getScaleBiasStates().pixelShader);
  const std::vector<float> v = written(util.getFiveTapBuffer());
  EXPECT_FLOAT_EQ(v[4], -0.25f);  // first vertex, tap 0: v = 0 - 2 / 8
}

TEST(ViewStateStack, NestedScopesRestoreInnerThenOuter) {
  CRecordingDriver driver;
  Util::CMatrix34 view3D = Util::g_identityMatrix34;
  view3D.t = Util::CVector(1, 2, 3);
  driver.view = view3D;
  const Util::CMatrix4 projection3D = driver.projection;
  driver.scissor[2] = 0.5f;
  driver.depthRange[0] = 0.25f;
  {
    CViewStateStack outer(driver, 640, 480, true);
    EXPECT_EQ(driver.calls, (TCalls{"setDepthRange(0,1)", "setOrtho(640,480,1)", "setViewMatrix"}));
    EXPECT_EQ(driver.view.t, Util::g_zeroVector);
    const Util::CMatrix4 projection2D = driver.projection;
    // Changed inside the outer section, so that the value the inner one must restore (0.75)
    // differs from the one the outer one must restore (0.5).
    driver.scissor[2] = 0.75f;
    {
      CViewStateStack inner(driver, 1, 1, false);
      // The first matrix element is 2 / width, so a view 1 wide gives 2.
      EXPECT_EQ(driver.projection.m[0], 2.0f);
    }
    // The outer 2D state comes back first.
    EXPECT_EQ(driver.projection.m[0], projection2D.m[0]);
    EXPECT_EQ(driver.scissor[2], 0.75f);
    EXPECT_EQ(driver.view.t, Util::g_zeroVector);
  }
  EXPECT_EQ(driver.projection.m[0], projection3D.m[0]);
  EXPECT_EQ(driver.view.t, view3D.t);
  EXPECT_EQ(driver.scissor[2], 0.5f);
  EXPECT_EQ(driver.depthRange[0], 0.25f);
  // The depth range is the last thing put back, with the near value set before the outer section
  // began.
  EXPECT_EQ(driver.calls.back(), "setDepthRange(0.25,1)");
}

TEST(ViewStateStack, ScopeRestoresWhenAnExceptionLeaves) {
  CRecordingDriver driver;
  driver.depthRange[0] = 0.5f;
  try {
    // Opening the section sets the depth range to start at 0. Unwinding runs the destructor before
    // the handler, so 0.5 has to be back by the time it is checked.
    CViewStateStack scope(driver, 2, 2, false);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(driver.depthRange[0], 0.5f);
}

TEST(ViewStateStack, DriverGoneBeforeTheScopeEnds) {
  auto* driver = new CRecordingDriver;
  // Both objects are on the heap so that the test can delete the driver first, the reverse of the
  // usual order.
  CViewStateStack* scope = new CViewStateStack(*driver, 2, 2, false);
  delete driver;
  delete scope;  // nothing to restore, no crash
}

}  // namespace

namespace {

TEST(ViewStateStack, OneStackForSeveralSections) {
  CRecordingDriver driver;
  driver.depthRange[0] = 0.25f;
  CViewStateStack stack;
  stack.begin2D(driver, 10, 10, false);
  stack.begin2D(driver, 20, 20, true);
  EXPECT_EQ(stack.getDepth(), 2u);
  stack.end2D();
  // 2 / 10 = 0.2 belongs to the section 10 wide; the one 20 wide, just ended, would give 0.1.
  EXPECT_EQ(driver.projection.m[0], 0.2f);  // the first section's view
  stack.end2D();
  // An end without a matching begin must neither lower the depth below 0 nor touch the driver.
  stack.end2D();  // nothing left: nothing happens
  EXPECT_EQ(stack.getDepth(), 0u);
  EXPECT_EQ(driver.depthRange[0], 0.25f);
  // The driver is declared before the stack and so is destroyed after it, which leaves it alive
  // for this last restore.
  stack.begin2D(driver, 4, 4, false);  // left open: the destructor ends it
}

}  // namespace
