// nhkwrite OUTPUT: writes the specular lookup table "nhk.tga" of the light
// passes (engine/specular_lookup.h gives its formula).
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/specular_lookup.h"
#include "util/tool_args.h"

namespace {
const char* const kUsage =
    "usage: nhkwrite OUTPUT\n  writes the light passes' specular lookup table (a TGA) to OUTPUT\n";
}

int main(int argc, char** argv) {
  const Util::TToolArgs args = Util::parseToolArgs(argc, argv, {});
  // A value here means the arguments were already dealt with, and it becomes the exit code.
  if (const auto answered = Util::answerToolArgs(args, kUsage)) return *answered;
  if (args.operands.size() != 1) return Util::refuseToolOperands(kUsage);
  const std::string& output = args.operands[0];
  const std::vector<uint8_t> bytes = Engine::specularLookupTga();
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  // Tested after close, since buffered bytes may fail only when flushed. A failed open also leaves
  // the stream in a failed state, so this one test covers opening, writing and closing.
  if (!out) {
    std::fprintf(stderr, "nhkwrite: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
