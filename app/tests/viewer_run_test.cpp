// The run: start-up order and failures, the frame loop's order and endings,
// the exception path and shutdown.
#include <algorithm>

#include "app/tests/viewer_fixture.h"
#include "util/lua_state.h"

namespace AppTest {

std::string show(const std::string& init, const std::string& start, const std::string& release) {
  return "function init() " + init + " end\nfunction demo() end\nfunction start() " + start +
         " end\nfunction release() " + release + " end\n";
}

namespace {

// Index of the first call equal to name at or after from; -1 when none.
int find(const std::vector<std::string>& calls, const std::string& name, size_t from = 0) {
  for (size_t i = from; i < calls.size(); ++i)
    if (calls[i] == name) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> frameCalls(const std::vector<std::string>& calls) {
  static const char* const kFrame[] = {"processMessages", "checkDevice", "setScissorRect(0,0,1,1)",
                                       "beginScene",      "endScene",    "present"};
  std::vector<std::string> out;
  for (const std::string& call : calls)
    if (std::find(std::begin(kFrame), std::end(kFrame), call) != std::end(kFrame)) out.push_back(call);
  return out;
}

TEST_F(ViewerTest, StopDemoEndsTheLoopAtTheNextFrameAndRunsRelease) {
  run(show("", "", "released = true; log('released')") +
      "demoapi.addEvent(0, 0, 100, {tick = function(self, p, t) n = (n or 0) + 1; "
      "if n == 3 then demoapi.stopDemo() end end})");
  EXPECT_TRUE(platform.boxes.empty()) << platform.boxes[0];
  const std::vector<std::string> calls = frameCalls(trace());
  // Three whole frames, then the fourth iteration stops at its first step.
  const std::vector<std::string> frame = {"processMessages", "checkDevice", "setScissorRect(0,0,1,1)",
                                          "beginScene",      "endScene",    "present"};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), frame.begin(), frame.end());
  expected.push_back("processMessages");
  // The clear before the loop is no frame call; preDraw frames none here.
  EXPECT_EQ(expected, calls);
  EXPECT_EQ(1, *deletions);
}

}  // namespace

}  // namespace AppTest
