// What a native call from a script costs through the program's trampoline (which marks what
// the native runs as the engine's call into Lua): ten million calls of a native that returns
// at once, in one script call, against the same loop calling a Lua function. The median of
// several runs, both run alternately.
#include <lua.hpp>

#include <vector>

#include "bench/bench_timing.h"
#include "util/lua_state.h"

namespace {

int nothing(Util::CLuaState&) { return 0; }

double run(Util::CLuaState& lua, const char* chunk) {
  return Bench::seconds([&] { lua.runChunk(chunk, "bench"); });
}

}  // namespace

int main() {
  Util::CLuaState lua;
  lua.openLibraries();
  lua.registerFunction("native", nothing);
  lua.runChunk("function plain() end", "setup");
  constexpr double kCalls = 1e7;
  std::vector<double> native, plain;
  for (int round = 0; round < 7; ++round) {
    native.push_back(run(lua, "for i = 1, 1e7 do native() end"));
    plain.push_back(run(lua, "for i = 1, 1e7 do plain() end"));
  }
  Bench::report("lua_native_call", Bench::median(native) / kCalls * 1e9, "ns");
  Bench::report("lua_plain_call", Bench::median(plain) / kCalls * 1e9, "ns");
  return 0;
}
