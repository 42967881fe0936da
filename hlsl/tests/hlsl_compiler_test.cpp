// Native tests of the HLSL compiler layer: every program's assembly is checked against the
// Direct3D 9 rules of its profile (registers, read ports, ps_2_0 swizzles, slots), limits give
// their documented error codes, and the constant and sampler tables are checked.
#include "hlsl/hlsl_compiler.h"
#include "hlsl/translate_passes.h"
#include "hlsl/tests/hlsl_random_programs.h"
#include "hlsl/tests/hlsl_test_programs.h"

#include <gtest/gtest.h>
#include <spirv-tools/libspirv.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace Driver3D::Hlsl;
using namespace HlslTestPrograms;

namespace {

// Checks the ps_1_4 rules: texture instructions lead each of at most two phases (6 texture and
// 8 arithmetic instructions each), texld rN names stage N, texcrd reads x, y and z (or x, y and
// w), every read of one texture coordinate register uses the same selector (.xyz or .xyw),
// arithmetic swizzles are replicates, registers r0-r5 and c0-c7, constants in [-1, 1].
std::string checkPs14(std::istringstream& in) {
  static const std::regex texld(R"(texld r([0-5]), (?:(t[0-5])(_dw\.xyw|\.xyw|\.xyz)?|r[0-5]))");
  static const std::regex texcrd(R"(texcrd r[0-5]\.xyz, (t[0-5])(\.xyw|\.xyz)?)");
  static const std::regex reg(R"((-?)([rcvt])(\d+)(?:_bx2)?(?:\.([xyzw]+))?)");
  std::string line;
  int phase = 0;
  unsigned tex = 0, arith = 0;
  std::set<std::string> stages;
  std::map<std::string, bool> selectorXyw;  // texture coordinate register -> read with .xyw
  auto selector = [&](const std::string& t, const std::string& suffix) {
    if (t.empty()) return true;
    const bool xyw = suffix.find("xyw") != std::string::npos;
    return selectorXyw.emplace(t, xyw).first->second == xyw;
  };
  while (std::getline(in, line)) {
    if (line == "phase") {
      if (phase++ > 0) return "two phase markers";
      tex = arith = 0;
      stages.clear();
      continue;
    }
    if (line.compare(0, 4, "def ") == 0) {
      std::smatch m;
      std::string rest = line;
      static const std::regex num(R"(, (-?[0-9.]+))");
      while (std::regex_search(rest, m, num)) {
        if (std::fabs(std::stof(m[1])) > 1) return "constant out of range: " + line;
        rest = m.suffix();
      }
      continue;
    }
    if (line.compare(0, 3, "tex") == 0) {
      if (arith > 0) return "texture instruction after arithmetic: " + line;
      std::smatch m;
      if (std::regex_match(line, m, texld)) {
        if (!stages.insert(m[1]).second) return "stage read twice in a phase: " + line;
        if (!selector(m[2], m[3])) return "texture coordinate read with two selectors: " + line;
      } else if (std::regex_match(line, m, texcrd)) {
        if (!selector(m[1], m[2])) return "texture coordinate read with two selectors: " + line;
      } else if (line.compare(0, 9, "texkill r") == 0) {
        if (phase == 0) return "texkill of a temporary in the first phase: " + line;
      } else if (line.compare(0, 9, "texkill t") != 0)
        return "bad texture instruction: " + line;
      if (++tex > 6) return "too many texture instructions";
      continue;
    }
    if (++arith > 8) return "too many arithmetic instructions in a phase";
    for (auto it = std::sregex_iterator(line.begin(), line.end(), reg); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      const std::string file = m[2], swizzle = m[4];
      const int index = std::stoi(m[3]);
      if ((file == "r" && index > 5) || (file == "c" && index > 7) || (file == "v" && index > 1))
        return "register out of range: " + line;
      if (file == "t") return "texture coordinate read by arithmetic: " + line;
      if (size_t(it->position()) > line.find(' ') + 3 && swizzle.size() > 1 && swizzle != "xyzw")
        return "swizzle not allowed in ps_1_4: " + line;
    }
  }
  return "";
}

// The lanes (x, y, z, w as bits) a swizzle or write mask names; empty names all four, a short
// swizzle repeats its last lane.
std::array<unsigned, 4> swizzleLanes(const std::string& swizzle) {
  std::array<unsigned, 4> lanes{{0, 1, 2, 3}};
  for (size_t p = 0; p < 4 && !swizzle.empty(); ++p) {
    const char c = swizzle[std::min(p, swizzle.size() - 1)];
    lanes[p] = c == 'w' ? 3u : unsigned(c - 'x');
  }
  return lanes;
}

// Checks that every lane of a temporary an instruction reads was written by an earlier one (the
// text is straight-line code): a read of a lane never written is a value of no instruction.
// Texture instructions read their coordinate register as a whole.
std::string checkWrittenBeforeRead(const std::string& assembly) {
  static const std::regex operand(R"((-?)r(\d+)(?:_bx2)?(?:\.([xyzw]+))?$)");
  static const std::set<std::string> scalarOps = {"rcp", "rsq", "exp", "log", "expp", "logp", "pow"};
  std::map<int, unsigned> written;  // temporary -> lanes written
  std::istringstream in(assembly);
  std::string line;
  std::getline(in, line);  // the version
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "dcl") == 0 || line.compare(0, 4, "def ") == 0 || line == "phase") continue;
    const size_t space = line.find(' ');
    const std::string op = line.substr(0, line.find_first_of(" _"));
    std::vector<std::string> args;
    std::string rest = line.substr(space + 1);
    for (size_t pos; (pos = rest.find(", ")) != std::string::npos; rest = rest.substr(pos + 2))
      args.push_back(rest.substr(0, pos));
    args.push_back(rest);
    const bool texOp = op.compare(0, 3, "tex") == 0;
    const bool writes = op != "texkill";
    unsigned mask = 0xF;  // the lanes written, of any register file
    const size_t dot = args[0].find('.');
    if (writes && dot != std::string::npos) {
      mask = 0;
      for (char c : args[0].substr(dot + 1)) mask |= 1u << (c == 'w' ? 3 : c - 'x');
    }
    std::smatch m;
    for (size_t i = writes ? 1 : 0; i < args.size(); ++i) {
      if (!std::regex_match(args[i], m, operand)) continue;
      const int reg = std::stoi(m[2]);
      const std::array<unsigned, 4> swz = swizzleLanes(m[3]);
      unsigned read = 0;
      if (texOp) {
        if (!written[reg]) return "temporary read before it is written: " + line;
      } else if (scalarOps.count(op))
        read = 1u << (m[3].length() > 0 ? swz[0] : 3u);
      else
        for (unsigned p = 0; p < 4; ++p)
          if (op == "dp4" || (op == "dp3" && p < 3) || (op != "dp3" && op != "dp4" && (mask & (1u << p))))
            read |= 1u << swz[p];
      if (read & ~written[reg]) return "temporary read before it is written: " + line;
    }
    if (writes && std::regex_match(args[0], m, operand)) written[std::stoi(m[2])] |= mask;
  }
  return "";
}

// Checks the Direct3D 9 rules of vs_1_1 / ps_2_0 / ps_1_4 on an assembly text; returns the
// first broken rule, or "" when the text keeps them all.
std::string checkRules(const std::string& assembly) {
  std::istringstream in(assembly);
  const std::string unwritten = checkWrittenBeforeRead(assembly);
  if (!unwritten.empty()) return unwritten;
  std::string line;
  std::getline(in, line);
  if (line == "ps_1_4") return checkPs14(in);
  const bool ps = line == "ps_2_0";
  if (!ps && line != "vs_1_1") return "bad version line " + line;
  const int constLimit = ps ? 32 : 256;
  unsigned arith = 0, tex = 0;
  bool wroteColour = false;
  std::map<int, unsigned> texcoordMasks;  // oT index -> components written
  static const std::set<std::string> ps20Swizzles = {"xyzw", "yzxw", "zxyw", "wzyx", "xxxx", "yyyy", "zzzz", "wwww"};
  static const std::regex operand(R"((-?)([a-zA-Z]+)(\d*|\[a0\.x \+ \d+\])(?:\.([xyzw]+))?)");
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "dcl") == 0) continue;
    std::smatch m;
    if (line.compare(0, 4, "def ") == 0) {
      if (std::regex_search(line, m, std::regex(R"(c(\d+))")) && std::stoi(m[1]) >= constLimit)
        return "constant register out of range: " + line;
      continue;
    }
    const size_t space = line.find(' ');
    const std::string op = line.substr(0, space);
    std::vector<std::string> args;
    std::string rest = line.substr(space + 1);
    size_t pos;
    while ((pos = rest.find(", ")) != std::string::npos) {
      args.push_back(rest.substr(0, pos));
      rest = rest.substr(pos + 2);
    }
    args.push_back(rest);
    const bool texOp = op.compare(0, 3, "tex") == 0;
    (texOp ? tex : arith) += 1;
    std::set<std::string> consts, inputs, texcoords;
    for (size_t i = 0; i < args.size(); ++i) {
      if (!std::regex_match(args[i], m, operand)) return "bad operand '" + args[i] + "' in " + line;
      const std::string file = m[2], index = m[3], swizzle = m[4];
      if (file == "r" && std::stoi(index) >= 12) return "temporary out of range: " + line;
      if (file == "c" && index[0] != '[' && std::stoi(index) >= constLimit) return "constant out of range: " + line;
      if (file == "c" && index[0] == '[' && ps) return "relative addressing in ps_2_0: " + line;
      if (i == 0) {
        if (ps && file == "oC" && !(op == "mov" && swizzle.empty())) return "oC0 written partially: " + line;
        if ((file == "oFog" || file == "oPts") && swizzle.size() != 1) return "scalar output without one mask: " + line;
        if (file == "oT") {
          unsigned mask = 0;
          for (char c : swizzle.empty() ? std::string("xyzw") : swizzle) mask |= 1u << (c == 'w' ? 3 : c - 'x');
          texcoordMasks[std::stoi(index)] |= mask;
        }
        wroteColour = wroteColour || file == "oC";
        continue;
      }
      if (file == "c") consts.insert(m[3]);
      if (file == "v") inputs.insert(m[3]);
      if (file == "t") texcoords.insert(m[3]);
      if (ps && !swizzle.empty()) {
        std::string full = swizzle;
        while (full.size() < 4) full += full.back();
        if (ps20Swizzles.count(full) == 0) return "swizzle not allowed in ps_2_0: " + line;
      }
      if (ps && texOp && !swizzle.empty()) return "swizzled texture coordinate: " + line;
    }
    if (consts.size() > (ps ? 2u : 1u)) return "too many constant registers read: " + line;
    if (inputs.size() > 1 || texcoords.size() > 1) return "too many input registers read: " + line;
  }
  if (ps && !wroteColour) return "oC0 never written";
  // A vertex program writes oT0 to oTn with combined masks .x, .xy, .xyz or .xyzw.
  for (const auto& t : texcoordMasks) {
    if (t.first > 0 && texcoordMasks.count(t.first - 1) == 0) return "oT" + std::to_string(t.first - 1) + " skipped";
    if ((t.second & (t.second + 1)) != 0) return "oT" + std::to_string(t.first) + " written with a gap in its mask";
  }
  if (ps && (arith > 64 || tex > 32)) return "too many instruction slots";
  if (!ps && arith > 128) return "too many instruction slots";
  return "";
}

TCompiledShader compileValid(const std::string& profile, const std::string& source) {
  TCompiledShader s;
  std::string error;
  EXPECT_TRUE(compile(source, defaultMacros(profile), "main", profile, s, error)) << error << "\n" << source;
  EXPECT_EQ(checkRules(s.assembly), "") << s.assembly;
  return s;
}

// A program with the constant table it must list and a line of its assembly.
struct TConstantCase {
  const char* profile;
  const char* source;
  Driver3D::TShaderConstants constants;
  const char* expected;  // in the assembly
};

void checkConstantCases(const std::vector<TConstantCase>& cases) {
  for (const TConstantCase& c : cases) {
    SCOPED_TRACE(c.source);
    const TCompiledShader s = compileValid(c.profile, c.source);
    EXPECT_EQ(s.constants, c.constants);
    EXPECT_NE(s.assembly.find(c.expected), std::string::npos) << s.assembly;
  }
}

std::string compileError(const std::string& profile, const std::string& source) {
  TCompiledShader s;
  std::string error;
  EXPECT_FALSE(compile(source, defaultMacros(profile), "main", profile, s, error)) << s.assembly;
  EXPECT_TRUE(std::regex_search(error, std::regex(R"(^memory\(\d+,\d+\): error X\d{4}: )"))) << error;
  return error;
}

// The first line of a refusal: the front end follows its first error with the lines of an input
// ended there.
std::string firstError(const std::string& profile, const std::string& source) {
  const std::string error = compileError(profile, source);
  std::string first = error.substr(0, error.find('\n'));
  while (!first.empty() && first.back() == ' ') first.pop_back();  // the front end ends its lines with one
  return first;
}

// How often `part` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// n copies of `text`.
std::string times(const std::string& text, size_t n) {
  std::string out;
  out.reserve(text.size() * n);
  for (size_t i = 0; i < n; ++i) out += text;
  return out;
}

// n copies of `text` with "#" replaced by the copy's number.
std::string repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += std::regex_replace(text, std::regex("#"), std::to_string(i));
  return out;
}

// A pixel program returning the float4 of a global structure nested `depth` deep with the
// constant block (a float4 and a float inside structures of one member each).
std::string nestedStructs(int depth) {
  std::string text = "struct S0 { float4 a; float b; };\n";
  for (int i = 1; i < depth - 1; ++i)
    text += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " s; };\n";
  return text + "S" + std::to_string(depth - 2) + " x;\nfloat4 main() : COLOR { return x." + repeat("s.", depth - 2) +
         "a; }";
}

}  // namespace

TEST(HlslCompiler, ConstructsCompileToValidAssemblyForBothProfiles) {
  for (const Construct& c : constructs()) {
    SCOPED_TRACE(c.name);
    compileValid("ps_2_0", constructPixelProgram(c));
    compileValid("vs_1_1", constructVertexProgram(c));
  }
}

TEST(HlslCompiler, VertexProgramWritesTheTextureCoordinatesBeforeTheLastOne) {
  const TCompiledShader s =
      compileValid("vs_1_1",
                   "struct VO { float4 Position : POSITION; float2 T1 : TEXCOORD1; float3 T3 : TEXCOORD3; };\n"
                   "VO main(float4 p : POSITION, float4 t0 : TEXCOORD0) { VO o; o.Position = p; o.T1 = t0.yx;"
                   " o.T3 = float3(t0.x, 0, 1); return o; }");
  EXPECT_NE(s.assembly.find("oT0.x"), std::string::npos) << s.assembly;
  EXPECT_NE(s.assembly.find("oT2.x"), std::string::npos) << s.assembly;
}

TEST(HlslCompiler, ProfileNamesIgnoreCaseAndUnknownProfilesFail) {
  TCompiledShader s;
  std::string error;
  EXPECT_TRUE(compile(constructPixelProgram(constructs()[0]), defaultMacros("PS_2_0"), "main", "PS_2_0", s, error))
      << error;
  EXPECT_FALSE(compile(constructPixelProgram(constructs()[0]), {}, "main", "ps_3_0", s, error));
  EXPECT_NE(error.find("ps_3_0"), std::string::npos);
}

TEST(HlslCompiler, GeneratedProgramShapesAndTheirConstantTables) {
  for (bool fog : {false, true}) {
    const TCompiledShader vs = compileValid("vs_1_1", generatedVertexProgram(fog, true));
    EXPECT_EQ(vs.constants.at("MVP"), (std::make_pair(0u, 4u)));
    EXPECT_EQ(vs.constants.at("BoneMatrixArray"), (std::make_pair(4u, 120u)));
    EXPECT_EQ(vs.constants.count("FogGradient"), fog ? 1u : 0u);
    EXPECT_NE(vs.assembly.find("c[a0.x + 4]"), std::string::npos) << "bones are read through a0";
    EXPECT_NE(vs.assembly.find("dcl_blendindices"), std::string::npos);
    if (fog) {
      EXPECT_NE(vs.assembly.find("oFog"), std::string::npos);
    }
    EXPECT_TRUE(vs.samplers.empty());
  }
  const TCompiledShader ps = compileValid(
      "ps_2_0", generatedPixelProgram(
                    true, "float4 Param0;\nfloat2x4 Param1;\nfloat3x4 Param2;\nfloat4x4 Param3;\nfloat4 Param4;\n",
                    "sampler2D Sampler0;\nsamplerCUBE Sampler1;\nsampler3D Sampler2;\n",
                    "toSeparateAlpha(mad(toFloat3(tex2D(Sampler0, toFloat2(input.TexCoord0))), "
                    "toFloat3(Param0), add(mul(Param2, input.TexCoord1), "
                    "toFloat3(tex3D(Sampler2, mul(Param3, input.VertexColor0).xyz)))), "
                    "cmp(sub(input.TexCoord1.x, 0.05), mul(Param1, input.TexCoord1).y, 0.0))"));
  // Pixel matrices are column-major: one register per column. Param4 is never read.
  EXPECT_EQ(ps.constants.at("Param0"), (std::make_pair(0u, 1u)));
  EXPECT_EQ(ps.constants.at("Param1"), (std::make_pair(1u, 4u)));
  EXPECT_EQ(ps.constants.at("Param2"), (std::make_pair(5u, 4u)));
  EXPECT_EQ(ps.constants.at("Param3"), (std::make_pair(9u, 4u)));
  EXPECT_EQ(ps.constants.count("Param4"), 0u);
  // Sampler1 is never read: the samplers that are read take registers in declaration order.
  EXPECT_EQ(ps.samplers, (std::vector<std::string>{"Sampler0", "Sampler2"}));
}

TEST(HlslCompiler, GeneratorBodiesCompileForVs11) {
  // Bodies of the texture-coordinate generators that use the most intrinsics.
  const char* const bodies[] = {
      "float3 L = normalize(toVector3(Param0 - vertex.Position));\n float3 V = normalize(toVector3(Param1 - "
      "vertex.Position));\n"
      " float3 H = normalize(L + V);\n float3 B = cross(vertex.Normal, vertex.Tangent);\n"
      " return float4(dot(H, vertex.Tangent), dot(H, B), dot(H, vertex.Normal), 1); \n",
      "float4 outputPos = mul(MVP, vertex.Position); \n return float4(dot(outputPos, Param0), dot(outputPos, Param1),"
      " dot(outputPos, Param2), dot(outputPos, Param3));",
      "float3 I = normalize(vertex.Position - toVector3(Param1)); \n float3 IdotN = dot(I, vertex.Normal); \n"
      " float neta = Param0.y; \n float T = IdotN * IdotN; \n T = - Param0.z * T + Param0.w; \n T = sqrt(T); \n"
      " float3 k = neta * IdotN + T; \n float3 R = normalize(neta * I - k * vertex.Normal); \n"
      " return float4(dot(R, toVector3(Param2)), dot(R, toVector3(Param3)), dot(R, toVector3(Param4)), 0.f); ",
      "float3 r = reflect(normalize(vertex.Position - toVector3(Param0)), vertex.Normal); \n"
      " return float4(dot(r, Param1), dot(r, Param2), dot(r, Param3), 0.f);",
      "float4 v = float4(dot(vertex.Position, Param0), dot(vertex.Position, Param1), dot(vertex.Position, Param2),"
      " dot(vertex.Position, Param3)); \n float4 proj = float4(Param4.y * v.x + v.w * Param4.z, Param4.y * - v.y + v.w "
      " * Param4.w,"
      " v.w * Param4.x, v.w * Param4.x); \n proj.x = proj.x - dot(vertex.Normal, Param5) * proj.w; \n"
      " proj.y = proj.y + dot(vertex.Normal, Param6) * proj.w; \n return proj; ",
      "return float4(mul(MVP, vertex.Position).z * Param0.x, 0, 0, 1);",
      "return toVector4(vertex.TexCoord0) + Param0;\n",
  };
  for (const char* body : bodies) {
    const std::string src =
        std::string("#pragma pack_matrix (row_major) \nfloat4x4 MVP; \n") + repeat("float4 Param#;\n", 7) +
        "struct VS_OUTPUT { float4 Position : POSITION; float4 TexCoord0 : TEXCOORD0; };\n"
        "struct VS_INPUT { float4 Position; float3 Normal; float3 Tangent; float2 TexCoord0; };\n"
        "float4 toVector4(float3 v) { return float4(v.x, v.y, v.z, 0); } \n"
        "float4 toVector4(float2 v) { return float4(v.x, v.y, 0, 1);  } \n"
        "float4 toVector4(float4 v) { return v;  } \n"
        "float3 toVector3(float4 v) { return float3(v.x, v.y, v.z);  } \n"
        "float4 f0(VS_INPUT vertex)\n{\n   " +
        body +
        "\n}\n"
        "VS_OUTPUT main(float4 position : POSITION, float3 normal : NORMAL, float3 tangent : TEXCOORD0,"
        " float2 texCoord0 : TEXCOORD1)\n{\n VS_INPUT vertex;\nvertex.Position = position;\n"
        "vertex.Normal = normal;\nvertex.Tangent = tangent;\nvertex.TexCoord0 = texCoord0;\n"
        "VS_OUTPUT output;\noutput.TexCoord0 = f0(vertex);\noutput.Position = mul(MVP, vertex.Position);\n"
        "return output;\n}\n";
    SCOPED_TRACE(body);
    compileValid("vs_1_1", src);
  }
}

TEST(HlslCompiler, PreambleAcceptsImplicitTruncationInOverloadCalls) {
  compileValid("ps_2_0",
               "float4 toSeparateAlpha(float3 rgb, float alpha) { return float4(rgb.x, rgb.y, rgb.z, alpha); }\n"
               "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return toSeparateAlpha(t0.xyz, t0.zyx); }\n");
  compileValid("vs_1_1",
               "float4 toVector4(float3 v) { return float4(v.x, v.y, v.z, 0); }\n"
               "float4 toVector4(float2 v) { return float4(v.x, v.y, 0, 1); }\n"
               "struct O { float4 P : POSITION; float4 T : TEXCOORD0; };\n"
               "O main(float4 p : POSITION, float1 t : TEXCOORD0) { O o; o.P = p; o.T = toVector4(t); return o; }\n");
}

TEST(HlslCompiler, PixelProgramIgnoresUnreadPositionAndFogInputs) {
  const std::string ps =
      "struct VS_OUTPUT { float4 Position : POSITION; float Fog : FOG; float4 T : TEXCOORD0; };\n"
      "float4 main(VS_OUTPUT input) : COLOR0 { return input.T; }\n";
  compileValid("ps_2_0", ps);
  const std::string reads =
      "struct VS_OUTPUT { float4 Position : POSITION; float4 T : TEXCOORD0; };\n"
      "float4 main(VS_OUTPUT input) : COLOR0 { return input.T * input.Position; }\n";
  EXPECT_NE(compileError("ps_2_0", reads).find("error X4502"), std::string::npos);
}

TEST(HlslCompiler, ConstantAndSamplerTables) {
  const TCompiledShader s = compileValid(
      "ps_2_0",
      "float4 Unused; float3x4 M; float4 A[3]; sampler2D NotRead; sampler2D S : register(s3); samplerCUBE C;\n"
      "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return tex2D(S, t0.xy) + texCUBE(C, mul(M, t0)) + A[2]; }\n");
  EXPECT_EQ(s.constants.count("Unused"), 0u);
  EXPECT_EQ(s.constants.at("M"), (std::make_pair(0u, 4u)));
  EXPECT_EQ(s.constants.at("A"), (std::make_pair(4u, 3u)));
  EXPECT_EQ(s.samplers, (std::vector<std::string>{"C", "", "", "S"}));
  // Declaration order, not order of use.
  const TCompiledShader order = compileValid(
      "ps_2_0",
      "sampler2D First; sampler2D Second;\n"
      "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return tex2D(Second, t0.xy) * tex2D(First, t0.xy); }\n");
  EXPECT_EQ(order.samplers, (std::vector<std::string>{"First", "Second"}));
}

