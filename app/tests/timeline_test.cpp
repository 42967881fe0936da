// The event timeline: registration and its refusals, activation order,
// expiry, time going back, and the tick's arguments.
#include "app/tests/player_fixture.h"

namespace AppTest {
namespace {

TEST_F(PlayerTest, AddEventRefusals) {
  struct TCase {
    const char* call;
    const char* error;
  };
  const TCase cases[] = {
      {"demoapi.addEvent(1, 2, 2, {tick = f})", "null or negative duration"},
      {"demoapi.addEvent(1, 2, 1, {tick = f})", "null or negative duration"},
      {"demoapi.addEvent(1, -0.5, 2, {tick = f})",
       "(In C function 'addEvent' called from main chunk at line 1) : Trying to register an event with a start date "
       "that is < to 0"},
      {"demoapi.addEvent(1, 0/0, 2, {tick = f})", "Bad type for argument 2"},
      {"demoapi.addEvent(1, 0, 0/0, {tick = f})", "Bad type for argument 3"},
      {"demoapi.addEvent(0/0, 0, 1, {tick = f})", "Bad type for argument 1"},
      {"demoapi.addEvent(1, 0, 1, {})", "no 'tick' member, or not a function."},
      {"demoapi.addEvent(1, 0, 1, {tick = 3})", "no 'tick' member, or not a function."},
      {"demoapi.addEvent(1, 0, 1)", "Bad number of arguments"},
      {"demoapi.addEvent(1, 0, 1, 5)", "Bad type for argument 4"},
  };
  lua("f = function() end");
  for (const TCase& c : cases) {
    const std::string error = lua(c.call);
    EXPECT_TRUE(contains(error, c.error)) << c.call << " -> " << error;
  }
  EXPECT_EQ(0u, player->getEventCount());
  EXPECT_EQ("", lua("demoapi.addEvent(1, 0, 1/0, {tick = f})"));  // never ends
  EXPECT_EQ(1u, player->getEventCount());
}

TEST_F(PlayerTest, StartUploadsTheLightTexturesAndTheSpecularCubeMaps) {
  player->start();
  EXPECT_FALSE(context.lightTextures.empty());
  for (const auto& map : context.shadingContext.specularCubeMaps) EXPECT_TRUE(map);
  EXPECT_EQ(context.lightTextures.size() + 16, driver.callsStartingWith("uploadTexture").size());
}

TEST_F(PlayerTest, TicksInPriorityThenActivationOrderWithProgressAndLocalTime) {
  ASSERT_EQ("", lua("order = ''\n"
                    "local function ev(name) return {tick = function(self, p, t) "
                    "order = order .. name .. '(' .. p .. ',' .. t .. ')' end} end\n"
                    "demoapi.addEvent(2, 0, 4, ev('a'))\n"
                    "demoapi.addEvent(1, 1, 2, ev('b'))\n"
                    "demoapi.addEvent(2, 0, 4, ev('c'))\n"
                    "demoapi.addEvent(1, 0, 1, ev('d'))\n"));
  player->start();
  player->update(0.0);
  EXPECT_EQ("d(0,0)a(0,0)c(0,0)", eval("order"));
  lua("order = ''");
  player->update(1.0);  // d ends, b starts; b has the smaller priority
  EXPECT_EQ("b(0,0)a(0.25,1)c(0.25,1)", eval("order"));
  lua("order = ''");
  player->update(2.0);
  EXPECT_EQ("a(0.5,2)c(0.5,2)", eval("order"));
}

TEST_F(PlayerTest, EqualStartDatesKeepRegistrationOrderAndEqualPrioritiesActivationOrder) {
  ASSERT_EQ("", lua("order = ''\n"
                    "for i = 1, 6 do demoapi.addEvent(0, (i % 2) * 0.5, 10, "
                    "{tick = function() order = order .. i end}) end"));
  player->start();
  player->update(0.0);
  EXPECT_EQ("246", eval("order"));
  lua("order = ''");
  player->update(0.5);  // 1, 3, 5 join after 2, 4, 6
  EXPECT_EQ("246135", eval("order"));
}

TEST_F(PlayerTest, TimeGoingBackActivatesAgainWhatSpansTheNewTime) {
  ASSERT_EQ("", lua("seen = ''\n"
                    "demoapi.addEvent(0, 0, 3, {tick = function() seen = seen .. 'a' end})\n"
                    "demoapi.addEvent(0, 4, 6, {tick = function() seen = seen .. 'b' end})\n"
                    "demoapi.addEvent(0, 2, 12, {tick = function() seen = seen .. 'c' end})\n"));
  player->start();
  player->update(10.0);
  EXPECT_EQ("abc", eval("seen"));  // a and b jumped over: once, at their ends, first
  lua("seen = ''");
  player->update(5.0);
  EXPECT_EQ("cb", eval("seen"));
}

// Updates far apart (a slow frame, frames skipped while minimised): the
// events begun and ended between two updates are ticked once each, at their
// ends and in the order of their ends (equal ends: priority, then activation),
// before the active events; one that ended at or before the previous update
// never is. A stop asked for at such an end makes the rest of the frame the
// frame of that date: what runs at it is ticked at it, in priority order, and
// nothing begun at or after it.
TEST_F(PlayerTest, EventsJumpedOverWholeAreTickedOnceAtTheirEndsInTheOrderOfTheirEnds) {
  struct TCase {
    const char* name;
    // ev(name) logs name(progress,local time) at each tick; stop(name) also calls stopDemo
    const char* events;
    std::vector<double> updates;
    size_t lateAfter;  // the update after which `late` runs
    const char* late;
    const char* log;  // every update's ticks, each followed by '|'
    bool stopped;
  };
  const TCase cases[] = {
      // k, l, m and j fall between 0 and 2 (l, m and j end together); d was
      // active and ends: no further tick.
      {"jumped over",
       "demoapi.addEvent(2, 0, 4, ev('a')) demoapi.addEvent(0, 0, 1, ev('d'))\n"
       "demoapi.addEvent(1, 1, 1.5, ev('j')) demoapi.addEvent(3, 0.5, 0.75, ev('k'))\n"
       "demoapi.addEvent(0, 1.2, 1.5, ev('l')) demoapi.addEvent(1, 0.25, 1.5, ev('m'))",
       {0, 2, 3},
       0,
       "",
       "d(0,0)a(0,0)|k(1,0.25)l(1,0.3)m(1,1.25)j(1,0.5)a(0.5,2)|a(0.75,3)|",
       false},
      // The show's stop event passed while no frame was drawn.
      {"stop event jumped over",
       "demoapi.addEvent(0, 0, 40, ev('a')) demoapi.addEvent(1, 40, 41, stop('s'))",
       {0, 32, 43.5},
       0,
       "",
       "a(0,0)|a(0.8,32)|s(1,1)|",
       true},
      // A 9.7 s stall at 1.04 s over the stop event s: v and w come after it.
      {"stall over the stop event",
       "demoapi.addEvent(1, 1.5, 1.6, stop('s')) demoapi.addEvent(2, 1.7, 1.8, ev('v'))\n"
       "demoapi.addEvent(0, 1.9, 2.0, ev('w'))",
       {0, 1.04, 10.74},
       0,
       "",
       "||s(1,0.1)|",
       true},
      // Around the jumped stop s: e and p end before or with it, smaller
      // priority; q ends with it, later in priority, and comes before b
      // (active) and x, which span its end; y and z begin at or after it.
      {"at a jumped stop's end",
       "demoapi.addEvent(3, 0, 20, ev('b')) demoapi.addEvent(1, 1.5, 1.6, stop('s'))\n"
       "demoapi.addEvent(4, 1.55, 1.65, ev('x')) demoapi.addEvent(0, 1.6, 1.7, ev('y'))\n"
       "demoapi.addEvent(0, 1.7, 30, ev('z')) demoapi.addEvent(5, 1.2, 1.4, ev('e'))\n"
       "demoapi.addEvent(7, 1.55, 1.6, ev('q')) demoapi.addEvent(0, 1.58, 1.6, ev('p'))",
       {0, 1.04, 10.74},
       0,
       "",
       "b(0,0)|b(0.052,1.04)|e(1,0.2)p(1,0.02)s(1,0.1)q(1,0.05)b(0.08,1.6)x(0.5,0.05)|",
       true},
      // A stall over the stop s: l ends with s, later in priority, and is
      // jumped over whole like h, j and k: it comes before m, which runs on.
      {"jumped with a stop, before what runs on",
       "demoapi.addEvent(5, 1.2, 1.6, ev('j')) demoapi.addEvent(1, 1.3, 1.6, ev('h'))\n"
       "demoapi.addEvent(5, 1.5, 1.6, stop('s')) demoapi.addEvent(9, 1.55, 1.6, ev('l'))\n"
       "demoapi.addEvent(5, 1.45, 1.6, ev('k')) demoapi.addEvent(0, 1.58, 1.7, ev('m'))",
       {0, 1.04, 10.74},
       0,
       "",
       "||h(1,0.3)j(1,0.4)k(1,0.15)s(1,0.1)l(1,0.05)m(0.16666666666667,0.02)|",
       true},
      // A stop from an active event's tick: the frame's later ticks run at t.
      {"stop from an active event",
       "demoapi.addEvent(5, 0, 10, ev('a')) demoapi.addEvent(0, 4, 14, stop('s'))\n"
       "demoapi.addEvent(9, 1, 2, ev('j'))",
       {0, 5},
       0,
       "",
       "a(0,0)|j(1,1)s(0.1,1)a(0.5,5)|",
       true},
      // Back from 10 to 5: a, e and b ended before 10; b spans 5 again.
      {"time went back",
       "demoapi.addEvent(0, 0, 3, ev('a')) demoapi.addEvent(0, 2, 12, ev('c'))\n"
       "demoapi.addEvent(0, 4, 4.5, ev('e')) demoapi.addEvent(0, 4, 6, ev('b'))",
       {0, 10, 5},
       0,
       "",
       "a(0,0)|e(1,0.5)b(1,2)c(0.8,8)|c(0.3,3)b(0.5,1)|",
       false},
      // Added after the update at 5: l's span is past, m's is not.
      {"added late",
       "demoapi.addEvent(0, 0, 10, ev('a'))",
       {0, 5, 6},
       1,
       "demoapi.addEvent(0, 1, 2, ev('l')) demoapi.addEvent(1, 5.5, 8, ev('m'))",
       "a(0,0)|a(0.5,5)|a(0.6,6)m(0.2,0.5)|",
       false},
  };
  for (const TCase& c : cases) {
    player.reset(new CDemoPlayer);
    player->init(state, 4.0f / 3.0f, false, context);
    ASSERT_EQ("", lua("log = ''\n"
                      "function ev(name, stops) return {tick = function(self, p, t) "
                      "log = log .. name .. '(' .. p .. ',' .. t .. ')' if stops then demoapi.stopDemo() end end} end\n"
                      "function stop(name) return ev(name, true) end\n" +
                      std::string(c.events)))
        << c.name;
    player->start();
    for (size_t i = 0; i < c.updates.size(); ++i) {
      player->update(c.updates[i]);
      lua("log = log .. '|'");
      if (i == c.lateAfter && *c.late) {
        ASSERT_EQ("", lua(c.late)) << c.name;
      }
    }
    EXPECT_EQ(c.log, eval("log")) << c.name;
    EXPECT_EQ(c.stopped, player->isStopRequested()) << c.name;
  }
}

TEST_F(PlayerTest, ATickErrorLeavesUpdateWithTheStackBalancedAndLaterTicksSkipped) {
  ASSERT_EQ("", lua("n = 0\n"
                    "demoapi.addEvent(0, 0, 1, {tick = function() error('boom') end})\n"
                    "demoapi.addEvent(1, 0, 1, {tick = function() n = n + 1 end})\n"));
  player->start();
  const int top = lua_gettop(state.getStatePointer());
  try {
    player->update(0.0);
    FAIL() << "no error";
  } catch (const Util::ELuaException& error) {
    EXPECT_TRUE(contains(error.what(), "boom")) << error.what();
  }
  EXPECT_EQ(top, lua_gettop(state.getStatePointer()));
  EXPECT_EQ("0", eval("n"));
}

TEST_F(PlayerTest, UpdateSetsTheShadingTimesAndRestoresLocalTime) {
  ASSERT_EQ("", lua("demoapi.addEvent(0, 1, 3, {tick = function() end})"));
  context.shadingContext.localTime = 0.125;
  player->start();
  player->update(2.0);
  EXPECT_DOUBLE_EQ(2.0, context.shadingContext.time);
  EXPECT_DOUBLE_EQ(0.125, context.shadingContext.localTime);
}

TEST_F(PlayerTest, StopDemoFromATickLetsLaterTicksRun) {
  ASSERT_EQ("", lua("n = 0\n"
                    "demoapi.addEvent(0, 0, 1, {tick = function() demoapi.stopDemo() end})\n"
                    "demoapi.addEvent(1, 0, 1, {tick = function() n = n + 1 end})\n"));
  player->start();
  player->update(0.0);
  EXPECT_TRUE(player->isStopRequested());
  EXPECT_EQ("1", eval("n"));
}

TEST_F(PlayerTest, StartRegistersTheListenerAndDestructionRemovesTheNames) {
  player->start();
  EXPECT_NE(nullptr, driver.listener);
  player.reset();
  EXPECT_EQ(nullptr, driver.listener);
  EXPECT_EQ("nil", eval("demoapi.addEvent"));
  EXPECT_EQ("nil", eval("demoapi.stopDemo"));
  EXPECT_EQ("table", eval("type(demoapi)"));
}

}  // namespace
}  // namespace AppTest
