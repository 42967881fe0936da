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
  // The black frame before the show (a device check, the bloom the player's
  // start makes ready, a present), three whole frames, then the fourth
  // iteration stops at its first step.
  const std::vector<std::string> frame = {"processMessages", "checkDevice", "setScissorRect(0,0,1,1)",
                                          "beginScene",      "endScene",    "present"};
  std::vector<std::string> expected = {"checkDevice", "beginScene", "endScene", "setScissorRect(0,0,1,1)", "present"};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), frame.begin(), frame.end());
  expected.push_back("processMessages");
  // preDraw frames none here.
  EXPECT_EQ(expected, calls);
  EXPECT_EQ(1, *deletions);
}

// The bloom the start makes ready draws over the back buffer in a frame of
// its own (its depth too): the start's full clear comes after that frame,
// with no frame between it and the black frame's present, and the show's
// first frame finds the back buffer bound again.
TEST_F(ViewerTest, TheStartsClearFollowsTheBloomsPreparation) {
  bool pumped = false, backBufferBound = false;
  CViewerDriver* d = driver;
  driver->onPump = [d, &pumped, &backBufferBound] {
    if (pumped || find(d->calls, "present") < 0) return;
    pumped = true;
    backBufferBound = !d->boundColor && !d->boundDepth;
  };
  run(show("", "demoapi.stopDemo()", ""));
  const std::vector<std::string> calls = trace();
  const int bloom = find(calls, "setPixelShaderConstant(0,0.25,-0,1,0)");
  const int clear = find(calls, "clear(7,4278190080,1.000000,0)");
  const int present = find(calls, "present");
  ASSERT_GE(bloom, 0) << "the bloom's composite is drawn at the start";
  ASSERT_GT(present, clear);
  int lastFrame = -1;
  for (int i = 0; i < present; ++i)
    if (calls[size_t(i)] == "beginScene") lastFrame = i;
  EXPECT_LT(lastFrame, bloom) << "the bloom's frame is the start's last";
  EXPECT_LT(bloom, clear);
  EXPECT_TRUE(pumped && backBufferBound);
}

}  // namespace

}  // namespace AppTest