// Struct constants take the platform's layout: each member from a register of its own in
// declaration order (a matrix in its own order), arrays of structs element after element; the
// table lists the struct as one constant up to the last register read. A struct read whole
// (passed to a function, picked by a conditional) is read member by member; an array of structs
// takes a computed index in vs_1_1.
TEST(HlslCompiler, StructConstantsTakeThePlatformLayout) {
  checkConstantCases({
      {"vs_1_1",
       "struct W { float f; float a; }; W w;\n"
       "float4 main(float4 p : POSITION) : POSITION { return p * w.f * w.a; }",
       {{"w", {0, 2}}},
       "mul r0, v0, c0.x\nmul oPos, r0, c1.x"},
      {"vs_1_1",
       "struct W { float f; float a; }; W w[2];\n"
       "float4 main(float4 p : POSITION) : POSITION { return p * w[1].f * w[0].a; }",
       {{"w", {0, 3}}},
       "mul r0, v0, c2.x\nmul oPos, r0, c1.x"},
      // Matrices of one row or one column: column-major a register per column, row-major a
      // register per row; one-component vectors in arrays a register per element, as globals,
      // members, locals and of each scalar type.
      {"vs_1_1",
       "float3x1 c; row_major float3x1 d; float1x3 e; row_major float1x3 g;\n"
       "float4 main(float4 p : POSITION) : POSITION { return p * c._31 * d._31 + p * e._13 * g._13; }",
       {{"c", {0, 1}}, {"d", {1, 3}}, {"e", {4, 3}}, {"g", {7, 1}}},
       "mul r0, v0, c0.z\nmul r1, v0, c6.x\nmul r1, r1, c7.z\nmad oPos, r0, c3.x, r1"},
      {"ps_2_0",
       "struct S { float4 a; float3x1 m; row_major float1x3 n; float1x3 o; float1 f[2]; float b; }; S s;\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { return s.b; }",
       {{"s", {0, 9}}},
       "mov r0, c8.x"},
      {"ps_2_0",
       "struct S { float4 a; float3x1 m; row_major float1x3 n; float1x3 o; float1 f[2]; float b; }; S s;\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { return s.m._21 + s.n._13 + s.o._12 + s.f[1].x; }",
       {{"s", {0, 8}}},
       "add r0.x, c1.y, c2.z\nadd r0.x, r0.x, c4.x\nadd r0.x, r0.x, c7.x"},
      {"ps_2_0",
       "float3x1 c; float1x3 e; row_major float3x1 d;\n"
       "float4 main(float4 p : TEXCOORD0) : COLOR { return mul(p.xyz, c) + mul(e, p.xyz) + d[1] + e[0].y; }",
       {{"c", {0, 1}}, {"e", {1, 3}}, {"d", {4, 2}}},
       "dp3 r0.x, c0, t0"},
      {"ps_2_0",
       "float1 a[2];\nfloat4 main(float4 t : TEXCOORD0) : COLOR { return a[0].x; }",
       {{"a", {0, 1}}},
       "mov r0, c0.x"},
      {"vs_1_1",
       "float1 a[3];\nfloat4 main(float4 p : POSITION) : POSITION { return p * a[2] + a[1]; }",
       {{"a", {0, 3}}},
       "mul r0, v0, c2.x\nadd oPos, r0, c1.x"},
      // Constants of integer and bool types are left out of the table (a script cannot set them):
      // the program reads the value they are declared with, 0 without one. A struct is listed
      // whole, its int and bool members too.
      {"ps_2_0",
       "half1 h[2]; int1 i[2]; bool1 b[2]; vector<float, 1> a[2];\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { return a[0].x + h[1].x + i[1].x + (b[1] ? 1 : 0); }",
       {{"h", {0, 2}}, {"a", {2, 1}}},
       "add r0.x, c2.x, c1.x\nmov r0, r0.x"},
      {"ps_2_0",
       "int3x2 m; bool2x2 b; int n = 3; float4 k;\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { return t * (m._11 + n) + k * (b._22 ? 2 : 1); }",
       {{"k", {0, 1}}},
       "def c1, 0, 3, 1, 0\nmul r0, c0, c1.z\nmad r0, t0, c1.y, r0"},
      // The element of a one-component array read as a vector (`a[1][0]`, as `a[1].x`); a
      // conditional between structs with a bool member; one-row and one-column matrices where
      // their vectors are expected, and vectors where they are (both ways, through assignments,
      // calls and operators: `v * r` multiplies component by component).
      {"ps_2_0",
       "float1 a[2];\nfloat4 main(float4 t : TEXCOORD0) : COLOR { return t * a[1][0]; }",
       {{"a", {0, 2}}},
       "mul r0, t0, c1.x"},
      {"ps_2_0",
       "struct S { float4 a; bool b; }; S s1; S s2;\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { S x = t.x > 0.5 ? s1 : s2; return x.b ? x.a : t; }",
       {{"s1", {0, 2}}, {"s2", {2, 2}}},
       "cmp r1, r0.x, c2, c0\nabs r2.x, c3.x"},
      {"ps_2_0",
       "float3 v; row_major float1x3 r;\nfloat4 main(float4 t : TEXCOORD0) : COLOR { return float4(v + r, 1) + (v * "
       "r).xyzz; }",
       {{"v", {0, 1}}, {"r", {1, 1}}},
       "add r0.xyz, c0, c1\nmov r0.w, c2.y\nmul r1.xyz, c0, c1"},
      {"vs_1_1",
       "float3x1 c; float1x3 e; float3 f(float3 a) { return a; }\n"
       "float4 main(float4 p : POSITION) : POSITION { float1x3 q = p.xyz; q += c; return float4(f(q) * e, 1); }",
       {{"c", {0, 1}}, {"e", {1, 3}}},
       "add r0.xyz, v0.xyzz, c0.xyzz\nmov r1.x, c1.x\nmov r1.y, c2.x\nmov r1.z, c3.x\nmul oPos.xyz, r0.xyzz, r1"},
      {"ps_2_0",
       "struct S { float1 m[3]; } s;\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { float1 l[2] = { t.x, t.y }; return s.m[2].x * l[1].x; }",
       {{"s", {0, 3}}},
       "mul r0.x, c2.x, t0.y"},
      {"vs_1_1",
       "struct L { float3 dir; float4x4 m; float4 col; }; struct N { float k; L l; }; N n; L ls[3];\n"
       "float4 main(float4 p : POSITION, float4 i : BLENDINDICES) : POSITION {\n"
       " return mul(p, n.l.m) * n.k + ls[(int)i.x].col + ls[2].dir.xyzz; }",
       {{"n", {0, 6}}, {"ls", {6, 18}}},
       "dp4 r0.w, v0, c5\nmul r0, r0, c0.x"},
      {"vs_1_1",
       "struct L { float3 dir; float4x4 m; float4 col; }; L ls[3];\n"
       "float4 main(float4 p : POSITION, float4 i : BLENDINDICES) : POSITION { return p + ls[(int)i.x].col; }",
       {{"ls", {0, 18}}},
       "mov a0.x, r0.x\nadd oPos, v0, c[a0.x + 5]"},
      {"vs_1_1",
       "struct T { float4 a; row_major float4x3 m; float b; }; float4 k; T s : register(c4);\n"
       "float4 main(float4 p : POSITION) : POSITION { return float4(mul(p, s.m), 1) * s.b + k; }",
       {{"k", {0, 1}}, {"s", {4, 6}}},
       "mad r0.xyz, c8.xyzz, v0.w, r0.xyzz\nmov r0.w, c10.x\nmul r0, r0, c9.x"},
      {"vs_1_1",
       "struct W { float f; float a; }; W w[2]; float g(W s) { return s.f * s.a; }\n"
       "float4 main(float4 p : POSITION) : POSITION { W x = w[0]; return p * x.a * g(w[1]); }",
       {{"w", {0, 4}}},
       "mul r0, v0, c1.x\nmov r1, c3.x\nmul r1.x, c2.x, r1"},
      {"ps_2_0",
       "struct M { float4 tint; float3x3 rot; float s; }; float4 unused; M m;\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { return m.tint * float4(mul(m.rot, t.xyz), 1) * m.s; }",
       {{"m", {0, 5}}},
       "mad r0.xyz, c3, t0.z, r0\nmov r0.w, c5.x\nmul r0, c0, r0\nmul r0, r0, c4.x"},
      {"ps_1_4",
       "struct M { float4 tint; float4 add; }; M m[2];\n"
       "float4 main(float4 c : COLOR0) : COLOR { return m[1].tint * c + m[0].add; }",
       {{"m", {0, 3}}},
       "mad r0, c2, v0, c1"},
      {"ps_2_0",
       "struct S { float4 a; float b; }; S s1; S s2;\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { S x = t.x > 0.5 ? s1 : s2; return x.a * x.b; }",
       {{"s1", {0, 2}}, {"s2", {2, 2}}},
       "cmp r1, r0.x, c2, c0"},
      {"vs_1_1",
       "struct I { float2 uv; float k[2]; }; struct S { float4 a; I in1; }; S s[2]; S t1;\n"
       "float4 main(float4 p : POSITION) : POSITION {\n"
       " S x = p.x > 0 ? s[1] : t1; return x.a * x.in1.k[1] + x.in1.uv.xyxy; }",
       {{"s", {0, 8}}, {"t1", {8, 4}}},
       "mad r3.x, -r2.x, c11.x, c11.x\nmad r2.x, r2.x, c7.x, r3.x"},
  });
  // A computed index per constant access at most; none in a pixel program; none into a local
  // copy (a struct copied whole holds a local array).
  EXPECT_NE(compileError("vs_1_1",
                         "struct M { float4 add[3]; }; M m[2];\n"
                         "float4 main(float4 t : POSITION, float4 i : BLENDINDICES) : POSITION {"
                         " return m[(int)i.y].add[(int)i.x] * t; }")
                .find("error X3500"),
            std::string::npos);
  EXPECT_NE(compileError("ps_2_0",
                         "struct M { float4 tint; }; M m[2];\n"
                         "float4 main(float4 t : TEXCOORD0) : COLOR { return m[t.x > 0 ? 1 : 0].tint; }")
                .find("error X3500"),
            std::string::npos);
  EXPECT_NE(compileError("vs_1_1",
                         "struct W { float4 f[2]; }; W w;\n"
                         "float4 main(float4 p : POSITION, float4 i : BLENDINDICES) : POSITION {"
                         " W x = w; return p * x.f[(int)i.x]; }")
                .find("error X3500: a local array read by a computed index is not supported"),
            std::string::npos);
  // A static bool array (its initialiser a constant array of conditions) read by a computed index.
  EXPECT_NE(compileError("ps_2_0",
                         "float4 K[2]; static bool4 g[3];\n"
                         "float4 main() : COLOR0 { g[1] = K[1] > 0; return float4(0, 0, 0, g[(int)K[0].x].y); }")
                .find("error X3500: a local array read by a computed index is not supported"),
            std::string::npos);
}

// A matrix constant's order, as the platform compiler decides it: the declaration's own word, else
// its typedef's (the word on the typedef, or the pack_matrix pragma in force where the typedef is
// declared), else the pragma in force where the type is named (a struct's members where the
// struct is defined), else column-major. A row-major matrix reads m[0] from one register and
// lists one row for it; a column-major one reads it from the first component of two.
TEST(HlslCompiler, MatrixOrdersFollowTypedefsAndPragmas) {
  checkConstantCases({
      {"ps_2_0",
       "typedef row_major float2x2 RM; RM m;\nfloat4 main() : COLOR { return float4(m[0], 0, 1); }",
       {{"m", {0, 1}}},
       "mov r0.xy, c0\n"},
      {"ps_1_4",
       "typedef row_major float2x2 RM; RM m;\nfloat4 main() : COLOR { return float4(m[0], 0, 1); }",
       {{"m", {0, 1}}},
       "mov r0.xy, c0\n"},
      {"vs_1_1",
       "typedef row_major float4x4 RM; RM M;\nfloat4 main(float4 p : POSITION) : POSITION { return mul(M, p); }",
       {{"M", {0, 4}}},
       "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\n"},
      // A pragma that follows another one, both ways round.
      {"ps_2_0",
       "#pragma pack_matrix(row_major)\nfloat2x2 r;\n#pragma pack_matrix(column_major)\nfloat2x2 c;\n"
       "float4 main() : COLOR { return float4(r[0], c[0]); }",
       {{"r", {0, 1}}, {"c", {1, 2}}},
       "mov r0.xy, c0\nmov r0.z, c1.x\nmov r0.w, c2.x\n"},
      {"ps_2_0",
       "#pragma pack_matrix(column_major)\nfloat2x2 a;\n#pragma pack_matrix(row_major)\nfloat2x2 m;\n"
       "float4 main() : COLOR { return float4(m[0], a[0]); }",
       {{"a", {0, 2}}, {"m", {2, 1}}},
       "mov r0.xy, c2\nmov r0.z, c0.x\nmov r0.w, c1.x\n"},
      {"ps_2_0",
       "float2x2 a;\n#pragma pack_matrix(row_major)\nfloat2x2 m[2];\n#pragma pack_matrix(column_major)\n"
       "float4 main() : COLOR { return float4(m[1][0], a[0]); }",
       {{"a", {0, 2}}, {"m", {2, 3}}},
       "mov r0.xy, c4\nmov r0.z, c0.x\nmov r0.w, c1.x\n"},
      // A struct's members take the pragma in force at its definition, a typedef the one at its
      // declaration; a uniform parameter follows its typedef.
      {"ps_2_0",
       "#pragma pack_matrix(row_major)\nstruct S { float2x2 m; };\ntypedef float2x2 T;\n"
       "#pragma pack_matrix(column_major)\nS s; T t;\nfloat4 main() : COLOR { return float4(s.m[0], t[0]); }",
       {{"s", {0, 1}}, {"t", {1, 1}}},
       "mov r0.xy, c0\nmov r0.z, c1.x\nmov r0.w, c1.y\n"},
      {"ps_2_0",
       "typedef float2x2 M; typedef row_major M R; typedef column_major M C; typedef R R2; R2 r; C c;\n"
       "float4 main() : COLOR { return float4(r[0], c[0]); }",
       {{"r", {0, 1}}, {"c", {1, 2}}},
       "mov r0.xy, c0\nmov r0.z, c1.x\nmov r0.w, c2.x\n"},
      {"ps_2_0",
       "#pragma pack_matrix(row_major)\ntypedef column_major float2x2 C; C c; struct S { C m; float2x2 n; }; S s;\n"
       "typedef C CA[2]; CA ca;\n"
       "float4 main() : COLOR { return float4(c[0], s.m[0]) + float4(s.n[0], ca[1][0]); }",
       {{"c", {0, 2}}, {"s", {2, 3}}, {"ca", {5, 4}}},
       "add r0.x, c0.x, c4.x\nadd r0.y, c1.x, c4.y\nadd r0.z, c2.x, c7.x\nadd r0.w, c3.x, c8.x\n"},
      {"ps_2_0",
       "typedef row_major float2x2 RM;\nfloat4 main(uniform RM m, uniform float2x2 n) : COLOR {"
       " return float4(m[0], n[0]); }",
       {{"$m", {0, 1}}, {"$n", {1, 2}}},
       "mov r0.xy, c0\nmov r0.z, c1.x\nmov r0.w, c2.x\n"},
      {"ps_2_0",
       "typedef row_major float2x2 RM; row_major RM m;\nfloat4 main() : COLOR { return float4(m[0], m[1]); }",
       {{"m", {0, 2}}},
       "mov r0.xy, c0\nmov r0.z, c1.x\nmov r0.w, c1.y\n"},
  });
  // A word that contradicts the order written on the type's typedef is refused.
  EXPECT_EQ(compileError("ps_2_0",
                         "typedef row_major float4x4 T;\ncolumn_major T m;\n"
                         "float4 main() : COLOR { return m[0]; }"),
            "memory(2,1): error X3000: 'column_major' contradicts the matrix order of its type");
  EXPECT_EQ(compileError("ps_2_0",
                         "typedef row_major float4x4 T; typedef column_major T U;\n"
                         "float4 main() : COLOR { return 0; }"),
            "memory(1,39): error X3000: 'column_major' contradicts the matrix order of its type");
}

// As the platform compiler lists them (its constant tables in public test data), a constant's
// rows end at the last register the program reads: in an array, a matrix, a struct, an array of
// structs or of matrices; a computed index reads the whole array. The registers after it go to the
// next constant.
TEST(HlslCompiler, PartlyReadConstantsEndAtTheirLastRegisterRead) {
  checkConstantCases({
      {"vs_1_1",
       "float3 vaf[10]; float4 main(float4 p : POSITION) : POSITION { return p + vaf[8].x; }",
       {{"vaf", {0, 9}}},
       "add oPos, v0, c8.x"},
      {"vs_1_1",
       "float4x4 cf; float f; float4 main(float4 p : POSITION) : POSITION { return p * cf._22 + f; }",
       {{"cf", {0, 2}}, {"f", {2, 1}}},
       "mul r0, v0, c1.y\nadd oPos, r0, c2.x"},
      {"vs_1_1",
       "struct { float f; float3 vf; } sf; struct { float f; int i; } s;\n"
       "float4 main(float4 p : POSITION) : POSITION { return p * sf.vf.x + s.f; }",
       {{"sf", {0, 2}}, {"s", {2, 1}}},
       "mul r0, v0, c1.x\nadd oPos, r0, c2.x"},
      {"vs_1_1",
       "struct { float f; int i; } s_3[3]; float2x3 f23[2];\n"
       "float4 main(float4 p : POSITION) : POSITION { return p * s_3[0].f * s_3[2].f + f23[1]._11; }",
       {{"s_3", {0, 5}}, {"f23", {5, 4}}},
       "c8.x"},
      {"ps_2_0",
       "struct { bool3 b[3]; } s; float4 main(float4 t : TEXCOORD0) : COLOR { return s.b[1].y ? t : 0; }",
       {{"s", {0, 2}}},
       "c1.y"},
      {"ps_2_0", "bool3 b[3]; float4 main(float4 t : TEXCOORD0) : COLOR { return b[1].y ? t : 0; }", {}, "mov r0, c0"},
      {"ps_2_0",
       "float4 A[3]; float4 B; float4 main(float4 t : TEXCOORD0) : COLOR { return A[0] * t + B; }",
       {{"A", {0, 1}}, {"B", {1, 1}}},
       "mad r0, c0, t0, c1"},
      {"vs_1_1",
       "float4 a[4]; float4 main(float4 p : POSITION, float4 i : BLENDINDICES) : POSITION {"
       " return p * a[(int)i.x] + a[1]; }",
       {{"a", {0, 4}}},
       "c[a0.x + 0]"},
  });
}

