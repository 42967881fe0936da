#include "util/log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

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

TEST(LogFormatTest, LinesOfTwoThreadsNeverInterleave) {
  testing::internal::CaptureStderr();
  const auto write = [](const char* text) {
    for (int i = 0; i < 20000; ++i) Util::log("%s", text);
  };
  std::thread a(write, "line of the first thread");
  std::thread b(write, "line of the second thread");
  a.join();
  b.join();
  std::istringstream out(testing::internal::GetCapturedStderr());
  int lines = 0;
  for (std::string line; std::getline(out, line); ++lines)
    ASSERT_TRUE(line == "line of the first thread" || line == "line of the second thread") << line;
  EXPECT_EQ(lines, 40000);
}

}  // namespace
