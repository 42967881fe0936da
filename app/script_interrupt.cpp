#include "app/script_interrupt.h"

#include <lua.hpp>

#include "app/escape_watch.h"
#include "util/lua_gc_finalizer.h"
#include "util/lua_message_handler.h"
#include "util/timer.h"

namespace {

// The hook's cadence and times, in one table. The hook runs every
// hookInstructions Lua instructions and reads the clock on every
// clockEvery-th call only, so a call costs a registry read and a counter
// increment almost always. Once the chunk must stop, a thread the hook has
// stopped runs it every stopInstructions instructions.
struct TInterruptLimits {
  int hookInstructions;  // Lua instructions between two hook calls
  int stopInstructions;  // the same once the chunk must stop: every one
  uint32_t clockEvery;   // hook calls between two clock readings
  double pollSeconds;    // script time between two looks at the keys
  double graceSeconds;   // how long a script may go on after Escape
};
constexpr TInterruptLimits kLimits = {4096, 1, 16, 0.05, 1.0};

// Registry key of the interrupt that owns a state's hook.
const char kRegistryKey = 0;

double nowSeconds() {
  return static_cast<double>(Util::getPerfCounter()) / static_cast<double>(Util::getPerfFrequency());
}

}  // namespace

const char* const CScriptInterrupt::kMessage = "Script interrupted by Escape";

void CScriptInterrupt::attach(lua_State* L, TEscapePoll poll) {
  detach();
  m_state = L;
  m_finalizers = Util::finalizerRunnerOf(L);
  m_handlers = Util::messageHandlersOf(L);
  m_poll = std::move(poll);
  lua_pushlightuserdata(L, this);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kRegistryKey);
  watch(L, kLimits.hookInstructions);
}

void CScriptInterrupt::watch(lua_State* L, int instructions) {
  lua_sethook(L, &CScriptInterrupt::hook, LUA_MASKCOUNT, instructions);
}

void CScriptInterrupt::detach() {
  if (!m_state) return;
  lua_sethook(m_state, nullptr, 0, 0);
  lua_pushnil(m_state);
  lua_rawsetp(m_state, LUA_REGISTRYINDEX, &kRegistryKey);
  m_state = nullptr;
  m_finalizers = nullptr;
  m_handlers = nullptr;
  m_poll = nullptr;
}

void CScriptInterrupt::enter(bool escapePending) {
  if (m_depth++ > 0) return;
  m_hookCalls = 0;
  m_pressesAtEntry = pollEscape(false);
  m_lastPoll = nowSeconds();
  m_escapeSeenAt = escapePending ? m_lastPoll : -1.0;
  m_stopping = false;
  m_hookRaised = false;
  if (m_escapeWatch) m_escapeWatch->runBegins(escapePending);
}

// The run is over: the state's own thread goes back to the usual cadence
// (after a stop or a raise) for whatever runs in it next.
void CScriptInterrupt::leave() {
  if (m_depth == 0 || --m_depth > 0) return;
  if (m_escapeWatch) m_escapeWatch->runEnds();
  m_hookRaised = false;
  m_stopping = false;
  if (m_state && lua_gethookcount(m_state) != kLimits.hookInstructions) watch(m_state, kLimits.hookInstructions);
}

uint32_t CScriptInterrupt::pollEscape(bool deliverKeys) noexcept {
  try {
    return m_poll ? m_poll(deliverKeys) : m_pressesAtEntry;
  } catch (...) {
    return m_pressesAtEntry;
  }
}

bool CScriptInterrupt::isOutOfReach() const noexcept {
  if (m_boxes > 0) return false;
  if (m_hookRaised && Util::runsMessageHandler(m_handlers) &&
      Util::xpcallsOutsideHandlers(m_handlers) == m_xpcallsAtRaise)
    return true;
  return m_state && Util::runsFinalizerWithHooksOff(m_state, m_finalizers);
}

// Once the grace time is over every hook call stops the chunk it runs in.
// A script that catches the error (pcall, xpcall, a coroutine's resume) is
// stopped too: see stopEveryInstruction.
bool CScriptInterrupt::mustStop() noexcept {
  if (m_depth == 0) return false;
  if (m_stopping) return true;
  if (++m_hookCalls % kLimits.clockEvery != 0) return false;
  const double now = nowSeconds();
  if (m_escapeSeenAt < 0.0) {
    if (now - m_lastPoll < kLimits.pollSeconds) return false;
    m_lastPoll = now;
    if (pollEscape(true) == m_pressesAtEntry) return false;
    m_escapeSeenAt = now;
    if (m_escapeWatch) {
      try {
        m_escapeWatch->escapeSeen();
      } catch (...) {  // the watch's lock failed: the hook stops the run as before
      }
    }
  }
  m_stopping = now - m_escapeSeenAt >= kLimits.graceSeconds;
  return m_stopping;
}

// Hooks are per thread, each with its own count. The thread the error is
// raised in and the state's own thread (where every run begins, and which
// resumes the coroutines it runs) raise again at their very next
// instruction, so the instruction after a protected call or a resume that
// caught the error raises outside it; a coroutine created from them inherits
// that. Any other thread raises at its own next hook call.
void CScriptInterrupt::stopEveryInstruction(lua_State* L) noexcept {
  watch(L, kLimits.stopInstructions);
  if (m_state && m_state != L) watch(m_state, kLimits.stopInstructions);
}

void CScriptInterrupt::raising(lua_State* L) noexcept {
  m_xpcallsAtRaise = Util::xpcallsOutsideHandlers(m_handlers);
  m_hookRaised = true;
  if (m_stopping) return;
  watch(L, kLimits.stopInstructions);
  if (m_state && m_state != L) watch(m_state, kLimits.stopInstructions);
}

// Back to the usual cadence after a raise, unless the chunk must stop.
void CScriptInterrupt::hookCalled(lua_State* L) noexcept {
  m_hookRaised.store(false, std::memory_order_relaxed);
  if (m_stopping || lua_gethookcount(L) == kLimits.hookInstructions) return;
  watch(L, kLimits.hookInstructions);
  if (m_state && m_state != L && lua_gethookcount(m_state) != kLimits.hookInstructions)
    watch(m_state, kLimits.hookInstructions);
}

// Lua's C build unwinds errors with longjmp: the decision is made in
// functions of their own, so no C++ object is alive here when lua_error runs.
void CScriptInterrupt::hook(lua_State* L, lua_Debug*) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kRegistryKey);
  CScriptInterrupt* interrupt = static_cast<CScriptInterrupt*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  // Lua code with hooks on runs again: an error raised before has left.
  if (interrupt) interrupt->hookCalled(L);
  // A script run is a protected call: a finalizer's error kept since the
  // last protected point is raised here (util/lua_gc_finalizer.h).
  if (Util::takeKeptFinalizerError(L)) {
    if (interrupt) interrupt->raising(L);
    lua_error(L);
  }
  if (!interrupt || !interrupt->mustStop()) return;
  interrupt->stopEveryInstruction(L);
  luaL_where(L, 0);  // the line the script was running, as Lua's own errors
  lua_pushstring(L, kMessage);
  lua_concat(L, 2);
  interrupt->raising(L);
  lua_error(L);
}
