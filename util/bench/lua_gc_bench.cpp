// The program's Lua state next to a plain Lua state with Lua's own collector and finalizers, on
// the same work (util/tests/lua_gc_workloads.h): script garbage in one call and in ticks,
// finalizers that return collected in one call, and closes that run millions of them. For each
// work, the peak memory and the seconds each way: the median of several runs, both ways run
// alternately. Arguments, when given, name the only work to run.
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "util/tests/lua_gc_workloads.h"

namespace {

using LuaGcWorkloads::TResult;
using LuaGcWorkloads::TWorkload;

void measure(const TWorkload& work, int repetitions) {
  std::vector<double> peakProgram, peakPlain, timeProgram, timePlain;
  for (int round = 0; round < repetitions; ++round) {
    const TResult a = LuaGcWorkloads::onProgramState(work);
    const TResult b = LuaGcWorkloads::onPlainState(work);
    peakProgram.push_back(double(a.peakBytes) / (1024.0 * 1024.0));
    peakPlain.push_back(double(b.peakBytes) / (1024.0 * 1024.0));
    timeProgram.push_back(a.seconds);
    timePlain.push_back(b.seconds);
  }
  const std::string name = std::string("lua_gc_") + work.name;
  Bench::report((name + "_peak_program").c_str(), Bench::median(peakProgram), "MB");
  Bench::report((name + "_peak_plain").c_str(), Bench::median(peakPlain), "MB");
  Bench::report((name + "_time_program").c_str(), Bench::median(timeProgram), "s");
  Bench::report((name + "_time_plain").c_str(), Bench::median(timePlain), "s");
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const TWorkload& work;
    int repetitions;
  } works[] = {{LuaGcWorkloads::kStringsInOneCall, 2}, {LuaGcWorkloads::kConcatenation, 2},
               {LuaGcWorkloads::kCoroutineStrings, 2}, {LuaGcWorkloads::kTickGarbage, 3},
               {LuaGcWorkloads::kFinalizers100k, 3},   {LuaGcWorkloads::kFinalizers1m, 2},
               {LuaGcWorkloads::kClose1m, 2},          {LuaGcWorkloads::kClose3m, 2}};
  for (const auto& entry : works) {
    bool named = argc < 2;
    for (int i = 1; i < argc; ++i) named = named || std::strcmp(argv[i], entry.work.name) == 0;
    if (named) measure(entry.work, entry.repetitions);
  }
  return 0;
}
