// HLSL programs shared by the compiler layer's native and Wine tests: the pixel helpers and the
// vertex / pixel program shapes that the shading language generates, and small programs, one per
// construct, written as the body of `float4 f(float4 t0, float4 t1, float4 c0)`.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace HlslTestPrograms {

// Instruction lines of an assembly text (no version, declarations or definitions).
inline unsigned instructionCount(const std::string& assembly) {
  std::istringstream in(assembly);
  std::string line;
  std::getline(in, line);
  unsigned n = 0;
  while (std::getline(in, line))
    if (line.compare(0, 3, "dcl") != 0 && line.compare(0, 3, "def") != 0) ++n;
  return n;
}

// A vertex program holding `count` values of U[0..count) at once, each read again with the
// reciprocal of their sum. With `mixed`, value i is by i % 3 a fraction frac(U[i].x * 3.25), a
// scalar U[i].x * U[i].y + 0.25 or a pair U[i].xy * U[i].yx + (0.25, 0.5); else each is a fraction.
// With t = 1 / (1 + the sum of all their lanes), a fraction's s * t adds to T.x, a scalar's to T.z,
// a pair's to T.yw; T is then doubled.
inline std::string heldValues(unsigned count, bool mixed) {
  std::string source =
      "float4 U[16]; struct O { float4 P : POSITION; float4 T : TEXCOORD0; };\n"
      "O main(float4 p : POSITION) { O o; o.P = p;\n";
  std::string sum = "float t = 1 / (1", reads = "o.T = 0;\n";
  for (unsigned i = 0; i < count; ++i) {
    const std::string s = "s" + std::to_string(i), u = "U[" + std::to_string(i) + "]";
    const unsigned kind = mixed ? i % 3 : 0;
    if (kind == 0) {
      source += "float " + s + " = frac(" + u + ".x * 3.25);\n";
      sum += " + " + s;
      reads += "o.T.x += " + s + " * t;\n";
    } else if (kind == 1) {
      source += "float " + s + " = " + u + ".x * " + u + ".y + 0.25;\n";
      sum += " + " + s;
      reads += "o.T.z += " + s + " * t;\n";
    } else {
      source += "float2 " + s + " = " + u + ".xy * " + u + ".yx + float2(0.25, 0.5);\n";
      sum += " + " + s + ".x + " + s + ".y";
      reads += "o.T.yw += " + s + " * t;\n";
    }
  }
  return source + sum + ");\n" + reads + "o.T *= 2; return o; }";
}

struct Construct {
  const char* name;
  const char* prelude;  // declarations in front of f()
  const char* body;
};

inline const std::vector<Construct>& constructs() {
  static const std::vector<Construct> list = {
      {"swizzle and component write", "", "float4 r = t0.wzyx; r.y = t1.x; return r;"},
      {"dot", "", "return float4(dot(t0.xyz, t1.xyz), dot(t0, t1) * 0.5, dot(t0.xy, t1.xy), 1);"},
      {"normalize and length", "", "return float4(normalize(t0.xyz), length(t1.xyz) * 0.5);"},
      {"cross", "", "return float4(cross(t0.xyz, t1.xyz) * 0.5 + 0.5, 1);"},
      {"reflect", "", "return float4(reflect(normalize(t0.xyz), normalize(t1.xyz)) * 0.5 + 0.5, 1);"},
      {"refract", "", "return float4(refract(normalize(t0.xyz), normalize(t1.xyz), 0.7) * 0.5 + 0.5, 1);"},
      {"sqrt pow exp frac", "", "return float4(sqrt(t0.x), pow(t0.y, 2.2), exp(-t0.z * 2), frac(t1.x * 3.5));"},
      {"lerp saturate min max abs", "",
       "return float4(lerp(t0.x, t1.x, 0.25), saturate(t1.y * 20), min(t0.z, t1.z) + max(t0.w, t1.w) * 0.1, abs(t0.w - "
       "t1.x));"},
      {"ternaries scalar and vector", "",
       "float4 m = t0.x > t1.x ? t0 : t1; float3 s = t0.xyz >= t1.xyz ? float3(1, 1, 1) : float3(0, 0, 0);"
       " bool e = t0.y == t0.y; return float4(m.x, s.y * 0.5, s.z * 0.25 + (e ? 0.5 : 0), t0.z < t1.z ? 0.1 : 0.9);"},
      {"division and implicit truncation", "",
       "float2 q = t0 / t1; float3 v = t1; return float4(q.y * 0.1, v.z, t0.x / 2, 1);"},
      {"structs by value and overloads",
       "struct P { float4 a; float b; }; P make(float4 x, float y) { P p; p.a = x; p.b = y; return p; }\n"
       "float sum(const P p) { return p.a.x + p.b; } float sum(const float3 v) { return v.x + v.y + v.z; }\n",
       "P q = make(t1, 0.05); return float4(sum(q), sum(t0.xyz) * 0.5, q.a.z, 1);"},
      {"user mul and mad overloads win",
       "float3 mul(const float3 a, const float3 b) { return a * b + 0.125; }\n"
       "float mad(const float a, const float b, float c) { return a * b + c * 0.5; }\n",
       "return float4(mul(t0.xyz, t1.xyz), mad(t0.x, t1.x, t0.w));"},
      {"colour input", "", "return c0 * 0.5 + t0 * 0.25;"},
      {"float to integer conversion rounds toward zero", "",
       "int2 i = int2(t0.x * 10 - 7.5, t1.x * 10 - 3.5);"
       " return float4(i.x * 0.05 + 0.5, i.y * 0.05 + 0.2, (int)(-t0.y * 3) * 0.1 + 0.5, 1);"},
      {"three-component arithmetic and select", "",
       "float3 a = t0.xyz * c0.xyz + t1.xyz * 0.5; return float4(a.x > 0.4 ? a : t1.xyz, c0.w);"},
  };
  return list;
}

