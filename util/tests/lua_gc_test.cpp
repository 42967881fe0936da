// The collector on the program's state (util/lua_gc_watch.h, util/lua_gc.h): it keeps up with
// script garbage as Lua's own does on a plain state, and what the program reads of it.
#include "util/lua_gc_watch.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include "util/lua_gc.h"
#include "util/tests/lua_gc_workloads.h"
#include "util/tests/lua_test_fixture.h"

using namespace Util;

namespace {

class LuaGcTest : public LuaStateFixture {
 protected:
  size_t inUse() const { return lua.getCollector().getBytesInUse(); }
};

constexpr size_t kMegabyte = 1024 * 1024;

// Garbage made inside one call, by a coroutine and by every call of a tick is collected as it
// is made: the peak stays within twice a plain state's (Lua's own collector), some room left
// for what the program's libraries hold. A collector that steps only between calls keeps the
// garbage of a whole call (2 GB for the strings).
TEST(LuaGcWorkTest, ScriptGarbageIsCollectedAsAPlainStateCollectsIt) {
  using LuaGcWorkloads::TWorkload;
  // The benchmark's work, smaller.
  TWorkload strings = LuaGcWorkloads::kStringsInOneCall, concatenation = LuaGcWorkloads::kConcatenation,
            coroutine = LuaGcWorkloads::kCoroutineStrings, tick = LuaGcWorkloads::kTickGarbage;
  strings.size = coroutine.size = 300;
  concatenation.size = 30000;
  tick.calls = 200;
  for (const TWorkload& work : {strings, concatenation, coroutine, tick}) {
    const size_t program = LuaGcWorkloads::onProgramState(work).peakBytes;
    const size_t plain = LuaGcWorkloads::onPlainState(work).peakBytes;
    EXPECT_LE(program, 2 * plain + kMegabyte) << work.name << ": " << program << " against " << plain;
  }
}

// A tick that leaves garbage every call holds its memory flat over many calls.
TEST_F(LuaGcTest, ATickThatLeavesGarbageStaysFlat) {
  run(LuaGcWorkloads::kTickGarbage.setUp);
  auto ticks = [this](int n) {
    lua.getCollector().resetPeak();
    for (int i = 0; i < n; ++i) run("tick(1)");
    return lua.getCollector().getPeakBytes();
  };
  const size_t first = ticks(100);
  const size_t later = ticks(1000);
  EXPECT_LE(later, first + first / 4) << "peak over the first 100 calls " << first;
}

// "restart" after "stop" brings memory down within the next allocations (some 1 MB of small
// tables), as in plain Lua; the script's stop holds across the program's calls until then.
TEST_F(LuaGcTest, RestartAfterStopCollectsAtOnce) {
  run("collectgarbage('collect')");
  const size_t live = inUse();
  run("collectgarbage('stop')");
  for (int i = 0; i < 50; ++i) run("local s = string.rep('y', 1048576)");
  EXPECT_GT(inUse(), live + 40 * kMegabyte);
  run("collectgarbage('restart') for i = 1, 20000 do local t = {i} end");
  EXPECT_LT(inUse(), live + 4 * kMegabyte);
}

// The log's threshold is where the next cycle starts, estimated: read at any point before a
// cycle ends, the cycle ends with between half and twice that much in use (it starts there
// and allocates while it marks), while the live data grows twentyfold. The program's own full collection (the viewer's
// after the show's start) keeps its threshold only until the collector's next cycle ends, as 5.0 did.
TEST_F(LuaGcTest, TheThresholdIsWhereTheNextCycleStarts) {
  setGCThreshold(lua, 0);
  const int kept = getGCThreshold(L());
  EXPECT_EQ(kept, 2 * getGCCount(L()));
  run("keep = {} n = 0 function grow(k) for i = 1, k do n = n + 1 keep[n] = {n} end end");
  for (int cycle = 0; cycle < 14; ++cycle) {
    const uint32_t count = getGCCycleCount(L());
    int threshold = 0;
    do {
      threshold = getGCThreshold(L());
      run("grow(20) local garbage = {} for i = 1, 100 do garbage[i] = {} end");
    } while (getGCCycleCount(L()) == count);
    const int used = getGCCount(L());
    EXPECT_GE(2 * used, threshold) << "cycle " << cycle;
    EXPECT_LE(used, 2 * threshold) << "cycle " << cycle;
  }
  EXPECT_GT(getGCThreshold(L()), 20 * kept) << "the live data grew past the start's";
}

}  // namespace
