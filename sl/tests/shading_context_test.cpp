#include "sl/shading_context.h"

#include <cmath>

#include "test_support.h"
#include "util/matrix.h"

namespace {

using SLTest::CMatrixDriver;

std::vector<float> rows(SL::CShadingContext& c, bool modelView) {
  std::vector<float> f;
  for (uint32_t i = 0; i < 4; ++i) {
    const Util::CVector4 r = modelView ? c.getNormalModelViewRow(i) : c.getNormalModelRow(i);
    f.insert(f.end(), {r.x, r.y, r.z, r.w});
  }
  return f;
}

struct ContextTest : ::testing::Test {
  ContextTest() { context.driver = &driver; }
  CMatrixDriver driver;
  SL::CShadingContext context;
};

TEST_F(ContextTest, MvpIsReadAgainAfterEveryWorldUpdate) {
  driver.mvp4 = SLTest::diagonal4(1, 2, 3, 4);
  context.updateWorldMatrix();
  EXPECT_EQ(context.getMVP(), driver.mvp4);
  EXPECT_EQ(context.getMVP(), driver.mvp4);
  EXPECT_EQ(driver.mvpReads, 1);
  // Same matrices, but an update still makes the next read go to the driver.
  context.updateWorldMatrix();
  context.getMVP();
  EXPECT_EQ(driver.mvpReads, 2);
  driver.mvp4 = SLTest::diagonal4(5, 6, 7, 8);
  EXPECT_EQ(context.getMVP(), SLTest::diagonal4(1, 2, 3, 4)) << "cached until the next update";
  context.updateWorldMatrix();
  EXPECT_EQ(context.getMVP(), driver.mvp4);
}

TEST_F(ContextTest, NormalRowsOfUniformScaleAreScaledByTheInverse) {
  driver.world4 = SLTest::diagonal4(2, 2, 2, 1);
  driver.world4(0, 3) = 7;  // translation plays no part
  context.updateWorldMatrix();
  SLTest::expectFloats({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1}, rows(context, false));
}

TEST_F(ContextTest, NormalRowsAreTheInverseTransposeAndTheViewRotationComesFirst) {
  // World: rotation about z by 90 degrees, then scale (1, 4, 1) along the
  // rotated axes; view: rotation about x by 90 degrees.
  const Util::CMatrix3 world3 =
      Util::CMatrix3::multiply(Util::zRotation3(float(M_PI / 2)), Util::CMatrix3(1, 0, 0, 0, 4, 0, 0, 0, 1));
  driver.world4 = Util::CMatrix4::fromMatrix34(Util::CMatrix34(world3, Util::CVector(1, 2, 3)));
  context.viewMatrix = Util::CMatrix34(Util::xRotation3(float(M_PI / 2)), Util::CVector(9, 9, 9));
  context.updateWorldMatrix();
  const Util::CMatrix3 n = world3.inverted().transposed();
  std::vector<float> expected;
  for (int r = 0; r < 3; ++r) expected.insert(expected.end(), {n(r, 0), n(r, 1), n(r, 2), 0.0f});
  expected.insert(expected.end(), {0, 0, 0, 1});
  SLTest::expectFloats(expected, rows(context, false));

  const Util::CMatrix3 mv = Util::CMatrix3::multiply(context.viewMatrix.m, n);
  expected.clear();
  for (int r = 0; r < 3; ++r) expected.insert(expected.end(), {mv(r, 0), mv(r, 1), mv(r, 2), 0.0f});
  expected.insert(expected.end(), {0, 0, 0, 1});
  SLTest::expectFloats(expected, rows(context, true));
}

TEST_F(ContextTest, DerivedRowsAreComputedOnceUntilTheWorldMatrixChanges) {
  driver.world4 = SLTest::diagonal4(1, 1, 1, 1);
  context.viewMatrix = Util::g_identityMatrix34;
  context.updateWorldMatrix();
  const std::vector<float> first = rows(context, true);
  // A changed view is not seen while the cached rows are current...
  context.viewMatrix = Util::CMatrix34(Util::CMatrix3(2, 0, 0, 0, 2, 0, 0, 0, 2), Util::g_zeroVector);
  driver.world4 = SLTest::diagonal4(4, 4, 4, 1);
  EXPECT_EQ(first, rows(context, true));
  EXPECT_EQ(rows(context, false)[0], 1.0f);
  // ...and the next world update recomputes both sets from the driver.
  context.updateWorldMatrix();
  EXPECT_EQ(rows(context, true)[0], 0.5f);
  EXPECT_EQ(rows(context, false)[0], 0.25f);
  EXPECT_EQ(driver.worldReads, 2);
}

TEST(ShadingContext, RowsBeyondThreeAndAMissingDriverReadNothing) {
  SL::CShadingContext context;
  context.updateWorldMatrix();  // no driver: nothing read, nothing broken
  EXPECT_EQ(context.getMVP(), Util::CMatrix4());
  EXPECT_EQ(context.getNormalModelRow(4), Util::CVector4());
  EXPECT_EQ(context.getNormalModelViewRow(0xFFFFFFFFu), Util::CVector4());
  {
    CMatrixDriver driver;
    context.driver = &driver;
  }
  context.updateWorldMatrix();  // the driver is gone: the observer reads null
  EXPECT_EQ(context.driver.get(), nullptr);
}

TEST(ShadingContext, ConstructorDefaults) {
  SL::CShadingContext c;
  EXPECT_EQ(c.backBufferWidth, 0u);
  EXPECT_EQ(c.time, 0.0);
  EXPECT_EQ(c.localTime, 0.0);
  EXPECT_EQ(c.spotFarPlaneDistance, 0.0f);
  EXPECT_TRUE(c.bones.empty());
  for (const auto& map : c.specularCubeMaps) EXPECT_FALSE(map);
  EXPECT_FALSE(c.shadowMap);
  EXPECT_FALSE(c.driver);
}

}  // namespace
