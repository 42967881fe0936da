// A demo player on its own: a Lua state with the bindings, a render context
// on the viewer's test driver, the player initialised into it.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include "app/demo_player.h"
#include "app/tests/viewer_fixture.h"
#include "util/lua_bindings.h"
#include "util/lua_state.h"

namespace AppTest {

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest() {
    Util::openLuabind(state.getStatePointer());
    Util::registerMathBindings(state.getStatePointer());
    state.openLibraries();
    context.driver = &driver;
    context.renderTargetPool.setDriver(&driver);
    context.renderTargetPool.setScreenSize(640, 480);
    player.reset(new CDemoPlayer);
    player->setPlatform(&platform);
    player->init(state, 4.0f / 3.0f, false, context);
  }
  ~PlayerTest() override {
    player.reset();
    context.renderTargetPool.releaseAll();
  }

  // Runs a chunk; its error text, "" on success.
  std::string lua(const std::string& text) {
    Util::CLuaStackRestorer restore(state.getStatePointer());
    try {
      state.runScript(text, "test");
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
  // A global as text after running the chunk "return <expression>".
  std::string eval(const std::string& expression) {
    Util::CLuaStackRestorer restore(state.getStatePointer());
    state.runChunk("return tostring(" + expression + ")", "eval");
    return lua_tostring(state.getStatePointer(), -1);
  }

  Util::CLuaState state;
  CViewerDriver driver;
  CRecordingPlatform platform;
  Engine::CSceneRenderContext context;
  std::unique_ptr<CDemoPlayer> player;
};

// True when text contains part.
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace AppTest
