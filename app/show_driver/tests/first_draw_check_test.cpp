#include "app/show_driver/first_draw_check.h"

#include <gtest/gtest.h>

namespace {

std::string line(double frame, double next, int before, double median, double longest) {
  return Driver3D::firstDrawnLine("texture 'big.tga' 2048 x 2048", {frame, next, before, median, longest});
}

// The figures of the measured stalls (a 2048 x 2048 image first drawn in the show, quiet and at
// load 9) are stalls, in its frame or the next; ordinary frames, a frame no longer than the
// longest before, and the show's first frames are not.
TEST(FirstDrawCheckTest, AStallPassesTheMediansAndTheLongestFrameBefore) {
  struct TCase {
    double frame, next;
    int before;
    double median, longest;
    bool stall;
  } const cases[] = {
      {28.0, 3.5, 30, 3.6, 6.0, true},     // quiet machine
      {3.0, 125.0, 30, 16.7, 40.0, true},  // load 9, the device finishing it in the next frame
      {9.0, 4.0, 30, 3.6, 6.0, false},     // within the margin
      {30.0, 4.0, 30, 3.6, 25.0, false},   // no longer than the longest before allows
      {28.0, 3.5, 5, 3.6, 6.0, false},     // too few frames before to judge
      // Frames timed as their own work (the wait before a frame not counted), against the show's
      // frames only: at load 42-48 an image's frame and the next took 37-51 ms among frames of
      // up to 120 ms, no stall; a 300 ms first draw ten frames into the show, the start-up's
      // multi-second frames no longer among those before it, is one.
      {37.0, 51.0, 30, 38.0, 120.0, false},
      {300.0, 6.0, 10, 5.0, 12.0, true},
  };
  for (const TCase& c : cases) {
    const std::string stall = ShowDriver::firstDrawStall(line(c.frame, c.next, c.before, c.median, c.longest));
    EXPECT_EQ(!stall.empty(), c.stall) << c.frame << " " << c.next << " " << stall;
    if (c.stall) {
      EXPECT_EQ(stall.rfind("texture 'big.tga' 2048 x 2048 took ", 0), 0u) << stall;
    }
  }
  EXPECT_EQ(ShowDriver::firstDrawStall("Device object first drawn: texture 'x'"), "");
}

// An image drawn unseen before the show has two lines: that draw's, in the show's first frame
// with no frame before it, never judged; and its first draw inside the show's frames, judged as
// any first draw. A stall there fails the show; the unseen draw cannot hide it.
TEST(FirstDrawCheckTest, TheFirstDrawInsideTheShowIsJudgedAfterAnUnseenOne) {
  EXPECT_EQ(ShowDriver::firstDrawStall(line(506.0, 4.0, 0, 0.0, 0.0)), "");
  EXPECT_NE(ShowDriver::firstDrawStall(line(28.0, 3.5, 30, 3.6, 6.0)), "");
  EXPECT_EQ(ShowDriver::firstDrawStall(line(3.7, 3.5, 30, 3.6, 6.0)), "");
}

// A run's first-drawn lines, each a draw with its frame and the next, among ordinary frames
// (30 before, a median of 3.6 ms, a longest of 6 ms), judged as the driver judges its log.
struct TDrawn {
  const char* draw;
  double frame, next;
};
std::vector<ShowDriver::TFirstDrawStall> runStalls(const std::vector<TDrawn>& drawn) {
  std::vector<ShowDriver::TFirstDrawStall> stalls;
  for (const TDrawn& d : drawn)
    if (auto stall = ShowDriver::judgeFirstDrawn(Driver3D::firstDrawnLine(d.draw, {d.frame, d.next, 30, 3.6, 6.0})))
      stalls.push_back(*stall);
  return stalls;
}

// A run that stalled is run again; the show fails on the draws that stalled both runs, matched
// by what was drawn whatever the frames: a frame held up by other processes (here the frame
// after big01's first draw, which is big02's own frame) seldom falls on the same draw twice.
TEST(FirstDrawCheckTest, AShowFailsOnTheDrawsThatStalledBothRuns) {
  const std::string grade =
      "pixel shader 'ps_2_0' (146 characters, #0c3b0dc3) after vertex shader 'vs_1_1' (135 "
      "characters, #75b27978), sampling ";
  const std::string target = grade + "a 2D target of buffer type 1 (sampler 0)";
  const std::string otherTarget = grade + "a 2D target of buffer type 2 (sampler 0)";
  const char* way = target.c_str();
  struct TCase {
    const char* what;
    std::vector<TDrawn> first, second;
    std::vector<std::string> failing;
  } const cases[] = {
      {"the same draw stalls its frame in both runs",
       {{"texture 'big07'", 300, 4}},
       {{"texture 'big07'", 280, 4}},
       {"texture 'big07'"}},
      {"the same draw stalls the frame after it in both runs (the device may finish it then)",
       {{"texture 'big07'", 25, 145}},
       {{"texture 'big07'", 30, 270}},
       {"texture 'big07'"}},
      {"a held-up frame falls on different draws",
       {{"texture 'big01'", 4, 120}, {"texture 'big02'", 120, 4}},
       {{"texture 'big01'", 4, 4}, {"texture 'big02'", 4, 4}, {"texture 'big07'", 140, 4}},
       {}},
      {"a planted stall among held-up frames",
       {{"texture 'big01'", 130, 4}, {"texture 'big07'", 310, 4}},
       {{"texture 'big02'", 4, 150}, {"texture 'big07'", 305, 4}},
       {"texture 'big07'"}},
      {"the first run's stall does not come back", {{"texture 'big07'", 300, 4}}, {{"texture 'big07'", 4, 4}}, {}},
      {"programs first drawn with a kind of target, stalled in both runs", {{way, 1895, 15}}, {{way, 399, 15}}, {way}},
      {"the same programs with another kind of target", {{way, 1895, 15}}, {{otherTarget.c_str(), 399, 15}}, {}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> failing;
    for (const auto& stall : ShowDriver::stallsOfBothRuns(runStalls(c.first), runStalls(c.second))) {
      failing.push_back(stall.draw);
      EXPECT_EQ(stall.text.rfind(stall.draw + " took ", 0), 0u) << stall.text;
    }
    EXPECT_EQ(failing, c.failing) << c.what;
  }
}

}  // namespace
