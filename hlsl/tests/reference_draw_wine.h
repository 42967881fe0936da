// Draws generated programs on the Direct3D 9 device (Wine) and compares the pixels with the
// reference evaluator: each program in each profile it fits (vs_1_1, ps_2_0, ps_1_4), once with
// its constants as literals and once read from uniform constants. The program's float4 result r
// is drawn as r / 32 + 0.5 into a one-colour-per-pixel A32B32G32R32F target, so every value the
// evaluator allows (|r| <= 16) is read back in float32 and ps_1_4's output clamp to [0, 1] cuts
// nothing. Tolerance: 1/1024 of a unit of r. Values are k / 8 steps combined by exact float32
// operations except divisions (the device multiplies by a reciprocal) and interpolation, so an
// honest result is within a few float32 ulps of 16 (2e-6); a wrong fold or truncation (0.5 or
// more) is over 500 tolerances away. A refusal is judged by reference_judge.h: a true limit of the
// profile, or a disagreement. Include after windows.h, d3d9.h and d3dx9.h.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "hlsl/hlsl_compiler.h"
#include "hlsl/tests/reference_generator.h"
#include "hlsl/tests/reference_judge.h"
#include "hlsl/tests/reference_print.h"
#include "tests/d3d_test_device.h"

namespace HlslReference {

// The device, a float target and its read-back surface.
class ReferenceDevice {
 public:
  bool open() {
    // Every draw streams the vertex inputs beside the position (Vertex below); programs that do not
    // read them leave them unread.
    static const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 32, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 48, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {0, 64, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    static_assert(sizeof(Vertex) == 80, "the declaration's offsets");
    if (!m_draw.open(Limits::kTargetSize, elements) || !openTexture() || !openCube()) return false;
    return SUCCEEDED(m_draw.device->CreateRenderTarget(Limits::kTargetSize, Limits::kTargetSize, D3DFMT_A32B32G32R32F,
                                                       D3DMULTISAMPLE_NONE, 0, FALSE, &m_target, nullptr)) &&
           SUCCEEDED(m_draw.device->CreateOffscreenPlainSurface(Limits::kTargetSize, Limits::kTargetSize,
                                                                D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &m_readback,
                                                                nullptr));
  }

  void close() {
    if (m_texture) m_texture->Release();
    if (m_cube) m_cube->Release();
    m_texture = nullptr;
    m_cube = nullptr;
    if (m_readback) m_readback->Release();
    if (m_target) m_target->Release();
    m_readback = m_target = nullptr;
    m_draw.close();
  }

  // Compiles the printed program for `profile` and draws it.
  Drawn draw(const Printed& printed, const ProfileInfo& profile) {
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.9g", double(Limits::kScale));
    const std::string wrap = std::string("float4 g() { return f() * ") + scale + " + 0.5; }\n";
    static const char* const kPixelMain = "float4 main() : COLOR0 { return g(); }\n";
    static const char* const kVertexMain =
        "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
        "VO main(float4 p : POSITION) { VO o; o.P = p; o.T0 = g(); return o; }\n";
    static const char* const kPassVs = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
    static const char* const kPassPs = "float4 main(float4 t0 : TEXCOORD0) : COLOR0 { return t0; }\n";
    // The pixel inputs: the vertex program writes semanticValues(), the entry gives them to I0, I1.
    static const char* const kSemanticMain =
        "float4 main(float4 i0 : TEXCOORD1, float4 i1 : COLOR0) : COLOR0 { I0 = i0; I1 = i1; return g(); }\n";
    static const char* const kSemanticVs =
        "struct VO { float4 P : POSITION; float4 T1 : TEXCOORD1; float4 C0 : COLOR0; };\n"
        "VO main(float4 p : POSITION) { VO o; o.P = p; o.T1 = float4(0.5, -0.25, 0.75, -1);"
        " o.C0 = float4(0.25, 0.5, 0.75, 1); return o; }\n";
    // The vertex inputs: the draw streams vertexValues(), the entry gives them to V0-V3.
    static const char* const kVertexInputMain =
        "struct VO { float4 P : POSITION; float4 T0 : TEXCOORD0; };\n"
        "VO main(float4 p : POSITION, float4 n : NORMAL, float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1,"
        " float4 c0 : COLOR0) { V0 = n; V1 = t0; V2 = t1; V3 = c0; VO o; o.P = p; o.T0 = g(); return o; }\n";
    Drawn d;
    const bool vertex = profile.profile == Profile::Vs11;
    const std::string source = printed.source + wrap +
                               (vertex && printed.vertexInputs ? kVertexInputMain
                                : vertex                       ? kVertexMain
                                : printed.semantics            ? kSemanticMain
                                                               : kPixelMain);
    using namespace Driver3D::Hlsl;
    TCompiledShader vs, ps;
    std::string error;
    const bool ok = vertex ? compile(source, defaultMacros("vs_1_1"), "main", "vs_1_1", vs, error) &&
                                 compile(kPassPs, defaultMacros("ps_2_0"), "main", "ps_2_0", ps, error)
                           : compile(printed.semantics ? kSemanticVs : kPassVs, defaultMacros("vs_1_1"), "main",
                                     "vs_1_1", vs, error) &&
                                 compile(source, defaultMacros(profile.name), "main", profile.name, ps, error);
    if (!ok) {
      d.error = error;
      return d;
    }
    d.compiled = true;
    if (m_draw.begin(vs.assembly, ps.assembly, d.error)) {
      IDirect3DDevice9* dev = m_draw.device;
      dev->SetRenderTarget(0, m_target);
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
      upload(vertex ? vs.constants : ps.constants, printed, vertex);
      if (!vertex) bindTexture(ps.samplers);
      Vertex base{};
      for (unsigned i = 0; i < 16; ++i) base.inputs[i] = vertexValues()[i];
      const float quad[4] = {-1, -1, 1, 1};
      WineCheck::drawQuad(dev, base, quad);
      d.drawn = read(d.value);
      for (DWORD s = 0; s < 16; ++s) dev->SetTexture(s, nullptr);
      dev->SetRenderTarget(0, m_draw.surfaces.target);
    }
    m_draw.end();
    if (!d.drawn && d.error.empty()) d.error = "no pixels read back";
    return d;
  }

 private:
  // T0: textureTexel()'s texels in float32, one level.
  bool openTexture() {
    if (FAILED(m_draw.device->CreateTexture(kTextureSize, kTextureSize, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED,
                                            &m_texture, nullptr)))
      return false;
    D3DLOCKED_RECT lr;
    if (FAILED(m_texture->LockRect(0, &lr, nullptr, 0))) return false;
    for (unsigned y = 0; y < kTextureSize; ++y) {
      float* row = reinterpret_cast<float*>(static_cast<char*>(lr.pBits) + y * unsigned(lr.Pitch));
      // A32B32G32R32F holds red, green, blue, alpha in that order in memory.
      for (unsigned x = 0; x < kTextureSize; ++x)
        for (unsigned c = 0; c < 4; ++c) row[4 * x + c] = textureTexel(x, y, c);
    }
    m_texture->UnlockRect(0);
    return true;
  }

  // C0: cubeTexel()'s texels in float32, one level, face by face.
  bool openCube() {
    if (FAILED(
            m_draw.device->CreateCubeTexture(kCubeSize, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED, &m_cube, nullptr)))
      return false;
    for (unsigned face = 0; face < 6; ++face) {
      D3DLOCKED_RECT lr;
      if (FAILED(m_cube->LockRect(D3DCUBEMAP_FACES(face), 0, &lr, nullptr, 0))) return false;
      for (unsigned y = 0; y < kCubeSize; ++y) {
        float* row = reinterpret_cast<float*>(static_cast<char*>(lr.pBits) + y * unsigned(lr.Pitch));
        for (unsigned x = 0; x < kCubeSize; ++x)
          for (unsigned c = 0; c < 4; ++c) row[4 * x + c] = cubeTexel(face, x, y, c);
      }
      m_cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    return true;
  }

  // T0 and C0 on their samplers, point sampled; T0 wrapped, C0 clamped to its faces.
  void bindTexture(const std::vector<std::string>& samplers) {
    IDirect3DDevice9* dev = m_draw.device;
    for (size_t s = 0; s < samplers.size(); ++s) {
      if (samplers[s] != "T0" && samplers[s] != "C0") continue;
      const DWORD i = DWORD(s);
      const bool cube = samplers[s] == "C0";
      const DWORD address = cube ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
      dev->SetTexture(i, cube ? static_cast<IDirect3DBaseTexture9*>(m_cube) : m_texture);
      dev->SetSamplerState(i, D3DSAMP_MINFILTER, D3DTEXF_POINT);
      dev->SetSamplerState(i, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
      dev->SetSamplerState(i, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
      dev->SetSamplerState(i, D3DSAMP_ADDRESSU, address);
      dev->SetSamplerState(i, D3DSAMP_ADDRESSV, address);
      dev->SetSamplerState(i, D3DSAMP_ADDRESSW, address);
    }
  }

  void upload(const Driver3D::TShaderConstants& table, const Printed& printed, bool vertex) {
    const float* u = inputValues();
    for (const auto& c : table) {
      const float* data = c.first == "U" ? u : c.first == "K" ? printed.k.data() : nullptr;
      unsigned have = c.first == "U" ? 2u : unsigned(printed.k.size() / 4);
      for (const auto& m : printed.registers)
        if (m.first == c.first) {
          data = m.second.data();
          have = unsigned(m.second.size() / 4);
        }
      if (!data) continue;
      const UINT n = UINT(std::min(have, c.second.second));
      if (vertex)
        m_draw.device->SetVertexShaderConstantF(c.second.first, data, n);
      else
        m_draw.device->SetPixelShaderConstantF(c.second.first, data, n);
    }
  }

  // The centre pixel, unmapped.
  bool read(std::array<float, 4>& value) {
    D3DLOCKED_RECT lr;
    if (FAILED(m_draw.device->GetRenderTargetData(m_target, m_readback)) ||
        FAILED(m_readback->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
      return false;
    const int c = Limits::kTargetSize / 2;
    const float* px = reinterpret_cast<const float*>(static_cast<const char*>(lr.pBits) + c * lr.Pitch) + 4 * c;
    for (int i = 0; i < 4; ++i) value[size_t(i)] = (px[i] - 0.5f) / Limits::kScale;
    m_readback->UnlockRect();
    return true;
  }

  // A vertex of the quad: its position (set by drawQuad), then the vertex inputs.
  struct Vertex {
    float pos[4];
    float inputs[16];
  };

  WineCheck::CShaderDraw m_draw;
  IDirect3DSurface9* m_target = nullptr;
  IDirect3DSurface9* m_readback = nullptr;
  IDirect3DTexture9* m_texture = nullptr;
  IDirect3DCubeTexture9* m_cube = nullptr;
};

// The device as judge() draws.
inline DrawFunction drawOn(ReferenceDevice& device) {
  return [&device](const Printed& printed, const ProfileInfo& profile) { return device.draw(printed, profile); };
}

inline bool agrees(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  for (size_t i = 0; i < 4; ++i)
    if (!(std::fabs(a[i] - b[i]) <= Limits::kTolerance)) return false;
  return true;
}

inline std::string showValue(const std::array<float, 4>& v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%g %g %g %g)", double(v[0]), double(v[1]), double(v[2]), double(v[3]));
  return buf;
}

// ps_1_4 devices clamp constants set by the application to [-1, 1]: a program reading larger
// constants from K has no ps_1_4 form (U is within the range).
inline bool withinPs14Constants(const Printed& printed) {
  for (float k : printed.k)
    if (std::fabs(k) > 1) return false;
  return true;
}

// What of the program the profile has no means for (nothing drawn there), or null.
inline const char* profileLacks(const Program& program, const Outcome& outcome, const Printed& printed,
                                const ProfileInfo& p) {
  if (p.profile == Profile::Vs11) {
    if (program.texture || program.cube) return "vs_1_1 reads no texture";
    if (program.semantics) return "vs_1_1 reads no pixel inputs";
    if (outcome.untakenInfinity) return "vs_1_1 selects an infinity on a path not taken by a product (NaN)";
    return nullptr;
  }
  if (program.vertexInputs)
    return p.profile == Profile::Ps20 ? "ps_2_0 reads no vertex inputs" : "ps_1_4 reads no vertex inputs";
  if (p.profile == Profile::Ps14 && !withinPs14Constants(printed)) return "ps_1_4 reads constants beyond [-1, 1]";
  return nullptr;
}

// A disagreement: a value unlike the evaluator's, a refusal that is no profile limit, or the two
// forms drawing different values.
enum class FaultKind { Value, Refused, FormsDiffer };

struct Fault {
  FaultKind kind = FaultKind::Value;
  const ProfileInfo* profile = nullptr;
  int form = 0;         // ConstantForm as an index: 0 literal, 1 input
  std::string message;  // Refused: the refusal as messageKey() gives it, and how it was judged
  std::string text;     // what to print
};

// What one program gave on the device.
struct ProgramResult {
  unsigned drawn = 0;                 // profile and form pairs drawn
  std::array<unsigned, 3> drawnIn{};  // of them, by profile (vs_1_1, ps_2_0, ps_1_4)
  unsigned overLimit = 0;             // pairs the profile had no room for
  std::vector<Fault> faults;
  std::vector<std::string> refusals;  // each refusal's judgement and messageKey(), "judgement | message"
};

inline ProgramResult checkProgram(ReferenceDevice& device, const Program& program, const Outcome& outcome) {
  ProgramResult r;
  const Printed printed[2] = {print(program, ConstantForm::Literal), print(program, ConstantForm::Input)};
  for (const ProfileInfo& p : profiles()) {
    Judged d[2];
    for (int f = 0; f < 2; ++f) {
      // ps_1_4 devices read constants within [-1, 1]; a vertex program reads no texture and no
      // pixel inputs, a pixel program no vertex inputs.
      const char* const beyond = profileLacks(program, outcome, printed[f], p);
      if (beyond) {
        ++r.overLimit;
        r.refusals.push_back(std::string("limit | ") + beyond);
        continue;
      }
      d[f] = judge(drawOn(device), program, outcome, p, f);
      const std::string where = std::string(p.name) + " " + formName(f);
      if (d[f].verdict == Verdict::Limit) {
        ++r.overLimit;
        r.refusals.push_back(d[f].judgement + " | " + messageKey(d[f].drawn.error));
      } else if (d[f].verdict == Verdict::Refused) {
        const std::string key = d[f].judgement + " | " + messageKey(d[f].drawn.error);
        r.refusals.push_back(key);
        r.faults.push_back(
            {FaultKind::Refused, &p, f, key,
             where + ": refused (" + d[f].judgement + "): " + d[f].drawn.error + "\n" + printed[f].source});
      } else {
        ++r.drawn;
        ++r.drawnIn[size_t(&p - profiles())];
        if (!agrees(d[f].drawn.value, outcome.value))
          r.faults.push_back({FaultKind::Value, &p, f, "",
                              where + ": drawn " + showValue(d[f].drawn.value) + " expected " +
                                  showValue(outcome.value) + "\n" + printed[f].source});
      }
    }
    if (d[0].drawn.drawn && d[1].drawn.drawn && !agrees(d[0].drawn.value, d[1].drawn.value))
      r.faults.push_back({FaultKind::FormsDiffer, &p, 0, "",
                          std::string(p.name) + ": literal form drew " + showValue(d[0].drawn.value) + ", input form " +
                              showValue(d[1].drawn.value) + "\n" + printed[0].source});
  }
  return r;
}

// Whether `program` (with a reference value) still shows `fault`.
inline bool showsFault(ReferenceDevice& device, const Program& program, const Fault& fault) {
  const Outcome o = evaluate(program);
  if (!o.ok) return false;
  Judged d[2];
  for (int f = 0; f < 2; ++f) {
    if (fault.kind != FaultKind::FormsDiffer && f != fault.form) continue;
    const Printed printed = print(program, f ? ConstantForm::Input : ConstantForm::Literal);
    if (profileLacks(program, o, printed, *fault.profile)) return false;
    d[f] = judge(drawOn(device), program, o, *fault.profile, f);
  }
  const Judged& one = d[fault.form];
  switch (fault.kind) {
    case FaultKind::Refused:
      return one.verdict == Verdict::Refused && one.judgement + " | " + messageKey(one.drawn.error) == fault.message;
    case FaultKind::Value:
      return one.drawn.drawn && !agrees(one.drawn.value, o.value);
    case FaultKind::FormsDiffer:
      return d[0].drawn.drawn && d[1].drawn.drawn && !agrees(d[0].drawn.value, d[1].drawn.value);
  }
  return false;
}

// A candidate the reducer made that is no program (printing or judging it throws) does not show it.
inline bool stillShows(ReferenceDevice& device, const Program& program, const Fault& fault) {
  try {
    return showsFault(device, program, fault);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace HlslReference
