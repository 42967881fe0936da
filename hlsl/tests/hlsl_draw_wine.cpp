// Draws with programs compiled by the HLSL compiler layer on a real Direct3D 9 device (Wine):
// each program is compiled, checked by D3DXAssembleShader, drawn on a quad into a 16x16
// A8R8G8B8 render target, read back with GetRenderTargetData and compared with the value
// computed in C++. Tolerance: 3/255 per channel (8-bit target, rounding of the interpolators
// and of the low-precision colour inputs). Besides the fixed programs, seeded random expression
// programs (hlsl_random_programs.h) are drawn for each profile.
#define NOMINMAX
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "hlsl/hlsl_assemble_check.h"
#include "hlsl/compile_limits.h"
#include "hlsl/hlsl_compiler.h"
#include "hlsl/tests/hlsl_random_programs.h"
#include "hlsl/tests/hlsl_test_programs.h"
#include "tests/d3d_test_device.h"
#include "tests/wine_check.h"

using namespace Driver3D::Hlsl;
using namespace HlslTestPrograms;

namespace {

const int kSize = 16;
const float kTolerance = 3.f / 255.f;

struct V4 {
  float x, y, z, w;
};
V4 operator+(V4 a, V4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
V4 operator-(V4 a, V4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
V4 operator*(V4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
float dot3(V4 a, V4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dot4(V4 a, V4 b) { return dot3(a, b) + a.w * b.w; }
V4 norm3(V4 a) {
  const float l = std::sqrt(dot3(a, a));
  return {a.x / l, a.y / l, a.z / l, 0};
}
V4 cross3(V4 a, V4 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0}; }
V4 half(V4 a) { return {a.x * 0.5f + 0.5f, a.y * 0.5f + 0.5f, a.z * 0.5f + 0.5f, 1}; }

struct Vertex {
  float pos[4];
  float normal[3];
  float color[4];
  float tc0[4];
  float tc1[4];
  unsigned char idx[4];
  float weight[3];
};

const V4 kT0{0.2f, 0.4f, 0.6f, 0.8f};
const V4 kT1{0.9f, 0.1f, 0.5f, 0.3f};
const V4 kC0{0.25f, 0.5f, 0.75f, 1.f};
// The solid colours of the test textures.
const V4 kTex2D{64 / 255.f, 128 / 255.f, 192 / 255.f, 1};
const V4 kTexCube{1, 128 / 255.f, 0, 1};
const V4 kTexVolume{0, 64 / 255.f, 1, 1};

using TConstants = std::map<std::string, std::vector<V4>>;

const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                       {0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                       {0, 28, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                       {0, 44, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                       {0, 60, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
                                       {0, 76, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
                                       {0, 80, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
                                       D3DDECL_END()};

// The texels of the 2x2 grid texture by (x, y), as A8R8G8B8 words: each one's red and green, read
// as a coordinate, fall in another texel (point sampling, the device's default): (0,0) -> (1,0)
// -> (0,1) -> (1,1), and kT0 falls in (0,0).
const DWORD kGrid[2][2] = {{0x60C04080, 0x8020A060}, {0x40E0E010, 0xC04040F0}};
V4 gridTexel(int x, int y) {
  const DWORD c = kGrid[y][x];
  return {((c >> 16) & 0xFF) / 255.f, ((c >> 8) & 0xFF) / 255.f, (c & 0xFF) / 255.f, ((c >> 24) & 0xFF) / 255.f};
}

// The shared draw fixture with a solid-colour texture of each kind and the grid texture.
struct Fixture : WineCheck::CShaderDraw {
  IDirect3DTexture9* tex2d = nullptr;
  IDirect3DCubeTexture9* texCube = nullptr;
  IDirect3DVolumeTexture9* tex3d = nullptr;
  IDirect3DTexture9* grid = nullptr;

  bool open() {
    if (!CShaderDraw::open(kSize, kElements)) return false;
    // Solid-colour textures of each kind: 2D (64,128,192,255), cube (255,128,0,255),
    // volume (0,64,255,255), as A8R8G8B8.
    if (FAILED(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex2d, nullptr)) ||
        FAILED(device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texCube, nullptr)) ||
        FAILED(device->CreateVolumeTexture(2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex3d, nullptr)) ||
        FAILED(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &grid, nullptr)))
      return false;
    D3DLOCKED_RECT lr;
    tex2d->LockRect(0, &lr, nullptr, 0);
    fill(lr.pBits, lr.Pitch, 2, 0xFF4080C0);
    tex2d->UnlockRect(0);
    grid->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        reinterpret_cast<DWORD*>(static_cast<char*>(lr.pBits) + y * lr.Pitch)[x] = kGrid[y][x];
    grid->UnlockRect(0);
    for (int f = 0; f < 6; ++f) {
      texCube->LockRect(D3DCUBEMAP_FACES(f), 0, &lr, nullptr, 0);
      fill(lr.pBits, lr.Pitch, 2, 0xFFFF8000);
      texCube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }
    D3DLOCKED_BOX lb;
    tex3d->LockBox(0, &lb, nullptr, 0);
    for (int z = 0; z < 2; ++z) fill(static_cast<char*>(lb.pBits) + z * lb.SlicePitch, lb.RowPitch, 2, 0xFF0040FF);
    tex3d->UnlockBox(0);
    return true;
  }

  static void fill(void* bits, int pitch, int n, DWORD colour) {
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) reinterpret_cast<DWORD*>(static_cast<char*>(bits) + y * pitch)[x] = colour;
  }

  void close() {
    for (IUnknown* o : std::initializer_list<IUnknown*>{grid, tex3d, texCube, tex2d})
      if (o) o->Release();
    grid = nullptr;
    tex3d = nullptr;
    texCube = nullptr;
    tex2d = nullptr;
    CShaderDraw::close();
  }
};

Fixture g_fx;

void report(bool ok, const std::string& what, const std::string& detail = std::string()) {
  WineCheck::check(ok, detail.empty() ? what : what + " - " + detail);
}

// Uploads constants by the compiler's table: each name's registers in order.
template <typename Set>
void upload(const Driver3D::TShaderConstants& table, const TConstants& values, Set set) {
  for (const auto& c : table) {
    auto v = values.find(c.first);
    if (v == values.end()) continue;
    std::vector<float> data;
    for (unsigned r = 0; r < c.second.second && r < v->second.size(); ++r)
      data.insert(data.end(), {v->second[r].x, v->second[r].y, v->second[r].z, v->second[r].w});
    set(c.second.first, data.data(), UINT(data.size() / 4));
  }
}

struct DrawInput {
  std::string vs, ps;
  std::string psProfile = "ps_2_0";
  TConstants vsConstants, psConstants;
  std::map<std::string, IDirect3DBaseTexture9*> textures;  // by sampler name; else by the name's kind
  Vertex vertex{};                 // attributes shared by the four corners (position is set per corner)
  float quad[4] = {-1, -1, 1, 1};  // x0, y0, x1, y1 in clip space
};

// Compiles, draws and reads the pixels back (ARGB words, row-major). Empty on failure.
std::vector<DWORD> draw(const DrawInput& in, std::string& error) {
  TCompiledShader vs, ps;
  if (!compile(in.vs, defaultMacros("vs_1_1"), "main", "vs_1_1", vs, error)) return {};
  if (!compile(in.ps, defaultMacros(in.psProfile), "main", in.psProfile, ps, error)) return {};
  if (g_fx.begin(vs.assembly, ps.assembly, error)) {
    IDirect3DDevice9* d = g_fx.device;
    upload(vs.constants, in.vsConstants, [&](UINT r, const float* f, UINT n) { d->SetVertexShaderConstantF(r, f, n); });
    upload(ps.constants, in.psConstants, [&](UINT r, const float* f, UINT n) { d->SetPixelShaderConstantF(r, f, n); });
    for (size_t s = 0; s < ps.samplers.size(); ++s) {
      const std::string& name = ps.samplers[s];
      IDirect3DBaseTexture9* t =
          in.textures.count(name)                  ? in.textures.at(name)
          : name.find("Cube") != std::string::npos ? static_cast<IDirect3DBaseTexture9*>(g_fx.texCube)
          : name.find("Vol") != std::string::npos  ? static_cast<IDirect3DBaseTexture9*>(g_fx.tex3d)
                                                   : static_cast<IDirect3DBaseTexture9*>(g_fx.tex2d);
      d->SetTexture(DWORD(s), name.empty() ? nullptr : t);
    }
    WineCheck::drawQuad(d, in.vertex, in.quad);
    for (int s = 0; s < 16; ++s) d->SetTexture(DWORD(s), nullptr);
  }
  return g_fx.end();
}

V4 pixelAt(const std::vector<DWORD>& p, int x, int y) {
  const DWORD c = p[size_t(y * kSize + x)];
  return {((c >> 16) & 0xFF) / 255.f, ((c >> 8) & 0xFF) / 255.f, (c & 0xFF) / 255.f, ((c >> 24) & 0xFF) / 255.f};
}

bool closeTo(V4 a, V4 b) {
  return std::fabs(a.x - b.x) <= kTolerance && std::fabs(a.y - b.y) <= kTolerance &&
         std::fabs(a.z - b.z) <= kTolerance && std::fabs(a.w - b.w) <= kTolerance;
}

std::string show(V4 v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.3f %.3f %.3f %.3f)", v.x, v.y, v.z, v.w);
  return buf;
}

Vertex defaultVertex() {
  Vertex v{};
  const float n[3] = {0, 0, 1};
  std::copy(n, n + 3, v.normal);
  std::copy(&kC0.x, &kC0.x + 4, v.color);
  std::copy(&kT0.x, &kT0.x + 4, v.tc0);
  std::copy(&kT1.x, &kT1.x + 4, v.tc1);
  return v;
}

void expectUniform(const std::string& name, const DrawInput& in, V4 expected) {
  std::string error;
  const std::vector<DWORD> p = draw(in, error);
  if (p.empty()) {
    report(false, name, error);
    return;
  }
  const V4 got = pixelAt(p, kSize / 2, kSize / 2);
  report(closeTo(got, expected), name, "got " + show(got) + " expected " + show(expected));
}

// ---------------------------------------------------------------- construct table

const char* const kPassVs =
    "struct VO { float4 Position : POSITION; float4 T0 : TEXCOORD0; float4 T1 : TEXCOORD1; float4 C0 : COLOR0; };\n"
    "VO main(float4 p : POSITION, float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 c0 : COLOR0)\n"
    "{ VO o; o.Position = p; o.T0 = t0; o.T1 = t1; o.C0 = c0; return o; }\n";
const char* const kPassPs = "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return t0; }\n";

// Expected value of each shared construct for the inputs kT0, kT1, kC0.
std::map<std::string, V4> expectedConstructs() {
  const V4 a = kT0, b = kT1;
  std::map<std::string, V4> e;
  e["swizzle and component write"] = {a.w, b.x, a.y, a.x};
  e["dot"] = {dot3(a, b), dot4(a, b) * 0.5f, a.x * b.x + a.y * b.y, 1};
  V4 n = norm3(a);
  n.w = std::sqrt(dot3(b, b)) * 0.5f;
  e["normalize and length"] = n;
  e["cross"] = half(cross3(a, b));
  const V4 i = norm3(a), nb = norm3(b);
  e["reflect"] = half(i - nb * (2 * dot3(nb, i)));
  const float d = dot3(nb, i), k = 1 - 0.49f * (1 - d * d);
  e["refract"] = half(i * 0.7f - nb * (0.7f * d + std::sqrt(k)));
  e["sqrt pow exp frac"] = {std::sqrt(a.x), std::pow(a.y, 2.2f), std::exp(-a.z * 2),
                            b.x * 3.5f - std::floor(b.x * 3.5f)};
  e["lerp saturate min max abs"] = {a.x + (b.x - a.x) * 0.25f, 1, std::min(a.z, b.z) + std::max(a.w, b.w) * 0.1f,
                                    std::fabs(a.w - b.x)};
  e["ternaries scalar and vector"] = {b.x, 0.5f, 0.25f + 0.5f, 0.9f};
  e["division and implicit truncation"] = {a.y / b.y * 0.1f, b.z, a.x / 2, 1};
  e["structs by value and overloads"] = {b.x + 0.05f, (a.x + a.y + a.z) * 0.5f, b.z, 1};
  e["user mul and mad overloads win"] = {a.x * b.x + 0.125f, a.y * b.y + 0.125f, a.z * b.z + 0.125f,
                                         a.x * b.x + a.w * 0.5f};
  e["colour input"] = kC0 * 0.5f + a * 0.25f;
  // (int)-5.5 = -5, (int)5.5 = 5, (int)-1.2 = -1.
  e["float to integer conversion rounds toward zero"] = {0.25f, 0.45f, 0.4f, 1};
  e["three-component arithmetic and select"] = {a.x * kC0.x + b.x * 0.5f, a.y * kC0.y + b.y * 0.5f,
                                                a.z * kC0.z + b.z * 0.5f, kC0.w};
  return e;
}

void runConstructs() {
  const std::map<std::string, V4> expected = expectedConstructs();
  for (const HlslTestPrograms::Construct& c : HlslTestPrograms::constructs()) {
    const V4 value = expected.at(c.name);
    DrawInput ps;
    ps.vs = kPassVs;
    ps.ps = HlslTestPrograms::constructPixelProgram(c);
    ps.vertex = defaultVertex();
    expectUniform(std::string("ps_2_0 ") + c.name, ps, value);
    // ps_1_4 where the construct fits the profile (no reciprocal, no fourth texture-coordinate
    // component, eight instructions a phase).
    DrawInput ps14 = ps;
    ps14.psProfile = "ps_1_4";
    TCompiledShader probe;
    std::string error;
    if (compile(ps14.ps, defaultMacros("ps_1_4"), "main", "ps_1_4", probe, error))
      expectUniform(std::string("ps_1_4 ") + c.name, ps14, value);
    else
      std::printf("not for ps_1_4: %s - %s\n", c.name, error.c_str());
    DrawInput vs;
    vs.vs = HlslTestPrograms::constructVertexProgram(c);
    vs.ps = kPassPs;
    vs.vertex = defaultVertex();
    expectUniform(std::string("vs_1_1 ") + c.name, vs, value);
  }
}

// ---------------------------------------------------------------- samplers

void runSamplers() {
  DrawInput in;
  in.vs = kPassVs;
  in.vertex = defaultVertex();
  in.ps = "sampler2D Sampler2D; float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return tex2D(Sampler2D, t0.xy); }";
  expectUniform("ps_2_0 tex2D", in, kTex2D);
  in.ps = "sampler2D Sampler2D; float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return tex2Dproj(Sampler2D, t0); }";
  expectUniform("ps_2_0 tex2Dproj", in, kTex2D);
  in.ps =
      "samplerCUBE SamplerCube; float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return texCUBE(SamplerCube, t0.xyz); }";
  expectUniform("ps_2_0 texCUBE", in, kTexCube);
  in.ps = "sampler3D SamplerVol; float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return tex3D(SamplerVol, t0.xyz); }";
  expectUniform("ps_2_0 tex3D", in, kTexVolume);
  in.ps =
      "sampler2D Sampler2D; samplerCUBE SamplerCube; sampler3D SamplerVol;\n"
      "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR0 {\n"
      " float4 a = tex2D(Sampler2D, t0.xy); float4 b = texCUBE(SamplerCube, normalize(t1.xyz - 0.5));\n"
      " float4 c = tex3D(SamplerVol, a.xyz); return a * 0.5 + b * 0.25 + c * 0.25; }";
  expectUniform("ps_2_0 three sampler kinds and a dependent read", in,
                kTex2D * 0.5f + kTexCube * 0.25f + kTexVolume * 0.25f);
  // Generic samplers take the kind of their reads (the texture bound is chosen by the name).
  in.ps = "sampler SamplerCube; float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return texCUBE(SamplerCube, t0.xyz); }";
  expectUniform("ps_2_0 sampler read by texCUBE", in, kTexCube);
  in.ps =
      "float4 f(sampler s, float3 c) { return tex3D(s, c); } SamplerState SamplerVol; sampler Sampler1D;\n"
      "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return f(SamplerVol, t0.xyz) * 0.5 + tex1D(Sampler1D, t0.x) * "
      "0.5; }";
  expectUniform("ps_2_0 SamplerState read by tex3D in a function, sampler by tex1D", in,
                kTexVolume * 0.5f + kTex2D * 0.5f);
}

// ---------------------------------------------------------------- generated program shapes

std::vector<V4> identity4() { return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}; }

// mul(v, M) of a column-major constant matrix: one dp4 per column (register j holds column j).
void runVectorTimesMatrix() {
  DrawInput in;
  in.vertex = defaultVertex();
  in.vs =
      "float4x4 M; struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
      "VO main(float4 p : POSITION, float4 t0 : TEXCOORD0) { VO o; o.P = p; o.T0 = mul(t0, M) * 0.5 + t0 * 0.25;"
      " return o; }\n";
  in.ps = kPassPs;
  in.vsConstants["M"] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
  const V4 t = kT0;
  expectUniform("vs_1_1 mul(v, M)", in,
                V4{t.x * 0.75f, t.z * 0.5f + t.y * 0.25f, t.y * 0.5f + t.z * 0.25f, t.w * 0.75f});
}

// Hand-written forms: a matrix swizzle of several elements and an explicitly bound constant.
// A program nested as deep as the layer accepts compiles on this (Wine, 1 MB stack) thread and
// draws; one level more is refused with an error instead of overflowing the stack.
void runDeepestProgram() {
  auto nested = [](size_t depth) {
    std::string e = "t0";
    for (size_t i = 1; i < depth; ++i) e = (i % 2 ? "-(" : "(") + e + ")";  // the body's '{' is one level
    return "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return " + e + "; }";
  };
  DrawInput in;
  in.vs = kPassVs;
  in.vertex = defaultVertex();
  in.ps = nested(kCompileLimits.maxNesting);  // an even number of negations
  expectUniform("ps_2_0 program nested 4096 deep", in, kT0);
  TCompiledShader deeper;
  std::string error;
  const bool refused =
      !compile(nested(kCompileLimits.maxNesting + 1), defaultMacros("ps_2_0"), "main", "ps_2_0", deeper, error);
  WineCheck::check(refused && error.find("error X3000: brackets nested more than 4096 deep") != std::string::npos,
                   "ps_2_0 program nested 4097 deep is refused - " + error.substr(0, 120));
}

void runHandWritten() {
  DrawInput in;
  in.vs = kPassVs;
  in.vertex = defaultVertex();
  in.ps =
      "float4x4 M; float4 A : register(c5);\n"
      "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return M._11_22_33_44 * t0 + A; }";
  in.psConstants["M"] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 0.5f}};
  in.psConstants["A"] = {{0.1f, 0.1f, 0.1f, 0.1f}};
  expectUniform("ps_2_0 matrix swizzle and register(c5)", in,
                V4{kT0.x * 0.5f + 0.1f, kT0.y * 0.5f + 0.1f, kT0.z * 0.5f + 0.1f, kT0.w * 0.5f + 0.1f});
  // Matrices of one column or one row and an array of float1: a column-major float3x1 in one
  // register, a row-major one a row a register, a column-major float1x3 a column a register, a
  // float1 element a register. The lanes no element lives in hold 0.9.
  in.ps =
      "float3x1 c; row_major float3x1 d; float1x3 e; float1 f[2];\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { return float4(mul(t.xyz, c), d._21 + e._13, c._31 * e[0].y,"
      " f[1].x); }";
  in.psConstants["c"] = {{0.5f, 0.25f, 0.125f, 0.9f}};
  in.psConstants["d"] = {{0.9f, 0.9f, 0.9f, 0.9f}, {0.3f, 0.9f, 0.9f, 0.9f}, {0.9f, 0.9f, 0.9f, 0.9f}};
  in.psConstants["e"] = {{0.9f, 0.9f, 0.9f, 0.9f}, {0.8f, 0.9f, 0.9f, 0.9f}, {0.1f, 0.9f, 0.9f, 0.9f}};
  in.psConstants["f"] = {{0.9f, 0.9f, 0.9f, 0.9f}, {0.6f, 0.9f, 0.9f, 0.9f}};
  expectUniform("ps_2_0 one-row and one-column matrices and a float1 array", in,
                V4{kT0.x * 0.5f + kT0.y * 0.25f + kT0.z * 0.125f, 0.4f, 0.1f, 0.6f});
  // The same matrices where vectors are expected: `t * e` multiplies lane by lane (e's columns
  // from three registers), `e` takes a vector; a float1 element indexed as a vector; an int
  // constant reads the value it is declared with.
  in.ps =
      "float1x3 e; float1 f[2]; int n = 2;\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { float3x1 g = t.zyx; return float4(t.xyz * e + g * 0.1, f[1][0] * "
      "n); }";
  in.psConstants["e"] = {{0.5f, 0.9f, 0.9f, 0.9f}, {0.25f, 0.9f, 0.9f, 0.9f}, {0.125f, 0.9f, 0.9f, 0.9f}};
  in.psConstants["f"] = {{0.9f, 0.9f, 0.9f, 0.9f}, {0.3f, 0.9f, 0.9f, 0.9f}};
  expectUniform("ps_2_0 one-row and one-column matrices as vectors", in,
                V4{kT0.x * 0.5f + kT0.z * 0.1f, kT0.y * 0.25f + kT0.y * 0.1f, kT0.z * 0.125f + kT0.x * 0.1f, 0.6f});
  in.psConstants.clear();
  for (const char* profile : {"ps_2_0", "ps_1_4"}) {
    in.psProfile = profile;
    in.ps =
        "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { float3 c = 0;\n"
        " for (int i = 0; i < 4; i++) c += t0.xyz * (0.05 * i); return float4(c, 1); }";
    expectUniform(std::string(profile) + " loop without [unroll]", in, V4{kT0.x * 0.3f, kT0.y * 0.3f, kT0.z * 0.3f, 1});
  }
  in.psProfile = "ps_2_0";
  // smoothstep, fmod (the sign of x), integer division, clip (the target is cleared to 0).
  in.ps =
      "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
      " return float4(smoothstep(0.2, 0.8, t.y), fmod(t.z * 5, 0.7), fmod(-t.x * 2, 0.3) + 0.5,"
      " ((int)(t.w * 10) / 3) * 0.1); }";
  expectUniform("ps_2_0 smoothstep, fmod and integer division", in, V4{0.2593f, 0.2f, 0.4f, 0.2f});
  in.ps =
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { float s, c; sincos(t.x * 6, s, c);\n"
      " return float4(sin(t.y * 3), cos(-t.z * 10), s, c) * 0.5 + 0.5; }";
  expectUniform("ps_2_0 sin, cos and sincos", in,
                V4{std::sin(kT0.y * 3) * 0.5f + 0.5f, std::cos(kT0.z * 10) * 0.5f + 0.5f,
                   std::sin(kT0.x * 6) * 0.5f + 0.5f, std::cos(kT0.x * 6) * 0.5f + 0.5f});
  {
    DrawInput vs = in;
    vs.vs =
        "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
        "VO main(float4 p : POSITION, float4 t : TEXCOORD0) { VO o; o.P = p;"
        " o.T0 = float4(sin(t.y * 3), cos(-t.z * 10), sin(t.x * 6), cos(t.x * 6)) * 0.5 + 0.5; return o; }";
    vs.ps = kPassPs;
    expectUniform("vs_1_1 sin and cos", vs,
                  V4{std::sin(kT0.y * 3) * 0.5f + 0.5f, std::cos(kT0.z * 10) * 0.5f + 0.5f,
                     std::sin(kT0.x * 6) * 0.5f + 0.5f, std::cos(kT0.x * 6) * 0.5f + 0.5f});
  }
  in.ps =
      "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
      " return float4(tan(t.x), acos(t.y - 0.5) * 0.3, asin(t.z) * 0.5, 1); }";
  expectUniform("ps_2_0 tan, acos and asin", in,
                V4{std::tan(kT0.x), std::acos(kT0.y - 0.5f) * 0.3f, std::asin(kT0.z) * 0.5f, 1});
  in.ps = "float4x4 A; float4x4 B; float4 main(float4 t : TEXCOORD0) : COLOR0 { return mul(mul(A, B), t); }";
  in.psConstants["A"] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 0.5f}};
  in.psConstants["B"] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};  // columns: x and y swap
  expectUniform("ps_2_0 product of two matrices", in, V4{kT0.y * 0.5f, kT0.x * 0.5f, kT0.z * 0.5f, kT0.w * 0.5f});
  in.psConstants.clear();
  in.ps = "float4 main(float4 t[2] : TEXCOORD0) : COLOR0 { return t[1] * 0.5 + t[0] * 0.25; }";
  expectUniform("ps_2_0 array of inputs", in,
                V4{kT1.x * 0.5f + kT0.x * 0.25f, kT1.y * 0.5f + kT0.y * 0.25f, kT1.z * 0.5f + kT0.z * 0.25f,
                   kT1.w * 0.5f + kT0.w * 0.25f});
  // A uniform written inside the entry is a local copy initialised from the constant; a `for`
  // variable read after its loop keeps its last value (the second loop's: 2).
  in.psConstants["K"] = {{0.1f, 0.2f, 0.3f, 0.4f}};
  in.ps = "float4 K; float4 main(float4 t : TEXCOORD0) : COLOR0 { K.xy *= 2; K += t * 0.5; return K; }";
  expectUniform("ps_2_0 write to a global", in,
                V4{0.2f + kT0.x * 0.5f, 0.4f + kT0.y * 0.5f, 0.3f + kT0.z * 0.5f, 0.4f + kT0.w * 0.5f});
  in.psConstants.clear();
  // Uniform parameters of the entry: an array read in a loop; a parameter that shadows a global
  // inside the entry (and is written there) while a helper reads the global; an array read by a
  // computed index in a vertex program. Each is set by its table name, "$" + the parameter's.
  in.ps =
      "float4 main(float4 t : TEXCOORD0, uniform float4 w[3]) : COLOR0 { float4 c = 0;\n"
      " for (int i = 0; i < 3; i++) c += w[i] * t; return c; }";
  in.psConstants["$w"] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.2f, 0.2f, 0.2f, 0.2f}, {0.3f, 0.1f, 0, 0.1f}};
  expectUniform("ps_2_0 uniform array parameter read in a loop", in,
                V4{kT0.x * 0.6f, kT0.y * 0.5f, kT0.z * 0.5f, kT0.w * 0.7f});
  in.ps =
      "float4 tint; float4 base() { return tint; }\n"
      "float4 main(float4 t : TEXCOORD0, uniform float4 tint) : COLOR0 { tint.w = 0.5; return base() + tint * t; }";
  in.psConstants = {{"tint", {{0.1f, 0.1f, 0.1f, 0.1f}}}, {"$tint", {{0.5f, 0.25f, 0.5f, 1}}}};
  expectUniform("ps_2_0 uniform parameter shadowing a global", in,
                V4{0.1f + kT0.x * 0.5f, 0.1f + kT0.y * 0.25f, 0.1f + kT0.z * 0.5f, 0.1f + kT0.w * 0.5f});
  in.psConstants.clear();
  {
    DrawInput vs = in;
    vs.vs =
        "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
        "VO main(float4 p : POSITION, float4 i : BLENDINDICES, uniform float4 arr[4]) { VO o; o.P = p;"
        " o.T0 = arr[(int)i.x]; return o; }";
    vs.ps = kPassPs;
    vs.vertex.idx[0] = 2;
    vs.vsConstants["$arr"] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0.25f, 0.5f, 0.75f, 1}, {0, 0, 1, 1}};
    expectUniform("vs_1_1 uniform array parameter read by a computed index", vs, V4{0.25f, 0.5f, 0.75f, 1});
    // An array of structs: each member from a register of its own, element after element (w[0]
    // in c0-c2, w[1] in c3-c5), set as one constant; w[1] picked by a computed index.
    vs.vs =
        "struct L { float s; float3 dir; float4 col; }; L w[2]; struct VO { float4 P : POSITION; float4 T0 : "
        "TEXCOORD0; };\n"
        "VO main(float4 p : POSITION, float4 i : BLENDINDICES) { VO o; o.P = p;"
        " o.T0 = w[(int)i.x].col * w[1].s + float4(w[0].dir, 0); return o; }";
    vs.vertex.idx[0] = 1;
    vs.vsConstants["w"] = {{0.9f, 0, 0, 0}, {0.1f, 0.2f, 0.3f, 0.9f}, {1, 1, 1, 1}, {0.5f, 0, 0, 0},
                           {1, 1, 1, 1},    {0.2f, 0.4f, 0.6f, 1}};
    expectUniform("vs_1_1 array of struct constants read by a computed index", vs, V4{0.2f, 0.4f, 0.6f, 0.5f});
  }
  in.ps =
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { float4 a = 0;\n"
      " for (int i = 0; i < 3; i++) a += t * 0.1;\n for (int i = 0; i < 2; i++) { a += t * 0.1; }\n"
      " return a * (i * 0.5); }";
  expectUniform("ps_2_0 for variable used after its loop", in, kT0 * 0.5f);
  in.ps = "float4 main(float4 t : TEXCOORD0) : COLOR0 { clip(t.xyz - 0.1); return t; }";
  expectUniform("ps_2_0 clip that keeps the pixel", in, kT0);
  in.ps = "float4 main(float4 t : TEXCOORD0) : COLOR0 { clip(t.xyz - 0.5); return t; }";
  expectUniform("ps_2_0 clip that discards the pixel", in, V4{0, 0, 0, 0});
  // ps_1_4: texkill of a first-phase temporary and of t0 itself.
  in.psProfile = "ps_1_4";
  for (const char* offset : {"0.1", "0.5"}) {
    in.ps =
        std::string("float4 main(float3 t : TEXCOORD0) : COLOR0 { clip(t - ") + offset + "); return float4(t, 1); }";
    expectUniform(std::string("ps_1_4 clip of a computed value, offset ") + offset, in,
                  offset[2] == '1' ? V4{kT0.x, kT0.y, kT0.z, 1} : V4{0, 0, 0, 0});
  }
  in.ps = "float4 main(float3 t : TEXCOORD0) : COLOR0 { clip(t); return float4(t, 1); }";
  expectUniform("ps_1_4 clip of a texture coordinate", in, V4{kT0.x, kT0.y, kT0.z, 1});
  in.psProfile = "ps_2_0";
  // Nested selections with assignments in one branch (t0 = kT0: the outer test holds, P.x = 0.9).
  in.psConstants["P"] = {{0.9f, 0.25f, 0.5f, 0.75f}};
  for (const char* outer : {"t.x < 0.5", "t.w < 0.5"}) {
    in.ps = std::string("float4 P; float4 main(float4 t : TEXCOORD0) : COLOR0 { float4 d = t;\n if (") + outer +
            ") { d *= 0.5; if (t.y < P.x) d.y = 1; else d.z = 0.25; } else d = P; return d; }";
    const bool taken = std::string(outer) == "t.x < 0.5";
    expectUniform(std::string("ps_2_0 flattened selections, ") + outer, in,
                  taken ? V4{kT0.x * 0.5f, 1, kT0.z * 0.5f, kT0.w * 0.5f} : V4{0.9f, 0.25f, 0.5f, 0.75f});
  }
  // A conditional between two constant structs picks each member of one.
  in.psConstants = {{"s1", {{0.2f, 0.4f, 0.6f, 0.8f}, {0.5f, 0, 0, 0}}},
                    {"s2", {{0.8f, 0.6f, 0.4f, 0.2f}, {0.25f, 0, 0, 0}}}};
  for (const char* test : {"t.x < 0.5", "t.w < 0.5"}) {
    in.ps = std::string("struct S { float4 a; float b; }; S s1; S s2;\n") +
            "float4 main(float4 t : TEXCOORD0) : COLOR0 { S x = " + test + " ? s1 : s2; return x.a * x.b; }";
    const bool taken = std::string(test) == "t.x < 0.5";
    expectUniform(std::string("ps_2_0 conditional between constant structs, ") + test, in,
                  taken ? V4{0.1f, 0.2f, 0.3f, 0.4f} : V4{0.2f, 0.15f, 0.1f, 0.05f});
  }
}

// ---------------------------------------------------------------- early returns and matrix orders

// TEXCOORD0 = the position mapped to [0, 1]: x grows to the right, y upwards; pixel column i has
// x = (i + 0.5) / 16.
const char* const kPositionVs =
    "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
    "VO main(float4 p : POSITION) { VO o; o.P = p; o.T0 = p * 0.5 + 0.5; return o; }\n";

struct PixelCheck {
  const char* where;
  int x, y;
  V4 expected;
};

// One draw, the pixels at several places.
void expectPixels(const std::string& name, const DrawInput& in, const std::vector<PixelCheck>& checks) {
  std::string error;
  const std::vector<DWORD> p = draw(in, error);
  if (p.empty()) {
    report(false, name, error);
    return;
  }
  for (const PixelCheck& c : checks) {
    const V4 got = pixelAt(p, c.x, c.y);
    report(closeTo(got, c.expected), name + ", " + c.where, "got " + show(got) + " expected " + show(c.expected));
  }
}

