// The device fence: a wait ends when the device has passed the mark, or at
// its limit when it never does, and costs nothing when nothing is marked.
#include "app/device_fence.h"

#include <gtest/gtest.h>

#include <chrono>

#include "driver3d/tests/recording_driver.h"

namespace {

// A query the device answers after a number of polls (-1: never).
class CCountingQuery : public Driver3D::IOcclusionQuery {
 public:
  void begin() override { ++begun; }
  void end() override {
    ++ended;
    polls = 0;
  }
  uint32_t getStatus() override {
    ++polls;
    return readyAfter >= 0 && polls > readyAfter ? kNoPixel : kNotReady;
  }
  uint32_t getPixelCount() override { return 0; }
  int readyAfter = 0;
  int polls = 0, begun = 0, ended = 0;
};

class CFenceDriver : public Driver3DTest::CRecordingDriver {
 public:
  Driver3D::IOcclusionQuery* createOcclusionQuery() override {
    ++created;
    return &query;
  }
  void deleteOcclusionQuery(Driver3D::IOcclusionQuery* q) override { deleted += q == &query; }
  CCountingQuery query;
  int created = 0, deleted = 0;
};

TEST(DeviceFenceTest, WaitsUntilTheMarkIsPassedOrTheLimit) {
  CFenceDriver driver;
  {
    CDeviceFence fence(driver);
    fence.wait(10.0);  // nothing marked: no poll
    EXPECT_EQ(0, driver.query.polls);

    driver.query.readyAfter = 3;
    fence.mark();
    fence.wait(10.0);
    EXPECT_EQ(1, driver.query.begun);
    EXPECT_EQ(1, driver.query.ended);
    EXPECT_EQ(4, driver.query.polls);  // three not ready, then ready
    fence.wait(10.0);                  // the mark was used up
    EXPECT_EQ(4, driver.query.polls);

    driver.query.readyAfter = -1;
    fence.mark();
    const auto start = std::chrono::steady_clock::now();
    fence.wait(0.05);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.04);
    EXPECT_LT(waited, 5.0);
  }
  EXPECT_EQ(1, driver.created);
  EXPECT_EQ(1, driver.deleted);
}

TEST(DeviceFenceTest, ADriverWithoutQueriesNeverWaits) {
  Driver3DTest::CRecordingDriver driver;  // answers null
  CDeviceFence fence(driver);
  fence.mark();
  fence.wait(1000.0);
}

}  // namespace
