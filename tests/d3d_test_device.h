// A Direct3D 9 device for the programs that draw under Wine: a small hidden
// window and a windowed HAL device with an A8R8G8B8 back buffer, an offscreen
// target read back, and the fixture of the programs that draw compiled
// shaders. Include after windows.h and d3d9.h.
#pragma once

#include <d3dx9.h>

#include <cstdio>
#include <string>
#include <vector>

namespace WineCheck {

struct CTestDevice {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DPRESENT_PARAMETERS params = {};  // as the device was created (for Reset)

  CTestDevice() = default;
  CTestDevice(const CTestDevice&) = delete;
  CTestDevice& operator=(const CTestDevice&) = delete;
  ~CTestDevice() { close(); }

  // Prints why when the device cannot be made. A loaded machine can refuse
  // the first GL context, so device creation is tried a few times.
  // multisample and depth (an automatic D24S8 depth-stencil buffer) are optional.
  bool open(UINT width, UINT height, DWORD vertexProcessing = D3DCREATE_HARDWARE_VERTEXPROCESSING,
            D3DMULTISAMPLE_TYPE multisample = D3DMULTISAMPLE_NONE, bool depth = false) {
    window = CreateWindowA("STATIC", "test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!window || !d3d) {
      std::printf("no window (%p) or no Direct3D 9 object (%p)\n", (void*)window, (void*)d3d);
      return false;
    }
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.hDeviceWindow = window;
    pp.MultiSampleType = multisample;
    pp.EnableAutoDepthStencil = depth;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    params = pp;
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < 3 && FAILED(hr); ++attempt) {
      if (attempt) Sleep(500);
      hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, vertexProcessing, &pp, &device);
    }
    if (FAILED(hr)) {
      std::printf("CreateDevice failed: 0x%08lx\n", (unsigned long)hr);
      device = nullptr;
      return false;
    }
    return true;
  }

  void close() {
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
    device = nullptr;
    d3d = nullptr;
    window = nullptr;
  }
};

// An offscreen A8R8G8B8 colour target and the system-memory surface it is read back through
// (render targets are not lockable: GetRenderTargetData copies them).
struct CTestTarget {
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* readback = nullptr;
  UINT size = 0;

  bool open(IDirect3DDevice9* device, UINT edge) {
    size = edge;
    return SUCCEEDED(device->CreateRenderTarget(edge, edge, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                                nullptr)) &&
           SUCCEEDED(
               device->CreateOffscreenPlainSurface(edge, edge, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr));
  }

  // Every pixel, row by row; empty when the copy or the lock fails.
  std::vector<DWORD> read(IDirect3DDevice9* device) const {
    std::vector<DWORD> pixels;
    D3DLOCKED_RECT lr;
    if (FAILED(device->GetRenderTargetData(target, readback)) ||
        FAILED(readback->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
      return pixels;
    pixels.reserve(size_t(size) * size);
    for (UINT y = 0; y < size; ++y) {
      const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<const char*>(lr.pBits) + y * lr.Pitch);
      pixels.insert(pixels.end(), row, row + size);
    }
    readback->UnlockRect();
    return pixels;
  }

  void close() {
    if (readback) readback->Release();
    if (target) target->Release();
    readback = target = nullptr;
  }
};

// Draws the quad x0, y0, x1, y1 (clip space, depth 0.5) as a strip of four copies of base, each
// with its position replaced; TVertex starts with float pos[4].
template <class TVertex>
void drawQuad(IDirect3DDevice9* device, const TVertex& base, const float quad[4]) {
  const float corners[4][2] = {{quad[0], quad[1]}, {quad[0], quad[3]}, {quad[2], quad[1]}, {quad[2], quad[3]}};
  TVertex v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = base;
    v[i].pos[0] = corners[i][0];
    v[i].pos[1] = corners[i][1];
    v[i].pos[2] = 0.5f;
    v[i].pos[3] = 1.f;
  }
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
  device->EndScene();
}

// Draws compiled vertex and pixel programs on a quad into an offscreen target and reads the
// pixels back: a device and a target of one size, one vertex declaration.
struct CShaderDraw {
  CTestDevice base;
  IDirect3DDevice9* device = nullptr;  // base's
  CTestTarget surfaces;
  IDirect3DVertexDeclaration9* decl = nullptr;
  IDirect3DVertexShader9* vs = nullptr;  // between begin and end
  IDirect3DPixelShader9* ps = nullptr;

  bool open(UINT size, const D3DVERTEXELEMENT9* elements) {
    if (!base.open(size, size)) return false;
    device = base.device;
    return surfaces.open(device, size) && SUCCEEDED(device->CreateVertexDeclaration(elements, &decl));
  }

  void close() {
    surfaces.close();
    if (decl) decl->Release();
    decl = nullptr;
    base.close();
    device = nullptr;
  }

  // Assembles both programs with D3DX and makes them on the device, then targets the offscreen
  // surface (cleared to 0) with culling, depth and lighting off, the declaration and the two
  // programs set. False with the reason when a program is refused; end() finishes either way.
  bool begin(const std::string& vsAssembly, const std::string& psAssembly, std::string& error) {
    std::vector<DWORD> code;
    if (!assemble(vsAssembly, code, error) || FAILED(device->CreateVertexShader(code.data(), &vs)) ||
        !assemble(psAssembly, code, error) || FAILED(device->CreatePixelShader(code.data(), &ps))) {
      if (error.empty()) error = "device refused the shader";
      return false;
    }
    device->SetRenderTarget(0, surfaces.target);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetVertexDeclaration(decl);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    return true;
  }

  // The pixels drawn since begin (ARGB words, row by row; empty when begin failed); releases the
  // programs.
  std::vector<DWORD> end() {
    std::vector<DWORD> pixels;
    if (vs && ps) pixels = surfaces.read(device);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    if (vs) vs->Release();
    if (ps) ps->Release();
    vs = nullptr;
    ps = nullptr;
    return pixels;
  }

  static bool assemble(const std::string& assembly, std::vector<DWORD>& code, std::string& error) {
    ID3DXBuffer* bytes = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr =
        D3DXAssembleShader(assembly.c_str(), UINT(assembly.size()), nullptr, nullptr, 0, &bytes, &errors);
    if (FAILED(hr)) error = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "assembly failed";
    if (errors) errors->Release();
    if (FAILED(hr)) return false;
    const DWORD* words = static_cast<const DWORD*>(bytes->GetBufferPointer());
    code.assign(words, words + bytes->GetBufferSize() / sizeof(DWORD));
    bytes->Release();
    return true;
  }
};

}  // namespace WineCheck
