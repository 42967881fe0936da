// The scene viewer on the recording driver: a driver that lists display
// modes, follows its frame, binds targets and ends the message pump on
// demand; a platform that records boxes, windows and the cursor; a keyboard
// of settable keys; and a clock that advances 10 ms per reading.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_player.h"
#include "app/scene_viewer.h"
#include "app/viewer_platform.h"
#include "driver3d/tests/recording_driver.h"
#include "util/keyboard.h"
#include "util/timer.h"

namespace AppTest {

class CViewerDriver : public Driver3DTest::CRecordingDriver {
 public:
  CViewerDriver() {
    caps.psMajor = 2;
    caps.psMinor = 0;
    for (bool& renderable : caps.renderable) renderable = true;
    Driver3D::TDisplayMode mode;
    mode.width = 1024;
    mode.height = 768;
    mode.fullscreen = true;
    modes.push_back(mode);
    window.window = this;  // any unique handle
    windowState.width = 640;
    windowState.height = 480;
  }
  ~CViewerDriver() override {
    *savedCalls = calls;
    ++*deletions;
  }

  void getDisplayModes(std::vector<Driver3D::TDisplayMode>& out) override { out = modes; }
  bool processMessages(bool) override {
    record("processMessages");
    if (onPump) onPump();
    if (++pumps > kMaxPumps) return false;  // a test that never ends its show fails, not hangs
    return messagesBeforeQuit < 0 || messagesBeforeQuit-- > 0;
  }
  void getWindowState(Driver3D::TWindowState& state) override { state = windowState; }
  int32_t checkDevice() override {
    record("checkDevice");
    if (deviceStates.empty()) return kDeviceOk;
    const int32_t state = deviceStates.front();
    deviceStates.pop_front();
    return state;
  }
  void resetDevice() override { record("resetDevice"); }
  void resetRenderStates() override { record("resetRenderStates"); }
  Driver3D::CDrvWnd* getWindow() override {
    if (onGetWindow) std::exchange(onGetWindow, nullptr)();
    return &window;
  }
  void setDisplayMode(const Driver3D::TDisplayMode& mode) override {
    record("setDisplayMode(" + std::to_string(mode.width) + "x" + std::to_string(mode.height) + ")");
  }
  void beginScene() override {
    CRecordingDriver::beginScene();
    sceneOpen = true;
  }
  void endScene() override {
    CRecordingDriver::endScene();
    sceneOpen = false;
  }
  bool isSceneEnded() override { return !sceneOpen; }
  void clear(uint32_t flags, const uint32_t* color, float depth, uint32_t stencil) override {
    record("clear(" + std::to_string(flags) + "," + std::to_string(*color) + "," + std::to_string(depth) + "," +
           std::to_string(stencil) + ")");
  }
  void setRenderTarget(Driver3D::CTexture* color, Driver3D::CTexture* depth, uint32_t face) override {
    CRecordingDriver::setRenderTarget(color, depth, face);
    if (failSetRenderTarget) throw std::runtime_error("setRenderTarget failed");
    boundColor = color;
    boundDepth = depth;
  }
  void setRenderTargets(const Driver3D::CRenderTargets& targets) override {
    CRecordingDriver::setRenderTargets(targets);
    boundColor = targets.color[0].get();
    boundDepth = targets.depth.get();
  }
  void getRenderTargets(Driver3D::CRenderTargets& targets) override {
    targets = Driver3D::CRenderTargets();
    targets.color[0] = boundColor;
    targets.depth = boundDepth;
  }
  void addEventListener(IDrvEventListener* l) override { listener = l; }
  void removeEventListener(IDrvEventListener* l) override {
    if (listener == l) listener = nullptr;
  }
  bool hasEventListener(IDrvEventListener* l) override { return listener == l; }

