// The HLSL compiler layer on arbitrary programs. The first byte picks the
// profile (bits 0-1) and the form of the rest: HLSL source text as it is;
// with bit 2, a 32-bit seed of the random program generator of the layer's
// differential tests (programs of every supported construct, which byte-wise
// mutation of source text rarely reaches); with bit 3 (and not bit 2), a
// 32-bit seed whose fields pick a declaration of one type form (below).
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
// A program over one declaration of one type form, from the fields of `seed`:
// bits 0-1 scalar (float, half, int, bool), 2-3 rows - 1, 4-5 columns - 1,
// 6 matrix (else a vector of the columns), 7-8 matrix order (none, row_major,
// column_major), 9-10 array length (0: none), 11-13 where it is declared
// (global, struct member, local, uniform entry parameter, function parameter,
// typedef, static const with an initialiser, member of an array of structs),
// 14-15 how an element is read (first, last, in a product or dot product,
// after a write), 16 spelled as vector<> / matrix<>, 17 declared under
// `#pragma pack_matrix(row_major)` (column_major after it).
std::string typeFormSource(RandomProfile profile, uint32_t seed) {
  static const char* const scalars[] = {"float", "half", "int", "bool"};
  static const char* const orders[] = {"", "row_major ", "column_major ", ""};
  const std::string scalar = scalars[seed & 3];
  const unsigned rows = ((seed >> 2) & 3) + 1, cols = ((seed >> 4) & 3) + 1, elements = (seed >> 9) & 3;
  const bool matrix = (seed >> 6) & 1;
  const unsigned place = (seed >> 11) & 7, read = (seed >> 14) & 3;
  const std::string r = std::to_string(rows), c = std::to_string(cols);
  const bool spelled = (seed >> 16) & 1;
  std::string type = matrix    ? (spelled ? "matrix<" + scalar + ", " + r + ", " + c + ">" : scalar + r + "x" + c)
                     : spelled ? "vector<" + scalar + ", " + c + ">"
                               : scalar + c;
  if (matrix) type = orders[(seed >> 7) & 3] + type;
  const std::string array = elements ? "[" + std::to_string(elements) + "]" : "";
  const std::string index = elements ? "[" + std::to_string(read == 1 ? elements - 1 : 0) + "]" : "";
  // `x`: the declared name as the entry reads it.
  const std::string x = place == 1 ? "s.x" : place == 7 ? "s[1].x" : "x";
  const std::string e = x + index;
  const std::string first = matrix ? "._11" : ".x";
  const std::string last =
      matrix ? "._m" + std::to_string(rows - 1) + std::to_string(cols - 1) : "[" + std::to_string(cols - 1) + "]";
  std::string value = read == 1   ? e + last
                      : read == 2 ? (matrix ? "mul(" + e + ", (float" + c + ")0.5).x" : "dot(" + e + ", " + e + ")")
                                  : e + first;
  std::string globals, body;
  if (read == 3) body += " " + e + first + " = t.y;";
  switch (place) {
    case 0:
      globals = type + " x" + array + ";\n";
      break;
    case 1:
      globals = "struct S { float4 pad; " + type + " x" + array + "; float b; } s;\n";
      break;
    case 2:
      body = " " + type + " x" + array + "; " + e + first + " = t.x;" + body;
      break;
    case 4:
      globals = type + " y" + array + ";\nfloat g(" + type + " x" + array + ") { return (float)(" + value + "); }\n";
      value = "g(y)";
      if (read == 3) body = " y" + index + first + " = t.y;";
      break;
    case 5:
      globals = "typedef " + type + " T;\nT x" + array + ";\n";
      break;
    case 6: {
      std::string ones;
      for (unsigned k = 0; k < (matrix ? rows : 1) * cols * std::max(elements, 1u); ++k) ones += k ? ", 1" : "1";
      globals = "static const " + type + " x" + array + " = {" + ones + "};\n";
      break;
    }
    case 7:
      globals = "struct S { " + type + " x" + array + "; }; S s[2];\n";
      break;
    default:
      break;
  }
  if ((seed >> 17) & 1) globals = "#pragma pack_matrix(row_major)\n" + globals + "#pragma pack_matrix(column_major)\n";
  const bool vertex = profile == RandomProfile::Vs11;
  std::string parameters = vertex ? "float4 t : POSITION" : "float4 t : TEXCOORD0";
  if (place == 3) parameters += ", uniform " + type + " x" + array;
  return globals + "float4 main(" + parameters + ") : " + (vertex ? "POSITION" : "COLOR") + " {" + body +
         " return float4(t.xyz, 1) * (float)(" + value + "); }\n";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const RandomProfile profile = kProfiles[data[0] & 3];
  std::string source;
  if (data[0] & 12) {
    uint32_t seed = 0;
    std::memcpy(&seed, data + 1, std::min<size_t>(size - 1, 4));
    source = data[0] & 4 ? randomSource(profile, seed) : typeFormSource(profile, seed);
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
  // Every type form: vectors of one to four components, matrices of one row or one column (and
  // two others), arrays of them, in structs, in every place and read in every way.
  const uint32_t forms[][2] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 1}, {1, 2}, {1, 3},
                               {1, 4}, {2, 1}, {3, 1}, {4, 1}, {2, 2}, {4, 3}};
  for (size_t f = 0; f < sizeof forms / sizeof forms[0]; ++f) {
    const bool matrix = f >= 4, oneWide = forms[f][0] == 1 || forms[f][1] == 1;
    for (uint32_t scalar = 0; scalar < (oneWide && (matrix || forms[f][1] == 1) ? 4u : 1u); ++scalar)
      for (uint32_t place = 0; place < 8; ++place)
        for (uint32_t elements : {0u, 2u}) {
          const uint32_t read = (place + elements / 2 + f) & 3, order = (place + f) % 3;
          const uint32_t fields = scalar | (forms[f][0] - 1) << 2 | (forms[f][1] - 1) << 4 | uint32_t(matrix) << 6 |
                                  order << 7 | elements << 9 | place << 11 | read << 14 | (f & 1) << 16;
          seed(uint8_t(8 | ((place + f) % 3)), std::string(reinterpret_cast<const char*>(&fields), 4));
        }
  }
  // Matrices declared under a pragma, in every place.
  for (uint32_t place = 0; place < 8; ++place) {
    const uint32_t fields =
        1u << 2 | 2u << 4 | 1u << 6 | (place % 3) << 7 | (place & 1) << 10 | place << 11 | (place & 3) << 14 | 1u << 17;
    seed(uint8_t(8 | (place % 3)), std::string(reinterpret_cast<const char*>(&fields), 4));
  }
  // Early returns (both arms, in a helper, beside a kill, in a loop) and matrix orders from
  // typedefs and pragmas.
  seed(1,
       "float4 main(float2 pos : TEXCOORD0) : COLOR { if (pos.x > 0.3) return float4(0.1, 0.2, 0.3, 0.4);"
       " else return float4(0.9, 0.8, 0.7, 0.6); }");
  seed(2,
       "float4 f(float2 p) { if (p.x > 0.3) return float4(0.1, 0.2, 0.3, 0.4); return float4(0.9, 0.8, 0.7, 0.6); }\n"
       "float4 main(float2 pos : TEXCOORD0) : COLOR { return f(pos) * 2; }");
  seed(0,
       "struct O { float4 P : POSITION; float4 C : COLOR0; };\n"
       "float k(inout float4 a, float4 p) { a *= 2; if (p.y > 0) { a += 1; return 1; } a -= 1; return 0.5; }\n"
       "O main(float4 p : POSITION) { O o; o.P = p; o.C = p; if (p.x > 0) { o.C.x = k(o.C, p); return o; }"
       " o.C = 0; return o; }");
  seed(1, "float4 main(float4 t : TEXCOORD0) : COLOR { if (t.x > 0.5) return t; clip(t.y - 0.5); discard; return 0; }");
  seed(
      1,
      "float4 W[4];\nfloat4 f(float4 t) { for (int i = 3; i >= 0; i--) { if (t.x > W[i].x) return W[i]; } return 0; }\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR { float4 c = 0; for (int j = 0; j < 2; j++) {"
      " clip(t.y - W[j].y); c += f(t * j); } return c; }");
  seed(1,
       "#pragma pack_matrix(row_major)\nstruct S { float2x2 m; }; typedef float2x2 T;\n"
       "#pragma pack_matrix(column_major)\ntypedef row_major T R; typedef column_major float2x2 C; typedef C CA[2];\n"
       "S s; T t; R r; CA ca;\nfloat4 main(uniform R u) : COLOR { return float4(s.m[0], t[1]) + r[1].xyxy +"
       " ca[1][0].xyxy + u[0].xxyy; }");
  for (uint8_t profile = 0; profile < 3; ++profile) {
    seed(profile, randomSource(kProfiles[profile], 7u + profile));
    for (uint32_t s = 1; s <= 4; ++s) seed(uint8_t(4 | profile), std::string(reinterpret_cast<const char*>(&s), 4));
  }
}