// Selections whose arms return are flattened: each side of the branch draws its own arm's value,
// and a kill after an early return happens only on the path that does not return. Loops that
// return or clip inside are unrolled.
void runEarlyReturns() {
  const V4 first{0.1f, 0.2f, 0.3f, 0.4f}, second{0.9f, 0.8f, 0.7f, 0.6f};
  DrawInput in;
  in.vs = kPositionVs;
  in.vertex = defaultVertex();
  for (const char* profile : {"ps_2_0", "ps_1_4"}) {
    in.psProfile = profile;
    in.ps =
        "float4 main(float2 pos : TEXCOORD0) : COLOR { if (pos.x > 0.3) return float4(0.1, 0.2, 0.3, 0.4);"
        " else return float4(0.9, 0.8, 0.7, 0.6); }";
    expectPixels(
        std::string(profile) + " both arms return", in,
        {{"x 0.16", 2, 8, second}, {"x 0.28", 4, 8, second}, {"x 0.34", 5, 8, first}, {"x 0.84", 13, 8, first}});
    in.ps =
        "float4 f(float2 p) { if (p.x > 0.3) return float4(0.1, 0.2, 0.3, 0.4); return float4(0.9, 0.8, 0.7, 0.6); }\n"
        "float4 main(float2 pos : TEXCOORD0) : COLOR { return f(pos).wzyx; }";
    expectPixels(std::string(profile) + " early return in a helper", in,
                 {{"x 0.16", 2, 8, V4{0.6f, 0.7f, 0.8f, 0.9f}}, {"x 0.84", 13, 8, V4{0.4f, 0.3f, 0.2f, 0.1f}}});
  }
  // Right half: returned before the clip; left half: clipped where y < 0.5 (the target is cleared
  // to 0), drawn above.
  in.psProfile = "ps_2_0";
  in.ps =
      "float4 main(float4 t : TEXCOORD0) : COLOR { if (t.x > 0.5) return float4(0.2, 0.4, 0.6, 0.8);"
      " clip(t.y - 0.5); return 0.9; }";
  const V4 returned{0.2f, 0.4f, 0.6f, 0.8f};
  expectPixels("ps_2_0 clip after an early return", in,
               {{"right, bottom", 13, 13, returned},
                {"right, top", 13, 2, returned},
                {"left, top", 2, 2, V4{0.9f, 0.9f, 0.9f, 0.9f}},
                {"left, bottom", 2, 13, V4{0, 0, 0, 0}}});
  // A loop returning at the first iteration whose test holds; a loop that clips at each iteration
  // (x < 0.4 is clipped by the third).
  in.ps =
      "float4 main(float4 t : TEXCOORD0) : COLOR { for (int i = 0; i < 4; i++) {"
      " if (t.x < 0.25 * (i + 1)) return float4(i * 0.25, 0.5, 0.5, 1); } return 0; }";
  expectPixels("ps_2_0 return inside a loop", in,
               {{"x 0.16", 2, 8, V4{0, 0.5f, 0.5f, 1}},
                {"x 0.34", 5, 8, V4{0.25f, 0.5f, 0.5f, 1}},
                {"x 0.59", 9, 8, V4{0.5f, 0.5f, 0.5f, 1}},
                {"x 0.84", 13, 8, V4{0.75f, 0.5f, 0.5f, 1}}});
  // A do/while returning at the first of its 3 iterations k where x + 0.25 (k + 1) > 0.9, with
  // (x + 0.25 (k + 1), 0.25 (k + 1), 0.25 (k + 1), 1 + 0.25 (k + 1)) / 2; green where none does
  // (pixel column c reads x = c / 16, so x + 0.25 (k + 1) is 1.0625 wherever it returns).
  in.ps =
      "float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = float4(t.x, 0, 0, 1); int i = 0;"
      " do { r = r + 0.25; if (r.x > 0.9) return r * 0.5; i++; } while (i < 3); return float4(0, 1, 0, 1); }";
  expectPixels("ps_2_0 return inside a do/while loop", in,
               {{"x 0.06, no return", 1, 8, V4{0, 1, 0, 1}},
                {"x 0.31, third iteration", 5, 8, V4{0.531f, 0.375f, 0.375f, 0.875f}},
                {"x 0.56, second iteration", 9, 8, V4{0.531f, 0.25f, 0.25f, 0.75f}},
                {"x 0.81, first iteration", 13, 8, V4{0.531f, 0.125f, 0.125f, 0.625f}}});
  in.ps =
      "float4 main(float4 t : TEXCOORD0) : COLOR { float4 c = 0;"
      " for (int i = 0; i < 3; i++) { clip(t.x - 0.2 * i); c += 0.25; } return c; }";
  expectPixels("ps_2_0 clip inside a loop", in,
               {{"x 0.16", 2, 8, V4{0, 0, 0, 0}},
                {"x 0.34", 5, 8, V4{0, 0, 0, 0}},
                {"x 0.84", 13, 8, V4{0.75f, 0.75f, 0.75f, 0.75f}}});
  // A vertex program returning early: drawn with the attribute on each side of the test.
  in.vs =
      "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
      "VO main(float4 p : POSITION, float4 t : TEXCOORD0) { VO o; o.P = p; o.T0 = float4(0.9, 0.8, 0.7, 0.6);\n"
      " if (t.x > 0.3) { o.T0 = float4(0.1, 0.2, 0.3, 0.4); return o; } o.T0.x = t.x; return o; }";
  in.ps = kPassPs;
  for (float x : {0.2f, 0.8f}) {
    in.vertex.tc0[0] = x;
    expectUniform("vs_1_1 early return, x " + std::to_string(x).substr(0, 3), in,
                  x > 0.3f ? first : V4{x, 0.8f, 0.7f, 0.6f});
  }
}

// A matrix's order from its typedef or from a pragma that follows another one: the registers are
// set as a script sets them by the table (a row-major matrix's row r in register r), with a
// matrix that is not symmetric, so that a transposed read shows.
void runMatrixOrders() {
  DrawInput in;
  in.vs = kPassVs;
  in.ps = kPassPs;
  in.vertex = defaultVertex();
  const V4 t = kT0;
  const V4 rowMajorProduct{0.1f * t.x + 0.2f * t.y, 0.3f * t.x + 0.4f * t.y, 0.1f, 0.2f};
  in.psConstants["m"] = {{0.1f, 0.2f, 0, 0}, {0.3f, 0.4f, 0, 0}};
  in.ps =
      "typedef row_major float2x2 RM; RM m;\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { return float4(mul(m, t.xy), m[0]); }";
  expectUniform("ps_2_0 matrix typedef'd row_major", in, rowMajorProduct);
  // a: column-major, column c in register c (a[1] = (0.5, 0.7)).
  in.psConstants["a"] = {{0.25f, 0.5f, 0, 0}, {0.75f, 0.7f, 0, 0}};
  in.ps =
      "#pragma pack_matrix(column_major)\nfloat2x2 a;\n#pragma pack_matrix(row_major)\nfloat2x2 m;\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { return float4(mul(m, t.xy), a[1]); }";
  expectUniform("ps_2_0 matrix after a second pack_matrix pragma", in,
                V4{rowMajorProduct.x, rowMajorProduct.y, 0.5f, 0.7f});
  // An order pushed and popped: a is column-major again (a[0] = (0.25, 0.75)).
  in.ps =
      "#pragma pack_matrix(push, row_major)\nfloat2x2 m;\n#pragma pack_matrix(pop)\nfloat2x2 a;\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { return float4(m[1], a[0]); }";
  expectUniform("ps_2_0 matrix order pushed and popped", in, V4{0.3f, 0.4f, 0.25f, 0.75f});
  in.psConstants.clear();
  in.ps = kPassPs;
  in.vs =
      "typedef row_major float4x4 RM; RM M; struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
      "VO main(float4 p : POSITION, float4 t0 : TEXCOORD0) { VO o; o.P = p; o.T0 = mul(M, t0); return o; }";
  in.vsConstants["M"] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 0.5f}};
  expectUniform("vs_1_1 matrix typedef'd row_major", in, V4{t.y, t.z, t.x, t.w * 0.5f});
}

// An integer or bool value cast to a matrix gives the value in every element (the front end
// folded such a cast of a constant from memory it never wrote); integer and bool matrices.
void runMatrixCasts() {
  DrawInput in;
  in.vs = kPassVs;
  in.vertex = defaultVertex();
  in.psConstants["c"] = {{1, 0, 0, 0}};
  struct Case {
    const char* body;  // of the pixel program's main, reading float4 t = kT0
    V4 expected;
    bool ps14;  // drawn at ps_1_4 too
  };
  const Case cases[] = {
      {"float4x4 m = (float4x4)1; return m[3];", V4{1, 1, 1, 1}, true},
      {"float2x2 m = (float2x2)1 * t.x; return float4(m[0], m[1]);", V4{0.2f, 0.2f, 0.2f, 0.2f}, true},
      {"int2x2 m = (int2x2)(3); return float4(m[0], m[1]) * 0.25;", V4{0.75f, 0.75f, 0.75f, 0.75f}, false},
      {"int k = 1; bool b = t.x > 0.1; float2x2 m = (float2x2)k * 0.5 + (float2x2)b * 0.25;"
       " return float4(m[0], m[1]);",
       V4{0.75f, 0.75f, 0.75f, 0.75f}, false},
      {"float3x3 m = c > 0 ? (float3x3)1 : (float3x3)0.5; return float4(m[2], m[0].x) * t;", kT0, false},
      {"float3x3 a = (float3x3)7; float2x2 b = (float2x2)3; return float4(a[1].xy, b[1]) / 10;",
       V4{0.7f, 0.7f, 0.3f, 0.3f}, false},
      // A bool matrix holds 1 where its value is not 0; matrix arrays take a flat list row by row.
      {"bool2x2 b = float2x2(t.x, 0, t.y, 0); return float4(b[0], b[1]);", V4{1, 0, 1, 0}, false},
      {"int3x2 can[2] = {14, 15, 16, 71, 18, 19, 55, 63, 96, 96, 97, 13}; return float4(can[1][2], can[0][1]) / 100;",
       V4{0.97f, 0.13f, 0.16f, 0.71f}, false},
      // A quotient of integer matrices truncates towards zero, by another or by an integer, `/=`
      // too; by a float it keeps its fraction.
      {"int2x2 a = int2x2(7, 9, -7, 5) + (int2x2)(t.x * 0); int2x2 c = a / 2; int2x2 d = a;"
       " d /= int2x2(2, 2, 2, 2); float2x2 f = a / 2.0; return float4(c[0].x, d[1].x, f[0].x, c[1].y) / 10 + 0.5;",
       V4{0.8f, 0.2f, 0.85f, 0.7f}, false},
  };
  for (const Case& c : cases) {
    in.ps = std::string("float c; float4 main(float4 t : TEXCOORD0) : COLOR { ") + c.body + " }";
    for (const char* profile : {"ps_2_0", "ps_1_4"}) {
      if (!c.ps14 && std::string(profile) == "ps_1_4") continue;
      in.psProfile = profile;
      expectUniform(std::string(profile) + " " + c.body, in, c.expected);
    }
  }
  in.psProfile = "ps_2_0";
  in.ps = kPassPs;
  // sum(kT0) = 2 in every component.
  in.vs =
      "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
      "VO main(float4 p : POSITION, float4 t0 : TEXCOORD0) { VO o; o.P = p;"
      " o.T0 = mul(t0, (float4x4)1) * 0.25; return o; }";
  expectUniform("vs_1_1 mul(t0, (float4x4)1)", in, V4{0.5f, 0.5f, 0.5f, 0.5f});
  in.vs =
      "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
      "VO main(float4 p : POSITION) { VO o; o.P = p; float4x4 m = (float4x4)1; o.T0 = m[3] * 0.5; return o; }";
  expectUniform("vs_1_1 (float4x4)1 row 3", in, V4{0.5f, 0.5f, 0.5f, 0.5f});
}

// Integer values: `int / int` truncates towards zero, a quotient with a float operand (a float
// variable or literal, or a value cast or constructed to a float type) keeps its fraction, and a
// value stored into (or cast to) an integer type loses its fraction, for scalars, vectors and
// integer matrices alike. Every program is drawn with its inputs k = (7, 2, -7, 0.25) and
// m = ((0.25, -0.25), (0.35, -0.35)) set at run time, then as static constants the front end folds.
void runIntegerValues() {
  struct Case {
    const char* body;  // of the pixel program's main
    V4 expected;
  };
  const Case cases[] = {
      // A value cast to a float divides as a float: 3.5.
      {"int i = (int)k.x; int n = (int)k.y;"
       " return float4(i / (float)n, (float)i / n, float(i) / float(n), i / float(n)) / 10 + 0.5;",
       V4{0.85f, 0.85f, 0.85f, 0.85f}},
      {"int2 iv = int2(k.x, k.z); int j = (int)k.y; float2 q = (float2)iv / 2;"
       " return float4(q, ((float)iv.x + (float)j) / 2, (float)(iv.x + j) / 2) / 10 + 0.5;",
       V4{0.85f, 0.15f, 0.95f, 0.95f}},
      {"float s = 0; int c = 0; for (int i = 0; i < 4; i++) { s += (float)i / 4; c += i / 2; }"
       " return float4(s / 2, c / 10.0, k.w, 1);",
       V4{0.75f, 0.2f, 0.25f, 1}},
      // Integers divide as integers; a float literal makes the quotient a float one.
      {"int i = (int)k.x; uint u = (uint)k.x; int2 v = int2(k.x, k.z); return float4(i / 2, u / 2, v / 2) / 10 + 0.5;",
       V4{0.8f, 0.8f, 0.8f, 0.2f}},
      {"int i = (int)k.x; return float4(i / 2.0, 2.0 * i / 4, (i + 0.0) / 2, (i * 1) / 2) / 10 + 0.5;",
       V4{0.85f, 0.85f, 0.85f, 0.8f}},
      {"int i = (int)k.x; int j = (int)k.y; return float4((i + j) / 2, -i / j, (i - 2 * j) / j, i / -j) / 10 + 0.5;",
       V4{0.9f, 0.2f, 0.6f, 0.2f}},
      // Stores into integers drop the fraction towards zero.
      {"return float4((int)(k.x / 2), int(-k.x / 2), (int2)(k.xz / 2)) / 10 + 0.5;", V4{0.8f, 0.2f, 0.8f, 0.2f}},
      {"int4 v = float4(m[0], m[1]) * 10; return float4(v) / 10 + 0.5;", V4{0.7f, 0.3f, 0.8f, 0.2f}},
      {"int2x2 c = m * 10; return float4(c[0], c[1]) / 10 + 0.5;", V4{0.7f, 0.3f, 0.8f, 0.2f}},
      {"int2x2 c; c = m * 10; int2x2 d = (int2x2)(m * 10); return float4(c[0].y, c[1].x, d[0].x, d[1].y) / 10 + 0.5;",
       V4{0.3f, 0.8f, 0.7f, 0.2f}},
      {"int3x3 c = k.x / 2; uint2x2 u = k.w * 10; return float4(c[2][1], c[0][0], u[1]) / 10 + 0.5;",
       V4{0.8f, 0.8f, 0.7f, 0.7f}},
      {"int2x2 a = int2x2(k.x, 9, k.z, 5); a[0] += 0.5; a[1] -= 0.25; int2x2 b = a; b /= 2.0; int2x2 e = a; e *= 0.5;"
       " return float4(a[0].x, a[1].x, b[1].y, e[0].y) / 20 + 0.5;",
       V4{0.85f, 0.15f, 0.6f, 0.7f}},
      // Quotients of integer matrices truncate in every form; cast to a float matrix they do not.
      {"int2x2 a = int2x2(k.x, 9, k.z, 5); int2x2 b = int2x2(2, 2, 2, 2); int2x2 one = int2x2(1, 1, 0, 1);"
       " int2x2 q = (a / b) / 2; int2x2 p = mul(a, one) / 4; return float4(q[0], p[1]) / 10 + 0.5;",
       V4{0.6f, 0.7f, 0.4f, 0.5f}},
      {"int2x2 a = int2x2(k.x, 9, k.z, 5); int2x2 p = (a * 3) / 2; int2x2 q = (a + 1) / 4 - a / -2;"
       " return float4(p[0], q[1]) / 40 + 0.5;",
       V4{0.75f, 0.825f, 0.4f, 0.575f}},
      {"S s; s.a = int2x2(k.x, k.z, 5, -5); s.f = k.w; s.a /= 2; return float4(s.a[0], s.a[1]) / 10 + 0.5;",
       V4{0.8f, 0.2f, 0.7f, 0.3f}},
      {"uint2x2 u = uint2x2(k.x, 9, 3, 5) / 2; return float4(u[0], u[1]) / 10 + 0.5;", V4{0.8f, 0.9f, 0.6f, 0.7f}},
      // Matrices of one row or one column hold integers as the others do.
      {"int2x1 b = int2x1(7, -7) / 2; int1x1 a = int1x1(k.x) / 2; int1x2 c = int1x2(k.x, k.z) / (int)k.y;"
       " return float4(b[0][0], a, c[0][1], b[1][0]) / 10 + 0.5;",
       V4{0.8f, 0.8f, 0.2f, 0.2f}},
      {"int2x1 b = int2x1(k.x * 0.5, k.z * 0.5); int1x3 d = k.xzw; float2 f = b / 2;"
       " return float4(f / 2, abs(d._11 / 4) - 1.5, (float)b[0][0] / 2) / 10 + 0.5;",
       V4{0.55f, 0.45f, 0.45f, 0.65f}},
      {"int2x2 a = int2x2(k.x, 9, k.z, 5); return float4(((float2x2)a / 2)[0], (a / 2.0)[1]) / 10 + 0.5;",
       V4{0.85f, 0.95f, 0.15f, 0.75f}},
      {"int2x2 a = int2x2(k.x, 9, k.z, 5); return float4((float)a[0][0] / 2, float2x2(a)[1] / 2, a[1][1] / 2) / 10 + "
       "0.5;",
       V4{0.85f, 0.15f, 0.75f, 0.7f}},
      // A bool matrix made by a constructor or a cast inside an expression holds 1 where the value
      // is not 0, one row or one column wide too; the cast applies to the unary expression after it.
      {"uint3x2 v = bool3x2(m[0], float2(0, k.z), k.w, 0); return float4(v[0][0], v[0][1], v[1][0], v[2][1]);",
       V4{1, 1, 0, 0}},
      {"half2x2 h = (half2x2)bool2x2(float2(0.875, -0.625), k.yw * 0); return float4(h._m00, h._m01, h._m10, h._m11);",
       V4{1, 1, 0, 0}},
      // A bool matrix times an int is a matrix of ints: its quotient by 4 truncates, by 4.0 it does not.
      {"float2x2 g = (bool2x2)m * 3 / 4; float2x2 h = (bool2x2)m * 3 / 4.0; float2x2 z = (bool2x2)(m - m) +"
       " (bool2x2)k.w * 0.5; return float4(g[0].x, h[0].y, z[1]);",
       V4{0, 0.75f, 0.5f, 0.5f}},
      {"float1x2 v = bool1x2(0.0, -1.0h); bool2x1 w = bool2x1(0.0, k.z); float1x3 x = (bool1x3)k.xwy;"
       " return float4(v._m00, v._m01, w._m10 * x._m01, w._m00);",
       V4{0, 1, 1, 0}},
      {"float3x3 f = (uint3x3)0.125 + (uint3x3)(k.x / 2); return float4(f[0][0], f[2][2], ((uint2x2)(k.w * 6))[1]) / "
       "4;",
       V4{0.75f, 0.75f, 0.25f, 0.25f}},
  };
  const char* const inputs[][2] = {
      {"run time", "float4 k; float2x2 m;\n"},
      {"constant",
       "static const float4 k = float4(7, 2, -7, 0.25);\n"
       "static const float2x2 m = float2x2(0.25, -0.25, 0.35, -0.35);\n"},
  };
  DrawInput in;
  in.vs = kPassVs;
  in.vertex = defaultVertex();
  in.psConstants["k"] = {{7, 2, -7, 0.25f}};
  in.psConstants["m"] = {{0.25f, 0.35f, 0, 0}, {-0.25f, -0.35f, 0, 0}};  // column-major: a column a register
  for (const auto& input : inputs)
    for (const Case& c : cases) {
      in.ps = std::string(input[1]) + "struct S { int2x2 a; float f; };\n" +
              "float4 main(float4 t : TEXCOORD0) : COLOR { " + c.body + " }";
      expectUniform(std::string("ps_2_0 integers (") + input[0] + ") " + c.body, in, c.expected);
    }
}

// The determinant of a matrix given by its rows (Laplace expansion along the first row).
float determinantOf(const std::vector<std::vector<float>>& m) {
  if (m.size() == 1) return m[0][0];
  float sum = 0;
  for (size_t c = 0; c < m.size(); ++c) {
    std::vector<std::vector<float>> minor;
    for (size_t r = 1; r < m.size(); ++r) {
      minor.emplace_back();
      for (size_t k = 0; k < m.size(); ++k)
        if (k != c) minor.back().push_back(m[r][k]);
    }
    sum += (c % 2 ? -1.f : 1.f) * m[0][c] * determinantOf(minor);
  }
  return sum;
}

// determinant of 4x4 and 3x3 constants and of 2x2 and 3x3 matrices built from the input, in a
// pixel and a vertex program. The matrices are not symmetric, so a minor paired with the wrong
// complement shows; a matrix and its transpose have the same determinant, so the constants'
// order in their registers does not change the value.
void runDeterminants() {
  const std::vector<std::vector<float>> m = {
      {0.5f, 0.1f, 0.2f, 0.3f}, {0.2f, 0.6f, 0.1f, 0.4f}, {0.3f, 0.2f, 0.7f, 0.1f}, {0.1f, 0.3f, 0.2f, 0.8f}};
  const std::vector<std::vector<float>> n = {{0.9f, 0.2f, 0.1f}, {0.3f, 0.8f, 0.4f}, {0.2f, 0.5f, 0.7f}};
  const V4 t = kT0;
  const float inputs2 = determinantOf({{t.x, t.y}, {t.z, t.w}});
  const float inputs3 = determinantOf({{t.x, t.y, t.z}, {t.y, t.z, t.w}, {t.z, t.w, t.x}});
  const V4 expected{determinantOf(m) * 2 + 0.5f, determinantOf(n) + 0.25f, inputs2 * 4 + 0.5f, inputs3 * 8 + 0.5f};
  const std::string expression =
      "float4(determinant(M) * 2, determinant(N) - 0.25, determinant(float2x2(t.x, t.y, t.z, t.w)) * 4,"
      " determinant(float3x3(t.xyz, t.yzw, t.zwx)) * 8) + 0.5";
  TConstants constants;
  constants["M"] = {{m[0][0], m[0][1], m[0][2], m[0][3]},
                    {m[1][0], m[1][1], m[1][2], m[1][3]},
                    {m[2][0], m[2][1], m[2][2], m[2][3]},
                    {m[3][0], m[3][1], m[3][2], m[3][3]}};
  constants["N"] = {{n[0][0], n[0][1], n[0][2], 0}, {n[1][0], n[1][1], n[1][2], 0}, {n[2][0], n[2][1], n[2][2], 0}};
  DrawInput in;
  in.vertex = defaultVertex();
  in.vs = kPassVs;
  in.ps = "float4x4 M; float3x3 N; float4 main(float4 t : TEXCOORD0) : COLOR { return " + expression + "; }";
  in.psConstants = constants;
  expectUniform("ps_2_0 determinant of 4x4, 3x3 and 2x2 matrices", in, expected);
  in.ps = kPassPs;
  in.psConstants.clear();
  in.vs =
      "float4x4 M; float3x3 N; struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
      "VO main(float4 p : POSITION, float4 t : TEXCOORD0) { VO o; o.P = p; o.T0 = " +
      expression + "; return o; }";
  in.vsConstants = constants;
  expectUniform("vs_1_1 determinant of 4x4, 3x3 and 2x2 matrices", in, expected);
}