// The function f() of a construct.
inline std::string constructFunction(const Construct& c) {
  return std::string(c.prelude) + "float4 f(float4 t0, float4 t1, float4 c0) { " + c.body + " }\n";
}

// A pixel program returning f() of its interpolated inputs.
inline std::string constructPixelProgram(const Construct& c) {
  return constructFunction(c) +
         "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 c0 : COLOR0) : COLOR0 { return f(t0, t1, "
         "c0); }\n";
}

// A vertex program writing f() of its inputs to TEXCOORD0.
inline std::string constructVertexProgram(const Construct& c) {
  return constructFunction(c) +
         "struct VO { float4 Position : POSITION; float4 T0 : TEXCOORD0; };\n"
         "VO main(float4 p : POSITION, float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 c0 : COLOR0)\n"
         "{ VO o; o.Position = p; o.T0 = f(t0, t1, c0); return o; }\n";
}

inline const char* const kHelpers =
    "float4 toSeparateAlpha(float3 rgb, float alpha) { return float4(rgb.x, rgb.y, rgb.z, alpha);  } \n"
    "float3 add(const float3 arg0, const float3 arg1) { return arg0 + arg1; } \n"
    "float3 mul(const float3 arg0, const float3 arg1) { return arg0 * arg1; } \n"
    "float3 sub(const float3 arg0, const float3 arg1) { return arg0 - arg1; } \n"
    "float3 mad(const float3 arg0, const float3 arg1, float3 arg2) { return arg0 * arg1 + arg2; } \n"
    "float4 add(const float4 arg0, const float4 arg1) { return arg0 + arg1; } \n"
    "float4 mul(const float4 arg0, const float4 arg1) { return arg0 * arg1; } \n"
    "float4 sub(const float4 arg0, const float4 arg1) { return arg0 - arg1; } \n"
    "float4 mad(const float4 arg0, const float4 arg1, float4 arg2) { return arg0 * arg1 + arg2; } \n"
    "float add(const float arg0, const float arg1) { return arg0 + arg1; } \n"
    "float mul(const float arg0, const float arg1) { return arg0 * arg1; } \n"
    "float sub(const float arg0, const float arg1) { return arg0 - arg1; } \n"
    "float mad(const float arg0, const float arg1, float arg2) { return arg0 * arg1 + arg2; } \n"
    "float cmp(const float arg0, const float arg1, float arg2) { return arg0 >= 0 ? arg1 : arg2; } \n"
    "float3 cmp(const float arg0, const float3 arg1, float3 arg2) { return arg0 >= 0 ? arg1 : arg2; } \n"
    "float4 cmp(const float arg0, const float4 arg1, float4 arg2) { return arg0 >= 0 ? arg1 : arg2; } \n"
    "float cmp(const float3 arg0, const float arg1, float arg2) { return float3(arg0.x >= 0 ? arg1 : arg2, arg0.y >= 0 "
    "? arg1 : arg2, arg0.z>= 0 ? arg1 : arg2); } \n"
    "float3 cmp(const float3 arg0, const float3 arg1, float3 arg2) { return float3(arg0.x >= 0 ? arg1.x : arg2.x, "
    "arg0.y >= 0 ? arg1.y : arg2.y, arg0.z>= 0 ? arg1.z : arg2.z); } \n"
    "float3 cmp(const float3 arg0, const float4 arg1, float4 arg2) { return float3(arg0.x >= 0 ? arg1.x : arg2.x, "
    "arg0.y >= 0 ? arg1.y : arg2.y, arg0.z>= 0 ? arg1.z : arg2.z); } \n"
    "float4 cmp(const float4 arg0, const float arg1, float arg2) { return float4(arg0.x >= 0 ? arg1 : arg2, arg0.y >= "
    "0 ? arg1 : arg2, arg0.z>= 0 ? arg1 : arg2, arg0.w>= 0 ? arg1 : arg2); } \n"
    "float4 cmp(const float4 arg0, const float4 arg1, float4 arg2) { return float4(arg0.x >= 0 ? arg1.x : arg2.x, "
    "arg0.y >= 0 ? arg1.y : arg2.y, arg0.z>= 0 ? arg1.z : arg2.z, arg0.w>= 0 ? arg1.w : arg2.w); } \n"
    "float2 toFloat2(const float3 v) { return float2(v.x, v.y); } \n"
    "float2 toFloat2(const float4 v) { return float2(v.x, v.y); } \n"
    "float3 toFloat3(const float4 v) { return float3(v.x, v.y, v.z); } \n"
    "float3 toFloat3(const float3 v) { return v; }; \n"
    "float3 toFloat3(const float v) { return float3(v, v, v); } \n"
    "float4 toFloat4(const float4 v) { return v; }; \n"
    "float4 toFloat4(const float3 v) { return float4(v.x, v.y, v.z, 1); } \n"
    "float4 toFloat4(const float v) { return float4(v, v, v, 1); } \n"
    "float4 biasX2(const float4 v) { return 2 * (v - 0.5); } \n"
    "float3 biasX2(const float3 v) { return 2 * (v - 0.5); } \n";

