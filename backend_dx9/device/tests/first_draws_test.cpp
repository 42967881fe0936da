#include "backend_dx9/device/first_draws.h"

#include <gtest/gtest.h>

#include "driver3d/device_made_line.h"

namespace {

using Driver3D::CFirstDraws;

// A first draw's line comes once the frame after it has ended, with both frames' times and the
// median and longest of the (at most 30) frames before it, read back as written.
TEST(FirstDrawsTest, AFirstDrawIsTimedAgainstTheFramesBeforeIt) {
  CFirstDraws draws;
  double t = 1.0;
  EXPECT_TRUE(draws.onFrameEnd(t).empty());  // the first end starts the clock
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(draws.onFrameEnd(t += (i % 2 ? 0.004 : 0.002)).empty());
  draws.onFirstDraw("texture 'big.tga' 2048 x 2048");
  draws.onFirstDraw("texture 'small.tga' 16 x 16");
  EXPECT_TRUE(draws.onFrameEnd(t += 0.030).empty());  // the frame after is not over yet
  const std::vector<std::string> lines = draws.onFrameEnd(t += 0.005);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind(std::string(Driver3D::kDeviceObjectFirstDrawnLine) + "texture 'big.tga' 2048 x 2048 in", 0),
            0u);
  Driver3D::TFirstDrawnTimes times;
  ASSERT_TRUE(Driver3D::parseFirstDrawnTimes(lines[1], times)) << lines[1];
  EXPECT_NEAR(times.frameMs, 30.0, 0.01);
  EXPECT_NEAR(times.nextMs, 5.0, 0.01);
  EXPECT_EQ(times.framesBefore, 30);
  EXPECT_NEAR(times.medianMs, 3.0, 0.01);
  EXPECT_NEAR(times.longestMs, 4.0, 0.01);
  EXPECT_TRUE(draws.onFrameEnd(t += 0.004).empty());  // each first draw once
  EXPECT_FALSE(Driver3D::parseFirstDrawnTimes("Device object first drawn: texture 'x'", times));
}

}  // namespace
