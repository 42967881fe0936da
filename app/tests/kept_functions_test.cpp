// `demoapi` functions a script keeps past its demo player: the shutdown
// deletes the player before the Lua state closes and runs the last
// finalizers, which may call them. Each then raises a Lua error instead of
// reaching the deleted player (AddressSanitizer reports such a read).
#include <algorithm>
#include <iterator>

#include "app/demoapi.h"
#include "app/music.h"
#include "app/tests/player_fixture.h"

namespace AppTest {
namespace {

const char* const kGone = "demoapi called after its demo player was deleted";

// Each function with arguments that pass its own checks, so that only the
// deleted player can refuse it.
struct TKeptCall {
  const char* name;
  const char* arguments;
};
const TKeptCall kKeptCalls[] = {
    {"addEvent", "0, 0, 1, {tick = function() end}"},
    {"stopDemo", ""},
    {"loadScene", "'a.scene'"},
    {"setSkyScene", "nil, nil"},
    {"setSceneFog", "nil, true, CRGBA(0, 0, 0, 0), 0, 1"},
    {"fxSimStep", "nil, 0.1"},
    {"drawScene", "nil, 0"},
    {"preDrawScene", "nil, 0"},
    {"clearBuffers", ""},
    {"swapBuffers", ""},
    {"bloomFilter", ""},
    {"reserveScreenSizedRT", "1, 1"},
    {"reservePow2RT2D", "1, 64, 1"},
    {"reservePow2RTCubic", "1, 64, 1"},
    {"allocScreenSizedRT", "1"},
    {"allocPow2RT2D", "1, 64"},
    {"freeRT", "target"},
    {"isRTLost", "target, true"},
    {"setRT", "target, nil"},
    {"getRT", ""},
    {"supportRTFormat", "1"},
    {"loadMP3", "'a.mp3'"},
    {"playMP3", "mp3"},
    {"stopMP3", "mp3"},
};

TEST_F(PlayerTest, KeptDemoapiFunctionsRaiseOnceThePlayerIsDeleted) {
  // A player with the music functions too.
  setDemoMusic(&Music::demoMusic());
  player.reset(new CDemoPlayer);
  player->setPlatform(&platform);
  player->init(state, 4.0f / 3.0f, false, context);
  setDemoMusic(nullptr);
  ASSERT_EQ("", lua("demoapi.reserveScreenSizedRT(1, 1) target = demoapi.allocScreenSizedRT(1) "
                    "mp3 = demoapi.loadMP3('a.mp3') kept = {} for name, f in pairs(demoapi) do kept[name] = f end"));
  std::vector<std::string> names;
  for (int i = 0; i < kDemoApiCount; ++i) names.push_back(kDemoApi[i].name);
  for (int i = 0; i < Music::demoMusic().apiCount; ++i) names.push_back(Music::demoMusic().api[i].name);
  EXPECT_EQ(names.size(), std::size(kKeptCalls));
  player.reset();
  for (const std::string& name : names) {
    const auto call =
        std::find_if(std::begin(kKeptCalls), std::end(kKeptCalls), [&](const TKeptCall& c) { return name == c.name; });
    ASSERT_NE(std::end(kKeptCalls), call) << name << " has no row";
    const std::string error = lua("kept." + name + "(" + call->arguments + ")");
    EXPECT_TRUE(contains(error, kGone)) << name << ": " << error;
  }
}

// The show: finalizers that run when the state closes at shutdown
// call kept functions; their errors are Lua's to drop, and the run ends as
// usual. The finalizers hand what they met to message boxes.
TEST_F(ViewerTest, FinalizersRunAtTheStatesCloseFindTheDemoPlayerGone) {
  run(
      show("demoapi.reserveScreenSizedRT(1, 1) local target = demoapi.allocScreenSizedRT(1) "
           "local setRT, isRTLost = demoapi.setRT, demoapi.isRTLost "
           "kept = setmetatable({}, {__gc = function() "
           "  messageBox(select(2, pcall(setRT, nil, nil)), 'setRT', 0) "
           "  messageBox(select(2, pcall(isRTLost, target, true)), 'isRTLost', 0) end})",
           "demoapi.stopDemo()"));
  ASSERT_EQ(2u, platform.boxes.size());
  for (const std::string& box : platform.boxes) EXPECT_TRUE(contains(box, kGone)) << box;
  EXPECT_EQ(1, *deletions);
}

}  // namespace
}  // namespace AppTest