TEST(HlslCompiler, LimitsGiveTheirErrorCodes) {
  struct Case {
    const char* what;
    const char* profile;
    std::string source;
    const char* code;
  };
  const Case cases[] = {
      {"arithmetic slots", "ps_2_0",
       "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR0 { float3 v = t0.xyz;\n" +
           repeat("v = normalize(v + t1.xyz * #.5);\n", 25) + "return float4(v, 1); }",
       "error X5608"},
      {"texture slots", "ps_2_0",
       repeat("sampler2D S#;\n", 5) + "float4 main(" + repeat("float4 t# : TEXCOORD#, ", 7) +
           "float4 t7 : TEXCOORD7) : COLOR0 { float4 c = 0;\n" + repeat("c += tex2D(S0, t#.xy);\n", 8) +
           repeat("c += tex2D(S1, t#.xy);\n", 8) + repeat("c += tex2D(S2, t#.xy);\n", 8) +
           repeat("c += tex2D(S3, t#.xy);\n", 8) + "c += tex2D(S4, t0.xy);\nreturn c; }",
       "error X5500"},
      {"constant registers", "ps_2_0",
       repeat("float4 P#;\n", 33) + "float4 main() : COLOR0 { float4 c = 0;\n" + repeat("c += P#;\n", 33) +
           "return c; }",
       "error X4507"},
      {"temporary registers", "ps_2_0",
       "sampler2D S; float4 main(float4 t0 : TEXCOORD0) : COLOR0 {\n" +
           repeat("float4 c# = tex2D(S, t0.xy * #.0);\n", 14) + "float4 r = " + repeat("c# * ", 14) +
           "1;\nreturn r * c13 * c12 * c11 * c10 * c9 * c8 * c7 * c6 * c5 * c4 * c3 * c2 * c1 * c0; }",
       "error X4510"},
      {"dependent read depth", "ps_2_0",
       "sampler2D S; float4 main(float4 t0 : TEXCOORD0) : COLOR0 { float4 c = t0;\n" +
           repeat("c = tex2D(S, c.xy);\n", 5) + "return c; }",
       "error X5500"},
      {"pixel input semantic", "ps_2_0", "float4 main(float4 p : POSITION) : COLOR0 { return p; }", "error X4502"},
      {"pixel colour input beyond COLOR1", "ps_2_0", "float4 main(float4 c : COLOR2) : COLOR0 { return c; }",
       "error X4502"},
      {"vertex output semantic", "vs_1_1",
       "struct O { float4 P : POSITION; float4 T : TEXCOORD8; }; O main(float4 p : POSITION) { O o; o.P = p; o.T = p; "
       "return o; }",
       " error X4502"},
      {"vertex instruction slots", "vs_1_1",
       "float4 main(float4 p : POSITION) : POSITION { float4 v = p;\n" + repeat("v = pow(abs(v), v.wzyx + #);\n", 4) +
           "return v; }",
       "error X5608"},
      {"texture read in a vertex program", "vs_1_1",
       "sampler2D S; float4 main(float4 p : POSITION) : POSITION { return tex2D(S, p.xy); }", "error X4532"},
      {"structures nested too deep", "ps_2_0", nestedStructs(1025),
       "error X3000: structures and arrays nested more than 1024 deep"},
      // The front end overflowed its stack on the first and took 87 s over the second.
      {"a sum of 85000 terms", "ps_2_0",
       "float4 main(float4 t : TEXCOORD0) : COLOR { return " + times("t + ", 85000) + "t; }",
       "memory(1,16438): error X3000: expression too complex: more than 4096 operators in one expression"},
      {"20000 chained conditionals", "vs_1_1",
       "float4 main(float4 t : POSITION) : POSITION {\n return " + times("t.x > 0.5 ? t : ", 20000) + "t; }",
       "memory(2,32781): error X3000: expression too complex: more than 4096 operators in one expression"},
      // Chains of commas and swizzles overflowed the compile thread's stack (100,000 terms); an
      // `else if` chain nests as deep as it is long (10,000 took 15 s, 20,000 minutes), and the
      // validation of nested blocks takes the square of their depth (628 took 8 s).
      {"a comma chain of 100000 terms", "ps_2_0",
       "float4 c; float4 main() : COLOR { float4 r = c;\n r = (" + times("r, ", 100000) + "c); return r; }",
       "memory(2,12293): error X3000: expression too complex: more than 4096 operators in one expression"},
      {"a comma chain of 100000 assignments", "ps_2_0",
       "float4 c; float4 main() : COLOR { float4 r = c;\n r = c" + times(", r = c", 100000) + "; return r; }",
       "memory(2,14340): error X3000: expression too complex: more than 4096 operators in one expression"},
      {"a swizzle chain of 100000 swizzles", "ps_2_0",
       "float4 c; float4 main() : COLOR {\n return c" + times(".xyzw", 100000) + "; }",
       "memory(2,20495): error X3000: expression too complex: more than 4096 operators in one expression"},
      {"an else-if chain of 10000", "ps_2_0",
       "float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = t;\n" + times(" if (r.x > 0.5) r = 1; else\n", 10000) +
           " r = 0.5; return r; }",
       "memory(321,24): error X3000: blocks nested more than 320 deep"},
      {"628 nested blocks", "ps_2_0",
       "float4 c; float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = t;\n" +
           times(" if (r.x > c.x) { r = r * 0.9 + t;\n", 628) + times("}", 628) + " return r; }",
       "memory(321,17): error X3000: blocks nested more than 320 deep"},
      {"an else-if chain of 20000", "vs_1_1",
       "float4 main(float4 t : POSITION) : POSITION { float4 r = t;\n" + times(" if (r.x > 0.5) r = 1; else\n", 20000) +
           " r = 0.5; return r; }",
       "memory(321,24): error X3000: blocks nested more than 320 deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = compileError(c.profile, c.source);
    EXPECT_NE(error.find(c.code), std::string::npos) << error.substr(0, 200);
  }
  // Within the limits: a member access that continues no chain is no operator of its own (1,400
  // terms of `t.x * 0`), and an `else if` chain of 300 arms that folds to one of them compiles.
  compileValid("ps_2_0", "float4 main(float4 t : TEXCOORD0) : COLOR { return " + times("t.x * 0 + ", 1400) + "t; }");
  std::string arms;
  for (int i = 0; i < 300; ++i)
    arms += (i ? " else if (k == " : "if (k == ") + std::to_string(i) + ") r = " + std::to_string(i) + ".0 / 300;";
  const TCompiledShader chain =
      compileValid("ps_2_0", "static const int k = 150; float4 main(float4 t : TEXCOORD0) : COLOR { float r = 0;\n" +
                                 arms + "\nreturn r * t; }");
  EXPECT_EQ(instructionCount(chain.assembly), 2u) << chain.assembly;
}

TEST(HlslCompiler, FrontEndErrorsKeepTheSourceLine) {
  const std::string error = compileError("ps_2_0", "float4 main() : COLOR0\n{\n  return undefinedThing;\n}\n");
  EXPECT_EQ(error.compare(0, 11, "memory(3,1)"), 0) << error;
  EXPECT_NE(error.find("error X3000"), std::string::npos);
}

TEST(HlslCompiler, AssemblyCheckRejectsAndReports) {
  setAssemblyCheck([](const std::string& text, std::string& error) {
    error = "refused " + text.substr(0, 6);
    return false;
  });
  TCompiledShader s;
  std::string error;
  EXPECT_FALSE(compile(constructPixelProgram(constructs()[0]), defaultMacros("ps_2_0"), "main", "ps_2_0", s, error));
  setAssemblyCheck(nullptr);
  EXPECT_NE(error.find("refused ps_2_0"), std::string::npos) << error;
}

TEST(HlslCompiler, Ps14ProgramsKeepThePhaseRules) {
  const char* const programs[] = {
      "sampler2D A; samplerCUBE B; sampler3D C;\n"
      "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR0 {\n"
      " return tex2D(A, t0.xy) * 0.5 + texCUBE(B, t1.xyz) * 0.25 + tex3D(C, t0.xyz) * 0.25; }",
      "float4 P; sampler2D A; sampler2D B;\n"
      "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 c : COLOR0) : COLOR0 {\n"
      " float4 a = tex2D(A, t0.xy); float4 b = tex2D(B, a.xy * P.xy + t1.xy); return lerp(a, b, c.w) * c; }",
      "float3 cmp(const float3 arg0, const float3 arg1, float3 arg2) { return float3(arg0.x >= 0 ? arg1.x : arg2.x,"
      " arg0.y >= 0 ? arg1.y : arg2.y, arg0.z>= 0 ? arg1.z : arg2.z); }\n"
      "float3 biasX2(const float3 v) { return 2 * (v - 0.5); }\n"
      "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR0 {\n"
      " return float4(saturate(cmp(t0.xyz - t1.xyz, biasX2(t0.xyz), t1.xyz)), 1); }",
  };
  for (const char* p : programs) {
    SCOPED_TRACE(p);
    compileValid("ps_1_4", p);
  }
  // A whole-coordinate read is spelled exactly as the listing patch expects; a projective read
  // divides by w in the fetch.
  const TCompiledShader s = compileValid(
      "ps_1_4",
      "float4 main(float4 t0 : TEXCOORD0, float4 t2 : TEXCOORD2) : COLOR0 { return float4(t2.xyz * t0.xyz, 1); }");
  EXPECT_TRUE(std::regex_search(s.assembly, std::regex(R"(texcrd r\d\.xyz, t2\n)"))) << s.assembly;
  const TCompiledShader p =
      compileValid("ps_1_4", "sampler2D S; float4 main(float4 t1 : TEXCOORD1) : COLOR0 { return tex2Dproj(S, t1); }");
  EXPECT_NE(p.assembly.find("texld r0, t1_dw.xyw"), std::string::npos) << p.assembly;
  // A read at a first-phase read's result takes that register as its coordinate; the stage is
  // read again after it only where the second phase's arithmetic reads the result (its alpha).
  const std::string at =
      "sampler2D A; sampler2D B; float4 main(float4 t0 : TEXCOORD0) : COLOR0 {"
      " float4 c = tex2D(B, t0.xy); return tex2D(A, c.xy)";
  EXPECT_EQ(compileValid("ps_1_4", at + "; }").assembly.substr(0, 39), "ps_1_4\ntexld r1, t0\nphase\ntexld r0, r1\n");
  EXPECT_EQ(compileValid("ps_1_4", at + " * c.w; }").assembly.substr(0, 69),
            "ps_1_4\ntexld r1, t0\nphase\ntexld r0, r1\ntexld r1, t0\nmul r0, r0, r1.w\n");
  // A read of one stage at its own first read: the stage's register holds the first read until
  // the second takes it as its coordinate.
  EXPECT_EQ(compileValid("ps_1_4",
                         "sampler2D A; float4 main(float4 t0 : TEXCOORD0) : COLOR0 {"
                         " return tex2D(A, tex2D(A, t0.xy).xy); }")
                .assembly.substr(0, 39),
            "ps_1_4\ntexld r0, t0\nphase\ntexld r0, r0\n");
}

// A computed projective 2D coordinate is written whole: a hardware shadow map (a depth texture)
// compares with z / w, so z is as live as x, y and w.
TEST(HlslCompiler, Ps20ProjectiveReadKeepsZ) {
  const TCompiledShader s = compileValid(
      "ps_2_0",
      "sampler2D S; float4 o; float4 main(float4 t1 : TEXCOORD1) : COLOR0 { return tex2Dproj(S, t1 + o * t1.w); }");
  EXPECT_TRUE(std::regex_search(s.assembly, std::regex(R"(mad r(\d), c\d, t1\.w, t1\ntexldp r\d, r\1, s0)")))
      << s.assembly;
}

TEST(HlslCompiler, Ps14LimitsGiveTheirErrorCodes) {
  struct Case {
    const char* what;
    std::string source;
    const char* code;
  };
  const Case cases[] = {
      {"arithmetic in a phase",
       "float4 main(float4 c : COLOR0, float4 d : COLOR1) : COLOR0 { float4 v = c;\n" +
           repeat("v = v * d + c.w;\n", 5) + "return v; }",
       "error X5608"},
      {"constants",
       repeat("float4 P#;\n", 9) + "float4 main() : COLOR0 { return P0 * P1 + P2 * P3 + P4 * P5 + P6 * P7 + P8; }",
       "error X4507"},
      {"constant out of range", "float4 main(float4 c : COLOR0) : COLOR0 { return c * 3; }", "error X4507"},
      {"texture stage beyond 5",
       repeat("sampler2D S#;\n", 7) + "float4 main(float4 t : TEXCOORD0) : COLOR0 { return 0" +
           repeat(" + tex2D(S#, t.xy)", 7) + "; }",
       "error X4507"},
      {"texture coordinate beyond 5", "float4 main(float4 t : TEXCOORD6) : COLOR0 { return t.xyzx; }", "error X4502"},
      {"read at a coordinate computed from a dependent read",
       "samplerCUBE C; float4 P; float4 main() : COLOR0 { return texCUBE(C, texCUBE(C, P.xxx).www); }", "error X5500"},
      {"read at a dependent read's result",
       "sampler2D A; sampler2D B; float4 main(float4 t : TEXCOORD0) : COLOR0 { return tex2D(B, tex2D(A, t.xy * "
       "0.5).xy); "
       "}",
       "error X5500"},
      {"one stage read at two computed coordinates",
       "sampler2D A; sampler2D B; sampler2D C; float4 main(float4 t : TEXCOORD0) : COLOR0 {"
       " return tex2D(A, tex2D(B, t.xy).xy) + tex2D(A, tex2D(C, t.xy).xy); }",
       "error X5500: ps_1_4 reads texture stage 0 at two computed coordinates"},
      {"no reciprocal square root",
       "float4 main(float4 t : TEXCOORD0) : COLOR0 { return float4(normalize(t.xyz), 1); }", "error X4532"},
      // No truncation (no frc): refused at the line of the operation that truncates.
      {"a cast to an integer",
       "float4 K;\nfloat4 main() : COLOR0 {\n  float a = K.x * 0.5;\n  return frac((float)(int)K.y) + a;\n}",
       "memory(4,1): error X4532: cannot map expression to ps_1_4 instruction set (frac)"},
      {"a remainder of floats",
       "float4 K;\nfloat4 main() : COLOR0 {\n  float a = K.x * 0.5;\n  return a +\n    K.y % 0.75;\n}",
       "memory(5,1): error X4532: cannot map expression to ps_1_4 instruction set (frac)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(compileError("ps_1_4", c.source).find(c.code), std::string::npos);
  }
}

// Programs keeping n values live at once: each profile compiles the one needing all its
// temporaries into r0 up to its last, and refuses the one needing one more with the limit's
// error and the count it needs (ps_1_4's texture reads have their stage's register; the value
// beyond them is an arithmetic one).
TEST(HlslCompiler, TemporariesUpToEachProfilesCountAndOneMore) {
  struct Case {
    const char* profile;
    unsigned registers;
    std::function<std::string(int)> program;
  };
  // n - 1 values, each read by a product of them all and again by the product the other way round,
  // so that all are held at once in any order, beside that first product.
  const auto products = [](int n, const char* head) {
    std::string back;
    for (int i = n - 2; i >= 0; --i) back += (i == n - 2 ? "a" : " * a") + std::to_string(i);
    return repeat("float4 C#;\n", n - 1) + head + repeat("float4 a# = p * C#;\n", n - 1) + "float4 r = a0" +
           repeat(" * a#", n - 1).substr(5) + ";\nreturn r * (" + back + "); }";
  };
  const Case cases[] = {
      {"vs_1_1", 12, [&](int n) { return products(n, "float4 main(float4 p : POSITION) : POSITION {\n"); }},
      {"ps_2_0", 12, [&](int n) { return products(n, "float4 main(float4 p : TEXCOORD0) : COLOR0 {\n"); }},
      {"ps_1_4", 6,
       [](int n) {
         const int reads = std::min(n, 6);
         return repeat("sampler2D S#;\n", reads) + "float4 K;\nfloat4 main(" +
                repeat("float4 t# : TEXCOORD#, ", reads - 1) + "float4 t" + std::to_string(reads - 1) + " : TEXCOORD" +
                std::to_string(reads - 1) + ") : COLOR0 {\n" + repeat("float4 c# = tex2D(S#, t#.xy);\n", reads) +
                (n > reads ? "float4 d = c0 * K;\nreturn d" + repeat(" * c#", reads).substr(5) + " + c0; }"
                           : "return c0" + repeat(" * c#", reads).substr(5) + "; }");
       }},
  };
  static const std::regex temporary(R"(\br(\d+))");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    const int n = int(c.registers);
    const TCompiledShader s = compileValid(c.profile, c.program(n));
    int highest = -1;
    for (auto it = std::sregex_iterator(s.assembly.begin(), s.assembly.end(), temporary); it != std::sregex_iterator();
         ++it)
      highest = std::max(highest, std::stoi((*it)[1]));
    EXPECT_EQ(highest, n - 1) << s.assembly;
    EXPECT_EQ(s.temporaries, c.registers);
    const std::string refused = "error X4510: maximum " + std::string(c.profile) + " temp register index (" +
                                std::to_string(n) + ") exceeded: the program needs " + std::to_string(n + 1) +
                                " temporaries";
    EXPECT_NE(compileError(c.profile, c.program(n + 1)).find(refused), std::string::npos) << c.program(n + 1);
  }
}

// A temporary read before any instruction writes it (by a fault of an earlier pass) is refused
// as an internal error in every profile, not given a register (its table index, r22, was printed
// once); so is one read by the instruction that first writes it.
TEST(HlslCompiler, AllocationRefusesTemporariesReadBeforeTheyAreWritten) {
  for (const char* profile : {"vs_1_1", "ps_2_0", "ps_1_4"}) {
    SCOPED_TRACE(profile);
    for (bool sameInstruction : {false, true}) {
      Program program(*findProfile(profile));
      for (int i = 0; i < 22; ++i) program.newTemp();
      const int read = program.newTemp(), written = program.newTemp();
      Src src;
      src.reg = read;
      Code code = {Instr{Op::Mov, sameInstruction ? read : written, 0xF, false, {src}}};
      try {
        allocateRegisters(program, code);
        ADD_FAILURE() << "allocated";
      } catch (const Failure& f) {
        EXPECT_EQ(f.code, "X3000");
        EXPECT_EQ(f.message.find("internal error: a temporary is read before any instruction writes it"), 0u)
            << f.message;
      }
    }
  }
}

TEST(HlslCompiler, BadInputFailsWithAnErrorText) {
  const std::string sources[] = {
      "",
      "float4 notMain() : COLOR0 { return 0; }",
      "\x01\x02\xff garbage {{{",
      "float4 main(float4 c : COLOR0) : COLOR0 { float4 r = c; while (r.x < 10) r += c; return r; }",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    compileError("ps_2_0", source);
  }
}

TEST(HlslCompiler, TextureCoordinatesComeFromCoordinateOrTemporaryRegisters) {
  const TCompiledShader s = compileValid(
      "ps_2_0",
      "sampler2D S; float4 P; float4 main(float4 c : COLOR0) : COLOR0 { return tex2D(S, c.xy) + tex2D(S, P.xy); }");
  EXPECT_FALSE(std::regex_search(s.assembly, std::regex(R"(texld r\d+, [cv])"))) << s.assembly;
  const std::regex fromTemp(R"(texld r\d+, r\d+, s0)");
  EXPECT_EQ(std::distance(std::sregex_iterator(s.assembly.begin(), s.assembly.end(), fromTemp), std::sregex_iterator()),
            2)
      << s.assembly;
}

// Random expression programs compile for each profile (or fail only on a profile limit) and keep
// its rules. MORVANE_HLSL_RANDOM sets how many programs per profile (default 100).
TEST(HlslCompiler, RandomProgramsKeepTheProfileRules) {
  const char* count = std::getenv("MORVANE_HLSL_RANDOM");
  const uint32_t n = count ? uint32_t(std::atoi(count)) : 100u;
  const std::regex limit("error X(5608|4510|4507|5500)");
  for (RandomProfile profile : {RandomProfile::Vs11, RandomProfile::Ps20, RandomProfile::Ps14}) {
    const char* name = profileName(profile);
    unsigned overLimit = 0;
    for (uint32_t seed = 0; seed < n; ++seed) {
      const RandomProgram p = RandomProgramGenerator(seed, profile).generate();
      const std::string source = profile == RandomProfile::Vs11 ? randomVertexProgram(p) : randomPixelProgram(p);
      TCompiledShader s;
      std::string error;
      if (!compile(source, defaultMacros(name), "main", name, s, error)) {
        EXPECT_TRUE(std::regex_search(error, limit)) << name << " seed " << seed << ": " << error << "\n" << source;
        ++overLimit;
        continue;
      }
      EXPECT_EQ(checkRules(s.assembly), "") << name << " seed " << seed << "\n" << source << s.assembly;
    }
    std::printf("%s: %u of %u random programs over a limit\n", name, overLimit, n);
  }
}

// ps_1_4 counts the arithmetic slots of each phase on their own: 7 before the dependent read and
// 3 after it fit, though 10 would not fit in one phase.
TEST(HlslCompiler, Ps14CountsTheSlotsOfEachPhase) {
  const TCompiledShader s = compileValid("ps_1_4", kPs14SevenPlusThree);
  const size_t phase = s.assembly.find("\nphase\n");
  ASSERT_NE(phase, std::string::npos) << s.assembly;
  auto arithmetic = [](const std::string& text) {
    std::istringstream in(text);
    std::string line;
    unsigned n = 0;
    while (std::getline(in, line))
      if (!line.empty() && line.compare(0, 3, "tex") != 0 && line.compare(0, 3, "def") != 0 && line != "ps_1_4") ++n;
    return n;
  };
  EXPECT_EQ(arithmetic(s.assembly.substr(0, phase)), 7u) << s.assembly;
  EXPECT_EQ(arithmetic(s.assembly.substr(phase + 7)), 3u) << s.assembly;
}

// Every ps_1_4 read of one texture coordinate register uses one selector: a projective read
// (.xyw) beside a plain 2D read or an arithmetic read of x and y takes .xyw for all of them;
// where another read needs z there is no legal form.
TEST(HlslCompiler, Ps14TextureCoordinateReadsShareOneSelector) {
  const std::string head =
      "sampler2D S0; sampler2D S1; samplerCUBE C1;\nfloat4 main(float4 t0 : TEXCOORD0) : COLOR0 { ";
  const TCompiledShader plain = compileValid("ps_1_4", head + "return tex2Dproj(S0, t0) * tex2D(S1, t0.xy); }");
  EXPECT_NE(plain.assembly.find("texld r1, t0.xyw"), std::string::npos) << plain.assembly;
  const TCompiledShader arith =
      compileValid("ps_1_4", head + "return tex2Dproj(S0, t0) * float4(t0.xy, t0.w * 0.5, 1); }");
  EXPECT_NE(arith.assembly.find(", t0.xyw"), std::string::npos) << arith.assembly;
  const char* const refused[] = {
      "return tex2Dproj(S0, t0) * float4(t0.xyz, 1); }",
      "return tex2Dproj(S0, t0) * texCUBE(C1, t0.xyz); }",
  };
  for (const char* body : refused) {
    SCOPED_TRACE(body);
    EXPECT_NE(compileError("ps_1_4", head + body).find("error X5500"), std::string::npos);
  }
}

// A matrix product takes one instruction per column or row in both orders and packings, and a
// product read once by a sum is one multiply-add; a reciprocal is one rcp per component.
TEST(HlslCompiler, MatrixProductsAndMultiplyAddsAreTight) {
  for (const char* pack : {"", "#pragma pack_matrix (row_major)\n"}) {
    for (const char* product : {"mul(p, M)", "mul(M, p)"}) {
      SCOPED_TRACE(std::string(pack) + product);
      const TCompiledShader s = compileValid(
          "vs_1_1",
          std::string(pack) + "float4x4 M; float4 main(float4 p : POSITION) : POSITION { return " + product + "; }");
      EXPECT_EQ(instructionCount(s.assembly), 4u) << s.assembly;
    }
  }
  const TCompiledShader mad =
      compileValid("ps_2_0", "float4 A; float4 B; float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return t0 * A + B; }");
  EXPECT_NE(mad.assembly.find("mad r0, t0, c0, c1"), std::string::npos) << mad.assembly;
  EXPECT_EQ(mad.assembly.find("mul"), std::string::npos) << mad.assembly;
  // 1 / x is its reciprocal alone, with no product by 1 and no constant register for it.
  for (const char* profile : {"vs_1_1", "ps_2_0"}) {
    const TCompiledShader r = compileValid(profile, "float4 main(float4 t : TEXCOORD0) : COLOR0 { return 1 / t; }");
    EXPECT_EQ(r.assembly.find("mul"), std::string::npos) << r.assembly;
    EXPECT_EQ(r.assembly.find("def"), std::string::npos) << r.assembly;
  }
}

// Generic samplers (`sampler`, `SamplerState`) take the kind of the texture functions that read
// them, directly or through a function's sampler parameter; 1D textures are 2D ones in these
// profiles.
TEST(HlslCompiler, GenericSamplersTakeTheKindOfTheirReads) {
  struct Case {
    const char* source;
    const char* expected;  // in the assembly
  } cases[] = {
      {"sampler s;\nfloat4 main(float4 t : TEXCOORD0) : COLOR { return tex1D(s, t.x); }",
       "dcl_2d s0\ntexld r0, t0, s0"},
      {"SamplerState s;\nfloat4 main() : COLOR { return tex2D(s, float2(0.75, 0.25)); }", "dcl_2d s0\n"},
      {"sampler s;\nfloat4 main(float4 t : TEXCOORD0) : COLOR { return tex3Dproj(s, t); }", "dcl_volume s0\n"},
      {"float4 f(sampler q, float3 c) { return texCUBE(q, c); } sampler s; sampler2D u;\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { return f(s, t.xyz) * tex2D(u, t.xy); }",
       "dcl_cube s0\ndcl_2d s1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_NE(compileValid("ps_2_0", c.source).assembly.find(c.expected), std::string::npos);
  }
}

// Intrinsics none of the profiles computes are refused at their call, naming what they need; a
// function of the program's own may take such a name. ps_1_4 names the intrinsic whose operation
// it lacks. ldexp (refused by the optimiser's validation) and isnan compile on both other profiles.
TEST(HlslCompiler, IntrinsicsComputedOrRefusedByName) {
  const std::string prefix = ": error X4532: cannot map expression to the target's instruction set: intrinsic '";
  struct Refusal {
    const char* profile;
    const char* body;  // of main, on line 3
    const char* at;
    const char* needs;
  };
  const Refusal refusals[] = {
      {"ps_2_0", " return ddx(t) + t;", "(3,9)", "ddx' needs a pixel shader of model 2.a or later (ps_2_a)"},
      {"ps_2_0", " return t + ddy(t);", "(3,13)", "ddy' needs a pixel shader of model 2.a or later (ps_2_a)"},
      {"ps_1_4", " float4 w = fwidth(t); return w;", "(3,13)",
       "fwidth' needs a pixel shader of model 2.a or later (ps_2_a)"},
      {"vs_1_1", " return ddx(t);", "(3,9)", "ddx' needs a pixel shader of model 2.a or later (ps_2_a)"},
      {"vs_1_1", " return countbits((uint4)t);", "(3,9)", "countbits' needs shader model 5 (integer bit operations)"},
      {"ps_2_0", " return firstbithigh((uint4)t);", "(3,9)",
       "firstbithigh' needs shader model 5 (integer bit operations)"},
      {"ps_2_0", " return t + reversebits((uint)t.x);", "(3,13)",
       "reversebits' needs shader model 5 (integer bit operations)"},
      {"ps_2_0", " return noise(t.xyz);", "(3,9)", "noise' needs a texture shader (tx_1_0)"},
      {"vs_1_1", " return noise(t.xyz);", "(3,9)", "noise' needs a texture shader (tx_1_0)"},
      {"ps_2_0", " return tex2Dlod(S, t);", "(3,9)", "tex2Dlod' needs shader model 3 (vs_3_0, ps_3_0)"},
      {"ps_2_0", " return tex2Dgrad(S, t.xy, t.xy, t.xy);", "(3,9)",
       "tex2Dgrad' needs a pixel shader of model 2.a or later (ps_2_a)"},
      {"ps_2_0", " return asint(t);", "(3,9)", "asint' needs shader model 4 (integer registers)"},
      {"vs_1_1", " uint u = 0; InterlockedAdd(u, 1); return t;", "(3,14)",
       "InterlockedAdd' needs shader model 5 (atomic operations)"},
      {"ps_2_0", " return WaveActiveSum(t);", "(3,9)", "WaveActiveSum' needs shader model 6 (wave operations)"},
      {"vs_1_1", " clip(t); return t;", "(3,2)", "clip' needs a pixel shader"},
      {"vs_1_1", " return tex2Dbias(S, t);", "(3,9)", "tex2Dbias' needs a pixel shader"},
  };
  for (const Refusal& r : refusals) {
    const bool pixel = r.profile[0] == 'p';
    const std::string source = std::string("sampler2D S;\nfloat4 main(float4 t : ") +
                               (pixel ? "TEXCOORD0) : COLOR {" : "POSITION) : POSITION {") + "\n" + r.body + " }";
    EXPECT_EQ(firstError(r.profile, source), "memory" + std::string(r.at) + prefix + r.needs) << source;
  }
  compileValid("ps_2_0",
               "float4 ddx(float4 v) { return v * 0.5; }\nfloat4 fwidth(float4 v, float k);\n"
               "float4 fwidth(float4 v, float k) { return v + k; }\n"
               "float4 main(float4 t : TEXCOORD0) : COLOR { return ddx(t) + fwidth(t, 2); }");
  EXPECT_EQ(
      firstError("ps_1_4", "float4 main(float3 t : TEXCOORD0) : COLOR {\n  return float4(t, 1) +\n sqrt(t).xyzz; }"),
      "memory(3,2): error X4532: cannot map expression to ps_1_4 instruction set (rsq): intrinsic 'sqrt' needs rsq");
  EXPECT_NE(compileError("ps_1_4", "float4 main(float4 t : TEXCOORD0) : COLOR { return round(t); }")
                .find("intrinsic 'round' needs frac"),
            std::string::npos);
  // tex2Dbias is texldb, which ps_1_4 lacks.
  const std::string bias = "sampler2D S; float4 main(float4 t : TEXCOORD0) : COLOR { return tex2Dbias(S, t); }";
  EXPECT_NE(compileValid("ps_2_0", bias).assembly.find("texldb r0, t0, s0"), std::string::npos);
  EXPECT_NE(compileError("ps_1_4", bias).find("tex*bias needs texldb"), std::string::npos);
  for (const char* profile : {"vs_1_1", "ps_2_0"}) {
    const bool pixel = profile[0] == 'p';
    compileValid(profile, std::string("float4 main(float4 t : ") +
                              (pixel ? "TEXCOORD0) : COLOR" : "POSITION) : POSITION") +
                              " { return ldexp(t, t.wzyx) + isnan(t) + isinf(t.x); }");
  }
}

// Inputs the front end used to crash on or mistranslate get an error with a position, or compile.
TEST(HlslCompiler, HandWrittenConstructsNeverCrash) {
  EXPECT_NE(
      compileError("ps_2_0", "float4 main(float4 t : TEXCOORD0) : COLOR { return noise(t.xyz); }").find("error X4532"),
      std::string::npos);
  // A function of the program's own may be called noise.
  compileValid("ps_2_0",
               "float noise(float3 v) { return v.x * 0.5; }\n"
               "float4 main(float4 t : TEXCOORD0) : COLOR { return noise(t.xyz); }");
  const TCompiledShader swizzle = compileValid(
      "ps_2_0",
      "float4x4 M; float4 main(float4 t : TEXCOORD0) : COLOR { return M._11_22_33_44 * t + M._m01_m10.xyxy; }");
  EXPECT_EQ(swizzle.constants.at("M"), (std::make_pair(0u, 4u)));
  const TCompiledShader input = compileValid(
      "vs_1_1",
      "struct O { float4 P : POSITION; float4 T : TEXCOORD0; };\n"
      "O main(float4 p : POSITION, float4x4 m : TEXCOORD1) { O o; o.P = p; o.T = mul(m, p) + m[1]; return o; }");
  for (const char* dcl : {"dcl_texcoord1 ", "dcl_texcoord2 ", "dcl_texcoord3 ", "dcl_texcoord4 "})
    EXPECT_NE(input.assembly.find(dcl), std::string::npos) << input.assembly;
  EXPECT_NE(compileError("vs_1_1",
                         "struct O { float4 P : POSITION; float4 T : TEXCOORD0; };\n"
                         "O main(float4 p : POSITION, float4x4 m : TEXCOORD1, float4 q : TEXCOORD3) { O o; o.P = p;"
                         " o.T = mul(m, p) + q; return o; }")
                .find("error X4500"),
            std::string::npos);
  // Matrices of integers (the front end crashed on their sums) compute as float matrices.
  compileValid(
      "ps_2_0",
      "float4 main(float4 t : TEXCOORD0) : COLOR { int3x2 l = int3x2(t.x, 2, 3, 4, 5, 6);"
      " matrix<bool, 2, 2> b = {t.x, 0, 1, t.y}; int3x2 k = l * 2 + l / 3 - l; return k._11 + k._32 + b._11; }");
  // A structure 255 deep (256 with the constant block) compiles, listed up to its float4.
  EXPECT_EQ(compileValid("ps_2_0", nestedStructs(256)).constants, (Driver3D::TShaderConstants{{"x", {0, 1}}}));
  // An undeclared name ending a conditional (the front end fails hard on it); declared ones compile.
  EXPECT_EQ(compileError("ps_2_0",
                         "float g(float a) { return a; }\n"
                         "float4 main(float4 t : TEXCOORD0) : COLOR { return g(t.x > 0.4 ? t.x : q); }"),
            "memory(2,72): error X3004: undeclared identifier 'q'");
  compileValid("ps_2_0",
               "float q; float4 main(float4 t : TEXCOORD0, uniform float k) : COLOR { float a, b = 2;"
               " return float4(t.x > 0.4 ? t.x : q, t.y > 0.5 ? a : b, t.z > 0.5 ? 1 : k, 1); }");
  EXPECT_EQ(compileError("ps_2_0",
                         "struct S { float4 a; sampler2D smp; }; S s;\n"
                         "float4 main(float4 t : TEXCOORD0) : COLOR { return s.a * tex2D(s.smp, t.xy); }"),
            "memory(2,8): error X3000: 's': a constant structure holding both samplers and numbers is not supported");
}

// Entry parameters without a name and globals declared again with another type make the front
// end fail hard, and it takes a write through a swizzle naming a component twice and a generic
// sampler read as two kinds, which the platform compiler refuses: they are refused first, with
// the caller's positions.
TEST(HlslCompiler, UnnamedEntryParametersAndRedefinedGlobalsAreRefused) {
  struct Case {
    const char* source;
    const char* error;
  };
  const Case refused[] = {
      {"float4 main(float: TEXCOORD0) : COLOR { return 0; }",
       "memory(1,18): error X3000: syntax error: unexpected token ':'"},
      {"float4 main(float) : COLOR { return 0; }", "memory(1,18): error X3000: syntax error: unexpected token ')'"},
      {"float4 main(float4 t : TEXCOORD0,\n  uniform float) : COLOR { return t; }",
       "memory(2,16): error X3000: syntax error: unexpected token ')'"},
      {"float4 main(in float : TEXCOORD0) : COLOR { return 0; }",
       "memory(1,22): error X3000: syntax error: unexpected token ':'"},
      {"float4 main(float4 float4 t : TEXCOORD0) : COLOR { return t; }",
       "memory(1,20): error X3000: syntax error: unexpected token 'float4'"},
      {"float k; float4 float k; float4 main() : COLOR { return k; }",
       "memory(1,17): error X3000: syntax error: unexpected token 'float'"},
      {"float k;\nstatic float4 k; float4 main() : COLOR { return k; }",
       "memory(2,15): error X3003: redefinition of 'k'"},
      {"float k; float k[2]; float4 main() : COLOR { return k; }", "memory(1,16): error X3003: redefinition of 'k'"},
      {"float4 j, k = float4(1, 2, 3, 4); float k; float4 main() : COLOR { return k; }",
       "memory(1,41): error X3003: redefinition of 'k'"},
      {"struct S { float a; }; S k; float4 k; float4 main() : COLOR { return k; }",
       "memory(1,36): error X3003: redefinition of 'k'"},
      {"float k; float4 main(float4 t : TEXCOORD0) : COLOR { return k; }\nfloat4 k;",
       "memory(2,8): error X3003: redefinition of 'k'"},
      {"float4 main(float4 t : TEXCOORD0) : COLOR {\n float4 x = 0; x.xzzx = t; return x; }",
       "memory(2,18): error X3025: l-value specifies const object: 'xzzx' names a component twice"},
      {"float4x4 m; float4 main(float4 t : TEXCOORD0) : COLOR {\n float4x4 l = m; ++l[1].rgr; l._11_m00 += t.xy;"
       " return l[0]; }",
       "memory(2,25): error X3025: l-value specifies const object: 'rgr' names a component twice"},
      {"sampler s;\nfloat4 main(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy) + tex3D(s, t.xyz); }",
       "memory(2,75): error X3000: 's': a sampler read as both sampler2D and sampler3D"},
      {"int1 a[2];\nfloat4 m a[2];\nfloat4 main(float4 t : TEXCOORD0) : COLOR { return a[1].x; }",
       "memory(2,10): error X3000: syntax error: unexpected token 'a'"},
      // A name followed by what no declarator takes (the front end's recovery failed hard).
      {"float4 A[3]A\nfloat4 main() : COLOR { return 1; }",
       "memory(1,12): error X3000: syntax error: unexpected token 'A'"},
      {"float2x2 m;\nfloat4 m!in() : COLOR { return 1; }",
       "memory(2,9): error X3000: syntax error: unexpected token '!'"},
      {"float2x2 m;\nfloat4 m : COLOR { return 1; }", "memory(2,18): error X3000: syntax error: unexpected token '{'"},
      // A step of a constant: the front end failed hard where its value was used.
      {"float a[2] = {1++, 2};\nfloat4 main() : COLOR { return a[0]; }",
       "memory(1,16): error X3025: l-value specifies const object"},
      {"static const float4 k[2] = {1, 2, 3, 4, 5, 6, 7, 8};\nfloat4 main() : COLOR { return k[1].x--; }",
       "memory(2,38): error X3025: l-value specifies const object"},
      {"float4 main() : COLOR {\n const float4 k = 1; return ++k.y; }",
       "memory(2,29): error X3025: l-value specifies const object"},
      {"float4 c; float f() { return c.x++; }\nfloat4 main() : COLOR { return f(); }",
       "memory(1,33): error X3025: l-value specifies const object"},
      // A step of a step's value (the front end failed hard on it).
      {"float4 main(float4 t : TEXCOORD0) : COLOR {\n float4 a = t; return a-- --; }",
       "memory(2,27): error X3025: l-value specifies const object"},
      {"float4 main(float4 t : TEXCOORD0) : COLOR {\n float4 a[1] = {t}; return a[0]++--; }",
       "memory(2,34): error X3025: l-value specifies const object"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(compileError("ps_2_0", c.source), c.error);
  }
  // Nearby valid forms: a declaration repeated with its type, one per branch of a conditional
  // section, template types, an empty or void parameter list, a helper's unnamed parameter.
  const char* const valid[] = {
      "float k; float k, j[2]; float j[2]; float4 main() : COLOR { return k + j[1]; }",
      "#ifdef PS_2_0\nfloat4 k;\n#else\nfloat k;\n#endif\n"
      "float4 main(vector<float, 4> t : TEXCOORD0, uniform float4 q) : COLOR { return k + t + q; }",
      "float4 main(void) : COLOR { return 0; }",
      "typedef float4 F; F a; float4 a; float4 main() : COLOR { return a; }",
      "float f(float) { return 1; } float4 k; float4 main(float4 t[2] : TEXCOORD0) : COLOR { return t[1] * f(0) + k; }",
      "struct S { float xx; }; float4 main(float4 t : TEXCOORD0) : COLOR { S s; s.xx = t.x; float4 x = 0;"
      " x.xzy.zx = t.xy; return x * s.xx; }",
      "float4 main(float4 t : TEXCOORD0) : COLOR { float4 a = t, b = t; return a-- - --b + a++ + ++b; }",
      "float4 c; float4 main() : COLOR { float4 a = c; float k[2] = {1, 2}; int i = 0; a.x++; ++a.y; k[i++]++;"
      " { const float i = 1; } return c.x++ + a + k[0] + i++; }",
      "float3 L < string UI = \"light\"; > = {0.5, 0.5, 0.5}; float4 A[2][2] : register(c4), B;\n"
      "sampler2D s = sampler_state { MinFilter = Linear; };\n"
      "float4 main(float2 t : TEXCOORD0) : COLOR { return tex2D(s, t) * L.xyzz + A[1][0] + B; }",
  };
  for (const char* source : valid) compileValid("ps_2_0", source);
}

// `uniform` parameters of the entry are constants as globals are, listed as "$" + their name:
// arrays read by a computed index (vs_1_1, through a0) or in an unrolled loop, a parameter that
// shadows a global inside the entry while a helper still reads the global (each has its own
// register), register(cN), a parameter written in the entry, samplers, every parameter uniform.
TEST(HlslCompiler, UniformEntryParametersAreConstants) {
  using Table = Driver3D::TShaderConstants;
  struct Case {
    const char* profile;
    const char* source;
    Table constants;
    std::vector<std::string> samplers;
    const char* expected;  // in the assembly
  } cases[] = {
      {"vs_1_1",
       "float4 main(float4 p : POSITION, float4 i : BLENDINDICES, uniform float4 arr[4]) : POSITION {\n"
       " return p * arr[(int)i.x] + arr[2]; }",
       {{"$arr", {0, 4}}},
       {},
       "c[a0.x + 0]"},
      {"ps_2_0",
       "sampler2D S; float4 main(float2 uv : TEXCOORD0, uniform float2 offs[4]) : COLOR {\n"
       " float4 c = 0; for (int i = 0; i < 4; i++) c += tex2D(S, uv + offs[i]); return c; }",
       {{"$offs", {0, 4}}},
       {"S"},
       "add r1.xy, t0, c3\ntexld"},
      {"ps_2_0",
       "float4 tint; float4 scale; float4 base() { return tint * 2; }\n"
       "float4 main(float2 uv : TEXCOORD0, uniform float4 tint) : COLOR { return tint * uv.x + base() + scale; }",
       {{"tint", {0, 1}}, {"scale", {1, 1}}, {"$tint", {2, 1}}},
       {},
       "mad r0, c2, t0.x, r0"},
      {"ps_2_0",
       "float k;\nfloat4 main(float4 t : TEXCOORD0, uniform float3 k) : COLOR { return t * k.x; }",
       {{"$k", {0, 1}}},
       {},
       "mul r0, t0, c0.x"},
      {"ps_2_0",
       "float4 k;\nfloat4 main(uniform float4 k : register(c3), float2 uv : TEXCOORD0,\n"
       " uniform sampler2D tex : register(s1)) : COLOR { k.xy *= 2; return tex2D(tex, uv) * k; }",
       {{"$k", {3, 1}}},
       {"", "$tex"},
       ", t0, s1"},
      {"ps_2_0",
       "float4 main(uniform float4 k, uniform float4x4 M) : COLOR { return mul(M, k); }",
       {{"$k", {0, 1}}, {"$M", {1, 4}}},
       {},
       "mul r0, c1, c0.x"},
      // A sampler parameter is a constant without `uniform` too, named as written; an integer
      // one is left out of the table, as integer globals are.
      {"ps_2_0",
       "float4 main(float2 uv : TEXCOORD0, sampler2D s, uniform sampler2D u, uniform int k, uniform float4 f) : COLOR"
       " { return tex2D(s, uv) * tex2D(u, uv) + k + f; }",
       {{"$f", {0, 1}}},
       {"s", "$u"},
       "mad r0, r0, r1, c0"},
      // A generic sampler (`sampler`, `SamplerState`) takes the kind of its reads.
      {"ps_2_0",
       "float4 main(float4 t : TEXCOORD0, sampler s, SamplerState q) : COLOR {"
       " return tex3D(s, t.xyz) + texCUBE(q, t.xyz); }",
       {},
       {"s", "q"},
       "dcl_volume s0\ndcl_cube s1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const TCompiledShader s = compileValid(c.profile, c.source);
    EXPECT_EQ(s.constants, c.constants);
    EXPECT_EQ(s.samplers, c.samplers);
    EXPECT_NE(s.assembly.find(c.expected), std::string::npos) << s.assembly;
  }
  // Errors name the parameter as written.
  EXPECT_EQ(compileError("ps_2_0", "float4 main(uniform float4 k : register(c40)) : COLOR { return k; }"),
            "memory(1,8): error X4507: maximum ps_2_0 constant register index (32) exceeded by 'k'");
}

// register(cN) binds a constant (for one stage with register(vs, cN) / register(ps, cN)); the
// others take the lowest free registers; two bindings that overlap are refused.
TEST(HlslCompiler, ExplicitConstantRegisters) {
  const std::string source =
      "float4 A : register(c3); float4x2 M; float4 B : register(vs, c9) : register(ps, c1);"
      " float4 C : register(vs, c0);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR { return t * A + B + C + mul(M, t).xyxy; }";
  const TCompiledShader ps = compileValid("ps_2_0", source);
  EXPECT_EQ(ps.constants.at("A"), (std::make_pair(3u, 1u)));
  EXPECT_EQ(ps.constants.at("B"), (std::make_pair(1u, 1u)));
  EXPECT_EQ(ps.constants.at("C"), (std::make_pair(0u, 1u)));
  EXPECT_EQ(ps.constants.at("M"), (std::make_pair(4u, 2u)));
  EXPECT_NE(compileError("ps_2_0",
                         "float4x4 A : register(c0); float4 B : register(c2);\n"
                         "float4 main(float4 t : TEXCOORD0) : COLOR { return mul(A, t) + B; }")
                .find("error X4500"),
            std::string::npos);
  EXPECT_NE(compileError("ps_2_0", "float4 A : register(c40); float4 main() : COLOR { return A; }").find("error X4507"),
            std::string::npos);
}

// Literals no instruction reads once the program is selected take no place in the def lines: the
// ones still read are packed into as few registers as hold them, so that a program needing every
// constant register of its profile but one, and literals that fit in one once the dead ones are
// gone, compiles (vs_1_1 reading a whole array at a computed index, ps_2_0 every element).
TEST(HlslCompiler, DeadLiteralsTakeNoConstantRegister) {
  const std::string product =
      "float2x2 m = float2x2(0.25, -0.4, 0.5, 0.75); int2x2 c = m * 10; return s * float4(c[0], c[1]); }";
  struct Case {
    const char* profile;
    std::string source;
    size_t defs;  // registers the literals take: 2, -4, 5, 7 (and vs_1_1's 0 of the index)
  };
  const Case cases[] = {
      {"vs_1_1", "float4 U[254];\nfloat4 main(float4 t : TEXCOORD0) : POSITION { float4 s = U[(int)t.x]; " + product,
       2},
      {"ps_2_0",
       "float4 U[31];\nfloat4 main() : COLOR { float4 s = 0; for (int i = 0; i < 31; i++) s += U[i]; " + product, 1},
      {"ps_2_0", "float4 main() : COLOR { float4 s = 1; " + product, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string assembly = compileValid(c.profile, c.source).assembly;
    std::istringstream lines(assembly);
    size_t defs = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("def ", 0) != 0) continue;
      ++defs;
      std::istringstream fields(line.substr(line.find(',') + 1));
      for (std::string v; std::getline(fields, v, ',');) {
        const float value = std::stof(v);
        EXPECT_TRUE(value == 0 || value == 2 || value == -4 || value == 5 || value == 7) << assembly;
      }
    }
    EXPECT_EQ(defs, c.defs) << assembly;
  }
}

// Damaged programs (cut short, bytes changed) never crash the layer: each gives a program or an
// error with a position and a code, never an internal error. The source-text inputs of the HLSL
// fuzz target's regression corpus are replayed the same way.
TEST(HlslCompiler, DamagedProgramsGiveErrorsNotCrashes) {
  const std::regex form(R"(^memory\(\d+,\d+\): error X\d{4}: )");
  auto check = [&](const char* profile, const std::string& source) {
    TCompiledShader s;
    std::string error;
    if (compile(source, defaultMacros(profile), "main", profile, s, error)) return;
    EXPECT_TRUE(std::regex_search(error, form)) << error << "\n" << source;
    EXPECT_EQ(error.find("internal error"), std::string::npos) << error << "\n" << source;
  };
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  const char* const profiles[] = {"vs_1_1", "ps_2_0", "ps_1_4"};
  for (RandomProfile profile : {RandomProfile::Vs11, RandomProfile::Ps20, RandomProfile::Ps14}) {
    for (uint32_t seed = 0; seed < 20; ++seed) {
      const RandomProgram p = RandomProgramGenerator(seed, profile).generate();
      const std::string source = profile == RandomProfile::Vs11 ? randomVertexProgram(p) : randomPixelProgram(p);
      const char* name = profileName(profile);
      check(name, source.substr(0, next() % source.size()));
      std::string changed = source;
      for (int k = 0; k < 3; ++k) changed[next() % changed.size()] = "(){};.,*+-=:[]01xyzw \n"[next() % 23];
      check(name, changed);
    }
  }
  std::string dir = MORVANE_TEST_DATA_DIR;  // <source>/hlsl/tests/data
  dir = dir.substr(0, dir.size() - std::string("hlsl/tests/data").size()) + "fuzz/regression/hlsl";
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr) << dir;
  unsigned replayed = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // First byte: the profile in bits 0-1 (3: ps_2_0), source text when bit 2 is clear.
    if (bytes.empty() || (bytes[0] & 4)) continue;
    SCOPED_TRACE(e->d_name);
    check(profiles[(bytes[0] & 3) == 3 ? 1 : bytes[0] & 3], bytes.substr(1));
    ++replayed;
  }
  closedir(d);
  EXPECT_GE(replayed, 4u);
}

// Loops with a constant trip count unroll without [unroll]; others stay refused (BadInput).
TEST(HlslCompiler, LoopsWithAConstantTripCountUnroll) {
  const TCompiledShader blur =
      compileValid("ps_2_0",
                   "sampler2D S; float4 W[13];\n"
                   "float4 main(float2 uv : TEXCOORD0) : COLOR { float4 c = 0;\n"
                   " for (int i = 0; i < 13; i++) c += tex2D(S, uv + W[i].xy) * W[i].w; return c; }");
  EXPECT_EQ(blur.textureSlots, 13u) << blur.assembly;
  compileValid("vs_1_1",
               "float4 P[4]; float4 main(float4 p : POSITION) : POSITION {\n"
               " float4 r = p; for (int i = 0; i < 4; ++i) { r = r * P[i] + P[3 - i]; } return r; }");
  // A bound the caller sets cannot unroll, and the profiles have no loops: a float constant is
  // found left after unrolling, an integer or bool one (which the program reads at the value it
  // is declared with) in the loop's header, directly or in a helper. A `const` or `static`
  // integer is the program's own bound.
  const std::string loop =
      "\nfloat4 main(float4 t : TEXCOORD0) : COLOR { float4 c = 0; for (int i = 0; i < n; i++) c += t;"
      " return c; }";
  EXPECT_EQ(compileError("ps_2_0", "float n;" + loop),
            "memory(2,8): error X3511: unable to unroll loop, its trip count is not a constant (ps_2_0 has no loops)");
  const std::string refused =
      "memory(2,59): error X3511: unable to unroll loop, its trip count reads the constant 'n', which the caller "
      "sets (these profiles have no loops)";
  for (const char* bound : {"int n;", "int n = 2;", "uniform uint n = 2;", "bool n;"})
    for (const char* profile : {"ps_2_0", "ps_1_4"}) EXPECT_EQ(compileError(profile, bound + loop), refused) << bound;
  EXPECT_NE(compileError("vs_1_1",
                         "int n;\nfloat4 f(float4 p) { int i = 0; while (i < n) { p *= 2; i++; } return p; }\n"
                         "float4 main(float4 p : POSITION) : POSITION { return f(p); }")
                .find("memory(2,33): error X3511"),
            std::string::npos);
  for (const char* bound : {"const int n = 2;", "static int n = 2;"})
    EXPECT_NE(compileValid("ps_2_0", bound + loop).assembly.find("add r0, t0, t0"), std::string::npos) << bound;
  // A local of the same name is no constant, nor is a counter declared in the loop's header.
  compileValid("ps_2_0",
               "int n;\nfloat4 main(float4 t : TEXCOORD0) : COLOR { float4 c = 0; int n = 3;"
               " for (int i = 0; i < n; i++) c += t; return c; }");
  compileValid("ps_2_0",
               "int i;\nfloat4 main(float4 t : TEXCOORD0) : COLOR { float4 c = 0;"
               " for (int i = 0; i < 3; i++) c += t; return c; }");
  // Each refusal names its cause: a loop's iterations past the cap (1024 unrolls, 1025 does not,
  // with or without a return, tested at the start or the end, with a `break` it does not reach
  // within them), a `continue` inside a `switch` of the loop. A do/while with a constant count unrolls, returning
  // inside or not. Each is placed at its loop (a helper's loop counted only once inlined into the entry: at the entry).
  const std::string cap =
      ": error X3511: unable to unroll loop, loop does not appear to terminate in a timely manner (1024 iterations)";
  const std::string early =
      ": error X3511: unable to unroll loop, it is left by `break` or `continue` inside a `switch` (these profiles "
      "have "
      "no loops)";
  const std::string head = "float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = t;";
  struct Refusal {
    const char* body;
    const char* position;
    const std::string& expected;
  } refusals[] = {
      {" for (int i = 0; i < 2000; i++) { r += 0.0005; if (r.x > 10) return 1; } return r; }", "memory(1,57)", cap},
      {" for (int i = 0; i < 1025; i++) r += 0.001; return r; }", "memory(1,57)", cap},
      {" int i = 0; while (i < 2000) { r += 0.001; i++; } return r; }", "memory(1,67)", cap},
      {" int i = 0; do { r += 0.25; if (r.z > 0.9) return r * 0.5; i++; } while (i < 1025); return r; }",
       "memory(1,67)", cap},
      {" for (int i = 0; i < 2000; i++) { if (i == 1500) break; r += 0.001; } return r; }", "memory(1,57)", cap},
      {" for (int i = 0; i < 2000; i++) { if (r.x > 10) break; if (i % 3 == 1) continue; r += 0.001; } return r; }",
       "memory(1,57)", cap},
      {"\n float4 s = r;\n for (int i = 0; i < 4; i++) {\n  switch (i) { case 1: continue; default: r += 0.25; }\n }\n"
       " return r; }",
       "memory(3,2)", early},
      // A loop without a condition: its `break` decided at run time, or known only past the cap.
      {" for (;;) { if (r.x > 10) break; r += 0.001; } return r; }", "memory(1,57)", cap},
      {" for (int i = 0; ; i++) { if (i == 1500) break; r += 0.001; } return r; }", "memory(1,57)", cap},
      {" for (int i = 0; i < 2; i++) { for (;;) { if (r.y > 10) break; r += 0.001; } } return r; }", "memory(1,84)",
       cap},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(compileError("ps_2_0", head + r.body), r.position + r.expected) << r.body;
  // A loop left by `break` whose step calls a helper is refused for that, not for a `switch`.
  EXPECT_EQ(
      compileError("ps_2_0", "int g(int i) { return i + 1; }\n" + head +
                                 " for (int i = 0; i < 3; i = g(i)) { if (r.x > 1) break; r += 1; } return r; }"),
      "memory(2,57): error X3511: unable to unroll loop, it is left by `break` or `continue` in a way that cannot "
      "be unrolled (these profiles have no loops)");
  // A count that is a constant only once the helper is inlined is counted too.
  EXPECT_EQ(compileError("ps_2_0", "float4 g(float4 r, int n) { for (int i = 0; i < n; i++) r += 0.001; return r; }\n" +
                                       head + " return g(r, 2000); }"),
            "memory(2,8)" + cap);
  // r = t + 0.25 (k + 1) at each of the 4 iterations (the value returned at the first where
  // r.z > 0.9, halved; else t + 1). A do/while that does not return unrolls too.
  const TCompiledShader doWhile = compileValid(
      "ps_2_0",
      head + " int i = 0; do { r = r + 0.25; if (r.z > 0.9) return r * 0.5; i++; } while (i < 4); return r; }");
  EXPECT_EQ(occurrences(doWhile.assembly, ", t0, c"), 4u) << doWhile.assembly;
  const TCompiledShader halved = compileValid(
      "vs_1_1",
      "float4 main(float4 p : POSITION) : POSITION { int i = 3; do { p *= 0.5; i--; } while (i > 0); return p; }");
  EXPECT_NE(halved.assembly.find("mul r0, v0, c0.x\nmul r0, r0, c0.x\nmul oPos, r0, c0.x\n"), std::string::npos)
      << halved.assembly;
}

// A loop left by `break` unrolls to the iteration whose `break` is taken for certain, its counter
// known there, however large its bound (a loop whose every copy the flag of the `break` selects,
// of a value read from an input, compiles as fast as it folds); each profile folds it to r + 0.625.
TEST(HlslCompiler, LoopsLeftByBreakCompileInTime) {
  const char* const loops[] = {
      "for (int i = 0; i < 100; i++) { if (i * i > 20) break; r += 0.125; }",
      "int i = 0; while (true) { if (i * i > 20) break; r += 0.125; i++; }",
      "int i = 0; do { if (i == 5) break; r += 0.125; } while (++i < 1000);",
      "for (int i = 0; i < 1000; i++) { if (i % 2 == 1) continue; if (i >= 10) break; r += 0.125; }",
  };
  for (const char* loop : loops) {
    const std::string body = std::string(" float4 r = t; ") + loop + " return r; }";
    for (const char* profile : {"ps_2_0", "ps_1_4"})
      EXPECT_NE(compileValid(profile, "float4 main(float4 t : COLOR0) : COLOR {" + body).assembly.find("0.625"),
                std::string::npos)
          << profile << loop;
    EXPECT_NE(compileValid("vs_1_1", "float4 main(float4 t : POSITION) : POSITION {" + body).assembly.find("0.625"),
              std::string::npos)
        << loop;
  }
}

// Loops that plainly end unroll on every profile: a body ending in a `break` (for, while,
// do/while, nested, both arms of an `if`) runs once, a counter stepped before a `continue` and at
// the body's end counts as stepped once, so does one stepped in both arms of an `if`, and a
// condition decided at run time beside the counter's test is a `break` beside a counted loop. Each
// folds to t + 0.625 where A is a constant; with it read at run time it still unrolls. Counters
// stepped by different amounts in the arms have no constant trip count.
TEST(HlslCompiler, LoopsThatPlainlyEndUnroll) {
  const char* const loops[] = {
      "for (int i = 0; i < 5; i++) { r += 0.625 * A; break; }",
      "int i = 0; while (i < 5) { r += 0.625 * A; break; }",
      "int i = 0; do { r += 0.625 * A; break; } while (i < 5);",
      "for (int j = 0; j < 5; j++) { for (int i = 0; i < 5; i++) { r += 0.125 * A; break; } }",
      "for (int i = 0; i < 5; i++) { r += 0.625 * A; if (r.x > 2) break; else break; }",
      "int i = 0; while (i < 6) { if (i == 2) { i++; continue; } r += 0.125 * A; i++; }",
      "int i; for (i = 0; i < 6; ) { if (i == 2) { i++; continue; } r += 0.125 * A; i++; }",
      "int n = 0; while (r.x < 9 * A && n < 5) { r += 0.125 * A; n++; }",
      "int n; for (n = 0; n < 5 && r.x < 9 * A; n++) r += 0.125 * A;",
      "int n = 0; while (n < 5) { if (n < 9 * A) { r += 0.125 * A; n++; } else { r -= A; n++; } }",
  };
  const struct {
    const char* profile;
    const char* input;
  } profiles[] = {{"ps_2_0", "COLOR0"}, {"ps_1_4", "COLOR0"}, {"vs_1_1", "POSITION"}};
  for (const char* loop : loops)
    for (const auto& p : profiles) {
      const std::string head = std::string("float4 main(float4 t : ") + p.input +
                               ") : " + (p.profile[0] == 'v' ? "POSITION" : "COLOR") + " { float4 r = 0; ";
      const std::string body = head + loop + " return r + t; }";
      EXPECT_NE(compileValid(p.profile, "#define A 1\n" + body).assembly.find("0.625"), std::string::npos)
          << p.profile << loop;
      if (p.profile[0] == 'v') compileValid(p.profile, "float A;\n" + body);
    }
  EXPECT_NE(compileError("ps_2_0",
                         "float4 main(float4 t : COLOR0) : COLOR { float4 r = t; int n = 0; while (n < 5) "
                         "{ if (r.x < 0.5) { r += t; n++; } else { r -= t; n += 2; } } return r; }")
                .find("error X3511: unable to unroll loop, its trip count is not a constant"),
            std::string::npos);
  // A do/while tested at run time at its end, beside a `break` certain at a counter, is refused:
  // its copies cannot leave the test out (they took 4 steps whatever the test gave).
  EXPECT_NE(compileError("ps_2_0",
                         "float4 main(float4 t : COLOR0) : COLOR { float4 s = 0; int i = 0; do { s += 1; "
                         "if (i == 3) break; i++; } while (s.x < t.y); return s; }")
                .find("error X3511: unable to unroll loop, loop does not appear to terminate"),
            std::string::npos);
}

// A `break` or `continue` decided at run time costs about what the same loop written by hand costs
// (a `break` against a flag: `s += t.x * go; if (...) go = 0;`, the same value; a `continue`
// against an `if` around the rest of the body), compiled by the same compiler: for, while,
// do/while and nested loops, the `break` or `continue` at the end and at the start of the body, of
// 4 and 8 steps, on ps_2_0 and vs_1_1. Each step may cost one slot more than the flag's on ps_2_0
// (the guard selects what the step changed; the flag multiplies it, which makes NaN of an infinite
// step) and two on vs_1_1, whose selection is two mads. (A `break` took two to three times the
// flag's slots, and 8 steps with the `break` first did not fit ps_2_0.)
TEST(HlslCompiler, RunTimeBreakCostsAboutTheFlagWrittenByHand) {
  const struct {
    const char* leftEarly;
    const char* byHand;
  } loops[] = {
      {"for (int i = 0; i < N; i++) { s += t.x; if (s.x > t.w + 0.1) break; }",
       "float go = 1; for (int i = 0; i < N; i++) { s += t.x * go; if (s.x > t.w + 0.1) go = 0; }"},
      {"int i = 0; while (i < N) { i++; s += t.x; if (s.x > t.w + 0.1) break; }",
       "float go = 1; int i = 0; while (i < N) { i++; s += t.x * go; if (s.x > t.w + 0.1) go = 0; }"},
      {"int i = 0; do { i++; s += t.x; if (s.x > t.w + 0.1) break; } while (i < N);",
       "float go = 1; int i = 0; do { i++; s += t.x * go; if (s.x > t.w + 0.1) go = 0; } while (i < N);"},
      {"for (int j = 0; j < 2; j++) for (int i = 0; i < N / 2; i++) { s += t.x; if (s.x > t.w + 0.1) break; }",
       "for (int j = 0; j < 2; j++) { float go = 1; for (int i = 0; i < N / 2; i++) { s += t.x * go;"
       " if (s.x > t.w + 0.1) go = 0; } }"},
      {"for (int i = 0; i < N; i++) { if (s.x > t.w + 0.1) break; s += t.x; }",
       "float go = 1; for (int i = 0; i < N; i++) { if (s.x > t.w + 0.1) go = 0; s += t.x * go; }"},
      {"int i = 0; do { i++; if (s.x > t.w + 0.1) break; s += t.x; } while (i < N);",
       "float go = 1; int i = 0; do { i++; if (s.x > t.w + 0.1) go = 0; s += t.x * go; } while (i < N);"},
      {"for (int i = 0; i < N; i++) { s += t.x; if (s.x > t.w + 0.1) continue; s += t.y; }",
       "for (int i = 0; i < N; i++) { s += t.x; if (s.x <= t.w + 0.1) s += t.y; }"},
      {"for (int i = 0; i < N; i++) { if (s.x > t.w + 0.1) continue; s += t.x; }",
       "for (int i = 0; i < N; i++) { if (s.x <= t.w + 0.1) s += t.x; }"},
      {"int i = 0; while (i < N) { i++; if (s.x > t.w + 0.1) continue; s += t.x; }",
       "int i = 0; while (i < N) { i++; if (s.x <= t.w + 0.1) s += t.x; }"},
  };
  const unsigned kFixedSlots = 3;
  for (const char* profile : {"ps_2_0", "vs_1_1"})
    for (unsigned steps : {4u, 8u})
      for (const auto& loop : loops) {
        const std::string head = "#define N " + std::to_string(steps) + "\nfloat4 main(float4 t : " +
                                 (profile[0] == 'v' ? "POSITION) : POSITION" : "TEXCOORD0) : COLOR") +
                                 " { float4 s = 0; ";
        const TCompiledShader left = compileValid(profile, head + loop.leftEarly + " return s; }");
        const TCompiledShader byHand = compileValid(profile, head + loop.byHand + " return s; }");
        const unsigned perStep = profile[0] == 'v' ? 2 : 1;
        EXPECT_LE(left.arithmeticSlots, byHand.arithmeticSlots + perStep * steps + kFixedSlots)
            << profile << " " << steps << ": " << loop.leftEarly << "\n"
            << left.assembly << byHand.assembly;
      }
}

// Programs far past what any profile runs once unrolled and inlined are refused before the
// optimiser, whose time grows faster than the program: each ends, compiled or refused, within a
// generous time (they took minutes). The size counts every call as its callee (a chain of helpers
// each calling the next twice doubles at each link) and every loop as its iterations (nested
// loops multiply).
TEST(HlslCompiler, ProgramsTooLargeOnceUnrolledAreRefusedInTime) {
  const double kGenerousSeconds = 60;
  std::string helpers = "float4 f0(float4 x) { return x * x + 0.5; }\n";
  for (int i = 1; i < 15; ++i)
    helpers += "float4 f" + std::to_string(i) + "(float4 x) { return f" + std::to_string(i - 1) + "(x) * f" +
               std::to_string(i - 1) + "(x.yzwx); }\n";
  std::vector<LargeProgram> programs = largePrograms();
  programs.push_back(
      {"helpers doubling 14 times", helpers + "float4 main(float4 t : TEXCOORD0) : COLOR { return f14(t); }"});
  programs.push_back({"loops of 100 in a loop of 100",
                      "float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = t;\n"
                      " for (int i = 0; i < 100; i++) for (int j = 0; j < 100; j++) r = r * t + 0.5; return r; }"});
  const std::string tooLong =
      "error X5608: program too long: more than 8192 instructions once its loops are unrolled and its calls inlined";
  for (const LargeProgram& p : programs) {
    const auto start = std::chrono::steady_clock::now();
    const std::string error = compileError("ps_2_0", p.source);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(error.find(tooLong), std::string::npos) << p.name << ": " << error;
    EXPECT_LT(seconds, kGenerousSeconds) << p.name;
  }
  // Past the bound before folding, within it after: unrolled (and inlined) in steps and folded,
  // each to its constant (2-3 instructions), as the platform compiles them.
  for (const FoldingProgram& p : foldingPrograms()) {
    const auto start = std::chrono::steady_clock::now();
    const TCompiledShader s =
        compileValid(std::string(p.name).compare(0, 3, "vs_") == 0 ? "vs_1_1" : "ps_2_0", p.source);
    EXPECT_LE(s.arithmeticSlots, 3u) << p.name << "\n" << s.assembly;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), kGenerousSeconds);
    bool defined = false;
    const std::regex def(R"(def c\d+, ([-\d.e]+), ([-\d.e]+), ([-\d.e]+), ([-\d.e]+))");
    for (std::sregex_iterator d(s.assembly.begin(), s.assembly.end(), def); d != std::sregex_iterator(); ++d)
      for (size_t lane = 1; lane <= 4; ++lane)
        defined = defined || std::abs(std::stod((*d)[lane]) - p.value) <= 1e-3 * std::max(1.0, p.value);
    EXPECT_TRUE(defined) << p.name << " holds " << p.value << "\n" << s.assembly;
  }
  // A loop each copy of which keeps its test (it returns or kills after testing a varying value it
  // changes) is refused at its line before it is unrolled in steps.
  for (const char* leaving : {"return 1;", "discard;"}) {
    const std::string source = std::string("float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = t;\n") +
                               " for (int i = 0; i < 1024; i++) { r += 0.0005; if (r.x > 10) " + leaving +
                               " }\n return r; }";
    EXPECT_EQ(compileError("ps_2_0", source), "memory(2,2): " + tooLong) << source;
  }
  // Under the cap the program goes on to the profile's limits: 600 statements returning early
  // (about 7,200 instructions) need more constants than ps_2_0 has.
  std::string returns = "float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = t;\n";
  for (int i = 0; i < 600; ++i) returns += " r += 0.0005; if (r.x > 10) return 1;\n";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(compileError("ps_2_0", returns + " return r; }").find("error X4507"), std::string::npos);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), kGenerousSeconds);
}

