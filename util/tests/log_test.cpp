#include "util/log.h"

#include <gtest/gtest.h>

#include <string>

#include "util/format.h"

namespace {

TEST(LogFormatTest, FormatIsPrintfAndCutAtItsBuffer) {
  EXPECT_EQ(Util::format("%s=%d %.2f %x", "n", -4, 1.5, 255u), "n=-4 1.50 ff");
  const std::string big(10000, 'q');
  const std::string cut = Util::format("%s", big.c_str());
  EXPECT_EQ(cut, big.substr(0, 4095));
}

TEST(LogFormatTest, LogWritesTheTextThenANewline) {
  testing::internal::CaptureStderr();
  Util::log("frame %d of %s", 3, "show");
  const std::string big(40000, 'w');
  Util::log("%s", big.c_str());  // longer than the log's buffer: cut, never overrun
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "frame 3 of show\n" + big.substr(0, 31999) + "\n");
}

}  // namespace
