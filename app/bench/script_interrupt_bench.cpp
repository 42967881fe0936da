// The cost of the Escape watch on a script that runs: one Lua loop of 2e7
// instructions timed in a state without the count hook and in one with it
// inside a script run (the hook reading the clock and looking at the keys as
// it does in the program, no Escape), alternately; ns per loop iteration and
// their ratio.
#include <lua.hpp>

#include "app/script_interrupt.h"
#include "bench/bench_timing.h"

namespace {

constexpr double kIterations = 1e7;  // two instructions each: the add and the loop
const char* const kLoop = "local x = 0 for i = 1, 1e7 do x = x + i end return x";

class CState {
 public:
  explicit CState(bool watched) : L(luaL_newstate()) {
    luaL_openlibs(L);
    luaL_loadstring(L, kLoop);
    lua_setglobal(L, "loop");
    if (watched) {
      interrupt.attach(L, [this](bool) { return ++polls, 0u; });
      interrupt.enter();
    }
  }
  ~CState() {
    interrupt.detach();
    lua_close(L);
  }
  void run() {
    lua_getglobal(L, "loop");
    lua_call(L, 0, 0);
  }

  lua_State* L;
  CScriptInterrupt interrupt;
  unsigned polls = 0;
};

}  // namespace

int main() {
  CState plain(false), watched(true);
  plain.run();
  watched.run();
  const Bench::TPair pair = Bench::alternate(
      15, [&] { plain.run(); }, [&] { watched.run(); });
  Bench::report("lua_loop_unwatched", pair.a * 1e9 / kIterations, "ns");
  Bench::report("lua_loop_escape_watched", pair.b * 1e9 / kIterations, "ns");
  Bench::report("lua_loop_escape_watched_vs_unwatched", pair.b / pair.a, "ratio");
  return 0;
}