// Selections with assignments in their branches are flattened into selects; [branch] needs flow
// control the profiles lack.
TEST(HlslCompiler, BranchesAreFlattened) {
  const std::string nested =
      "float4 P; float4 main(float4 t : TEXCOORD0) : COLOR { float4 d = t;\n"
      " if (t.x > 0.5) { d *= 0.5; if (t.y < P.x) d.y = 1; else d.z = 0.25; } else d = P; return d; }";
  compileValid("ps_2_0", nested);
  compileValid("vs_1_1",
               "struct O { float4 P : POSITION; float4 T : TEXCOORD0; };\n"
               "O main(float4 p : POSITION) { O o; o.P = p; o.T = p; if (p.x > 0) o.T = p * 2; return o; }");
  EXPECT_NE(compileError("ps_2_0",
                         "float4 main(float4 t : TEXCOORD0) : COLOR { float4 d = t; [branch] if (t.x > 0.5) d *= 0.5;"
                         " return d; }")
                .find("error X3511"),
            std::string::npos);
}

// A switch on a run-time selector is flattened as a chain of selections and costs no more than the
// chain of `if`s written for it (a case falling into the next one is written twice there), on each
// profile; `return`s in cases too, at several depths and in a loop, whose flags go (four iterations
// fit ps_2_0's temporaries and slots, as the chain does). An empty case tests nothing, and a
// selector known only once its loop is unrolled picks its case.
TEST(HlslCompiler, SwitchesCostWhatTheirChainsOfIfsCost) {
  struct Row {
    const char* name;
    const char* switched;
    const char* chain;
    // vs_1_1 instructions the switch may take beyond the chain: where the chain's values happen to
    // meet in a register's lanes with fewer moves.
    unsigned vsMoves = 0;
  } rows[] = {
      {"break in each case, default last",
       "switch (s) { case 0: r.x = 0.25; break; case 1: r.y = 0.5; break; case 5: r.z = 0.75; break;"
       " default: r = 0.5; break; }",
       "if (s == 0) r.x = 0.25; else if (s == 1) r.y = 0.5; else if (s == 5) r.z = 0.75; else r = 0.5;"},
      {"two labels, default in the middle",
       "switch (s) { case 0: r = 1; break; default: r = 0.75; break; case 2: case 3: r.z = 0.25; break; }",
       "if (s == 0) r = 1; else if (s == 2 || s == 3) r.z = 0.25; else r = 0.75;"},
      {"no default", "switch (s) { case 1: r.x = 0.5; break; case 3: r.y = 0.5; break; }",
       "if (s == 1) r.x = 0.5; else if (s == 3) r.y = 0.5;"},
      {"fall-through",
       "switch (s) { case 0: r = float4(1, 0, 0, 1); break; case 1: r.y = 0.5; case 2: r.z = 0.25; break;"
       " default: r = 0.75; break; }",
       "if (s == 0) r = float4(1, 0, 0, 1); else if (s == 1) { r.y = 0.5; r.z = 0.25; } else if (s == 2) r.z = 0.25;"
       " else r = 0.75;"},
      {"a case falling into the default laid out before it",
       "switch (s) { case 0: r.x = 0.25; case 1: r.y = 0.5; break; case 2: case 3: r.z = 0.75; default: r.w = 0.5; }",
       "if (s == 0) { r.x = 0.25; r.y = 0.5; } else if (s == 1) r.y = 0.5; else if (s == 2 || s == 3) {"
       " r.z = 0.75; r.w = 0.5; } else r.w = 0.5;"},
      {"return in a case", "switch (s) { case 0: return 0.1; case 1: return r.y; default: break; }",
       "if (s == 0) return 0.1; else if (s == 1) return r.y;"},
      {"returns at several depths",
       "switch (s) { case 0: switch (t) { case 1: return 0.1; case 2: r.x = 0.5; break; default:"
       " if (r.y > 0.5) return r.zzzz; r.w = 0.25; } break; case 2: return r.y; }",
       "if (s == 0) { if (t == 1) return 0.1; else if (t == 2) r.x = 0.5; else { if (r.y > 0.5) return r.zzzz;"
       " r.w = 0.25; } } else if (s == 2) return r.y;"},
      {"in a loop of four that returns",
       "for (int i = 0; i < 4; i++) { switch (s - i) { case 0: return r; case 1: r.y = 0.5; break; } }",
       "for (int i = 0; i < 4; i++) { if (s - i == 0) return r; else if (s - i == 1) r.y = 0.5; }"},
      {"nested",
       "switch (s) { case 0: switch (t) { case 1: r.x = 0.5; break; default: r.y = 0.5; } break;"
       " case 2: r.z = 0.5; break; }",
       "if (s == 0) { if (t == 1) r.x = 0.5; else r.y = 0.5; } else if (s == 2) r.z = 0.5;"},
      {"in a loop, `break` leaving the switch",
       "for (int i = 0; i < 3; i++) { switch (s - i) { case 0: r.x += 0.25; break; case 2: r.y += 0.25; break;"
       " default: r.z += 0.125; break; } }",
       "for (int i = 0; i < 3; i++) { if (s - i == 0) r.x += 0.25; else if (s - i == 2) r.y += 0.25;"
       " else r.z += 0.125; }",
       5},
      {"a case falling into an empty case at the end", "switch (s) { case 1: r.x = 0.5; case 2: }",
       "if (s == 1) r.x = 0.5;"},
      {"empty cases that break, reached by a fall-through",
       "switch (s) { case 0: r.x = 0.5; case 1: case 6: break; case 3: r.z = 0.5; }",
       "if (s == 0) r.x = 0.5; else if (s == 3) r.z = 0.5;"},
      {"a value one case may change, kept by the others",
       "bool b = c.z > 0.5; switch (s) { default: r.xy -= 1; break; case 1: if (c.w > 0.25) {} else {"
       " b = c.y < 0.5; } break; case 2: r.x *= r.y; } r.w = b;",
       "bool b = c.z > 0.5; if (s == 1) { if (c.w > 0.25) {} else { b = c.y < 0.5; } } else if (s == 2)"
       " r.x *= r.y; else r.xy -= 1; r.w = b;"},
      {"an out argument written in one case and read in another",
       "float w = c.w; switch (s) { default: r.x = modf(c.z * 3, w); break; case 2: if (isnan(w)) r.y = 0.5;"
       " r.z = w; }",
       "float w = c.w; if (s == 2) { if (isnan(w)) r.y = 0.5; r.z = w; } else r.x = modf(c.z * 3, w);"},
      {"a selector known once a static is folded, in a loop that returns",
       "int3 v = kSteps._m01_m01_m01; for (int j = 0; j < 2; ++j) { switch (v[0]) { case 3: v[0] *= 0; case 2:"
       " if (c.y > 0.5) return r.zzzz; } }",
       "int3 v = kSteps._m01_m01_m01; for (int j = 0; j < 2; ++j) { int k = v[0]; if (k == 3) { v[0] *= 0;"
       " if (c.y > 0.5) return r.zzzz; } else if (k == 2) { if (c.y > 0.5) return r.zzzz; } }"},
  };
  const auto program = [](const char* semantic, const char* body) {
    return std::string("static int1x2 kSteps = int1x2(0, 3);\nfloat4 main(float4 c : TEXCOORD0) : ") + semantic +
           " { int s = (int)(c.x * 4); int t = (int)(c.y * 4); float4 r = c; " + body + " return r; }";
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const unsigned ps = instructionCount(compileValid("ps_2_0", program("COLOR", row.switched)).assembly);
    EXPECT_LE(ps, instructionCount(compileValid("ps_2_0", program("COLOR", row.chain)).assembly));
    const unsigned vs = instructionCount(compileValid("vs_1_1", program("POSITION", row.switched)).assembly);
    EXPECT_LE(vs, instructionCount(compileValid("vs_1_1", program("POSITION", row.chain)).assembly) + row.vsMoves);
  }
  // ps_1_4: a selector chosen by a condition (no truncation, constants in [-1, 1]).
  const std::string ps14 =
      "float4 main(float4 t : TEXCOORD0) : COLOR { int s = t.x > 0.5 ? 1 : 0; float4 r = float4(0.5, 0.5, 0.5, 1); ";
  EXPECT_LE(
      instructionCount(
          compileValid("ps_1_4", ps14 + "switch (s) { case 0: r.x = 0.25; break; default: r.y = 0.75; } return r; }")
              .assembly),
      instructionCount(compileValid("ps_1_4", ps14 + "if (s == 0) r.x = 0.25; else r.y = 0.75; return r; }").assembly));
}