inline std::string vsOutput(bool fog) {
  return std::string("struct VS_OUTPUT\n{\n    float4 Position  : POSITION;\n") +
         (fog ? "    float\tFog  : FOG;\n" : "") +
         "    float4 TexCoord0 : TEXCOORD0; \n    float4 TexCoord1 : TEXCOORD1; \n    float4 VertexColor0  : "
         "COLOR0;\n};\n";
}

// The vertex program of the generator: generators f0 (texture coordinate 0) and f1
// (normal * 0.25 + Param0), optionally the fog output and the skinning prelude.
inline std::string generatedVertexProgram(bool fog, bool skinning) {
  std::string s = "#pragma pack_matrix (row_major) \nfloat4x4 MVP; \n";
  if (skinning) s += "float3x4 BoneMatrixArray[40];\n";
  if (fog) s += "float4 FogGradient; \n";
  s += "float4 Param0;\n";
  s += vsOutput(fog);
  s += "struct VS_INPUT \n{\n    float4 Position;\n    float3 Normal;\n";
  if (skinning) s += "    int4 SkinPalette;\n    float3 SkinWeight;\n";
  s += "   float4 TexCoord0;\n};\n";
  s += "float4 toVector4(float3 v) { return float4(v.x, v.y, v.z, 0); } \n"
       "float4 toVector4(float2 v) { return float4(v.x, v.y, 0, 1);  } \n"
       "float4 toVector4(float4 v) { return v;  } \n"
       "float3 toVector3(float4 v) { return float3(v.x, v.y, v.z);  } \n"
       "float4 toPoint4(float3 v) { return float4(v.x, v.y, v.z, 1);  } \n";
  s += "float4 f0(VS_INPUT vertex)\n{\n   return toVector4(vertex.TexCoord0);\n}\n";
  s += "float4 f1(VS_INPUT vertex)\n{\n   return toVector4(vertex.Normal) * 0.25 + Param0;\n}\n";
  s += "VS_OUTPUT main( \nfloat4 position : POSITION\n, float4 vertexColor0 : COLOR0\n, float3 normal : NORMAL \n";
  if (skinning) s += ", int4 skinPalette : BLENDINDICES \n, float3 skinWeight : BLENDWEIGHT \n";
  s += ", float4 texCoord0 : TEXCOORD0 \n\n)\n{\n VS_INPUT vertex;\nvertex.Position = position;\nvertex.Normal = "
       "normal;\n";
  if (skinning) s += "vertex.SkinPalette = skinPalette;\nvertex.SkinWeight = skinWeight;\n";
  s += "vertex.TexCoord0 = texCoord0;\n";
  if (skinning)
    s += "\n\t\t\t{\n\t\t\t\tfloat     weight0 = vertex.SkinWeight[0];\n\t\t\t\tfloat     weight1 = "
         "vertex.SkinWeight[1];\n\t\t\t\tfloat     weight2 = vertex.SkinWeight[2];\n\t\t\t\tfloat\t  weight3 = 1.f - "
         "(weight0 + weight1 + weight2);\n\t\t\t\tfloat3x4  bone0 = "
         "BoneMatrixArray[vertex.SkinPalette.x];\n\t\t\t\tfloat3x4  bone1 = "
         "BoneMatrixArray[vertex.SkinPalette.y];\n\t\t\t\tfloat3x4  bone2 = "
         "BoneMatrixArray[vertex.SkinPalette.z];\n\t\t\t\tfloat3x4  bone3 = "
         "BoneMatrixArray[vertex.SkinPalette.w];\n\t\t\t\tfloat3 skinnedPos = weight0 * mul(bone0, vertex.Position) "
         "+\n\t\t\t\t\t\t\t\t  weight1 * mul(bone1, vertex.Position) +\n\t\t\t\t\t\t\t\t  weight2 * mul(bone2, "
         "vertex.Position) +\n\t\t\t\t\t\t\t\t  weight3 * mul(bone3, vertex.Position);\n\t\t\t\tvertex.Position.x = "
         "skinnedPos.x; \n\t\t\t\tvertex.Position.y = skinnedPos.y; \n\t\t\t\tvertex.Position.z = skinnedPos.z; \n"
         "vertex.Normal = normalize(weight0 * mul(bone0, vertex.Normal) +\n\t\t\t\t\t\t\t\t\t\t\t\t\tweight1 * "
         "mul(bone1, vertex.Normal) +\n\t\t\t\t\t\t\t\t\t\t\t\t\tweight2 * mul(bone2, vertex.Normal) "
         "+\n\t\t\t\t\t\t\t\t\t\t\t\t\tweight3 * mul(bone3, vertex.Normal));\n"
         "}\n";
  s += "\nVS_OUTPUT output; \noutput.TexCoord0 = f0(vertex);\noutput.TexCoord1 = f1(vertex);\n"
       "output.Position = mul(MVP, vertex.Position);\n";
  if (fog) s += "output.Fog = dot(output.Position, FogGradient);\n";
  s += "output.VertexColor0 = vertexColor0;\nreturn output;\n}\n";
  return s;
}

