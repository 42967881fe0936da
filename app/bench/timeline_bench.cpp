// The timeline's per-frame cost: update with 100, 1,000 and 10,000
// registered events, 10 of them active with empty ticks and none starting or
// ending, in ns per update; and the heap allocations of such an update
// (counted by this program's operator new), which should be 0. Also 100
// events whose 10 active ticks each leave garbage (a table and a string), so
// that the Lua collector's work, started and stopped around each tick's call,
// is part of the figure.
#include <lua.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/demo_player.h"
#include "bench/bench_timing.h"
#include "driver3d/tests/recording_driver.h"
#include "engine/scene_render_context.h"
#include "util/lua_state.h"
#include "bench/alloc_count.h"

namespace {

constexpr int kUpdates = 20000;

// A player with `registered` events: 10 active for the whole run, the others
// starting far later, so no update starts or ends one.
class CTimeline {
 public:
  explicit CTimeline(int registered, const char* tickBody = "") {
    state.openLibraries();
    context.driver = &driver;
    player.init(state, 4.0f / 3.0f, false, context);
    const std::string script = std::string("local n = 0 local tick = function() ") + tickBody +
                               " end\n"
                               "for i = 1, 10 do demoapi.addEvent(i, 0, 1e9, {tick = tick}) end\n"
                               "for i = 11, " +
                               std::to_string(registered) +
                               " do demoapi.addEvent(i, 1e6 + i, 2e6 + i, {tick = tick}) end\n";
    state.runChunk(script, "bench");
    lua_settop(state.getStatePointer(), 0);
    player.start();
    for (int i = 0; i < 1000; ++i) player.update(t += 0.001);  // activation, then warm call frames
  }
  void run() {
    for (int i = 0; i < kUpdates; ++i) player.update(t += 1e-6);
  }

  Util::CLuaState state;
  Driver3DTest::CRecordingDriver driver;
  Engine::CSceneRenderContext context;
  CDemoPlayer player;
  double t = 1.0;
};

}  // namespace

int main() {
  CTimeline small(100), medium(1000), large(10000);
  CTimeline garbage(100, "n = n + 1 local t = {n, tostring(n)}");
  for (CTimeline* timeline : {&small, &medium, &large}) {
    const uint64_t before = g_allocations.load();
    timeline->run();
    const double perUpdate = double(g_allocations.load() - before) / kUpdates;
    const std::string name = "timeline_update_" + std::to_string(timeline->player.getEventCount());
    Bench::report((name + "_allocations").c_str(), perUpdate, "per_update");
  }
  const Bench::TPair pair = Bench::alternate(
      15, [&] { small.run(); }, [&] { large.run(); });
  Bench::report("timeline_update_100", pair.a * 1e9 / kUpdates, "ns");
  Bench::report("timeline_update_1000", Bench::medianSeconds(15, [&] { medium.run(); }) * 1e9 / kUpdates, "ns");
  Bench::report("timeline_update_10000", pair.b * 1e9 / kUpdates, "ns");
  Bench::report("timeline_update_10000_vs_100", pair.b / pair.a, "ratio");
  Bench::report("timeline_update_100_garbage", Bench::medianSeconds(15, [&] { garbage.run(); }) * 1e9 / kUpdates, "ns");
  return 0;
}