// A selection inside a branch tests its own condition at its merge (where its header ran, one of
// its ways was taken), and at a case fallen into from another: an `if`/`else` or a `switch` inside
// an `if` costs no more than it costs alone and the `if` costs with a body of its own, where each
// value it chose was chosen by the product of both conditions.
TEST(HlslCompiler, ASelectionInABranchCostsWhatItsPartsCost) {
  const struct {
    const char* inner;
  } rows[] = {
      {"if (c.y > 0.25) { r.x = c.z * c.z; } else { r.y = c.x * 3; }"},
      {"switch (s) { case 0: r.x = 0.25; break; case 1: r.y = 0.5; break; default: r.z = 0.75; }"},
      // A case fallen into from another runs only where the switch ran, as its merge does.
      {"switch (s) { default: r.x = c.z * c.z; case 1: r.y = 0.5; }"},
      {"switch (s) { case 0: r.x = c.z * c.z; case 1: r.y = c.x * 3; break; default: r.z = 0.75; }"},
  };
  for (const auto& row : rows)
    for (const auto& target : {std::make_pair("ps_2_0", "COLOR"), std::make_pair("vs_1_1", "POSITION")}) {
      SCOPED_TRACE(std::string(target.first) + " " + row.inner);
      const auto count = [&](const std::string& body) {
        return instructionCount(
            compileValid(target.first, std::string("float4 main(float4 c : TEXCOORD0) : ") + target.second +
                                           " { int s = (int)(c.x * 4); float4 r = c; " + body + " return r; }")
                .assembly);
      };
      const std::string inner = row.inner;
      EXPECT_LE(count("if (c.w > 0.5) { " + inner + " }"), count(inner) + count("if (c.w > 0.5) { r.xyz = 0.125; }"));
    }
}

// A case named by several literals (or reached from other cases, or the default beside them) is
// tested once on ps_2_0: each further literal costs its difference from the selector and a
// product in each test that names it (the case's, the default's), where a test of each literal and
// their sums cost four to seven instructions a literal.
TEST(HlslCompiler, FurtherLabelsOnACaseCostADifferenceAndAProduct) {
  const char* const shapes[] = {
      "switch (s) { %s r.x = r.y * 0.5; }",
      "switch (s) { %s r.x = r.y * 0.5; break; default: r.z = 0.25; }",
      "switch (s) { case 7: r.w = 0; %s r.x = r.y * 0.5; break; default: r.z = 0.25; }",
  };
  const char* const labels[] = {
      "case 0:", "case 0: case 1:", "case 0: case 1: case 5:", "case 0: case 1: case 5: case -3:"};
  for (const char* shape : shapes) {
    unsigned before = 0;
    for (const char* label : labels) {
      char body[256];
      std::snprintf(body, sizeof body, shape, label);
      SCOPED_TRACE(body);
      const std::string assembly =
          compileValid("ps_2_0", std::string("float4 main(float4 c : TEXCOORD0) : COLOR { int s = (int)(c.x * 4);"
                                             " float4 r = c; ") +
                                     body + " return r; }")
              .assembly;
      const unsigned count = instructionCount(assembly);
      if (before != 0) EXPECT_LE(count, before + 3) << assembly;
      before = count;
    }
  }
}

// A way out of a block that leads where another of its ways leads tests nothing: a `continue` past
// nothing but writes nothing reads, a case no value of the selector names. Each costs what the
// program written with a flag, or without the case, costs on each profile (two iterations: two
// such branches in one function).
TEST(HlslCompiler, WaysToOnePlaceTestNothing) {
  struct Row {
    const char* name;
    const char* with;
    const char* without;
  } rows[] = {
      {"continue before writes nothing reads",
       "for (int i = 0; i < 2; i++) { if (c.x > 0.25) { r.x -= c.y; if (log(c.z) > 0) continue; }"
       " gUnread = modf(0.0, gPart); }",
       "for (int i = 0; i < 2; i++) { bool skip = false; if (c.x > 0.25) { r.x -= c.y; if (log(c.z) > 0) skip = true; }"
       " if (!skip) gUnread = modf(0.0, gPart); }"},
      {"a case the selector's constants do not name",
       "int k = 0; if (c.x > 0.5) k = 2; switch (k) { case 1: r.y = 0.5; break; case 2: r.z = 0.25; break; }",
       "int k = 0; if (c.x > 0.5) k = 2; if (k == 2) r.z = 0.25;"},
  };
  const auto program = [](const char* semantic, const char* body) {
    return std::string("static float gUnread; static float gPart;\nfloat4 main(float4 c : TEXCOORD0) : ") + semantic +
           " { float4 r = c; " + body + " return r; }";
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* profile : {"ps_2_0", "vs_1_1"}) {
      const char* semantic = profile[0] == 'p' ? "COLOR" : "POSITION";
      EXPECT_LE(instructionCount(compileValid(profile, program(semantic, row.with)).assembly),
                instructionCount(compileValid(profile, program(semantic, row.without)).assembly))
          << profile;
    }
  }
}

// The flag of a return out of a switch: each case goes straight to where the flag it sets sends it
// (the flag's block, left without a way in, goes), and the phis there take the values the flag's
// block would have passed. A value of that block used past the place a case is sent to (where the
// case would not have come through it) keeps the flag; so does a flow with a cycle.
TEST(HlslCompiler, FlagBranchesSendTheirConstantsStraightOn) {
  const auto module = [](const std::string& afterMerge, const std::string& backEdge) {
    return std::string(
               "OpCapability Shader\nOpMemoryModel Logical GLSL450\n"
               "OpName %default \"default\"\nOpName %case \"case\"\nOpName %flagged \"flagged\"\n"
               "OpName %kept \"kept\"\nOpName %end \"end\"\nOpName %flag \"flag\"\n"
               "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%bool = OpTypeBool\n%float = OpTypeFloat 32\n"
               "%int = OpTypeInt 32 1\n%true = OpConstantTrue %bool\n%false = OpConstantFalse %bool\n"
               "%one = OpConstant %float 1\n%two = OpConstant %float 2\n%three = OpConstant %float 3\n"
               "%s = OpUndef %int\n%main = OpFunction %void None %fn\n"
               "%entry = OpLabel\nOpSelectionMerge %flagged None\nOpSwitch %s %default 0 %case\n"
               "%default = OpLabel\nOpBranch %flagged\n"
               "%case = OpLabel\nOpBranch %flagged\n"
               "%flagged = OpLabel\n%flag = OpPhi %bool %false %default %true %case\n"
               "%v = OpPhi %float %one %default %two %case\n"
               "OpSelectionMerge %kept None\nOpBranchConditional %flag %end %kept\n"
               "%kept = OpLabel\n%w = OpPhi %float %v %flagged\nOpBranch %end\n"
               "%end = OpLabel\n%r = OpPhi %float %v %flagged %w %kept\n") +
           afterMerge + backEdge + "OpReturn\nOpFunctionEnd\n";
  };
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
  const auto assemble = [&](const std::string& text) {
    std::vector<uint32_t> words;
    EXPECT_TRUE(tools.Assemble(text, &words, SPV_TEXT_TO_BINARY_OPTION_NONE)) << text;
    return words;
  };
  std::string threaded;
  EXPECT_TRUE(tools.Disassemble(threadFlagBranches(assemble(module("", ""))), &threaded,
                                SPV_BINARY_TO_TEXT_OPTION_NO_HEADER | SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES));
  EXPECT_NE(threaded.find("%case = OpLabel\nOpBranch %end\n"), std::string::npos) << threaded;
  EXPECT_NE(threaded.find("%default = OpLabel\nOpBranch %kept\n"), std::string::npos) << threaded;
  EXPECT_EQ(threaded.find("%flagged = OpLabel"), std::string::npos) << threaded;
  // %w, left with the one value %default brings, is that value.
  EXPECT_NE(threaded.find("OpPhi %float %float_1 %kept %float_2 %case\n"), std::string::npos) << threaded;
  // %v read past %end: a case sent to %end or %kept would not have passed %flagged.
  std::string used;
  EXPECT_TRUE(tools.Disassemble(threadFlagBranches(assemble(module("%u = OpFAdd %float %r %v\n", ""))), &used,
                                SPV_BINARY_TO_TEXT_OPTION_NO_HEADER | SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES));
  EXPECT_NE(used.find("OpBranchConditional %flag %end %kept"), std::string::npos) << used;
  EXPECT_EQ(occurrences(used, "OpBranch %flagged"), 2u) << used;
  // A cycle (a loop left whole) is not this pass's to change.
  const std::vector<uint32_t> cycle = assemble(module("", "OpBranchConditional %true %entry %last\n%last = OpLabel\n"));
  EXPECT_EQ(threadFlagBranches(cycle), cycle);
}