// `*` between two matrices multiplies element by element, for every shape and at both stages;
// an element of a matrix is written alone, one-wide matrices are cast from scalars, and a bool
// matrix holds 1 where a row or an array element given to it is not 0.
void runMatrixElements() {
  const V4 t{0.25f, 0.4f, 0.5f, 0.75f};
  const V4 n{0.5f, 0.5f, 0.1f, 0.9f};
  auto product = [](V4 a, V4 b) { return V4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; };
  auto drawn = [](V4 v) { return V4{v.x * 0.5f + 0.5f, v.y * 0.5f + 0.5f, v.z * 0.5f + 0.5f, v.w * 0.5f + 0.5f}; };
  const V4 mt{t.x, -t.y, t.z, t.w};  // float2x2 m = float2x2(t.x, -t.y, t.z, t.w), row after row
  DrawInput in;
  in.vs = kPassVs;
  in.vertex = defaultVertex();
  std::copy(&t.x, &t.x + 4, in.vertex.tc0);
  in.psConstants["a"] = {{t.x, t.y, 0, 0}, {t.z, t.w, 0, 0}};
  in.psConstants["b"] = {{n.x, n.y, 0, 0}, {n.z, n.w, 0, 0}};
  struct Case {
    std::string body;  // of `float4 value(float4 t)`, drawn as value * 0.5 + 0.5 so that negative values show
    V4 expected;       // the value
  };
  const std::string mn = "float2x2 m = float2x2(t.x, -t.y, t.z, t.w); float2x2 n = float2x2(0.5, 0.5, 0.1, 0.9); ";
  const Case cases[] = {
      {mn + "float2x2 r = m * n; return float4(r[0], r[1]);", product(mt, n)},  // (0.125, -0.2, 0.05, 0.675)
      {mn + "float2x2 r = m; r *= n; return float4(r[0], r[1]);", product(mt, n)},
      {mn + "float2x2 r = m * m; return float4(r[0], r[1]);", product(mt, mt)},
      {mn + "float2x2 r = m * n + 0.0 * m; return float4(r[0], r[1]);", product(mt, n)},
      // Operands the text alone cannot tell are matrices: a negation, a typedef of the function's
      // own, a macro.
      {mn + "float2x2 r = m * -n; return float4(r[0], r[1]);", product(mt, V4{-n.x, -n.y, -n.z, -n.w})},
      {mn + "typedef float2x2 M2; M2 c = m; float2x2 r = c * n; return float4(r[0], r[1]);", product(mt, n)},
      {mn + "float2x2 r = m * NEGATED(n); r *= -1; return float4(r[0], r[1]);", product(mt, n)},
      {"float2x2 r = a * b; return float4(r[0], r[1]);", product(t, n)},
      {"float3x3 p = float3x3(t.xyz, t.yzw, t.wxy); float3x3 q = float3x3(0.5, 0.5, 0.1, 0.9, 1, 1, 1, 0.5, 2);"
       " float3x3 r = p * q; return float4(r[0].xy, r[2].yz);",
       V4{t.x * 0.5f, t.y * 0.5f, t.x * 0.5f, t.y * 2}},
      {"float2x3 p = float2x3(t.xyz, t.yzw); float2x3 q = float2x3(0.5, 0.5, 0.1, 0.9, 1, 0.5);"
       " float2x3 r = p * q; return float4(r[0].yz, r[1].xz);",
       V4{t.y * 0.5f, t.z * 0.1f, t.y * 0.9f, t.w * 0.5f}},
      {"float2x2 r = cp * cq; return float4(r[0], r[1]);", V4{0.25f, 0.5f, -0.25f, 0.5f}},
      {"float2x2 m = 0; m[0][1] = t.x; m[1] = t.zw; return float4(m[0], m[1]);", V4{0, t.x, t.z, t.w}},
      {"float1x3 p = (float1x3)0.5; float3x1 q = (float3x1)-1; float1x1 s = (float1x1)2;"
       " return float4(p._12, q._21, s._11 * 0.25, p._13 * q._31);",
       V4{0.5f, -1, 0.5f, -0.5f}},
      {"bool2x2 b = (bool2x2)0; b[0] = t.xy; b[1][1] = t.z; return float4(b[0], b[1]);", V4{1, 1, 0, 1}},
      {"bool2x2 p[2] = {float2x2(t.x, 0, t.y, 0), float2x2(0, t.z, 0, -t.w)}; return float4(p[0][0], p[1][1]);",
       V4{1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    in.ps =
        "#define NEGATED(x) -x\nrow_major float2x2 a, b;\n"
        "static const float2x2 cp = float2x2(0.5, 0.25, -1, 0.5), cq = float2x2(0.5, 2, 0.25, 1);\n"
        "float4 value(float4 t) { " +
        c.body + " }\nfloat4 main(float4 t : TEXCOORD0) : COLOR { return value(t) * 0.5 + 0.5; }";
    expectUniform("ps_2_0 " + c.body, in, drawn(c.expected));
  }
  // vs_1_1: W * V of two float4x4 constants (a column a register): (W * V)[1][j] = W[1][j] * V[1][j].
  in.ps = kPassPs;
  in.vs =
      "float4x4 W, V; struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
      "VO main(float4 p : POSITION) { VO o; o.P = p; float4x4 r = W * V; o.T0 = r[1] * 0.5 + 0.5; return o; }";
  in.vsConstants["W"] = {t, t, t, t};  // W[i][j] = t[i]
  in.vsConstants["V"] = {{n.x, n.x, n.x, n.x}, {n.y, n.y, n.y, n.y}, {n.z, n.z, n.z, n.z}, {n.w, n.w, n.w, n.w}};
  expectUniform("vs_1_1 W * V of two float4x4 constants", in, drawn(product(V4{t.y, t.y, t.y, t.y}, n)));
  in.vs =
      "float4x4 W, V; struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
      "VO main(float4 p : POSITION) { VO o; o.P = p; float4x4 r = W * -V; o.T0 = r[1] * 0.5 + 0.5; return o; }";
  expectUniform("vs_1_1 W * -V of two float4x4 constants", in,
                drawn(product(V4{t.y, t.y, t.y, t.y}, V4{-n.x, -n.y, -n.z, -n.w})));
}

// A vs_1_1 program past its 12 temporaries in the order its values were selected in, ordered again
// to hold fewer: values made from relative reads at two indices (a0 loaded with each in turn) and
// read far from where they are made, against the same arithmetic in C++.
void runOrderedForFewTemporaries() {
  DrawInput in;
  in.ps = kPassPs;
  in.vertex = defaultVertex();
  std::vector<V4> u(16);
  for (int i = 0; i < 16; ++i)
    u[size_t(i)] = {0.1f * float(i) + 0.03f, 0.37f - 0.05f * float(i), 0.21f * float(i), 0.6f};
  in.vsConstants["U"] = u;
  in.vsConstants["I"] = {{2, 5, 0, 0}};
  in.vs =
      "float4 U[16]; float4 I; struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
      "VO main(float4 p : POSITION) { VO o; o.P = p; int k = (int)I.x, j = (int)I.y;\n"
      "  float4 a0 = frac(U[k] * 3.25), a1 = frac(U[j + 1] * 2.5), a2 = frac(U[k + 2] * 1.75);\n"
      "  float4 a3 = frac(U[j + 3] * 5.5), b0 = frac(U[k + 4] * 0.75), b1 = frac(U[j + 5] * 1.5);\n"
      "  float4 b2 = frac(U[k + 6] * 2.25);\n"
      "  o.T0 = ((a0 * a1 + a2 * a3) * (b0 + b1 * b2) + U[j + 7]) * 0.1 + 0.2; return o; }";
  const auto frac = [](V4 v, float m) {
    const auto f = [m](float x) { return x * m - std::floor(x * m); };
    return V4{f(v.x), f(v.y), f(v.z), f(v.w)};
  };
  const auto times = [](V4 a, V4 b) { return V4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; };
  const V4 a0 = frac(u[2], 3.25f), a1 = frac(u[6], 2.5f), a2 = frac(u[4], 1.75f), a3 = frac(u[8], 5.5f);
  const V4 b0 = frac(u[6], 0.75f), b1 = frac(u[10], 1.5f), b2 = frac(u[8], 2.25f);
  const V4 value = times(times(a0, a1) + times(a2, a3), b0 + times(b1, b2)) + u[12];
  expectUniform("vs_1_1 values held across relative reads, ordered for fewer temporaries", in,
                value * 0.1f + V4{0.2f, 0.2f, 0.2f, 0.2f});
}

// Fifteen values held at once past vs_1_1's temporaries share registers lane by lane: fractions
// in expp's .y, each in a register of its own, scalars in .x beside them, and pairs moved to .zw.
void runValuesSharingLanes() {
  DrawInput in;
  in.ps = kPassPs;
  in.vertex = defaultVertex();
  std::vector<V4> u(16);
  for (int i = 0; i < 16; ++i) u[size_t(i)] = {0.13f + 0.07f * float(i), 0.9f - 0.05f * float(i), 0, 0};
  in.vsConstants["U"] = u;
  in.vs = HlslTestPrograms::heldValues(15, true);
  float s[15][2], sum = 1;
  for (int i = 0; i < 15; ++i) {
    const V4& v = u[size_t(i)];
    s[i][0] = i % 3 == 0 ? v.x * 3.25f - std::floor(v.x * 3.25f) : v.x * v.y + 0.25f;
    s[i][1] = i % 3 == 2 ? v.y * v.x + 0.5f : 0;
    sum += s[i][0] + s[i][1];
  }
  V4 t{0, 0, 0, 0};
  for (int i = 0; i < 15; ++i) {
    (i % 3 == 0 ? t.x : i % 3 == 1 ? t.z : t.y) += s[i][0] * (1 / sum);
    t.w += s[i][1] * (1 / sum);
  }
  expectUniform("vs_1_1 values sharing registers lane by lane", in, V4{t.x * 2, t.y * 2, t.z * 2, t.w * 2});
}

// Constants far from 1 keep their value in the assembly: 1e-20 (written 0 once, which made the
// quotient below 0), and folded or constant conditions select as the program says.
void runConstantValues() {
  DrawInput in;
  in.vs = kPassVs;
  in.vertex = defaultVertex();
  in.ps =
      "float4 main(float4 t : TEXCOORD0) : COLOR { float d = max(t.x * 0, 1e-20);"
      " return float4(1e-20 / d, d * 5e19, 1.2345678e-7 * 4e6, 1); }";
  expectUniform("ps_2_0 constants of 1e-20 and 1.2345678e-7", in, V4{1, 0.5f, 0.49382712f, 1});
  in.ps =
      "static const int N = 1 > 0 ? 2 : 3; static const float4 k = bool4(1, 0, 1, 0) ? 0.75 : float4(0, 0.25, 0, 0.5);"
      " float a[N]; float4 main(float4 t : TEXCOORD0) : COLOR { float b[1 > 0 ? 2 : 3]; b[1] = 0.5; return k + b[1] * "
      "N * 0; }";
  expectUniform("ps_2_0 constant selections", in, V4{0.75f, 0.25f, 0.75f, 0.5f});
}

// ---------------------------------------------------------------- folded and drawn operations

// An operand of a folded-and-drawn row: its HLSL type ("float4", "int", "float2x2", "float1")
// and its components, a matrix row after row.
struct Operand {
  std::string type;
  std::vector<float> values;
};

// The rows and columns of a type's shape: "float4" is 1x4, "int" 1x1, "float2x3" 2x3.
void shapeOf(const std::string& type, int& rows, int& cols) {
  const size_t digits = type.find_first_of("1234");
  rows = 1;
  cols = 1;
  if (digits == std::string::npos) return;
  if (type.size() > digits + 2 && type[digits + 1] == 'x') {
    rows = type[digits] - '0';
    cols = type[digits + 2] - '0';
  } else
    cols = type[digits] - '0';
}

// The operand as a literal of its type, which the front end folds: "float4(1, 2, 3, 4)".
std::string literalOf(const Operand& o) {
  std::string text = o.type + "(";
  for (size_t i = 0; i < o.values.size(); ++i) {
    char buf[32];
    // The shortest of %g and %.9g that reads back as the value (large integers need the second).
    std::snprintf(buf, sizeof buf, "%g", o.values[i]);
    if (std::strtof(buf, nullptr) != o.values[i]) std::snprintf(buf, sizeof buf, "%.9g", o.values[i]);
    text += i ? ", " : "";
    text += buf;
  }
  return text + ")";
}

// The operand as a constant set at run time, which nothing folds: NAME_, declared with the float
// type of the operand's shape (a matrix row_major, a row a register) and cast to its type as NAME.
std::string runTimeOperand(const char* name, const Operand& o, TConstants& constants) {
  int rows, cols;
  shapeOf(o.type, rows, cols);
  const std::string shape = rows > 1 ? std::to_string(rows) + "x" + std::to_string(cols)
                            : o.type.find_first_of("1234") == std::string::npos ? ""
                                                                                : std::to_string(cols);
  std::vector<V4>& registers = constants[std::string(name) + "_"];
  for (int r = 0; r < rows; ++r) {
    float v[4] = {0, 0, 0, 0};
    for (int c = 0; c < cols; ++c) v[c] = o.values[size_t(r * cols + c)];
    registers.push_back({v[0], v[1], v[2], v[3]});
  }
  return std::string(rows > 1 ? "row_major " : "") + "float" + shape + " " + name + "_;\n#define " + name + " ((" +
         o.type + ")" + name + "_)\n";
}

struct FoldedRow {
  Operand a, b;         // A and B
  std::string body;     // of `float4 value()`, in A and B
  V4 expected;          // the value HLSL's rules give
  std::string global;   // text before value(), which may name A and B
  bool vertex = false;  // drawn by a vs_1_1 program too (its value passed to the pixel)
  bool ps14 = false;    // drawn by a ps_1_4 program too
  bool runTime = true;  // drawn with A and B set at run time too
};

// Each row is drawn twice: with A and B literals (the front end folds the operation) and with A
// and B set at run time (the device computes it); both must give the value HLSL's rules give.
// The value is drawn as value * 0.25 + 0.5, so that values from -2 to 2 show.
void expectFoldedAndDrawn(const FoldedRow& row) {
  static const char* const kMains[][2] = {
      {"ps_2_0", "float4 main() : COLOR { return value() * 0.25 + 0.5; }\n"},
      {"ps_1_4", "float4 main() : COLOR { return value() * 0.25 + 0.5; }\n"},
      {"vs_1_1",
       "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
       "VO main(float4 p : POSITION) { VO o; o.P = p; o.T0 = value() * 0.25 + 0.5; return o; }\n"},
  };
  const V4 drawn = row.expected * 0.25f + V4{0.5f, 0.5f, 0.5f, 0.5f};
  const std::string operands = " with A = " + literalOf(row.a) + ", B = " + literalOf(row.b) + ": " + row.body;
  for (const auto& stage : kMains) {
    const bool vertex = stage[0] == std::string("vs_1_1");
    if ((vertex && !row.vertex) || (stage[0] == std::string("ps_1_4") && !row.ps14)) continue;
    const std::string program = row.global + "float4 value() { " + row.body + " }\n" + stage[1];
    DrawInput in;
    in.vs = vertex ? "" : kPassVs;
    in.ps = vertex ? kPassPs : "";
    in.psProfile = vertex ? "ps_2_0" : stage[0];
    in.vertex = defaultVertex();
    std::string& drawnBy = vertex ? in.vs : in.ps;
    drawnBy = "#define A " + literalOf(row.a) + "\n#define B " + literalOf(row.b) + "\n" + program;
    expectUniform(std::string(stage[0]) + " folded" + operands, in, drawn);
    if (!row.runTime) continue;
    TConstants& constants = vertex ? in.vsConstants : in.psConstants;
    drawnBy = runTimeOperand("A", row.a, constants) + runTimeOperand("B", row.b, constants) + program;
    expectUniform(std::string(stage[0]) + " run-time" + operands, in, drawn);
  }
}

// Comparisons per component (every operator; vectors, a vector beside a scalar on either side,
// scalars; float and int; a swizzle of the result, a selection by it); '%' and fmod with the sign
// of the dividend (x - y * trunc(x / y)), for the four sign combinations and fractional operands,
// of floats, ints and int matrices; lerp of a large weight; a float1
// beside a matrix is a scalar, in either order and assigned by an operation; products of a vector and a matrix with
// rows of zeros.
void runFoldedAndDrawn() {
  struct Comparison {
    const char* op;
    bool (*holds)(float, float);
  };
  const Comparison comparisons[] = {
      {"<", [](float x, float y) { return x < y; }},   {">", [](float x, float y) { return x > y; }},
      {"<=", [](float x, float y) { return x <= y; }}, {">=", [](float x, float y) { return x >= y; }},
      {"==", [](float x, float y) { return x == y; }}, {"!=", [](float x, float y) { return x != y; }},
  };
  const std::pair<Operand, Operand> compared[] = {
      {{"float4", {1, 2, 3, 4}}, {"float4", {2, 2, 4, 3}}},
      {{"float4", {1, 2, 3, 4}}, {"float", {2.5f}}},
      {{"float", {2.5f}}, {"float4", {1, 2, 3, 4}}},
      {{"int4", {3, -1, 0, 7}}, {"int4", {3, 2, -1, 7}}},
      {{"int4", {-2, 0, 5, 1}}, {"int", {0}}},
      {{"float", {2}}, {"float", {3}}},
      {{"int", {-2}}, {"int", {-2}}},
  };
  std::vector<FoldedRow> rows;
  for (const Comparison& c : comparisons)
    for (const auto& operands : compared) {
      const Operand &a = operands.first, &b = operands.second;
      const size_t n = std::max(a.values.size(), b.values.size());
      float v[4];
      for (size_t i = 0; i < 4; ++i)
        v[i] = c.holds(a.values[std::min(i % n, a.values.size() - 1)], b.values[std::min(i % n, b.values.size() - 1)]);
      rows.push_back({a, b, std::string("return (float4)(A ") + c.op + " B);", {v[0], v[1], v[2], v[3]}, ""});
    }
  const Operand a2{"float2", {3, 1}}, two{"float", {2}};
  rows.push_back({a2, two, "return float4((A < B).xy, (A >= B).yx);", {0, 1, 0, 1}, ""});
  // A swizzle of lanes of two comparisons of different kinds.
  rows.push_back({{"float4", {1, 2, 3, 4}},
                  {"float4", {2, 2, 4, 3}},
                  "bool4 c = A < B; bool4 d = A > 2; bool4 e = bool4(c.xy, d.zw); return (float4)e.wzyx;",
                  {1, 1, 0, 1},
                  ""});
  const Operand a4{"float4", {1, 2, 3, 4}}, b4{"float", {2.5f}};
  rows.push_back({a4, b4, "return (A > B) ? 1.0 : 0.25;", {0.25f, 0.25f, 1, 1}, ""});
  rows.push_back({a4, b4, "return K;", {0.25f, 0.25f, 1, 1}, "static const float4 K = (A > B) ? 1.0 : 0.25;\n"});
  // Comparisons of a remainder, folded to a literal condition that chooses lane by lane.
  const Operand remaindered{"float4", {2.234375f, -1.5f, 0.25f, 3}};
  rows.push_back({remaindered, b4, "return (float4)(fmod(A, 0.625) <= A * 0.5);", {1, 0, 0, 1}, ""});
  rows.push_back(
      {remaindered, b4, "return fmod(A, 0.625) <= A * 0.5 ? B * 0.25 : 0.25;", {0.625f, 0.25f, 0.25f, 0.625f}, ""});
  rows.push_back({remaindered,
                  b4,
                  "return fmod(A.x, 0.625) == 0.359375 ? A * 0.25 : B;",
                  {0.55859375f, -0.375f, 0.0625f, 0.75f},
                  ""});

  // x - y * trunc(x / y): C's fmod and its integer '%' give the same sign.
  auto remainders = [](const Operand& x, const Operand& y) {
    float v[4];
    for (size_t i = 0; i < 4; ++i) v[i] = std::fmod(x.values[i % x.values.size()], y.values[i % y.values.size()]);
    return V4{v[0], v[1], v[2], v[3]};
  };
  const std::pair<Operand, Operand> divided[] = {
      {{"float4", {7, -7, 7, -7}}, {"float4", {2, 2, -2, -2}}},
      {{"float4", {5.5f, -5.5f, 0.75f, -2.25f}}, {"float4", {2, 1.5f, -0.5f, -1}}},
      {{"float", {-7.5f}}, {"float", {2}}},
      // Floats whose remainder is 0 (a multiple of 2^73 by 2^73), where the decimal literals read
      // as doubles are not: the fold takes the floats.
      {{"float4", {3.8029518e30f, -3.8029518e30f, 3.8029518e30f, -3.8029518e30f}},
       {"float4", {9.44473297e21f, 9.44473297e21f, -9.44473297e21f, -9.44473297e21f}}},
  };
  for (const auto& operands : divided) {
    rows.push_back({operands.first, operands.second, "return A % B;", remainders(operands.first, operands.second), ""});
    rows.push_back(
        {operands.first, operands.second, "return fmod(A, B);", remainders(operands.first, operands.second), ""});
  }
  // lerp(x, y, a) is x + a (y - x): x (1 - a) + y a cancels to 0 for a large weight, where x is
  // right; an ordinary weight beside it.
  const Operand lerped{"float4", {0.75f, -1.5f, 1.25f, 0.5f}};
  rows.push_back({lerped,
                  {"float4", {3.4e25f, -2e30f, 1e20f, 4e28f}},
                  "return lerp(A, A, B);",
                  {0.75f, -1.5f, 1.25f, 0.5f},
                  "",
                  true});
  rows.push_back(
      {lerped, {"float4", {1.75f, 0.5f, -0.75f, 2}}, "return lerp(A, B, 0.25);", {1, -1, 0.75f, 0.875f}, "", true});
  // At the float limits, as computed: lerp(3.2e33, 1, 1) is 3.2e33 + (1 - 3.2e33), 0 (ps_2_0's lrp
  // drew 1).
  rows.push_back({{"float4", {3.24518554e33f, 0.75f, -2e30f, 1}},
                  {"float4", {1, 1, 1, 1}},
                  "return lerp(A, 1, B);",
                  {0, 1, 0, 1},
                  "",
                  true});
  const Operand i7{"int4", {7, -7, 7, -7}}, i2{"int4", {2, 2, -2, -2}};
  rows.push_back({i7, i2, "return A % B;", remainders(i7, i2), ""});
  const Operand m7{"int2x2", {7, -7, 7, -7}}, m2{"int2x2", {2, 2, -2, -2}};
  rows.push_back({m7, m2, "int2x2 r = A % B; return float4(r[0], r[1]);", remainders(m7, m2), ""});
  // Integer '%' and '%=' of a local (the optimiser folds those of known operands, by the rule of
  // the operation the front end writes): the four sign combinations, scalar and vector, int and
  // uint; 1 % -6 and -1 % 7 differ from the divisor-signed modulo by a whole divisor.
  const std::pair<Operand, Operand> integerDivided[] = {
      {i7, i2},
      {{"int4", {1, -1, 1, -1}}, {"int4", {-6, 7, 6, -7}}},
      {{"uint4", {7, 5, 6, 9}}, {"uint4", {2, 3, 4, 4}}},
  };
  for (const auto& operands : integerDivided) {
    const Operand &x = operands.first, &y = operands.second;
    const std::string type = x.type.substr(0, x.type.size() - 1);
    const V4 r = remainders(x, y);
    rows.push_back({x, y, x.type + " v = A; v %= B; return (float4)v;", r, ""});
    for (size_t i = 0; i < 4; ++i) {
      const Operand xi{type, {x.values[i]}}, yi{type, {y.values[i]}};
      const float ri = std::fmod(x.values[i], y.values[i]);
      rows.push_back({xi, yi, type + " v = A; v %= B; return (float4)v;", {ri, ri, ri, ri}, ""});
      rows.push_back({xi, yi, type + " v = A; return (float4)(v % B);", {ri, ri, ri, ri}, ""});
    }
  }
  // A divisor computed from the operands: dot(A, B) is -6, abs(dot(A.xyz, B.xyz)) is 10.
  const Operand d1{"int4", {2, 2, -2, 1}}, d2{"int4", {3, -4, 4, 4}};
  rows.push_back({d1, d2, "int v = 1; v %= dot(A, B); return (float4)v;", {1, 1, 1, 1}, ""});
  rows.push_back({d1, d2, "int v = -1; v %= abs(dot(A.xyz, B.xyz)); return (float4)v;", {-1, -1, -1, -1}, ""});
  // Integer quotients and remainders of large integers, against C++'s integer arithmetic: exact
  // multiples (where x * rcp(y) lands just under the quotient), 2^24 - 1 and a quotient the
  // product rounds up to the next integer, each sign; int and uint, vectors, scalars and in a
  // loop. Each row draws its result less the right one: 0 where right.
  const std::pair<Operand, Operand> largeDivided[] = {
      {{"int4", {376, -497, 664, 16577216}}, {"int4", {376, 497, -664, 3}}},
      {{"int4", {-16777215, 16577219, -664, 1}}, {"int4", {-7, -3, 83, 376}}},
      {{"uint4", {497, 16577216, 16777215, 4980}}, {"uint4", {497, 3, 5, 83}}},
  };
  auto integerRow = [](const Operand& x, const Operand& y, size_t i, bool quotient) {
    const long long a = (long long)x.values[i % x.values.size()], b = (long long)y.values[i % y.values.size()];
    return float(quotient ? a / b : a % b);
  };
  auto rightValues = [&](const Operand& x, const Operand& y, bool quotient) {
    std::string text = "float4(";
    for (size_t i = 0; i < 4; ++i) text += (i ? ", " : "") + std::to_string((long long)integerRow(x, y, i, quotient));
    return text + ")";
  };
  for (const auto& operands : largeDivided) {
    const Operand &x = operands.first, &y = operands.second;
    const std::string type = x.type.substr(0, x.type.size() - 1);
    for (const bool quotient : {true, false}) {
      const char* op = quotient ? " / " : " % ";
      rows.push_back({x,
                      y,
                      "return (float4)(A" + std::string(op) + "B) - " + rightValues(x, y, quotient) + ";",
                      {0, 0, 0, 0},
                      "",
                      true});
      for (size_t i = 0; i < 4; ++i) {
        const Operand xi{type, {x.values[i]}}, yi{type, {y.values[i]}};
        rows.push_back({xi,
                        yi,
                        type + " v = A; v " + (quotient ? "/=" : "%=") + " B; return (float4)(v - " +
                            std::to_string((long long)integerRow(x, y, i, quotient)) + ");",
                        {0, 0, 0, 0},
                        "",
                        true});
      }
    }
  }
  // A literal divisor (its reciprocal rounded up at compile time) of a run-time dividend.
  for (const bool quotient : {true, false})
    for (size_t k : {size_t(0), size_t(1)}) {
      const Operand &x = largeDivided[k].first, &y = largeDivided[k].second;
      rows.push_back({x,
                      y,
                      "return (float4)(A " + std::string(quotient ? "/ " : "% ") + literalOf(y) + ") - " +
                          rightValues(x, y, quotient) + ";",
                      {0, 0, 0, 0},
                      "",
                      true});
    }
  // The same quotients and remainders of integer matrices (held in floats): by a matrix, an
  // integer and literals of both, and '/=' and '%=' (rows drawn as the rows of the result).
  for (const auto& operands : largeDivided) {
    Operand x = operands.first, y = operands.second;
    const std::string scalar = x.type.substr(0, x.type.size() - 1), type = scalar + "2x2";
    x.type = y.type = type;
    const Operand y1{scalar, {y.values[1]}};
    auto drawn = [](const std::string& made) { return made + " return float4(q[0], q[1]) - "; };
    for (const bool quotient : {true, false}) {
      const std::string op = quotient ? " / " : " % ", assign = quotient ? " /= " : " %= ";
      const Operand* const divisors[] = {&y, &y1};
      for (const Operand* divisor : divisors) {
        const std::string right = rightValues(x, *divisor, quotient) + ";";
        rows.push_back({x, *divisor, drawn(type + " q = A" + op + "B;") + right, {0, 0, 0, 0}, "", true});
        rows.push_back({x, *divisor, drawn(type + " q = A;" + " q" + assign + "B;") + right, {0, 0, 0, 0}, "", true});
        rows.push_back(
            {x, *divisor, drawn(type + " q = A" + op + literalOf(*divisor) + ";") + right, {0, 0, 0, 0}, "", true});
      }
    }
  }
  // Elements of an exact integer-matrix quotient stored into ints are whole already: no second
  // truncation, so that the exact division fits ps_2_0 here (the estimate gives 5525739).
  rows.push_back({{"int2x2", {376, -497, 664, 16577216}},
                  {"int", {3}},
                  "int2x2 q = A; q /= B; int e = q._m11; int r = q._m01 % B; return float4(e, r, q._m10, q._m00) - "
                  "float4(5525738, 0, 221, 125);",
                  {0, 0, 0, 0},
                  "",
                  true});
  // A compound assignment into bools computes in integers (in floats with a float operand) and
  // converts back: A as bools is (0, 1, 1, 1).
  const Operand boolA{"float4", {0, 1, 2, -1}}, boolB{"float4", {1, 0, 2, 0.5f}};
  rows.push_back({boolA, boolB, "bool4 b = A; b += true; return (float4)b;", {1, 1, 1, 1}, "", true});
  rows.push_back({boolA, boolB, "bool4 b = A; b -= true; return (float4)b;", {1, 0, 0, 0}, "", true});
  rows.push_back({boolA, boolB, "bool4 b = A; b *= B; return (float4)b;", {0, 0, 1, 1}, "", true});
  rows.push_back({boolA, boolB, "bool b = A.y; b /= 2; return float4(b, 0, 0, 0);", {0, 0, 0, 0}, "", true});
  rows.push_back({boolA, boolB, "bool2 b = A.xy; b %= 2; b.x += B.w; return float4(b, 0, 0);", {1, 1, 0, 0}, "", true});
  // sign() is an integer: its quotient by one is truncated.
  const Operand signs{"float4", {-1.875f, 0, 3, -0.5f}}, intTwo{"int", {2}};
  rows.push_back({signs, intTwo, "return (float4)(sign(A) / B);", {0, 0, 0, 0}, "", true});
  rows.push_back({signs, intTwo, "return (float4)(sign(A) * 3 / B);", {-1, 0, 1, -1}, "", true});
  rows.push_back(
      {signs, intTwo, "bool b = sign(A.x) / B; return float4(b, sign(-1.875) / 2, 0, 0);", {0, 0, 0, 0}, "", true});
  // In an unrolled loop: the dividends A, 2A and 3A, exact multiples among them.
  const Operand loopX{"int4", {376, -497, 664, 4980}}, loopY{"int4", {376, 497, -83, 83}};
  for (const bool quotient : {true, false}) {
    std::string sum;
    for (int k = 1; k <= 3; ++k) {
      Operand scaled = loopX;
      for (float& v : scaled.values) v *= float(k);
      sum += (k > 1 ? " - " : "") + rightValues(scaled, loopY, quotient);
    }
    rows.push_back({loopX,
                    loopY,
                    std::string("int4 s = 0; for (int i = 1; i <= 3; ++i) s += (A * i) ") + (quotient ? "/" : "%") +
                        " B; return (float4)s - " + sum + ";",
                    {0, 0, 0, 0},
                    "",
                    true});
  }
  // A negated component times another component of one vector, compared with 0: the device's GL
  // driver (Mesa's llvmpipe) took -A.x * A.z for -x * x, never above 0, and drew false.
  rows.push_back({{"float4", {-1.375f, 0.5f, 1.875f, -0.25f}},
                  {"float4", {0, 0, 0, 0}},
                  "float v = -A.x * A.z; bool1x3 b = mul(-float1x1(A.x), float1x3(A.y, A.z, A.w));"
                  " return float4(v > 0, v < 0, b._m01, B.x);",
                  {1, 0, 1, 0},
                  "",
                  true});
  // Four quotients of int4s are past ps_2_0's length when exact, so it estimates them from the
  // reciprocal; every one is an exact multiple, which an estimate by a reciprocal rounded to
  // nearest gives one too small (-110 / 110 was 0).
  rows.push_back(
      {{"int4", {-110, 330, 91, 7}},
       {"int4", {110, 110, 13, 7}},
       "int4 s = 0; for (int i = 1; i <= 4; ++i) s += (A * i) / B; return (float4)s - float4(-10, 30, 70, 10);",
       {0, 0, 0, 0},
       "",
       true});
  // Quotients and remainders of integer matrices in loops that are unrolled, each iteration
  // its own (row i of A less i, by row i of B or a literal): of the matrix, its rows, in a
  // helper, by '/=' and '%=', and of elements in a loop left by a run-time `break` or `return`
  // and in a `do`/`while`. Every iteration divides exactly (near 2^24, where the estimate from
  // the reciprocal is one off, folded or not), against C++'s integer arithmetic.
  const Operand loopA{"int2x2", {16577216, -16777215, 16577220, 377}}, loopB{"int2x2", {3, -7, -3, 376}};
  const Operand loopLiteral{"int2", {3, -7}};
  const char* const kLoopHelpers =
      "int2x2 f(int2x2 x, int2x2 y) { return x / y; }\nint2x2 g(int2x2 x, int2x2 y) { return x % y; }\n";
  for (const bool quotient : {true, false}) {
    const std::string op = quotient ? " / " : " % ";
    // Row i of A less i by `y`, and its elements [i][0] by those of `y`.
    auto right = [&](const std::vector<float>& y) {
      const Operand x{"int4", {loopA.values[0], loopA.values[1], loopA.values[2] - 1, loopA.values[3] - 1}};
      return rightValues(x, {"int4", y}, quotient) + ";";
    };
    auto rightOfElements = [&](const std::vector<float>& y) {
      const Operand x{"int2", {loopA.values[0], loopA.values[2] - 1}};
      return rightValues(x, {"int2", y}, quotient) + ";";
    };
    const std::string rowsLoop = "int2 s[2]; for (int i = 0; i < 2; ++i) ";
    const std::string drawnRows = " return float4(s[0], s[1]) - ";
    const std::string drawnElements = " return float4(s[0], s[1], s[0], s[1]) - ";
    const std::string element = "s[i] = (A[i][0] - i)" + op + "B[i][0];";
    const std::string toB = right(loopB.values), toElementsOfB = rightOfElements({loopB.values[0], loopB.values[2]});
    const std::string bodies[] = {
        "int2x2 q = 0; for (int i = 0; i < 2; ++i) q = (A - int2x2(0, 0, i, i))" + op +
            "B; return float4(q[0], q[1]) - " + toB,
        rowsLoop + "s[i] = (A[i] - i)" + op + "B[i];" + drawnRows + toB,
        rowsLoop + "s[i] = " + (quotient ? "f" : "g") + "(A - i, B)[i];" + drawnRows + toB,
        rowsLoop + "{ int2x2 q = A - i; q" + (quotient ? " /= " : " %= ") + "B; s[i] = q[i]; }" + drawnRows + toB,
        rowsLoop + "s[i] = (A[i] - i)" + op + literalOf(loopLiteral) + ";" + drawnRows + right({3, -7, 3, -7}),
        // (by a literal, whose quotient is shorter, for the flags of `break` to fit ps_2_0)
        "int s[2] = {0, 0}; for (int i = 0; i < 2; ++i) { s[i] = (A[i][0] - i)" + op + "3; if (A[1][1] < i) break; }" +
            drawnElements + rightOfElements({3, 3}),
        "int s[2]; for (int i = 0; i < 2; ++i) { if (A[i][1] == 0) return 0; " + element + " }" + drawnElements +
            toElementsOfB,
        "int s[2]; int i = 0; do { " + element + " ++i; } while (i < 2);" + drawnElements + toElementsOfB,
    };
    for (const std::string& body : bodies) rows.push_back({loopA, loopB, body, {0, 0, 0, 0}, kLoopHelpers, true});
  }
  // A float '%=' of a local: the sign of the dividend too.
  const Operand f1{"float", {1}}, f6{"float", {-6}};
  rows.push_back({f1, f6, "float v = A; v %= B; return (float4)v;", {1, 1, 1, 1}, ""});

  // A negated comparison kept as a condition and taken as an integer into a vector beside
  // other components, then read again as a float: its value stays in the register both read
  // (in vs_1_1, which has no cmp, the integer is the condition's mask itself).
  // (0, 0, 0, 0): !false, the second vector, dot (-4, 1, -3) . (-1, 0, 1) = 1, 0 % 1 = 0;
  // (2, 0, 1.5, 0): !true, the first vector, dot (-3, 0, -3) . (-1, 0, 0) = 3, 1 % 3 = 1.
  const Operand cut{"float2", {-1.375f, -0.625f}};
  const char* const kept =
      "float1x2 v = ((bool)(int)A.z + mul(float1x1(-0.375), float1x2(0.0, 0.0))); S0 s; s.a = !(bool)A.x;"
      " v[0][0] %= mul((bool)A.z ? int3(-3, 0, -3) : int3(-4, 1, -3), int3(B, s.a)); return float4(0, s.a, 0, v._m00);";
  const char* const withS0 = "struct S0 { bool a; float b; };\n";
  rows.push_back({{"float4", {0, 0, 0, 0}}, cut, kept, {0, 1, 0, 0}, withS0, true});
  rows.push_back({{"float4", {2, 0, 1.5f, 0}}, cut, kept, {0, 0, 0, 1}, withS0, true});

  // A float1 F beside the float2x2 M: each operation of a scalar and a matrix.
  const Operand m{"float2x2", {0.5f, -1, 0.75f, 0.25f}}, f{"float1", {0.5f}};
  struct MatrixOp {
    const char* body;
    float (*value)(float m, float f);
  };
  const MatrixOp matrixOps[] = {
      {"float2x2 r = A * B;", [](float x, float s) { return x * s; }},
      {"float2x2 r = B * A;", [](float x, float s) { return x * s; }},
      {"float2x2 r = A + B;", [](float x, float s) { return x + s; }},
      {"float2x2 r = B + A;", [](float x, float s) { return x + s; }},
      {"float2x2 r = A - B;", [](float x, float s) { return x - s; }},
      {"float2x2 r = B - A;", [](float x, float s) { return s - x; }},
      {"float2x2 r = A / B;", [](float x, float s) { return x / s; }},
      {"float2x2 r = B / A;", [](float x, float s) { return s / x; }},
      {"float2x2 r = A % B;", [](float x, float s) { return std::fmod(x, s); }},
      {"float2x2 r = A; r *= B;", [](float x, float s) { return x * s; }},
      {"float2x2 r = A; r += B;", [](float x, float s) { return x + s; }},
      {"float2x2 r = A; r -= B;", [](float x, float s) { return x - s; }},
      {"float2x2 r = A; r /= B;", [](float x, float s) { return x / s; }},
  };
  for (const MatrixOp& op : matrixOps) {
    float v[4];
    for (size_t i = 0; i < 4; ++i) v[i] = op.value(m.values[i], f.values[0]);
    rows.push_back({m, f, std::string(op.body) + " return float4(r[0], r[1]);", {v[0], v[1], v[2], v[3]}, ""});
  }
  // A float1 B assigned by an operator into a float and into an element of a float1 array: an
  // operation of two scalars.
  const Operand scalar{"float", {0.75f}};
  const MatrixOp scalarOps[] = {
      {"float r = A; r += B;", [](float x, float s) { return x + s; }},
      {"float r = A; r -= B;", [](float x, float s) { return x - s; }},
      {"float r = A; r *= B;", [](float x, float s) { return x * s; }},
      {"float r = A; r /= B;", [](float x, float s) { return x / s; }},
      {"float r = A; r %= B;", [](float x, float s) { return std::fmod(x, s); }},
      {"float1 g[2] = {A, A}; g[1] += (float1)B; float r = g[1];", [](float x, float s) { return x + s; }},
  };
  for (const MatrixOp& op : scalarOps) {
    const float v = op.value(scalar.values[0], f.values[0]);
    rows.push_back({scalar, f, std::string(op.body) + " return float4(r, A, B, r);", {v, 0.75f, 0.5f, v}, ""});
  }
  // Built-ins given one argument that needs a conversion and is a call or a constructor: helpers
  // returning float1 (of no parameters, of a float3), in a float1 array too; an int2 constructor.
  rows.push_back({{"float4", {0.75f, 0.5f, 0.25f, 1}},
                  {"float1", {-0.75f}},
                  "float1 a[2] = {B, floor(k(A.xyz))}; return float4(floor(h()).x, a[1].x, frac(h()).x,"
                  " floor(int2(A.x * 4, 2)).x * 0.25);",
                  {-1, 0, 0.25f, 0.75f},
                  "float1 h() { return B; }\nfloat1 k(float3 p) { return B * p.y + 1; }\n"});
  // mul() of a matrix of one column and a float1 stays the product of a matrix and a vector.
  rows.push_back(
      {{"float2x1", {0.5f, -1}}, f, "float2 r = mul(A, B); return float4(r, r.yx);", {0.25f, -0.5f, -0.5f, 0.25f}, ""});
  // A matrix M = mul(A, B) with a row of zeros (a null constant to the optimiser once folded), or
  // every row zero, times a vector on either side: v M and M v by the sums of their products.
  const Operand right{"float1x2", {1.25f, -0.5f}};
  const std::pair<Operand, Operand> zeroRows[] = {
      {{"float2x1", {0.75f, 0}}, right},
      {{"float2x1", {0, 0.75f}}, right},
      {{"float2x1", {0.75f, 0.5f}}, {"float1x2", {0, -0.5f}}},
      {{"float2x1", {0, 0}}, right},
  };
  for (const auto& [a, b] : zeroRows) {
    const float v[2] = {1, 2};
    float m[2][2], r[2] = {0, 0}, s[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) m[i][j] = a.values[size_t(i)] * b.values[size_t(j)];
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        r[j] += v[i] * m[i][j];
        s[i] += m[i][j] * v[j];
      }
    rows.push_back({a,
                    b,
                    "float2x2 m = mul(A, B); return float4(mul(float2(1, 2), m), mul(m, float2(1, 2)));",
                    {r[0], r[1], s[0], s[1]},
                    "",
                    true});
  }
  // '?:' between integers of the matrix A (an element, a row, a swizzle of a copy) and an int literal, an int
  // variable, a uint or a float literal, in either order, under a condition of B or a constant one,
  // then divided by 4 into a float or an int: the selection of two integers is an integer and its
  // quotient truncates toward zero; a float arm makes it a float.
  struct Arm {
    const char* text;
    std::vector<float> values;  // one, or a component each
    bool real;                  // a float arm
    bool unsignedInt;           // a uint arm (the selection is a uint: only beside integers not negative)
  };
  const Operand held{"int2x2", {4, 3, -7, 5}}, conditions{"float4", {1, 0, -3, 0}};
  const Arm matrixArms[] = {
      {"A._m10", {-7}, false, false}, {"A[1]", {-7, 5}, false, false}, {"m._m01_m11", {3, 5}, false, false}};
  const Arm otherArms[] = {{"0", {0}, false, false},
                           {"-6", {-6}, false, false},
                           {"n", {-3}, false, false},
                           {"2u", {2}, false, true},
                           {"0.5", {0.5f}, true, false}};
  const std::pair<const char*, bool> selectors[] = {{"B.x", true}, {"B.y", false}, {"true", true}, {"false", false}};
  unsigned k = 0;
  for (const Arm& m : matrixArms)
    for (const Arm& o : otherArms) {
      if (o.unsignedInt && m.values[0] < 0) continue;
      for (int order = 0; order < 2; ++order, ++k) {
        const auto& [selector, holds] = selectors[k % 4];
        const bool intoInt = (k / 4) % 2 != 0;
        const Arm &first = order ? o : m, &second = order ? m : o;
        const Arm& chosen = holds ? first : second;
        float v[2];
        for (size_t i = 0; i < 2; ++i) {
          const float x = chosen.values[i % chosen.values.size()];
          const float q = m.real || o.real ? x / 4 : float(int(x) / 4);
          v[i] = intoInt ? std::trunc(q) : q;
        }
        rows.push_back({held,
                        conditions,
                        std::string("int2x2 m = A; int n = B.z; ") + (intoInt ? "int2" : "float2") + " r = (" +
                            selector + " ? " + first.text + " : " + second.text + ") / 4; return float4(r, r.yx);",
                        {v[0], v[1], v[1], v[0]},
                        ""});
      }
    }
  // A selection is the selected value bit for bit where the other arm is inexact (1 / -0.725, and
  // 1 less it added back to it, is 0.99999988): floor, (int) and == 1.0 of it are 1, and 7 floors
  // to 7, in vs_1_1 too, which has no cmp; the same flattened from if / else.
  const Operand t{"float4", {0.2f, 0.4f, 0.4f, 0.8f}};
  for (const char* select :
       {"float s = (A.x > 0.1) ? 1.0 : 1 / (A.z - 1.125);", "float s = (A.x > 0.1) ? B : 1 / (A.z - 1.125);",
        "float s; if (A.x > 0.1) s = 1.0; else s = 1 / (A.z - 1.125);"})
    rows.push_back({t,
                    {"float", {1}},
                    std::string(select) + " return float4(floor(s), (int)s, s == 1.0, 0);",
                    {1, 1, 1, 0},
                    "",
                    true});
  rows.push_back(
      {t, {"float", {7}}, "float s = (A.x > 0.1) ? 7.0 : -A.y * 3.3; return floor(s) - 6;", {1, 1, 1, 1}, "", true});
  // The arm a selection passes over may divide by 0, take log(0), rsqrt(0) or exp(200): its
  // infinity must not reach the selected value (0 * inf is NaN), in vs_1_1 too.
  const Operand zeros{"float4", {0, 0, 0, 0}};
  rows.push_back({zeros,
                  zeros,
                  "float3 v = A.xyz; if ((bool)A.w) { v /= B.xyz; } return float4(v, v.y == 0);",
                  {0, 0, 0, 1},
                  "",
                  true});
  rows.push_back({zeros,
                  {"float4", {0, 0, 0, 2}},
                  "float s = A.y + 0.5; if (A.w > 0) s = log(A.x) + rsqrt(B.y) * exp(200 + A.z); else if (B.w < 1) "
                  "s = exp(B.w * 100); return float4(s, s == 0.5, 0, 1);",
                  {0.5f, 1, 0, 1},
                  "",
                  true});
  // Literals the folded product no longer reads (10, 2.5, 7.5) leave the def lines; the four read
  // share one register.
  rows.push_back({{"float2x2", {0.25f, -0.4f, 0.5f, 0.75f}},
                  t,
                  "int2x2 c = A * 10; return float4(c[0], c[1]) / 4;",
                  {0.5f, -1, 1.25f, 1.75f},
                  "",
                  true});
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
  // A selected infinity beside a literal arm stays an infinity in vs_1_1 (1 / 0 where A.x <= 0.5;
  // with the mask times the infinite arm, 0 * inf would make it NaN, which no comparison holds).
  DrawInput in;
  in.vs =
      "float4 A; struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
      "VO main(float4 p : POSITION) { VO o; o.P = p; float s = (A.x > 0.5) ? 1.0 : 1 / A.w;"
      " o.T0 = float4(s > 100, s == 1.0, 0.25, 1); return o; }";
  in.ps = kPassPs;
  in.vertex = defaultVertex();
  in.vsConstants["A"] = {{0.2f, 0, 0, 0}};
  expectUniform("vs_1_1 selected infinity beside a literal arm", in, V4{1, 0, 0.25f, 1});
  // The infinities of an arm taken keep their signs where the arm's operands are guarded against
  // the arm not taken (1 / (0 * -1) is -inf, log(0) is -inf).
  in.vs =
      "float4 A; struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
      "VO main(float4 p : POSITION) { VO o; o.P = p; float u = 3, w = 3; if (A.x < 0.5) { u = 1 / (A.z * A.w);"
      " w = log(A.z); } o.T0 = float4(u < -100, w < -100, u == 3, 1); return o; }";
  in.vsConstants["A"] = {{0.2f, 0, 0, -1}};
  expectUniform("vs_1_1 infinities of an arm taken", in, V4{1, 1, 0, 1});
}

void runGenerated() {
  const V4 param0{0.1f, 0.2f, 0.3f, 0.5f};
  for (bool fog : {false, true}) {
    DrawInput in;
    in.vertex = defaultVertex();
    in.vs = generatedVertexProgram(fog, false);
    in.vsConstants["MVP"] = identity4();
    in.vsConstants["FogGradient"] = {{0, 0, 0, 1}};
    in.vsConstants["Param0"] = {param0};
    // TexCoord1 = normal * 0.25 + Param0 = (0.1, 0.2, 0.55, 0.5).
    const V4 t1{0.1f, 0.2f, 0.55f, 0.5f};
    in.ps = generatedPixelProgram(
        fog, "float4 Param0;\nfloat2x4 Param1;\nfloat3x4 Param2;\nfloat4x4 Param3;\n",
        "sampler2D Sampler0;\nsamplerCUBE Sampler1;\nsampler3D Sampler2;\n",
        "toSeparateAlpha(add(mad(toFloat3(tex2D(Sampler0, toFloat2(input.TexCoord0))), toFloat3(Param0), "
        "add(mul(Param2, input.TexCoord1), toFloat3(mul(Param3, input.VertexColor0)))), "
        "mul(toFloat3(texCUBE(Sampler1, toFloat3(input.TexCoord1))), toFloat3(tex3D(Sampler2, "
        "toFloat3(input.TexCoord0))))), "
        "cmp(sub(input.TexCoord1.x, 0.05), mul(Param1, input.TexCoord1).y, 0.0))");
    in.textures = {{"Sampler0", g_fx.tex2d}, {"Sampler1", g_fx.texCube}, {"Sampler2", g_fx.tex3d}};
    // Column-major pixel matrices: register j holds column j.
    in.psConstants["Param0"] = {{0.5f, 0.5f, 0.5f, 0.5f}};
    in.psConstants["Param1"] = {{0, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};  // row1 = (0,2,0,0)
    in.psConstants["Param2"] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 0}};
    in.psConstants["Param3"] = {{0.1f, 0, 0, 0}, {0, 0.1f, 0, 0}, {0, 0, 0.1f, 0}, {0, 0, 0, 0.1f}};
    // cube (1, 128, 0) times volume (0, 64, 255) adds (0, 0.126, 0).
    const V4 rgb{kTex2D.x * 0.5f + t1.x * 0.5f + kC0.x * 0.1f,
                 kTex2D.y * 0.5f + t1.y * 0.5f + kC0.y * 0.1f + (128 / 255.f) * (64 / 255.f),
                 kTex2D.z * 0.5f + t1.z * 0.5f + kC0.z * 0.1f, 0};
    expectUniform(std::string("generated programs") + (fog ? " with fog" : ""), in, V4{rgb.x, rgb.y, rgb.z, t1.y * 2});
  }
}

