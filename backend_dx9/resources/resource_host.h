// What the backend's resource half (device shaders, device textures, render targets) needs of
// the driver that owns the device. Platform world only: include after windows.h and d3d9.h.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the Windows macros
#endif
#include <windows.h>
#include <d3d9.h>

#include <vector>

#include "driver3d/driver.h"

namespace Driver3D {

// The listener calls of the resource half, one per listener operation.
enum TResourceEvent : uint32_t {
  kEventTextureCreated,
  kEventTextureUploaded,
  kEventCubeTextureUploaded,
  kEventPixelShaderCreated,
  kEventVertexShaderCreated,
  kEventPixelShaderCompiled,
  kEventVertexShaderCompiled,
  kNumResourceEvents
};

class IResourceHost {
 public:
  virtual IDirect3DDevice9* getD3DDevice() = 0;
  virtual IDirect3D9* getD3D() = 0;
  // The display format the device was created with (the DXT5 format check uses it).
  virtual D3DFORMAT getAdapterFormat() = 0;
  virtual const TDriverCaps& getDriverCaps() = 0;
  virtual void notify(TResourceEvent event) = 0;
  // The device is lost and its default-pool objects are released: none may be made until the
  // reset, which must find none left (it fails otherwise).
  virtual bool isDefaultPoolReleased() = 0;

  // Render-target binding.
  virtual bool isModeMultisampled() = 0;
  virtual IDirect3DSurface9* getBackBufferSurface() = 0;
  virtual IDirect3DSurface9* getDepthStencilSurface() = 0;
  // Unbinds the texture from every sampler where it is bound.
  virtual void unbindTexture(CTexture* texture) = 0;
  // The bound targets changed: scissor (0, 0, 1, 1) and depth range (0, 1), sent unconditionally.
  virtual void onRenderTargetsChanged() = 0;

 protected:
  ~IResourceHost() = default;
};

}  // namespace Driver3D
