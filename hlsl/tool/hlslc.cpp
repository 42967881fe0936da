// hlslc [--passes] PROFILE FILE: compiles an HLSL file with the backend's compiler layer (entry "main", the
// macros the backend passes for the profile) and prints the assembly, then one line per float
// constant ("constant NAME REGISTER ROWS") and per sampler register ("sampler INDEX NAME").
// Exits 0; on failure prints the error text on stderr, its positions naming FILE as given
// ("dir/x.hlsl(3,1): error X3000: ..."), and exits 1. --passes prints the
// translator's program after each pass on stderr.
#include "driver3d/shader_error_source.h"
#include "hlsl/hlsl_compiler.h"
#include "util/tool_args.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
const char* const kUsage =
    "usage: hlslc [--passes] PROFILE FILE\n"
    "  compiles FILE's entry \"main\" for PROFILE (vs_1_1, ps_2_0, ps_1_4) and prints the assembly\n"
    "  --passes  prints the translator's program after every pass on stderr\n";
}

int main(int argc, char** argv) {
  const Util::TToolArgs args = Util::parseToolArgs(argc, argv, {{"--passes", 0}});
  if (const auto answered = Util::answerToolArgs(args, kUsage)) return *answered;
  if (args.operands.size() != 2) return Util::refuseToolOperands(kUsage);
  if (args.has("--passes")) setenv("MORVANE_HLSL_PASSES", "1", 1);
  const std::string& profile = args.operands[0];
  const std::string& file = args.operands[1];
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "hlslc: cannot open %s\n", file.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  Driver3D::Hlsl::TCompiledShader shader;
  std::string error;
  if (!Driver3D::Hlsl::compile(text.str(), Driver3D::Hlsl::defaultMacros(profile), "main", profile, shader, error)) {
    std::fprintf(stderr, "%s\n", Driver3D::nameErrorSource(error, file).c_str());
    return 1;
  }
  std::fputs(shader.assembly.c_str(), stdout);
  for (const auto& c : shader.constants)
    std::printf("constant %s %u %u\n", c.first.c_str(), c.second.first, c.second.second);
  for (size_t i = 0; i < shader.samplers.size(); ++i) std::printf("sampler %zu %s\n", i, shader.samplers[i].c_str());
  return 0;
}
