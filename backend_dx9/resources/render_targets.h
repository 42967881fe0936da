// Render-target textures (2D and cube, in the default pool, so re-made after a device reset),
// the binding of up to four colour targets and a depth target with its multisampling checks,
// copies between targets, and reading the back buffer. Platform world only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the Windows macros
#endif
#include <windows.h>
#include <d3d9.h>

#include <list>
#include <string>

#include "backend_dx9/resources/device_textures.h"
#include "backend_dx9/resources/resource_host.h"
#include "driver3d/driver.h"

namespace Util {
class CBitmap;
}

namespace Driver3D {

class CRenderTargetsDX9;

// Whether a render target has no device object now (lost) and whether it went away since the
// program last asked (recreated); both hold from construction on.
struct TTargetObjectState {
  bool lost = true;
  bool recreated = true;

  // The device object went away.
  void dropped() { lost = recreated = true; }
  bool testAndClearRecreated(bool clear) {
    const bool was = recreated;
    if (clear) recreated = false;
    return was;
  }
};

// The Direct3D format of a buffer type; D3DFMT_UNKNOWN for types without one (and >= 28).
D3DFORMAT bufferTypeFormat(uint32_t bufferType);

class CTexture2DRenderableDX9 : public CTexture2DRenderable {
 public:
  CTexture2DRenderableDX9(CRenderTargetsDX9* driver, uint32_t bufferType, uint32_t width, uint32_t height,
                          const std::string& name);
  ~CTexture2DRenderableDX9() override;

  uint32_t getBufferType() const override { return m_bufferType; }
  const std::string& getName() override { return m_name; }
  bool testAndClearRecreated(bool clear) override { return m_state.testAndClearRecreated(clear); }
  uint32_t getWidth() const override { return m_width; }
  uint32_t getHeight() const override { return m_height; }
  void setSize(uint32_t width, uint32_t height) override;

  // Creates the device object for the stored type and size; false when the device refuses.
  bool createDeviceObject();
  void releaseDeviceObject();
  // Creates the device object when there is none.
  void recreateIfLost() {
    if (m_state.lost) createDeviceObject();
  }
  bool isLost() const { return m_state.lost; }
  // The surface bound as target or copied: level 0 of the texture, or the target's own
  // surface (types 0 and 3). A new reference (the caller releases it); null when lost.
  IDirect3DSurface9* getSurface();
  IDirect3DTexture9* getDeviceTexture() const { return m_texture; }

  CRenderTargetsDX9* driver;
  std::list<CTexture2DRenderableDX9*>::iterator node;

 private:
  uint32_t m_bufferType, m_width, m_height;
  std::string m_name;
  IDirect3DTexture9* m_texture = nullptr;
  IDirect3DSurface9* m_surface = nullptr;
  TTargetObjectState m_state;
  // Observes itself so that its observer link lives as long as it does: the sampler cache
  // binds it again without allocating a new link.
  Util::CObsPtr<CTexture> m_self{this};
};

class CTextureCubicRenderableDX9 : public CTextureCubicRenderable {
 public:
  CTextureCubicRenderableDX9(CRenderTargetsDX9* driver, uint32_t bufferType, uint32_t size, const std::string& name);
  ~CTextureCubicRenderableDX9() override;

  uint32_t getBufferType() const override { return m_bufferType; }
  const std::string& getName() override { return m_name; }
  bool testAndClearRecreated(bool clear) override { return m_state.testAndClearRecreated(clear); }
  uint32_t getSize() const override { return m_size; }
  void setSize(uint32_t size) override;

  bool createDeviceObject();
  void releaseDeviceObject();
  void recreateIfLost() {
    if (m_state.lost) createDeviceObject();
  }
  bool isLost() const { return m_state.lost; }
  // Level 0 of a face (0 +X ... 5 -Z); a new reference, null when lost or face >= 6.
  IDirect3DSurface9* getFaceSurface(uint32_t face);
  IDirect3DCubeTexture9* getDeviceTexture() const { return m_texture; }

  CRenderTargetsDX9* driver;
  std::list<CTextureCubicRenderableDX9*>::iterator node;

 private:
  uint32_t m_bufferType, m_size;
  std::string m_name;
  IDirect3DCubeTexture9* m_texture = nullptr;
  TTargetObjectState m_state;
  Util::CObsPtr<CTexture> m_self{this};  // as for 2D targets
};

class CRenderTargetsDX9 {
 public:
  static const uint32_t kMaxTargets = 4;
  static const uint32_t kNoFace = 6;

