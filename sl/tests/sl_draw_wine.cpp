// Generated programs drawn on a real Direct3D 9 device (Wine): the texts of
// small shade trees go through the HLSL layer and the assembler, their
// constants are filled by the parameters' own evaluation from a shading
// context (as the shade-tree shader does before a draw), and the pixels of a
// 16x16 A8R8G8B8 target are read back and compared with the values the
// parameters and the tree imply. Tolerance 3/255 per channel.
#define NOMINMAX
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hlsl/hlsl_assemble_check.h"
#include "hlsl/hlsl_compiler.h"
#include "sl/builders.h"
#include "sl/program_generator.h"
#include "sl/shader_params.h"
#include "sl/shading_context.h"
#include "sl/skinning.h"
#include "tests/d3d_test_device.h"
#include "tests/wine_check.h"

namespace {

const int kSize = 16;
const float kTolerance = 3.f / 255.f;

// The vertex layout the generated programs read: position, normal, colour,
// the tangent in TEXCOORD0, the tree's coordinate set 0 in TEXCOORD1, bones.
struct Vertex {
  float pos[4];
  float normal[3];
  float color[4];
  float tangent[3];
  float tc[2];
  unsigned char idx[4];
  float weight[3];
};

const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                       {0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                       {0, 28, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                       {0, 44, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                       {0, 56, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
                                       {0, 64, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
                                       {0, 68, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
                                       D3DDECL_END()};

WineCheck::CShaderDraw g_fx;

// The registers of a parameter evaluated from the context, by the compiler's
// constant table (first register, rows).
void upload(const Driver3D::TShaderConstants& table, const std::string& name, const SL::CShaderParam& param,
            SL::CShadingContext& context, bool vertex) {
  auto c = table.find(name);
  if (c == table.end()) return;
  std::vector<Util::CVector4> rows(param.getNumRows() * param.getArraySize());
  param.evaluate(context, rows.data());
  const UINT count = UINT(std::min<size_t>(param.getNumRows() * param.getUsedArraySize(context), c->second.second));
  if (vertex)
    g_fx.device->SetVertexShaderConstantF(c->second.first, &rows[0].x, count);
  else
    g_fx.device->SetPixelShaderConstantF(c->second.first, &rows[0].x, count);
}

struct DrawCase {
  const char* name;
  std::function<SL::CNode*()> tree;
  std::function<void(SL::CShaderBuildDesc&)> desc;
  std::function<void(SL::CShadingContext&)> context;
  Vertex vertex;
  float quad[4];  // x0, y0, x1, y1 in clip space
  // Expected colour (r, g, b, a) at pixel (x, y).
  struct Probe {
    int x, y;
    float rgba[4];
  };
  std::vector<Probe> probes;
};

// Generates, compiles, uploads the parameters and draws; the pixels as ARGB
// words, empty on failure.
std::vector<DWORD> draw(const DrawCase& c, std::string& error) {
  SL::CNodePtr root(c.tree());
  SL::CShaderBuildDesc desc;
  desc.vertexFormat = Driver3D::kFormatPosition;
  if (c.desc) c.desc(desc);
  SL::CProgramTexts texts;
  if (!SL::generateProgramTexts(root.get(), false, desc, texts, error)) return {};
  const Driver3D::TShaderMacros macros = Driver3D::Hlsl::defaultMacros("ps_2_0");
  Driver3D::Hlsl::TCompiledShader vs, ps;
  if (!Driver3D::Hlsl::compile(texts.vertexText, macros, "main", "vs_1_1", vs, error) ||
      !Driver3D::Hlsl::compile(texts.pixelText, macros, "main", "ps_2_0", ps, error))
    return {};
  if (g_fx.begin(vs.assembly, ps.assembly, error)) {
    SL::CShadingContext context;
    context.mvp.setIdentity();
    if (c.context) c.context(context);
    IDirect3DDevice9* d = g_fx.device;
    auto mvp = vs.constants.find("MVP");
    if (mvp != vs.constants.end()) d->SetVertexShaderConstantF(mvp->second.first, context.mvp.m, 4);
    for (size_t n = 0; n < texts.vertexParams.size(); ++n)
      upload(vs.constants, "Param" + std::to_string(n), *texts.vertexParams[n], context, true);
    for (const SL::TNamedParam& named : desc.preShaderParams)
      upload(vs.constants, named.name, *named.param, context, true);
    for (size_t n = 0; n < texts.pixelParams.size(); ++n)
      upload(ps.constants, "Param" + std::to_string(n), *texts.pixelParams[n], context, false);
    WineCheck::drawQuad(d, c.vertex, c.quad);
  }
  std::vector<DWORD> pixels = g_fx.end();
  return pixels;
}

Vertex baseVertex() {
  Vertex v{};
  v.normal[0] = 0.25f;
  v.normal[1] = 0.5f;
  v.normal[2] = 0.75f;
  v.color[0] = 1;
  v.color[3] = 1;
  v.tangent[0] = 1;
  v.tc[0] = 0.25f;
  v.tc[1] = 0.5f;
  v.weight[0] = 1;
  v.idx[1] = 1;
  v.idx[2] = 2;
  v.idx[3] = 3;
  return v;
}

std::vector<DrawCase> cases() {
  const Util::CVector4 red(1, 0, 0, 1), blue(0, 0, 1, 1);
  std::vector<DrawCase> list;
  list.push_back({"plain colour",
                  [] { return SL::constant(1, 0.5f, 0.25f, 1); },
                  nullptr,
                  nullptr,
                  baseVertex(),
                  {-1, -1, 1, 1},
                  {{8, 8, {1, 0.5f, 0.25f, 1}}}});
  // The colour blender evaluated at time 0.25 (speed 2, ping-pong): halfway.
  list.push_back({"colour blender at t = 0.25",
                  [=] { return SL::paramNode(new SL::CShaderParamColorBlender(2, red, blue, true, false, false)); },
                  nullptr,
                  [](SL::CShadingContext& c) { c.time = 0.25; },
                  baseVertex(),
                  {-1, -1, 1, 1},
                  {{8, 8, {0.5f, 0, 0.5f, 1}}}});
  // The interpolated normal through a mode-9 generator.
  list.push_back({"vertex normal",
                  [] { return SL::vertexNormalNode(nullptr); },
                  [](SL::CShaderBuildDesc& d) { d.vertexFormat |= Driver3D::kFormatNormal; },
                  nullptr,
                  baseVertex(),
                  {-1, -1, 1, 1},
                  {{8, 8, {0.25f, 0.5f, 0.75f, 1}}}});
  // Vertex colour red lerped halfway to blue.
  list.push_back({"vertex colour lerp",
                  [] {
                    return SL::lerpNodes(SL::vertexColor0(), SL::constant(0, 0, 1, 1),
                                         SL::alpha(SL::constant(0, 0, 0, 0.5f)));
                  },
                  nullptr,
                  nullptr,
                  baseVertex(),
                  {-1, -1, 1, 1},
                  {{8, 8, {0.5f, 0, 0.5f, 1}}}});
  // The tree's coordinate set 0 (0.25, 0.5) through a panner matrix at time
  // 1: rows (1, 0, 0, 0.25), (0, 1, 0, 0), (0, 0, 1, 1) give (0.5, 0.5, 1).
  list.push_back({"coordinate through a panner matrix",
                  [] {
                    SL::CNode* n = new SL::CNode;
                    n->kind = SL::kNodeTexCoord;
                    n->width = SL::kWidthFloat3;
                    SL::CTexCoordGenStd* g = new SL::CTexCoordGenStd(1, 0);
                    g->matrix = new SL::CShaderParamTexPanner(0.25f, 0, false);
                    n->texCoordGen = g;
                    return n;
                  },
                  [](SL::CShaderBuildDesc& d) {
                    d.vertexFormat = Driver3D::kFormatPosition | Driver3D::texCoordCountFormat(2) |
                                     Driver3D::texCoordSetFormat(0, 3) | Driver3D::texCoordSetFormat(1, 2);
                  },
                  [](SL::CShadingContext& c) { c.time = 1; },
                  baseVertex(),
                  {-1, -1, 1, 1},
                  {{8, 8, {0.5f, 0.5f, 1, 1}}}});
  // Skinned: the quad covers the left half; bone 0 (weight 1) moves it right
  // by one unit; the other bones would move it off the target.
  list.push_back({"skinned by bone 0",
                  [] { return SL::constant(0, 1, 0, 1); },
                  [](SL::CShaderBuildDesc& d) { SL::addSkinning(d, false); },
                  [](SL::CShadingContext& c) {
                    c.bones.assign(4, Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(10, 0, 0)));
                    c.bones[0].t = Util::CVector(1, 0, 0);
                  },
                  baseVertex(),
                  {-1, -1, 0, 1},
                  {{12, 8, {0, 1, 0, 1}}, {3, 8, {0, 0, 0, 0}}}});
  // The deepest tree generated into a program: 499 negations and complements in cycles of four
  // (-x, 1 - x, 1 - x, -x: the value again) and a last negate, complement, complement (-x) over
  // a constant. Its program compiles under Wine's 1 MB thread stack.
  list.push_back({"the deepest generated tree",
                  [] {
                    SL::CNode* n = SL::constant(-1, -0.5f, -0.25f, -1);
                    for (size_t i = 1; i < SL::kMaxGeneratedTreeDepth; ++i)
                      n = i % 4 == 1 || i % 4 == 0 ? SL::negate(n) : SL::complement(n);
                    return n;
                  },
                  nullptr,
                  nullptr,
                  baseVertex(),
                  {-1, -1, 1, 1},
                  {{8, 8, {1, 0.5f, 0.25f, 1}}}});
  return list;
}

float channel(DWORD c, int shift) { return ((c >> shift) & 0xFF) / 255.f; }

void run(const DrawCase& c) {
  std::string error;
  const std::vector<DWORD> pixels = draw(c, error);
  if (pixels.empty()) {
    WineCheck::check(false, std::string(c.name) + " - " + error);
    return;
  }
  for (const DrawCase::Probe& p : c.probes) {
    const DWORD got = pixels[size_t(p.y * kSize + p.x)];
    const float rgba[4] = {channel(got, 16), channel(got, 8), channel(got, 0), channel(got, 24)};
    bool ok = true;
    for (int i = 0; i < 4; ++i) ok = ok && std::fabs(rgba[i] - p.rgba[i]) <= kTolerance;
    char detail[160];
    std::snprintf(detail, sizeof detail, "pixel (%d, %d) %08lX, expected (%.3f %.3f %.3f %.3f)", p.x, p.y,
                  (unsigned long)got, p.rgba[0], p.rgba[1], p.rgba[2], p.rgba[3]);
    WineCheck::check(ok, std::string(c.name) + " - " + detail);
  }
}

}  // namespace

int main() {
  Driver3D::Hlsl::installD3DXAssemblyCheck();
  if (!g_fx.open(kSize, kElements)) {
    std::printf("FAILED: no Direct3D 9 device\n");
    g_fx.close();
    return 1;
  }
  for (const DrawCase& c : cases()) run(c);
  g_fx.close();
  return WineCheck::finish();
}
