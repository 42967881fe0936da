// The Lua state of a test, with the libraries the program opens, and what
// every Lua test checks at its end: no Lua exception left alive.
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "util/lua_state.h"

class LuaStateFixture : public ::testing::Test {
 protected:
  void SetUp() override { lua.openLibraries(); }
  void TearDown() override { EXPECT_EQ(Util::ELuaException::getLiveCount(), 0); }

  lua_State* L() { return lua.getStatePointer(); }
  // The program's own call into the script (a kept finalizer error is its).
  void run(const std::string& code) { lua.runScript(code, "test"); }
  // Runs code that returns one string and pops it.
  std::string runForText(const std::string& code) {
    run(code);
    const char* text = lua_tostring(L(), -1);
    std::string result = text ? text : "<not a string>";
    lua_settop(L(), 0);
    return result;
  }
  // Runs a script of the test data that returns its failures (one per line,
  // empty when all pass) and its number of checks.
  void runDataScript(const char* file, int minimumChecks) {
    std::ifstream in(std::string(MORVANE_TEST_DATA_DIR) + "/" + file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::stringstream script;
    script << in.rdbuf();
    lua.runChunk(script.str(), file);
    ASSERT_EQ(lua.getTop(), 2);
    const std::string failures = lua_tostring(L(), 1);
    const int checks = int(lua_tointeger(L(), 2));
    lua_settop(L(), 0);
    EXPECT_EQ(failures, "");
    EXPECT_GE(checks, minimumChecks);
  }

  Util::CLuaState lua;
};
