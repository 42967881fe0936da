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

// A texture drawn before the run's frames can be judged (an image drawn unseen before the show)
// gets a second line at its first draw once they can: its first draw inside the show, judged
// against the frames before it. A texture first drawn late gets one line; no texture a third.
TEST(FirstDrawsTest, AnEarlyFirstDrawIsFollowedByTheFirstThatCanBeJudged) {
  using ENoted = CFirstDraws::ENoted;
  CFirstDraws draws;
  ENoted early = ENoted::kNothing, late = ENoted::kNothing;
  double t = 0;
  draws.onFrameEnd(t);
  std::vector<std::string> lines;
  // Frame n draws `early` at 0, 5, 12 and 13, `late` at 20 and 21; each line is read back.
  for (int n = 1; n <= 25; ++n) {
    for (int at : {0, 5, 12, 13})
      if (n - 1 == at && draws.takeDraw(early)) draws.onFirstDraw("texture 'early'");
    for (int at : {20, 21})
      if (n - 1 == at && draws.takeDraw(late)) draws.onFirstDraw("texture 'late'");
    const double frame = n - 1 == 12 ? 0.050 : 0.004;
    for (const std::string& line : draws.onFrameEnd(t += frame)) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 3u);
  Driver3D::TFirstDrawnTimes times;
  ASSERT_TRUE(Driver3D::parseFirstDrawnTimes(lines[0], times));
  EXPECT_NE(lines[0].find("'early'"), std::string::npos);
  EXPECT_LT(times.framesBefore, Driver3D::kFirstDrawnJudgedFramesBefore);
  ASSERT_TRUE(Driver3D::parseFirstDrawnTimes(lines[1], times));
  EXPECT_NE(lines[1].find("'early'"), std::string::npos);
  EXPECT_EQ(times.framesBefore, 12);  // the draw at frame 12, not the one at 5
  EXPECT_NEAR(times.frameMs, 50.0, 0.01);
  ASSERT_TRUE(Driver3D::parseFirstDrawnTimes(lines[2], times));
  EXPECT_NE(lines[2].find("'late'"), std::string::npos);
  EXPECT_EQ(times.framesBefore, 20);
}

}  // namespace
