// Programs written inside effect files, and the source steps reading only code: comments,
// strings, annotations, sampler states, techniques and string globals are never taken for
// declarations, macros are expanded before any step looks, and the entry may not read what only
// an effect can give.
#include "hlsl/compile_limits.h"
#include "hlsl/hlsl_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace Driver3D::Hlsl;

namespace {

bool compileFor(const std::string& profile, const std::string& source, TCompiledShader& out, std::string& error) {
  return compile(source, defaultMacros(profile), "main", profile, out, error);
}

const char* const kEffect = R"(// An effect file's tweakables
float Script : STANDARDSGLOBAL < string UIWidget = "none"; string Script = "Technique=Main;"; > = 0.8;
float4x4 World : World < string UIWidget="None"; >;
float4 Tint < string UIName = "Tint"; float UIMin = 0.0; > = {1, 0.5, 0.25, 1};
float4 Rows[2] < string UIName = "float4 Tint;"; >;
string Description = "float4 Tint;";
texture DiffuseMap < string ResourceName = "a.dds"; >;
sampler2D Diffuse : register(s1) = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; };
sampler2D Other : register(s0) = sampler_state { Texture = (DiffuseMap); };
//    float3 roughness : c2 - roughness
/* float4 Tint; */
#define DECLARE(type, name) type name;
DECLARE(float4, Bias)
float4 main(float2 uv : TEXCOORD0, uniform float roughness : register(c2)) : COLOR {
  return tex2D(Diffuse, uv) * Tint * roughness + tex2D(Other, uv) + Bias + Rows[1]
      + mul(World, float4(uv, 0, 1)) * Script;
}
technique Main < string Script = "Pass=p0;"; > {
  pass p0 < string Script = "Draw=geometry;"; > {
    VertexShader = null; PixelShader = compile ps_2_0 main(0.5); ZEnable = true;
  }
}
technique Other { pass { PixelShader = compile ps_2_0 main(1); } }
)";

}  // namespace

// Annotated globals, a declaration in a comment, a macro that expands into a declaration,
// sampler states (the register binding kept), string and texture globals and techniques: the
// program compiles with the constants and samplers of a plain program.
TEST(HlslEffectSyntax, ProgramsOfEffectFilesCompile) {
  TCompiledShader s;
  std::string error;
  ASSERT_TRUE(compileFor("ps_2_0", kEffect, s, error)) << error;
  EXPECT_EQ(s.constants.at("$roughness"), (std::make_pair(2u, 1u)));  // an entry parameter
  EXPECT_EQ(s.constants.at("World").second, 4u);
  EXPECT_EQ(s.constants.at("Rows").second, 2u);
  for (const char* name : {"Script", "Tint", "Bias"}) EXPECT_EQ(s.constants.count(name), 1u) << name;
  EXPECT_EQ(s.constants.count("Description"), 0u);
  ASSERT_EQ(s.samplers.size(), 2u);
  EXPECT_EQ(s.samplers[0], "Other");
  EXPECT_EQ(s.samplers[1], "Diffuse");
}

// What the entry reads that only an effect gives is refused at its use; so are declarations a
// macro makes, as if written out.
TEST(HlslEffectSyntax, WhatOnlyAnEffectGivesIsRefused) {
  struct Case {
    const char* source;
    const char* error;
  };
  const Case cases[] = {
      {"string Name = \"x\";\nfloat4 main() : COLOR { return Name; }",
       "memory(2,32): error X3000: 'Name': a string object can only be used by an effect, not by a program"},
      {"texture T < string ResourceName = \"a.dds\"; >;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR "
       "{ return tex2D(T, uv); }",
       "memory(2,59): error X3000: 'T': a texture object can only be used by an effect, not by a program"},
      {"#define DECLARE(n) float4 n;\nfloat k;\nDECLARE(k)\nfloat4 main() : COLOR { return k; }",
       "memory(3,9): error X3003: redefinition of 'k'"},
      {"#define OPEN (\nfloat4 main() : COLOR { return OPEN 1; }",
       "memory(2,40): error X3000: syntax error: unexpected '}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TCompiledShader s;
    std::string error;
    EXPECT_FALSE(compileFor("ps_2_0", c.source, s, error));
    EXPECT_EQ(error, c.error);
  }
  // An #include has nothing to read from.
  TCompiledShader s;
  std::string error;
  EXPECT_FALSE(compileFor("ps_2_0", "#include \"common.fxh\"\nfloat4 main() : COLOR { return 0; }", s, error));
  EXPECT_NE(error.find("error X3000"), std::string::npos) << error;
}

// Legacy forms the platform compiler takes: a vector array initialised from a flat list of
// scalars, and a cast as the target of an assignment.
TEST(HlslEffectSyntax, FlatInitialisersAndAssignmentsThroughCasts) {
  struct Case {
    const char* source;
    const char* expected;  // in the assembly
  };
  const Case cases[] = {
      {"static const float2 P[2] = {0.25, 0.5, 0.75, 1};\n"
       "float4 main() : COLOR { return float4(P[0], P[1]); }",
       "def c0, 0.25, 0.5, 0.75, 1"},
      {"float4 main(float2 t : TEXCOORD0) : COLOR { float2 s[2] = {\n 0, -1,\n 1, 0 };\n"
       " return float4(t + s[0], t + s[1]); }",
       "add r0.xy, t0, c0"},
      {"float4 main(float4 c : COLOR0) : COLOR { float4 r = c; (float3)r *= 0.5; return r; }", "mul r0.xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TCompiledShader s;
    std::string error;
    ASSERT_TRUE(compileFor("ps_2_0", c.source, s, error)) << error;
    EXPECT_NE(s.assembly.find(c.expected), std::string::npos) << s.assembly;
  }
}

// Brackets as deep as the compile stack holds compile (on any calling thread's stack); one more
// level is refused instead of overflowing it.
TEST(HlslEffectSyntax, NestingIsBoundedByTheCompileStack) {
  auto nested = [](size_t depth) {
    std::string e = "t";
    for (size_t i = 1; i < depth; ++i) e = (i % 2 ? "-(" : "(") + e + ")";  // the body's '{' is one level
    return "float4 main(float4 t : TEXCOORD0) : COLOR { return " + e + "; }";
  };
  TCompiledShader s;
  std::string error;
  EXPECT_TRUE(compileFor("ps_2_0", nested(kCompileLimits.maxNesting), s, error)) << error.substr(0, 200);
  EXPECT_FALSE(compileFor("ps_2_0", nested(kCompileLimits.maxNesting + 1), s, error));
  EXPECT_NE(error.find("error X3000: brackets nested more than 4096 deep"), std::string::npos) << error.substr(0, 200);
}