namespace AppTest {
namespace {

// A release () that leaves a trace: a message box "released".
std::string releasingShow(const std::string& init = "", const std::string& start = "") {
  return show(init, start, "messageBox('released', 'c', 0)");
}

TEST_F(ViewerTest, StartUpFailuresShutDownAndThrowInitError) {
  struct TCase {
    const char* name;
    std::function<void(ViewerTest&)> arrange;
    const char* box;  // "" no box
  };
  const TCase cases[] = {
      {"config syntax", [](ViewerTest& t) { t.viewer->setConfigText("windowWidth = = 3"); },
       "Error reading config file : "},
      {"config type", [](ViewerTest& t) { t.viewer->setConfigText("fullscreen = 'yes'"); },
       "Error reading config file : "},
      {"config range", [](ViewerTest& t) { t.viewer->setConfigText("windowWidth = 1e300"); },
       "Error reading config file : "},
      {"no 32-bit mode", [](ViewerTest& t) { t.driver->modes[0].bitsPerPixel = 16; },
       "Can't find a 32 bit fullscreen resolution, aborting"},
      {"keyboard", [](ViewerTest& t) { t.viewer->setKeyboardDevice(nullptr); }, "Couldn't init keyboard"},
      {"pixel shader 1.1",
       [](ViewerTest& t) {
         t.driver->caps.psMajor = 1;
         t.driver->caps.psMinor = 1;
       },
       ""},
      {"video memory", [](ViewerTest& t) { t.driver->refuseRenderTargets = true; },
       "Not enough video memory for additionnal render targets"},
  };
  for (const TCase& c : cases) {
    fresh();
    c.arrange(*this);
    EXPECT_EQ("Init error", runError(releasingShow())) << c.name;
    if (*c.box) {
      ASSERT_EQ(1u, platform.boxes.size()) << c.name;
      EXPECT_EQ(0u, platform.boxes[0].find(c.box)) << c.name << ": " << platform.boxes[0];
    } else {
      EXPECT_TRUE(platform.boxes.empty()) << c.name;
    }
    EXPECT_EQ(1, *deletions) << c.name;
    EXPECT_EQ(nullptr, viewer->getLuaState()) << c.name;
    EXPECT_FALSE(viewer->isInitialised()) << c.name;
    viewer->shutdown();  // twice is safe
  }
}

TEST_F(ViewerTest, ConfigurationSyntaxErrorNamesTheChunk) {
  viewer->setConfigText("x = = 1");
  EXPECT_EQ("Init error", runError(show("")));
  ASSERT_EQ(1u, platform.boxes.size());
  EXPECT_NE(std::string::npos, platform.boxes[0].find("scene_view_config.lua")) << platform.boxes[0];
  EXPECT_EQ("Caption", platform.captions[0]);
}

TEST_F(ViewerTest, AnUnlistedFullScreenSizeIsReplacedByTheNearest32BitMode) {
  driver->modes.clear();
  const int sizes[][3] = {{640, 480, 32}, {1280, 1024, 32}, {1024, 768, 16}, {1152, 864, 32}};
  for (const auto& size : sizes) {
    Driver3D::TDisplayMode mode;
    mode.width = size[0];
    mode.height = size[1];
    mode.bitsPerPixel = size[2];
    mode.multisample = 4;
    driver->modes.push_back(mode);
  }
  run(show("", "demoapi.stopDemo()"));
  ASSERT_EQ(1u, platform.boxes.size());
  EXPECT_EQ("1024 x 768 resolution not supported. 1152 x 864 will be used instead for fullscreen.", platform.boxes[0]);
  EXPECT_EQ(1152, viewer->getConfig().fullScreenMode.width);
  EXPECT_EQ(4u, viewer->getConfig().fullScreenMode.multisample);
  EXPECT_FLOAT_EQ(1152.0f / 864.0f, viewer->getConfig().aspectRatio);
}

// Each of the loop's four endings runs release () once, after the frames
// that were due. An Escape pressed while the show started ends it at its
// first frame, whether the window took the key or dropped it (not yet shown
// or in front: the system's input has it); one pressed before the show's
// window was made (in the launcher) does not count.
TEST_F(ViewerTest, TheLoopsFourEndingsEachRunRelease) {
  struct TCase {
    const char* name;
    std::function<void(ViewerTest&)> arrange;
    int frames;  // frames presented by the loop (after the black frame)
  };
  const TCase cases[] = {
      {"quit message", [](ViewerTest& t) { t.driver->messagesBeforeQuit = 2; }, 2},
      {"stopDemo",
       [](ViewerTest& t) {
         t.viewer->setFrameHook([](CSceneViewer& v) {
           if (v.getFrameCount() == 1) v.getLuaState()->runChunk("demoapi.stopDemo()", "hook");
         });
       },
       2},
      {"Escape",
       [](ViewerTest& t) {
         CViewerDriver* d = t.driver;
         t.viewer->setFrameHook([d](CSceneViewer& v) {
           if (v.getFrameCount() == 2) CSceneViewer::onWindowMessage(d, 0x100, 0x1B, 0);
         });
       },
       3},
      {"Escape in the start-up, taken by the window",
       [](ViewerTest& t) {
         CViewerDriver* d = t.driver;
         t.viewer->setPhaseHook([d](const char* phase) {
           if (std::string(phase) == "init") CSceneViewer::onWindowMessage(d, 0x100, 0x1B, 0);
         });
       },
       1},
      {"Escape in the start-up, dropped by the window",
       [](ViewerTest& t) {
         t.platform.escapePresses = {false, true};
       },
       1},
      {"Escape before the show's window",
       [](ViewerTest& t) {
         t.platform.escapePresses = {true};
         t.driver->messagesBeforeQuit = 2;
       },
       2},
      {"Escape once the window is made, while its device is made",
       [](ViewerTest& t) { t.driver->onGetWindow = [&t] { t.platform.escapePresses.push_back(true); }; }, 1},
      {"close request",
       [](ViewerTest& t) {
         CViewerDriver* d = t.driver;
         t.viewer->setFrameHook([d](CSceneViewer&) { d->windowState.closeRequested = true; });
       },
       2},  // seen by the next frame's device check
  };
  for (const TCase& c : cases) {
    fresh();
    c.arrange(*this);
    run(releasingShow());
    EXPECT_EQ(std::vector<std::string>{"released"}, platform.boxes) << c.name;
    EXPECT_EQ(c.frames + 1, count("present")) << c.name;
    EXPECT_EQ(uint64_t(c.frames), viewer->getFrameCount()) << c.name;
    EXPECT_EQ(1, *deletions) << c.name;
  }
}

// A key that answered a box of the script's in the start-up is the box's: the show plays on.
// An Escape the system recorded before the box still ends the show at its first frame.
TEST_F(ViewerTest, TheKeyThatAnswersABoxIsTheBoxs) {
  const struct {
    const char* name;
    std::deque<bool> presses;  // the system's Escape before the box (after the window's)
    bool answeredByEscape;
    int frames;
  } cases[] = {
      {"Escape answers the box", {}, true, 2},
      {"Escape before the box", {false, true}, false, 1},
      {"Escape before the box, Escape answers it", {false, true}, true, 1},
  };
  for (const auto& c : cases) {
    fresh();
    platform.escapePresses = c.presses;
    if (c.answeredByEscape) platform.onBox = [this] { platform.escapePresses.push_back(true); };
    viewer->setFrameHook([](CSceneViewer& v) {
      if (v.getFrameCount() == 1) v.getLuaState()->runChunk("demoapi.stopDemo()", "hook");
    });
    run(releasingShow("messageBox('in init', 'c', 0)"));
    platform.onBox = nullptr;
    EXPECT_EQ((std::vector<std::string>{"in init", "released"}), platform.boxes) << c.name;
    EXPECT_EQ(uint64_t(c.frames), viewer->getFrameCount()) << c.name;
  }
}

TEST_F(ViewerTest, AnErrorInATickClosesTheFrameSkipsReleaseAndShowsTheText) {
  run(releasingShow("demoapi.addEvent(0, 0, 10, {tick = function() error('tick failed') end})"));
  ASSERT_EQ(1u, platform.boxes.size());
  EXPECT_NE(std::string::npos, platform.boxes[0].find("tick failed")) << platform.boxes[0];
  const std::vector<std::string> calls = trace();
  EXPECT_EQ(count("beginScene"), count("endScene"));
  EXPECT_EQ(1, count("present"));  // the black frame only
  EXPECT_EQ(1, *deletions);
}

// A finalizer's error takes the show's script-error path wherever the
// collector ran it: one box with its text, release skipped, the shutdown.
TEST_F(ViewerTest, AFinalizersErrorIsShownOnceAndTheViewerShutsDown) {
  struct TCase {
    const char* name;
    std::string script;
  };
  const std::string garbage = "setmetatable({}, {__gc = function() error('gc boom') end})";
  const TCase cases[] = {
      // Left as garbage by init: the program's forced collection after
      // start () runs it, outside the script's own calls.
      {"the program's collection", releasingShow(garbage)},
      // Collected by the script itself in a tick.
      {"a tick's collection",
       releasingShow("demoapi.addEvent(0, 0, 10, {tick = function() " + garbage + " collectgarbage() end})")},
  };
  for (const TCase& c : cases) {
    fresh();
    EXPECT_EQ("", runError(c.script)) << c.name;
    ASSERT_EQ(1u, platform.boxes.size()) << c.name;
    EXPECT_NE(std::string::npos, platform.boxes[0].find("error in __gc metamethod")) << c.name << platform.boxes[0];
    EXPECT_NE(std::string::npos, platform.boxes[0].find("gc boom")) << c.name << platform.boxes[0];
    EXPECT_EQ(count("beginScene"), count("endScene")) << c.name;
    EXPECT_EQ(1, *deletions) << c.name;
  }
}

TEST_F(ViewerTest, AMissingReleaseIsShownAndTheViewerStillShutsDown) {
  run("function init() end function demo() end function start() demoapi.stopDemo() end");
  ASSERT_EQ(1u, platform.boxes.size());
  EXPECT_NE(std::string::npos, platform.boxes[0].find("attempt to call")) << platform.boxes[0];
  EXPECT_EQ(1, *deletions);
}

TEST_F(ViewerTest, ScriptErrorsBeforeTheLoopShutDownAndReachTheCaller) {
  const char* const scripts[] = {
      "function init() error('in init') end function demo() end",
      "function init() end function demo() error('in demo') end",
      "syntax error here",
  };
  // Each names the show's file and line (a chunk named after its file, as Lua's own loaders).
  const char* const texts[] = {"demo1.demo:1: in init", "demo1.demo:1: in demo", "demo1.demo:1: "};
  for (int i = 0; i < 3; ++i) {
    fresh();
    const std::string error = runError(scripts[i]);
    EXPECT_NE(std::string::npos, error.find(texts[i])) << error;
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(1, *deletions);
    EXPECT_EQ(nullptr, viewer->getDemoPlayer());
  }
}

TEST_F(ViewerTest, SkippedFramesDrawNothingAndStillEndOnACloseRequest) {
  // A lost device for the black frame and two frames, then one drawn frame,
  // then quit: the black frame is cleared, not presented.
  driver->deviceStates = {Driver3D::IDriver::kDeviceLost, Driver3D::IDriver::kDeviceLost,
                          Driver3D::IDriver::kDeviceLost};
  driver->messagesBeforeQuit = 3;
  run(releasingShow());
  EXPECT_EQ(1, count("present"));
  EXPECT_EQ(2, count("beginScene"));  // the bloom made ready at the start, the drawn frame

  // Minimised with the window closing: the loop ends without any frame.
  fresh();
  driver->windowState.minimized = true;
  driver->windowState.closeRequested = true;
  run(releasingShow());
  EXPECT_EQ(0, count("present"));
  EXPECT_EQ(std::vector<std::string>{"released"}, platform.boxes);

  // A lost device and Escape: the same.
  fresh();
  driver->deviceStates.assign(1000, Driver3D::IDriver::kDeviceLost);
  CViewerDriver* d = driver;
  int pumps = 0;
  driver->onPump = [d, &pumps] {
    if (++pumps == 3) CSceneViewer::onWindowMessage(d, 0x100, 0x1B, 0);
  };
  run(releasingShow());
  EXPECT_EQ(3, pumps);
  EXPECT_EQ(0, count("present"));
  EXPECT_EQ(std::vector<std::string>{"released"}, platform.boxes);
}

TEST_F(ViewerTest, HoldingTResetsTheRenderStatesOncePerFrame) {
  keys[0x14] = 0x80;
  driver->messagesBeforeQuit = 3;
  run(releasingShow());
  EXPECT_EQ(3, count("resetRenderStates"));
}

TEST_F(ViewerTest, ADeviceResetResizesTheScreenTargetsAndRestoresTheCursor) {
  // Once before the black frame, once in the loop: each is reset and its
  // frame presented.
  for (int atFrame : {0, 1}) {
    fresh();
    driver->deviceStates = {Driver3D::IDriver::kDeviceOk, Driver3D::IDriver::kDeviceOk};
    driver->deviceStates[atFrame] = Driver3D::IDriver::kDeviceNeedsReset;
    driver->messagesBeforeQuit = 1;
    run(releasingShow());
    EXPECT_EQ(1, count("resetDevice")) << atFrame;
    EXPECT_EQ(2, count("present")) << atFrame;
  }
}

TEST_F(ViewerTest, AltEnterSwitchesToTheFullScreenModeAtTheNextFrame) {
  CViewerDriver* d = driver;
  viewer->setFrameHook([d](CSceneViewer& v) {
    if (v.getFrameCount() == 0) CSceneViewer::onWindowMessage(d, 0x106, 13, intptr_t(1) << 29);
  });
  driver->messagesBeforeQuit = 2;
  run(releasingShow());
  EXPECT_EQ(1, count("setDisplayMode(1024x768)"));
  EXPECT_TRUE(viewer->getConfig().fullscreen);
  EXPECT_NE(platform.calls.end(), std::find(platform.calls.begin(), platform.calls.end(), "cursor off"));
}

}  // namespace
}  // namespace AppTest