// A left-half quad drawn by the skinning program: the vertex takes bones idx with weights
// (the fourth weight is the remainder), and bone i moves along x by shift(i).
DrawInput skinnedQuad(const unsigned char (&idx)[4], const float (&weights)[3],
                      const std::function<float(int)>& shift) {
  DrawInput in;
  in.vertex = defaultVertex();
  std::copy(idx, idx + 4, in.vertex.idx);
  std::copy(weights, weights + 3, in.vertex.weight);
  in.quad[0] = -1;
  in.quad[2] = 0;
  in.vs = generatedVertexProgram(false, true);
  in.vsConstants["MVP"] = identity4();
  in.vsConstants["Param0"] = {{0, 0, 0, 0}};
  std::vector<V4> bones;
  for (int i = 0; i < 40; ++i) {
    bones.push_back({1, 0, 0, shift(i)});
    bones.push_back({0, 1, 0, 0});
    bones.push_back({0, 0, 1, 0});
  }
  in.vsConstants["BoneMatrixArray"] = bones;
  in.ps = generatedPixelProgram(false, "", "", "float3(0.0, 1.0, 0.0)");
  return in;
}

void runSkinning() {
  // The quad covers the left half; the bone chosen by BLENDINDICES.x moves it.
  for (int bone : {0, 7, 39}) {
    // Bone i moves by 10 (off screen), except the chosen bone that moves right by 1.
    const DrawInput in =
        skinnedQuad({(unsigned char)bone, 1, 2, 3}, {1.f, 0.f, 0.f}, [bone](int i) { return i == bone ? 1.f : 10.f; });
    std::string error;
    const std::vector<DWORD> p = draw(in, error);
    if (p.empty()) {
      report(false, "skinning with bone " + std::to_string(bone), error);
      continue;
    }
    const V4 left = pixelAt(p, 3, 8), right = pixelAt(p, 12, 8);
    report(closeTo(left, V4{0, 0, 0, 0}) && closeTo(right, V4{0, 1, 0, 1}),
           "skinning with bone " + std::to_string(bone), "left " + show(left) + " right " + show(right));
  }
}

// Four bones blended: each index of BLENDINDICES reloads a0 and each weight counts. The quad
// (left half) moves right by the weighted sum of the chosen bones' shifts, 0.4: it covers clip x
// -0.6 to 0.4, the pixels whose centres (clip x = i / 8 - 1) lie there: 4 to 11 (a shift of 0.3
// or 0.5 moves an edge by a pixel).
void runBlendedSkinning() {
  const unsigned char idx[4] = {5, 17, 39, 0};
  const float shifts[4] = {0.2f, 0.6f, 1.f, 0.2f};
  const DrawInput in = skinnedQuad(idx, {0.5f, 0.25f, 0.125f}, [&](int i) {
    for (int k = 0; k < 4; ++k)
      if (idx[k] == i) return shifts[k];
    return 10.f;
  });
  std::string error;
  const std::vector<DWORD> p = draw(in, error);
  if (p.empty()) {
    report(false, "skinning with four blended bones", error);
    return;
  }
  std::string row;
  bool ok = true;
  for (int x = 0; x < kSize; ++x) {
    const bool covered = pixelAt(p, x, 8).y > 0.5f;
    ok = ok && covered == (x >= 4 && x <= 11);
    row += covered ? '#' : '.';
  }
  report(ok, "skinning with four blended bones", "row " + row + " expected ....########....");
}

// ps_1_4: a stage read in the first phase and again, at a computed coordinate, in the second
// (its register takes both reads), on the grid texture, whose texels point at one another.
void runPs14StageInBothPhases() {
  DrawInput in;
  in.vs = kPassVs;
  in.vertex = defaultVertex();
  in.psProfile = "ps_1_4";
  in.textures = {{"GridA", g_fx.grid}, {"GridB", g_fx.grid}, {"GridC", g_fx.grid}};
  const V4 t00 = gridTexel(0, 0), t10 = gridTexel(1, 0), t01 = gridTexel(0, 1), t11 = gridTexel(1, 1);
  struct Row {
    const char* what;
    const char* body;  // of main(float4 t0 : TEXCOORD0) : COLOR0
    V4 expected;
  };
  const Row rows[] = {
      {"at its own first read", "return tex2D(GridA, tex2D(GridA, t0.xy).xy);", t10},
      {"at its first read swizzled", "return tex2D(GridA, tex2D(GridA, t0.xy).yx);", t01},
      {"at arithmetic on its first read", "return tex2D(GridA, tex2D(GridA, t0.xy).xy * 0.5 + 0.5);", t11},
      // The first read of A is also used by the second phase: copied in the first, with its
      // alpha carried across the phases where it is read.
      {"its first read also in arithmetic, with alpha",
       "float4 a = tex2D(GridA, t0.xy); float4 b = tex2D(GridB, t0.xy); return tex2D(GridA, b.xy) * 0.5 + a * 0.25;",
       t10 * 0.5f + t00 * 0.25f},
      {"its first read also in arithmetic, colour only",
       "float4 a = tex2D(GridA, t0.xy); float4 b = tex2D(GridB, t0.xy);"
       " return float4(tex2D(GridA, b.xy).rgb * 0.5 + a.rgb * 0.25, 0.5);",
       V4{t10.x * 0.5f + t00.x * 0.25f, t10.y * 0.5f + t00.y * 0.25f, t10.z * 0.5f + t00.z * 0.25f, 0.5f}},
      {"its first read the coordinate of another stage's read",
       "return tex2D(GridA, tex2D(GridC, t0.xy).xy) * 0.5 + tex2D(GridB, tex2D(GridA, t0.xy).xy) * 0.5;", t10},
      {"its first read's alpha after its second read",
       "float4 a = tex2D(GridA, t0.xy); return tex2D(GridA, a.xy) * a.w + a * 0.25;", t10 * t00.w + t00 * 0.25f},
  };
  for (const Row& r : rows) {
    in.ps = std::string(
                "sampler2D GridA; sampler2D GridB; sampler2D GridC;\n"
                "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { ") +
            r.body + " }";
    expectUniform(std::string("ps_1_4 stage read in both phases, ") + r.what, in, r.expected);
  }
}

// ps_1_4: texture stages of each kind, texcrd arithmetic, a dependent read in two phases, the
// comparison helpers and a projective read.
void runPs14() {
  DrawInput in;
  in.vs = kPassVs;
  in.vertex = defaultVertex();
  in.psProfile = "ps_1_4";
  in.ps =
      "sampler2D Sampler2D; samplerCUBE SamplerCube; sampler3D SamplerVol;\n"
      "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR0 {\n"
      " return tex2D(Sampler2D, t0.xy) * 0.5 + texCUBE(SamplerCube, t1.xyz) * 0.25 + tex3D(SamplerVol, t0.xyz) * 0.25; "
      "}";
  expectUniform("ps_1_4 three sampler kinds", in, kTex2D * 0.5f + kTexCube * 0.25f + kTexVolume * 0.25f);
  in.ps =
      "float4 main(float4 t0 : TEXCOORD0, float4 c0 : COLOR0) : COLOR0 { return float4(t0.xyz * c0.xyz, c0.w * 0.5); }";
  expectUniform("ps_1_4 texture coordinates in arithmetic", in, V4{kT0.x * kC0.x, kT0.y * kC0.y, kT0.z * kC0.z, 0.5f});
  in.ps =
      "float4 Param0; sampler2D Sampler2D;\n"
      "float4 main(float4 t0 : TEXCOORD0, float4 c0 : COLOR0) : COLOR0 {\n"
      " float4 a = tex2D(Sampler2D, t0.xy * 0.5 + Param0.xy); return a * c0; }";
  in.psConstants["Param0"] = {{0.25f, 0.25f, 0, 0}};
  expectUniform("ps_1_4 dependent read", in, V4{kTex2D.x * kC0.x, kTex2D.y * kC0.y, kTex2D.z * kC0.z, kC0.w});
  in.ps =
      "float4 Param0; sampler2D SamplerA; sampler2D SamplerB;\n"
      "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 c0 : COLOR0) : COLOR0 {\n"
      " float4 a = tex2D(SamplerA, t0.xy); float4 b = tex2D(SamplerB, a.xy * Param0.xy + t1.xy);\n"
      " return float4(b.xyz * c0.xyz, a.w * 0.5); }";
  expectUniform("ps_1_4 first-phase read used again in the second phase", in,
                V4{kTex2D.x * kC0.x, kTex2D.y * kC0.y, kTex2D.z * kC0.z, 0.5f});
  // A read at a first-phase read's result: the second phase reads that register in place, and
  // reads the stage again only for its arithmetic (which needs the alpha).
  in.ps =
      "sampler2D SamplerA; sampler2D SamplerB;\n"
      "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return tex2D(SamplerA, tex2D(SamplerB, t0.xy).xy); }";
  expectUniform("ps_1_4 read at a first-phase read's result", in, kTex2D);
  in.ps =
      "sampler2D SamplerA; sampler2D SamplerB;\n"
      "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { float4 c = tex2D(SamplerB, t0.xy);"
      " return tex2D(SamplerA, c.xy) * c.w * 0.5 + c * 0.25; }";
  expectUniform("ps_1_4 read at a first-phase read's result, its alpha in arithmetic", in, kTex2D * 0.75f);
  runPs14StageInBothPhases();
  in.ps =
      "float3 cmp(const float3 arg0, const float3 arg1, float3 arg2) { return float3(arg0.x >= 0 ? arg1.x : arg2.x,"
      " arg0.y >= 0 ? arg1.y : arg2.y, arg0.z>= 0 ? arg1.z : arg2.z); }\n"
      "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR0 {\n"
      " float3 m = cmp(t0.xyz - t1.xyz, t0.xyz, t1.xyz); return float4(saturate(m + 0.25), max(t0.x, t1.y)); }";
  in.psConstants.clear();
  expectUniform("ps_1_4 comparison helper, saturate and max", in,
                V4{std::min(kT1.x + 0.25f, 1.f), std::min(kT0.y + 0.25f, 1.f), std::min(kT0.z + 0.25f, 1.f),
                   std::max(kT0.x, kT1.y)});
  in.ps = "sampler2D Sampler2D; float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return tex2Dproj(Sampler2D, t0); }";
  expectUniform("ps_1_4 projective read", in, kTex2D);
  // One selector (.xyw) for every read of t0 beside a projective read.
  in.ps =
      "sampler2D SamplerA; sampler2D SamplerB;\n"
      "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return tex2Dproj(SamplerA, t0) * tex2D(SamplerB, t0.xy); }";
  expectUniform("ps_1_4 projective and plain reads of one coordinate", in,
                V4{kTex2D.x * kTex2D.x, kTex2D.y * kTex2D.y, kTex2D.z * kTex2D.z, kTex2D.w * kTex2D.w});
  in.ps =
      "sampler2D Sampler2D;\n"
      "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return tex2Dproj(Sampler2D, t0) * float4(t0.xy, t0.w * 0.5, 1); "
      "}";
  expectUniform("ps_1_4 projective read and the coordinate in arithmetic", in,
                V4{kTex2D.x * kT0.x, kTex2D.y * kT0.y, kTex2D.z * kT0.w * 0.5f, kTex2D.w});
  // Seven arithmetic slots before the dependent read, three after it.
  in.ps = kPs14SevenPlusThree;
  in.psConstants["Param0"] = {{0.5f, 0.5f, 0.5f, 0}};
  in.psConstants["Param1"] = {{0.1f, 0.1f, 0.05f, -0.5f}};
  expectUniform("ps_1_4 seven and three arithmetic slots in two phases", in,
                V4{kTex2D.x * kC0.x + 0.1f, kTex2D.y * kC0.y + 0.1f, kTex2D.z * kC0.z + 0.05f, kC0.w - 0.5f});
}

// ---------------------------------------------------------------- one-wide values and swizzle writes

// Writes through swizzles of two elements of matrices of integers (one row, one column, wider;
// int and uint): each element is given the value of its operation converted towards zero, as a
// store into an integer is; the element left out keeps its value. The operand is a vector, a
// vector variable or a scalar, with fractions, or an integer vector variable; the value drawn is
// the elements / 4.
void addIntegerSwizzleWrites(std::vector<FoldedRow>& rows) {
  const Operand a{"float4", {3, -2, 1, 2}};
  struct Target {
    const char* declaration;                 // of m, from A
    const char* swizzle;                     // of its first and second elements
    const char *first, *second, *untouched;  // the elements read back
    float first0, second0, untouched0;       // their values before the write
    Operand b;
  };
  const Operand signedB{"float2", {1.5f, -1.25f}}, unsignedB{"float2", {1.5f, 1.25f}};
  const Target targets[] = {
      {"int1x3 m = int1x3(A.x, A.y, A.z);", "_m00_m01", "_m00", "_m01", "_m02", 3, -2, 1, signedB},
      {"int3x1 m = int3x1(A.x, A.y, A.z);", "_m10_m00", "_m10", "_m00", "_m20", -2, 3, 1, signedB},
      {"int2x2 m = int2x2(A.x, A.y, A.z, A.w);", "_m11_m00", "_m11", "_m00", "_m01", 2, 3, -2, signedB},
      {"uint3x2 m = uint3x2(A.x, A.w, A.z, A.w, A.x, A.z);", "_m20_m01", "_m20", "_m01", "_m11", 3, 2, 2, unsignedB},
  };
  struct Operation {
    const char* op;
    float (*value)(float element, float operand);
  };
  const Operation operations[] = {
      {"=", [](float, float w) { return w; }},        {"+=", [](float v, float w) { return v + w; }},
      {"-=", [](float v, float w) { return v - w; }}, {"*=", [](float v, float w) { return v * w; }},
      {"/=", [](float v, float w) { return v / w; }}, {"%=", [](float v, float w) { return std::fmod(v, w); }},
  };
  for (const Target& t : targets)
    for (const Operation& o : operations)
      for (const char* operand : {"B", "w", "B.y", "z"}) {
        // The vector variable and the scalar for a plain store and a quotient only; the integer
        // vector (its own operations keep integers) for those, a sum and a remainder.
        const std::string name = operand, op = o.op;
        if (name == "w" || name == "B.y")
          if (op != "=" && op != "/=") continue;
        if (name == "z" && op != "=" && op != "/=" && op != "+=" && op != "%=") continue;
        const auto component = [&](size_t i) {
          if (name == "z") return std::trunc(2 * t.b.values[i]);
          return t.b.values[name == "B.y" ? 1 : i];
        };
        const float first = std::trunc(o.value(t.first0, component(0)));
        const float second = std::trunc(o.value(t.second0, component(1)));
        rows.push_back({a,
                        t.b,
                        std::string(t.declaration) + " float2 w = B; int2 z = int2(B * 2); m." + t.swizzle + " " + op +
                            " " + name + "; return float4(m." + t.first + ", m." + t.second + ", m." + t.untouched +
                            ", 0) / 4;",
                        {first / 4, second / 4, t.untouched0 / 4, 0},
                        ""});
      }
  // Three elements divided by an integer, in the order they are written.
  rows.push_back({a,
                  signedB,
                  "int1x3 v = int1x3(-2 * A.x, 2 * A.x, 5 * A.z); v._m00_m02_m01 /= 4;"
                  " return float4(v._m00, v._m01, v._m02, 0) / 4;",
                  {-0.25f, 0.25f, 0.25f, 0},
                  ""});
  rows.push_back({a,
                  signedB,
                  "int3x1 v = int3x1(0, A.x, 5 * A.z); v._m20_m10 /= 2; return float4(v._m00, v._m10, v._m20, 0) / 4;",
                  {0, 0.25f, 0.5f, 0},
                  ""});
}

