// The Escape watch ends the process when a script run goes on past the limit
// after Escape, however Escape was seen (before the run, by the window during
// it, or by the watch reading the key while the run's thread reads none), and
// never touches a run without Escape or one that ends in time.
#include "app/escape_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr double kLimit = 0.3;  // seconds

void runFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

TEST(EscapeWatchTest, ARunGoingOnPastTheLimitAfterEscapeEndsTheProcess) {
  struct TCase {
    const char* name;
    void (*run)();
  };
  const TCase cases[] = {
      {"Escape before the run",
       [] {
         CEscapeWatch watch(kLimit, nullptr);
         watch.runBegins(true);
         runFor(5);
       }},
      {"Escape seen by the window",
       [] {
         CEscapeWatch watch(kLimit, nullptr);
         watch.runBegins(false);
         runFor(0.1);
         watch.escapeSeen();
         runFor(5);
       }},
      // The run's thread reads no key: the watch reads it itself.
      {"Escape read by the watch",
       [] {
         const auto began = std::chrono::steady_clock::now();
         CEscapeWatch watch(kLimit,
                            [began] { return std::chrono::steady_clock::now() - began > std::chrono::seconds(1); });
         watch.runBegins(false);
         runFor(5);
       }},
  };
  for (const TCase& c : cases)
    EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(int(kEscapeOverdueExitCode & 0xFF)),
                "\\*\\*\\* Crash: the script did not stop within 0.3 s of Escape")
        << c.name;
}

TEST(EscapeWatchTest, RunsWithoutEscapeOrEndingInTimeGoOn) {
  std::atomic<int> keyReadings{0};
  std::atomic<bool> escapeDown{false};
  {
    CEscapeWatch watch(kLimit, [&] {
      ++keyReadings;
      return escapeDown.load();
    });
    // Short runs (a frame's tick) never make the watch read the key.
    for (int i = 0; i < 20; ++i) {
      watch.runBegins(false);
      runFor(0.005);
      watch.runEnds();
    }
    EXPECT_EQ(0, keyReadings.load());
    // A long run without Escape: the key is read, nothing ends.
    watch.runBegins(false);
    runFor(2 * kLimit);
    watch.runEnds();
    EXPECT_GT(keyReadings.load(), 0);
    // Runs that end within the limit of their Escape, then a long run after
    // them with the key up: each run's Escape counts for that run only.
    watch.runBegins(true);
    runFor(kLimit / 3);
    watch.runEnds();
    watch.runBegins(false);
    watch.escapeSeen();
    runFor(kLimit / 3);
    watch.runEnds();
    escapeDown = true;
    runFor(2 * kLimit);  // no run: the key is not looked at
    escapeDown = false;
    watch.runBegins(false);
    runFor(2 * kLimit);
    watch.runEnds();
  }
  SUCCEED();  // the process is still here
}

}  // namespace
