/*
 * Lets a Lua script register timed events and ask the player to stop. Both entry points get the
 * player from the state through fromUpvalue. A script passes priority, start, end and an object
 * table, and an event that meets the checks joins the end of m_events, in call order.
 */
#include <lua.hpp>

#include <cmath>

#include "app/demo_player.h"
#include "app/demoapi.h"
#include "util/lua_checks.h"
#include "util/lua_state.h"

namespace DemoApi {

int addEvent(Util::CLuaState& state) {
  CDemoPlayer::fromUpvalue(state).addEvent(state);
  return 0;
}

int stopDemo(Util::CLuaState& state) {
  Util::checkArgCount(state, 0);
  CDemoPlayer::fromUpvalue(state).requestStop();
  return 0;
}

}  // namespace DemoApi

void CDemoPlayer::addEvent(Util::CLuaState& state) {
  Util::checkArgCount(state, 4);
  for (int i = 1; i <= 3; ++i) Util::checkNumberArg(state, i);
  Util::checkTableArg(state, 4);
  lua_State* L = state.getStatePointer();
  const double priority = lua_tonumber(L, 1);
  const double start = lua_tonumber(L, 2);
  const double end = lua_tonumber(L, 3);
  // The active set and the sort need ordered values: NaN compares with nothing.
  for (int i = 1; i <= 3; ++i)
    if (std::isnan(lua_tonumber(L, i))) Util::throwBadArgType(state, i, "number (not NaN)");
  if (!(start >= 0.0)) state.raiseError("Trying to register an event with a start date that is < to 0");
  // Equal times are refused as well: 2 to 2 fails, 2 to 2.5 passes.
  if (!(end > start)) state.raiseError("Trying to register an event with null or negative duration");

  Util::CSmartPtr<CDemoEvent> event(new CDemoEvent);
  event->start = start;
  event->end = end;
  event->priority = priority;
  // Pushes the table again so that it is on the top of the stack, where setFromStackTop takes it.
  lua_pushvalue(L, 4);
  event->object.setFromStackTop(state, "");
  event->tick = event->object.get("tick");
  if (!event->tick.isFunction())
    state.raiseError("Trying to register an event with no 'tick' member, or not a function.");
  m_events.push_back(event);
}