// Integer and boolean operations on constant vectors (a static array's elements, a local
// vector) fold as their scalars do, at every profile: the program is what its folded values make
// it, and nested switches on such selectors (defaults first, a return inside) cost what the
// `return` they take costs. A signed quotient of the least integer by -1, which has no 32-bit
// value, is left to the run time.
TEST(HlslCompiler, ConstantIntegerVectorsFold) {
  for (const char* profile : {"ps_2_0", "ps_1_4", "vs_1_1"}) {
    SCOPED_TRACE(profile);
    const std::string head = std::string("float4 main(float4 t : ") +
                             (profile[0] == 'v' ? "POSITION) : POSITION" : "TEXCOORD0) : COLOR") + " { ";
    const std::string statics =
        "static int2 ga[2] = {int2(2, -3), int2(5, 7)}; static int2 gz[2] = {int2(0, 0),"
        " int2(0, 0)}; static int2 g0 = int2(0, 0);\n";
    EXPECT_EQ(compileValid(profile, statics + head +
                                        "int2 p = ga[0] * ga[1] - int2(1, 1); int2 q = -p / int2(2, 3);"
                                        " bool2 e = p == int2(9, -22); return float4(p.x, q.y, e.x + (p.y >> 1),"
                                        " e.y) * 0.0625 * t.xyxy; }")
                  .assembly,
              compileValid(profile, head + "return float4(9, 7, -10, 1) * 0.0625 * t.xyxy; }").assembly);
    EXPECT_EQ(
        instructionCount(compileValid(profile, statics + head +
                                                   "switch (-mul(int2(0, 0), gz[0])) { default: switch ((g0.xxyx).y)"
                                                   " { default: if (true) { return t.xyxy * 0.5; } case 3: } case 3: }"
                                                   " return t.xyxy; }")
                             .assembly),
        instructionCount(compileValid(profile, head + "return t.xyxy * 0.5; }").assembly));
  }
  const TCompiledShader least =
      compileValid("ps_2_0",
                   "static int2 m = int2(-2147483647 - 1, 8); static int2 d = int2(-1, 2);\n"
                   "float4 main(float4 t : TEXCOORD0) : COLOR { return float4(m / d, 0, 0) * t; }");
  EXPECT_NE(least.assembly.find("2147483648"), std::string::npos) << least.assembly;
}

// vs_1_1 takes the fraction of each lane apart (expp): a truncation computes each distinct lane
// once and a literal lane not at all, so a scalar cast to a matrix of integers, or a vector of one
// value beside a literal, costs one scalar's truncation.
TEST(HlslCompiler, TruncationByLanesComputesEachValueOnce) {
  const std::string head =
      "struct O { float4 P : POSITION; float4 T : TEXCOORD0; };\n"
      "O main(float4 p : POSITION) { O o; o.P = p; float x = p.x * 3; ";
  for (const char* body :
       {"int2x3 k = (int2x3)x; o.T = float4(k[0] + k[1], 1);", "o.T = (int4)float4(x, x, 2.5, x);"}) {
    SCOPED_TRACE(body);
    const std::string assembly = compileValid("vs_1_1", head + body + " return o; }").assembly;
    size_t expps = 0;
    for (size_t at = assembly.find("expp "); at != std::string::npos; at = assembly.find("expp ", at + 1)) ++expps;
    EXPECT_EQ(expps, 1u) << assembly;
  }
}

// Arithmetic lines of an assembly text that compute again what a register still holds: the same
// operation and lanes of the same sources, where neither they nor the first result's register was
// written since.
std::vector<std::string> repeatedComputations(const std::string& assembly) {
  std::istringstream in(assembly);
  std::string line;
  std::map<std::string, unsigned> version;                       // register -> writes so far
  std::map<std::string, std::pair<std::string, unsigned>> held;  // computation -> register, its version
  std::vector<std::string> repeated;
  const auto regOf = [](std::string operand) {
    operand = operand.substr(operand.find_first_not_of(" -"));
    return operand.substr(0, operand.find('.'));
  };
  while (std::getline(in, line)) {
    if (line.empty() || line.compare(0, 3, "dcl") == 0 || line.compare(0, 3, "def") == 0 || line[0] == '/' ||
        line.compare(0, 3, "ps_") == 0 || line.compare(0, 3, "vs_") == 0 || line.compare(0, 3, "tex") == 0)
      continue;
    const size_t space = line.find(' ');
    std::vector<std::string> operands;
    std::istringstream rest(line.substr(space + 1));
    for (std::string o; std::getline(rest, o, ',');) operands.push_back(o);
    std::string key =
        line.substr(0, space) +
        (operands[0].find('.') != std::string::npos ? operands[0].substr(operands[0].find('.')) : std::string());
    for (size_t k = 1; k < operands.size(); ++k)
      key += "," + operands[k] + "@" + std::to_string(version[regOf(operands[k])]);
    const std::string dst = regOf(operands[0]);
    const auto known = held.find(key);
    if (known != held.end() && version[known->second.first] == known->second.second) repeated.push_back(line);
    ++version[dst];
    held[key] = {dst, version[dst]};
  }
  return repeated;
}

// A run-time flag (a loop's exit taken at run time) is tested once for all the values it selects.
TEST(HlslCompiler, AFlagIsTestedOnceForItsSelections) {
  for (const char* body : {"int n = 0; while (s.y < t.w && n < 3) { s += t; u *= t; n++; }",
                           "for (int k = 0; s.x < t.y; k++) { if (k == 3) break; s *= 0.5; u += t; }"}) {
    SCOPED_TRACE(body);
    const std::string assembly =
        compileValid("ps_2_0", std::string("float4 main(float4 t : TEXCOORD0) : COLOR { float4 s = t, u = t.wzyx; ") +
                                   body + " return s + u; }")
            .assembly;
    EXPECT_EQ(repeatedComputations(assembly), std::vector<std::string>()) << assembly;
  }
}

// A selection whose condition folds to literals chooses at once: a program of literals alone is
// one constant, as its value written out is.
TEST(HlslCompiler, ALiteralConditionChoosesAtOnce) {
  const std::string head = "float4 main() : COLOR0 { float v = dot(float2(-1.625, 0.0), float2(-1.375, 1.875)); ";
  for (const char* profile : {"ps_2_0", "ps_1_4"}) {
    SCOPED_TRACE(profile);
    const unsigned constant =
        instructionCount(compileValid(profile, "float4 main() : COLOR0 { return 0.25; }").assembly);
    for (const char* body : {"return float4(fmod(v, 0.625) <= v * 0.5, 0, 0, 1);",
                             "return fmod(v, 0.625) <= v * 0.25 ? 0.75 : v * 0.125;"}) {
      const std::string assembly = compileValid(profile, head + body + " }").assembly;
      EXPECT_EQ(instructionCount(assembly), constant) << body << "\n" << assembly;
    }
  }
}

// Past vs_1_1's 12 temporaries, values share registers lane by lane: 15 values (5 fractions, each
// expp's .y, a lane of its own; 5 scalars and 5 pairs), all held until their sum's reciprocal is
// read with each, take at most 9 registers where a register a value took 17, each fraction keeping
// .y. Sixteen fractions need 16 registers whatever the lanes, and the count is reported.
TEST(HlslCompiler, HeldValuesShareRegistersByLanes) {
  const std::string assembly = compileValid("vs_1_1", heldValues(15, true)).assembly;
  int highest = -1;
  for (size_t at = assembly.find(" r"); at != std::string::npos; at = assembly.find(" r", at + 1))
    if (std::isdigit(static_cast<unsigned char>(assembly[at + 2])))
      highest = std::max(highest, std::atoi(&assembly[at + 2]));
  EXPECT_LE(highest, 8) << assembly;  // the fractions' 8 registers and one for the sums
  for (size_t at = assembly.find("expp "); at != std::string::npos; at = assembly.find("expp ", at + 1))
    EXPECT_EQ(assembly.compare(assembly.find('.', at), 3, ".y,"), 0) << assembly.substr(at, 24);
  EXPECT_NE(compileError("vs_1_1", heldValues(16, false)).find("the program needs 16 temporaries"), std::string::npos);
}

// Literal lanes of a vector are written by one move however their values repeat: a literal
// register holding each lane's value in its place where no swizzle gathers them (ps_1_4 has none
// that reads .x into two lanes).
TEST(HlslCompiler, LiteralLanesAreWrittenByOneMove) {
  for (const char* profile : {"ps_1_4", "ps_2_0"}) {
    SCOPED_TRACE(profile);
    const auto count = [&](const char* lanes) {
      return instructionCount(compileValid(profile, std::string("float4 main(float4 t : TEXCOORD0) : COLOR {"
                                                                " return float4(t.x * 2, ") +
                                                        lanes + ") * t.y; }")
                                  .assembly);
    };
    EXPECT_EQ(count("0.75, 0.25, 0.75"), count("0.75, 0.25, 0.5"));
  }
}

// What no path changes folds: an element every way into a join holds as the same constant (the
// switch below writes only a lane nothing reads of a constant vector: ps_1_4 took 16 instructions),
// and a switch on abs of a value that folds to 0 (ps_1_4 took 9). Each program's value is a
// constant, which two moves write.
TEST(HlslCompiler, ElementsNoPathChangesFold) {
  const char* const programs[] = {
      "float4 U[2]; static const int2 k0 = int2(0, 0);\n"
      "float4 f() { float4 v1 = float4(-1.0, 1.125, 1.0, -1.625);\n"
      "  switch ((((bool)U[0].z ? (-2) : k0.x) * (int2(4, -1)).y)) {\n"
      "    case 3: int j0 = 0; while (j0 < 1) { j0++; if (false) { break; } }\n"
      "    case 1: v1.x *= 0.0; }\n"
      "  return float4(0, 0.0, 0, v1[1]); }\n",
      "float4 U[2]; static const float k1 = 0.0;\n"
      "float4 f() { float2 v0 = int2(0, 0); int3 v1 = uint3(0u, 0u, 0u); float v2 = (-0.125);\n"
      "  switch (abs(mul(v1.xy, v1.yx))) { case 1: v0[0] += 0.0;\n"
      "    default: if ((0 < 1)) { return float4(v0.x, v2, false, k1); } }\n"
      "  return float4(0.0, 0.0, 0.0, 0.0); }\n",
  };
  for (const char* program : programs)
    for (const char* profile : {"ps_2_0", "ps_1_4"}) {
      SCOPED_TRACE(std::string(profile) + " " + program);
      const std::string assembly =
          compileValid(profile, std::string(program) + "float4 main() : COLOR0 { return f() * 0.25 + 0.5; }\n")
              .assembly;
      EXPECT_LE(instructionCount(assembly), 2u) << assembly;
    }
}

// An element every way into a join builds from the same value is that value: a switch whose
// cases rebuild a bool vector around the lane read (one inserting the lane into itself, one
// constructing the vector anew from it) compiles to what the program without the switch does.
TEST(HlslCompiler, AnElementEveryPathKeepsIsReadAsItIs) {
  const std::string head =
      "float4 K[3];\nfloat4 main() : COLOR0 { bool2 b = bool2(K[0].x, K[0].y < K[1].x); b.y = K[0].z < K[0].w; ";
  const std::string tail = " return float4(b.y, 0, 0, 1); }\n";
  for (const char* profile : {"ps_2_0", "ps_1_4", "vs_1_1"}) {
    SCOPED_TRACE(profile);
    const bool vs = profile[0] == 'v';
    const auto compile = [&](const std::string& body) {
      std::string source = head + body + tail;
      if (vs) source.replace(source.find("float4 main() : COLOR0"), 22, "float4 main() : POSITION");
      return compileValid(profile, source).assembly;
    };
    EXPECT_EQ(compile("switch ((int)K[1].y) { case 2: b.x = b[0]; case 3: b = bool2(K[2].x, b.y); break; }"),
              compile(""));
  }
}

// A lane of a comparison of vectors whose other lane nothing reads (left undefined) is computed
// from constants alone: it folds, and the loop returning at its first step with a constant value
// takes what the same program without the return takes (it took 9 ps_1_4 instructions in a phase
// of 8, a cmp of constants among them).
TEST(HlslCompiler, LanesOfConstantsFold) {
  const std::string program =
      "float4 U[2]; struct S0 { int a; bool3 b; };\n"
      "float4 f() { float3x3 v0 = bool3x3(false, true, true, false, true, true, false, false, true);\n"
      "  half v1 = saturate((-((half)U[1].y))); S0 s0; s0.a = 1;\n"
      "  s0.b = bool3((v1 == ((half)-0.75)), v0._m12_m21);\n"
      "  for (int j1 = 0; j1 < 3; ++j1) {\n"
      "    if ((!((bool)(-3)))) { s0.b.z = (bool)U[1].w; if ((j1 != (-3))) { continue; } }\n"
      "    if ((lerp(v0._m12, v0._m20, 1.625) < 1.625)) { return float4(s0.b[0], v0[2][0], v0[1][0], s0.b[1]); }\n"
      "  }\n"
      "  return float4(s0.a, 0, s0.b.y, v0[2][0]); }\n"
      "float4 main() : COLOR0 { return f() * 0.03125 + 0.5; }\n";
  for (const char* profile : {"ps_2_0", "ps_1_4"}) {
    SCOPED_TRACE(profile);
    const std::string assembly = compileValid(profile, program).assembly;
    EXPECT_EQ(std::string::npos, assembly.find("cmp r0.w")) << assembly;
    EXPECT_LE(instructionCount(assembly), 8u) << assembly;
  }
}

// Programs past vs_1_1's 12 temporaries in the order their values were selected in (a switch's
// case tests and integer remainders made early and read late), which fit once ordered again to
// hold fewer values at once; their plain forms (chains of ifs) fit as they are. The third is past
// them in every order while its integer remainders (into swizzles of a matrix) are exact: it keeps
// their estimates, as a program past the profile's length does.
TEST(HlslCompiler, ProgramsPastTheTemporariesAreOrderedAgain) {
  const char* const programs[] = {
      "float4 U[2]; float4 K[3]; struct S0 { float3 a; uint2 b; };\n"
      "float4 f() { bool v2 = (((half)(uint)K[0].x) <= floor((half)U[0].z)); int3 v3 = int3(K[0].y, K[0].z, K[0].w);"
      " S0 s0; s0.b = uint2(K[1].x, K[1].y); switch ((int)K[1].z) { default: --v3.zy; break; case 1:"
      " if ((bool)K[1].w) { } else { v2 = (bool)K[2].x; } break; case 2: v3.yx %= v3.yz; }"
      " return float4(s0.b[0], v2, v3.x, v3.z); }\n",
      "float4 U[2]; float4 K[5]; struct S0 { float3 a; float b; };\n"
      "float4 f() { bool v1 = (bool)U[1].w; int2x3 v3 = int2x3(U[1].x, float3(K[0].x, K[0].y, K[0].z), v1,"
      " (bool)K[0].w); S0 s0; s0.a = ((float3)float4(bool2(K[1].x, K[1].y), float2(K[1].z, K[1].w)));"
      " s0.b = max(U[0].x, K[2].x); for (int j0 = 0; j0 < 2; ++j0) { switch (j0) { default:"
      " v3._m00_m01_m10 %= (v3[0] % int3(K[2].y, K[2].z, K[2].w)); break; case 0:"
      " if (((j0 != (int)K[3].y) && (((-s0.a.yz)).x < K[3].x))) { return float4(K[3].z, (uint)K[3].w, s0.b, v1); } } "
      "}"
      " return float4(K[4].x, v3._m12, v3._m01, s0.a[0]); }\n",
      "float4 U[2]; float4 K[11]; struct S0 { float3 a; float b; };\n"
      "float4 f() { bool v1 = (!(bool)U[1].w);"
      " uint2x2 v2 = uint2x2(bool3(K[4].x, K[4].y, K[4].z), ((half)(bool3(K[4].w, K[5].x, K[5].y)).z));"
      " int2x3 v3 = (-int2x3(U[1].x, float3(K[5].z, K[5].w, K[6].x), v1, ((bool)U[1].z))); S0 s0;"
      " s0.a = ((float3)float4(bool2(K[6].y, K[6].z), float2(K[6].w, K[7].x)));"
      " s0.b = (max(U[0].x, K[9].y) - dot(float4(K[7].y, K[7].z, K[7].w, K[8].x), float4(K[8].y, K[8].z, K[8].w,"
      " K[9].x))); for (int j0 = 0; j0 < 2; ++j0) { switch (j0) { default:"
      " v3._m00_m01_m10 %= (-(v3[0] % int3(K[9].z, K[9].w, K[10].x))); break; case 0:"
      " if (((j0 != (int)K[10].z) && (((-s0.a.yz)).x < K[10].y))) { return float4(s0.a.x, v2[0][0], s0.b, v1); }"
      " break; case 2: v3._m10_m02_m12_m01 /= ((-j0) / ((int)K[10].w + v3[1][0])); break; } }"
      " return float4(s0.a[1], v3._m12, v3._m01, s0.a[0]); }\n",
  };
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    const TCompiledShader compiled = compileValid(
        "vs_1_1", std::string(program) +
                      "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
                      "VO main(float4 p : POSITION) { VO o; o.P = p; o.T0 = f() * 0.25 + 0.5; return o; }\n");
    EXPECT_LE(compiled.temporaries, 12u);
  }
}

// A selection by a constant bool matrix's lanes folds where only some lanes are read: the lanes
// nothing reads are left undefined, and the bool vector of the condition still folds to a constant.
TEST(HlslCompiler, SelectionsByLanesOfConstantBoolMatricesFold) {
  const struct {
    const char* selected;
    const char* plain;
  } rows[] = {
      {"bool2x1 b = bool2x1(false, false); uint2 v = (!b._m00_m10) ? uint2(t.yz * 4) : uint2(t.zw * 8);"
       " return float4(t.x, v.y, t.zw);",
       "uint2 v = uint2(t.yz * 4); return float4(t.x, v.y, t.zw);"},
      {"bool1x2 b = bool1x2(true, false); float2 v = b._m00_m01 ? t.yz : t.zw; return float4(t.x, v.x, t.zw);",
       "return float4(t.x, t.y, t.zw);"},
  };
  for (const char* profile : {"ps_2_0", "vs_1_1"}) {
    const std::string head = std::string("float4 main(float4 t : ") +
                             (profile[0] == 'v' ? "POSITION) : POSITION" : "TEXCOORD0) : COLOR") + " { ";
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(profile) + " " + row.selected);
      EXPECT_EQ(compileValid(profile, head + row.selected + " }").assembly,
                compileValid(profile, head + row.plain + " }").assembly);
    }
  }
}

// A case whose own `if` on a constant leads to the flag's block: the `if` becomes a branch, and
// the case is then sent on from the flag's block as a case that branched there (the branch names
// the block the flag picks, not the flag's block, which goes).
TEST(HlslCompiler, FlagBranchesSendOnACaseWhoseConstantIfBecameABranch) {
  const std::string text =
      "OpCapability Shader\nOpMemoryModel Logical GLSL450\n"
      "OpName %default \"default\"\nOpName %case \"case\"\nOpName %inner \"inner\"\nOpName %flagged \"flagged\"\n"
      "OpName %kept \"kept\"\nOpName %end \"end\"\n"
      "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%bool = OpTypeBool\n%float = OpTypeFloat 32\n"
      "%int = OpTypeInt 32 1\n%true = OpConstantTrue %bool\n%false = OpConstantFalse %bool\n"
      "%one = OpConstant %float 1\n%two = OpConstant %float 2\n%s = OpUndef %int\n"
      "%main = OpFunction %void None %fn\n"
      "%entry = OpLabel\nOpSelectionMerge %flagged None\nOpSwitch %s %default 0 %case\n"
      "%default = OpLabel\nOpBranch %flagged\n"
      "%case = OpLabel\nOpSelectionMerge %inner None\nOpBranchConditional %true %flagged %inner\n"
      "%inner = OpLabel\nOpBranch %flagged\n"
      "%flagged = OpLabel\n%flag = OpPhi %bool %false %default %true %case %false %inner\n"
      "%v = OpPhi %float %one %default %two %case %one %inner\n"
      "OpSelectionMerge %kept None\nOpBranchConditional %flag %end %kept\n"
      "%kept = OpLabel\nOpBranch %end\n"
      "%end = OpLabel\n%r = OpPhi %float %v %flagged %one %kept\nOpReturn\nOpFunctionEnd\n";
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
  std::vector<uint32_t> words;
  ASSERT_TRUE(tools.Assemble(text, &words, SPV_TEXT_TO_BINARY_OPTION_NONE));
  std::string threaded;
  ASSERT_TRUE(tools.Disassemble(threadFlagBranches(words), &threaded,
                                SPV_BINARY_TO_TEXT_OPTION_NO_HEADER | SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES));
  EXPECT_NE(threaded.find("%case = OpLabel\nOpBranch %end\n"), std::string::npos) << threaded;
  EXPECT_EQ(threaded.find("%flagged = OpLabel"), std::string::npos) << threaded;
}

// A flow whose branch names no block (one a rewrite before selection dropped) is refused as an
// internal error, not translated without that edge; the same flow with the block translates.
TEST(HlslCompiler, BranchesToNoBlockAreRefused) {
  const auto module = [](const std::string& target) {
    return "OpCapability Shader\nOpExtension \"SPV_GOOGLE_hlsl_functionality1\"\nOpMemoryModel Logical GLSL450\n"
           "OpEntryPoint Fragment %main \"main\" %out\nOpExecutionMode %main OriginUpperLeft\n"
           "OpDecorate %out Location 0\nOpDecorateString %out UserSemantic \"COLOR0\"\n"
           "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%v4 = OpTypeVector %float 4\n"
           "%ptr = OpTypePointer Output %v4\n%out = OpVariable %ptr Output\n%half = OpConstant %float 0.5\n"
           "%c = OpConstantComposite %v4 %half %half %half %half\n%main = OpFunction %void None %fn\n"
           "%entry = OpLabel\nOpBranch " +
           target + "\n%end = OpLabel\nOpStore %out %c\nOpReturn\nOpFunctionEnd\n";
  };
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
  std::vector<uint32_t> whole, dangling;
  ASSERT_TRUE(tools.Assemble(module("%end"), &whole, SPV_TEXT_TO_BINARY_OPTION_NONE));
  ASSERT_TRUE(tools.Assemble(module("%gone"), &dangling, SPV_TEXT_TO_BINARY_OPTION_NONE));
  TTranslation out;
  TTranslateError error;
  EXPECT_TRUE(translateSpirv(whole, "ps_2_0", TSourceFacts(), out, error)) << error.message;
  EXPECT_FALSE(translateSpirv(dangling, "ps_2_0", TSourceFacts(), out, error));
  EXPECT_EQ(error.code, "X3000");
  EXPECT_NE(error.message.find("internal error: block %"), std::string::npos) << error.message;
  EXPECT_NE(error.message.find("which is no block of the program"), std::string::npos) << error.message;
}

// What a switch still cannot be: [branch] asks for flow control; a chain past the profile's slots,
// or a case the profile cannot hold as a constant, is refused as the chain of `if`s is.
TEST(HlslCompiler, SwitchesBeyondTheProfilesAreRefused) {
  const std::string head = "float4 main(float4 t : TEXCOORD0) : COLOR { int s = (int)(t.x * 64); float4 r = t;\n";
  EXPECT_EQ(firstError("ps_2_0", head + "[branch] switch (s) { case 0: r = 1; break; default: r = 0; } return r; }"),
            "memory(1,8): error X3511: [branch] needs flow control, which ps_2_0 does not have");
  std::string cases;
  for (int k = 0; k < 40; ++k)
    cases += "case " + std::to_string(k) + ": r.x = " + std::to_string(k) + " * 0.01; break; ";
  EXPECT_NE(firstError("ps_2_0", head + "switch (s) { " + cases + "} return r; }")
                .find("error X5608: Compiled shader code uses too many arithmetic instruction slots"),
            std::string::npos);
  EXPECT_EQ(firstError("ps_1_4",
                       "float4 main(float4 t : TEXCOORD0) : COLOR { int s = t.x > 0.5 ? 2 : 0; float4 r = 0.5;\n"
                       "switch (s) { case 2: r.x = 0.25; break; default: r.y = 0.75; } return r; }"),
            "memory(1,8): error X4507: ps_1_4 constants must lie in [-1, 1]: 2");
}

