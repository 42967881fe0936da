// Render targets for scripts: reservation and allocation limits, one Lua
// value per target, binding, clearing and presenting.
#include "app/tests/player_fixture.h"
#include "engine/shader_lua.h"

namespace AppTest {
namespace {

TEST_F(PlayerTest, ReservationAndAllocationRefusals) {
  struct TCase {
    const char* call;
    const char* error;  // "" accepted
  };
  const TCase cases[] = {
      {"demoapi.reservePow2RT2D(1, 1, 0)", ""},
      {"demoapi.reservePow2RT2D(1, 2048, 1)", ""},
      {"demoapi.reservePow2RT2D(1, 4096, 1)", "power of 2, 4096 found instead"},
      {"demoapi.reservePow2RT2D(1, 3, 1)", "power of 2, 3 found instead"},
      {"demoapi.reservePow2RT2D(1, 0/0, 1)", "Render target size must be in the [1, 2048] range"},
      {"demoapi.reservePow2RT2D(1, 1e300, 1)", "Render target size must be in the [1, 2048] range"},
      {"demoapi.reservePow2RT2D(1, 64, 17)", "Number of allocated RT must be in the [0, 16] range"},
      {"demoapi.reservePow2RT2D(1, 64, 16.9)", ""},
      {"demoapi.reservePow2RT2D(1, 64, -1)", "Number of allocated RT must be in the [0, 16] range"},
      {"demoapi.reservePow2RT2D(1, 64, 0/0)", "Number of allocated RT must be in the [0, 16] range"},
      // The count's range is checked before the size's.
      {"demoapi.reservePow2RT2D(1, 3, 17)", "Number of allocated RT must be in the [0, 16] range"},
      {"demoapi.reservePow2RTCubic(1, 3, 17)", "Number of allocated RT must be in the [0, 16] range"},
      {"demoapi.reservePow2RT2D(1, 'x', 17)", "Bad type for argument 2"},
      {"demoapi.reservePow2RT2D(28, 64, 1)", "Bad type for argument 1"},
      {"demoapi.reservePow2RTCubic(0, 64, 1)", "Depth stencil can't be used when allocating cubic RTs"},
      {"demoapi.reservePow2RTCubic(1, 64, 0)", ""},
      {"demoapi.reserveScreenSizedRT(1, 1e10)", "Number of allocated RT must be in the [0, 16] range"},
      {"demoapi.allocPow2RT2D(1, 5)", "power of 2, 5 found instead"},
      {"demoapi.freeRT(nil)", "Bad type for argument 1"},
      {"demoapi.freeRT(3)", "Bad type for argument 1"},
  };
  for (const TCase& c : cases) {
    const std::string error = lua(c.call);
    if (*c.error)
      EXPECT_TRUE(contains(error, c.error)) << c.call << " -> " << error;
    else
      EXPECT_EQ("", error) << c.call;
  }
}

TEST_F(PlayerTest, UnsupportedFormatsAreRefusedForSquareTargets) {
  driver.caps.renderable[2] = false;
  EXPECT_EQ("false", eval("demoapi.supportRTFormat(2)"));
  EXPECT_EQ("true", eval("demoapi.supportRTFormat(1)"));
  EXPECT_TRUE(contains(lua("demoapi.allocPow2RT2D(2, 64)"),
                       "Trying to allocate a render target with unsupported format : format = 2"));
}

TEST_F(PlayerTest, OneLuaValuePerTargetAndFreeAgainRefused) {
  ASSERT_EQ("", lua("a = demoapi.allocScreenSizedRT(1)\n"
                    "b = demoapi.allocScreenSizedRT(1)\n"));
  EXPECT_EQ("false", eval("rawequal(a, b)"));
  ASSERT_EQ("", lua("demoapi.freeRT(a); c = demoapi.allocScreenSizedRT(1)"));
  EXPECT_EQ("true", eval("rawequal(a, c)"));  // the same target comes back as the same value
  ASSERT_EQ("", lua("demoapi.freeRT(c)"));
  EXPECT_TRUE(contains(lua("demoapi.freeRT(c)"), "Couldn't release Render Target : not allocated or bad type"));
}

TEST_F(PlayerTest, ReservedTargetsGetTheirValuesBeforeTheShow) {
  ASSERT_EQ("", lua("demoapi.reservePow2RT2D(1, 64, 2)"));
  const std::string before = lua("t = demoapi.allocPow2RT2D(1, 64)");
  EXPECT_EQ("", before);
  EXPECT_EQ("userdata", eval("type(t)"));
}

TEST_F(PlayerTest, SetRtChecksItsTargetsAndGetRtReturnsThem) {
  ASSERT_EQ("", lua("c = demoapi.allocScreenSizedRT(1); d = demoapi.allocScreenSizedRT(0)"));
  // An object that is no texture is named as C++ writes its class.
  state.pushRefCounted(new Engine::CShaderLua);
  lua_setglobal(state.getStatePointer(), "shader");
  const std::string where = "(In C function 'setRT' called from main chunk at line 1) : ";
  struct TCase {
    const char* call;
    std::string error;
  };
  const TCase cases[] = {
      {"demoapi.setRT(d, nil)", where + "first param must be a color render target"},
      {"demoapi.setRT(nil, c)", where + "second param must be a depth/stencil color render target"},
      {"demoapi.setRT(5, nil)", where + "first param must be a color render target"},
      {"demoapi.setRT('c', nil)", where + "first param must be a color render target"},
      {"demoapi.setRT({}, nil)", where + "first param must be a color render target"},
      {"demoapi.setRT(true, nil)", where + "first param must be a color render target"},
      {"demoapi.setRT(c, 0)", where + "second param must be a depth/stencil color render target"},
      {"demoapi.setRT(shader, nil)",
       "Bad type for argument 1, Engine::CShaderLua type found instead, render target expected"},
      {"demoapi.setRT(1)", "Bad number of arguments"},
  };
  driver.beginScene();
  driver.calls.clear();
  for (const TCase& c : cases) {
    const std::string error = lua(c.call);
    EXPECT_TRUE(contains(error, c.error)) << c.call << " -> " << error;
  }
  EXPECT_TRUE(driver.calls.empty());  // nothing bound
  driver.calls.clear();
  ASSERT_EQ("", lua("demoapi.setRT(c, nil); x, y = demoapi.getRT()"));
  EXPECT_EQ((std::vector<std::string>{"endScene", "setRenderTarget(target,null,0)", "beginScene"}), driver.calls);
  EXPECT_EQ("true", eval("rawequal(x, c)"));
  EXPECT_EQ("nil", eval("y"));
  ASSERT_EQ("", lua("demoapi.setRT(nil, nil); x, y = demoapi.getRT()"));
  EXPECT_EQ("nil", eval("x"));
}

TEST_F(PlayerTest, SetRtReopensTheFrameWhenBindingFails) {
  ASSERT_EQ("", lua("c = demoapi.allocScreenSizedRT(1)"));
  driver.beginScene();
  driver.failSetRenderTarget = true;
  EXPECT_TRUE(contains(lua("demoapi.setRT(c, nil)"), "setRenderTarget failed"));
  EXPECT_TRUE(driver.sceneOpen);
}

TEST_F(PlayerTest, ClearBuffersDefaultsArgumentsAndTheWholeTarget) {
  struct TCase {
    const char* call;
    const char* clear;  // the recorded clear, or the error
  };
  const TCase cases[] = {
      {"demoapi.clearBuffers()", "clear(7,4278190080,1.000000,0)"},
      {"demoapi.clearBuffers(1, CRGBA(255, 0, 0, 255))", "clear(1,4294901760,1.000000,0)"},
      {"demoapi.clearBuffers(4.9, CRGBA(0, 0, 0, 0), 0.5, 255)", "clear(4,0,0.500000,255)"},
      // Flags and stencil are numbers truncated to a word; the driver's clear
      // takes the bits it knows and the device the stencil bits it holds.
      {"demoapi.clearBuffers(8)", "clear(8,4278190080,1.000000,0)"},
      {"demoapi.clearBuffers(-1)", "clear(4294967295,4278190080,1.000000,0)"},
      {"demoapi.clearBuffers(7, CRGBA(0, 0, 0, 0), 1, 256.5)", "clear(7,0,1.000000,256)"},
      {"demoapi.clearBuffers(7, CRGBA(0, 0, 0, 0), 1, 4294967295)", "clear(7,0,1.000000,4294967295)"},
      {"demoapi.clearBuffers(0/0)", "Bad type for argument 1"},
      {"demoapi.clearBuffers(1/0)", "Bad type for argument 1"},
      {"demoapi.clearBuffers('7')", "Bad type for argument 1"},
      {"demoapi.clearBuffers(7, CRGBA(0, 0, 0, 0), 1, 4294967296)", "Bad type for argument 4"},
      {"demoapi.clearBuffers(7, CRGBA(0, 0, 0, 0), 1, -1e100)", "Bad type for argument 4"},
      {"demoapi.clearBuffers(7, 5)", "Bad type for argument 2"},
      {"demoapi.clearBuffers(1, 2, 3, 4, 5)", "Bad number of arguments"},
  };
  for (const TCase& c : cases) {
    driver.calls.clear();
    driver.setScissorRect(0.25f, 0.25f, 0.5f, 0.5f);
    const std::string error = lua(c.call);
    if (error.empty()) {
      ASSERT_EQ(3u, driver.calls.size()) << c.call;
      EXPECT_EQ("setScissorRect(0,0,1,1)", driver.calls[1]) << c.call;
      EXPECT_EQ(c.clear, driver.calls[2]) << c.call;
    } else {
      EXPECT_TRUE(contains(error, c.clear)) << c.call << " -> " << error;
    }
  }
}

TEST_F(PlayerTest, SwapBuffersPresentsPumpsAndYields) {
  driver.calls.clear();
  ASSERT_EQ("", lua("demoapi.swapBuffers()"));
  EXPECT_EQ((std::vector<std::string>{"present", "processMessages"}), driver.calls);
  EXPECT_EQ(std::vector<std::string>{"yield"}, platform.calls);
}

TEST_F(PlayerTest, IsRtLostReadsAndClearsTheFlag) {
  ASSERT_EQ("", lua("c = demoapi.allocScreenSizedRT(1)"));
  EXPECT_EQ("false", eval("demoapi.isRTLost(c, true)"));
  EXPECT_TRUE(contains(lua("demoapi.isRTLost(c, 1)"), "Bad type for argument 2"));
}

}  // namespace
}  // namespace AppTest