// One-row and one-column matrices and one-component vectors where a matrix or a vector of their
// own is written: a helper returning one (`return(a)`), a write through the component of a
// float1, a bool1 condition, products of one element, an operation assigned into a float1xN or
// floatNx1 by a vector, such a matrix or a scalar, stores into such matrices of integers (which
// drop their fractions); writes of every operator through swizzles of several matrix elements.
// Expected values are written by hand from HLSL's rules.
void runOneWideAndSwizzleWrites() {
  std::vector<FoldedRow> rows;
  // A helper returning a one-wide matrix, its value right after `return`.
  rows.push_back({{"float2", {0.25f, -0.75f}},
                  {"float", {0.5f}},
                  "float1x1 m = B; float1x2 r = A; return float4(f(m) + 1, g(r), f(m));",
                  {1.5f, 0.5f, -1.5f, 0.5f},
                  "float1x1 f(float1x1 a) { return(a); }\nfloat1x2 g(float1x2 a) { return(a * 2); }\n"});
  // The component of a one-component vector takes writes: a local, a struct member, an int1.
  rows.push_back({{"float", {0.75f}},
                  {"float", {-2}},
                  "float1 v = A; v.x *= B; float1 w = B; w.r += A; w.x++; return float4(v.x, w.x, v, w);",
                  {-1.5f, -0.25f, -1.5f, -0.25f},
                  ""});
  rows.push_back({{"float", {0.75f}},
                  {"int", {-3}},
                  "S s; s.a = A; s.a.x -= 1; int1 i = B; i.x /= 2; return float4(s.a.x, i.x, s.a, i);",
                  {-0.25f, -1, -0.25f, -1},
                  "struct S { float1 a; };\n"});
  // Products of one element: mul of constructed float1x1s, a row of a float3x1 times a float1.
  rows.push_back({{"float", {0.75f}},
                  {"float", {-2}},
                  "float1x1 m = mul(float1x1(A), float1x1(B)); float1x1 n = mul((float1x1)B, A); "
                  "float3x1 v = float3x1(A, B, A); S t; t.b = v[1][0] * float1(A); return float4(m, n, t.b, v[1][0]);",
                  {-1.5f, -1.5f, -1.5f, -2},
                  "struct S { float4 a; float1 b; };\n"});
  // A bool1 condition: constructed, a local, negated, after a bracket.
  rows.push_back({{"float", {0.5f}},
                  {"float", {-1}},
                  "bool1 c = A < B; return float4((bool1(A) ? A : B), (bool1(B - B) ? A : B), (c ? A : B), "
                  "(!c ? A : B));",
                  {0.5f, -1, -1, 0.5f},
                  ""});

  // Each operation assigned into a one-row and a one-column matrix, by a vector, by such a matrix
  // and by a scalar.
  struct Assigned {
    const char* op;
    float (*value)(float v, float w);
  };
  const Assigned assigned[] = {
      {"*=", [](float v, float w) { return v * w; }},           {"/=", [](float v, float w) { return v / w; }},
      {"%=", [](float v, float w) { return std::fmod(v, w); }}, {"+=", [](float v, float w) { return v + w; }},
      {"-=", [](float v, float w) { return v - w; }},
  };
  const std::vector<float> av{0.5f, -0.25f, 0.5f}, bv{1.5f, 0.75f, -1.25f};
  for (const char* type : {"float1x2", "float3x1"}) {
    int r, c;
    shapeOf(type, r, c);
    const size_t n = size_t(r * c);
    const std::string vector = "float" + std::to_string(n);
    const Operand a{vector, {av.begin(), av.begin() + long(n)}}, b{vector, {bv.begin(), bv.begin() + long(n)}};
    for (const Assigned& op : assigned)
      for (const char* operand : {"B", "w", "B.x"}) {
        float e[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < n; ++i) e[i] = op.value(av[i], operand[1] == '.' ? bv[0] : bv[i]);
        std::string padding;
        for (size_t i = n; i < 4; ++i) padding += ", 0";
        rows.push_back({a,
                        b,
                        std::string(type) + " v = A; " + type + " w = B; v " + op.op + " " + operand + "; " + vector +
                            " r = v; return float4(r" + padding + ");",
                        {e[0], e[1], e[2], e[3]},
                        ""});
      }
  }

  // Stores into one-wide matrices of integers drop their fractions (towards zero), after each
  // operation: b is (3, -3), B (0.5, 1.5); the value drawn is b / 2.
  const Operand ai{"float2", {3.75f, -3.5f}}, bi{"float2", {0.5f, 1.5f}};
  const std::pair<const char*, V4> integers[] = {
      {"int2x1 b = A;", {1.5f, -1.5f, 0, 0}},
      {"int2x1 b = A; b /= 2;", {0.5f, -0.5f, 0, 0}},
      {"int2x1 b = A; b /= 2; b += 0.5;", {0.5f, 0, 0, 0}},
      {"int1x2 b = A; b *= B;", {0.5f, -2, 0, 0}},
      {"int1x2 b = A; b -= 0.25;", {1, -1.5f, 0, 0}},
      {"int2x1 b = A; b %= 2;", {0.5f, -0.5f, 0, 0}},
      {"int1x2 b = A; int1x2 c = B; b += c;", {1.5f, -1, 0, 0}},
      {"int1x1 b = A.x; b /= 2; b -= 0.5; int2 k = int2(b, 0);", {0, 0, 0, 0}},
  };
  for (const auto& row : integers) {
    const std::string body = row.first;
    const std::string value = body.find("int2 k") != std::string::npos ? "k" : "b";
    rows.push_back({ai, bi, body + " return float4(" + value + ", 0, 0) / 2;", row.second, ""});
  }

  // Writes through swizzles of several elements of m = (0.5, -1; 0.75, 0.25), B = (1.5, -0.5):
  // every operator, both spellings, a scalar (a literal and a variable), a wider vector, an
  // integer vector, three elements, the assignment's value, a one-row matrix, a matrix of integers.
  const Operand am{"float4", {0.5f, -1, 0.75f, 0.25f}}, bm{"float2", {1.5f, -0.5f}};
  const std::string m = "float2x2 m = float2x2(A.x, A.y, A.z, A.w); ";
  const std::string drawnM = " return float4(m[0], m[1]);";
  const std::pair<std::string, V4> swizzled[] = {
      {"m._m01_m10 = B;", {0.5f, 1.5f, -0.5f, 0.25f}},
      {"m._11_22 += B;", {2, -1, 0.75f, -0.25f}},
      {"m._m10_m00 *= B;", {-0.25f, -1, 1.125f, 0.25f}},
      {"m._m01_m11 /= B;", {0.5f, -1 / 1.5f, 0.75f, -0.5f}},
      {"m._12_21 %= B;", {0.5f, -1, 0.25f, 0.25f}},
      {"m._m00_m10 -= 0;", {0.5f, -1, 0.75f, 0.25f}},
      {"m._m00_m11 = B.x;", {1.5f, -1, 0.75f, 1.5f}},
      {"float s = B.y; m._m00_m11 = s;", {-0.5f, -1, 0.75f, -0.5f}},
      {"float4 w = float4(B, 0, 0); m._m01_m10 = w;", {0.5f, 1.5f, -0.5f, 0.25f}},
      {"float3 t = float3(B, 1); m._m00_m01_m11 = t;", {1.5f, -0.5f, 0.75f, 1}},
      {"float2 t = (m._m00_m11 += B); m[1] = t;", {2, -1, 2, -0.25f}},
      {"int2 z = int2(B * 2); m._m01_m10 += z;", {0.5f, 2, -0.25f, 0.25f}},
  };
  for (const auto& row : swizzled) rows.push_back({am, bm, m + row.first + drawnM, row.second, ""});
  // The element of a float1x1 beside a matrix is a scalar.
  rows.push_back(
      {am, bm, m + "float1x1 k = B.y; float2x2 r = m / k._m00; return float4(r[0], r[1]);", {-1, 2, -1.5f, -0.5f}, ""});
  rows.push_back({am,
                  bm,
                  m + "float1x1 k = B.y; float2x2 r = k[0][0] * m; return float4(r[0], r[1]);",
                  {-0.25f, 0.5f, -0.375f, -0.125f},
                  ""});
  // A wider matrix assigned by an operation into a one-row one: its first row.
  rows.push_back(
      {am, bm, m + "float1x2 v = B; v *= m; float2 r = v; return float4(r, 0, 0);", {0.75f, 0.5f, 0, 0}, ""});
  rows.push_back(
      {am, bm, "float1x3 r = A.xyz; r._m00_m02 = B; float3 t = r; return float4(t, 0);", {1.5f, -1, -0.5f, 0}, ""});
  // Integers: 3 / 2 and -3 / 2 truncate, 1 + 1.5 and 2 - 0.5 drop their fractions.
  rows.push_back({am,
                  bm,
                  "int2x2 n = int2x2(3, -3, 1, 2); n._m00_m01 /= 2; n._m10_m11 += B; return float4(n[0], n[1]);",
                  {1, -1, 2, 1},
                  ""});
  addIntegerSwizzleWrites(rows);
  // abs, min, max and clamp of elements of integer matrices (with integer literals) are integers:
  // their quotients by integers truncate. A is (5, -7, 1, 3).
  const Operand ak{"float4", {5, -7, 1, 3}};
  rows.push_back({ak,
                  bm,
                  "int1x1 k = int1x1(A.x); int2x2 n = int2x2(A.x, A.y, A.z, A.w); return float4(abs(k[0][0]) / (-3), "
                  "max(n[0][1], -5) / 4, clamp(n._m10, 2, 9) / 4, min(k._m00, n[1][1]) / 2);",
                  {-1, -1, 0, 1},
                  ""});
  rows.push_back({ak,
                  bm,
                  "int1x2 k1 = int1x2(A.x, A.y); float v = abs(k0[0][0]) / (-3); float w = k0[0][0] / (-3); "
                  "return float4(v, w, abs(k1._m01) / 4, max(k1[0][1], -3) / 2);",
                  {0, 0, 1, -1},
                  "static const int1x1 k0 = int1x1(1);\n"});
  // Arrays of one-component vectors and one-wide matrices (of floats, bools and ints) initialised
  // with their constructors; quotients of the integer elements truncate.
  const Operand aa{"float4", {0.5f, -1, 1.5f, 2}};
  rows.push_back({aa,
                  bm,
                  "float1 a[2] = {float1(A.x), float1(A.y)}; float1x1 b[2] = {float1x1(A.z), float1x1(A.y)}; "
                  "return float4(a[0], a[1], b[0], b[1]);",
                  {0.5f, -1, 1.5f, -1},
                  ""});
  rows.push_back(
      {aa,
       bm,
       "bool1x1 c[2] = {bool1x1(A.x), bool1x1(A.w - 2)}; int1x3 d[2] = {int1x3(A.x, A.y, A.z), "
       "int1x3(3, A.z, -7)}; return float4(c[0] ? 1 : 0, c[1] ? 1 : 0, d[0]._m02 + d[1]._m01, d[1]._m02 / 4);",
       {1, 0, 2, -1},
       ""});
  // A scalar cast to a structure gives each one-wide member its value (an integer one truncated).
  rows.push_back({aa,
                  bm,
                  "S1 s = (S1)A.z; return float4(s.m, s.a, s.n) / 4;",
                  {0.25f, 0.25f, 0.375f, 0.375f},
                  "struct S1 { int1x2 m; float a; float1x1 n; };\n"});
  // Steps through swizzles of several matrix elements (before and after, of floats and of ints;
  // the value of each), and such swizzles given to `out` and `inout` parameters; m is
  // (0.5, -1; 0.75, 0.25), B (1.5, -0.5).
  rows.push_back({am, bm, m + "m._m00_m11++; return float4(m[0], m[1]);", {1.5f, -1, 0.75f, 1.25f}, ""});
  rows.push_back({am,
                  bm,
                  m + "float2 a = m._m01_m10--; float2 b = ++m._12_21; return float4(a, b - m._m01_m10);",
                  {-1, 0.75f, 0, 0},
                  ""});
  rows.push_back({am,
                  bm,
                  "int1x3 n = int1x3(A.w * 4, A.x * 2, -3); --n._m00_m02; float2 v = n._m02_m01++; "
                  "return float4(n._m00, n._m01, n._m02, v.x) / 2;",
                  {0, 1, -1.5f, -2},
                  ""});
  rows.push_back(
      {am,
       bm,
       m + "set(m._m00_m01, B); scale(m._m11_m10, 1); return float4(m[0], m[1]);",
       {1.5f, -0.5f, 1.75f, 1.25f},
       "void set(out float2 r, float2 v) { r = v; }\nvoid scale(inout float2 r, float k) { r = r * k + 1; }\n"});
  rows.push_back({am,
                  bm,
                  "int2x2 n = int2x2(1, -3, 1, 2); float v = part(B.x, n._m10_m01); return float4(n[0], n[1] / v);",
                  {1, -1, 0.5f, 1},
                  "float part(float a, out float2 r) { r = float2(a, -a); return 2; }\n"});
  // ... and to `inout` parameters of another type (bools, ints), converted both ways.
  rows.push_back({am,
                  bm,
                  m + "bool1x2 c = bool1x2(A.x, A.y - A.y); flip(c._m01_m00); float2x2 n = m * 4; halve(n._m00_m11); "
                      "return float4(c._m00, c._m01, n._m00, n._m11);",
                  {0, 1, 1, 0},
                  "void flip(inout bool2 p) { p = !p; }\nvoid halve(inout int2 p) { p = p / 2; }\n"});
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

// `==` and `!=` of bools at run time: two bools, one beside true or false, in an `if`, bool
// vectors, any() and all() of them. A = (0.25, 0.75), B = (0.5, 0.5): a = A.x > 0.3 is false,
// b = A.y < 0.6 is false, c = B.x > 0.3 is true. Rows that fit ps_1_4's eight slots are drawn
// there too.
void runBoolEquality() {
  const Operand a{"float2", {0.25f, 0.75f}}, b{"float2", {0.5f, 0.5f}};
  const std::string bools = "bool a = A.x > 0.3; bool b = A.y < 0.6; bool c = B.x > 0.3; ";
  const FoldedRow rows[] = {
      {a, b, bools + "return float4(a == b, a != b, a == c, a != c);", {1, 0, 0, 1}, "", true, false},
      {a, b, bools + "return float4(a == true, c == true, a != false, c == false);", {0, 1, 0, 0}, "", true, false},
      {a,
       b,
       bools + "float r = 0.5; if (a == false) r = 0.75; if (c != true) r = -1; return r;",
       {0.75f, 0.75f, 0.75f, 0.75f},
       "",
       true,
       true},
      {a, b, "bool a = A.x > 0.3; bool c = B.x > 0.3; return a == c;", {0, 0, 0, 0}, "", true, true},
      {a, b, "bool a = A.x > 0.3; bool c = B.x > 0.3; return a != c;", {1, 1, 1, 1}, "", true, true},
      {a,
       b,
       "bool c = B.x > 0.3; return float4(c == true, c != false, c == false, c != true);",
       {1, 1, 0, 0},
       "",
       true,
       false},
      // bool2 u = (false, true), v = (true, true).
      {a, b, "bool2 u = A > 0.5; bool2 v = B >= 0.5; return float4(u == v, u != v);", {0, 1, 1, 0}, "", true, false},
      // Literal vectors of bools compared: the result keeps its three lanes when a swizzle picks
      // from them (it was one lane: an internal error). w = (true, true, false).
      {a,
       b,
       "bool3 v = bool3(false, false, false) != true; int4 k = ((int2)v.zy).xyyy; bool3 w = bool3(A.x > 0.5, false,"
       " true) == false; return float4(k.x, k.w, (float2)w.zx);",
       {1, 1, 0, 1},
       "",
       true,
       false},
      {a,
       b,
       "bool2 u = A > 0.5; bool2 v = B >= 0.5; return float4(any(u != v), all(u == v), any(u == u), "
       "(bool)(u.x == v.y) ? -1 : 1);",
       {1, 0, 1, 1},
       "",
       true,
       false},
  };
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

// Initialiser lists given to matrices of one row or one column: every shape, of literals and of
// run-time values, a list of vectors, integers, an array's elements, a struct's member and a
// static constant; given to wider matrices, the scalars of their pieces row after row (vectors, a
// swizzle of a bool matrix, nested lists, a short list of integers ending in zeros).
// A = (0.25, -0.75), B = (0.625, 0.5).
void runOneWideInitialiserLists() {
  const Operand a{"float2", {0.25f, -0.75f}}, b{"float2", {0.625f, 0.5f}};
  const FoldedRow rows[] = {
      {a,
       b,
       "float1x2 r = {1, 2}; float1x2 s = {A.x, A.y}; return float4(r * 0.5 - s, r - 1);",
       {0.25f, 1.75f, 0, 1},
       "",
       true,
       true},
      {a,
       b,
       "float2x1 r = {A.x, B.y}; float1x1 s = {B.x}; return float4(r, s, r._m10);",
       {0.25f, 0.5f, 0.625f, 0.5f},
       "",
       true,
       true},
      {a,
       b,
       "float1x3 r = {A.yx, B.x}; float3x1 c = {B, A.x}; return float4(r._m02, r._m01, c._m10, c._m20);",
       {0.625f, 0.25f, 0.5f, 0.25f},
       "",
       true,
       true},
      // ps_1_4 has no frc to truncate with.
      {a,
       b,
       "int1x2 r = {A.y * 3, B.x + 0.25}; return float4(r, H._m10, H._m20);",
       {-2, 0, 0.25f, 0.125f},
       "static const float3x1 H = {0.5, 0.25, 0.125};\n",
       true,
       false},
      {a,
       b,
       "float1x2 g[2] = {{A.x, A.y}, {B.x, B.y}}; S s = {{B.y, A.x}, B.x}; return float4(g[1], s.m._m01, s.k);",
       {0.625f, 0.5f, 0.25f, 0.625f},
       "struct S { float1x2 m; float k; };\n",
       true,
       true},
      // v0 = (A.x, 1, 1, 0): the swizzle's three bools follow the scalar.
      {a,
       b,
       "half2x2 v0 = {A.x, k0._m00_m11_m01}; return float4(v0[0][1], v0[1][0], v0[1][1], v0[0][0]);",
       {1, 1, 0, 0.25f},
       "static const bool2x2 k0 = bool2x2(true, false, true, true);\n",
       true,
       true},
      // ps_1_4's constants lie in [-1, 1].
      {a,
       b,
       "float2x3 v = {A, B, 1.0, 2.0}; return float4(v[0][2], v[1][0], v[1][2], v._m11);",
       {0.625f, 0.5f, 2, 1},
       "",
       true,
       false},
      // m = (A.x, 1, B.y, B.x); n = (0, -2, 2, 1, 0, 0). ps_1_4 has no frc to truncate with.
      {a,
       b,
       "float2x2 m = {{A.x, 1}, {B.yx}}; int3x2 n = {A * 3, B.x * 4, 1.5}; return float4(m[1], m._m01 - n._m21, "
       "n[1][1]);",
       {0.5f, 0.625f, 1, 1},
       "",
       true,
       false},
      // A flat list given to a structure or an array is the run of its members' scalars: s = (A, B.x),
      // g = {A, B}, v = {(A, B.x), ((B.y, A.y), 0.5)}.
      {a,
       b,
       "S s = {A.x, A.y, B.x}; float2 g[2] = {A.x, A.y, B}; S v[2] = {A, B.x, B.y, A.y, 0.5};"
       " return float4(s.a.y, s.b, g[1].y + v[0].b, v[1].a.y + v[1].b);",
       {-0.75f, 0.625f, 1.125f, -0.25f},
       "struct S { float2 a; float b; };\n",
       true,
       true},
  };
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

// A switch selects by a float that holds an integer as by that int: a sign, an element of a matrix
// of integers. Drawn with literal operands only: a switch on a value known at run time only is
// refused (X3511), on an int too. A = (-0.25, 0.5), B = (0.625, 0.5).
void runSwitchSelectorsHoldingIntegers() {
  const Operand a{"float2", {-0.25f, 0.5f}}, b{"float2", {0.625f, 0.5f}};
  const FoldedRow rows[] = {
      {a,
       b,
       "float4 r = 0.5; switch (sign(A.x)) { case -1: r.x = 0.25; break; case 1: r.x = 1; break; default: r.x = 0; }"
       " switch (sign(B.y)) { case 1: r.y = -1; break; default: r.y = 0; } return r;",
       {0.25f, -1, 0.5f, 0.5f},
       "",
       true,
       true,
       false},
      // v = 2, k = (1, 3, 2, 0).
      {a,
       b,
       "int1x1 v = int1x1(A.y * 5); int2x2 k = int2x2(1, 3, B.x * 4, 0); float4 r = 0; switch (v._m00) { case 2: "
       "r.x = 1; break; default: r.x = -1; } switch (k[1][0]) { case 2: r.y = 0.5; break; default: r.y = -1; }"
       " switch (k._m01) { case 3: r.z = 0.75; } return r;",
       {1, 0.5f, 0.75f, 0},
       "",
       true,
       false,
       false},
      // A component of a folded product or sign of integers is an integer: it selects, and its
      // quotient by 4 or 2 is the integers' (0, not -0.5); a remainder of such integers and a bool
      // times one select as ints.
      {a,
       b,
       "float4 r = 0; switch (mul(int2(-3, 3), int2x2(1, 2, 0, 1)).y) { case -3: r.x = 1; break; default: r.x = -1; }"
       " r.y = mul(int2(3, 2), int2x2(0, 4, -1, 0)).x / 4; r.z = sign(float2(1.5, -1.75)).y / 2;"
       " int1x1 m = int1x1(3); bool c = A.y > 0; switch (c * m._m00) { case 3: r.w = 0.5; }"
       " switch (m._m00 % 2) { case 1: r.w += 0.25; } return r;",
       {1, 0, 0, 0.75f},
       "",
       true,
       true,
       false},
      // The negation of a selection between integers chosen at once is an integer: it selects.
      {a,
       b,
       "float4 r = 0; switch (-(true ? 1 : K._m01)) { case -1: r.x = 1; break; default: r.x = -1; }"
       " switch (-(A.x < 0 ? 2 : K[0][2])) { case -2: r.y = 0.5; } return r;",
       {1, 0.5f, 0, 0},
       "static const int1x3 K = int1x3(0, 0, 0);\n",
       true,
       true,
       false},
      // A component of a selection between rows of an integer matrix chosen at once (a constant
      // condition, a scalar or one per component) is an integer: it selects, its quotient truncates.
      {a,
       b,
       "float4 r = 0; switch ((true ? k1._m01_m01 : k1[0]).x) { case 2: r.x = 1; break; default: r.x = -1; }"
       " switch ((bool2(A.x < 0, false) ? k1._m01_m01 : k1[0]).y) { case 2: r.y = 0.5; break; default: r.y = -1; }"
       " switch ((bool2(A.x < 0, false) ? k1[0] : k1._m01_m00).x) { case 1: r.z = 0.25; }"
       " r.w = (bool2(A.x < 0, true) ? k1[0] : k1._m01_m00).y / 4; return r;",
       {1, 0.5f, 0.25f, 0},
       "static const int1x2 k1 = int1x2(1, 2);\n",
       true,
       true,
       false},
      // A bool folded with a matrix of integers leaves integers: their quotients truncate.
      {a,
       b,
       "float3x3 q = (false + int3x3(1, 0, 3, 1, 4, 4, -319, 3, -580)) / int3x3(4, 4, 4, 4, 4, 4, 4, 4, 4);"
       " int3x3 p = (int3x3(1, 0, 3, 1, 4, 4, -319, 3, -580) + true) / int3x3(4, 4, 4, 4, 4, 4, 4, 4, 4);"
       " bool3x3 v = (false + int3x3(1, 0, 3, 1, 4, 4, -319, 3, -580)) / mul(int3x3(-457, -2, 0, 756, -2, 2, -515,"
       " -4, 0), int3x3(-292, -140, 4, -4, 1, 142, 1, 0, -2)); return float4(q._m10, p._m10, v._m10, q._m12);",
       {0, 0, 0, 1},
       "",
       true,
       true,
       false},
  };
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

// An element, a row or a swizzle of a bool matrix is a bool (a bool vector): beside an int it is
// one, so its quotients truncate and it selects in a switch. Every value given to a bool matrix
// (an assignment by an operator, an inout argument written back, an argument, a result) is stored
// as a bool; a comparison of matrices is a bool matrix. b = ((1, 0), (1, 1)) from A; c = (0, 1, 1).
void runBoolMatrixElements() {
  const Operand a{"float4", {0.5f, 0, -2, 1}}, b{"float4", {0.25f, 3, 0, 0}};
  const std::string matrices = "bool2x2 b = float2x2(A.x, A.y, A.z, A.w); bool3x1 c = float3x1(A.y, A.x, A.w); ";
  const FoldedRow rows[] = {
      // In '/', '*' and '-': 0 / 2 + 1 / 2, 3 / 2, (0, 0) / 2, (1 - 2) / 2.
      {a,
       b,
       matrices + "return float4(b._m01 / 2 + b._m00 / 2, b[1][0] * 3 / 2, (b[1] / 2).y, (b._m11_m01 - 2).x / 2);",
       {0, 1, 0, 0},
       "",
       true},
      // In a switch (0 - 1, 1 * 2 - 1), a selection (3 / 2) and a negation (-(1 * 3) / 2).
      {a,
       b,
       matrices + "float4 r = 0; switch (b._m01 - 1) { case -1: r.x = 1; break; default: r.x = -1; }"
                  " switch ((b._m10_m00_m10).x * 2 - c[1][0]) { case 1: r.y = 0.5; break; default: r.y = -1; }"
                  " r.z = (b._m01 ? b._m00 : c._m20 + 2) / 2; r.w = -(c[2][0] * (int)B.y) / 2; return r;",
       {1, 0.5f, 1, -1},
       "",
       true},
      // Stored: bool(0 + 2), bool(0.5), halved in place (1 * 0.5), an argument 0.25 and a result 0.25.
      {a,
       b,
       "bool2x2 d = float2x2(A.x, A.y, A.z, A.w); d[0][1] += 2; d[1] *= 0.5; halve(d[0]);"
       " return float4(d._m01 + d._m10, d._m00 + d._m11, thrice(float2x2(0, 0, 0, B.x)),"
       " given(B.x)._m00 / 2 + given(B.x)._m11);",
       {2, 2, 1, 1},
       "void halve(inout float2 v) { v *= 0.5; } float thrice(bool2x2 p) { return p._m11 * 3 / 2; }"
       " bool2x2 given(float x) { return float2x2(x, 0, 0, x); }\n",
       true},
      // A comparison of matrices is a bool matrix: (0.5 < 1) / 2, ((1, 1) * 3 / 2).y, a switch by
      // 1 - 1, (0 - 1) / 2.
      {a,
       b,
       "float2x2 m = float2x2(A.x, A.y, A.z, A.w); float4 r = 0; r.x = (m < 1)._m00 / 2;"
       " r.y = ((m != 0)[1] * 3 / 2).y; switch ((m > 0)._m11 - 1) { case 0: r.z = 0.5; break; default: r.z = -1; }"
       " r.w = ((m >= 0)._m10 - (m <= -1)._m10) / 2; return r;",
       {0, 1, 0.5f, 0},
       "",
       true},
      // Switches by forms the reference check found refused: a product with a selection of
      // elements (3 * 1), a dot product with an element's product (3), a clamp of a static
      // matrix's element's product (3) and a static one's swizzle minus a constant's int (1 - 1).
      {a,
       b,
       "bool3x1 v0 = uint3x1(0u, 2u, 1u); float4 r = 0;"
       " switch (abs((int)B.y) * (v0[2][0] ? v0[1][0] : v0._m00)) { case 3: r.x = 1; break; default: r.x = -1; }"
       " switch (dot(int2(-750, 3) * v0[2][0], int2(0, 1))) { case 3: r.y = 0.5; break; default: r.y = -1; }"
       " switch (clamp((int)B.y * g0._m02, -1, 4)) { case 3: r.z = 0.25; break; default: r.z = -1; }"
       " switch ((g1._m10_m00_m10).y - k0.y) { case 0: r.w = 0.75; break; default: r.w = -1; } return r;",
       {1, 0.5f, 0.25f, 0.75f},
       "static bool3x3 g0 = bool3x3(false, true, true, false, false, false, false, false, false);"
       " static bool2x1 g1 = bool2x1(true, false); static const int2 k0 = int2(0, 1);\n",
       true},
      // One row or one column wide: a result (1 + 1 * 2) / 2, an argument (1 + 1 * 2) / 2, a 1x1
      // one added to (bool(1 + 1)) and a column added to (bool(1 - 3)), whose element is an int.
      {a,
       b,
       "bool1x1 one = B.x; one._m00 += 1; bool3x1 c = B.xyz; c += float3(0, -B.y, 0);"
       " return float4((column(B.x)._m00 + column(B.x)._m20 * 2) / 2, weigh(float3(B.x, 0, B.y)),"
       " one._m00 + c._m10, c._m00 * 3 / 2);",
       {1, 1, 2, 1},
       "bool3x1 column(float x) { return float3(x, 0, 2); }"
       " float weigh(bool1x3 p) { return (p._m00 + p._m02 * 2) / 2; }\n",
       true},
  };
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

// Comparisons of values whose difference is tiny (down to 1.5e-26; its square is below the
// smallest float) and of tiny values with 0, by every operator, per component and of scalars;
// an `if` and a `?:` on them and frexp's test of 0. Expected: C++'s float comparisons and frexp.
void runTinyDifferences() {
  struct Comparison {
    const char* op;
    bool (*holds)(float, float);
  };
  const Comparison comparisons[] = {
      {"==", [](float x, float y) { return x == y; }}, {"!=", [](float x, float y) { return x != y; }},
      {"<", [](float x, float y) { return x < y; }},   {">", [](float x, float y) { return x > y; }},
      {"<=", [](float x, float y) { return x <= y; }}, {">=", [](float x, float y) { return x >= y; }},
  };
  const Operand tiny{"float4", {2.5e-26f, 4e-26f, 2.5e-22f, 1e-30f}};
  const std::pair<Operand, Operand> compared[] = {
      {tiny, {"float4", {0, 2.5e-26f, 2.5e-22f, -1e-30f}}},
      {tiny, {"float", {0}}},
      {{"float", {-1e-37f}}, {"float4", {0, -1e-37f, -2e-37f, 1e-19f}}},
  };
  std::vector<FoldedRow> rows;
  for (const Comparison& c : comparisons)
    for (const auto& operands : compared) {
      const Operand &a = operands.first, &b = operands.second;
      float v[4];
      for (size_t i = 0; i < 4; ++i) v[i] = c.holds(a.values[i % a.values.size()], b.values[i % b.values.size()]);
      rows.push_back(
          {a, b, std::string("return (float4)(A ") + c.op + " B);", {v[0], v[1], v[2], v[3]}, "", true, true});
    }
  // A value computed from a texture coordinate's size (2.5e-26 from 0.25), beside 0 and another.
  const Operand quarter{"float", {0.25f}}, scale{"float2", {1e-25f, 1.6e-25f}};
  const float a = 0.25f * 1e-25f, b = 0.25f * 1.6e-25f;
  rows.push_back({quarter,
                  scale,
                  "float a = A * B.x; return float4(a == 0, a > 0, a != A * B.y, a == A * B.y);",
                  {float(a == 0), float(a > 0), float(a != b), float(a == b)},
                  "",
                  true});
  rows.push_back({quarter,
                  scale,
                  "float4 r = 0.5; if (A * B.x == 0) r.x = -1; if (A * B.x != 0) r.y = 1; return r;",
                  {0.5f, 1, 0.5f, 0.5f},
                  "",
                  true});
  rows.push_back(
      {tiny, {"float", {0}}, "return (A == B) ? -0.75 : 0.75;", {0.75f, 0.75f, 0.75f, 0.75f}, "", true, true});
  rows.push_back(
      {tiny, {"float", {0}}, "return (A != B) ? 0.75 : -0.75;", {0.75f, 0.75f, 0.75f, 0.75f}, "", true, true});
  // frexp's test of 0: the exponent scaled by 1/100 to draw.
  int e0 = 0, e1 = 0;
  const float m0 = std::frexp(2.5e-26f, &e0), m1 = std::frexp(1e-30f, &e1);
  rows.push_back({{"float2", {2.5e-26f, 1e-30f}},
                  {"float", {0}},
                  "float2 e; float2 m = frexp(A, e); return float4(m.x, e.x / 100, m.y, e.y / 100);",
                  {m0, e0 / 100.f, m1, e1 / 100.f},
                  "",
                  true});
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

// pow(x, y) is |x|^y, folded or computed: negative bases with whole, fractional and negative
// exponents, a vector of them and a scalar. Expected: C's pow of |x|.
void runPowers() {
  const auto powers = [](const Operand& x, const Operand& y) {
    float v[4];
    for (size_t i = 0; i < 4; ++i)
      v[i] = std::pow(std::fabs(x.values[i % x.values.size()]), y.values[i % y.values.size()]) / 8;
    return V4{v[0], v[1], v[2], v[3]};
  };
  const std::pair<Operand, Operand> rows[] = {
      {{"float4", {-2, -0.5f, -3, 2}}, {"float4", {3, 3, 1, 2}}},
      {{"float4", {-2, -2, -4, 1.5f}}, {"float4", {3, 0.5f, -1, 2}}},
      {{"float", {-2}}, {"float4", {3, 2, 1.5f, -2}}},
  };
  for (const auto& r : rows) {
    expectFoldedAndDrawn({r.first, r.second, "return pow(A, B) / 8;", powers(r.first, r.second), "", true});
    // The base known only once the optimiser propagates it.
    expectFoldedAndDrawn(
        {r.first, r.second, "float4 x = 1; x = A; return pow(x, B) / 8;", powers(r.first, r.second), "", true});
  }
}

// Tests for infinity and NaN of values beyond the float range: a float holds exp(112) as infinity
// (exp(88) is finite), whether the front end folds the test of a literal, the optimiser folds it
// once the value reaches it, or the device computes it. A = (88, 112), B = (117, 110).
void runNonFiniteTests() {
  const Operand a{"float2", {88, 112}}, b{"float2", {117, 110}};
  const FoldedRow rows[] = {
      {a, b, "return float4(isinf(exp(A.y)), isinf(exp(A.x)), isfinite(exp(A)));", {1, 0, 1, 0}, "", true},
      {a, b, "return float4(isinf(-exp(A.y)), isnan(exp(A.x)), isfinite(exp(B)));", {1, 0, 0, 0}, "", true},
  };
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
  // A remainder by a huge divisor in an arm that does not run: vs_1_1 computes the arm with its
  // divisor guarded, and the remainder's product takes the guarded divisor too (with the real one,
  // the second step overflowed and the selection after the arm gave NaN).
  const Operand c{"float2", {0.5f, -1e30f}}, d{"float2", {0.25f, 3000}};
  expectFoldedAndDrawn({c,
                        d,
                        "float v = 1; if (A.x > 0) { v = 0.5; } else { for (int i = 0; i < 2; i++) v %= B.y * A.y; }"
                        " return float4(v, v %= B.y * A.y, 0, 0);",
                        {0.5f, 0.5f, 0, 0},
                        "",
                        true});
}

// Comparisons of matrices per component, into a matrix of 1 and 0 of the same shape (every
// operator; a matrix beside a matrix and beside a scalar on either side; float and int; a shape of
// three rows, read by its rows; a bool matrix and an element of the result).
void runMatrixComparisons() {
  struct Comparison {
    const char* op;
    bool (*holds)(float, float);
  };
  const Comparison comparisons[] = {
      {"<", [](float x, float y) { return x < y; }},   {">", [](float x, float y) { return x > y; }},
      {"<=", [](float x, float y) { return x <= y; }}, {">=", [](float x, float y) { return x >= y; }},
      {"==", [](float x, float y) { return x == y; }}, {"!=", [](float x, float y) { return x != y; }},
  };
  // The operands and the elements (row by row) of the result that the row draws.
  struct Compared {
    Operand a, b;
    const char* type;  // of the result
    const char* read;  // the float4 drawn from the result r
    std::array<size_t, 4> elements;
  };
  const Operand m{"float2x2", {1, 2, 3, 4}}, n{"float2x2", {2, 2, 4, 3}}, s{"float", {2.5f}};
  const Compared compared[] = {
      {m, n, "float2x2", "float4(r[0], r[1])", {0, 1, 2, 3}},
      {m, s, "float2x2", "float4(r[0], r[1])", {0, 1, 2, 3}},
      {s, m, "float2x2", "float4(r[1], r[0])", {2, 3, 0, 1}},
      {{"int2x2", {3, -1, 0, 7}}, {"int2x2", {3, 2, -1, 7}}, "float2x2", "float4(r[0], r[1])", {0, 1, 2, 3}},
      {{"float3x2", {1, 2, 3, 4, 5, 6}}, {"float", {3}}, "float3x2", "float4(r[2], r[1].yx)", {4, 5, 3, 2}},
  };
  std::vector<FoldedRow> rows;
  for (const Comparison& c : comparisons)
    for (const Compared& k : compared) {
      const auto at = [](const Operand& o, size_t i) { return o.values[o.values.size() == 1 ? 0 : i]; };
      float v[4];
      for (size_t i = 0; i < 4; ++i) v[i] = c.holds(at(k.a, k.elements[i]), at(k.b, k.elements[i]));
      rows.push_back({k.a,
                      k.b,
                      std::string(k.type) + " r = (" + k.type + ")(A " + c.op + " B); return " + k.read + ";",
                      {v[0], v[1], v[2], v[3]},
                      ""});
    }
  // Held in a bool matrix, an element of the result, and one of two comparisons added.
  rows.push_back({m, s, "bool2x2 c = A > B; return float4(c[1], c[0]);", {1, 1, 0, 0}, ""});
  rows.push_back({m, n, "return float4((A < B)._m01, (A >= B)._m10_m11, (A == B)[0].y);", {0, 0, 1, 1}, ""});
  rows.push_back({m, s, "float2x2 r = (A < B) + (A != 2); return float4(r[0], r[1]);", {2, 1, 1, 1}, ""});
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

// mul() of matrices of one row or one column, constructed in place (folded) and set at run time:
// the outer product of a column and a row (an inner dimension of 1), its product with a vector,
// a product with a 1x1 matrix and the dot product of a row and a column; transpose of one. A
// product that is such a matrix is one: an operand of mul or transpose (a column first, a row
// second), in arithmetic with matrices of its shape, given to a matrix (bool too), returned; an
// operand negated or of mixed scalars is one too.
void runOneWideProducts() {
  const Operand column2{"float2x1", {-0.75f, -0.5f}}, row2{"float1x2", {-0.125f, -0.625f}};
  const Operand column3{"float3x1", {1, -0.5f, 0.25f}}, row3{"float1x3", {0.5f, -1, 2}};
  const Operand halfColumn{"half3x1", {0.5f, -0.25f, 0.75f}}, halfRow{"half1x2", {-0.5f, 0.25f}};
  const FoldedRow rows[] = {
      {column2, row2, "float2x2 r = mul(A, B); return float4(r[0], r[1]);", {0.09375f, 0.46875f, 0.0625f, 0.3125f}, ""},
      {column2, row2, "return mul(A, B)._m11;", {0.3125f, 0.3125f, 0.3125f, 0.3125f}, ""},
      // Operands combined by arithmetic: A - A / 2 is A / 2, B * 2 + B is 3 B.
      {column2,
       row2,
       "float2x2 r = mul(A - A / 2, (B * 2 + B)); return float4(r[0], r[1]);",
       {0.140625f, 0.703125f, 0.09375f, 0.46875f},
       ""},
      {column2,
       row2,
       "float2x2 r = mul((A), -B); return float4(r[0], r[1]);",
       {-0.09375f, -0.46875f, -0.0625f, -0.3125f},
       ""},
      {column3, row3, "float3x3 r = mul(A, B); return float4(r[0].xz, r[2].yx);", {0.5f, 2, -0.25f, 0.125f}, ""},
      // (A B) v = A (B v), B v = -0.75.
      {halfColumn, halfRow, "return float4(mul(mul(A, B), half2(1, -1)), 0);", {-0.375f, 0.1875f, -0.5625f, 0}, ""},
      {column2, {"float1x1", {2}}, "float2x1 r = mul(A, B); return float4(r._11, r._21, 0, 0);", {-1.5f, -1, 0, 0}, ""},
      {{"float1x2", {1, 2}}, {"float2x1", {0.5f, 0.25f}}, "return mul(A, B);", {1, 1, 1, 1}, ""},
      {column2,
       row2,
       "float1x2 t = transpose(A); float2x1 u = transpose(B); return float4(t._11, t._12, u._11, u._21);",
       {-0.75f, -0.5f, -0.125f, -0.625f},
       ""},
      // B M = (0.5, -1, 1.5), a row; A by it an outer product.
      {column3,
       {"float1x2", {0.5f, -1}},
       "float3x3 r = mul(A, mul(B, float2x3(1, 0, 1, 0, 1, -1))); return float4(r[0].xz, r[2].yz);",
       {0.5f, 1.5f, -0.25f, 0.375f},
       ""},
      // M A = (1.25, -0.75), a column, by a 1x1 matrix; D A = (1, -1, -0.25) by a row, under a
      // vector; the transpose of M A * 2.
      {column3,
       {"float1x1", {1.5f}},
       "float2x1 r = mul(mul(float2x3(1, 0, 1, 0, 1, -1), A), B); float2 v = mul(float3(1, 0, -1),"
       " mul(mul(float3x3(1, 0, 0, 0, 2, 0, 0, 0, -1), A), float1x2(0.5, -1)));"
       " float1x2 t = transpose(mul(float2x3(1, 0, 1, 0, 1, -1), A) * 2);"
       " return float4(r._11 + t._12, r._21, v);",
       {0.375f, -1.125f, 0.625f, -1.25f},
       ""},
      // M A = (-1.75, 0.5) by the row B, returned by a helper and given to a bool matrix.
      {column2,
       {"float1x3", {0.5f, -1, 0}},
       "float2x3 r = h(A, B); bool2x3 b = mul(mul(float2x2(1, 2, 0, -1), A), B);"
       " return float4(r[0].xy, r[1].x, b[0].x + b[0].z + b[1].y);",
       {-0.875f, 1.75f, 0.25f, 2},
       "float2x3 h(float2x1 c, float1x3 w) { return mul(mul(float2x2(1, 2, 0, -1), c), w); }\n"},
      // A B = (-0.75, 0.5) beside rows: added, subtracted, divided, into a helper's row.
      {{"float1x1", {-0.5f}},
       {"float1x2", {1.5f, -1}},
       "float1x2 r = mul(A, B) + float1x2(0.25, -0.5); float1x2 d = B - mul(A, B); float1x2 q = h(A, B);"
       " return float4(r._11, d._12, q._12, d._11 - 1 + r._12);",
       {-0.5f, -1.5f, -0.5f, 1.25f},
       "float1x2 h(float1x1 s, float1x2 w) { return (mul(s, w) / w); }\n"},
      // A B = (1.875, -1.25, 0.625) beside columns: per component products and remainders (of the
      // dividend's sign); transposed, beside a row.
      {{"float3x1", {1.5f, -1, 0.5f}},
       {"float1x1", {1.25f}},
       "float3x1 p = A * mul(A, B); float3x1 m = mul(A, B) % A; float1x3 w = float1x3(1, 0, 2) - transpose(mul(A, B));"
       " return float4(p._21, p._31, m._11, m._21 + w._11);",
       {1.25f, 0.3125f, 0.375f, -1.125f},
       ""},
      // Integer products A B = (7, -5): quotients truncate before they are scaled, remainders
      // take the dividend's sign.
      {{"int2x1", {7, -5}},
       {"int1x1", {1}},
       "int2x1 t = (mul(A, B) / int2x1(2, 3)) * 2; int2x1 m = mul(A, B) % int2x1(-3, 4);"
       " return float4(t._11 * 0.25, t._21 * 0.5, m._11, m._21);",
       {1.5f, -1, 1, -1},
       ""},
      // Operands negated (a column first, a row second) and of a float and an int row.
      {column3,
       {"float1x2", {-0.125f, -0.625f}},
       "float1x2 v = B; float2x1 c = float2x1(1, -2); float3x2 r = mul(A, (-v)); float2x2 s = mul(-c, B);"
       " float2x3 u = mul(c, (float1x3(0.5, 0, 1) + int1x3(1, 0, -2)));"
       " return float4(r[0].y, r[1].x + u[0].z, s[1].y, u[1].z);",
       {0.625f, -1.0625f, -1.25f, 2},
       ""},
      // A product given whole to mul under a sign or in brackets stays a matrix: 2 B = (1, -2, 4),
      // by the column A outer products; a bool literal beside a matrix scales it (M A = (-3, 2)).
      {{"float2x1", {1, -2}},
       {"float1x3", {0.5f, -1, 2}},
       "float2x3 r = mul(A, -mul(float1x1(2), B)); float2x3 s = mul(A, (mul(2, B)));"
       " float2x2 u = mul(mul((false + float2x2(1, 2, 0, -1)), A), float1x2(1, 0.5));"
       " return float4(r[0].z, r[1].x, s[1].z, u[0].y + u[1].x) / 4;",
       {-1, 0.5f, -2, 0.125f},
       ""},
      // Integer constructors beside a float value make a float operand, which keeps its fractions:
      // A (-0.375) = (-0.140625, 0.703125) by B; (3, -5) * 0.875 = (2.625, -4.375) by (1, 2).
      {{"float2x1", {0.375f, -1.875f}},
       {"float1x2", {0.875f, 1.5f}},
       "float2x2 r = mul((mul(A, float1x1(-0.375)) - int2x1(0, 0)), B);"
       " float2x2 s = mul((int2x1(3, -5) * 0.875), int1x2(1, 2));"
       " return float4(r[0].x, r[1].y, s[0].y, s[1].x) / 4;",
       {-0.03076171875f, 0.263671875f, 1.3125f, -1.09375f},
       ""},
  };
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

// One-wide matrices written back by calls and assigned by operations with products. Expected
// values are written by hand from HLSL's rules.
// - `out` and `inout` parameters of one-row, one-column and 1x1 matrices, of floats and of ints
//   (a store into an int2x1 drops fractions), an `in` one whose changes stay in the callee, and a
//   struct member passed on to such parameters; `inout` arguments of another type (elements of
//   integer and bool matrices, a float given to an int).
// - Each compound operator into one-wide matrices of ints and floats by a product: of a 1x1
//   matrix and a vector (a vector), of one-wide matrices (the target's shape) and of two 1x1
//   matrices (a scalar); the operation is in floats, a store into ints then drops the fraction.
void runOneWideCallsAndProducts() {
  std::vector<FoldedRow> rows;
  // a = (0.5, 0.25); b = int2x1(1.5, -1.25) = (1, -1); d = 0.25 + 1.5; s.r = (1.5, -1.25) - 0.5 at
  // _m00, then f: (2, -0.25), s.c = (2, 0).
  rows.push_back({{"float2", {0.25f, -0.75f}},
                  {"float2", {1.5f, -1.25f}},
                  "float1x2 a = A; f(a); int2x1 b; g(b, B); float3x1 c = float3x1(A.x, 7, B.x); float1x1 d; h(c, d);"
                  " S s; s.r = B; k(s);"
                  " return float4(a._m00 + a._m01, b._m00 + b._m10 * 0.5, d,"
                  " c._m10 / 7 + s.r._m00 - s.c._m00 + s.r._m01 + s.c._m10);",
                  {0.75f, 0.5f, 1.75f, 0.75f},
                  "void f(inout float1x2 m) { m._m01 += 1; m._m00 *= 2; }\n"
                  "void g(out int2x1 m, float2 v) { m = int2x1(v.x, v.y); }\n"
                  "void h(float3x1 m, out float1x1 o) { o = m._m00 + m._m20; m._m10 = 5; }\n"
                  "struct S { float1x2 r; int2x1 c; };\n"
                  "void k(inout S s) { s.r._m00 -= 0.5; f(s.r); g(s.c, s.r); }\n",
                  true});
  // `inout` arguments of another type than the parameter's are converted in and back: f = 1.75
  // goes in as 1 and comes back 2; m = int2x2(1, 3, -2, 0) gets m._m10 = -1; b = (true, false,
  // true, false) has _m01 and _m00 flipped; i = 2 goes in as 2.0, comes back 1.25 truncated to 1.
  rows.push_back({{"float2", {1.75f, -0.5f}},
                  {"float2", {2, 0}},
                  "float f = A.x; inc(f); int2x2 m = int2x2(A.x, 3, -2, A.y); inc(m[1][0]);"
                  " bool2x2 b = bool2x2(A.y, B.y, true, false); flip(b[0][1]); flip(b._m00);"
                  " int i = (int)B.x; halve(i);"
                  " return float4(f, m._m10 + m._m11, b._m00 * 2 + b._m01, i);",
                  {2, -1, 1, 1},
                  "void inc(inout int p) { p += 1; }\n"
                  "void flip(inout bool p) { p = !p; }\n"
                  "void halve(inout float p) { p = p * 0.5 + 0.25; }\n",
                  true});

  // Vectors and scalars given whole to one-wide matrices: a = (0.75, -0.5, 1.5) + B.xyx = (2.25,
  // -1.75, 3); b = trunc(A * 2) = (1, -1), += B: trunc(2.5, -2.25) = (2, -2); c = g(A.yx) = (-1,
  // 1.5); d = trunc(1.5) in each element; e = (1.5, -1.25, 0.75) cut from four; h(B) = -1.25; the
  // global s = (0.5, 2) cut from three.
  rows.push_back({{"float2", {0.75f, -0.5f}},
                  {"float2", {1.5f, -1.25f}},
                  "float1x3 a = float3(A, B.x); a += B.xyx; int1x2 b = A * 2; b += B; float2x1 c = g(A.yx);"
                  " int1x3 d = B.x; float1x3 e; e = float4(B, A);"
                  " return float4(a._m02 + a._m01, (b._m00 - b._m01) * 0.25, c._m10 - d._m02,"
                  " e._m02 + e._m01 * 0.5 + h(B) + s._m00);",
                  {1.25f, 1, 0.5f, -0.625f},
                  "static const float1x2 s = float3(0.5, 2, 3);\n"
                  "float2x1 g(float2 v) { return v * 2; }\n"
                  "float h(float1x2 m) { return m._m01; }\n",
                  true});

  // One-wide matrices as operands of operators, read as their vectors: r = A = (0.75, -0.5);
  // B * r per component (1.125, 0.625); -r + B = (0.75, -0.75); n = trunc(B * 2) = (3, -2), whose
  // quotient by 2 truncates, (1, -1); (r > 0) + !(n < 0) = (2, 0); s = 1.5 scales r, (1.125,
  // -0.75), and !r is (0, 0).
  rows.push_back({{"float2", {0.75f, -0.5f}},
                  {"float2", {1.5f, -1.25f}},
                  "float1x2 r = A; int2x1 n = B * 2; float1x1 s = B.x; float2 p = B * r; float2 q = -r + B;"
                  " float2 t = n / 2; float2 c = (r > 0) + !(n < 0); float2 w = s * r + !r;"
                  " return float4(p.x + p.y, q.x - q.y, t.x - t.y * 2, c.x - c.y + w.x + w.y) / 2;",
                  {0.875f, 0.75f, 1.5f, 1.1875f},
                  "",
                  true});

  // One-wide matrices as arguments of built-ins and constructors, read as their vectors: r =
  // (0.75, -0.5, 1.5), dot(r, (1, 2, 0.5)) = 0.5; n = trunc(B * 2) = (3, -2), abs(n) = (3, 2)
  // still integers, whose quotient by 2 truncates, (1, 1); float4(r, s) = (0.75, -0.5, 1.5, -0.5);
  // lerp(s, 1, 0.5) = 0.25 of the 1x1 matrix s = -0.5; saturate(r).x = 0.75.
  rows.push_back(
      {{"float2", {0.75f, -0.5f}},
       {"float2", {1.5f, -1.25f}},
       "float1x3 r = float3(A, B.x); int1x2 n = B * 2; float1x1 s = A.y; float d = dot(r, float3(1, 2, 0.5));"
       " float2 m = abs(n) / 2; float4 c = float4(r, s); float l = lerp(s, 1, 0.5);"
       " return float4(d + c.y, m.x + m.y, c.z - c.w, l + saturate(r).x) / 2;",
       {0, 1, 1, 0.5f},
       "",
       true});

  // One-wide matrices stepped by a vector's components: r = (0.75, -0.5, 1.5), r.z = -1, then
  // r.zyx = (-1, -0.5, 0.75); c = (1.5, -1.25), c.yx += (0.75, -0.5) gives (1, -0.5); n.y = 1.75
  // into ints is 1, n = (-1, 1); s.x of a 1x1 matrix.
  rows.push_back({{"float2", {0.75f, -0.5f}},
                  {"float2", {1.5f, -1.25f}},
                  "float1x3 r = float3(A, B.x); float2x1 c = B; int1x2 n = float2(B.y, 0); float1x1 s = A.y;"
                  " r.z = -1; c.yx += A; n.y = 1.75;"
                  " return float4(r.zyx.x + r.g, c.x + c.y * 2, n.x + n.g * 0.5, s.x + r.r);",
                  {-1.5f, 0, -0.5f, 0.25f},
                  "",
                  true});

  // Constructors and casts of one-wide matrices: o = the column (0.75, -0.5) by the row (1.5,
  // -1.25), o._m01 + o._m10 = -0.9375 - 0.75; r = (0.75, -0.5) / (1.5, 2) = (0.5, -0.25); p = the
  // matrix by the column (-1.5, -2) = (-0.75, -0.5); k = (int3)4.5 = 4 in each; t = (-1.25,
  // -1.25); the row (-0.5, 1) by the column (1.5, 2) is 1.25, the determinant of A.y -0.5.
  rows.push_back({{"float2", {0.75f, -0.5f}},
                  {"float2", {1.5f, -1.25f}},
                  "float2x2 o = mul(float2x1(A.x, A.y), float1x2(B.x, B.y)); float1x2 r = float1x2(A) /"
                  " float1x2(B.x, 2); float2 p = mul(float2x2(0.5, 0, 0, 0.25), -float2x1(A.x, 1) * 2);"
                  " int3 k = (int3x1)(B.x * 3); float3 b = (float1x3)0.5; float1x2 t = transpose((float2x1)B.y);"
                  " return float4(o._m01 + o._m10, r._m01 + p.y, k.y * 0.25 + b.z + t._m01,"
                  " determinant(float1x1(A.y)) + mul(float1x2(A.y, 1), float2x1(B.x, 2)));",
                  {-1.6875f, -0.75f, 0.25f, 0.75f},
                  "",
                  true});
  // Computed one-wide values as the language types them: c + c = (1.5, -1) a column by r * 2 = (3,
  // -2.5) a row is their outer product, o._m01 + o._m10 = -3.75 - 3; abs(c) = (0.75, 0.5) a column,
  // transposed a row; the 1x1 t = 2 scales A on either side, p = (3, -2); the row A by (1, 2; 3, 4)
  // is the row (-0.75, -0.5), its _m01 and [0].x; determinant(c._m10 * t) = -1. Drawn / 4.
  rows.push_back({{"float2", {0.75f, -0.5f}},
                  {"float2", {1.5f, -1.25f}},
                  "float2x1 c = float2x1(A.x, A.y); float1x2 r = float1x2(B.x, B.y); float1x1 t = 2;"
                  " float2x2 o = mul(c + c, r * 2); float1x2 a = transpose(abs(c)); float2 p = mul(t, A) + mul(A, t);"
                  " float2 q = mul(float1x2(A), float2x2(1, 2, 3, 4));"
                  " return float4(o._m01 + o._m10, a._m01 + p.x - p.y,"
                  " q.x + mul(float1x2(A), float2x2(1, 2, 3, 4))._m01,"
                  " determinant(c._m10 * t) + mul(float1x2(A), float2x2(1, 2, 3, 4))[0].x) / 4;",
                  {-1.6875f, 1.375f, -0.3125f, -0.4375f},
                  "",
                  true});
  // Arithmetic of a one-wide bool matrix computes numbers, which mul takes as such: b = (true,
  // false); b + (0.75, -0.625) is the row (1.75, -0.625), by the column (1, 2) o, o._m01 + o._m10 =
  // -0.625 + 3.5; b + b = (2, 0) integers, p._m10 = 4; -b * 3 = (-3, 0), q._m10 + q._m01 = -6.
  rows.push_back({{"float2", {0.75f, -0.5f}},
                  {"float2", {1.5f, -1.25f}},
                  "bool1x2 b = bool1x2(A.x > 0, A.y > 0); float2x1 c = float2x1(1, 2);"
                  " float2x2 o = mul(c, b + mul(0.5, float1x2(B.x, B.y))); float2x2 p = mul(c, b + b);"
                  " float2x2 q = mul(c, -b * 3);"
                  " return float4(o._m01 + o._m10, p._m10, q._m10 + q._m01, o._m11) / 4;",
                  {0.71875f, 1, -1.5f, -0.3125f},
                  "",
                  true});
  // A product of one column by a scalar, divided or passed through a built-in, is still that
  // column to the mul that takes it: mul(c, A.y) = (-0.375, -0.5, -1), halved, by r = (1.5, 3) is
  // w, w._m00 + w._m21 = -0.28125 - 1.5; abs of it by r is u, u._m11 + u._m20 = 1.5 + 1.5; of
  // integers mul(ic, 3) / 2 = (3, 9, -15) / 2 = (1, 4, -7) truncated, by ir = (2, -1) is v,
  // v._m10 + v._m21 = 8 + 7 and v._m01 + v._m20 = -1 - 14. Drawn / 16.
  rows.push_back({{"float2", {0.75f, -0.5f}},
                  {"float2", {1.5f, -1.25f}},
                  "float3x1 c = float3x1(A.x, 1, 2); float1x2 r = float1x2(B.x, 3); int3x1 ic = int3x1(B.x, 3, -5);"
                  " int1x2 ir = int1x2(2, B.y); float3x2 w = mul(mul(c, A.y) / 2, r);"
                  " float3x2 u = mul(abs(mul(c, A.y)), r); int3x2 v = mul(mul(ic, int1x1(3)) / 2, ir);"
                  " return float4(w._m00 + w._m21, u._m11 + u._m20, v._m10 + v._m21, v._m01 + v._m20) / 16;",
                  {-0.111328125f, 0.1875f, 0.9375f, -0.9375f},
                  "",
                  true});
  // Products and transposes of one row or one column read as their vectors where a vector is taken:
  // x = the row A by (1, 2; 3, 4) = (-0.75, -0.5), + the column B transposed, (0.75, -1.75); the
  // 1x1 product of A and B, 1.75, is true and s; f doubles the row, y -1, h returns it, x -0.75,
  // -(-0.75) in the list; of integers (3, -5) by (1, 2; 2, 4) = (-7, -14), halved as integers
  // (-3, -7), and the transpose of (7, -3) halved, (3, -1); the row A by (3, 6; 9, 12) is (-2.25,
  // -1.5), cast (-2, -1). Drawn / 4.
  rows.push_back({{"float2", {0.75f, -0.5f}},
                  {"float2", {1.5f, -1.25f}},
                  "float1x2 r = float1x2(A.x, A.y); float2x2 m = float2x2(1, 2, 3, 4); float2x1 c = float2x1(B.x, B.y);"
                  " int1x2 n = int1x2(3, -5); int2x2 k = int2x2(1, 2, 2, 4); int2x1 ic = int2x1(7, -3);"
                  " float2 x = mul(r, m); x += transpose(c); float s = 0; if (mul(r, c)) s = mul(r, c);"
                  " float2 l[1] = { -mul(r, m) }; float2 q = mul(n, k) / 2; float2 u = transpose(ic) / 2;"
                  " int2 w = (int2)mul(r, m * 3);"
                  " return float4(x.x + x.y + s, f(mul(r, m)).y + h(r, m).x + l[0].x, q.x + q.y * 0.5,"
                  " u.x + u.y * 2 + w.x + w.y) / 4;",
                  {0.1875f, -0.25f, -1.625f, -0.5f},
                  "float2 f(float2 v) { return v * 2; }\n"
                  "float2 h(float1x2 r, float2x2 m) { return mul(r, m); }\n",
                  true});
  // Globals given to one-wide matrices: g = (0.75, -0.5, 1.5) from a vector, n = trunc(g) = (0, 0,
  // 1) from another global, k = (3, 3) from 3.7, c = (-0.5, -0.5) from a constant, m = B.
  rows.push_back({{"float2", {0.75f, -0.5f}},
                  {"float2", {1.5f, -1.25f}},
                  "return float4(g._m01 + g._m02, k._m01 * 0.25 + c._m10, n._m00 + n._m02, m._m00 + m._m01);",
                  {1, 0.25f, 1, 0.25f},
                  "static float1x3 g = float3(A, B.x); static int1x3 n = g; static const int1x2 k = 3.7;"
                  " static const float2x1 c = -0.5; static float1x2 m = B;\n",
                  true});

  // One-wide matrices used whole where a vector or scalar is taken, read as their vectors: x = r =
  // (0.75, -0.5), and b (A.x > 0) adds 1, (1.75, 0.5); y = s.m = B, += r, (2.25, -1.75); z = f(r),
  // the float2 overload, (1.5, -1), + g(s.m) = B, (3, -2.25); l = { r, B }; c = b ? s.m : r = B; k
  // = (int2)B = (1, -1); -r = (-0.75, 0.5); n = trunc(B * 2) = (3, -2), *= (1.5, 0.75) into ints
  // (4, -1), /= 2 as integers (2, 0); p = A * B per element, (1.125, 0.625), / (0.5, 0.25), (2.25,
  // 2.5).
  rows.push_back(
      {{"float2", {0.75f, -0.5f}},
       {"float2", {1.5f, -1.25f}},
       "float1x2 r = A; bool1x1 b = A.x > 0; S s; s.m = B; float2 x = r; if (b) x += 1; float2 y;"
       " y = s.m; y += r; float2 z = f(r) + g(s.m); float2 l[2] = { r, s.m }; float2 c = b ? s.m : r;"
       " int2 k = (int2)s.m; float2 m = -r; int1x2 n = B * 2; n *= float2(1.5, 0.75); n /= 2; float1x2 p = A;"
       " p *= B; p /= float2(0.5, 0.25);"
       " return float4(x.x + x.y + y.x + y.y, z.x + z.y + l[1].x + l[0].y, c.x + c.y + k.x - k.y + m.x,"
       " m.y + n._m00 + n._m01 * 0.5 + p._m00 - p._m01) / 4;",
       {0.6875f, 0.4375f, 0.375f, 0.5625f},
       "struct S { float1x2 m; };\n"
       "float2 f(float2 v) { return v * 2; }\n"
       "float f(float v) { return v; }\n"
       "float2 g(float1x2 m) { return m; }\n",
       true});

  // v starts at (1, 2) (ints) or (0.75, -0.5) (floats); s = A.x = 0.5, B = (3, -5): mul(s, B) and
  // the one-wide product are (1.5, -2.5), mul(s, q) with q = B.y is -2.5 for each element. The
  // value drawn is v / 4.
  struct Operation {
    const char* op;
    float (*value)(float v, float w);
  };
  const Operation operations[] = {
      {"+=", [](float v, float w) { return v + w; }},           {"-=", [](float v, float w) { return v - w; }},
      {"*=", [](float v, float w) { return v * w; }},           {"/=", [](float v, float w) { return v / w; }},
      {"%=", [](float v, float w) { return std::fmod(v, w); }},
  };
  const Operand a{"float2", {0.5f, 0.25f}}, b{"float2", {3, -5}};
  for (const char* target : {"int1x2", "float1x2", "int2x1", "float2x1"}) {
    const std::string type = target;
    const bool integer = type[0] == 'i', row = type.substr(type.size() - 3) == "1x2";
    const float start[2] = {integer ? 1.0f : 0.75f, integer ? 2.0f : -0.5f};
    const std::string oneWide =
        row ? "mul(float1x1(A.x), float1x2(B.x, B.y))" : "mul(float2x1(B.x, B.y), float1x1(A.x))";
    const std::pair<std::string, bool> products[] = {{oneWide, false}, {"mul(s, B)", false}, {"mul(s, q)", true}};
    for (const Operation& o : operations)
      for (const auto& [product, scalar] : products) {
        const std::string op = o.op;
        if (product != oneWide && op != "+=" && op != "/=") continue;
        float e[2];
        for (int i = 0; i < 2; ++i) {
          e[i] = o.value(start[i], scalar ? a.values[0] * b.values[1] : a.values[0] * b.values[size_t(i)]);
          if (integer) e[i] = std::trunc(e[i]);
        }
        const std::string second = row ? "v._m01" : "v._m10";
        rows.push_back({a,
                        b,
                        "float1x1 s = A.x; float1x1 q = B.y; " + type + " v = " + type + "(" +
                            std::to_string(start[0]) + ", " + std::to_string(start[1]) + "); v " + op + " " + product +
                            "; return float4(v._m00, " + second + ", 0, 0) / 4;",
                        {e[0] / 4, e[1] / 4, 0, 0},
                        ""});
      }
  }

  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

// Swizzles of several elements and indices read straight off computed matrices: products
// (one-wide and wider), a bracketed sum, a transpose and a function's result. Expected values are
// written by hand from HLSL's rules.
void runMatrixStepsOnValues() {
  std::vector<FoldedRow> rows;
  // c = (-0.75, -0.5) a column, t = 2: c t = (-1.5, -1); m = (1, -0.5; 0.25, 2); r = (0.5, -0.5),
  // r m = (0.375, -1.25); c r = (-0.375, 0.375; -0.25, 0.25).
  const Operand am{"float4", {1, -0.5f, 0.25f, 2}}, bm{"float4", {-0.75f, -0.5f, 0.5f, -0.5f}};
  const std::string declared =
      "float2x2 m = float2x2(A.x, A.y, A.z, A.w); float2x1 c = float2x1(B.x, B.y); float1x1 t = 2;"
      " float1x2 r = float1x2(B.z, B.w); ";
  const std::pair<const char*, V4> steps[] = {
      {"return float4(mul(c, t)._m00_m10, mul(c, t)._m10_m10);", {-1.5f, -1, -1, -1}},
      {"return float4(mul(c, t)[1], mul(c, t)._m00, mul(r, m)._m00_m01);", {-1, -1.5f, 0.375f, -1.25f}},
      {"return float4(mul(r, m)[0], mul(r, m)._m01, mul(t, t)._m00 / 4);", {0.375f, -1.25f, -1.25f, 1}},
      {"return float4(mul(c, r)._m00_m11, mul(c, r)._m10_m01);", {-0.375f, 0.25f, -0.25f, 0.375f}},
      {"return float4(mul(c, r)[1], mul(c, r)[0].y, mul(c, r)._m10);", {-0.25f, 0.25f, 0.375f, -0.25f}},
      {"return float4((m + m)._m01_m10, transpose(m)._m01_m10);", {-1, 0.5f, 0.25f, -0.5f}},
      {"return float4(g(m)._11_22, (m)._m11_m00);", {0.5f, 1, 2, 1}},
      // A 1x1 matrix scales a wider one; a one-row product of a constructed row is a matrix.
      {"return float4(mul(t, m)[0], mul(m, t)._m10_m11 / 4);", {2, -1, 0.125f, 1}},
      {"return float4(mul(float1x2(B.z, B.w), m)._m01_m00, mul(float1x2(B.z, B.w), m)[0]);",
       {-1.25f, 0.375f, 0.375f, -1.25f}},
  };
  for (const auto& [body, expected] : steps)
    rows.push_back({am, bm, declared + body, expected, "float2x2 g(float2x2 m) { return m * 0.5; }\n"});
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

// ---------------------------------------------------------------- random programs

// Random expression programs (hlsl_random_programs.h) drawn for each profile and compared with
// their value computed in C++; programs over a profile limit are skipped.
void runRandom(uint32_t first, uint32_t count) {
  const std::regex limit("error X(5608|4510|4507|5500)");
  const auto& inputs = randomInputs();
  for (RandomProfile profile : {RandomProfile::Vs11, RandomProfile::Ps20, RandomProfile::Ps14}) {
    const char* name = profileName(profile);
    unsigned overLimit = 0;
    for (uint32_t seed = first; seed < first + count; ++seed) {
      const RandomProgram p = RandomProgramGenerator(seed, profile).generate();
      DrawInput in;
      in.vertex = defaultVertex();
      std::copy(inputs[0].begin(), inputs[0].end(), in.vertex.tc0);
      std::copy(inputs[1].begin(), inputs[1].end(), in.vertex.tc1);
      std::copy(inputs[2].begin(), inputs[2].end(), in.vertex.color);
      for (int i = 0; i < 4; ++i) in.vertex.idx[i] = (unsigned char)randomIndices()[size_t(i)];
      TConstants constants;
      constants["P0"] = {{inputs[3][0], inputs[3][1], inputs[3][2], inputs[3][3]}};
      for (const auto& a : randomArray()) constants["A"].push_back({a[0], a[1], a[2], a[3]});
      if (profile == RandomProfile::Vs11) {
        in.vs = randomVertexProgram(p);
        in.ps = kPassPs;
        in.vsConstants = constants;
      } else {
        in.vs = kPassVs;
        in.ps = randomPixelProgram(p);
        in.psProfile = name;
        in.psConstants = constants;
      }
      TCompiledShader probe;
      std::string error;
      if (!compile(profile == RandomProfile::Vs11 ? in.vs : in.ps, defaultMacros(name), "main", name, probe, error) &&
          std::regex_search(error, limit)) {
        ++overLimit;
        continue;
      }
      // The program text only with a failure: the log stays short.
      const std::vector<DWORD> pixels = draw(in, error);
      const V4 expected{p.value[0], p.value[1], p.value[2], p.value[3]};
      const V4 got = pixels.empty() ? V4{-1, -1, -1, -1} : pixelAt(pixels, kSize / 2, kSize / 2);
      const bool ok = closeTo(got, expected);
      report(ok, std::string(name) + " random program " + std::to_string(seed),
             ok ? std::string()
                : (pixels.empty() ? error : "got " + show(got) + " expected " + show(expected)) + "\n" + p.source);
    }
    std::printf("%s: %u of %u random programs over a limit\n", name, overLimit, count);
  }
}

}  // namespace

// Arguments: the number of random programs per profile (default 40), the first seed (0).
// Values given to integer matrices are converted towards zero however they are given: by an
// initialiser list (of values, of rows; a static const; a struct member or an array element given a
// whole matrix), as an argument of an integer matrix parameter, as a function's integer matrix
// result, as a product of floats (one-wide ones too). mul of an integer operand and a float one is
// a float product; of integers (a row, a matrix swizzle or another product of an integer matrix
// among them) an integer one, whose quotients truncate. A bool matrix written as a template holds 1 where its value is
// not 0, as `bool2x2` does.
void runIntegerStoresAndProducts() {
  const Operand fractions{"float2x2", {1.5f, -2.5f, 1.75f, -0.5f}}, more{"float4", {0.75f, -1.25f, 2.5f, -2.75f}};
  const Operand zeros{"float2x2", {0.5f, 0, -1.5f, 0}}, zeroFirst{"float2", {0, 2}};
  const Operand products{"float4", {-0.625f, 0.25f, -1.625f, 1.5f}}, productsB{"float4", {0.75f, -1.5f, 2.5f, 0.5f}};
  // A compound quotient or remainder into a swizzle of a matrix's elements divides as integers do:
  // 484 % 484 is 0 and 484 / 484 is 1 (484 * 1/484 rounds below 1, which a float remainder took for
  // a quotient of 0).
  const Operand elements{"int2x2", {1, 2, 484, 0}}, divisors{"int2", {484, 3}};
  const FoldedRow rows[] = {
      {elements,
       divisors,
       "int2x2 m = A; m._m00_m10 %= m._m10_m10; return float4(m[0], m[1]);",
       {1, 2, 0, 0},
       "",
       true},
      {elements, divisors, "int2x2 m = A; m._m10_m01 /= B; return float4(m[0], m[1]);", {1, 0, 1, 0}, "", true},
      {elements, divisors, "int2x2 m = A; m._m10_m01 %= B.xx; return float4(m[0], m[1]);", {1, 2, 0, 0}, "", true},
      {fractions, more, "int2x2 c = {A[0].x, A[0].y, A[1].x, A[1].y}; return float4(c[0], c[1]);", {1, -2, 1, 0}, ""},
      {fractions, more, "int2x2 c = {A[1], B.xy}; return float4(c[0], c[1]);", {1, 0, 0, -1}, ""},
      {fractions,
       more,
       "S s = {A, 0.5}; int2x2 a[2] = {{B.xy, B.zw}, A};"
       " return float4(K[0].y + s.m[1].x, s.m[0].y, a[0][1].x, a[1][0].y);",
       {-1, -2, 2, -2},
       "static const int2x2 K = {1.5, -2.5, 1.75, -0.5};\nstruct S { int2x2 m; float f; };\n"},
      {fractions,
       more,
       "int2x2 c = h(A); return float4(c[0], q(A * 2));",
       {1, -2, 1, 0},
       "int2x2 h(int2x2 p) { return p; }\nint2 q(int2x2 p) { return p[1] / 2; }\n"},
      {fractions,
       more,
       "int2x2 c = g(A * 3); return float4(c[1], g2(B.y)[0]);",
       {2, 0, -1, -1},
       "int2x2 g(float2x2 p) { return p * 0.5; }\nint2x2 g2(float s) { return s; }\n"},
      {{"int2", {1, -1}},
       {"int2x2", {1, 1, 0, 1}},
       "return float4(mul(mul(A, B), B), mul(B._m00_m01, A), 3 / mul(B[0], int2(2, 0)));",
       {1, 1, 0, 1},
       ""},
      {{"float2", {1.5f, 0.5f}},
       {"int2", {1, -1}},
       "return float4(mul(A, B), mul(B, A) / 2, mul(B.x, A));",
       {1, 0.5f, 1.5f, 0.5f},
       ""},
      {{"int2x2", {2, -1, 1, 1}},
       {"int2", {1, 2}},
       "int2x2 a = A; int2 v = mul(a._m00_m11, a); return float4(v / 4, mul(B, A) / 2);",
       {1, 0, 2, 0},
       ""},
      {{"int2x2", {3, -1, 1, 1}},
       {"int2", {0, 0}},
       "int2x2 a = A; return float4(a._m00_m11 / 2, mul(a._m01_m10, a) / 2);",
       {1, 0, -1, 1},
       ""},
      {{"int2x2", {1, 2, 3, 4}},
       {"int2", {1, 1}},
       "int2x2 v = -1.25 + (float2x2)A; return float4(5 / dot(mul(A, B), B), 15 / dot(A[1], B), v[1]);",
       {0, 2, 1, 2},
       ""},
      // A matrix of integers times a float matrix per component is a float product: stored into
      // integers it drops its fractions, and its quotients are real ones.
      {{"int2x2", {1, 1, -1, 1}},
       more,
       "int2x2 v = A * float2x2(0.5, 1.5, -0.5, 2.5); float2x2 w = A * float2x2(0.5, 1.5, -0.5, 2.5);"
       " return float4(v[0], v[1].y / 2, w[1].y / 2);",
       {0, 1, 1, 1.25f},
       "",
       true},
      {zeros,
       zeroFirst,
       "return float4(((float2x2)matrix<bool, 2, 2>(A))[0], (2 * (matrix<bool, 2, 2>)A)[1]);",
       {1, 0, 2, 0},
       ""},
      {zeros,
       zeroFirst,
       "matrix<bool, 2, 2> b = A; b[1] = B; matrix<int, 2, 2> c = {A[1] * 1.5, B};"
       " return float4(b[0].y + b[1].y, b[1].x, c[0].x, c[1].y);",
       {1, 0, -2, 2},
       ""},
      // Products of floats stored into matrices of integers drop their fractions: one-wide
      // products (a row or a column by one element, a product with a transposed row) by an
      // initialiser, a return value, an assignment, a struct member and an argument; wider ones
      // by an initialiser and '-='; a product of vectors by '/=' into a one-row matrix.
      {products,
       productsB,
       "uint1x2 v = mul(float1x1(A.x), float1x2(A.y, A.z)); return float4(v, h(A.x));",
       {0, 1, 0, 1},
       "uint1x2 h(float s) { return mul(float1x1(s), float1x2(A.y, A.z)); }\n"},
      {products,
       productsB,
       "int2x1 v = 0; v = mul(float2x1(A.z, B.z), float1x1(B.x)); S s; s.m = mul(float1x1(A.w), float1x2(B.y, A.z));"
       " return float4(v, s.m);",
       {-1, 1, -2, -2},
       "struct S { int1x2 m; };\n"},
      {products,
       productsB,
       "int3x1 v; v = mul(float3x2(A.x, A.y, A.z, A.w, B.x, B.y), transpose(float1x2(B.z, B.w)));"
       " return float4(g(mul(float3x1(A.z, B.z, A.w), float1x1(B.x))), v._m10) / 2;",
       {-0.5f, 0.5f, 0.5f, -1.5f},
       "float3 g(int3x1 p) { return p; }\n"},
      {products,
       productsB,
       "int2x2 m = mul(float2x2(A.x, A.y, A.z, A.w), float2x2(B.x, B.y, B.z, B.w));"
       " m -= mul(float2x2(B.x, B.y, B.z, B.w), float2x2(A.w, 0, 0, A.w)); return float4(m[0], m[1]) / 2;",
       {-0.5f, 1.5f, -0.5f, 1},
       ""},
      {products,
       productsB,
       "uint1x3 k = 3; k /= mul(float1x2(B.x, B.w), float2x3(B.z, A.w, B.x, A.w, B.x, B.z)); return float4(k, 0);",
       {1, 2, 1, 0},
       ""},
  };
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

// ---------------------------------------------------------------- intrinsics expanded by the compiler

// Each row sets r from the constants A, B, C; the program draws 0.5 + (r - E) K with E the value
// C's libm gives and K = 0.25 / tolerance per lane, so that a lane within its tolerance draws
// within 0.25 of 0.5 (8-bit read back: the error is seen to 1/64 of the tolerance). Drawn by a
// vertex program (vs_1_1, the value carried in TEXCOORD0) and a pixel program (ps_2_0); rows
// whose values lie in [-1, 1] draw r / 2 + 1/2 on ps_1_4 too (tolerance 3/255).
// Tolerances: exact results (round, ceil, sign, clamp, modf, frexp, faceforward, the tests of
// NaN and infinity) 1e-3, far inside any off-by-one; atan and atan2 1e-5 rad (the polynomial's
// error is 3.5e-6); acos and asin 1e-4 (7e-5); the functions of exp and log 1e-6 relative, 1e-6.
struct IntrinsicRow {
  const char* what;
  const char* body;  // sets float4 r from A, B, C
  V4 a, b, c, expected;
  float absolute, relative;  // tolerance: absolute + relative |expected|
  bool ps14 = false;
};

V4 apply(V4 a, float (*f)(float)) { return {f(a.x), f(a.y), f(a.z), f(a.w)}; }

V4 apply(V4 a, V4 b, float (*f)(float, float)) { return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)}; }

// An infinite result drawn: 1 / r + saturate(r) is 1 at +inf, 0 at -inf, NaN at NaN (and finite
// for any other r but 0). (Results near the largest float are drawn scaled twice by a constant: a
// scale below 1.2e-38, the smallest normal float, is 0 on the device, and literals fold into one.)
float drawnInfinity(float r) { return 1 / r + std::min(1.f, std::max(0.f, r)); }

void runIntrinsics() {
  const float nan = std::nanf(""), inf = HUGE_VALF, pi = 3.14159265358979f;
  const auto halfUp = [](float x) { return float(std::floor(double(x) + 0.5)); };
  const auto sgn = [](float x) { return float((x > 0) - (x < 0)); };
  const auto frexpMantissa = [](float x) {
    int e;
    return std::frexp(x, &e);
  };
  const auto frexpExponent = [](float x) {
    int e;
    std::frexp(x, &e);
    return float(e);
  };
  const auto faceforward = [](V4 n, V4 i, V4 ng) {
    const float d = dot4(i, ng);
    return d < 0 ? n : d > 0 ? n * -1.f : V4{0, 0, 0, 0};
  };
  const auto ldexp = [](float x, float e) { return float(x * std::exp2(double(e))); };
  const auto modfWhole = [](float x) {
    float w;
    std::modf(x, &w);
    return w;
  };
  const auto modfFraction = [](float x) {
    float w;
    return std::modf(x, &w);
  };
  const V4 z{0, 0, 0, 0};
  const V4 roundIn{2.5f, -2.5f, 0.5f, 0.49999997f}, roundLarge{1000000.5f, -1000000.5f, 8388609.f, -1.5f};
  const V4 ceilIn{1.25f, -1.25f, 0, -0.75f}, ceilLarge{1000000.5f, -1000000.5f, 3, 1e-7f};
  const V4 atanIn{0.5f, -2, 0, 10000}, atanUnit{1, -1, 0.9f, -0.3f};
  // atan2(y, x): a quadrant each, then each half-axis, then the origin and large and tiny ratios.
  const V4 quadY{1, 1, -1, -1}, quadX{1, -1, -1, 1}, axisY{0, 0, 2, -2}, axisX{3, -3, 0, 0};
  const V4 edgeY{0, 100000, 0.001f, -5}, edgeX{0, 0.001f, 100000, -1e-4f};
  const V4 hyperIn{0, 0.5f, -2, 5}, tanhIn{0, 0.5f, -3, 20};
  const V4 angles{180, -90, 0, 10000}, radiansIn{pi, -pi / 2, 0, 100};
  const V4 modfIn{2.75f, -2.75f, 0.5f, -3}, frexpIn{8, -0.3f, 0, 1000000}, frexpSmall{1, 0.5f, 15.999999f, -0.001f};
  const V4 nonFinite{nan, inf, -inf, 1}, finite{0, -3.4e38f, 1e-30f, 3.40282347e38f};
  const V4 infinities{inf, -inf, 2.5f, -2.5f}, nearLargest{89, -89, 89.4f, -89.4f}, beyond{100, -100, 89.5f, -1000};
  const V4 scale{1e-19f, 1e-19f, 1e-19f, 1e-19f};
  const V4 clampF{0.5f, -0.9f, 0.2f, 1}, clampFLo{-0.5f, -0.5f, 0.3f, 0}, clampFHi{0.25f, 0.5f, 0.6f, 0.5f};
  const V4 clampIn{5.5f, -7.2f, 1, 3}, clampLo{-2, -2, -2, 4}, clampHi{3, 3, 3, 6};
  const V4 ffN{0.5f, -0.25f, 0.75f, 0.1f}, ffI{0.5f, 0.5f, 0, 0}, ffTowards{-1, 0, 0, 0}, ffAway{1, 0, 0, 0},
      ffAcross{0, 0, 1, 0};
  const V4 signIn{3.5f, -0.25f, 0, -1}, signInts{2.7f, -0.7f, 0, -1};
  const V4 acosIn{-1, -0.5f, 0, 0.9f};
  const V4 ldexpX{1.5f, -3, 0.75f, 1}, ldexpE{3, -2, 0.5f, 10};
  const float exact = 1e-3f, rel = 1e-6f;
  const std::vector<IntrinsicRow> rows = {
      // round: halves go up, as the platform's floor(x + 0.5) does (here in double: exact).
      {"round, halves", "r = round(A);", roundIn, z, z, apply(roundIn, +halfUp), exact, 0},
      {"round, large", "r = round(A);", roundLarge, z, z, apply(roundLarge, +halfUp), exact, 0},
      {"ceil", "r = ceil(A);", ceilIn, z, z, apply(ceilIn, std::ceil), exact, 0},
      {"ceil, large and tiny", "r = ceil(A);", ceilLarge, z, z, apply(ceilLarge, std::ceil), exact, 0},
      {"sign", "r = sign(A);", signIn, z, z, apply(signIn, +sgn), exact, 0, true},
      {"sign of integers", "r = sign((int4)A);", signInts, z, z, apply(apply(signInts, std::trunc), +sgn), exact, 0},
      {"clamp", "r = clamp(A, B, C);", clampF, clampFLo, clampFHi, V4{0.25f, -0.5f, 0.3f, 0.5f}, exact, 0, true},
      {"clamp of integers", "r = clamp((int4)A, (int4)B, (int4)C);", clampIn, clampLo, clampHi, V4{3, -2, 1, 4}, exact,
       0},
      {"atan", "r = atan(A);", atanIn, z, z, apply(atanIn, std::atan), 1e-5f, 0},
      {"atan, |x| <= 1", "r = atan(A);", atanUnit, z, z, apply(atanUnit, std::atan), 1e-5f, 0},
      {"atan2, quadrants", "r = atan2(A, B);", quadY, quadX, z, apply(quadY, quadX, std::atan2), 1e-5f, 0},
      {"atan2, axes", "r = atan2(A, B);", axisY, axisX, z, apply(axisY, axisX, std::atan2), 1e-5f, 0},
      {"atan2, origin, large and tiny ratios", "r = atan2(A, B);", edgeY, edgeX, z, apply(edgeY, edgeX, std::atan2),
       1e-5f, 0},
      {"acos", "r = acos(A);", acosIn, z, z, apply(acosIn, std::acos), 1e-4f, 0},
      {"asin", "r = asin(A);", acosIn, z, z, apply(acosIn, std::asin), 1e-4f, 0},
      {"sinh", "r = sinh(A);", hyperIn, z, z, apply(hyperIn, std::sinh), 1e-6f, rel},
      {"cosh", "r = cosh(A);", hyperIn, z, z, apply(hyperIn, std::cosh), 1e-6f, rel},
      {"tanh", "r = tanh(A);", tanhIn, z, z, apply(tanhIn, std::tanh), 1e-6f, rel},
      {"degrees", "r = degrees(A);", radiansIn, z, z, radiansIn * (180 / pi), 1e-6f, rel},
      {"radians", "r = radians(A);", angles, z, z, angles * (pi / 180), 1e-6f, rel},
      {"faceforward, towards", "r = faceforward(A, B, C);", ffN, ffI, ffTowards, faceforward(ffN, ffI, ffTowards),
       exact, 0, true},
      {"faceforward, away", "r = faceforward(A, B, C);", ffN, ffI, ffAway, faceforward(ffN, ffI, ffAway), exact, 0,
       true},
      {"faceforward, perpendicular", "r = faceforward(A, B, C);", ffN, ffI, ffAcross, faceforward(ffN, ffI, ffAcross),
       exact, 0, true},
      {"modf, fraction", "float4 w; r = modf(A, w);", modfIn, z, z, apply(modfIn, +modfFraction), exact, 0},
      {"modf, whole part", "float4 w; modf(A, w); r = w;", modfIn, z, z, apply(modfIn, +modfWhole), exact, 0},
      {"frexp, mantissa", "float4 e; r = frexp(A, e);", frexpIn, z, z, apply(frexpIn, +frexpMantissa), 1e-6f, rel},
      {"frexp, exponent", "float4 e; frexp(A, e); r = e;", frexpIn, z, z, apply(frexpIn, +frexpExponent), exact, 0},
      // 16 (1 - 2^-24): log2 rounds up to 4.
      {"frexp of powers of two and below one, mantissa", "float4 e; r = frexp(A, e);", frexpSmall, z, z,
       apply(frexpSmall, +frexpMantissa), 1e-6f, rel},
      {"frexp of powers of two and below one, exponent", "float4 e; frexp(A, e); r = e;", frexpSmall, z, z,
       apply(frexpSmall, +frexpExponent), exact, 0},
      {"ldexp", "r = ldexp(A, B);", ldexpX, ldexpE, z, apply(ldexpX, ldexpE, +ldexp), 1e-6f, rel},
      // Infinities and the ends of the float range.
      {"ceil of infinities", "r = ceil(A); r = 1 / r + saturate(r);", infinities, z, z,
       apply(apply(infinities, std::ceil), drawnInfinity), exact, 0},
      {"modf of infinities, fraction", "float4 w; r = modf(A, w);", infinities, z, z, apply(infinities, +modfFraction),
       exact, 0},
      {"modf of infinities, whole part", "float4 w; modf(A, w); r = 1 / w + saturate(w);", infinities, z, z,
       apply(apply(infinities, +modfWhole), drawnInfinity), exact, 0},
      {"frexp of infinities, mantissa", "float4 e; r = frexp(A, e); r = 1 / r + saturate(r);", infinities, z, z,
       apply(apply(infinities, +frexpMantissa), drawnInfinity), exact, 0},
      {"frexp of infinities, exponent", "float4 e; frexp(A, e); r = e;", infinities, z, z,
       apply(infinities, +frexpExponent), exact, 0},
      {"sinh near the largest float", "r = sinh(A) * B * B;", nearLargest, scale, z,
       apply(nearLargest, std::sinh) * 1e-19f * 1e-19f, 0, 2e-5f},
      {"cosh near the largest float", "r = cosh(A) * B * B;", nearLargest, scale, z,
       apply(nearLargest, std::cosh) * 1e-19f * 1e-19f, 0, 2e-5f},
      {"sinh beyond the largest float", "r = sinh(A); r = 1 / r + saturate(r);", beyond, z, z,
       apply(apply(beyond, std::sinh), drawnInfinity), exact, 0},
      {"cosh beyond the largest float", "r = cosh(A); r = 1 / r + saturate(r);", beyond, z, z,
       apply(apply(beyond, std::cosh), drawnInfinity), exact, 0},
      {"isnan", "r = isnan(A);", nonFinite, z, z, V4{1, 0, 0, 0}, exact, 0},
      {"isinf", "r = isinf(A);", nonFinite, z, z, V4{0, 1, 1, 0}, exact, 0},
      {"isfinite", "r = isfinite(A);", nonFinite, z, z, V4{0, 0, 0, 1}, exact, 0},
      {"isfinite of finite values", "r = isfinite(A) + isinf(A) * 2 + isnan(A) * 4;", finite, z, z, V4{1, 1, 1, 1},
       exact, 0},
  };
  DrawInput vs, ps;
  vs.ps = kPassPs;
  vs.vertex = ps.vertex = defaultVertex();
  ps.vs = kPassVs;
  for (const IntrinsicRow& row : rows) {
    const V4 e = row.expected;
    const auto k = [&](float v) { return 0.25f / (row.absolute + row.relative * std::fabs(v)); };
    const TConstants constants = {
        {"A", {row.a}}, {"B", {row.b}}, {"C", {row.c}}, {"E", {e}}, {"K", {V4{k(e.x), k(e.y), k(e.z), k(e.w)}}}};
    vs.vsConstants = ps.psConstants = constants;
    vs.vs = std::string(
                "float4 A, B, C, E, K; struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
                "VO main(float4 p : POSITION) { VO o; o.P = p; float4 r = 0; ") +
            row.body + " o.T0 = 0.5 + (r - E) * K; return o; }";
    ps.ps = std::string("float4 A, B, C, E, K;\nfloat4 main() : COLOR { float4 r = 0; ") + row.body +
            " return saturate(0.5 + (r - E) * K); }";
    for (DrawInput* in : {&vs, &ps}) {
      const std::string name = std::string(in == &vs ? "vs_1_1 " : "ps_2_0 ") + row.what;
      std::string error;
      const std::vector<DWORD> p = draw(*in, error);
      if (p.empty()) {
        report(false, name, error);
        continue;
      }
      const V4 got = pixelAt(p, kSize / 2, kSize / 2);
      const V4 half{0.5f, 0.5f, 0.5f, 0.5f};
      const V4 off = got - half;
      const bool ok = std::fabs(off.x) <= 0.25f && std::fabs(off.y) <= 0.25f && std::fabs(off.z) <= 0.25f &&
                      std::fabs(off.w) <= 0.25f;
      const V4 err{off.x / k(e.x), off.y / k(e.y), off.z / k(e.z), off.w / k(e.w)};
      char detail[160];
      std::snprintf(detail, sizeof detail, "error (%.3g %.3g %.3g %.3g), tolerance (%.3g %.3g %.3g %.3g)", err.x, err.y,
                    err.z, err.w, 0.25f / k(e.x), 0.25f / k(e.y), 0.25f / k(e.z), 0.25f / k(e.w));
      report(ok, name, detail + (" expected " + show(e)));
    }
    if (row.ps14) {
      DrawInput p14 = ps;
      p14.psProfile = "ps_1_4";
      p14.ps = std::string("float4 A, B, C;\nfloat4 main() : COLOR { float4 r = 0; ") + row.body +
               " return r * 0.5 + 0.5; }";
      expectUniform(std::string("ps_1_4 ") + row.what, p14, e * 0.5f + V4{0.5f, 0.5f, 0.5f, 0.5f});
    }
  }
}

// tex2Dbias offsets the level of detail by the coordinate's w (texldb): a 16x16 texture drawn on
// the 16x16 target is read at level 0, and at level 1 or 2 with that bias (point mip filtering).
// texCUBEproj reads a cube map.
void runTextureIntrinsics() {
  const DWORD levels[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  IDirect3DTexture9* mip = nullptr;
  if (FAILED(g_fx.device->CreateTexture(16, 16, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &mip, nullptr))) {
    report(false, "ps_2_0 tex2Dbias", "no mipmapped texture");
    return;
  }
  for (UINT l = 0; l < 3; ++l) {
    D3DLOCKED_RECT lr;
    mip->LockRect(l, &lr, nullptr, 0);
    Fixture::fill(lr.pBits, lr.Pitch, 16 >> l, levels[l]);
    mip->UnlockRect(l);
  }
  g_fx.device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  DrawInput in;
  in.vs = kPositionVs;
  in.vertex = defaultVertex();
  in.textures = {{"Mip", mip}};
  in.ps =
      "sampler2D Mip; float4 Bias;\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR { return tex2Dbias(Mip, float4(t.xy, 0, Bias.x)); }";
  for (int bias = 0; bias < 3; ++bias) {
    in.psConstants["Bias"] = {{float(bias), 0, 0, 0}};
    const DWORD c = levels[bias];
    expectUniform("ps_2_0 tex2Dbias, bias " + std::to_string(bias), in,
                  V4{((c >> 16) & 0xFF) / 255.f, ((c >> 8) & 0xFF) / 255.f, (c & 0xFF) / 255.f, 1});
  }
  g_fx.device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  mip->Release();
  // texCUBEproj reads at the direction divided by w (the solid cube texture).
  in.textures.clear();
  in.ps = "samplerCUBE SamplerCube; float4 main(float4 t : TEXCOORD0) : COLOR { return texCUBEproj(SamplerCube, t); }";
  expectUniform("ps_2_0 texCUBEproj", in, kTexCube);
}

// Loops left by `break` and going on by `continue` (for, while and do/while loops; nested; inside
// if/else; decided by a constant after unrolling or by A and B at run time; beside an early
// return; bounded only by a `break`), each drawn by every profile. The expected values come from
// the same loops in C++ (lanes x, y, z, w of a float[4]).
// A switch on a value known at run time is a chain of selections: each row's helper is drawn with
// its selector 0 to 7, on ps_2_0 across the target (pixel column 2s + 1 reads s) and on vs_1_1 at
// each value, against the same switch run here.
// Draws `f`, a program's `float4 f(int s)`, for s = 0..7: on ps_2_0 a column of pixels each, on
// vs_1_1 one draw each, and with `ps14` on ps_1_4 for s 0 and 1 (chosen by a condition: ps_1_4
// cannot truncate); `value` gives each s its expected value.
void drawBySelector(const std::string& what, const std::string& f,
                    const std::function<std::array<float, 4>(int)>& value, bool ps14) {
  const auto v4 = [](const std::array<float, 4>& a) { return V4{a[0], a[1], a[2], a[3]}; };
  DrawInput in;
  in.vertex = defaultVertex();
  in.vs = kPositionVs;
  in.ps = f + "float4 main(float4 t : TEXCOORD0) : COLOR { return f((int)(t.x * 8)); }";
  std::vector<PixelCheck> checks;
  std::vector<std::string> where(8);
  for (int s = 0; s < 8; ++s) {
    where[size_t(s)] = "s " + std::to_string(s);
    checks.push_back({where[size_t(s)].c_str(), 2 * s + 1, 8, v4(value(s))});
  }
  expectPixels("ps_2_0 " + what, in, checks);
  if (ps14) {
    DrawInput p14 = in;
    p14.psProfile = "ps_1_4";
    p14.ps = f + "float4 main(float4 t : TEXCOORD0) : COLOR { return f(t.x > 0.5 ? 1 : 0); }";
    expectPixels("ps_1_4 " + what, p14, {{"s 0", 2, 8, v4(value(0))}, {"s 1", 13, 8, v4(value(1))}});
  }
  in.vs = "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n" + f +
          "VO main(float4 p : POSITION, float4 t : TEXCOORD0) { VO o; o.P = p; o.T0 = f((int)(t.x * 8));"
          " return o; }";
  in.ps = kPassPs;
  for (int s = 0; s < 8; ++s) {
    in.vertex.tc0[0] = (float(s) + 0.5f) / 8;
    expectUniform("vs_1_1 " + what + ", s " + std::to_string(s), in, v4(value(s)));
  }
}

void runSwitches() {
  using F4 = std::array<float, 4>;
  struct Row {
    const char* name;
    const char* body;  // of `float4 f(int s)`, `r` starting at (0, 0, 0, 1)
    std::function<F4(int)> value;
  };
  const Row rows[] = {
      {"break in each case, default last",
       "switch (s) { case 0: r.x = 0.25; break; case 1: r.y = 0.5; break; case 5: r.z = 0.75; break;"
       " default: r = 0.5; break; }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         switch (s) {
           case 0:
             r[0] = 0.25f;
             break;
           case 1:
             r[1] = 0.5f;
             break;
           case 5:
             r[2] = 0.75f;
             break;
           default:
             r = {0.5f, 0.5f, 0.5f, 0.5f};
             break;
         }
         return r;
       }},
      {"fall-through and two labels on a case",
       "switch (s) { case 0: r.x = 0.25; case 1: r.y = 0.5; break; case 2: case 3: r.z = 0.75;"
       " default: r.w = 0.5; }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         switch (s) {
           case 0:
             r[0] = 0.25f;
             [[fallthrough]];
           case 1:
             r[1] = 0.5f;
             break;
           case 2:
           case 3:
             r[2] = 0.75f;
             [[fallthrough]];
           default:
             r[3] = 0.5f;
         }
         return r;
       }},
      {"default in the middle, falling into a case",
       "switch (s) { case 1: r.x = 0.25; break; default: r.y = 0.5; case 6: r.z = 0.75; break;"
       " case 3: r.x = 1; break; }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         switch (s) {
           case 1:
             r[0] = 0.25f;
             break;
           default:
             r[1] = 0.5f;
             [[fallthrough]];
           case 6:
             r[2] = 0.75f;
             break;
           case 3:
             r[0] = 1;
             break;
         }
         return r;
       }},
      {"no default", "switch (s) { case 3: r.x = 0.5; break; case 4: r.y = 0.5; break; }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         switch (s) {
           case 3:
             r[0] = 0.5f;
             break;
           case 4:
             r[1] = 0.5f;
             break;
         }
         return r;
       }},
      {"return in a case, a conditional break",
       "switch (s) { case 2: return float4(0.25, 0.25, 0.25, 1); case 4: r.y = 0.5; return r;"
       " case 7: r.x = 0.5; if (r.x > 0.25) break; r.x = 1; break; default: r.z = 0.125; } r.w = 0.75;",
       [](int s) {
         F4 r{0, 0, 0, 1};
         switch (s) {
           case 2:
             return F4{0.25f, 0.25f, 0.25f, 1};
           case 4:
             r[1] = 0.5f;
             return r;
           case 7:
             r[0] = 0.5f;
             if (r[0] > 0.25f) break;
             r[0] = 1;
             break;
           default:
             r[2] = 0.125f;
         }
         r[3] = 0.75f;
         return r;
       }},
      {"nested switch",
       "switch (s / 4) { case 0: switch (s) { case 1: r.x = 0.25; break; default: r.x = 0.5; } break;"
       " default: switch (s) { case 5: r.y = 0.75; break; case 7: r.z = 0.75; break; } r.w = 0.5; }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         switch (s / 4) {
           case 0:
             switch (s) {
               case 1:
                 r[0] = 0.25f;
                 break;
               default:
                 r[0] = 0.5f;
             }
             break;
           default:
             switch (s) {
               case 5:
                 r[1] = 0.75f;
                 break;
               case 7:
                 r[2] = 0.75f;
                 break;
             }
             r[3] = 0.5f;
         }
         return r;
       }},
      {"nested, a case fallen into from another, in a case and in an `if`",
       "switch (s / 4) { case 1: switch (s) { default: r.x = 0.5; case 5: r.y = r.x + 0.25; } r.w = r.y; break;"
       " default: if (s > 1) { switch (s) { case 2: r.z = 0.25; default: r.x += 0.125; } } }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         switch (s / 4) {
           case 1:
             switch (s) {
               default:
                 r[0] = 0.5f;
                 [[fallthrough]];
               case 5:
                 r[1] = r[0] + 0.25f;
             }
             r[3] = r[1];
             break;
           default:
             if (s > 1) {
               switch (s) {
                 case 2:
                   r[2] = 0.25f;
                   [[fallthrough]];
                 default:
                   r[0] += 0.125f;
               }
             }
         }
         return r;
       }},
      {"in a loop, `break` leaving the switch",
       "for (int i = 0; i < 3; i++) { switch (s - i) { case 0: r.x += 0.25; break; case 2: r.y += 0.25;"
       " break; default: r.z += 0.125; break; } }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         for (int i = 0; i < 3; i++) {
           switch (s - i) {
             case 0:
               r[0] += 0.25f;
               break;
             case 2:
               r[1] += 0.25f;
               break;
             default:
               r[2] += 0.125f;
               break;
           }
         }
         return r;
       }},
      {"in a loop, `return` in a case",
       "for (int i = 0; i < 2; i++) { switch (s - 2 * i) { case 0: r.x += 0.25; return r; case 1: r.y = 0.5; break;"
       " default: r.z += 0.125; } }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         for (int i = 0; i < 2; i++) {
           switch (s - 2 * i) {
             case 0:
               r[0] += 0.25f;
               return r;
             case 1:
               r[1] = 0.5f;
               break;
             default:
               r[2] += 0.125f;
           }
         }
         return r;
       }},
      {"returns at several depths",
       "switch (s / 4) { case 0: switch (s) { case 1: return float4(0.25, 0, 0, 1); case 2: r.x = 0.5; break;"
       " default: if (s == 3) return float4(0, 0.75, 0, 1); r.w = 0.25; } break; case 1: if (s == 6)"
       " return float4(0, 0, 0.5, 1); r.y = 0.5; } r.z += 0.25;",
       [](int s) {
         F4 r{0, 0, 0, 1};
         switch (s / 4) {
           case 0:
             switch (s) {
               case 1:
                 return F4{0.25f, 0, 0, 1};
               case 2:
                 r[0] = 0.5f;
                 break;
               default:
                 if (s == 3) return F4{0, 0.75f, 0, 1};
                 r[3] = 0.25f;
             }
             break;
           case 1:
             if (s == 6) return F4{0, 0, 0.5f, 1};
             r[1] = 0.5f;
         }
         r[2] += 0.25f;
         return r;
       }},
      {"in a loop of four, `return` in a case",
       "for (int i = 0; i < 4; i++) { switch (s - 2 * i) { case 0: r.x = 0.25 * i; return r; case 1: r.y += 0.25;"
       " break; } }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         for (int i = 0; i < 4; i++) {
           switch (s - 2 * i) {
             case 0:
               r[0] = 0.25f * float(i);
               return r;
             case 1:
               r[1] += 0.25f;
               break;
           }
         }
         return r;
       }},
      {"constant selector", "switch (3) { case 3: r.x = 0.5; break; default: r.y = 0.5; }",
       [](int) {
         return F4{0.5f, 0, 0, 1};
       }},
      {"a case falling into empty cases, no default",
       "switch (s) { case 1: r.x = 0.25; case 2: case 5: } r.y = r.x + 0.125;",
       [](int s) {
         F4 r{0, 0, 0, 1};
         if (s == 1) r[0] = 0.25f;
         r[1] = r[0] + 0.125f;
         return r;
       }},
      {"an empty case that breaks, reached by a fall-through",
       "switch (s) { case 0: r.x = 0.5; case 1: case 6: break; case 3: r.z = 0.5; } r.w = r.x + r.z;",
       [](int s) {
         F4 r{0, 0, 0, 1};
         if (s == 0) r[0] = 0.5f;
         if (s == 3) r[2] = 0.5f;
         r[3] = r[0] + r[2];
         return r;
       }},
      {"an empty case beside a default", "switch (s) { case 2: default: r.y = 0.5; break; case 4: case 7: }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         if (s != 4 && s != 7) r[1] = 0.5f;
         return r;
       }},
      {"a selector that takes only some constants",
       "int k = 0; if (s > 3) k = 2; else if (s == 1) k = 5; switch (k) { case 1: r.x = 1; break; case 2: r.y = 0.5;"
       " break; case 5: r.z = 0.5; default: r.w = 0.25; }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         const int k = s > 3 ? 2 : s == 1 ? 5 : 0;
         if (k == 2) r[1] = 0.5f;
         if (k == 5) r[2] = 0.5f;
         if (k != 2) r[3] = 0.25f;
         return r;
       }},
      {"a selector whose constants all name cases, the default's block among the cases",
       "int k = s > 3 ? 1 : 0; switch (k) { case 1: r.x = 0.5; break; case 2: default: r.y = 0.25; case 0: r.z = 0.75; "
       "}",
       [](int s) {
         F4 r{0, 0, 0, 1};
         if (s > 3)
           r[0] = 0.5f;
         else
           r[2] = 0.75f;
         return r;
       }},
      // Literals far apart on one case: the product of the selector's differences from them would
      // overflow before the zero one (inf * 0), so their tests are added up.
      {"literals far apart on one case and beside the default",
       "switch (s) { case 2147483647: case -2147483647: case 2147483646: case -2147483646: case 2147483645:"
       " case 2: r.x = 0.5; break; case 3: case 5: r.y = 0.25; break; default: r.z = 0.75; }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         switch (s) {
           case 2147483647:
           case -2147483647:
           case 2147483646:
           case -2147483646:
           case 2147483645:
           case 2:
             r[0] = 0.5f;
             break;
           case 3:
           case 5:
             r[1] = 0.25f;
             break;
           default:
             r[2] = 0.75f;
         }
         return r;
       }},
      {"selectors known once a static is folded, in loops that return",
       "for (int i = 0; i < 3; i++) { switch (kSwitchSteps._m01 - i) { case 3: r.x += 0.25; case 2: if (s > 3)"
       " return r; break; case 1: r.z = 0.5; case 0: } } int3 v = kSwitchSteps._m01_m01_m01;"
       " for (int j = 0; j < 2; ++j) { switch (v[0]) { case 3: v[0] *= 0; r.y = 0.75; case 2: if (s == 2)"
       " return r.yxzw; } }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         r[0] += 0.25f;
         if (s > 3) return r;
         r[2] = 0.5f;
         r[1] = 0.75f;
         if (s == 2) return F4{r[1], r[0], r[2], r[3]};
         return r;
       }},
  };
  for (const Row& row : rows)
    drawBySelector(std::string("switch, ") + row.name,
                   std::string("static int1x2 kSwitchSteps = int1x2(0, 3);\n") +
                       "float4 f(int s) { float4 r = float4(0, 0, 0, 1); " + row.body + " return r; }\n",
                   row.value, false);
  // ps_1_4 cannot truncate and holds constants in [-1, 1]: its selector is chosen by a condition.
  DrawInput in;
  in.vertex = defaultVertex();
  in.vs = kPositionVs;
  in.psProfile = "ps_1_4";
  in.ps =
      "float4 main(float4 t : TEXCOORD0) : COLOR { int s = t.x > 0.5 ? 1 : 0; float4 r = float4(0.5, 0.5, 0.5, 1);"
      " switch (s) { case 0: r.x = 0.25; break; default: r.y = 0.75; } return r; }";
  expectPixels("ps_1_4 switch", in,
               {{"x 0.16", 2, 8, V4{0.25f, 0.5f, 0.5f, 1}}, {"x 0.84", 13, 8, V4{0.5f, 0.75f, 0.5f, 1}}});
}

