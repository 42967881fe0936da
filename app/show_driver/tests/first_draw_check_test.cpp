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
    if (c.stall) EXPECT_EQ(stall.rfind("texture 'big.tga' 2048 x 2048 took ", 0), 0u) << stall;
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

}  // namespace