// Early returns: both arms of a selection return, a return in an `if` with code after it, inside
// a helper, beside a kill (which happens only on the path that takes it), with an output written
// before the return, inside a loop with a constant trip count. The arms are straight-line code
// and become selects at every profile.
TEST(HlslCompiler, EarlyReturnsAreFlattened) {
  const char* const bothArms =
      "float4 main(float2 pos : TEXCOORD0) : COLOR { if (pos.x > 0.3) return float4(0.1, 0.2, 0.3, 0.4);"
      " else return float4(0.9, 0.8, 0.7, 0.6); }";
  const char* const helper =
      "float4 f(float2 p) { if (p.x > 0.3) return float4(0.1, 0.2, 0.3, 0.4); return float4(0.9, 0.8, 0.7, 0.6); }\n"
      "float4 main(float2 pos : TEXCOORD0) : COLOR { return f(pos) * 2; }";
  struct Case {
    const char* profile;
    const char* source;
    const char* expected;  // in the assembly
  } cases[] = {
      // x > 0.3: 0.3 - x < 0 picks c0 (0.1, 0.2, 0.3, 0.4), else c1 (0.9, 0.8, 0.7, 0.6); 0.3 is
      // read from c0.
      {"ps_2_0", bothArms,
       "def c0, 0.100000001, 0.200000003, 0.300000012, 0.400000006\n"
       "def c1, 0.899999976, 0.800000012, 0.699999988, 0.600000024\n"
       "add r0.x, c0.z, -t0.x\ncmp r0, r0.x, c1, c0\nmov oC0, r0\n"},
      {"ps_1_4", bothArms, "texcrd r0.xyz, t0\nadd r0.x, c0.z, -r0.x\ncmp r0, r0.x, c1, c0\n"},
      {"ps_2_0", helper, "add r0.x, c0.z, -t0.x\ncmp r0, r0.x, c1, c0\nmul r0, r0, c2.x\n"},
      {"ps_1_4", helper, "cmp r0, r0.x, c1, c0\nadd r0, r0, r0\n"},
      // m = x > 0.3; m * (0.1, 0.2, 0.3, 0.4) + ((0.9, 0.8, 0.7, 0.6) - m * (0.9, 0.8, 0.7, 0.6)):
      // each product and sum exact, so the value is the selected one.
      {"vs_1_1",
       "float4 main(float2 pos : TEXCOORD0) : POSITION { if (pos.x > 0.3) return float4(0.1, 0.2, 0.3, 0.4);"
       " else return float4(0.9, 0.8, 0.7, 0.6); }",
       "slt r0, c0.z, v0.x\nmad r1, -r0, c1, c1\nmad oPos, r0, c0, r1\n"},
      // The kill of clip() after the early return: where y < 0.5 and x <= 0.5 (the mask product).
      {"ps_2_0", "float4 main(float4 t : TEXCOORD0) : COLOR { if (t.x > 0.5) return 1; clip(t.y - 0.5); return 0; }",
       "add r0.x, t0.y, -c0.y\ncmp r0.x, r0.x, c0.x, c0.z\nadd r1.x, c0.y, -t0.x\ncmp r2.x, r1.x, c0.z, c0.x\n"
       "mul r0.x, r2.x, r0.x\nmov r0, -r0.x\ntexkill r0\ncmp r0, r1.x, c2, c1\n"},
      // A discard in one arm, a return in the other or after it: the kill only where x > 0.5, or
      // only where it is not.
      {"ps_2_0", "float4 main(float4 t : TEXCOORD0) : COLOR { if (t.x > 0.5) { discard; } else return t; return 0; }",
       "add r0.x, c0.y, -t0.x\ncmp r0.x, r0.x, c0.x, c0.z\nmov r0, -r0.x\ntexkill r0\nmov r0, t0\nmov oC0, r0"},
      {"ps_2_0", "float4 main(float4 t : TEXCOORD0) : COLOR { if (t.x > 0.5) return t; discard; return 0; }",
       "add r0.x, c0.y, -t0.x\ncmp r0.x, r0.x, c0.z, c0.x\nmov r0, -r0.x\ntexkill r0\nmov r0, t0\nmov oC0, r0"},
      // Nested selections returning at two depths: each value where its path is taken (the mask
      // of x > 0.5, r4.x, made once for both paths within it, and each difference once for a
      // mask and its opposite).
      {"ps_2_0",
       "float4 main(float4 t : TEXCOORD0) : COLOR { float4 c = t; if (t.x > 0.5) { c *= 2; if (t.y > 0.5) return c;"
       " c += 1; } else if (t.z > 0.2) { return 0.5; } return c * 0.25; }",
       "mad r1.x, r4.x, r1.x, c1.z\ncmp r1, r1.x, r5, t0\nmul r1, r1, c1.y\nmad r3.x, r3.x, r6.x, c1.z\n"
       "cmp r1, r3.x, c2, r1\nmad r2.x, r4.x, r2.x, c1.z\ncmp r0, r2.x, r0, r1\n"},
      // An output parameter written before the return keeps its value on that path.
      {"ps_2_0",
       "void main(float4 t : TEXCOORD0, out float4 c : COLOR) { c = 0.25; if (t.x > 0.5) { c = 0.75; return; }"
       " c.y = t.y; }",
       "cmp r1.xzw, r0.x, c0, c1\ncmp r1.y, r0.x, t0.y, c1.x\nmov oC0, r1"},
      // A vertex program returning its output structure early, with an inout helper that returns
      // early inside the branch.
      {"vs_1_1",
       "struct O { float4 P : POSITION; float4 C : COLOR0; };\n"
       "float k(inout float4 a, float4 p) { a *= 2; if (p.y > 0) { a += 1; return 1; } a -= 1; return 0.5; }\n"
       "O main(float4 p : POSITION) { O o; o.P = p; o.C = p; if (p.x > 0) { o.C.x = k(o.C, p); return o; }"
       " o.C = 0; return o; }",
       "slt r1.x, c0.y, v0.y\nslt r2.x, c0.y, v0.x\nmul r1.x, r2.x, r1.x\n"},
      // Loops that return or kill inside unroll: the first iteration whose test holds gives the
      // value (its selection is the last one made); a helper's loop inside a loop; a clip in a loop.
      {"ps_2_0",
       "float4 W[4];\nfloat4 main(float4 t : TEXCOORD0) : COLOR { for (int i = 0; i < 4; i++) {"
       " if (t.x > W[i].x) return W[i]; } return 0; }",
       "cmp r0, r2.x, r0, c0\nmov oC0, r0\n"},
      {"vs_1_1",
       "float4 W[3];\nfloat4 main(float4 p : POSITION) : POSITION { for (int i = 0; i < 3; i++) {"
       " if (p.x > W[i].x) return W[i] * p; } return p; }",
       "slt r2, c0.x, v0.x\nmad r1, -r2, r1, r1\nmad oPos, r2, r0, r1\n"},
      {"ps_2_0",
       "float4 W[4];\nfloat4 f(float4 t) { for (int i = 3; i >= 0; i--) { if (t.x > W[i].x) return W[i]; }"
       " return 0; }\nfloat4 main(float4 t : TEXCOORD0) : COLOR { float4 c = 0; for (int j = 0; j < 2; j++)"
       " c += f(t * j); return c; }",
       "add r0, r0, r1\nmov oC0, r0\n"},
      {"ps_2_0",
       "float4 W[4];\nfloat4 main(float4 t : TEXCOORD0) : COLOR { float4 c = 0; for (int i = 0; i < 4; i++) {"
       " clip(t.x - W[i].x); c += W[i]; } return c; }",
       "add r1.x, t0.x, -c3.x\nmov r1, r1.x\ntexkill r1\nadd r0, r0, c3\nmov oC0, r0"},
  };
  for (const Case& c : cases) {
    const TCompiledShader s = compileValid(c.profile, c.source);
    EXPECT_NE(s.assembly.find(c.expected), std::string::npos) << c.source << "\n" << s.assembly;
  }
  // Flow control the profiles lack stays refused: a loop whose bound is not a constant.
  EXPECT_NE(compileError("ps_2_0",
                         "float4 W[4]; float4 main(float4 t : TEXCOORD0) : COLOR {"
                         " for (int i = 0; i < (int)(t.x * 4); i++) { if (t.y > W[i].x) return W[i]; }"
                         " return 0; }")
                .find("error X3511"),
            std::string::npos);
  EXPECT_NE(compileError("ps_2_0",
                         "float4 main(float4 t : TEXCOORD0) : COLOR { [branch] if (t.x > 0.5) return 1;"
                         " return 0; }")
                .find("error X3511"),
            std::string::npos);
}

// smoothstep, fmod, %, integer division, sin / cos / sincos, tan, acos, asin, products of two
// matrices and clip compile.
TEST(HlslCompiler, SmoothstepModuloDivisionAndClip) {
  const TCompiledShader s =
      compileValid("ps_2_0",
                   "float4 P; float4 main(float4 t : TEXCOORD0) : COLOR { clip(t.xyz - P.x);\n"
                   " return float4(smoothstep(0.2, 0.8, t.x), fmod(t.y * 5, 0.3), t.z % P.x, (int)(t.w * 10) / 3); }");
  EXPECT_NE(s.assembly.find("texkill r"), std::string::npos) << s.assembly;
  compileValid("vs_1_1",
               "float4 main(float4 p : POSITION) : POSITION { return float4(smoothstep(-1, 1, p.x), fmod(p.y, 0.5),"
               " (int)p.z % 3, 1); }");
  for (const char* profile : {"vs_1_1", "ps_2_0"})
    compileValid(profile, std::string(profile[0] == 'v' ? "float4 main(float4 t : POSITION) : POSITION"
                                                        : "float4 main(float4 t : TEXCOORD0) : COLOR") +
                              " { float s, c; sincos(t.x, s, c); return float4(sin(t.y), cos(t.z), s, c); }");
  compileValid("vs_1_1",
               "float4x4 A; float4x4 B; float4 main(float4 t : POSITION) : POSITION {\n"
               " return float4(tan(t.x), acos(t.y), asin(t.z), 1) + mul(mul(A, B), t); }");
}

// clip is one texkill of the clipped value. ps_1_4 tests x, y and z only and reads a
// texture coordinate register or, in the second phase, a temporary of the first; a value the
// first phase cannot compute (a dependent read's result, a colour) is X4532.
TEST(HlslCompiler, ClipIsTexkill) {
  struct Case {
    const char* profile;
    const char* source;
    const char* expected;  // in the assembly, or the error
  } cases[] = {
      {"ps_2_0", "float4 main(float4 t : TEXCOORD0) : COLOR { clip(t); return t; }", "dcl t0\ntexkill t0\n"},
      {"ps_2_0", "float4 main(float4 t : TEXCOORD0) : COLOR { clip(t - 0.5); return t; }",
       "add r0, t0, -c0\ntexkill r0"},
      {"ps_1_4", "float4 main(float3 t : TEXCOORD0) : COLOR { clip(t); return 1; }", "texkill t0\n"},
      {"ps_1_4", "sampler s; float4 main(float3 t : TEXCOORD0) : COLOR { clip(tex2D(s, t.xy).xyz - 0.5); return 1; }",
       "add r0.xyz, r0, -c1\nphase\ntexkill r0\n"},
      {"ps_1_4", "float4 P; float4 main(float3 t : TEXCOORD0) : COLOR { clip(float4(t - 0.1, P.x)); return 1; }",
       "phase\ntexkill r0\ntexkill r1\n"},
      {"ps_1_4",
       "sampler s; float4 main(float4 t : TEXCOORD0) : COLOR { clip(tex2D(s, t.xy * 2).xyz - 0.5); return 1; }",
       "error X4532"},
      {"ps_1_4", "float4 main(float4 c : COLOR0) : COLOR { clip(c.xyz - 0.5); return 1; }", "error X4532"},
  };
  for (const Case& c : cases) {
    const bool refused = std::string(c.expected).find("error") != std::string::npos;
    const std::string text = refused ? compileError(c.profile, c.source) : compileValid(c.profile, c.source).assembly;
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.source << "\n" << text;
  }
}

// Hand-written forms the platform compiler accepts: a uniform written inside the entry (a local
// copy initialised from the constant; the constant stays in the table), a `for` variable used
// after its loop. A global written outside the entry and a `const` global stay refused.
TEST(HlslCompiler, WritesToGlobalsAndTheOldForScope) {
  struct Case {
    const char* source;
    const char* expected;  // in the assembly
  } cases[] = {
      {"float4 K; float s;\nfloat4 main(float4 t : TEXCOORD0) : COLOR { K.xy *= 2; s++; K += t; return K * s; }",
       "add r"},
      {"uniform float3 L; // L = 0 here\nfloat4 main(float4 t : TEXCOORD0) : COLOR { L = normalize(L);"
       " return float4(L * t.xyz, 1); }",
       "rsq r"},
      {"float4 main(float4 t : TEXCOORD0) : COLOR { float4 a = 0;\n for (int i = 0; i < 3; i++) a += t;\n"
       " for (int i = 0; i < 2; i++) { a += t; } return a * i; }",
       "add r"},
      {"float4 main(float4 t : TEXCOORD0) : COLOR { float4 a = 0; {\n for (int j = 0; j < 2; j++) a += t; }\n"
       " for (int j = 0; j < 2; j++) a *= t; return a; }",
       "mul r"},
      // Statics initialised by a call of the program's functions (and from such a static), and
      // a static without an initialiser (zero).
      {"float f() { return 0.5; } float other() { return 1; }\nstatic float k = f() + 0.25; static const float2 j = "
       "k "
       "* 2;"
       " static float z;\nfloat4 main(float4 t : TEXCOORD0) : COLOR { return t * k + z + j.y; }",
       "def c0, 0.75, 0, 0, 0\ndef c1, 1.5, 1.5, 1.5, 1.5\nmad r0, t0, c0.x, c1"},
  };
  for (const Case& c : cases) {
    const TCompiledShader s = compileValid("ps_2_0", c.source);
    EXPECT_NE(s.assembly.find(c.expected), std::string::npos) << c.source << "\n" << s.assembly;
  }
  EXPECT_EQ(compileValid("ps_2_0", cases[0].source).constants.size(), 2u);
  EXPECT_NE(compileError("ps_2_0",
                         "float4 K; void f(float4 t) { K = t; }\n"
                         "float4 main(float4 t : TEXCOORD0) : COLOR { f(t); return K; }")
                .find("memory(1,"),
            std::string::npos);
  EXPECT_NE(compileError("ps_2_0",
                         "static const float4 K = 1;\n"
                         "float4 main(float4 t : TEXCOORD0) : COLOR { K = t; return K; }")
                .find("memory(2,"),
            std::string::npos);
}

// Arrays of inputs and outputs take consecutive semantic indices.
TEST(HlslCompiler, ArraysOfInputsAndOutputs) {
  const TCompiledShader vs = compileValid(
      "vs_1_1",
      "struct O { float4 P : POSITION; float4 T[2] : TEXCOORD0; };\n"
      "O main(float4 p : POSITION, float4 q[2] : TEXCOORD0) { O o; o.P = p; o.T[0] = q[1]; o.T[1] = q[0] * 0.5;"
      " return o; }");
  EXPECT_NE(vs.assembly.find("dcl_texcoord1 v2"), std::string::npos) << vs.assembly;
  EXPECT_NE(vs.assembly.find("mov oT0, v2"), std::string::npos) << vs.assembly;
  EXPECT_NE(vs.assembly.find("oT1, v1"), std::string::npos) << vs.assembly;
  compileValid("ps_2_0", "float4 main(float2 t[2] : TEXCOORD0) : COLOR { return float4(t[0], t[1]); }");
}

// HLSL applies comparisons, logical operators and intrinsic functions to a matrix per component;
// the front end takes no matrix in the logical operators and intrinsic functions: each is refused
// at its line. Texture-object methods (shader model 4) are refused at the method. The operations
// the front end does per component, comparisons among them, compile.
TEST(HlslCompiler, WholeMatrixOperationsAreRefusedAtTheirLine) {
  const std::string logical =
      "error X3000: a matrix as a condition or an operand of '!', '&&' or '||' is not supported: test its rows (m[0] "
      "!= 0)";
  const std::string intrinsic =
      "error X3000: intrinsic function of a matrix is not supported: apply it to each row (floor(m[0]))";
  // '&&', '||' and a '?:' condition of a matrix are refused by the layer as '!' of one is: the
  // refusal is the program's only error (the front end's own refusal ended its input, and the parse
  // gave errors after it).
  struct Case {
    const char* expression;  // a float2x2 from the float2x2 constants m and n
    std::string error;       // after "memory(2,1): "
  };
  const Case refused[] = {
      {"!m", logical},
      {"m && n", logical},
      {"m || n", logical},
      {"(n[0].x > 0) && m", logical},
      {"m || true", logical},
      {"m ? m : n", logical},
      {"trunc(m)", intrinsic},
      {"floor(m)", intrinsic},
      {"abs(m)", intrinsic},
      {"lerp(m, n, 0.5)", intrinsic},
      {"max(m, n) + 1", intrinsic},
      {"saturate(m * 2)", intrinsic},
      // A matrix condition with a scalar arm: the front end built nothing of these (a
      // declaration kept no initialiser; an index or a call of it crashed the front end).
      {"m ? n : 0.25", logical},
      {"m ? n : 0", logical},
      {"m ? n : 1", logical},
      {"m ? 0.5 : n", logical},
      {"float2x2((m ? n : 0.25)[0], n[1])", logical},
      {"transpose(m ? n : 0)", logical},
  };
  for (const Case& c : refused) {
    const std::string source = std::string("float2x2 m, n;\nfloat4 main() : COLOR { float2x2 b = ") + c.expression +
                               "; return float4(b[0], b[1]); }";
    SCOPED_TRACE(source);
    EXPECT_EQ(compileError("ps_2_0", source), "memory(2,1): " + c.error);
  }
  // Where the refused operation stands: an argument of a call or a constructor, an operand, a
  // return value, a condition, a global's initialiser; on a later line of the program.
  const char* const placed[] = {
      "float4 f(float2x2 q) { return q[0].xyxy; } float4 main() : COLOR { return f(m && n); }",
      "float4 main() : COLOR { return float4(m || n); }",
      "float4 main() : COLOR { return (m && n)[1].xyxy + 1; }",
      "float4 main() : COLOR { return n[0].x && m; }",
      "static float2x2 k = m && n;\nfloat4 main() : COLOR { return k[0].xyxy; }",
      "float4 main() : COLOR { return (m ? n : m)[0].xyxy; }",
      "float4 main() : COLOR { return float4(m ? n[0] : 0.5, 0, 1); }",
  };
  for (const char* program : placed) {
    const std::string source = std::string("float2x2 m, n;\n") + program;
    SCOPED_TRACE(source);
    EXPECT_EQ(compileError("ps_2_0", source), "memory(2,1): " + logical);
  }
  // A vector condition whose arms have fewer components, or are structures: the front end built
  // nothing of these either (an index or a call of it crashed it). Arms of its size, scalar arms and
  // wider arms (cut to its size) compile.
  const std::string vector =
      "error X3000: '?:' : a vector as a condition of '?:' with arms of fewer components or of a structure is not "
      "supported: give the arms its size (v ? float4(w, 0) : 0.25)";
  const char* const vectorRefused[] = {
      "return (v ? w : 0.25).xyzz;",
      "return float4(v ? w : 0.25, 1);",
      "return (b ? w : w).xyzz;",
      "return (v.xyz ? w.xy : 0).xyxy;",
      "float1x2 r = v ? k : 0.5; return r[0].xyxy;",
      "S r = v.xy ? s : s; return r.a;",
      "float4 r = v ? w : 0.25; return r + 1;",  // the initialiser was lost in silence
      "float4 r = 1; r = b ? w : 0.25; return r;",
      "return (v ? w : 0.25).xyzz; } float4 g() { return 1",  // refused before a syntax error further on
  };
  for (const char* statement : vectorRefused) {
    const std::string source =
        std::string("struct S { float4 a; }; S s; float4 v; float3 w; bool4 b; float1x2 k;\nfloat4 main() : COLOR { ") +
        statement + " }";
    SCOPED_TRACE(source);
    EXPECT_EQ(firstError("ps_2_0", source), "memory(2,1): " + vector);
  }
  for (const char* statement :
       {"return v ? v : 0.25;", "return v ? 1 : 0.25;", "return float4(v.xyz ? w : w, 1);", "return b ? v : 0;",
        "return float4(v.xy ? w : 0.5, 0, 1);", "float2x2 r = v ? m : 0.5; return float4(r[0], r[1]);",
        "return float4(v.x ? w : 0.25, 1);"})
    compileValid("ps_2_0",
                 std::string("float4 v; float3 w; bool4 b; float2x2 m; float4 main() : COLOR { ") + statement + " }");
  // The layer refuses a matrix condition once the program parses: an error the front end meets
  // further on comes first, and is the program's first error.
  for (const char* expression : {"(m ? n : 0.25)[0]", "transpose(m ? n : 0)[1]", "(m ? 0.5 : n)._11_12"}) {
    const std::string source = std::string("float2x2 m, n;\nfloat4 main() : COLOR { return ") + expression +
                               ".xyxy; }\nfloat4 g() { return 1 }";
    SCOPED_TRACE(source);
    EXPECT_EQ(firstError("ps_2_0", source), "memory(3,1): error X3000: ';' : Expected");
  }
  const std::pair<const char*, std::string> vectorErrors[] = {
      {"return float3(v ? w : 0.25, 1); }", "memory(2,1): " + vector},
      {"return (v ? w : 0.25).xyzz; }\nfl.at4 g() { return 1; }", "memory(2,1): " + vector},
      {"float e = 1 + \"\"; return (v ? w : 0.25).xyzz; }",
       "memory(2,1): error X3000: '' : Could not perform requested binary operation"},
      {"return (v ? w : 0.25).xyzz; }\nfloat g() { return 1 + \"\"; }", "memory(2,1): " + vector},
  };
  for (const auto& [statement, error] : vectorErrors) {
    for (const char* before : {"", "float2x2 r = m * n; "}) {
      const std::string source =
          std::string("float4 v; float3 w; float2x2 m, n;\nfloat4 main() : COLOR { ") + before + statement;
      SCOPED_TRACE(source);
      EXPECT_EQ(firstError("ps_2_0", source), error);
    }
  }
  compileValid("ps_2_0",
               "struct S { float4 a; }; S s, t; bool c; float4 v;\n"
               "float4 main() : COLOR { S x = c ? s : t; return x.a + (v ? 1 : 0.5).wzyx; }");
  // A comparison of matrices is a matrix: its rows index (values: hlsl_draw_wine).
  compileValid("ps_2_0", "float2x2 m, n; float4 main() : COLOR { return float4((m == n)[0], 0, 0); }");
  for (const char* expression : {"-m", "m * n", "m / n", "fmod(m, n)", "transpose(m)", "rcp(m)", "mul(m, n)",
                                 "m[0].x > 0 ? m : n", "m + (m[0] == n[0]).x", "(m == n)", "m != 0", "m > 0.5"})
    compileValid("ps_2_0", std::string("float2x2 m, n; float4 main() : COLOR { float2x2 b = ") + expression +
                               "; return float4(b[0], b[1]); }");
  EXPECT_EQ(compileError("ps_2_0",
                         "Texture2D tx; SamplerState ss;\n"
                         "float4 main(float2 uv : TEXCOORD0) : COLOR { return tx.Sample(ss, uv); }"),
            "memory(2,56): error X3000: 'tx.Sample': methods of texture objects are not supported in these profiles; "
            "read a sampler with tex2D, tex3D or texCUBE");
}

// `*` between two matrices multiplies element by element, whatever their shapes (the smaller shape
// when they differ), constants folded too; `mul` stays the matrix product. (Pixels: hlsl_draw_wine.)
TEST(HlslCompiler, MatrixTimesMatrixIsElementWise) {
  checkConstantCases({
      {"ps_2_0",
       "static const float2x2 a = float2x2(1, 2, 3, 4), b = float2x2(5, 6, 7, 8);\n"
       "float4 main() : COLOR { float2x2 r = a * b; return float4(r[0], r[1]) / 100; }",
       {},
       "def c0, 0.049999997, 0.119999997, 0.209999993, 0.319999993"},
      {"ps_2_0",
       "static const float2x2 a = float2x2(1, 2, 3, 4), b = float2x2(5, 6, 7, 8);\n"
       "float4 main() : COLOR { float2x2 r = a; r *= b; return float4(r[0], r[1]) / 100; }",
       {},
       "def c0, 0.049999997, 0.119999997, 0.209999993, 0.319999993"},
      {"ps_2_0",
       "static const float2x2 a = float2x2(1, 2, 3, 4), b = float2x2(5, 6, 7, 8);\n"
       "float4 main() : COLOR { float2x2 r = mul(a, b); return float4(r[0], r[1]) / 100; }",
       {},
       "def c0, 0.189999998, 0.219999999, 0.429999977, 0.5"},
      {"ps_2_0",
       "static const float2x3 a = float2x3(1, 2, 3, 4, 5, 6);\n"
       "float4 main() : COLOR { float2x3 r = a * a; return float4(r[1], r[0].z) / 100; }",
       {},
       "def c0, 0.159999996, 0.25, 0.359999985, 0.0899999961"},
      {"ps_2_0",
       "static const float3x3 b = float3x3(1, 2, 3, 4, 5, 6, 7, 8, 9);\n"
       "float4 main() : COLOR { float3x3 r = (float4x4)2 * b; return float4(r[2], 1) / 100; }",
       {},
       "def c0, 0.140000001, 0.159999996, 0.179999992, 0.00999999978"},
      {"ps_2_0",
       "static const float2x2 a = float2x2(1, 2, 3, 4), b = float2x2(5, 6, 7, 8);\n"
       "float4 main() : COLOR { int2x2 k = a; int2x2 r = k * k * 2; return float4(r[0], r[1]) / 100; }",
       {},
       "def c0, 0.0199999996, 0.0799999982, 0.179999992, 0.319999993\nmov r0, c0\n"},
  });
  // Under `#line`, and beside a product by `mul`.
  checkConstantCases({
      {"ps_2_0",
       "#line 50\nstatic const float2x2 a = float2x2(1, 2, 3, 4), b = float2x2(5, 6, 7, 8);\n"
       "float4 main() : COLOR { float2x2 r = a * b; return float4(r[0], r[1]) / 100; }",
       {},
       "def c0, 0.049999997, 0.119999997, 0.209999993, 0.319999993"},
      {"ps_2_0",
       "static const float2x2 a = float2x2(1, 2, 3, 4), b = float2x2(5, 6, 7, 8); float4 v; float4x4 M;\n"
       "float4 main() : COLOR { float4 x = mul(v, M); float2x2 r = a * b; return float4(r[0], r[1]) / 100 + x; }",
       {{"v", {0, 1}}, {"M", {1, 4}}},
       ", 5, 12, 21, 32"},
  });
  // Whatever the operands are written as (a sign, brackets, a macro, a typedef of the function's
  // own), `*` and `*=` of two matrices are per component.
  const char* const product = "def c0, 0.049999997, 0.119999997, 0.209999993, 0.319999993";
  const char* const negated = "def c0, -0.049999997, -0.119999997, -0.209999993, -0.319999993";
  const std::pair<const char*, const char*> forms[] = {
      {"float2x2 r = a * -b;", negated},
      {"float2x2 r = a * +b;", product},
      {"float2x2 r = a * -(b);", negated},
      {"float2x2 r = (a) * -(b);", negated},
      {"float2x2 r = -a * -b;", product},
      {"float2x2 r = a * NEGATED(b);", negated},
      {"typedef float2x2 M2; M2 c = a; float2x2 r = c * b;", product},
      {"float2x2 r = a; r *= -b;", negated},
      {"float2x2 r = a; r *= b * 1;", product},
  };
  for (const auto& [statement, expected] : forms) {
    const std::string source = std::string(
                                   "#define NEGATED(x) -x\n"
                                   "static const float2x2 a = float2x2(1, 2, 3, 4), b = float2x2(5, 6, 7, 8);\n"
                                   "float4 main() : COLOR { ") +
                               statement + " return float4(r[0], r[1]) / 100; }";
    SCOPED_TRACE(source);
    const TCompiledShader s = compileValid("ps_2_0", source);
    EXPECT_NE(s.assembly.find(expected), std::string::npos) << s.assembly;
  }
  // Of constants a script sets: four products of a column by the negated column (a product and
  // three multiply-adds summing the rows), no dot product of a matrix product.
  const TCompiledShader rows = compileValid(
      "vs_1_1",
      "float4x4 M, Q; float4 main(float4 p : POSITION) : POSITION { float4x4 r = M * -Q; return r[0] + r[1] + r[2] "
      "+ r[3] + p; }");
  EXPECT_EQ(occurrences(rows.assembly, "mul r") + occurrences(rows.assembly, "mad r"), 4u) << rows.assembly;
  EXPECT_EQ(occurrences(rows.assembly, "dp4"), 0u) << rows.assembly;
  // A vector with a matrix has no product per component: refused at its line, in either order and
  // with `*=` (`mul` gives the matrix product).
  for (const char* statement : {"float2 r = v * n;", "float2 r = n[0] * n;", "float2x2 r = n * v;",
                                "float2 r = v; r *= n;", "float2x2 r = n; r *= v;"}) {
    const std::string source =
        std::string("float2 v; float2x2 n;\nfloat4 main() : COLOR {\n") + statement + " return r[0].xyxy; }";
    SCOPED_TRACE(source);
    EXPECT_EQ(firstError("ps_2_0", source),
              std::string("memory(3,1): error X3000: '") +
                  (std::string(statement).find("*=") == std::string::npos ? "*" : "*=") +
                  "' : between a vector and a matrix is not supported (HLSL multiplies per component, and they have "
                  "no common shape): use mul() for their product");
  }
  EXPECT_EQ(firstError("ps_2_0",
                       "float2x2 m, n;\n#line 50\nfloat4 main() : COLOR {\n"
                       "float2x2 b = m ? n : 1; return float4(b[0], b[1]); }"),
            "memory(51,1): error X3000: a matrix as a condition or an operand of '!', '&&' or '||' is not "
            "supported: test its rows (m[0] != 0)");
  // A matrix times a scalar, a vector times a vector and a conditional of products are unchanged.
  checkConstantCases({
      {"ps_2_0",
       "static const float2x2 a = float2x2(1, 2, 3, 4), b = float2x2(5, 6, 7, 8);\n"
       "float4 main() : COLOR { float2x2 r = a * 0.5 * b; float2 v = float2(1, 2) * float2(3, 4);"
       " return (a[0].x > 0 ? float4(r[0], v) : float4(r[1], v)) / 100; }",
       {},
       "def c0, 0.0249999985, 0.0599999987, 0.0299999993, 0.0799999982"},
  });
}