// The pixel program of the generator with its parameters, samplers, helpers and root expression.
inline std::string generatedPixelProgram(bool fog, const std::string& params, const std::string& samplers,
                                         const std::string& root) {
  return vsOutput(fog) +
         "struct PS_OUTPUT            \n\t\t\t    {                           \n\t\t\t\t    float4 color : COLOR0;  "
         "\n\t\t\t\t};                          \n" +
         params + samplers + kHelpers +
         "PS_OUTPUT main(VS_OUTPUT input) \n { \nPS_OUTPUT output;\noutput.color = toFloat4(" + root +
         ");\nreturn output;\n} \n";
}

// ps_1_4: 7 arithmetic slots before a dependent read and 3 after it (each line one instruction
// once products read by one sum are fused; the sampled colour times the colour input plus Param1).
inline const char* const kPs14SevenPlusThree =
    "float4 Param0; float4 Param1; sampler2D SamplerA; sampler2D SamplerB;\n"
    "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 c0 : COLOR0) : COLOR0 {\n"
    "  float4 a = tex2D(SamplerA, t0.xy);\n"
    "  float2 u = a.xy * Param0.x;\n"
    "  float2 v = u * u.y + u;\n"
    "  float2 w = v * Param0.y - u;\n"
    "  float2 z = w * w + v;\n"
    "  z = z * Param1.x + w;\n"
    "  z = z - a.xy;\n"
    "  z = z * Param0.z;\n"
    "  float4 b = tex2D(SamplerB, z);\n"
    "  return float4(b.xyz * c0.xyz, c0.w) + Param1;\n"
    "}\n";

