// Escape during a script that does not return: the running chunk stops with
// "Script interrupted by Escape" through the run's error path, while scripts
// that return keep the frame loop's own Escape ending.
#include <lua.hpp>

#include "app/script_interrupt.h"
#include "app/tests/viewer_fixture.h"
#include "util/lua_state.h"

namespace AppTest {
namespace {

const char* const kInterrupted = "Script interrupted by Escape";

// When the one Escape key-down reaches the window callback.
enum EEscape {
  kNoEscape,
  kEscapeInScript,    // among the key messages the running script's watch delivers
  kEscapeBeforeTick,  // taken by the frame loop's message pump, before the tick
  kEscapeEveryPoll,   // that, then again among the key messages of every look the watch takes
  kEscapeDropped,     // in the start-up, dropped by the window: only the system's input has it
};

void pressEscape(ViewerTest& t, EEscape when) {
  auto pressed = std::make_shared<bool>(false);
  auto press = [pressed](void* window) {
    if (*pressed) return;
    *pressed = true;
    CSceneViewer::onWindowMessage(window, 0x100, 0x1B, 0);
  };
  if (when == kEscapeInScript) t.platform.onDeliverKeys = press;
  CViewerDriver* driver = t.driver;
  if (when == kEscapeBeforeTick || when == kEscapeEveryPoll) t.driver->onPump = [press, driver] { press(driver); };
  if (when == kEscapeEveryPoll)
    t.platform.onDeliverKeys = [](void* window) { CSceneViewer::onWindowMessage(window, 0x100, 0x1B, 0); };
  if (when == kEscapeDropped) t.platform.escapePresses = {false, true};
}

// The tick, the release and what the run shows: every case's release ()
// ends with the box "released" once it has run.
TEST_F(ViewerTest, EscapeStopsOnlyAScriptThatGoesOnRunning) {
  struct TCase {
    const char* name;
    const char* tick;
    const char* release;
    EEscape escape;
    std::vector<std::string> boxes;  // a box matches when it contains the text
  };
  const TCase cases[] = {
      // The endless tick stops at its loop's line; release () is skipped.
      {"endless tick", "while true do end", "", kEscapeInScript, {"demo1.demo:1: Script interrupted by Escape"}},
      // An Escape the loop has taken before the tick: the tick would be the
      // last one, but never returns.
      {"Escape before an endless tick", "while true do end", "", kEscapeBeforeTick, {kInterrupted}},
      // The first tick never reaches the first frame's check of the system's Escape: the
      // watch takes it.
      {"Escape dropped in the start-up, endless first tick", "while true do end", "", kEscapeDropped, {kInterrupted}},
      // Inside a coroutine the error ends the resume; the tick's own loop
      // then stops as well.
      {"endless coroutine",
       "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
       "",
       kEscapeInScript,
       {kInterrupted}},
      // A tick that catches the error and goes on: once the chunk must stop,
      // its next instruction outside the protected call raises as well.
      {"endless pcall",
       "while true do local ok, e = pcall(function() while true do end end) end",
       "",
       kEscapeInScript,
       {kInterrupted}},
      // A finalizer that never returns, run by the tick's collection: Lua runs
      // finalizers with hooks off, the one the script set runs in a
      // coroutine of its own where the watch reaches it.
      {"endless finalizer",
       "setmetatable({}, {__gc = function() while true do end end}) collectgarbage()",
       "",
       kEscapeInScript,
       {"error in __gc metamethod"}},
      // A slow tick that returns after the Escape: the loop's own ending,
      // release () included, which runs to its end when it returns within
      // the grace time.
      {"slow tick", "for i = 1, 3e6 do end", "for i = 1, 1e6 do end", kEscapeInScript, {"released"}},
      // The Escape that ended the loop is spent: release () runs to its end
      // however long it takes (under the watch's clock, 3e7 instructions
      // are seconds).
      {"slow release", "", "for i = 1, 3e7 do end", kEscapeBeforeTick, {"released"}},
      // A further Escape stops a release () that goes on running (the loops
      // are long enough to pass for endless: left alone they would end with
      // "released"), a protected call's loop too.
      {"endless release", "", "for i = 1, 1e9 do end", kEscapeEveryPoll, {kInterrupted}},
      {"endless pcall in release",
       "",
       "for i = 1, 1e4 do pcall(function() for j = 1, 1e5 do end end) end",
       kEscapeEveryPoll,
       {kInterrupted}},
      // Without Escape a long tick is never stopped.
      {"no Escape", "for i = 1, 3e7 do end; demoapi.stopDemo()", "", kNoEscape, {"released"}},
  };
  for (const TCase& c : cases) {
    fresh();
    pressEscape(*this, c.escape);
    run("function init() demoapi.addEvent(0, 0, 100, {tick = function() " + std::string(c.tick) +
        " end}) end\nfunction demo() end\nfunction start() end\nfunction release() " + c.release +
        " messageBox('released', 'c', 0) end\n");
    ASSERT_EQ(c.boxes.size(), platform.boxes.size()) << c.name;
    for (size_t i = 0; i < c.boxes.size(); ++i)
      EXPECT_NE(std::string::npos, platform.boxes[i].find(c.boxes[i])) << c.name << ": " << platform.boxes[i];
    EXPECT_EQ(count("beginScene"), count("endScene")) << c.name;
    EXPECT_EQ(1, *deletions) << c.name;
  }
}

// A finalizer that never returns, left by init () for the program's own
// collection after start () (the script stopped Lua's collector): that
// collection is watched as a run, so Escape stops the finalizer there too.
TEST_F(ViewerTest, EscapeStopsAnEndlessFinalizerInTheCollectionAfterStart) {
  pressEscape(*this, kEscapeInScript);
  run("function init() collectgarbage('stop') setmetatable({}, {__gc = function() while true do end end}) end\n"
      "function demo() end\nfunction start() end\nfunction release() end\n");
  ASSERT_EQ(1u, platform.boxes.size());
  EXPECT_NE(std::string::npos, platform.boxes[0].find("error in __gc metamethod")) << platform.boxes[0];
  EXPECT_NE(std::string::npos, platform.boxes[0].find(kInterrupted)) << platform.boxes[0];
  EXPECT_EQ(1, *deletions);
}

// What the Escape watch is told of a run: out of the hook's reach only in Lua
// code with hooks off (a finalizer Lua runs itself, xpcall's message handler
// of an error the hook raised), never in the script's own code, in a
// finalizer that setmetatable set, or while a box of the script's is up.
TEST(ScriptInterruptReachTest, OnlyLuaCodeWithHooksOffIsOutOfReach) {
  static CScriptInterrupt* interrupt = nullptr;
  Util::CLuaState lua;
  lua.openLibraries();
  CScriptInterrupt watched;
  interrupt = &watched;
  lua_State* L = lua.getStatePointer();
  watched.attach(L, nullptr);
  lua_pushcfunction(L, [](lua_State* L) {
    lua_pushboolean(L, interrupt->isOutOfReach());
    return 1;
  });
  lua_setglobal(L, "outOfReach");
  lua_pushcfunction(L, [](lua_State* L) {
    CScriptInterrupt::CBox box(*interrupt);
    lua_pushboolean(L, interrupt->isOutOfReach());
    return 1;
  });
  lua_setglobal(L, "outOfReachInBox");
  const auto late = [](const char* probe) {
    return std::string("local mt = {__gc = true} setmetatable({}, mt) rawset(mt, '__gc', function() seen = ") + probe +
           "() end) collectgarbage() return tostring(seen)";
  };
  const struct {
    const char* expected;
    std::string chunk;
  } cases[] = {
      {"true", late("outOfReach")},
      {"false", late("outOfReachInBox")},
      // The collector runs the finalizer inside the loop's allocations and keeps its error;
      // the hook raises it, and the handler runs inside the hook.
      {"true",
       "xpcall(function() setmetatable({}, {__gc = function() error('kept') end}) "
       "for i = 1, 1e6 do local t = {i} end end, function(e) seen = outOfReach() return e end) "
       "return tostring(seen)"},
      // The same error caught (pcall, a coroutine's resume): the script runs with hooks on
      // again, its next native call included.
      {"false",
       "pcall(function() setmetatable({}, {__gc = function() error('kept') end}) "
       "for i = 1, 1e6 do local t = {i} end end) return tostring(outOfReach())"},
      {"false",
       "coroutine.resume(coroutine.create(function() setmetatable({}, {__gc = function() error('kept') end}) "
       "for i = 1, 1e6 do local t = {i} end end)) return tostring(outOfReach())"},
      // After such a caught error, the script's own error in an xpcall: its handler runs with
      // hooks on, whether the xpcall came after the catch, began before it, or runs in a
      // coroutine other than the one that caught the error.
      {"false",
       "pcall(function() setmetatable({}, {__gc = function() error('kept') end}) "
       "for i = 1, 1e6 do local t = {i} end end) "
       "xpcall(function() error('own') end, function(e) seen = outOfReach() return e end) return tostring(seen)"},
      {"false",
       "xpcall(function() pcall(function() setmetatable({}, {__gc = function() error('kept') end}) "
       "for i = 1, 1e6 do local t = {i} end end) error('own') end, "
       "function(e) seen = outOfReach() return e end) return tostring(seen)"},
      {"false",
       "coroutine.resume(coroutine.create(function() "
       "coroutine.resume(coroutine.create(function() setmetatable({}, {__gc = function() error('kept') end}) "
       "for i = 1, 1e6 do local t = {i} end end)) "
       "xpcall(function() error('own') end, function(e) seen = outOfReach() return e end) end)) "
       "return tostring(seen)"},
      {"false", "return tostring(outOfReach())"},
      {"false", "setmetatable({}, {__gc = function() seen = outOfReach() end}) collectgarbage() return tostring(seen)"},
  };
  for (const auto& c : cases) {
    CScriptInterrupt::CRun run(watched);
    lua.runScript(c.chunk, "reach");
    EXPECT_STREQ(c.expected, lua_tostring(L, -1)) << c.chunk;
    lua_settop(L, 0);
  }
  watched.detach();
  interrupt = nullptr;
}

TEST_F(ViewerTest, AnEndlessInitStoppedByEscapeReachesTheCaller) {
  pressEscape(*this, kEscapeInScript);
  const std::string error = runError(
      "function init() local n = 0 while true do n = n + 1 end end\n"
      "function demo() end");
  EXPECT_NE(std::string::npos, error.find(kInterrupted)) << error;
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_EQ(1, *deletions);
  EXPECT_EQ(nullptr, viewer->getLuaState());
}

}  // namespace
}  // namespace AppTest
