#include "util/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace {

using Util::CKeyboard;
using Util::IKeyboardDevice;

// A device that plays back scripted results and records the calls.
struct CScriptedDevice : IKeyboardDevice {
  struct CScript {
    std::deque<EResult> acquires, reads;
    std::string calls;
    int destroyed = 0;
  };
  explicit CScriptedDevice(CScript& script) : script(script) {}
  ~CScriptedDevice() override { ++script.destroyed; }

  EResult acquire() override {
    script.calls += 'A';
    return next(script.acquires);
  }
  EResult getState(uint8_t (&keys)[256]) override {
    script.calls += 'R';
    EResult r = next(script.reads);
    // A failed read may leave anything in the buffer.
    std::memset(keys, r == RESULT_OK ? 0 : 0x80, sizeof keys);
    if (r == RESULT_OK) keys[CKeyboard::kKeyEscape] = 0x80;
    return r;
  }
  static EResult next(std::deque<EResult>& results) {
    if (results.empty()) return RESULT_OK;
    EResult r = results.front();
    results.pop_front();
    return r;
  }
  CScript& script;
};

bool allUp(const CKeyboard& k) {
  for (int i = 0; i < CKeyboard::kKeyCount; ++i)
    if (k.getKeyState()[i]) return false;
  return true;
}

TEST(KeyboardTest, UpdateReadsRetriesOnceAndOtherwiseReleasesAllKeys) {
  using R = IKeyboardDevice::EResult;
  struct CCase {
    const char* name;
    std::deque<R> acquires, reads;
    const char* calls;
    bool escapeDown;
  };
  const CCase cases[] = {
      {"plain read", {}, {R::RESULT_OK}, "AR", true},
      {"lost, re-acquired, read again",
       {R::RESULT_OK, R::RESULT_OK},
       {R::RESULT_INPUT_LOST, R::RESULT_OK},
       "ARAR",
       true},
      {"not acquired, re-acquired",
       {R::RESULT_FAILED, R::RESULT_OK},
       {R::RESULT_NOT_ACQUIRED, R::RESULT_OK},
       "ARAR",
       true},
      {"second read fails", {R::RESULT_OK, R::RESULT_OK}, {R::RESULT_INPUT_LOST, R::RESULT_FAILED}, "ARAR", false},
      {"re-acquire fails (background)", {R::RESULT_FAILED, R::RESULT_FAILED}, {R::RESULT_NOT_ACQUIRED}, "ARA", false},
      {"other failure", {}, {R::RESULT_FAILED}, "AR", false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptedDevice::CScript script;
    CKeyboard keyboard;
    ASSERT_TRUE(keyboard.init(std::make_unique<CScriptedDevice>(script)));
    // The frame before had Escape down.
    keyboard.update();
    ASSERT_TRUE(keyboard.isKeyDown(CKeyboard::kKeyEscape));
    script.calls.clear();
    script.acquires = c.acquires;
    script.reads = c.reads;
    keyboard.update();
    EXPECT_EQ(script.calls, c.calls);
    EXPECT_EQ(keyboard.isKeyDown(CKeyboard::kKeyEscape), c.escapeDown);
    if (!c.escapeDown) {
      EXPECT_TRUE(allUp(keyboard));
    }
  }
}

TEST(KeyboardTest, ReleaseIsSafeTwiceAndInitNeedsADevice) {
  CScriptedDevice::CScript script;
  CKeyboard keyboard;
  EXPECT_FALSE(keyboard.init(nullptr));
  keyboard.update();
  EXPECT_TRUE(allUp(keyboard));

  ASSERT_TRUE(keyboard.init(std::make_unique<CScriptedDevice>(script)));
  keyboard.release();
  keyboard.release();
  CKeyboard::releaseThunk(&keyboard);
  EXPECT_EQ(script.destroyed, 1);
}

TEST(KeyboardTest, NativeStandInKeepsEveryKeyUp) {
  CKeyboard keyboard;
  ASSERT_TRUE(keyboard.init(nullptr, nullptr));
  keyboard.update();
  EXPECT_TRUE(allUp(keyboard));
}

}  // namespace