// Programs far larger once unrolled and flattened than any profile runs, whose compile time grew
// with the square of their size before the size was bounded: a loop of 1024 iterations returning
// inside, 3,000 statements each returning early, 20,000 statements with a `?:`, 2,000 calls of a
// helper's loop with an input for argument (inlined in steps until it is seen not to fold). All
// ps_2_0.
struct LargeProgram {
  const char* name;
  std::string source;
};

inline std::vector<LargeProgram> largePrograms() {
  const std::string head = "float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = t;\n";
  std::string returns = head, conditionals = head;
  for (int i = 0; i < 3000; ++i) returns += " r += 0.0005; if (r.x > 10) return 1;\n";
  for (int i = 0; i < 20000; ++i) conditionals += " r.x = r.y > 0.5 ? r.x + 0.0005 : r.z;\n";
  std::string calls = "float h(float x) { float s = 0; for (int i = 0; i < 4; i++) s += x * 0.25; return s; }\n" + head;
  calls += " float s = 0;\n";
  for (int i = 0; i < 2000; ++i) calls += " s += h(t.x);\n";
  return {{"loop_of_1024_returning", head + " for (int i = 0; i < 1024; i++) { r += 0.0005; if (r.x > 10) return 1; }\n"
                                            " return r; }\n"},
          {"statements_3000_returning", returns + " return r; }\n"},
          {"statements_20000_conditional", conditionals + " return r; }\n"},
          {"calls_2000_of_a_loop_of_an_input", calls + " return r * s; }\n"}};
}

// Casts to matrices of float operands whose type a source step cannot see (a struct member, a
// call's result): each compiles to as many instructions as without the step that makes integer
// and bool operands floats (`instructions`).
struct FloatCastProgram {
  const char* name;
  const char* profile;
  std::string source;
  unsigned instructions;
};

inline std::vector<FloatCastProgram> floatCastPrograms() {
  return {
      {"colour_matrix_member", "ps_2_0",
       "sampler2D image; struct PS_IN { float2 uv : TEXCOORD0; float4x4 colorMatrix : TEXCOORD1; };\n"
       "float4 main(PS_IN IN) : COLOR { half4 c = tex2D(image, IN.uv);\n"
       " return half4(mul(half4(c.rgb, 1), (half4x3)IN.colorMatrix), c.a); }\n",
       8},
      {"struct_constant_member", "ps_2_0",
       "struct L { float4x4 m; float4 c; }; L light;\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { return float4(mul(t.xyz, (float3x3)light.m), 1) * light.c; }\n",
       6},
      {"vertex_input_member", "vs_1_1",
       "struct VS_IN { float4 pos : POSITION; float4x4 world : TEXCOORD0; };\n"
       "float4 main(VS_IN i) : POSITION { return float4(mul(i.pos, (float4x3)i.world), 1); }\n",
       7},
      {"call_result", "ps_2_0",
       "float4x4 W; float4x4 get() { return W; }\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR { return float4(mul(t.xyz, (float3x3)get()), 1); }\n",
       5},
      {"product_result", "vs_1_1",
       "float4x4 World; float4x4 View;\n"
       "float4 main(float4 p : POSITION, float3 n : NORMAL) : POSITION {\n"
       " return float4(mul(n, (float3x3)mul(World, View)), 1); }\n",
       28},
      {"transpose_result", "vs_1_1",
       "float4x4 World;\n"
       "float4 main(float4 p : POSITION, float3 n : NORMAL) : POSITION {\n"
       " return float4(mul((float3x3)transpose(World), n), 1); }\n",
       4},
  };
}

// The struct member's cast followed by 17 statements: 57 instructions, within ps_2_0's 64
// arithmetic slots (66 with a multiply by 1.0 per element of the cast).
inline std::string floatCastNearTheSlotLimit() {
  std::string s =
      "struct L { float4x4 m; float4 c; }; L light;\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = float4(mul(t.xyz, (float3x3)light.m), 1) * light.c;\n";
  for (int i = 0; i < 17; ++i) s += " r = r * t + t.yzwx;\n";
  return s + " return r; }\n";
}