namespace AppTest {
namespace {

TEST_F(PlayerTest, BloomFilterChecksItsSizeAndBracketsItsWork) {
  struct TCase {
    const char* call;
    const char* error;
  };
  const TCase cases[] = {
      {"demoapi.bloomFilter(1)", "Tex size must be a power of 2 in the range [2, 1024], 1 found instead"},
      {"demoapi.bloomFilter(2048)", "Tex size must be a power of 2 in the range [2, 1024], 2048 found instead"},
      {"demoapi.bloomFilter(0/0)", "Tex size must be a power of 2 in the range [2, 1024]"},
      {"demoapi.bloomFilter(1, 2, 3, 4)", "Bad number of arguments"},
  };
  for (const TCase& c : cases) EXPECT_TRUE(contains(lua(c.call), c.error)) << c.call;

  // Strength 0 (and NaN, read as 0) draws nothing between its end and begin.
  const char* const nothing[] = {"demoapi.bloomFilter(512, 0)", "demoapi.bloomFilter(512, 0/0)",
                                 "demoapi.bloomFilter(512, 'x', 0.5)"};
  for (const char* call : nothing) {
    driver.beginScene();
    driver.calls.clear();
    EXPECT_EQ("", lua(call)) << call;
    EXPECT_EQ((std::vector<std::string>{"endScene", "beginScene"}), driver.calls) << call;
  }

  // A failure inside leaves the frame open for the script.
  driver.refuseRenderTargets = true;
  driver.beginScene();
  EXPECT_TRUE(contains(lua("demoapi.bloomFilter()"), "Render target allocation failed !!"));
  EXPECT_TRUE(driver.sceneOpen);
}

}  // namespace
}  // namespace AppTest
