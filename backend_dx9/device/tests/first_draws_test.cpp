#include "backend_dx9/device/first_draws.h"

#include <gtest/gtest.h>

#include "driver3d/device_made_line.h"

namespace {

using Driver3D::CFirstDraws;

// One frame: the wait before it (the device finishing the frame before, the window), then its
// own work from its scene's beginning to its present.
std::vector<std::string> frame(CFirstDraws& draws, double& t, double waitMs, double workMs,
                               const char* firstDraw = nullptr) {
  t += waitMs / 1000.0;
  draws.onSceneBegin(t);
  if (firstDraw) draws.onFirstDraw(firstDraw);
  t += workMs / 1000.0;
  return draws.onFrameEnd(t);
}

// Past the start-up's two frames.
void startUp(CFirstDraws& draws, double& t) {
  frame(draws, t, 0, 500);
  frame(draws, t, 0, 20000);
}

// A first draw's line comes once the frame after it has ended, with both frames' times and the
// median and longest of the (at most 30) frames before it, read back as written.
TEST(FirstDrawsTest, AFirstDrawIsTimedAgainstTheFramesBeforeIt) {
  CFirstDraws draws;
  double t = 1.0;
  startUp(draws, t);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(frame(draws, t, 1, i % 2 ? 4 : 2).empty());
  t += 0.001;
  draws.onSceneBegin(t);
  draws.onFirstDraw("texture 'big.tga' 2048 x 2048");
  draws.onSceneBegin(t + 0.010);  // a second scene of the frame leaves its start
  draws.onFirstDraw("texture 'small.tga' 16 x 16");
  EXPECT_TRUE(draws.onFrameEnd(t += 0.030).empty());  // the frame after is not over yet
  const std::vector<std::string> lines = frame(draws, t, 1, 5);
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
  EXPECT_TRUE(frame(draws, t, 1, 4).empty());  // each first draw once
  EXPECT_FALSE(Driver3D::parseFirstDrawnTimes("Device object first drawn: texture 'x'", times));
}

// A frame's time is its own work: the wait before it (here 300 ms, the device finishing a slow
// frame before it) is not counted against a first draw in it, and the start-up's frames (20 s
// here) are never among the frames before one, so a first draw is judged from the show's
// tenth frame on.
TEST(FirstDrawsTest, AFrameIsTimedFromItsSceneToItsPresentAfterTheStartUp) {
  CFirstDraws draws;
  double t = 0;
  startUp(draws, t);
  for (int i = 0; i < 12; ++i) frame(draws, t, 2, 5);
  frame(draws, t, 300, 6, "texture 'after_a_wait'");
  std::vector<std::string> lines = frame(draws, t, 2, 5);
  ASSERT_EQ(lines.size(), 1u);
  Driver3D::TFirstDrawnTimes times;
  ASSERT_TRUE(Driver3D::parseFirstDrawnTimes(lines[0], times)) << lines[0];
  EXPECT_NEAR(times.frameMs, 6.0, 0.01);
  EXPECT_EQ(times.framesBefore, 12);
  EXPECT_NEAR(times.longestMs, 5.0, 0.01);
  // A present without a scene (a cleared frame) is not a frame; its first draws wait.
  EXPECT_TRUE(draws.onFrameEnd(t += 0.5).empty());
}

// A reset between a first draw's frame and the next gives its line with the next as 0 ms; the
// frame spanning the loss is not timed, and its first draws go with the frame after the reset.
TEST(FirstDrawsTest, AResetEndsTheLinesWaitingAndLeavesTheLostFrameUntimed) {
  CFirstDraws draws;
  double t = 0;
  startUp(draws, t);
  for (int i = 0; i < 12; ++i) frame(draws, t, 2, 5);
  frame(draws, t, 2, 7, "texture 'before_the_loss'");
  draws.onSceneBegin(t += 0.002);
  draws.onFirstDraw("texture 'lost_frame'");
  std::vector<std::string> lines = draws.onDeviceReset();
  ASSERT_EQ(lines.size(), 1u);
  Driver3D::TFirstDrawnTimes times;
  ASSERT_TRUE(Driver3D::parseFirstDrawnTimes(lines[0], times));
  EXPECT_NEAR(times.frameMs, 7.0, 0.01);
  EXPECT_EQ(times.nextMs, 0.0);
  frame(draws, t += 3.0, 2, 8);  // the first frame after the restore
  lines = frame(draws, t, 2, 5);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("'lost_frame'"), std::string::npos);
  ASSERT_TRUE(Driver3D::parseFirstDrawnTimes(lines[0], times));
  EXPECT_NEAR(times.frameMs, 8.0, 0.01);
  EXPECT_EQ(times.framesBefore, 13);
  EXPECT_NEAR(times.longestMs, 7.0, 0.01);
}

// A texture drawn before the run's frames can be judged (an image drawn unseen before the show)
// gets a second line at its first draw once they can: its first draw inside the show, judged
// against the frames before it. A texture first drawn late gets one line; no texture a third.
TEST(FirstDrawsTest, AnEarlyFirstDrawIsFollowedByTheFirstThatCanBeJudged) {
  using ENoted = CFirstDraws::ENoted;
  CFirstDraws draws;
  ENoted early = ENoted::kNothing, late = ENoted::kNothing;
  double t = 0;
  std::vector<std::string> lines;
  // Frame n draws `early` at 0, 5, 12 and 13, `late` at 20 and 21; each line is read back. The
  // first two frames are the start-up's.
  for (int n = 0; n < 26; ++n) {
    draws.onSceneBegin(t += 0.001);
    for (int at : {0, 5, 12, 13})
      if (n == at && draws.takeDraw(early)) draws.onFirstDraw("texture 'early'");
    for (int at : {20, 21})
      if (n == at && draws.takeDraw(late)) draws.onFirstDraw("texture 'late'");
    const double work = n == 12 ? 0.050 : 0.004;
    for (const std::string& line : draws.onFrameEnd(t += work)) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 3u);
  Driver3D::TFirstDrawnTimes times;
  ASSERT_TRUE(Driver3D::parseFirstDrawnTimes(lines[0], times));
  EXPECT_NE(lines[0].find("'early'"), std::string::npos);
  EXPECT_EQ(times.framesBefore, 0);
  ASSERT_TRUE(Driver3D::parseFirstDrawnTimes(lines[1], times));
  EXPECT_NE(lines[1].find("'early'"), std::string::npos);
  EXPECT_EQ(times.framesBefore, 10);  // the draw at frame 12 (the tenth after the start-up), not at 5
  EXPECT_NEAR(times.frameMs, 50.0, 0.01);
  ASSERT_TRUE(Driver3D::parseFirstDrawnTimes(lines[2], times));
  EXPECT_NE(lines[2].find("'late'"), std::string::npos);
  EXPECT_EQ(times.framesBefore, 18);
}

}  // namespace
