#include "util/lua_bindings.h"

#include <gtest/gtest.h>

#include <string>

#include "util/bitmap.h"
#include "util/color.h"
#include "util/lua_checks.h"
#include "util/lua_luabind.h"
#include "util/lua_object.h"
#include "util/lua_state.h"
#include "util/matrix.h"
#include "util/tests/lua_test_fixture.h"

using namespace Util;

namespace {

// A state set up as the viewer does: luabind and the bindings first, then the
// libraries.
class LuaBindingsTest : public LuaStateFixture {
 protected:
  void SetUp() override {
    openLuabind(L());
    registerMathBindings(L());
    registerPathFunctions(L());
    registerLogFunction(L());
    lua.openLibraries();
  }
  void TearDown() override {
    LuaStateFixture::TearDown();
    EXPECT_EQ(lua.getTop(), 0);
  }
};

}  // namespace

TEST_F(LuaBindingsTest, BindingExpressionsGiveTheirExpectedResults) {
  initFreeImage();
  CBitmap image;
  image.create(4, 4, CBitmap::FORMAT_RGBA);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const CRGBA pixel(10 * x, 10 * y, 7, 255);
      std::memcpy(&image.getLevel(0).bytes[(y * 4 + x) * 4], &pixel.value, 4);
    }
  image.saveBMP("bindings_test.bmp");

  runDataScript("lua_bindings.lua", 140);
}

TEST_F(LuaBindingsTest, Matrix4MembersFromCpp) {
  const CMatrix4 matrix(2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 8, 3, 0, 0, 0, 1);
  luabind::globals(L())["m"] = matrix;
  lua.runChunk("inv = m:inverse() m:invert()", "m4");
  const CMatrix4 inPlace = luabind::object_cast<CMatrix4>(luabind::globals(L())["m"]);
  const CMatrix4 returned = luabind::object_cast<CMatrix4>(luabind::globals(L())["inv"]);
  const CMatrix4 expected = matrix.inverse();
  EXPECT_TRUE(inPlace == expected);
  EXPECT_TRUE(returned == expected);
  EXPECT_FLOAT_EQ(expected(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(expected(0, 3), -0.5f);
}

TEST_F(LuaBindingsTest, ColourArgumentsOfNatives) {
  static CRGBA received;
  lua.registerFunction("takeColour", [](CLuaState& s) {
    checkArgCount(s, 1);
    checkRGBAArg(s, 1);
    received = getRGBAArg(s, 1);
    return 0;
  });
  lua.runChunk("takeColour(CRGBA(255, 0, 0, 255))", "c");
  EXPECT_EQ(received.value, 0xFFFF0000u);
  lua.runChunk("takeColour(CRGBA(1, 2, 3, 4))", "c");
  EXPECT_EQ(received.value, 0x04010203u);
  lua.runChunk("ok, msg = pcall(takeColour, CVector(1, 2, 3))", "c");
  const std::string message = lua.getGlobals().get("msg").toString();
  EXPECT_NE(message.find("expectedType is CRGBA, argument of type 'userdata' found instead"), std::string::npos)
      << message;
  lua.runChunk("ok, msg = pcall(takeColour, 12)", "c");
  EXPECT_NE(lua.getGlobals().get("msg").toString().find("expectedType is CRGBA, argument of type 'number'"),
            std::string::npos);
  // Outside a native: the same checks on the stack.
  lua_pushnumber(L(), 1);
  EXPECT_FALSE(isRGBAArg(lua, 1));
  EXPECT_THROW(getRGBAArg(lua, 1), ELuaBadType);
  EXPECT_THROW(getRGBAArg(lua, 2), ELuaBadType);
  lua_settop(L(), 0);
}

TEST_F(LuaBindingsTest, BindingErrorsReachTheProgramAsExceptions) {
  lua.runChunk(
      "function badCall() return CVector(1, 2) end\n"
      "function badBitmap() return CBitmap():getRGBA(0, 0) end",
      "errors");
  CLuaObject badCall = lua.getGlobals().get("badCall");
  EXPECT_THROW(badCall.call(0, 1), ELuaException);
  CLuaObject badBitmap = lua.getGlobals().get("badBitmap");
  try {
    badBitmap.call(0, 1);
    ADD_FAILURE();
  } catch (const ELuaException& e) {
    EXPECT_NE(std::string(e.what()).find("CBitmap:getRGBA : the bitmap is empty"), std::string::npos) << e.what();
  }
  EXPECT_THROW(lua.runChunk("CMatrix3():setI(1, 2)", "bad overload"), ELuaParseError);
}

TEST_F(LuaBindingsTest, LogWritesTheTextUnchanged) {
  ::testing::internal::CaptureStderr();
  lua.runChunk("log('100% %s %d done')", "log");
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("100% %s %d done"), std::string::npos) << output;
}

TEST(LuaFromHex, ReadsLikeScanfHex) {
  EXPECT_EQ(fromHex("ff"), 255);
  EXPECT_EQ(fromHex("1A"), 26);
  EXPECT_EQ(fromHex(""), 0);
  EXPECT_EQ(fromHex(nullptr), 0);
  EXPECT_EQ(fromHex("80000000"), INT32_MIN);
  EXPECT_EQ(fromHex("-1"), -1);
}
