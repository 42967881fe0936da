// The HLSL compiler layer on arbitrary programs. The first byte picks the
// profile (bits 0-1) and the form of the rest (bit 2): HLSL source text as it
// is, or a 32-bit seed of the random program generator of the layer's
// differential tests (programs of every supported construct, which byte-wise
// mutation of source text rarely reaches).
#include <cstring>
#include <string>

#include "hlsl/hlsl_compiler.h"
#include "hlsl/tests/hlsl_random_programs.h"
#include "hlsl/tests/hlsl_test_programs.h"
#include "fuzz/fuzz_target.h"

namespace {
using namespace Driver3D::Hlsl;
using HlslTestPrograms::RandomProfile;

const RandomProfile kProfiles[] = {RandomProfile::Vs11, RandomProfile::Ps20, RandomProfile::Ps14, RandomProfile::Ps20};

std::string randomSource(RandomProfile profile, uint32_t seed) {
  HlslTestPrograms::RandomProgramGenerator generator(seed, profile);
  const HlslTestPrograms::RandomProgram program = generator.generate();
  return profile == RandomProfile::Vs11 ? HlslTestPrograms::randomVertexProgram(program)
                                        : HlslTestPrograms::randomPixelProgram(program);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const RandomProfile profile = kProfiles[data[0] & 3];
  std::string source;
  if (data[0] & 4) {
    uint32_t seed = 0;
    std::memcpy(&seed, data + 1, std::min<size_t>(size - 1, 4));
    source = randomSource(profile, seed);
  } else {
    source.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  const std::string name = HlslTestPrograms::profileName(profile);
  return Fuzz::expectingFailures([&] {
    TCompiledShader out;
    std::string error;
    compile(source, defaultMacros(name), "main", name, out, error);
  });
}

// The programs of the layer's own tests, as source text, and a few seeds of
// the random generator.
extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  int n = 0;
  auto seed = [&](uint8_t head, const std::string& body) {
    std::string bytes(1, char(head));
    bytes += body;
    Fuzz::writeSeed(directory, "program_" + std::to_string(n++), bytes.data(), bytes.size());
  };
  for (const auto& construct : HlslTestPrograms::constructs()) {
    seed(1, HlslTestPrograms::constructPixelProgram(construct));
    seed(0, HlslTestPrograms::constructVertexProgram(construct));
  }
  seed(0, HlslTestPrograms::generatedVertexProgram(true, true));
  // Struct constants: nested, with matrix members, an array of them read by a computed index
  // and a struct passed whole to a function.
  seed(0,
       "struct L { float3 dir; float4x4 m; float4 col; }; struct N { float k; L l; }; N n; L ls[3];\n"
       "float g(L s) { return s.dir.x * s.col.y; }\n"
       "float4 main(float4 p : POSITION, float4 i : BLENDINDICES) : POSITION {\n"
       " return mul(p, n.l.m) * n.k + ls[(int)i.x].col * g(ls[1]) + ls[2].dir.xyzz; }");
  seed(1,
       "struct M { float4 tint; row_major float3x3 rot; float s; }; M m[2];\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { return m[1].tint * float4(mul(m[0].rot, t.xyz), 1) * m[1].s; }");
  for (uint8_t profile = 0; profile < 3; ++profile) {
    seed(profile, randomSource(kProfiles[profile], 7u + profile));
    for (uint32_t s = 1; s <= 4; ++s) seed(uint8_t(4 | profile), std::string(reinterpret_cast<const char*>(&s), 4));
  }
}
