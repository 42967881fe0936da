// Device textures of the program's textures: format and level choice, creation in the managed
// pool, upload of the texture's bitmaps (row by row at the pitch the lock returns; DXT5 through
// D3DX), sharing by name and the texture cache that keeps unused device textures within a
// budget. Render-target textures are elsewhere (render_targets.h). Platform world only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the Windows macros
#endif
#include <windows.h>
#include <d3d9.h>

#include <list>
#include <string>

#include "backend_dx9/device/first_draws.h"
#include "backend_dx9/resources/resource_host.h"
#include "driver3d/texture.h"
#include "util/bitmap.h"
#include "util/rsc_manager.h"

namespace Driver3D {

class CDeviceTextures;

// A device texture, shared by every texture of its name (when the texture is shareable).
class CD3D9Texture : public Util::CRsc<std::string> {
 public:
  // Creates the device texture of `texture` and uploads its bitmaps.
  CD3D9Texture(CDeviceTextures& driver, CTexture& texture);
  ~CD3D9Texture() override;

  const std::string& getRscKey() const override { return name; }

  IDirect3DBaseTexture9* texture = nullptr;  // null when creation or upload failed
  std::string name;                          // empty for textures that are not shared
  D3DFORMAT format = D3DFMT_UNKNOWN;
  // Which of its draws the log of first draws has had (CDX9Resources::takeFirstDraw).
  CFirstDraws::ENoted drawn = CFirstDraws::ENoted::kNothing;
  static int liveCount;

 private:
  void create(CDeviceTextures& driver, CTexture& source);
  bool upload(CDeviceTextures& driver, CTexture& source);
  void releaseTexture();
};

// The driver data of one texture: a reference to its device texture.
class CTextureDrvInfoD3D9 : public CTextureDrvInfo {
 public:
  CTextureDrvInfoD3D9(CDeviceTextures* driver, CD3D9Texture* texture);
  ~CTextureDrvInfoD3D9() override;

  Util::CSmartPtr<CD3D9Texture> texture;
  // The texture itself, observed so that its observer link lives as long as its device data:
  // the sampler cache then binds it again without allocating a new link.
  Util::CObsPtr<CTexture> owner;
  CDeviceTextures* driver;
  std::list<CTextureDrvInfoD3D9*>::iterator node;
  static int liveCount;
};

// The device format and level count chosen for a bitmap; levels 0 = nothing chosen.
struct TTextureFormat {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT levels = 0;
};

class CDeviceTextures {
 public:
  explicit CDeviceTextures(IResourceHost& host) : m_host(host) {}
  ~CDeviceTextures() { close(); }
  CDeviceTextures(const CDeviceTextures&) = delete;
  CDeviceTextures& operator=(const CDeviceTextures&) = delete;

  // uploadTexture: nothing for null and render-target textures; else makeSure.
  void upload(CTexture* texture);
  // Gives a plain texture its driver data and device texture when it has none (nothing
  // without a device).
  CD3D9Texture* makeSure(CTexture& texture);
  // The device texture of a plain texture (made when needed); null when it has none.
  IDirect3DBaseTexture9* getDeviceTexture(CTexture& texture);
  // A bound texture that asks for it is uploaded again: its driver data goes and is made anew.
  void reupload(CTexture* texture);

  // The number of unused device textures kept; lowering it evicts at once.
  void setBudget(uint32_t budget) { m_manager.setBudget(budget); }
  // Close: every driver data goes (textures observe none), the cache is emptied.
  void close();

  TTextureFormat chooseFormat(const Util::CBitmap& bitmap, bool compressible, D3DRESOURCETYPE type);
  IResourceHost& getHost() { return m_host; }
  const Util::CRscManager<CD3D9Texture>& getManager() const { return m_manager; }

 private:
  friend class CTextureDrvInfoD3D9;

  IResourceHost& m_host;
  Util::CRscManager<CD3D9Texture> m_manager;
  std::list<CTextureDrvInfoD3D9*> m_infos;  // newest first
};

// Copies rows of rowBytes from packed source rows into memory laid out with `pitch` (>= rowBytes).
void copyRows(void* destination, size_t pitch, const uint8_t* source, size_t rowBytes, size_t rows);

}  // namespace Driver3D
