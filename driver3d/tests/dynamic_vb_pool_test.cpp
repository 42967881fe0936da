#include <gtest/gtest.h>

#include <stdexcept>

#include "driver3d/dynamic_vb_pool.h"
#include "recording_driver.h"

using namespace Driver3D;
using Driver3DTest::CRecordingDriver;

namespace {

TEST(DynamicVBPool, FreshPoolHasNoUsage) {
  CDynamicVBPool pool;
  EXPECT_EQ(pool.getUsage(), 4u);
  EXPECT_EQ(pool.getFrame(), ~uint64_t(0));
  CDynamicVB empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_FALSE(empty.isCurrent());
  EXPECT_EQ(empty.lock(), nullptr);
  CRecordingDriver driver;
  EXPECT_EQ(empty.bind(driver), 0u);
  EXPECT_TRUE(driver.calls.empty());
}

TEST(DynamicVBPool, LargeRequestsSpreadOverEntriesAndFlipEachFrame) {
  CDynamicVBPool pool;
  pool.reset(IDriver::kUsageDynamicDefault, 100000);
  CDynamicVB a = pool.get(kFormatPosition, 60000);
  CDynamicVB b = pool.get(kFormatPosition, 60000);
  CDynamicVB c = pool.get(kFormatPosition, 40000);  // fits behind a
  EXPECT_EQ(a.getFirstVertex(), 0u);
  EXPECT_EQ(b.getFirstVertex(), 0u);
  EXPECT_NE(a.getBuffer(), b.getBuffer());
  EXPECT_EQ(c.getBuffer(), a.getBuffer());
  EXPECT_EQ(c.getFirstVertex(), 60000u);
  EXPECT_EQ(a.getBuffer()->getNumVertices(), 100000u);
  EXPECT_EQ(a.getBuffer()->getUsage(), 1u);
  EXPECT_FALSE(a.getBuffer()->keepsData());

  pool.newFrame();
  EXPECT_FALSE(a.isCurrent());
  CDynamicVB d = pool.get(kFormatPosition, 60000);
  EXPECT_TRUE(d.isCurrent());
  EXPECT_EQ(d.getFirstVertex(), 0u);        // entries start empty again
  EXPECT_NE(d.getBuffer(), a.getBuffer());  // first entry, other buffer
  CDynamicVB e = pool.get(kFormatPosition, 60000);
  EXPECT_NE(e.getBuffer(), b.getBuffer());
  pool.newFrame();
  EXPECT_EQ(pool.get(kFormatPosition, 10).getBuffer(), a.getBuffer());  // back to the first buffer
}

TEST(DynamicVBPool, FormatsNeverShareAnEntry) {
  CDynamicVBPool pool;
  pool.reset(IDriver::kUsageDynamicDefault, 1000);
  CDynamicVB a = pool.get(kFormatPosition, 10);
  CDynamicVB b = pool.get(kFormatPosition | kFormatNormal, 10);
  EXPECT_NE(a.getBuffer(), b.getBuffer());
  EXPECT_EQ(b.getFirstVertex(), 0u);
  EXPECT_EQ(b.getBuffer()->getFormat(), kFormatPosition | kFormatNormal);
}

// A request above the capacity gets an entry whose buffers hold it, and the
// next frames reuse that entry rather than adding one per request.
TEST(DynamicVBPool, RequestAboveTheCapacityGetsRoomAndItsEntryIsReused) {
  CDynamicVBPool pool;
  pool.reset(IDriver::kUsageDynamicDefault, 100);
  CDynamicVB big = pool.get(kFormatPosition, 150);
  EXPECT_EQ(big.getFirstVertex(), 0u);
  EXPECT_EQ(big.getBuffer()->getNumVertices(), 150u);
  big.lock();
  EXPECT_EQ(big.getBuffer()->getData().size(), 150u * 12);
  big.unlock();
  EXPECT_EQ(pool.get(kFormatPosition, 100).getBuffer()->getNumVertices(), 100u);  // a normal entry
  pool.newFrame();
  pool.newFrame();
  EXPECT_EQ(pool.get(kFormatPosition, 150).getBuffer(), big.getBuffer());
}

// A format the buffers refuse throws on every request: no half-made entry of
// zero-sized buffers is left for the next request to hand out.
TEST(DynamicVBPool, RefusedFormatLeavesNoEntry) {
  CDynamicVBPool pool;
  pool.reset(IDriver::kUsageDynamicDefault, 100);
  const TVertexFormat bad = kFormatPosition | texCoordCountFormat(9);
  EXPECT_THROW(pool.get(bad, 10), std::invalid_argument);
  EXPECT_THROW(pool.get(bad, 10), std::invalid_argument);
}

TEST(DynamicVBPool, FirstLockOfAFrameIsPlainLaterOnesNoOverwrite) {
  CRecordingDriver driver;
  CDynamicVBPool pool;
  pool.reset(IDriver::kUsageDynamicDefault, 100);
  // Two ranges of one entry per frame, each locked, filled and bound.
  auto lockTwice = [&] {
    driver.calls.clear();
    for (int i = 0; i < 2; ++i) {
      CDynamicVB h = pool.get(kFormatPosition, 10);
      h.lock();
      h.unlock();
      EXPECT_EQ(h.bind(driver), 10u * i);  // the range's first vertex
    }
  };
  // Frame 0: the first lock fills the CPU copy and the bind creates the
  // device buffer and uploads it; the second lock goes to the device,
  // without overwriting.
  lockTwice();
  EXPECT_EQ(driver.calls,
            (std::vector<std::string>{"createVertexBuffer(0x1,100,1)", "vb1.lock(0)", "vb1.unlock",
                                      "setVertexBuffer(vb1)", "vb1.lock(1)", "vb1.unlock", "setVertexBuffer(vb1)"}));
  // Frame 1: the entry's other buffer, made the same way.
  pool.newFrame();
  lockTwice();
  EXPECT_EQ(driver.calls,
            (std::vector<std::string>{"createVertexBuffer(0x1,100,1)", "vb2.lock(0)", "vb2.unlock",
                                      "setVertexBuffer(vb2)", "vb2.lock(1)", "vb2.unlock", "setVertexBuffer(vb2)"}));
  // Frame 2: the first buffer again, plain lock first.
  pool.newFrame();
  lockTwice();
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"vb1.lock(0)", "vb1.unlock", "setVertexBuffer(vb1)", "vb1.lock(1)",
                                                    "vb1.unlock", "setVertexBuffer(vb1)"}));
}

TEST(DynamicVBPool, ResetAndClearDestroyTheEntries) {
  CRecordingDriver driver;
  CDynamicVBPool pool;
  pool.reset(IDriver::kUsageDynamicDefault, 10);
  pool.get(kFormatPosition, 5).bind(driver);
  pool.newFrame();
  pool.get(kFormatPosition, 5).bind(driver);
  EXPECT_EQ(driver.liveVertexBuffers, 2);
  pool.reset(IDriver::kUsageManaged, 20);
  EXPECT_EQ(driver.liveVertexBuffers, 0);
  EXPECT_EQ(pool.getFrame(), 0u);
  EXPECT_EQ(pool.getCapacity(), 20u);
  pool.get(kFormatPosition, 5).bind(driver);
  pool.clear();
  EXPECT_EQ(driver.liveVertexBuffers, 0);
  EXPECT_EQ(pool.getUsage(), 4u);
  EXPECT_EQ(pool.getCapacity(), 0u);
  EXPECT_EQ(pool.getFrame(), 0u);
}

}  // namespace
