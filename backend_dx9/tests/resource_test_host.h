// A stand-in for the driver around the resource half in Wine tests: a real device from
// tests/d3d_test_device.h, listener counters, the back buffer and depth surfaces, and helpers
// that draw sample points and read the back buffer. Include after windows.h and d3d9.h.
#pragma once

#include <d3dx9.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "backend_dx9/resources/dx9_resources.h"
#include "tests/d3d_test_device.h"
#include "tests/wine_check.h"
#include "util/bitmap.h"
#include "util/format.h"

namespace WineCheck {

class CResourceTestHost : public Driver3D::IResourceHost {
 public:
  bool open(UINT width, UINT height, D3DMULTISAMPLE_TYPE multisample = D3DMULTISAMPLE_NONE) {
    if (!dev.open(width, height, D3DCREATE_HARDWARE_VERTEXPROCESSING, multisample, true)) return false;
    D3DDISPLAYMODE mode;
    dev.d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    adapterFormat = mode.Format;
    D3DCAPS9 d3dCaps;
    dev.device->GetDeviceCaps(&d3dCaps);
    caps.renderTargets = d3dCaps.NumSimultaneousRTs < 4 ? d3dCaps.NumSimultaneousRTs : 4;
    caps.psMajor = D3DSHADER_VERSION_MAJOR(d3dCaps.PixelShaderVersion);
    caps.psMinor = D3DSHADER_VERSION_MINOR(d3dCaps.PixelShaderVersion);
    caps.mipmappedCubeTextures = (d3dCaps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) != 0;
    multisampled = multisample != D3DMULTISAMPLE_NONE;
    fetchSurfaces();
    return true;
  }

  // What the driver fetches at open and after each reset.
  void fetchSurfaces() {
    dev.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    dev.device->GetDepthStencilSurface(&depthStencil);
  }
  void releaseSurfaces() {
    for (IDirect3DSurface9** s : {&backBuffer, &depthStencil}) {
      if (*s) (*s)->Release();
      *s = nullptr;
    }
  }
  ~CResourceTestHost() { releaseSurfaces(); }

  IDirect3DDevice9* getD3DDevice() override { return dev.device; }
  IDirect3D9* getD3D() override { return dev.d3d; }
  D3DFORMAT getAdapterFormat() override { return adapterFormat; }
  const Driver3D::TDriverCaps& getDriverCaps() override { return caps; }
  void notify(Driver3D::TResourceEvent event) override { ++events[event]; }
  bool isDefaultPoolReleased() override { return defaultPoolReleased; }
  bool isModeMultisampled() override { return multisampled; }
  IDirect3DSurface9* getBackBufferSurface() override { return backBuffer; }
  IDirect3DSurface9* getDepthStencilSurface() override { return depthStencil; }
  void unbindTexture(Driver3D::CTexture* texture) override { ++unbound; }
  void onRenderTargetsChanged() override { ++targetChanges; }

  CTestDevice dev;
  D3DFORMAT adapterFormat = D3DFMT_UNKNOWN;
  Driver3D::TDriverCaps caps;
  bool multisampled = false;
  bool defaultPoolReleased = false;
  IDirect3DSurface9* backBuffer = nullptr;
  IDirect3DSurface9* depthStencil = nullptr;
  int events[Driver3D::kNumResourceEvents] = {};
  int unbound = 0;
  int targetChanges = 0;
};

// One sample: a pixel of the target and the texture coordinate read there.
struct TSamplePoint {
  float x, y;
  float u, v, w;
};

// Draws one point per sample with a pixel shader that reads sampler 0 at the coordinate.
// dcl is "dcl_2d", "dcl_cube" or "dcl_volume".
inline bool drawSamplePoints(IDirect3DDevice9* device, IDirect3DBaseTexture9* texture, const char* dcl,
                             const std::vector<TSamplePoint>& samples) {
  const std::string text = std::string("ps_2_0\ndcl t0.xyz\n") + dcl + " s0\ntexld r0, t0, s0\nmov oC0, r0\n";
  ID3DXBuffer* code = nullptr;
  if (FAILED(D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, nullptr))) return false;
  IDirect3DPixelShader9* shader = nullptr;
  device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
  code->Release();
  struct TVertex {
    float x, y, z, rhw, u, v, w;
  };
  std::vector<TVertex> vertices;
  for (const TSamplePoint& s : samples) vertices.push_back({s.x, s.y, 0.5f, 1.0f, s.u, s.v, s.w});
  device->SetPixelShader(shader);
  device->SetVertexShader(nullptr);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  device->SetTexture(0, texture);
  for (D3DSAMPLERSTATETYPE state : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
    device->SetSamplerState(0, state, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  for (D3DSAMPLERSTATETYPE state : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
    device->SetSamplerState(0, state, D3DTADDRESS_CLAMP);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->BeginScene();
  const HRESULT hr = device->DrawPrimitiveUP(D3DPT_POINTLIST, UINT(vertices.size()), vertices.data(), sizeof(TVertex));
  device->EndScene();
  device->SetTexture(0, nullptr);
  device->SetPixelShader(nullptr);
  if (shader) shader->Release();
  return shader && SUCCEEDED(hr);
}

// The 0xAARRGGBB value at pixel (x, y) of a grabbed back buffer (bottom row first).
inline uint32_t grabbedPixel(const Util::CBitmap& bitmap, uint32_t x, uint32_t y) {
  const uint32_t row = bitmap.getHeight() - 1 - y;
  const uint8_t* p = bitmap.getLevel(0).bytes.data() + (size_t(row) * bitmap.getWidth() + x) * 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The 0xAARRGGBB value of a 4-byte texel of a bitmap level.
inline uint32_t texel(const Util::CBitmap::CLevel& level, uint32_t x, uint32_t y) {
  const uint8_t* p = level.bytes.data() + (size_t(y) * level.width + x) * 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Largest channel difference of two 0xAARRGGBB values (alpha compared only when withAlpha).
inline int channelDistance(uint32_t a, uint32_t b, bool withAlpha = true) {
  int worst = 0;
  for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8) {
    const int d = std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
    if (d > worst) worst = d;
  }
  return worst;
}

}  // namespace WineCheck