// Nested switches whose selectors are known only once the optimiser has folded them: constant
// vectors of integers, loads of statics (initialised, or written before the switch), literals,
// beside run-time selectors; defaults first and last, returns at both depths, a case falling into
// a nested switch. Expected: the same flow run in C++. Each is drawn on ps_2_0 and vs_1_1 for
// s = 0..7; the rows whose literals fit ps_1_4 are drawn there too for s = 0, 1.
void runSwitchesNestedWithReturns() {
  using F4 = std::array<float, 4>;
  struct Row {
    const char* name;
    const char* globals;
    const char* body;  // of `float4 f(int s)`, `r` starting at (0, 0, 0, 1)
    std::function<F4(int)> value;
    bool ps14;
  };
  const auto sf = [](int s) { return float(s) * 0.125f; };
  const Row rows[] = {
      {"selectors of folded integer vectors and a static, defaults first",
       "static int2 g0 = int2(0, 0); static int2 ga[2] = {int2(0, 0), int2(0, 0)};",
       "switch (-mul(int2(0, 0), ga[0])) { default: switch ((g0.xxyx).y) { default: if (true) {"
       " return float4(0.25, s * 0.125, 0, 1); } case 3: } case 3: }",
       [&](int s) {
         return F4{0.25f, sf(s), 0, 1};
       },
       true},
      {"a run-time selector around one folded from a static, defaults first", "static int2 g0 = int2(0, 0);",
       "switch (s) { default: switch ((g0.xxyx).y) { default: if (true) { return float4(0.25, s * 0.125, 0, 1); }"
       " case 3: } case 3: } r.z = 0.5;",
       [&](int s) {
         return s == 3 ? F4{0, 0, 0.5f, 1} : F4{0.25f, sf(s), 0, 1};
       },
       false},
      {"a selector folded to no case, the inner one from a local vector",
       "static bool1 gb[2] = {bool1(true), bool1(false)};",
       "int2 v2 = int2(0, 0); switch ((int)mul(int2(1, -3), v2.xx)) { case 3: switch (v2[0]) { case 3: break;"
       " default: if (gb[0].x) { return float4(0, 0, 0, 0); } } } r.z = 0.75; r.x = s * 0.125;",
       [&](int s) {
         return F4{sf(s), 0, 0.75f, 1};
       },
       true},
      {"a selector folded to a case, the return under a static bool, falling into the default",
       "static bool1 gb[2] = {bool1(true), bool1(false)}; static int2 gc[2] = {int2(0, 0), int2(6, 1)};",
       "switch ((int)mul(int2(1, -3), gc[1])) { case 3: switch (gc[1].y) { case 3: break; default:"
       " if (gb[0].x) { return float4(0, 0.5, s * 0.125, 1); } } r.x = 1; default: r.y = 0.25; }",
       [&](int s) {
         return F4{0, 0.5f, sf(s), 1};
       },
       false},
      {"a folded selector around a run-time one, defaults last", "static int k = 2;",
       "switch (k * 2 - 3) { case 0: r.x = 1; break; case 1: switch (s) { case 2: return float4(0.5, 0, 0, 1);"
       " case 5: r.y = 0.5; break; default: if (s > 5) return float4(0, 0, 0.75, 1); r.w = 0.25; } r.x = 0.125;"
       " break; default: r = 0; }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         switch (s) {
           case 2:
             return F4{0.5f, 0, 0, 1};
           case 5:
             r[1] = 0.5f;
             break;
           default:
             if (s > 5) return F4{0, 0, 0.75f, 1};
             r[3] = 0.25f;
         }
         r[0] = 0.125f;
         return r;
       },
       false},
      {"a case falling into a nested switch, run-time selectors", "",
       "switch (s / 4) { case 0: r.x = 0.25; case 1: switch (s) { case 2: return float4(0, 0.5, 0, 1);"
       " case 5: r.y = 0.75; break; default: if (s > 5) return r * 0.5; r.z = 0.5; } r.w = 0.75; break;"
       " default: r = 0; }",
       [](int s) {
         F4 r{0, 0, 0, 1};
         switch (s / 4) {
           case 0:
             r[0] = 0.25f;
             [[fallthrough]];
           case 1:
             switch (s) {
               case 2:
                 return F4{0, 0.5f, 0, 1};
               case 5:
                 r[1] = 0.75f;
                 break;
               default:
                 if (s > 5) return F4{r[0] * 0.5f, r[1] * 0.5f, r[2] * 0.5f, r[3] * 0.5f};
                 r[2] = 0.5f;
             }
             r[3] = 0.75f;
             break;
           default:
             r = F4{0, 0, 0, 0};
         }
         return r;
       },
       false},
      {"a case falling into a nested switch, selectors of a static written before them", "static int g1 = 0;",
       "g1 = 1; switch (g1) { case 1: r.x = 0.25; case 2: switch (g1 + 1) { case 2: if (s > 3)"
       " return float4(0, 0, 0.25, 1); r.y = 0.5; break; default: r = 0; } break; default: r.z = 1; }",
       [](int s) {
         return s > 3 ? F4{0, 0, 0.25f, 1} : F4{0.25f, 0.5f, 0, 1};
       },
       false},
      {"literal selectors, defaults first and last, returns at both depths", "",
       "switch (2) { default: r = 0; case 2: switch (1) { default: return float4(1, 0, 0, 1); case 1:"
       " if (s == 6) return float4(0, 0.25, 0, 1); } if (s < 2) return float4(0, 0, 0.5, 1); r.x = 0.75; }",
       [](int s) {
         if (s == 6) return F4{0, 0.25f, 0, 1};
         if (s < 2) return F4{0, 0, 0.5f, 1};
         return F4{0.75f, 0, 0, 1};
       },
       false},
  };
  for (const Row& row : rows)
    drawBySelector(
        std::string("nested switch, ") + row.name,
        std::string(row.globals) + "\nfloat4 f(int s) { float4 r = float4(0, 0, 0, 1); " + row.body + " return r; }\n",
        row.value, row.ps14);
  // The two programs first found refused (X3511 on vs_1_1), whole, with the constants the device
  // holds: f() is (0, U[1].w, 0, 0) and (0, 0, M0[0][2], 0).
  struct Reported {
    const char* name;
    const char* program;
    TConstants constants;
    V4 expected;
  };
  const Reported reported[] = {
      {"the return of a constant's value under two folded selectors",
       "float4 U[2]; float4x4 M0; static int2 g0 = int2(0, 0); static int2 ga[2] = {int2(0, 0), int2(0, 0)};\n"
       "float4 f() { uint v0 = (uint)U[1].w; switch ((-mul(int2(0, 0), ga[0]))) { default: switch ((g0.xxyx).y) {"
       " default: if (true) { return float4(((half)0.0), v0, ((half)0.0), 0.0); } case 3: } case 3: }"
       " return float4(0.0, 0.0, 0.0, 0.0); }\n",
       {{"U", {{0, 0, 0, 0}, {0, 0, 0, 1}}}},
       V4{0.5f, 0.75f, 0.5f, 0.5f}},
      {"a return under a static bool in a case the selector does not take",
       "float4 U[2]; row_major float2x4 M0; static bool1 ga[2] = {bool1(true), bool1(false)};\n"
       "float4 f() { int2 v2 = int4(0, 0, 0, 0); switch (((int)mul(int2(1, -3), v2.xx))) { case 3: switch (v2[0]) {"
       " case 3: break; default: if (ga[0].x) { return float4(0.0, 0.0, 0.0, 0.0); } } }"
       " return float4(0.0, 0.0, M0[0][2], 0.0); }\n",
       {{"M0", {{0, 0, 1, 0}, {0, 0, 0, 0}}}},
       V4{0.5f, 0.5f, 0.75f, 0.5f}},
  };
  for (const Reported& r : reported) {
    const std::string g = std::string(r.program) + "float4 g() { return f() * 0.25 + 0.5; }\n";
    DrawInput in;
    in.vertex = defaultVertex();
    in.vs = g +
            "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
            "VO main(float4 p : POSITION) { VO o; o.P = p; o.T0 = g(); return o; }";
    in.ps = kPassPs;
    in.vsConstants = r.constants;
    expectUniform(std::string("vs_1_1 nested switch, ") + r.name, in, r.expected);
    in.vs = kPositionVs;
    in.ps = g + "float4 main() : COLOR0 { return g(); }";
    in.vsConstants.clear();
    in.psConstants = r.constants;
    expectUniform(std::string("ps_2_0 nested switch, ") + r.name, in, r.expected);
  }
}

