// The front end as the layer builds it (glslang with the project's patches, hlsl/front_end/):
// programs it once failed hard on are refused with an error at their line. The source steps
// refuse several of these first in the platform compiler's words, so the front end is driven
// directly here, as compile() drives it after those steps.
#include "hlsl/hlsl_compiler.h"

#include <gtest/gtest.h>

#include <string>

using namespace Driver3D::Hlsl;

namespace {

struct Refusal {
  const char* what;
  const char* source;
  const char* error;  // the start of the first error
};

TEST(HlslFrontEnd, RefusesWhatItOnceFailedHardOn) {
  const Refusal refusals[] = {
      // A selection whose arms have no common type (an unknown name reads as void), nested.
      {"nested selection with an unknown name",
       "float4 main(float4 t : TEXCOORD1) : COLOR {\n"
       "float a = t.x > 0.5 ? (t.y > 0.5 ? t.z : (t.w > 0.5 ? 0.5 : a))"
       " : (float)i; return a; }",
       "memory(2,1): error X3000: 'a' : unknown variable"},
      {"vector condition between structures",
       "struct S { float4 a; }; S s, t; float2 v;\n"
       "float4 main() : COLOR { S r = v ? s : t; return r.a; }",
       "memory(2,1): error X3000: '?:' : a vector as a condition of '?:' with arms of fewer components or of a "
       "structure is not supported"},
      {"vector condition with narrower arms, indexed",
       "float4 v; float3 w;\n"
       "float4 main() : COLOR { return (v ? w : 0.25)[1]; }",
       "memory(2,1): error X3000: '?:' : a vector as a condition"},
      // A global declared again with another type, and what the parser's recovery reads as one.
      {"global declared again", "float k;\nfloat4 k; float4 main() : COLOR { return 1; }",
       "memory(2,1): error X3000: 'k' : Types must match:"},
      {"global array named again after its size", "float4 A[3]A\nfloat4 main() : COLOR { return 1; }",
       "memory(1,1): error X3000: 'A' : Types must match:"},
      {"global with a semantic and a body", "float2x2 m, n;\nfloat4 m : COLOR { return 1; }",
       "memory(2,1): error X3000: 'm' : Types must match:"},
      {"uniform parameter named like a global",
       "float k;\nfloat4 main(float4 t : TEXCOORD0, uniform float3 k) : COLOR { return t * k.x; }",
       "memory(2,1): error X3000: 'k' : Types must match:"},
      // Steps of what is no l-value.
      {"step of a constant", "static const float k = 1;\nfloat4 main() : COLOR { return k++; }",
       "memory(2,1): error X3000: '++' :  wrong operand type no operation '++' exists"},
      {"step of a literal in an initialiser", "float a[2] = {1++, 2};\nfloat4 main() : COLOR { return 1; }",
       "memory(1,1): error X3000: '++' :  wrong operand type no operation '++' exists"},
      {"step of a step", "float4 main(float4 t : TEXCOORD0) : COLOR {\nfloat x = t.x; x++ ++; return x; }",
       "memory(2,1): error X3000:"},
      {"step of a call", "float f() { return 1; }\nfloat4 main() : COLOR { return f()++ * 2; }",
       "memory(2,1): error X3000:"},
      // A vector's component past a one-wide matrix's size.
      {"component past a one-wide matrix", "float1x3 r;\nfloat4 main() : COLOR { return r.w; }",
       "memory(2,1): error X3000: 'w' : vector swizzle selection out of range"},
      // An unknown character inside a swizzle: the selectors after it are not read.
      {"unknown character inside a swizzle", "float4 t;\nfloat4 main() : COLOR { return t.wzix; }",
       "memory(2,1): error X3000: 'wzix' : unknown swizzle selection"},
      // An entry parameter without a name.
      {"entry parameter without a name", "float4 main(float : TEXCOORD0) : COLOR { return 1; }",
       "memory(1,1): error X3000: 'main' : a parameter of the entry point needs a name"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    std::string error;
    EXPECT_FALSE(parseWithFrontEnd(r.source, "main", true, error));
    EXPECT_EQ(error.compare(0, std::string(r.error).size(), r.error), 0) << error;
  }
}

// What the patches change takes the same path as what they leave: a program they concern that
// is right parses, and `mul` keeps the matrix product beside `*` per component.
TEST(HlslFrontEnd, ParsesWhatThePatchesLeaveValid) {
  for (const char* source : {
           "float2x2 m, n; float4 main() : COLOR { float2x2 r = m * -n; r *= n; return float4(r[0], mul(m, n)[1]); }",
           "float4 v; float4 main() : COLOR { return v ? 1 : 0.5; }",
           "static const int N = 1 > 0 ? 2 : 3; float a[N]; float4 main() : COLOR { return a[1]; }",
           "float k; float k; float4 main() : COLOR { return k; }",
           "float4 main(float4 t : TEXCOORD0) : COLOR { float x = t.x; x++; ++x; return x; }",
           "#if defined(X) ? 0 : 2 > 1 ? 1 : 0\nfloat4 main() : COLOR { return 1; }\n#endif",
           // A vector or scalar given to a matrix of one row or one column: an initialiser, an
           // assignment, '+=' and '-=', a return value, an argument; a longer vector is cut.
           "float4 v; float4 main() : COLOR { float1x3 a = v.xyz; int2x1 b = v.x; return a._m02 + b._m10; }",
           "float4 v; float4 main() : COLOR { float1x3 a; a = v; a += v.x; a -= v.yzw; return a._m01; }",
           "float4 v; float3x1 f(float3 x) { return x; } float4 main() : COLOR { return f(v.xyz)._m20; }",
           "float4 v; float g(int1x2 m) { return m._m01; } float4 main() : COLOR { return g(v.zw) + g(v); }",
           // Beside an overload that takes a vector, the vector one is taken.
           "float4 v; float g(float3 x) { return x.z; } float g(float1x3 m) { return m._m01; } float4 main() : COLOR "
           "{ return g(v); }",
           // One-wide matrices as operands of operators: their vectors, a 1x1 matrix its scalar.
           "float4 v; float1x2 r; int2x1 n; float1x1 s; float4 main() : COLOR { float2 p = v.xy * r - -r;"
           " bool2 c = !(n < 0) || !r; return float4(p + n / 2, s * r + c); }",
           // Arguments of built-ins and constructors: their vectors.
           "float4 v; float1x3 r; int1x2 n; float1x1 s; sampler2D t; float4 main() : COLOR"
           " { float d = dot(r, v.xyz) + abs(n / 2).y; return float4(saturate(r), s) * tex2D(t, float2(n)) + d; }",
           // Stepped by a vector's components: read, and written through.
           "float4 v; float4 main() : COLOR { float1x3 r = v.xyz; float2x1 c = v.zw; int1x1 i = v.x; r.z = 5;"
           " c.yx += v.xy; i.x = v.y; return float4(r.zyx, c.g + i.r); }",
           // At file scope too: a static's value, a constant's and a uniform's (a constant).
           "float4 v; static float1x3 g = v.xyz; static const int1x2 k = 3.7; float1x3 u = float3(1, 2, 3);"
           " uniform float3x1 w = 2; float4 main() : COLOR { return g._m02 + k._m01 + u._m01 + w._m20; }",
           // Constructors and casts of such matrices are their vectors, given to the matrix where
           // mul (a column first, a row second), transpose or determinant takes one.
           "float4 v; float4 main() : COLOR { float1x3 a = float1x3(v.x, 2, 3); float3 b = (float1x3)2.0 +"
           " (int3x1)v.w + (uint1x3)v.x; float2x1 c = float2x1(v.zw); return a._m02 + b.y + c._m10; }",
           "float4 v; float4 main() : COLOR { float2x2 o = mul(float2x1(v.x, v.y), float1x2(v.z, v.w)) +"
           " mul(-float2x1(v.x, 1) / float2x1(v.z, 2), (float1x2)v.w); float1x2 t = transpose((float2x1)v.z);"
           " return o._m01 + t._m01 + determinant(float1x1(v.y)) + mul(float1x2(v.x, 1), float2x1(v.y, 2)); }",
           // Used whole where a vector or scalar is taken: their vectors, a 1x1 matrix its scalar (an
           // initialiser, an assignment, a return value, an argument, matched by the vector among
           // overloads, a condition, an index, an initialiser list, a cast, a sign, a global's value).
           "float4 v; float1x3 r; bool1x1 b; int1x1 i; float3 a[2]; struct S { float1x3 m; }; S s; float1x3 ra[2];"
           " static float3 q = r; float3 f(float3 x) { return x; } float2 f(float2 x) { return x; }"
           " float3 g() { return s.m; } float1x3 h() { return r; }"
           " float4 main() : COLOR { float3 x = r; x = ra[1]; x += f(h()) * g(); float3 l[2] = { r, s.m };"
           " if (b) x -= a[i]; for (int k = 0; b && k < 2; ++k) x++; int3 c = (int3)r;"
           " return float4(b ? r : -r, i) + float4(x + c + l[1] + q, 0); }",
           // 'T op= E' into integers of one row or one column computes on their vector; a vector
           // multiplies and divides one of floats per element.
           "float4 v; int1x3 k; float4 main() : COLOR { int1x3 n = k; n += v.xyz; n /= 2; n *= v.xyz; n %= 3;"
           " n -= k; float1x3 r = v.xyz; r *= v.xyz; r /= v.yzw; return n._m01 + r._m02; }",
           // Computed ones (arithmetic, a built-in's value, a product) are their matrices to mul,
           // transpose, determinant and element steps; a 1x1 matrix beside a vector its scalar.
           "float4 v; float2x1 c; float1x2 r; float1x1 t; float4 main() : COLOR { float2x2 o = mul(c + c, r * 2);"
           " float1x2 a = transpose(abs(c)); float2 p = mul(t, v.xy) + mul(v.xy, t); return o._m01 + a._m01 + p.x +"
           " determinant(c._m10 * t) + mul(float1x2(v.xy), float2x2(1, 2, 3, 4))._m01 + mul(r, t)[0].y; }",
           // Products of mul and transposes of one row or one column where a vector or scalar is
           // taken: their vectors, a 1x1 one its scalar (an initialiser, an assignment, a return
           // value, an argument, a condition, an index, an initialiser list, a cast, a sign).
           "float4 v; float1x3 r; float3x3 m; float3x1 c; int1x2 n; int2x2 k; float a[2];"
           " float3 f(float3 x) { return x; } float3 g() { return mul(r, m); }"
           " float4 main() : COLOR { float3 x = mul(r, m); x = transpose(c); x += f(mul(m, c));"
           " float3 l[1] = { mul(r, m) }; if (mul(r, c)) x = -mul(r, m); int2 q = mul(n, k) / 2;"
           " return float4(g() + x + l[0], a[(int)mul(r, c)] + q.x + ((int2)mul(n, k)).y); }",
           // Initialiser lists of one row or one column: every shape, a list of vectors, one of
           // integers, an array's element, a struct's member, a static constant, '&&' and a '?:' of
           // a matrix (which the layer refuses, not the front end).
           "float4 t; struct S { float1x2 m; float k; }; static const float3x1 H = {0.5, 0.25, 0.125};"
           " float2x2 m, n; float4 main() : COLOR { float1x2 a = {1, 2}; float1x2 b = {t.x, t.y};"
           " float2x1 c = {t.z, t.w}; float1x1 d = {t.x}; float1x3 e = {t.xy, t.z}; int1x2 f = {t.x * 7, 2.5};"
           " float1x2 g[2] = {{t.x, t.y}, {t.z, t.w}}; S s = {{t.x, t.y}, t.z}; float2x2 h = m && n;"
           " float2x2 i = m ? n : m; return float4(a + b, c + d) + e._m02 + f._m01 + g[1]._m01 + s.m._m00 +"
           " H._m20 + h[0].x + i[1].y; }",
           // Initialiser lists of wider matrices: the scalars of their pieces (vectors, a swizzle of
           // a bool matrix, nested lists), row after row; a short list ends in zeros.
           "float4 U[1]; static const bool2x2 k0 = bool2x2(true, false, true, true); float4 main() : COLOR"
           " { float2x3 v = {U[0].xy, U[0].zw, 1.0, 2.0}; half2x2 w = {0.0, k0._m00_m11_m01};"
           " float2x2 m = {{U[0].x, 1}, {U[0].yz}}; int3x2 n = {U[0].xyz * 3, 2.5};"
           " return float4(v[1], w[0][1] + m[1][0] + n._m20); }",
           // Flat lists given to structures and arrays: the runs of their members' scalars.
           "struct R { float x; float2 y; }; struct S { float a; R r[2]; }; float4 main(float4 t : TEXCOORD0) : COLOR"
           " { S s = {t.xyz, t.w, 1, 2, 3}; float a[3] = {t.xy, t.z}; S u[2] = {t, t.w, t, 1, 2, t.xy, t.z};"
           " return float4(s.r[1].y, a[2], u[1].r[0].x); }",
           // A switch by a float that holds an integer: a sign, an element of a matrix of integers.
           "float4 U[1]; float4 main() : COLOR { float4 r = 0; switch (sign(U[0].x)) { case 1: r = 1; break; default:"
           " r = 0.5; } int1x1 v = int1x1(U[0].y); int2x2 k = U[0]; switch (v._m00) { case 2: r.y = 1; }"
           " switch (k[1].y) { default: r.z = 1; } return r; }",
           // ... a component of a folded product or sign, a remainder of such integers, a bool times one.
           "float4 U[1]; float4 main() : COLOR { float4 r = 0; switch (mul(int2(-3, 3), int2x4(1, 2, 0, 1, 3, 1, 0, "
           "2)).w)"
           " { case 3: r = 1; } switch (sign(float2(1.5, -1.75)).y) { case -1: r.x = 1; } int2x2 k = U[0];"
           " switch (k._m01 % 2) { case 1: r.y = 1; } bool b = U[0].z > 0; switch (b * k._m10) { default: r.z = 1; }"
           " return r; }",
       }) {
    SCOPED_TRACE(source);
    std::string error;
    EXPECT_TRUE(parseWithFrontEnd(source, "main", true, error)) << error;
  }
}

// A quotient of integer matrices truncates towards zero, by another or by an integer, `/=` too;
// by a float it keeps its fraction.
TEST(HlslFrontEnd, QuotientsOfIntegerMatricesTruncate) {
  TCompiledShader out;
  std::string error;
  ASSERT_TRUE(
      compile("float4 main(float4 t : TEXCOORD0) : COLOR {\n"
              "int2x2 a = int2x2(7, 9, -7, 5); int2x2 c = a / 2; int2x2 d = a; d /= int2x2(2, 2, 2, 2);"
              " float2x2 f = a / 2.0; uint2x2 u = uint2x2(9, 7, 5, 3) / 4;\n"
              "return float4(c[0].x + c[1].x * 10, d[0].y + d[1].y * 10, f[0].x, u[0].x + u[1].y * 10) / 100; }",
              defaultMacros("ps_2_0"), "main", "ps_2_0", out, error))
      << error;
  // c = (3, 4, -3, 2), d = c, f[0].x = 3.5, u = (2, 1, 1, 0): the values, folded.
  for (const char* value : {"-0.269999981", "0.239999995", "0.0350000001", "0.0199999996"})
    EXPECT_NE(out.assembly.find(value), std::string::npos) << value << "\n" << out.assembly;
}

// A value stored into an integer matrix is truncated only where it can hold a fraction: sums,
// products and negations of integers, rows and elements of integer matrices store as they are;
// a float stored into a 4x4 matrix is truncated once per row it keeps.
TEST(HlslFrontEnd, IntegerMatricesTruncateOnlyWhatHoldsAFraction) {
  struct Case {
    const char* body;      // of the pixel program's main, with `float4x4 M` and `float4 t`
    unsigned truncations;  // `frc` instructions
  };
  const Case cases[] = {
      {"int i = (int)(t.x * 8); int2x2 a = int2x2(i, 2, 3, i); int2x2 b = a + a; b *= 2; b += a; b = -b;"
       " b[0] -= i; int2x2 c = b; c[1] = b[0] * 3; return float4(c[0], c[1]) / 64;",
       1},
      {"int i = (int)(t.x * 8); int2x2 a = int2x2(i, 2, 3, i); a /= 1.0; return float4(a[0], a[1]) / 64;", 3},
      {"int4x4 c = M * 10; return c[0] + c[1] + c[2] + c[3];", 4},
      // The column read is truncated in one register; a float matrix of integers divides as floats.
      {"int4x4 c = (int4x4)M; float4x4 f = c; return (f / 2)[3];", 1},
  };
  for (const Case& c : cases) {
    TCompiledShader out;
    std::string error;
    ASSERT_TRUE(compile(std::string("float4x4 M; float4 main(float4 t : TEXCOORD0) : COLOR { ") + c.body + " }",
                        defaultMacros("ps_2_0"), "main", "ps_2_0", out, error))
        << c.body << "\n"
        << error;
    size_t count = 0;
    for (size_t at = out.assembly.find("frc "); at != std::string::npos; at = out.assembly.find("frc ", at + 1))
      ++count;
    EXPECT_EQ(count, c.truncations) << c.body << "\n" << out.assembly;
  }
}

// An element, a row or a swizzle of a bool matrix is a bool (a bool vector), which beside an int
// is one: the value of each expression is folded (plus 0.125, so that none is the 0 every `def`
// pads with). b = ((1, 0), (1, 1)), c = (0, 1, 1); s a bool matrix member, g() a result; a
// comparison of matrices is a bool matrix.
TEST(HlslFrontEnd, ElementsOfBoolMatricesAreBools) {
  struct Case {
    const char* expression;
    const char* value;  // in the `def` of the folded program
  };
  const Case cases[] = {
      {"b._m00 / 2", "0.125"},                               // an element by `_m`, in `/` (not 0.5)
      {"b[1][0] * 3 / 2", "1.125"},                          // by indices, in `*` (not 1.5)
      {"(b[1] / 2).y", "0.125"},                             // a row
      {"(b._m11_m01 - 2).x / 2", "0.125"},                   // a swizzle of several, in `-` (not -0.5)
      {"(b._m01 ? b._m00 : b._m10 + 2) / 2", "1.125"},       // in `?:` (not 1.5)
      {"-(c[2][0] * 3) / 2", "-0.875"},                      // of one column, negated (not -1.5)
      {"(c._m10 + c._m20) / 4 + s.m._m01 / 2", "0.125"},     // a sum of two (not 0.5), a member's
      {"g()._m11 * 3 / 2", "1.125"},                         // a result's
      {"(b == bool2x2(1, 1, 1, 1))._m10 * 3 / 2", "1.125"},  // a comparison's
      {"(float2x2(0.25, 3, -1, 0) < 1)._m00 / 2", "0.125"},  // a folded comparison's
  };
  const std::string globals =
      "struct S { bool2x2 m; }; bool2x2 g() { return bool2x2(0, 0, 0, 1); }\n"
      "float4 main() : COLOR { bool2x2 b = bool2x2(1, 0, 1, 1); bool3x1 c = bool3x1(0, 1, 1); S s;"
      " s.m = bool2x2(0, 1, 1, 0); return ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    TCompiledShader out;
    std::string error;
    ASSERT_TRUE(compile(globals + c.expression + " + 0.125; }", defaultMacros("ps_2_0"), "main", "ps_2_0", out, error))
        << error;
    const size_t def = out.assembly.find("def c0,");
    ASSERT_NE(def, std::string::npos) << out.assembly;
    const std::string line = out.assembly.substr(def, out.assembly.find('\n', def) - def) + ",";
    EXPECT_NE(line.find(std::string(" ") + c.value + ","), std::string::npos) << out.assembly;
  }
  // In a switch: a bool minus 1, a swizzle's bool times 2, a selection of bools, an element
  // times an int: each an int.
  for (const char* selector : {"b._m01 - 1", "(b._m10_m00_m10).x * 2", "abs((int)t.x) * (c[2][0] ? c[0][0] : c._m20)",
                               "-(c[0][0] * (int)t.w)"}) {
    SCOPED_TRACE(selector);
    TCompiledShader out;
    std::string error;
    EXPECT_TRUE(compile(std::string("float4 main(float4 t : TEXCOORD0) : COLOR { bool2x2 b = t.x;"
                                    " bool3x1 c = t.yzw; float4 r = 0; switch (") +
                            selector + ") { case 1: r = 1; break; default: r = 0.5; } return r; }",
                        defaultMacros("ps_2_0"), "main", "ps_2_0", out, error))
        << error;
  }
}

// The folding of a dot product of integer or bool constants (it read doubles they never wrote).
TEST(HlslFrontEnd, FoldsDotProductsOfIntegersAndBools) {
  TCompiledShader out;
  std::string error;
  ASSERT_TRUE(
      compile("static const int2 a = int2(1, 2); static const bool2 b = bool2(true, false);\n"
              "float4 main(float4 t : TEXCOORD0) : COLOR {\n"
              "return float4(dot(a, int2(3, 4)), dot(b, bool2(true, true)), dot(float2(0.5, 0.25), a), 1) / 16; }",
              defaultMacros("ps_2_0"), "main", "ps_2_0", out, error))
      << error;
  EXPECT_NE(out.assembly.find("def c0, 0.6875, 0.0625, 0.0625, 0.0625"), std::string::npos) << out.assembly;
  ASSERT_TRUE(
      compile("static const bool1 x = {1};\n"
              "float4 main(float4 t : POSITION) : POSITION { return float4(t.xyz, 1) * (float)(dot(x, x)); }",
              defaultMacros("vs_1_1"), "main", "vs_1_1", out, error))
      << error;
  EXPECT_NE(out.assembly.find("mov oPos.w, c0.x"), std::string::npos) << out.assembly;
  EXPECT_NE(out.assembly.find("def c0, 1, 0, 0, 0"), std::string::npos) << out.assembly;
}

// A value cut to the shape of a smaller operand, or repeated to a larger one, holds what it held:
// integers (a row of an integer matrix, a product of such), bools (a row of a bool matrix), or
// floats, whatever the type it takes from the other operand. A selector compiles in a switch only
// where it is an integer. v and m hold integers, b bools, f and g floats.
TEST(HlslFrontEnd, ReshapedValuesHoldWhatTheyHeld) {
  struct Case {
    const char* selector;
    bool integer;
  };
  const Case cases[] = {
      {"dot(v[0] * int2(1, 1), int2(0, -1))", true},    // a row cut beside a shorter int vector
      {"(v[0] * v._m00_m00).x", true},                  // beside a swizzle of the same matrix
      {"(v[0] - int1(1)).x", true},                     // beside an int1
      {"(v[0] * int2(3, 1)).x / 2", true},              // its quotient
      {"(b[0] + int2(0, 2)).y", true},                  // a bool row cut
      {"min(v[0], int2(4, 9)).y", true},                // an intrinsic's arguments
      {"clamp(v[0], int2(0, 0), int2(2, 2)).x", true},  //
      {"max(v._m00, int2(1, 2)).y", true},              // a scalar repeated
      {"(t.x > 0 ? v[0] : int2(3, 1)).y", true},        // in a selection
      {"(m * int2x2(1, 1, 1, 1))._m11", true},          // a matrix cut beside a smaller one
      {"(f + n)._m00", false},                          // a float matrix cut beside an int one
      {"(g * int2(1, 1)).x", false},                    // a float vector cut beside an int one
      {"((float2)v[0]).x", false},                      // a cast to floats
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    TCompiledShader out;
    std::string error;
    const bool compiled =
        compile(std::string("float4 main(float4 t : TEXCOORD0) : COLOR { int1x3 v = int1x3((int)t.x, 5, -7);"
                            " bool1x3 b = bool1x3(t.x > 0, 0, 1); int3x3 m = (int3x3)t.y; float3x3 f = t.z;"
                            " int2x2 n = (int2x2)t.w; float3 g = t.xyz; float4 r = 0; switch (") +
                    c.selector + ") { case 1: r = 1; break; default: r = 0.5; } return r; }",
                defaultMacros("ps_2_0"), "main", "ps_2_0", out, error);
    EXPECT_EQ(compiled, c.integer) << error;
    if (!c.integer) {
      EXPECT_NE(error.find("condition must be a scalar integer expression"), std::string::npos) << error;
    }
  }
}

// A row of an integer matrix cut to the length of a one-row integer matrix it is stored into (an
// assignment, `+=`, an argument, a result) holds integers: it is stored as it is, and only the two
// casts of v's elements are truncated (`frc` instructions); g reads one of them.
TEST(HlslFrontEnd, ReshapedIntegersStoreAsTheyAre) {
  struct Case {
    const char* body;  // of main, after v is set
    unsigned truncations;
  };
  const Case cases[] = {
      {"int1x2 p = v[0]; return float4(p, 0, 0);", 2},
      {"int1x2 p; p = v[0]; return float4(p, 0, 0);", 2},
      {"int1x2 p = 0; p += v[0]; return float4(p, 0, 0);", 2},
      {"int2x1 p = v[0] * int2(3, 1); return float4(p, 0, 0);", 2},
      {"return float4(h(), 0, 0);", 2},
      {"return g(v[0]);", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    TCompiledShader out;
    std::string error;
    ASSERT_TRUE(
        compile(std::string("static int1x3 v; float g(int1x2 a) { return a._m01; } int1x2 h() { return v[0]; }\n"
                            "float4 main(float4 t : TEXCOORD0) : COLOR { v = int1x3((int)t.x, (int)t.y, 0); ") +
                    c.body + " }",
                defaultMacros("ps_2_0"), "main", "ps_2_0", out, error))
        << error;
    size_t count = 0;
    for (size_t at = out.assembly.find("frc "); at != std::string::npos; at = out.assembly.find("frc ", at + 1))
      ++count;
    EXPECT_EQ(count, c.truncations) << out.assembly;
  }
}

}  // namespace
