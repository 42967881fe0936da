// A Direct3D 9 device for the programs that draw under Wine: a small hidden
// window and a windowed HAL device with an A8R8G8B8 back buffer. Include after
// windows.h and d3d9.h.
#pragma once

#include <cstdio>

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

}  // namespace WineCheck