  CRenderTargetsDX9(IResourceHost& host, CDeviceTextures& textures) : m_host(host), m_textures(textures) {
    resetBinding(false);
  }
  ~CRenderTargetsDX9() { close(); }
  CRenderTargetsDX9(const CRenderTargetsDX9&) = delete;
  CRenderTargetsDX9& operator=(const CRenderTargetsDX9&) = delete;

  // Null when the device refuses (or the buffer type has no format); cube: null for type 2.
  CTexture2DRenderable* createRenderTarget2D(uint32_t bufferType, uint32_t width, uint32_t height,
                                             const std::string& name);
  CTextureCubicRenderable* createRenderTargetCube(uint32_t bufferType, uint32_t size, const std::string& name);

  void setRenderTarget(CTexture* color, CTexture* depth, uint32_t face);
  // Throws std::runtime_error on an inconsistent set (slot 0 unused, mixed multisampling,
  // a multisampled target with a depth texture).
  void setRenderTargets(const CRenderTargets& targets);
  // A slot outside 0..3 gives null textures, face 6 and unused.
  void getRenderTarget(CTexture*& color, CTexture*& depth, uint32_t* face, bool* used, uint32_t slot);
  void getRenderTargets(CRenderTargets& targets);

  uint32_t getBackBufferWidth();
  uint32_t getBackBufferHeight();
  // The back buffer into a width x height bitmap of 4-byte pixels, bottom row first; false when
  // it cannot be read (16-bit back buffers included).
  bool grabBackBuffer(Util::CBitmap& bitmap);

  // Fetches both surfaces and gives them back; copies nothing.
  void copyRenderTarget(CTexture* source, CTexture* destination, uint32_t count, const TRect* sourceRects,
                        const TRect* destinationRects, uint32_t sourceFace, uint32_t destinationFace);
  // Stretches each source rectangle onto its destination rectangle without filtering.
  void copyRenderTargetRects(CTexture* source, CTexture* destination, uint32_t count, const TRect* sourceRects,
                             const TRect* destinationRects, uint32_t sourceFace, uint32_t destinationFace);

  // The device texture a sampler binds for a render target (re-made when lost); null for
  // surface targets and other textures.
  IDirect3DBaseTexture9* getSamplerTexture(CTexture& target);

  // The binding returns to the back buffer and the device's own depth buffer (faces 6, slot 0
  // used, the multisampled flag of the mode); sends nothing.
  void resetBinding(bool multisampled);
  // Device loss: every target drops its device object (lost, recreated).
  void releaseSurfaces();
  // After a reset: every target makes its device object again.
  void recreateSurfaces();
  // Close: every target drops its device object and leaves the lists (the program keeps them).
  void close();

  // The screen-sized depth target (buffer type 0) held while the mode is multisampled: the old
  // one goes; a new one of that size is made when multisampled.
  void rebuildScreenDepthTarget(bool multisampled, uint32_t width, uint32_t height);
  void releaseScreenDepthTarget() { m_screenDepth = nullptr; }
  CTexture2DRenderable* getScreenDepthTarget() const { return m_screenDepth.get(); }

  // Size of colour target 0 (the back buffer when none is bound).
  void getCurrentTargetSize(uint32_t& width, uint32_t& height);

  IResourceHost& getHost() { return m_host; }

 private:
  friend class CTexture2DRenderableDX9;
  friend class CTextureCubicRenderableDX9;

  // The surface of a texture for copies: null texture = the back buffer. owned tells whether
  // the caller releases it.
  IDirect3DSurface9* fetchSurface(CTexture* texture, uint32_t face, bool& owned);
  // Both copies: the surfaces fetched and given back; with rectangles, each stretched.
  void copySurfaces(CTexture* source, CTexture* destination, uint32_t count, const TRect* sourceRects,
                    const TRect* destinationRects, uint32_t sourceFace, uint32_t destinationFace);

  IResourceHost& m_host;
  CDeviceTextures& m_textures;
  std::list<CTexture2DRenderableDX9*> m_targets2D;  // newest first
  std::list<CTextureCubicRenderableDX9*> m_targetsCube;
  CRenderTargets m_bound;
  bool m_boundMultisampled = false;
  Util::CSmartPtr<CTexture2DRenderable> m_screenDepth;
};

}  // namespace Driver3D