void runLoopExits() {
  using F4 = std::array<float, 4>;
  const F4 a{0.25f, 0.5f, -0.25f, 0.125f}, b{0.6f, 0.9f, 0.3f, -0.5f};
  const auto add = [](F4& s, const F4& v, float k) {
    for (int c = 0; c < 4; ++c) s[c] += v[c] * k;
  };
  struct Loop {
    const char* body;
    std::function<F4()> value;
    bool ps14 = false;        // within ps_1_4's slots at run time too
    const char* global = "";  // text before the program's function
  };
  const Loop loops[] = {
      {"float4 s = 0; for (int i = 0; i < 10; i++) { if (i == 4) break; s += A; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 10; i++) {
           if (i == 4) break;
           add(s, a, 1);
         }
         return s;
       },
       true},
      {"float4 s = 0; for (int i = 0; i < 4; i++) { s += A; if (s.x > B.x) break; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 4; i++) {
           add(s, a, 1);
           if (s[0] > b[0]) break;
         }
         return s;
       }},
      {"float4 s = 0; for (int i = 0; i < 5; i++) { s.w += 0.125; if (s.w > B.z) continue; s.xyz += A.xyz; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 5; i++) {
           s[3] += 0.125f;
           if (s[3] > b[2]) continue;
           for (int c = 0; c < 3; ++c) s[c] += a[c];
         }
         return s;
       }},
      {"float4 s = 0; for (int i = 0; i < 4; i++) { s += A; if (s.x > B.x) continue; gUnread = modf(s.y, gPart); }"
       " return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 4; i++) add(s, a, 1);
         return s;
       },
       false, "static float gUnread; static float gPart;\n"},
      {"float4 s = 0; for (int i = 0; i < 6; i++) { if (i % 2 == 1) continue; s += A * 0.25 * i; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 6; i++) {
           if (i % 2 == 1) continue;
           add(s, a, 0.25f * float(i));
         }
         return s;
       }},
      {"int i = 0; float4 s = 0; while (i < 3) { i++; if (s.y >= B.y) break; s += A; }"
       " return float4(s.xyz, i * 0.125);",
       [&] {
         int i = 0;
         F4 s{};
         while (i < 3) {
           i++;
           if (s[1] >= b[1]) break;
           add(s, a, 1);
         }
         return F4{s[0], s[1], s[2], float(i) * 0.125f};
       }},
      {"int i = 0; float4 s = B; do { i++; if (i == 2) continue; s -= A * 0.5; if (s.x < 0) break; } while (i < 3);"
       " return float4(s.xyz, i * 0.125);",
       [&] {
         int i = 0;
         F4 s = b;
         do {
           i++;
           if (i == 2) continue;
           add(s, a, -0.5f);
           if (s[0] < 0) break;
         } while (i < 3);
         return F4{s[0], s[1], s[2], float(i) * 0.125f};
       }},
      {"int i; float4 s = 0; for (i = 0; i < 3; i++) { if (s.x >= B.x) break; s += A; } return float4(s.xy, i * 0.125, "
       "s.w);",
       [&] {
         int i;
         F4 s{};
         for (i = 0; i < 3; i++) {
           if (s[0] >= b[0]) break;
           add(s, a, 1);
         }
         return F4{s[0], s[1], float(i) * 0.125f, s[3]};
       }},
      {"float4 s = 0; for (int i = 0; i < 3; i++) { for (int j = 0; j < 4; j++) { if (j > i) break; s += A * 0.5; }"
       " if (s.y > B.z) break; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 3; i++) {
           for (int j = 0; j < 4; j++) {
             if (j > i) break;
             add(s, a, 0.5f);
           }
           if (s[1] > b[2]) break;
         }
         return s;
       }},
      {"float4 s = 0; for (int i = 0; i < 2; i++) { if (s.x < B.x) { s += A; if (s.y > B.y) { s.w += 0.25; break; }"
       " } else { if (i > 3) break; else { s.z -= 0.125; continue; } } s.w -= 0.125; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 2; i++) {
           if (s[0] < b[0]) {
             add(s, a, 1);
             if (s[1] > b[1]) {
               s[3] += 0.25f;
               break;
             }
           } else {
             if (i > 3)
               break;
             else {
               s[2] -= 0.125f;
               continue;
             }
           }
           s[3] -= 0.125f;
         }
         return s;
       }},
      {"float4 s = 0; for (int i = 0; i < 100; i++) { if (i * i > 20) break; s += A * 0.25; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 100; i++) {
           if (i * i > 20) break;
           add(s, a, 0.25f);
         }
         return s;
       },
       true},
      {"float4 s = 0; for (int i = 0; i < 2; i++) { s += A; if (s.x > B.x) return s * 0.5; if (s.y > B.y) break; }"
       " return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 2; i++) {
           add(s, a, 1);
           if (s[0] > b[0]) return F4{s[0] * 0.5f, s[1] * 0.5f, s[2] * 0.5f, s[3] * 0.5f};
           if (s[1] > b[1]) break;
         }
         return s;
       }},
      {"float4 s = 0; for (int i = 0; i < 2; i++) { s += A; if (s.y > B.y) return s * 0.5; if (s.x > B.x) break; }"
       " return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 2; i++) {
           add(s, a, 1);
           if (s[1] > b[1]) return F4{s[0] * 0.5f, s[1] * 0.5f, s[2] * 0.5f, s[3] * 0.5f};
           if (s[0] > b[0]) break;
         }
         return s;
       }},
      // Loops without a condition, left by a `break` known at each step; one inside another,
      // the inner one's `break` known only in the outer one's copies.
      {"float4 s = 0; for (int i = 0; ; i++) { if (i == 4) break; s += A * 0.25 * i; } return s;",
       [&] {
         F4 s{};
         for (int i = 0;; i++) {
           if (i == 4) break;
           add(s, a, 0.25f * float(i));
         }
         return s;
       }},
      {"float4 s = 0; int i = 0; for (;;) { s += A; i++; if (i > 2) { s.w += 0.5; break; } } return s * 0.5;",
       [&] {
         F4 s{};
         int i = 0;
         for (;;) {
           add(s, a, 1);
           i++;
           if (i > 2) {
             s[3] += 0.5f;
             break;
           }
         }
         for (float& x : s) x *= 0.5f;
         return s;
       }},
      {"float4 s = 0; for (int j = 0; ; j++) { for (int k = 0; ; k++) { if (k == j) break; s += A * 0.125; }"
       " if (j == 3) break; } return s;",
       [&] {
         F4 s{};
         for (int j = 0;; j++) {
           for (int k = 0;; k++) {
             if (k == j) break;
             add(s, a, 0.125f);
           }
           if (j == 3) break;
         }
         return s;
       }},
      // A do/while loop holding another loop, and a loop returning at run time holding another.
      {"float4 s = 0; int i = 0; do { for (int j = 0; j < i; j++) { if (s.y > B.y) break; s += A * 0.25; } i++; }"
       " while (i < 3); return s;",
       [&] {
         F4 s{};
         int i = 0;
         do {
           for (int j = 0; j < i; j++) {
             if (s[1] > b[1]) break;
             add(s, a, 0.25f);
           }
           i++;
         } while (i < 3);
         return s;
       }},
      // A do/while loop whose nested loop lies in `if`s reading a flag: the counter reaches its step
      // through phis of one value at the merges around the nested loop.
      {"float4 s = 0; int i = 0; bool f = false; do { if (!f) { if (B.x * i > 0.5) f = true; if (!f) {"
       " for (int k = 0; k < 2; k++) s += A * 0.125; } } i++; } while (i < 3); return s;",
       [&] {
         F4 s{};
         int i = 0;
         bool f = false;
         do {
           if (!f) {
             if (b[0] * float(i) > 0.5f) f = true;
             if (!f)
               for (int k = 0; k < 2; k++) add(s, a, 0.125f);
           }
           i++;
         } while (i < 3);
         return s;
       }},
      {"float4 s = 0; for (int i = 0; i < 3; i++) { if (s.x > B.x * 0.5) return s * 0.5; for (int j = 0; j <= i; j++)"
       " s += A * 0.25; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 3; i++) {
           if (s[0] > b[0] * 0.5f) return F4{s[0] * 0.5f, s[1] * 0.5f, s[2] * 0.5f, s[3] * 0.5f};
           for (int j = 0; j <= i; j++) add(s, a, 0.25f);
         }
         return s;
       }},
      // A local array read at the counter of a loop left at run time: the counter stepped in the
      // body (a `while` loop), or the loop returning (a static bool array, never initialised).
      {"float4 c[4] = {A, B, A * 0.5, B * 0.5}; float4 s = 0; int i = 0; while (i < 3) { i++; s += c[i] * 0.5;"
       " if (s.y > B.y * 0.5) break; } return float4(s.xyz, i * 0.125);",
       [&] {
         const F4 half_a{a[0] * 0.5f, a[1] * 0.5f, a[2] * 0.5f, a[3] * 0.5f};
         const F4 half_b{b[0] * 0.5f, b[1] * 0.5f, b[2] * 0.5f, b[3] * 0.5f};
         const F4 c[4] = {a, b, half_a, half_b};
         F4 s{};
         int i = 0;
         while (i < 3) {
           i++;
           add(s, c[i], 0.5f);
           if (s[1] > b[1] * 0.5f) break;
         }
         return F4{s[0], s[1], s[2], float(i) * 0.125f};
       }},
      {"g[1] = A > 0.2; g[2] = B > 0.5; int j = 0; do { ++j; if (B.y < A.y) break; if (B.x * j > 1)"
       " return float4(g[j].xyz, j * 0.25); } while (j < 2); return A;",
       [&] {
         const bool g[3][4] = {{false, false, false, false},
                               {a[0] > 0.2f, a[1] > 0.2f, a[2] > 0.2f, a[3] > 0.2f},
                               {b[0] > 0.5f, b[1] > 0.5f, b[2] > 0.5f, b[3] > 0.5f}};
         int j = 0;
         do {
           ++j;
           if (b[1] < a[1]) break;
           if (b[0] * float(j) > 1) return F4{float(g[j][0]), float(g[j][1]), float(g[j][2]), float(j) * 0.25f};
         } while (j < 2);
         return a;
       },
       false, "static bool4 g[3];\n"},
      // A bool member of a structure never initialised, written in an `if` holding a loop with a
      // `break`.
      {"S t; t.v = A; if (B.y > 0.5) { for (int i = 0; i < 4; i++) { if (i == 2) break; t.v += B; }"
       " t.b.y = A.x > 0.125; } return (t.v + (t.b.y ? 1 : 0)) * 0.5;",
       [&] {
         F4 s = a;
         add(s, b, 2);
         for (float& x : s) x = (x + 1) * 0.5f;
         return s;
       },
       false, "struct S { float4 v; bool2 b; };\n"},
      // Loops that plainly end: a body ending in a `break` (for, while, do/while, nested, both arms
      // of an `if`), a counter stepped before a `continue` and at the body's end.
      {"float4 s = 0; for (int i = 0; i < 5; i++) { s += A; break; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 5; i++) {
           add(s, a, 1);
           break;
         }
         return s;
       },
       true},
      {"int i = 0; float4 s = 0; while (i < 5) { s += A; i++; break; } return float4(s.xyz, i * 0.125);",
       [&] {
         F4 s = a;
         s[3] = 0.125f;
         return s;
       },
       true},
      {"int i = 0; float4 s = B; do { s -= A; break; } while (i < 5); return s;",
       [&] {
         F4 s = b;
         add(s, a, -1);
         return s;
       },
       true},
      {
          "float4 s = 0; for (int j = 0; j < 3; j++) { for (int i = 0; i < 5; i++) { s += A * 0.25; break; } s.w += "
          "0.125; }"
          " return s;",
          [&] {
            F4 s{};
            for (int j = 0; j < 3; j++) {
              add(s, a, 0.25f);
              s[3] += 0.125f;
            }
            return s;
          },
      },
      {"float4 s = 0; for (int i = 0; i < 5; i++) { s += A; if (s.x > B.x) break; else break; } return s;",
       [&] { return a; }, true},
      {
          "int i = 0; float4 s = 0; while (i < 6) { if (i == 2) { i++; continue; } s += A * 0.25; i++; }"
          " return float4(s.xyz, i * 0.125);",
          [&] {
            F4 s{};
            add(s, a, 0.25f * 5);
            return F4{s[0], s[1], s[2], 6 * 0.125f};
          },
      },
      {"int i; float4 s = 0; for (i = 0; i < 4; ) { if (s.y > B.y * 0.5) { s.w -= 0.25; i++; continue; } s += A * 0.5; "
       "i++; }"
       " return float4(s.xyz, s.w + i * 0.0625);",
       [&] {
         int i;
         F4 s{};
         for (i = 0; i < 4;) {
           if (s[1] > b[1] * 0.5f) {
             s[3] -= 0.25f;
             i++;
             continue;
           }
           add(s, a, 0.5f);
           i++;
         }
         return F4{s[0], s[1], s[2], s[3] + float(i) * 0.0625f};
       }},
      // A condition decided at run time beside a counter, a counter stepped in both arms of an `if`,
      // a condition decided at run time beside a `break` certain at a counter.
      {"float4 s = 0; int n = 0; while (s.y < B.y && n < 3) { s += A; n++; } return float4(s.xyz, n * 0.125);",
       [&] {
         F4 s{};
         int n = 0;
         while (s[1] < b[1] && n < 3) {
           add(s, a, 1);
           n++;
         }
         return F4{s[0], s[1], s[2], float(n) * 0.125f};
       }},
      {"float4 s = 0; int n; for (n = 0; n < 3 && s.y < B.y + 1; n++) s += A; return float4(s.xyz, n * 0.125);",
       [&] {
         F4 s{};
         int n;
         for (n = 0; n < 3 && s[1] < b[1] + 1; n++) add(s, a, 1);
         return F4{s[0], s[1], s[2], float(n) * 0.125f};
       }},
      {"float4 s = 0; int n = 0; while (n < 4) { if (s.x < B.x) { s += A; n++; } else { s.w -= 0.25; n++; } } return "
       "s;",
       [&] {
         F4 s{};
         int n = 0;
         while (n < 4) {
           if (s[0] < b[0]) {
             add(s, a, 1);
             n++;
           } else {
             s[3] -= 0.25f;
             n++;
           }
         }
         return s;
       }},
      // A `break` first in the body, a `continue` inside a selection after it; a condition beside a
      // counter with a `continue` inside a selection of the body.
      {"float4 s = 0; for (int i = 0; i < 2; i++) { if (s.x > B.x) break; s += A; if (s.y > B.y * 0.5) { s.w -= 0.25;"
       " continue; } s.z += 0.125; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 2; i++) {
           if (s[0] > b[0]) break;
           add(s, a, 1);
           if (s[1] > b[1] * 0.5f) {
             s[3] -= 0.25f;
             continue;
           }
           s[2] += 0.125f;
         }
         return s;
       }},
      {"float4 s = 0; int n = 0; while (s.x < B.x && n < 2) { n++; if (s.y > B.y * 0.5) { s.w -= 0.25; continue; }"
       " s += A; } return float4(s.xyz, s.w + n * 0.125);",
       [&] {
         F4 s{};
         int n = 0;
         while (s[0] < b[0] && n < 2) {
           n++;
           if (s[1] > b[1] * 0.5f) {
             s[3] -= 0.25f;
             continue;
           }
           add(s, a, 1);
         }
         return F4{s[0], s[1], s[2], s[3] + float(n) * 0.125f};
       }},
      {"float4 s = 0; for (int i = 0; s.y < B.y * 0.5; i++) { if (i == 3) break; s += A * 0.5; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; s[1] < b[1] * 0.5f; i++) {
           if (i == 3) break;
           add(s, a, 0.5f);
         }
         return s;
       }},
      // A `switch` in a loop left by a `break` outside it: its own `break` leaves only the switch
      // (a constant selector, one decided at run time).
      {"float4 r = A; for (int j = 0; j < 2; ++j) { switch (j) { default: r += 1; } break; } return r;",
       [&] {
         F4 r = a;
         for (int j = 0; j < 2; ++j) {
           switch (j) {
             default:
               add(r, {1, 1, 1, 1}, 1);
           }
           break;
         }
         return r;
       },
       true},
      {"float4 r = A; for (int i = 0; i < 4; i++) { switch ((int)(B.y + i * 0.5)) { case 1: r += 0.125; break;"
       " default: r *= 2; } if (i == 2) break; } return r;",
       [&] {
         F4 r = a;
         for (int i = 0; i < 4; i++) {
           switch (int(b[1] + float(i) * 0.5f)) {
             case 1:
               add(r, {1, 1, 1, 1}, 0.125f);
               break;
             default:
               for (float& c : r) c *= 2;
           }
           if (i == 2) break;
         }
         return r;
       }},
      {"float4 r = A; for (int i = 0; i < 3; i++) { switch ((int)(B.y * 2) + i) { case 1: case 3: r += 0.125; break;"
       " default: r *= 0.5; } if (r.x < B.z * 0.5) continue; r.w -= 0.125; } return r;",
       [&] {
         F4 r = a;
         for (int i = 0; i < 3; i++) {
           switch (int(b[1] * 2) + i) {
             case 1:
             case 3:
               add(r, {1, 1, 1, 1}, 0.125f);
               break;
             default:
               for (float& c : r) c *= 0.5f;
           }
           if (r[0] < b[2] * 0.5f) continue;
           r[3] -= 0.125f;
         }
         return r;
       }},
      // Guards merged by the flag: a `break` at the end and at the start of 8 steps (left at the
      // fourth, never, at once), two values changed after it, a `continue` after it, an inner
      // loop's, one in the middle of the body, the counter read after the loop.
      {"float4 s = 0; for (int i = 0; i < 8; i++) { s += A * 0.25; if (s.y > B.z) break; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 8; i++) {
           add(s, a, 0.25f);
           if (s[1] > b[2]) break;
         }
         return s;
       }},
      {"float4 s = 0; for (int i = 0; i < 8; i++) { if (s.y > B.z) break; s += A * 0.25; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 8; i++) {
           if (s[1] > b[2]) break;
           add(s, a, 0.25f);
         }
         return s;
       }},
      {"float4 s = 0; for (int i = 0; i < 8; i++) { if (s.y > B.y) break; s += A * 0.25; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 8; i++) {
           if (s[1] > b[1]) break;
           add(s, a, 0.25f);
         }
         return s;
       }},
      {"float4 s = B; for (int i = 0; i < 8; i++) { if (B.x > 0.5) break; s += A * 0.25; } return s;",
       [&] {
         F4 s = b;
         for (int i = 0; i < 8; i++) {
           if (b[0] > 0.5f) break;
           add(s, a, 0.25f);
         }
         return s;
       }},
      {"float4 s = 0; float4 r = B; for (int i = 0; i < 8; i++) { if (s.y > B.z) break; s += A * 0.25;"
       " r = r * 0.5 + A * 0.125; } return s + r;",
       [&] {
         F4 s{}, r = b;
         for (int i = 0; i < 8; i++) {
           if (s[1] > b[2]) break;
           add(s, a, 0.25f);
           for (float& c : r) c *= 0.5f;
           add(r, a, 0.125f);
         }
         add(s, r, 1);
         return s;
       }},
      {"int i = 0; float4 s = 0; do { i++; if (s.x > B.z * 0.5) break; s += A * 0.25; } while (i < 8);"
       " return float4(s.xyz, i * 0.125);",
       [&] {
         int i = 0;
         F4 s{};
         do {
           i++;
           if (s[0] > b[2] * 0.5f) break;
           add(s, a, 0.25f);
         } while (i < 8);
         return F4{s[0], s[1], s[2], float(i) * 0.125f};
       }},
      {"float4 s = 0; for (int i = 0; i < 2; i++) { if (s.y > B.z * 0.5) break; s += A * 0.5; if (s.x > 0.1) continue;"
       " s.w += 0.125; } return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 2; i++) {
           if (s[1] > b[2] * 0.5f) break;
           add(s, a, 0.5f);
           if (s[0] > 0.1f) continue;
           s[3] += 0.125f;
         }
         return s;
       }},
      {"float4 s = 0; for (int j = 0; j < 2; j++) for (int i = 0; i < 4; i++) { if (s.y > B.z * (j + 1)) break;"
       " s += A * 0.25; } return s;",
       [&] {
         F4 s{};
         for (int j = 0; j < 2; j++)
           for (int i = 0; i < 4; i++) {
             if (s[1] > b[2] * float(j + 1)) break;
             add(s, a, 0.25f);
           }
         return s;
       }},
      {"float4 s = 0; for (int i = 0; i < 4; i++) { s.w += 0.125; if (s.y > B.z) break; s.xyz += A.xyz * 0.25; }"
       " return s;",
       [&] {
         F4 s{};
         for (int i = 0; i < 4; i++) {
           s[3] += 0.125f;
           if (s[1] > b[2]) break;
           for (int c = 0; c < 3; ++c) s[c] += a[c] * 0.25f;
         }
         return s;
       }},
      {"int i = 0; float4 s = 0; for (i = 0; i < 4; i++) { s += A * 0.25; if (s.y > B.z) break; }"
       " return float4(s.xyz, i * 0.125);",
       [&] {
         int i = 0;
         F4 s{};
         for (i = 0; i < 4; i++) {
           add(s, a, 0.25f);
           if (s[1] > b[2]) break;
         }
         return F4{s[0], s[1], s[2], float(i) * 0.125f};
       }},
      // A matrix the loop changes, in a case falling into the next: its guarded steps select the
      // matrix column by column (a selection of a whole matrix was one lane: an internal error).
      {"float2x2 m = float2x2(A.x, A.y, B.z, B.x); switch ((int)(B.y * 3)) { case 2: for (int j = 0; j < 3; ++j)"
       " { if (m._m10 > A.y + 0.25) break; m._m10 += 0.25; } case 3: m._m11 += 1; } return float4(m._m10, m._m11,"
       " m._m00, 0);",
       [&] {
         float m10 = b[2], m11 = b[0];
         switch (int(b[1] * 3)) {
           case 2:
             for (int j = 0; j < 3; ++j) {
               if (m10 > a[1] + 0.25f) break;
               m10 += 0.25f;
             }
             [[fallthrough]];
           case 3:
             m11 += 1;
         }
         return F4{m10, m11, a[0], 0};
       }},
  };
  const Operand operandA{"float4", {a[0], a[1], a[2], a[3]}}, operandB{"float4", {b[0], b[1], b[2], b[3]}};
  for (const Loop& l : loops) {
    const F4 v = l.value();
    expectFoldedAndDrawn({operandA, operandB, l.body, V4{v[0], v[1], v[2], v[3]}, l.global, true, l.ps14});
  }
}