// Programs past the size bound before folding that fold to a constant (`value`, which a `def` of
// the program holds): loops of constant steps, dead code beside one, a loop branching on its
// counter, a helper's loop called with constants (2,000 calls: past the bound once the loops are
// unrolled, so inlined in steps; a helper calling a helper; a helper whose loop returns early), a
// table read at the counter, loops in a loop, loops returning at a counted iteration or what they
// return after, the iteration cap reached. A name starting with "vs_" is a vertex program.
struct FoldingProgram {
  const char* name;
  std::string source;
  double value;
};

inline std::vector<FoldingProgram> foldingPrograms() {
  const std::string vertex =
      "struct O { float4 p : POSITION; float4 o0 : TEXCOORD0; };\nfloat4 t;\n"
      "O main(float4 pos : POSITION) { O o; o.p = pos;\n float s = 0;";
  const std::string pixel = "float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = t; float s = 0;\n";
  const auto calls = [&](const std::string& helpers, int count, const std::function<std::string(int)>& call) {
    std::string program = helpers + pixel;
    for (int i = 0; i < count; ++i) program += " s += " + call(i) + ";\n";
    return program + " return t * s; }\n";
  };
  const std::string loop = "float h(float x) { float s = 0; for (int i = 0; i < 4; i++) s += x * 0.25; return s; }\n";
  const auto constant = [](int) { return std::string("h(0.001)"); };
  const std::string nested =
      "float g(float x) { return x * 0.5 + 0.001; }\n"
      "float h(float x) { float s = 0; for (int i = 0; i < 4; i++) s += g(x) * 0.25; return s; }\n";
  const std::string returning =
      "float h(float x) { for (int i = 0; i < 4; i++) { if (x > 0.5) return x; x += 0.01; } return x * 0.5; }\n";
  return {
      {"vs_loop_600", vertex + " for (int i = 0; i < 600; i++) s += 0.001; o.o0 = t * s; return o; }\n", 0.6},
      {"vs_loop_1000", vertex + " for (int i = 0; i < 1000; i++) s += 0.001; o.o0 = t * s; return o; }\n", 1.0},
      {"loop_600_dead_code",
       pixel + " for (int i = 0; i < 600; i++) { float4 u = r * 3 + t; u = u * u; r += 0.0001; } return r; }\n", 0.06},
      {"loop_600_branching",
       pixel + " for (int i = 0; i < 600; i++) { if (i % 3 == 0) s += 0.002; else s -= 0.0005; } return t * s; }\n",
       0.2},
      {"calls_200_of_a_loop", calls(loop, 200, constant), 0.2},
      {"calls_600_of_a_loop", calls(loop, 600, constant), 0.6},
      {"calls_2000_of_a_loop", calls(loop, 2000, constant), 2.0},
      {"calls_1000_of_a_loop_calling", calls(nested, 1000, constant), 1.5},
      {"calls_1000_of_a_loop_returning",
       calls(returning, 1000, [](int i) { return std::string(i % 2 ? "h(0.6)" : "h(0.001)"); }), 310.25},
      {"loop_1000_table",
       "static const float w[4] = {0.1, 0.2, 0.3, 0.4};\n" + pixel +
           " for (int i = 0; i < 1000; i++) s += w[i % 4]; return t * s; }\n",
       250.0},
      {"loops_32_in_32",
       pixel + " for (int i = 0; i < 32; i++) for (int j = 0; j < 32; j++) s += 0.001; return t * s; }\n", 1.024},
      {"loop_1000_returning_at_5",
       pixel + " for (int i = 0; i < 1000; i++) { if (i > 3) return r; r += 0.1; } return r; }\n", 0.4},
      {"loop_1024_returning_after_1000",
       pixel + " for (int i = 0; i < 1024; i++) { if (i > 1000) return r; r += 0.1; } return r; }\n", 100.1},
      {"loop_1024_returning_as_after_it",
       pixel + " for (int i = 0; i < 1024; i++) { r += 0.0005; if (r.x > 10) return 1; } return 1; }\n", 1.0},
      {"loop_1024", pixel + " for (int i = 0; i < 1024; i++) s += 1; return t * s; }\n", 1024.0}};
}

}  // namespace HlslTestPrograms
