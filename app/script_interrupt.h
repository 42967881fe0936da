// A way out of a script that never returns. While the viewer runs a script
// (between enter and leave), a Lua count hook looks every few thousand
// instructions whether Escape was pressed since the script began (or was
// pressed before and not acted on yet); when the script is still running a
// grace time after that, the running chunk raises the Lua error "Script
// interrupted by Escape", and raises it again at every instruction until
// the run ends, so a script that catches it (pcall, a coroutine) stops too.
// The error goes the viewer's way for a script error (its message box, then
// the shutdown). A script that returns within the grace time is never
// touched, so Escape ends a show that returns from its ticks exactly as
// before: through the frame loop. Lua runs a few things with hooks off, out
// of the watch's reach: xpcall's message handler for an error raised in a
// hook, and finalizers. A finalizer the script sets with setmetatable runs
// in a coroutine of its own, where the hook is on (util/lua_gc_finalizer.h),
// and is stopped as a tick is; a "__gc" written into a metatable after
// setmetatable is not, nor is an xpcall message handler called for an error
// the hook raises (it runs inside the hook): the viewer's Escape watch
// (app/escape_watch.h), told of every run and of the Escape seen here, bounds
// those in time, asking isOutOfReach. The finalizers that run when the state
// closes run after the last script run: the viewer bounds that close in time
// too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

class CEscapeWatch;
struct lua_State;
namespace Util {
struct TFinalizerRunner;
struct TMessageHandlers;
}  // namespace Util

class CScriptInterrupt {
 public:
  // Returns how many Escape presses have been seen so far; with
  // deliverKeys, after letting the window deliver its pending key messages
  // (as the frame loop's message pump would). It runs inside the hook: it
  // must not call into Lua; an exception it throws counts as no press.
  using TEscapePoll = std::function<uint32_t(bool deliverKeys)>;

  // The text of the error raised in the running chunk.
  static const char* const kMessage;

  CScriptInterrupt() = default;
  ~CScriptInterrupt() { detach(); }
  CScriptInterrupt(const CScriptInterrupt&) = delete;
  CScriptInterrupt& operator=(const CScriptInterrupt&) = delete;

  // Installs the count hook on the state (the coroutines it creates inherit
  // it) and keeps the poll; detach (or a new attach) removes it, and must
  // come before the state closes.
  void attach(lua_State* L, TEscapePoll poll);
  void detach();
  // Tells watch (null: none) where each outermost run begins and ends and
  // when Escape is seen in it.
  void setEscapeWatch(CEscapeWatch* watch) { m_escapeWatch = watch; }

  // Marks one script run; runs may nest, the outermost one counts. With
  // escapePending, an Escape that was pressed before and has not been acted
  // on counts as seen when the run begins.
  void enter(bool escapePending = false);
  void leave();

  // Whether the running script is out of the hook's reach now: it runs Lua
  // code with hooks off (a finalizer Lua runs itself, or code the hook's
  // error runs before it leaves the hook, as xpcall's message handler) and
  // shows no box. A native call is not: the hook acts once it returns. Any
  // thread may ask while a run goes on (the Escape watch's does).
  bool isOutOfReach() const noexcept;

  // Marks a box of the script's on the screen (the script waits for the
  // person: never out of reach) for a scope.
  class CBox {
   public:
    explicit CBox(CScriptInterrupt& interrupt) : m_interrupt(interrupt) { ++m_interrupt.m_boxes; }
    ~CBox() { --m_interrupt.m_boxes; }
    CBox(const CBox&) = delete;
    CBox& operator=(const CBox&) = delete;

   private:
    CScriptInterrupt& m_interrupt;
  };

  // enter () and leave () around a scope. The scope lives outside the Lua
  // call it guards, so no Lua error ever unwinds through it.
  class CRun {
   public:
    explicit CRun(CScriptInterrupt& interrupt, bool escapePending = false) : m_interrupt(interrupt) {
      m_interrupt.enter(escapePending);
    }
    ~CRun() { m_interrupt.leave(); }
    CRun(const CRun&) = delete;
    CRun& operator=(const CRun&) = delete;

   private:
    CScriptInterrupt& m_interrupt;
  };

 private:
  static void hook(lua_State* L, struct lua_Debug* ar);
  static void watch(lua_State* L, int instructions);
  // Whether the running chunk must stop now; never throws.
  bool mustStop() noexcept;
  // Puts the hook on every instruction of the thread L and of the state's.
  void stopEveryInstruction(lua_State* L) noexcept;
  // The hook raises an error in the thread L (see m_hookRaised).
  void raising(lua_State* L) noexcept;
  // A hook call: Lua code runs with hooks on in the thread L.
  void hookCalled(lua_State* L) noexcept;
  uint32_t pollEscape(bool deliverKeys) noexcept;

  // Set before attach and after detach only, while no run goes on: the
  // watch's thread reads them in isOutOfReach.
  lua_State* m_state = nullptr;
  const Util::TFinalizerRunner* m_finalizers = nullptr;
  const Util::TMessageHandlers* m_handlers = nullptr;
  TEscapePoll m_poll;
  CEscapeWatch* m_escapeWatch = nullptr;
  int m_depth = 0;
  uint32_t m_hookCalls = 0;
  uint32_t m_pressesAtEntry = 0;
  double m_lastPoll = 0.0;
  double m_escapeSeenAt = -1.0;  // < 0: no Escape seen in this run
  bool m_stopping = false;       // the grace time is over: every hook call stops, on every instruction
  // The hook raised an error and no hook call came since: an xpcall message
  // handler that runs now runs inside the hook, with hooks off (once the
  // error is caught, the script runs with hooks on again, natives included).
  // After a raise the thread it came in and the state's call the hook at
  // their next instruction, so a script that caught the error clears the
  // flag at once; an xpcall called since (with no handler running) is the
  // script's own, with hooks on, whatever thread caught the error.
  std::atomic<bool> m_hookRaised{false};
  std::atomic<unsigned> m_xpcallsAtRaise{0};  // xpcallsOutsideHandlers at the raise
  std::atomic<int> m_boxes{0};                // boxes of the script's on the screen
};