// A row of an integer (or bool) matrix cut beside a shorter int vector, or a matrix of integers
// cut beside a smaller one, still holds integers: it selects in a switch and its quotients
// truncate; a float value cut so (a float matrix beside an int one, a cast) keeps its fraction.
// v = (1, 3, -3) from A, b = (1, 0, 1).
void runTruncatedIntegerVectors() {
  const Operand a{"float4", {1, 3, -3, 0.5f}}, b{"float4", {0.25f, 0, 0, 0}};
  const std::string values =
      "int1x3 v = int1x3(A.x, A.y, A.z); bool1x3 b = bool1x3(A.w, 0, 1); int3x3 m = (int3x3)A.y;"
      " float3x3 f = float3x3(A.y, 0, 0, 0, 0, 0, 0, 0, 0); int2x2 n = int2x2(0, 1, 1, 1); ";
  const FoldedRow rows[] = {
      // Switches by -3, 3 * 1, 0 + 2 and 3 (a switch on a value known at run time only is refused).
      {a,
       b,
       values + "float4 r = 0; switch (dot(v[0] * int2(1, 1), int2(0, -1))) { case -3: r.x = 1; break; default:"
                " r.x = -1; } switch ((v[0] * v._m00_m00).y) { case 3: r.y = 0.5; } switch ((b[0] + int2(0, 2)).y)"
                " { case 2: r.z = 0.75; } switch (min(v[0], int2(4, 9)).y) { case 3: r.w = -0.5; } return r;",
       {1, 0.5f, 0.75f, -0.5f},
       "",
       true,
       false,
       false},
      // Quotients: 3 / 2, -3 / 2, 3 / 2 and a float's 3 / 2.
      {a,
       b,
       values + "return float4((v[0] * int2(3, 1)).x / 2, dot(v[0] * int2(1, 1), int2(0, -1)) / 2,"
                " (b[0] + int2(0, 3)).y / 2, (f + n)._m00 / 2);",
       {1, -1, 1, 1.5f},
       "",
       true},
      // Quotients: 3 / 2 of a matrix cut, 3 / 2 of an intrinsic's argument cut; a cast's 1 / 2.
      {a,
       b,
       values + "return float4((m * int2x2(1, 1, 1, 1))._m11 / 2, min(v[0], int2(4, 9)).y / 2,"
                " ((float2)v[0]).x / 2, (v[0] - int1(2)).y / 2);",
       {1, 1, 0.5f, 0},
       "",
       true},
  };
  for (const FoldedRow& row : rows) expectFoldedAndDrawn(row);
}

int main(int argc, char** argv) {
  installD3DXAssemblyCheck();
  if (!g_fx.open()) {
    std::printf("FAILED: no Direct3D 9 device\n");
    g_fx.close();
    return 1;
  }
  runConstructs();
  runSamplers();
  runGenerated();
  runVectorTimesMatrix();
  runHandWritten();
  runEarlyReturns();
  runMatrixOrders();
  runMatrixCasts();
  runIntegerValues();
  runDeterminants();
  runMatrixElements();
  runConstantValues();
  runFoldedAndDrawn();
  runDeepestProgram();
  runSkinning();
  runBlendedSkinning();
  runPs14();
  runOneWideAndSwizzleWrites();
  runIntegerStoresAndProducts();
  runLoopExits();
  runSwitches();
  runSwitchesNestedWithReturns();
  runOrderedForFewTemporaries();
  runValuesSharingLanes();
  runMatrixComparisons();
  runBoolEquality();
  runOneWideInitialiserLists();
  runSwitchSelectorsHoldingIntegers();
  runBoolMatrixElements();
  runOneWideProducts();
  runMatrixStepsOnValues();
  runOneWideCallsAndProducts();
  runIntrinsics();
  runTinyDifferences();
  runPowers();
  runNonFiniteTests();
  runTextureIntrinsics();
  runTruncatedIntegerVectors();
  runRandom(argc > 2 ? uint32_t(std::atoi(argv[2])) : 0u, argc > 1 ? uint32_t(std::atoi(argv[1])) : 40u);
  g_fx.close();
  return WineCheck::finish();
}
