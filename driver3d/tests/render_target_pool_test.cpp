#include <gtest/gtest.h>

#include "driver3d/render_target_pool.h"
#include "recording_driver.h"
#include "util/format.h"

using namespace Driver3D;
using Driver3DTest::CFakeRenderTarget2D;
using Driver3DTest::CFakeRenderTargetCube;
using Driver3DTest::CRecordingDriver;

namespace {

class RenderTargetPool : public testing::Test {
 protected:
  RenderTargetPool() { pool.setDriver(&driver); }
  CRecordingDriver driver;
  CRenderTargetPool pool;
};

TEST_F(RenderTargetPool, SeventeenthTargetOfAClassIsRefused) {
  std::vector<CTexture*> targets;
  for (int i = 0; i < 17; ++i) targets.push_back(pool.allocPow2RT2D(CTexture::ColorBuffer, 256));
  for (int i = 0; i < 16; ++i) {
    ASSERT_NE(targets[i], nullptr);
    for (int j = 0; j < i; ++j) EXPECT_NE(targets[i], targets[j]);
  }
  EXPECT_EQ(targets[16], nullptr);
  EXPECT_EQ(driver.callsStartingWith("createRenderTarget2D(1,256,256,'')").size(), 16u);
  // Other classes are unaffected.
  EXPECT_NE(pool.allocPow2RT2D(CTexture::ColorBuffer, 128), nullptr);
  EXPECT_NE(pool.allocPow2RT2D(CTexture::ColorBufferFP16, 256), nullptr);
}

TEST_F(RenderTargetPool, FreedTargetIsReusedWithClampAndLinear) {
  CTexture* a = pool.allocPow2RT2D(CTexture::ColorBuffer, 64);
  CTexture* b = pool.allocPow2RT2D(CTexture::ColorBuffer, 64);
  a->setAddressUV(kAddressWrap, kAddressMirror);
  a->setFilters(kFilterPoint, kFilterPoint, kFilterPoint);
  a->filtersChanged = a->addressChanged = false;
  EXPECT_TRUE(pool.free(a));
  EXPECT_EQ(a->addressU, kAddressClamp);
  EXPECT_EQ(a->addressV, kAddressClamp);
  EXPECT_EQ(a->minFilter, kFilterLinear);
  EXPECT_EQ(a->magFilter, kFilterLinear);
  EXPECT_EQ(a->mipFilter, kFilterLinear);
  EXPECT_TRUE(a->filtersChanged);
  EXPECT_TRUE(a->addressChanged);
  driver.calls.clear();
  EXPECT_EQ(pool.allocPow2RT2D(CTexture::ColorBuffer, 64), a);  // first free entry in list order
  EXPECT_TRUE(driver.calls.empty());
  EXPECT_TRUE(pool.free(b));
  EXPECT_FALSE(pool.free(b));  // twice: logged, refused
}

TEST_F(RenderTargetPool, FreeOfForeignOrNullTexturesIsRefused) {
  Util::CSmartPtr<CTexture> foreign(new CFakeRenderTarget2D(CTexture::ColorBuffer, 64, 64));
  EXPECT_FALSE(pool.free(foreign.get()));
  EXPECT_FALSE(pool.free(nullptr));
}

TEST_F(RenderTargetPool, CubeTargetsAreClampedAndFreedToTheirList) {
  CTexture* cube = pool.allocPow2RTCubic(CTexture::ColorBuffer, 128);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(driver.calls.back(), "createRenderTargetCube(1,128,'')");
  EXPECT_EQ(cube->addressU, kAddressClamp);
  EXPECT_EQ(cube->addressV, kAddressClamp);
  EXPECT_EQ(cube->addressW, kAddressClamp);
  EXPECT_TRUE(cube->addressChanged);
  EXPECT_TRUE(pool.free(cube));
  EXPECT_EQ(pool.allocPow2RTCubic(CTexture::ColorBuffer, 128), cube);
  // A cube and a 2D target of one size are different classes.
  EXPECT_NE(pool.allocPow2RT2D(CTexture::ColorBuffer, 128), cube);
}

TEST_F(RenderTargetPool, ScreenSizedTargetsFollowTheScreen) {
  pool.setScreenSize(800, 600);
  CTexture* target = pool.allocScreenSizedRT(CTexture::ColorBuffer);
  EXPECT_EQ(driver.calls.back(), "createRenderTarget2D(1,800,600,'')");
  CTexture* other = pool.allocScreenSizedRT(CTexture::ColorBuffer);
  pool.free(other);
  pool.setScreenSize(0, 0);
  EXPECT_EQ(pool.getScreenWidth(), 0);
  EXPECT_EQ(pool.getScreenHeight(), 0);
  for (CTexture* t : {target, other}) {
    auto* fake = static_cast<CFakeRenderTarget2D*>(t);
    EXPECT_EQ(fake->width, 1u);
    EXPECT_EQ(fake->height, 1u);
    EXPECT_EQ(fake->resizes, 1);
  }
  EXPECT_TRUE(pool.free(target));
}

TEST_F(RenderTargetPool, PixelShader14SubstitutesSquarePowerOfTwoTargets) {
  driver.caps.psMajor = 1;
  driver.caps.psMinor = 4;
  struct TCase {
    int32_t width, height;
    uint32_t size;
  };
  for (const TCase& c : {TCase{800, 600, 512}, TCase{1024, 768, 512}, TCase{640, 200, 128}, TCase{3, 2, 1}}) {
    pool.setScreenSize(c.width, c.height);
    CTexture* target = pool.allocScreenSizedRT(CTexture::ColorBuffer);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(driver.calls.back(), Util::format("createRenderTarget2D(1,%u,%u,'')", c.size, c.size));
    // The substitute lives in (and goes back to) the power-of-two list.
    EXPECT_TRUE(pool.free(target));
    EXPECT_EQ(pool.allocPow2RT2D(CTexture::ColorBuffer, c.size), target);
    pool.free(target);
  }
}

TEST_F(RenderTargetPool, RefusedCreationAddsNothing) {
  driver.refuseRenderTargets = true;
  EXPECT_EQ(pool.allocPow2RT2D(CTexture::ColorBuffer, 32), nullptr);
  EXPECT_EQ(pool.allocPow2RTCubic(CTexture::ColorBuffer, 32), nullptr);
  std::vector<CTexture*> all;
  pool.getAllTargets(all);
  EXPECT_TRUE(all.empty());
}

TEST_F(RenderTargetPool, BadSizesAreRefused) {
  for (uint32_t size : {0u, 3u, 100u, 4096u}) {
    EXPECT_EQ(pool.allocPow2RT2D(CTexture::ColorBuffer, size), nullptr) << size;
    EXPECT_EQ(pool.allocPow2RTCubic(CTexture::ColorBuffer, size), nullptr) << size;
  }
  EXPECT_EQ(pool.allocPow2RT2D(CTexture::kNumBufferTypes, 64), nullptr);
  EXPECT_TRUE(driver.calls.empty());
  EXPECT_NE(pool.allocPow2RT2D(CTexture::ColorBuffer, 2048), nullptr);
  EXPECT_NE(pool.allocPow2RT2D(CTexture::ColorBuffer, 1), nullptr);
}

TEST_F(RenderTargetPool, ReserveLeavesFreeTargets) {
  pool.reservePow2RT2D(CTexture::DepthStencilBuffer, 512, 3);
  EXPECT_EQ(driver.callsStartingWith("createRenderTarget2D").size(), 3u);
  driver.calls.clear();
  for (int i = 0; i < 3; ++i) EXPECT_NE(pool.allocPow2RT2D(CTexture::DepthStencilBuffer, 512), nullptr);
  EXPECT_TRUE(driver.calls.empty());
  pool.reservePow2RTCubic(CTexture::ColorBuffer, 16, 2);
  pool.setScreenSize(320, 240);
  pool.reserveScreenSizedRT(CTexture::ColorBuffer, 40);  // at most 16
  EXPECT_EQ(driver.callsStartingWith("createRenderTargetCube").size(), 2u);
  EXPECT_EQ(driver.callsStartingWith("createRenderTarget2D(1,320,240").size(), 16u);
}

TEST_F(RenderTargetPool, GetAllTargetsInListOrder) {
  CTexture* big = pool.allocPow2RT2D(CTexture::ColorBuffer, 1024);
  CTexture* cube = pool.allocPow2RTCubic(CTexture::ColorBuffer, 4);
  CTexture* small = pool.allocPow2RT2D(CTexture::ColorBuffer, 4);
  CTexture* depth = pool.allocPow2RT2D(CTexture::DepthStencilBuffer, 1024);
  pool.setScreenSize(10, 10);
  CTexture* screen = pool.allocScreenSizedRT(CTexture::ColorBuffer);
  std::vector<CTexture*> all = {nullptr};
  pool.getAllTargets(all);
  EXPECT_EQ(all, (std::vector<CTexture*>{depth, screen, small, cube, big}));
}

TEST_F(RenderTargetPool, ReleaseAllDestroysTargetsNobodyHolds) {
  const int before = CFakeRenderTarget2D::alive;
  pool.setScreenSize(64, 64);
  pool.allocPow2RT2D(CTexture::ColorBuffer, 8);
  Util::CSmartPtr<CTexture> kept(pool.allocScreenSizedRT(CTexture::ColorBuffer));
  EXPECT_EQ(CFakeRenderTarget2D::alive, before + 2);
  pool.releaseAll();
  EXPECT_EQ(CFakeRenderTarget2D::alive, before + 1);
  EXPECT_EQ(pool.getScreenWidth(), -1);
  std::vector<CTexture*> all;
  pool.getAllTargets(all);
  EXPECT_TRUE(all.empty());
  // The driver is forgotten: nothing more is made.
  EXPECT_EQ(pool.allocPow2RT2D(CTexture::ColorBuffer, 8), nullptr);
}

TEST(RenderTargetPoolDriver, ReleaseAllWithTheDriverGoneOnlyForgetsTheScreenSize) {
  CRenderTargetPool pool;
  {
    CRecordingDriver driver;
    pool.setDriver(&driver);
    pool.setScreenSize(32, 32);
    pool.allocScreenSizedRT(CTexture::ColorBuffer);
  }
  pool.releaseAll();
  EXPECT_EQ(pool.getScreenWidth(), -1);
  std::vector<CTexture*> all;
  pool.getAllTargets(all);
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(pool.allocScreenSizedRT(CTexture::ColorBuffer), nullptr);  // no driver to make one
}

TEST(RenderTargetPoolDriver, DestructionReleasesTheTargets) {
  const int before = CFakeRenderTarget2D::alive;
  CRecordingDriver driver;
  {
    CRenderTargetPool pool;
    pool.setDriver(&driver);
    pool.allocPow2RT2D(CTexture::ColorBuffer, 2);
    pool.allocPow2RT2D(CTexture::ColorBuffer, 2);
  }
  EXPECT_EQ(CFakeRenderTarget2D::alive, before);
}

TEST_F(RenderTargetPool, PooledHolderGivesItsTargetBack) {
  CTexture* first;
  {
    CPooledRenderTarget holder(&pool, pool.allocPow2RT2D(CTexture::ColorBuffer, 32));
    first = holder.get();
    CTexture* second = pool.allocPow2RT2D(CTexture::ColorBuffer, 32);
    holder.reset(second);  // first goes back
    EXPECT_EQ(pool.allocPow2RT2D(CTexture::ColorBuffer, 32), first);
    pool.free(first);
    holder.release();
    EXPECT_EQ(holder.get(), nullptr);
    EXPECT_EQ(pool.allocPow2RT2D(CTexture::ColorBuffer, 32), first);
    holder.reset(first);
  }
  // Destroying the holder gave first back.
  EXPECT_EQ(pool.allocPow2RT2D(CTexture::ColorBuffer, 32), first);
}

}  // namespace