  static constexpr int kMaxPumps = 1000;
  int pumps = 0;
  std::function<void()> onPump;       // runs inside every processMessages
  std::function<void()> onGetWindow;  // runs once, at the viewer's first look at the window (its device made)
  Driver3D::CDrvWnd window;
  std::vector<Driver3D::TDisplayMode> modes;
  Driver3D::TWindowState windowState;
  std::deque<int32_t> deviceStates;
  int messagesBeforeQuit = -1;  // -1: never quits
  bool sceneOpen = false;
  bool failSetRenderTarget = false;
  Driver3D::CTexture* boundColor = nullptr;
  Driver3D::CTexture* boundDepth = nullptr;
  IDrvEventListener* listener = nullptr;
  std::shared_ptr<int> deletions = std::make_shared<int>(0);
  std::shared_ptr<std::vector<std::string>> savedCalls = std::make_shared<std::vector<std::string>>();
};

class CRecordingPlatform : public IViewerPlatform {
 public:
  void showWarning(const std::string& caption, const std::string& text) override {
    boxes.push_back(text);
    captions.push_back(caption);
    if (onBox) onBox();
  }
  void showWindow(void*, bool show) override { calls.push_back(show ? "show" : "hide"); }
  void setWindowIcons(void*, void*, void*) override { calls.push_back("icons"); }
  void showCursor(bool show) override { calls.push_back(show ? "cursor on" : "cursor off"); }
  void yield() override { calls.push_back("yield"); }
  void deliverKeyMessages(void* window) override {
    if (onDeliverKeys) onDeliverKeys(window);
  }
  bool wasEscapePressed() override {
    if (escapePresses.empty()) return false;
    const bool pressed = escapePresses.front();
    escapePresses.pop_front();
    return pressed;
  }

  std::vector<std::string> boxes, captions, calls;
  std::deque<bool> escapePresses;  // what the looks at the system's Escape key answer, in turn (then false)
  std::function<void(void* window)> onDeliverKeys;  // stands for the window's key messages
  std::function<void()> onBox;                      // stands for the person answering a box
};

class CTestKeyboard : public Util::IKeyboardDevice {
 public:
  explicit CTestKeyboard(const uint8_t* keys) : m_keys(keys) {}
  EResult acquire() override { return RESULT_OK; }
  EResult getState(uint8_t (&keys)[256]) override {
    for (int i = 0; i < 256; ++i) keys[i] = m_keys[i];
    return RESULT_OK;
  }

 private:
  const uint8_t* m_keys;
};

// 10 ms per reading of the counter.
class CSteppingClock : public Util::IClockSource {
 public:
  bool perfCounter(int64_t& value) override {
    value = m_now;
    m_now += 10;
    return true;
  }
  bool perfFrequency(int64_t& value) override {
    value = 1000;
    return true;
  }
  uint32_t milliseconds() override { return static_cast<uint32_t>(m_now); }

 private:
  int64_t m_now = 0;
};

class ViewerTest : public ::testing::Test {
 public:  // the case tables' arrangers reach the members
  ViewerTest() {
    Util::setClockSource(&clock);
    fresh();
  }
  // A new viewer on a new driver, the platform's records emptied.
  void fresh() {
    viewer.reset();
    platform = CRecordingPlatform();
    driver = new CViewerDriver;
    deletions = driver->deletions;
    savedCalls = driver->savedCalls;
    viewer.reset(new CSceneViewer(platform));
    viewer->setCaption("Caption");
    viewer->setDriver(std::unique_ptr<Driver3D::IDriver>(driver));
    viewer->setKeyboardDevice(std::unique_ptr<Util::IKeyboardDevice>(new CTestKeyboard(keys)));
  }
  int count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : trace()) n += c == call;
    return n;
  }
  ~ViewerTest() override {
    viewer.reset();
    Util::setClockSource(nullptr);
  }

  // Runs "demo1.demo" with the text; exceptions reach the caller.
  void run(const std::string& script) {
    viewer->addMemoryFile("demo1.demo", std::vector<uint8_t>(script.begin(), script.end()));
    viewer->run(nullptr, "demo1.demo", false);
  }
  // The error text of a run that throws, "" when it returns.
  std::string runError(const std::string& script) {
    try {
      run(script);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
  // The driver's trace, valid until the viewer deletes the driver.
  std::vector<std::string> trace() const { return *deletions ? *savedCalls : driver->calls; }

  CSteppingClock clock;
  CRecordingPlatform platform;
  uint8_t keys[256] = {};
  CViewerDriver* driver;  // owned by the viewer
  std::shared_ptr<int> deletions;
  std::shared_ptr<std::vector<std::string>> savedCalls;
  std::unique_ptr<CSceneViewer> viewer;
};

// A show's skeleton: the four entry points, with the body of each.
std::string show(const std::string& init, const std::string& start = "", const std::string& release = "");

}  // namespace AppTest