// A float quotient of constants by a zero folds to the infinity IEEE division gives: the
// dividend's sign, turned by a negative zero's (-A.y of a constant 0).
TEST(HlslCompiler, QuotientsByANegativeZeroFoldToTheOtherInfinity) {
  const std::string start = "static const float4 A = float4(1, 0, 2, 3);\nfloat4 main() : COLOR { float r = ";
  const std::string end = "; return float4(r < 0, r > 0, 0, 1); }";
  checkConstantCases({
      {"ps_2_0", (start + "1 / -A.y" + end).c_str(), {}, "def c0, 1, 0, 0, 1"},
      {"ps_2_0", (start + "1 / -0.0" + end).c_str(), {}, "def c0, 1, 0, 0, 1"},
      {"ps_2_0", (start + "-2 / -A.y" + end).c_str(), {}, "def c0, 0, 1, 0, 1"},
      {"ps_2_0", (start + "1 / A.y" + end).c_str(), {}, "def c0, 0, 1, 0, 1"},
      {"ps_2_0", (start + "-A.z / A.y" + end).c_str(), {}, "def c0, 1, 0, 0, 1"},
  });
}

// A cast of an integer or bool value to a matrix gives the value in every element (the front end
// folded one of a constant from memory it never wrote, and refused one of a variable).
TEST(HlslCompiler, IntegerAndBoolCastsToMatricesReplicateTheValue) {
  checkConstantCases({
      {"ps_2_0", "float4 main() : COLOR { float4x4 m = (float4x4)1; return m[3]; }", {}, "def c0, 1, 1, 1, 1"},
      {"ps_2_0",
       "float4 main() : COLOR { int2x2 m = (int2x2)(3); return float4(m[0], m[1]) * 0.25; }",
       {},
       "def c0, 0.75, 0.75, 0.75, 0.75"},
      {"ps_2_0",
       "float4 main() : COLOR { float2x2 m = (float2x2)(1 > 0) * 0.5; return float4(m[0], m[1]); }",
       {},
       "def c0, 0.5, 0.5, 0.5, 0.5"},
      {"ps_2_0",
       "typedef float3x3 M; static const int k = 2; float4 main() : COLOR { float3x3 a = (float3x3)7;"
       " M b = (M)-k; return float4(a[1].xy, b[1].xz) / 10; }",
       {},
       "def c0, 0.699999988, 0.699999988, -0.200000003, -0.200000003"},
      {"vs_1_1",
       "float4 main(float4 p : POSITION) : POSITION { return mul(p, (float4x4)1); }",
       {},
       "def c0, 1, 1, 1, 1"},
      // Behind `return`, in a static's initialiser.
      {"ps_2_0",
       "static const float2x2 s = (float2x2)2; float4x4 f() { return (float4x4)1; }\n"
       "float4 main() : COLOR { return f()[2] * s[1].x; }",
       {},
       "def c0, 2, 2, 2, 2"},
      // An integer struct member and call result (their product by 1.0 keeps its conversion).
      {"ps_2_0",
       "struct S { int k; }; int get() { return 3; }\n"
       "float4 main() : COLOR { S s; s.k = 2; float2x2 a = (float2x2)s.k; float2x2 b = (float2x2)get();"
       " return float4(a[1], b[0]) / 10; }",
       {},
       "def c0, 0.200000003, 0.200000003, 0.300000012, 0.300000012"},
  });
  // An int variable cast (the front end refused it) beside float operands.
  compileValid("ps_2_0",
               "float4 main(float4 t : TEXCOORD0) : COLOR { int k = t.x * 4;"
               " float2x2 m = (float2x2)k + (float2x2)t + (float2x2)(t.x); return m[1].xyxy; }");
}

// A cast to a matrix of a float operand whose type the source steps cannot see (a struct member,
// a call's, a product's or a transpose's result) compiles to the instructions it took before
// integer and bool operands were made floats; near the slot limit it still fits.
TEST(HlslCompiler, CastsOfFloatOperandsToMatricesAddNoInstructions) {
  for (const FloatCastProgram& p : floatCastPrograms()) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(instructionCount(compileValid(p.profile, p.source).assembly), p.instructions);
  }
  const TCompiledShader near = compileValid("ps_2_0", floatCastNearTheSlotLimit());
  EXPECT_EQ(instructionCount(near.assembly), 57u) << near.assembly;
}

// A product or a transpose of one row or one column given whole to an integer matrix of its shape
// (an initialiser, an assignment, a return value) is truncated as one vector: two products, then
// abs, frc, add and cmp once for both elements, the sum and its two moves.
TEST(HlslCompiler, OneWideProductsAreTruncatedOnlyWhereTheyMayHoldFractions) {
  const std::string product = "mul(float1x1(K.x), float1x2(K.zw))";
  for (const std::string& body :
       {"int1x2 m = " + product + ";", "int1x2 m = 0; m = " + product + ";", std::string("int1x2 m = f();"),
        std::string("int1x2 m = transpose(mul(float2x1(K.zw), float1x1(K.x)));")}) {
    SCOPED_TRACE(body);
    const TCompiledShader s =
        compileValid("ps_2_0", "float4 K;\nint1x2 f() { return " + product + "; }\nfloat4 main() : COLOR { " + body +
                                   " return m._m00 + m._m01; }");
    EXPECT_EQ(instructionCount(s.assembly), 9u) << s.assembly;
  }
  // A quotient of a product of integers (an int 1x1 beside a column) holds integers, and so does
  // its product by a row of integers: the four elements read from K and the quotient are truncated,
  // and neither product nor the store.
  const TCompiledShader q =
      compileValid("ps_2_0",
                   "float4 K;\nfloat4 main() : COLOR { int2x1 ic = int2x1(K.x, K.y); int1x2 ir = int1x2(K.z, K.w);"
                   " int2x2 v = mul(mul(ic, int1x1(3)) / 2, ir); return float4(v[0], v[1]); }");
  EXPECT_EQ(occurrences(q.assembly, "frc"), 5u) << q.assembly;
}

// A division of constants with no value is refused at its line, the integer form as the float
// form: an integer quotient or remainder by a constant zero (of constants or not, in an operation
// or an assignment, a zero in any component of the divisor), a float one that folds to infinity
// or NaN; through a local holding a zero, where the optimiser would fold it, the integer one at its
// line and the float one at the entry's definition. A divisor that is not zero, and divisions by run-time values,
// compile.
TEST(HlslCompiler, DivisionsByAConstantZeroAreRefusedAtTheirLine) {
  const std::string start = "float4 main(float4 t : TEXCOORD0) : COLOR {\n int i = t.x; uint u = t.y;\n";
  const std::string integerZero = "error X3000: an integer division by zero has no value";
  const std::string floatZero = "error X3000: a constant folds to infinity or NaN";
  struct Case {
    const char* line;      // the program's third line
    const char* position;  // of the error
    const std::string& error;
  };
  const Case refused[] = {
      {"return 1 / 0; }", "memory(3,1)", integerZero},
      {"return 7 % 0; }", "memory(3,1)", integerZero},
      {"return i / 0; }", "memory(3,1)", integerZero},
      {"i %= 0; return i; }", "memory(3,1)", integerZero},
      {"i /= 1 - 1; return i; }", "memory(3,1)", integerZero},
      {"return float4(int2(i, 1) / int2(1, 0), 0, 0); }", "memory(3,1)", integerZero},
      {"return u / 0u; }", "memory(3,1)", integerZero},
      {"return (true ? 4 : 2) % false; }", "memory(3,1)", integerZero},
      {"int a = 1; int b = 0; return a / b; }", "memory(3,1)", integerZero},
      {"int2 d = int2(3, 0); return (i % d).xyxy; }", "memory(3,1)", integerZero},
      {"int z = 0;\nint a = 1 / z; return a; }", "memory(4,1)", integerZero},
      {"int z = 0, w = 2;\nint a = (i % w)\n/ z; return a; }", "memory(5,1)", integerZero},
      {"int z = 0;\nint a = 7 /\n(i % z); return a; }", "memory(5,1)", integerZero},
      // Integers held as floats: a matrix of integers, its rows, elements and swizzles.
      {"int2x2 m = int2x2(i, 1, 2, 3); m._m00_m01 %= 0; return m[0].xyxy; }", "memory(3,1)", integerZero},
      {"int2x2 m = int2x2(i, 1, 2, 3); m[0] %= 0; return m[0].xyxy; }", "memory(3,1)", integerZero},
      {"int2x2 m = int2x2(i, 1, 2, 3); m._m10 %= 0; return m[1].xyxy; }", "memory(3,1)", integerZero},
      {"int2x2 m = int2x2(i, 1, 2, 3); m[1][0] /= 0; return m[1].xyxy; }", "memory(3,1)", integerZero},
      {"int2x2 m = int2x2(i, 1, 2, 3); m._m01_m11 /= 1 - 1; return m[1].xyxy; }", "memory(3,1)", integerZero},
      {"int2x2 m = int2x2(i, 1, 2, 3); m /= 0; return m[1].xyxy; }", "memory(3,1)", integerZero},
      {"int2x2 m = int2x2(i, 1, 2, 3); return float4(m[0] % 0, m[1]); }", "memory(3,1)", integerZero},
      {"int2x2 m = int2x2(i, 1, 2, 3); return float4(m._m00_m11 / int2(2, 0), 0, 0); }", "memory(3,1)", integerZero},
      {"uint2x2 m = uint2x2(u, 1, 2, 3); return float4(m[0] / 0u, m._m10 % 0, 0); }", "memory(3,1)", integerZero},
      {"return 1.0 / 0; }", "memory(3,1)", floatZero},
      {"return 1.0 % 0; }", "memory(3,1)", floatZero},
      {"return fmod(1, 0); }", "memory(3,1)", floatZero},
      {"float z = 0; return 1.0 / z; }", "memory(1,8)", floatZero},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.line);
    const std::string error = firstError("ps_2_0", start + c.line);
    EXPECT_EQ(error.rfind(c.position + (": " + c.error), 0), 0u) << error;
  }
  for (const char* line : {"return float4(7 / 2, 7 % -2, i / 2, u % 3u); }", "return 1.0 / (t.x - t.y); }",
                           "return float4(int2(i, 1) / int2(1, 1), -7 / 2, 0); }",
                           "int d = 2; if (t.x > 0.5) d = i; return float4(i / d, i % d, u / (uint)d, 0); }",
                           "int2x2 m = int2x2(i, 1, 2, 3); m[0] %= 2; m._m10 /= -3; return float4(m[0], m[1]); }"})
    compileValid("ps_2_0", start + line);
  // As one of integers, one of integers held as floats in a helper never called is gone.
  compileValid("ps_2_0", "int2x2 g(int2x2 m) { m[0] %= 0; return m / 0; }\n" + start + "return t; }");
  // An out argument written back through a swizzle of matrix elements (whose module the
  // division probe's passes crashed on) leaves the division by zero beside it refused at its line.
  for (const char* profile : {"vs_1_1", "ps_2_0", "ps_1_4"}) {
    const std::string error =
        firstError(profile, "void h2(out float2 p0) { p0 = float2(1, 2); }\n" + start +
                                "float2x2 v0 = 0; h2(v0._m10_m00); int g1 = 0; g1 /= 0; return v0[0].xyxy; }");
    EXPECT_EQ(error.rfind("memory(4,1): " + integerZero, 0), 0u) << profile << ": " << error;
  }
}

// mul() whose operands the front end would cut to one component or one row to make their inner
// sizes match (it cannot construct those) is refused at its line; it crashed the compile.
TEST(HlslCompiler, ProductsCutToOneComponentAreRefused) {
  for (const char* body : {"float3x3 r = mul(A, B); return r[0].xyzz;", "float3x3 r = mul(C, D); return r[0].xyzz;",
                           "float3x3 r = mul(mul(A, v), B); return r[0].xyzz;"}) {
    const std::string source =
        std::string("float3x1 A; float2x3 B; float3x2 C; float1x3 D; float2 v;\nfloat4 main() : COLOR { ") + body +
        " }";
    SCOPED_TRACE(source);
    EXPECT_NE(compileError("ps_2_0", source)
                  .find("memory(2,1): error X3000: 'mul' : mul() of these sizes is not supported (an operand cut to "
                        "one component or one row)"),
              std::string::npos);
  }
}

// A function defined inside the body of another (the entry or a helper, of any name) is refused at
// its name's line; the front end crashed writing out the half-built function.
TEST(HlslCompiler, FunctionsInsideFunctionsAreRefused) {
  for (const char* source :
       {"float4 main(float4 t : TEXCOORD0) : COLOR {\n  float f() { return 1; } return t; }",
        "float4 main(float4 t : TEXCOORD0) : COLOR {\n  float4 main(float4 u) { return u; } return t; }",
        "float4 g(float4 t) {\n  float4 g(float4 u) { return u; } return t; }\n"
        "float4 main(float4 t : TEXCOORD0) : COLOR { return g(t); }"}) {
    SCOPED_TRACE(source);
    EXPECT_NE(
        compileError("ps_2_0", source).find("memory(2,1): error X3000: '{' : function body can't be inside a function"),
        std::string::npos);
  }
}

// A divisor that folds to 0 only once branches are chosen, helpers inlined or loops unrolled: the
// integer quotient, which the optimiser would fold to 0, is refused at its line (in a helper or
// the entry; in a program with loops at the entry), the float one folding to infinity at the
// entry, each program written once with ints and once with floats (T). A divisor
// that is 0 on one path only is computed at run time in both, and so is a float remainder by such
// a 0 (the optimiser folds no float remainder by 0), where the integer one has no value. A division
// by a constant 0 that no path reaches compiles in both.
TEST(HlslCompiler, ZeroDivisorsOnTheOptimisersPathsAreRefusedAtTheEntry) {
  struct Case {
    const char* helpers;  // the first line, T for the type
    const char* body;     // of main, on the second line
    bool refused;         // the int form
    bool floatRefused;
  };
  const Case cases[] = {
      {"", "T d = t.x > 0 ? 0 : 0; return 7 / d;", true, true},
      {"", "T d = 1; if (t.x > 0) d = 0; else d = 0; return 7 / d;", true, true},
      {"", "T d = 2; if (t.x > 0) d = 0; else d -= 2; return 7 % d;", true, false},
      {"T f(T a, T b) { return a / b; }", "return f(7, 0);", true, true},
      {"T f(T a, T b) { return a % b; }", "return f(7, t.x > 0 ? 0 : 0);", true, false},
      {"T f(T a, T b) { T d = b; if (a > 0) d = 0; return 1 / d; }", "return f(7, 2);", true, true},
      {"", "T s = 0; for (int k = 0; k < 3; k++) s += 6 / (T)k; return s;", true, true},
      {"", "T d = 1; if (t.x > 0) d = 0; return 7 / d;", false, false},
      {"T f(T a, T b) { return a / b; }", "return f(7, t.x);", false, false},
      {"", "T s = 0; for (int k = 1; k < 3; k++) s += 6 / (T)k; return s;", false, false},
      // A helper never called and a branch never taken are gone before anything divides.
      {"T f(T a) { return a / 0; } T g() { return 1 % (T)0; }", "return 0.5;", false, false},
      {"", "if (false) return 7 / (T)0; return 0.5;", false, false},
      // So is one in the later step of a loop whose first step returns, its condition a one-wide
      // matrix known only once the loop is unrolled (the optimiser left the folded constant
      // declared); reached, it is refused.
      {"",
       "float1x1 c = 1; T s = 1; for (int k = 0; k < 2; k++) { if (c._m00) return 0.5; s = 7 / (T)exp2(s * -300); }"
       " return s;",
       false, false},
      {"",
       "float1x1 c = 0; T s = 1; for (int k = 0; k < 2; k++) { if (c._m00) return 0.5; s = 7 / (T)exp2(s * -300); }"
       " return s;",
       true, true},
  };
  const std::pair<const char*, const char*> types[] = {
      {"int", "error X3000: an integer division by zero has no value"},
      {"float", "error X3000: a constant folds to infinity or NaN"},
  };
  for (const Case& c : cases)
    for (const auto& [type, error] : types) {
      std::string source = std::string(c.helpers) + "\nfloat4 main(float4 t : TEXCOORD0) : COLOR { " + c.body + " }";
      for (size_t at = source.find('T'); at != std::string::npos; at = source.find('T', at + 1))
        if ((at == 0 || !std::isalnum(static_cast<unsigned char>(source[at - 1]))) &&
            !std::isalnum(static_cast<unsigned char>(source[at + 1])))
          source.replace(at, 1, type);
      SCOPED_TRACE(source);
      // In a program with a loop the optimiser has rewritten the divisions before they are
      // checked: the integer one too is refused at the entry there.
      const bool inHelper = std::string(c.helpers).find_first_of("/%") != std::string::npos;
      const bool inLoop = std::string(c.body).find("for (") != std::string::npos;
      const char* const at = type != std::string("int") || inLoop ? "memory(2,8): "
                             : inHelper                           ? "memory(1,1): "
                                                                  : "memory(2,1): ";
      if (type == std::string("int") ? c.refused : c.floatRefused)
        EXPECT_EQ(firstError("ps_2_0", source).rfind(at + std::string(error), 0), 0u) << firstError("ps_2_0", source);
      else
        compileValid("ps_2_0", source);
    }
  // An integer quotient by 0 has no value whatever the dividend; a float one of an unknown
  // dividend is an infinity the device computes.
  EXPECT_EQ(firstError("ps_2_0",
                       "int f(int a, int b) { return a / b; }\n"
                       "float4 main(float4 t : TEXCOORD0) : COLOR { int d = t.x > 0 ? 0 : 0; return f((int)t.y, d); }")
                .rfind("memory(1,1): error X3000: an integer division by zero has no value", 0),
            0u);
}

// Products of a matrix and a vector whose matrix is a constant with a row (or every row) of
// zeros fold to their value: such a row is a null constant to the optimiser. Each program folds
// whole, to one constant of the value mul() gives by the language's rules.
TEST(HlslCompiler, MatrixVectorProductsOfZeroColumnsFold) {
  struct Case {
    const char* body;  // of main
    float value[4];
  };
  const Case cases[] = {
      // m = [[1.875 * 1.25, 1.875 * 1.75], [0, 0]]: (1, 2) m is the first row.
      {"float2x2 m = mul(float2x1(1.875, 0.0), float1x2(1.25, 1.75)); return mul(float2(1, 2), m).xyxy;",
       {2.34375f, 3.28125f, 2.34375f, 3.28125f}},
      // The zero row first, the vector on the right: m (1, 2) = (0, 2.34375 + 2 * 3.28125).
      {"float2x2 m = mul(float2x1(0.0, 1.875), float1x2(1.25, 1.75)); float2 r = mul(m, float2(1, 2));"
       " return float4(r, r);",
       {0, 8.90625f, 0, 8.90625f}},
      // A zero column: m = [[0, 3.28125], [0, 0.875]], (1, 2) m = (0, 3.28125 + 1.75).
      {"float2x2 m = mul(float2x1(1.875, 0.5), float1x2(0.0, 1.75)); return mul(float2(1, 2), m).xyxy;",
       {0, 5.03125f, 0, 5.03125f}},
      // The whole matrix zero, on either side of the vector.
      {"float2x2 m = mul(float2x1(0.0, 0.0), float1x2(1.25, 1.75));"
       " return float4(mul(float2(1, 2), m), mul(m, float2(3, 4))) + 0.5;",
       {0.5f, 0.5f, 0.5f, 0.5f}},
      // Three rows, the middle one zero: (1, 2, 4) m = (0.5 + 4 * 0.25, 1.5 + 4 * 0.75).
      {"float3x2 m = mul(float3x1(0.5, 0.0, 0.25), float1x2(1.0, 3.0)); return mul(float3(1, 2, 4), m).xyxy;",
       {1.5f, 4.5f, 1.5f, 4.5f}},
  };
  static const std::regex def(R"(def c\d+, (\S+), (\S+), (\S+), (\S+))");
  for (const Case& c : cases) {
    const std::string source = std::string("float4 main() : COLOR0 { ") + c.body + " }";
    SCOPED_TRACE(source);
    const TCompiledShader s = compileValid("ps_2_0", source);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(s.assembly, m, def)) << s.assembly;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(std::stof(m[i + 1]), c.value[i]) << s.assembly;
  }
}

// `==` and `!=` of bools compile on every profile, in every form the language has (two bools,
// one beside true or false, in an `if`, bool vectors, any() and all() of them). Beside a literal
// they cost nothing: `a == true` and `a != false` are `a`, `a == false` the opposite comparison;
// two computed bools cost at most one instruction more than `a && b`.
TEST(HlslCompiler, BoolEqualityCompilesOnEveryProfile) {
  const auto body = [](const std::string& profile, const std::string& value) {
    const std::string input =
        profile == "vs_1_1" ? "float4 t; float4 main() : POSITION {" : "float4 main(float4 t : TEXCOORD0) : COLOR {";
    return input + " bool a = t.x > 0.3; bool b = t.y < 0.6; bool2 u = t.xy > 0.5; bool2 v = t.yx >= 0.25; " + value +
           " }";
  };
  const auto code = [](const std::string& assembly) {
    size_t n = 0;
    std::istringstream lines(assembly);
    for (std::string line; std::getline(lines, line);)
      n += !line.empty() && line.compare(0, 2, "//") != 0 && line.compare(0, 3, "def") != 0 &&
           line.compare(0, 3, "dcl") != 0 && line.compare(0, 3, "ps_") != 0 && line.compare(0, 3, "vs_") != 0;
    return n;
  };
  for (const char* profile : {"ps_1_4", "ps_2_0", "vs_1_1"}) {
    for (const char* value : {
             "return a == b;",
             "return a != b;",
             "return b == true;",
             "return a != false;",
             "float r = 0.5; if (a == false) r = 1; return r;",
             "float r = 0.5; if (a != b) r = 1; return r;",
             "return float4(u == v, 0, 0);",
             "return float4(u != v, 0, 0);",
             "return (a == b) ? 0.25 : 0.75;",
             // Past ps_1_4's eight slots: the bool vectors, compared and then reduced.
             "return any(u != v);",
             "return all(u == v);",
         }) {
      const bool reduced = std::string(value).find("any(") == 7 || std::string(value).find("all(") == 7;
      if (std::string(profile) == "ps_1_4" && reduced) continue;
      SCOPED_TRACE(std::string(profile) + ": " + value);
      compileValid(profile, body(profile, value));
    }
    SCOPED_TRACE(profile);
    const auto assembly = [&](const char* value) { return compileValid(profile, body(profile, value)).assembly; };
    EXPECT_EQ(code(assembly("return a == true;")), code(assembly("return a;")));
    EXPECT_EQ(code(assembly("return a != false;")), code(assembly("return a;")));
    EXPECT_EQ(code(assembly("return a == false;")), code(assembly("return t.x <= 0.3;")));
    EXPECT_LE(code(assembly("return a == b;")), code(assembly("return a && b;")) + 1);
    EXPECT_LE(code(assembly("return a != b;")), code(assembly("return a && b;")) + 1);
  }
}

// No target has integer operations: each bitwise operator, of ints and of bools, is refused by
// name on every profile, not by an internal number.
TEST(HlslCompiler, BitwiseOperationsAreRefusedByName) {
  for (const char* profile : {"ps_1_4", "ps_2_0", "vs_1_1"})
    for (const char* value : {"i & 3", "i | 1", "i ^ 2", "~i", "i << 1", "i >> 1", "a & b", "a | b", "a ^ b"}) {
      const std::string source = std::string(profile[0] == 'v' ? "float4 t; float4 main() : POSITION {"
                                                               : "float4 main(float4 t : TEXCOORD0) : COLOR {") +
                                 " bool a = t.x > 0.3; bool b = t.y < 0.6; int i = b; return " + value + "; }";
      SCOPED_TRACE(std::string(profile) + ": " + source);
      EXPECT_NE(compileError(profile, source).find("error X3535: bitwise operations are not supported"),
                std::string::npos);
    }
}
