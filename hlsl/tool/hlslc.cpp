// hlslc [--passes] PROFILE FILE: compiles an HLSL file with the backend's compiler layer (entry "main", the
// macros the backend passes for the profile) and prints the assembly, then one line per float
// constant ("constant NAME REGISTER ROWS") and per sampler register ("sampler INDEX NAME").
// Exits 0; on failure prints the error text on stderr and exits 1. --passes prints the
// translator's program after each pass on stderr.
#include "hlsl/hlsl_compiler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--passes") == 0) {
    setenv("MORVANE_HLSL_PASSES", "1", 1);
    ++argv;
    --argc;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: hlslc [--passes] PROFILE FILE\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "hlslc: cannot open %s\n", argv[2]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  Driver3D::Hlsl::TCompiledShader shader;
  std::string error;
  if (!Driver3D::Hlsl::compile(text.str(), Driver3D::Hlsl::defaultMacros(argv[1]), "main", argv[1], shader, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::fputs(shader.assembly.c_str(), stdout);
  for (const auto& c : shader.constants)
    std::printf("constant %s %u %u\n", c.first.c_str(), c.second.first, c.second.second);
  for (size_t i = 0; i < shader.samplers.size(); ++i) std::printf("sampler %zu %s\n", i, shader.samplers[i].c_str());
  return 0;
}
