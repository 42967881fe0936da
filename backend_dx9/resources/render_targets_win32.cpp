// Render-target textures, their binding, copies between targets and the back-buffer grab.
#define NOMINMAX
#include <windows.h>

#include "backend_dx9/resources/render_targets.h"

#include "backend_dx9/d3d_tables.h"

#include <cstring>
#include <stdexcept>

#include "driver3d/device_made_line.h"
#include "util/bitmap.h"
#include "util/log.h"

namespace Driver3D {

namespace {

// Release that tolerates null.
template <class T>
void releaseCom(T*& object) {
  // Nulling the pointer as well means a second call on the same field does nothing, so setSize,
  // the destructor and close can each release without checking first.
  if (object) object->Release();
  object = nullptr;
}

// Error texts of setRenderTargets.
const char* const kSlotZeroMissing = "Render target 0 can't be NULL!";
const char* const kMixedMultisampling = "All render target must have the same multi sampling type!";
const char* const kMultisampledWithDepthTexture =
    "Can't use multisampled render-target with non multisampled depthstencil surface!";

}  // namespace

// This picks the format used at creation and is also the test for whether a type can be made at
// all, since D3DFMT_UNKNOWN makes the create paths give up. DepthTexture and DepthStencilBuffer,
// for example, both give D24S8, though one becomes a texture and the other a plain surface.
D3DFORMAT bufferTypeFormat(uint32_t bufferType) {
  switch (bufferType) {
    case CTexture::DepthStencilBuffer:
    case CTexture::DepthTexture:
      return D3DFMT_D24S8;
    case CTexture::PBuffer:
      return D3DFMT_A8R8G8B8;
    default:
      // The colour formats of the buffer-type table (A8B8G8R8 for a type past it).
      return D3DTables::bufferFormat(bufferType);
  }
}

// --- 2D targets -------------------------------------------------------------

CTexture2DRenderableDX9::CTexture2DRenderableDX9(CRenderTargetsDX9* driver, uint32_t bufferType, uint32_t width,
                                                 uint32_t height, const std::string& name)
    : driver(driver), m_bufferType(bufferType), m_width(width), m_height(height), m_name(name) {}

CTexture2DRenderableDX9::~CTexture2DRenderableDX9() {
  // The device object goes first, then the target takes itself out of the driver's list through
  // the iterator stored in node. After close the driver pointer is null and the list has been
  // cleared, so the iterator must not be used any more.
  releaseDeviceObject();
  if (driver) driver->m_targets2D.erase(node);
}

// Only the old device object is dropped here. The new size takes effect when createDeviceObject
// next runs, so until then getSurface returns null.
void CTexture2DRenderableDX9::setSize(uint32_t width, uint32_t height) {
  releaseDeviceObject();
  m_width = width;
  m_height = height;
}

// Makes exactly one of m_texture and m_surface, depending on the buffer type, and reports false
// without touching the device when there is no driver, no device or no usable format. The lost
// flag is cleared only at the end, after success.
bool CTexture2DRenderableDX9::createDeviceObject() {
  if (!driver) return false;
  IDirect3DDevice9* device = driver->getHost().getD3DDevice();
  const D3DFORMAT format = bufferTypeFormat(m_bufferType);
  // While the device is lost nothing is made in its default pool: the reset
  // would fail on it (recreateIfLost makes it after the reset).
  if (!device || format == D3DFMT_UNKNOWN || driver->getHost().isDefaultPoolReleased()) return false;
  HRESULT hr;
  switch (m_bufferType) {
    // DepthStencilBuffer and PBuffer become bare surfaces, which can be bound as targets but not
    // sampled. The remaining types become one-level textures, whose level 0 serves as the target.
    case DepthStencilBuffer:
      hr = device->CreateDepthStencilSurface(m_width, m_height, format, D3DMULTISAMPLE_NONE, 0, FALSE, &m_surface,
                                             nullptr);
      break;
    case PBuffer:
      hr = device->CreateRenderTarget(m_width, m_height, format, D3DMULTISAMPLE_NONE, 0, FALSE, &m_surface, nullptr);
      break;
    case DepthTexture:
      hr = device->CreateTexture(m_width, m_height, 1, D3DUSAGE_DEPTHSTENCIL, format, D3DPOOL_DEFAULT, &m_texture,
                                 nullptr);
      break;
    default:
      hr = device->CreateTexture(m_width, m_height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &m_texture,
                                 nullptr);
      break;
  }
  // Both pointers are cleared on failure so that getSurface and releaseDeviceObject see a target
  // without a device object, whichever call failed.
  if (FAILED(hr)) {
    m_texture = nullptr;
    m_surface = nullptr;
    return false;
  }
  Util::log("%srender target %u x %u of buffer type %u", kDeviceObjectMadeLine, m_width, m_height, m_bufferType);
  driver->getHost().notify(kEventTextureCreated);
  m_state.lost = false;
  return true;
}

void CTexture2DRenderableDX9::releaseDeviceObject() {
  releaseCom(m_texture);
  releaseCom(m_surface);
  m_state.dropped();
}

// The caller receives one reference of its own in both cases and must release it. GetSurfaceLevel
// already adds one, so the stored surface needs an explicit AddRef to behave the same way. Null
// means that there is no device object.
IDirect3DSurface9* CTexture2DRenderableDX9::getSurface() {
  IDirect3DSurface9* surface = nullptr;
  if (m_surface) {
    surface = m_surface;
    surface->AddRef();
  } else if (m_texture && FAILED(m_texture->GetSurfaceLevel(0, &surface))) {
    surface = nullptr;
  }
  return surface;
}

// --- cube targets -----------------------------------------------------------

CTextureCubicRenderableDX9::CTextureCubicRenderableDX9(CRenderTargetsDX9* driver, uint32_t bufferType, uint32_t size,
                                                       const std::string& name)
    : driver(driver), m_bufferType(bufferType), m_size(size), m_name(name) {}

// Same order as for the 2D targets: release the device object, then unlink through node, but only
// while the driver is still set.
CTextureCubicRenderableDX9::~CTextureCubicRenderableDX9() {
  releaseDeviceObject();
  if (driver) driver->m_targetsCube.erase(node);
}

void CTextureCubicRenderableDX9::setSize(uint32_t size) {
  releaseDeviceObject();
  m_size = size;
}

bool CTextureCubicRenderableDX9::createDeviceObject() {
  if (!driver) return false;
  IDirect3DDevice9* device = driver->getHost().getD3DDevice();
  // Colour cubes only: the other buffer types have no cube form.
  const D3DFORMAT format = m_bufferType == ColorBuffer                 ? D3DFMT_A8R8G8B8
                           : m_bufferType == CTexture::ColorBufferFP16 ? D3DFMT_A16B16G16R16F
                                                                       : D3DFMT_UNKNOWN;
  // An unsupported buffer type leaves by the same path as a missing device, so the caller has to
  // look at the type again to tell a permanent refusal from a temporary one, as
  // createRenderTargetCube does.
  if (!device || format == D3DFMT_UNKNOWN || driver->getHost().isDefaultPoolReleased()) return false;
  if (FAILED(
          device->CreateCubeTexture(m_size, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &m_texture, nullptr))) {
    m_texture = nullptr;
    return false;
  }
  m_state.lost = false;
  return true;
}

void CTextureCubicRenderableDX9::releaseDeviceObject() {
  releaseCom(m_texture);
  m_state.dropped();
}

// Valid faces are 0 to 5, and the check comes before the cast to the Direct3D enum. A face of 6 or
// more, such as a "no face" marker, gives null instead of a device call. A surface that is
// returned carries a reference the caller must release.
IDirect3DSurface9* CTextureCubicRenderableDX9::getFaceSurface(uint32_t face) {
  IDirect3DSurface9* surface = nullptr;
  if (!m_texture || face >= 6 || FAILED(m_texture->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface)))
    return nullptr;
  return surface;
}

// --- the driver's part --------------------------------------------------------

CTexture2DRenderable* CRenderTargetsDX9::createRenderTarget2D(uint32_t bufferType, uint32_t width, uint32_t height,
                                                              const std::string& name) {
  CTexture2DRenderableDX9* target = new CTexture2DRenderableDX9(this, bufferType, width, height, name);
  // The target is linked into the list before its device object is tried, because the destructor
  // erases node from that list. The delete in the failure branch below relies on node being valid.
  target->node = m_targets2D.insert(m_targets2D.begin(), target);
  // On a lost device the target is made without its device object, as the
  // loss left the others: the reset makes them all.
  if (!target->createDeviceObject() &&
      !(m_host.isDefaultPoolReleased() && bufferTypeFormat(bufferType) != D3DFMT_UNKNOWN)) {
    delete target;
    return nullptr;
  }
  return target;
}

CTextureCubicRenderable* CRenderTargetsDX9::createRenderTargetCube(uint32_t bufferType, uint32_t size,
                                                                   const std::string& name) {
  if (bufferType == CTexture::ColorBufferFP16) return nullptr;
  CTextureCubicRenderableDX9* target = new CTextureCubicRenderableDX9(this, bufferType, size, name);
  target->node = m_targetsCube.insert(m_targetsCube.begin(), target);
  // During a loss only a plain ColorBuffer cube is kept without its device object, since that is a
  // type createDeviceObject can make after the reset. Any other type would never succeed and is
  // deleted.
  if (!target->createDeviceObject() && !(m_host.isDefaultPoolReleased() && bufferType == CTexture::ColorBuffer)) {
    delete target;
    return nullptr;
  }
  return target;
}

// A shorthand that fills slot 0 alone and leaves the other slots as CRenderTargets constructs
// them. A null color with used set to true stands for the back buffer.
void CRenderTargetsDX9::setRenderTarget(CTexture* color, CTexture* depth, uint32_t face) {
  CRenderTargets targets;
  targets.color[0] = color;
  targets.face[0] = face;
  targets.used[0] = true;
  targets.depth = depth;
  setRenderTargets(targets);
}

// Validates the wanted slots, sends the device only those that differ from m_bound, then settles
// the depth surface. m_bound mirrors what was last sent, so code that changes the device's targets
// by another route has to bring it back in line, as resetBinding does.
void CRenderTargetsDX9::setRenderTargets(const CRenderTargets& targets) {
  // Slot 0 must be in use, because Direct3D 9 does not allow render target 0 to be unset. This
  // check precedes the device check, so a wrong call throws even when no device is open.
  if (!targets.used[0]) throw std::runtime_error(kSlotZeroMissing);
  IDirect3DDevice9* device = m_host.getD3DDevice();
  if (!device) return;  // nothing to bind before open or after close
  const bool modeMultisampled = m_host.isModeMultisampled();
  const uint32_t deviceTargets = m_host.getDriverCaps().renderTargets;
  bool previousMultisampled = false;
  bool seenUsed = false;
  bool setMultisampled = false;

  for (uint32_t i = 0; i < kMaxTargets; ++i) {
    CTexture* texture = targets.color[i].get();
    const bool used = targets.used[i];
    if (used) {
      // Target textures are made without multisampling, so a slot can be multisampled only when it
      // means the back buffer (used, but no texture) and the display mode is multisampled.
      const bool multisampled = !texture && modeMultisampled;
      // Each used slot is compared with the used slot before it, which is enough to prove them all
      // equal. In a multisampled mode, slot 0 as the back buffer and slot 1 as a texture gives
      // true then false, and throws.
      if (seenUsed && multisampled != previousMultisampled) throw std::runtime_error(kMixedMultisampling);
      if (multisampled && targets.depth) throw std::runtime_error(kMultisampledWithDepthTexture);
      if (!seenUsed) setMultisampled = multisampled;
      previousMultisampled = multisampled;
      seenUsed = true;
    }
    // Slots past the device's limit are still validated above, but are neither sent nor recorded.
    // With a limit of 1, slots 1 and up stop here.
    if (i >= deviceTargets) continue;

    const uint32_t type = texture ? texture->getType() : kTexture2D;
    const bool isCube = texture && type == kTextureCubeRenderTarget;
    // A target whose device object could not be made again is bound again (and retried).
    const bool lost = texture && (type == kTexture2DRenderTarget
                                      ? static_cast<CTexture2DRenderableDX9*>(texture)->isLost()
                                      : isCube && static_cast<CTextureCubicRenderableDX9*>(texture)->isLost());
    // A slot is skipped when it was and stays unused, or when it keeps the same texture and, for a
    // cube, the same face. Moving a cube from face 0 to face 3 therefore binds again although the
    // texture is unchanged.
    if (used == m_bound.used[i] && !lost &&
        (!used || (texture == m_bound.color[i].get() && (!isCube || targets.face[i] == m_bound.face[i]))))
      continue;

    IDirect3DSurface9* surface = nullptr;
    bool owned = false;
    if (used && texture) {
      if (type == kTexture2DRenderTarget) {
        CTexture2DRenderableDX9* target = static_cast<CTexture2DRenderableDX9*>(texture);
        target->recreateIfLost();
        // Direct3D 9 does not support sampling a texture while rendering into it, so it leaves the
        // samplers before it becomes a target. A PBuffer is a bare surface and has no texture to
        // unbind.
        if (target->getBufferType() != CTexture::PBuffer) m_host.unbindTexture(texture);
        surface = target->getSurface();
        owned = surface != nullptr;
        m_bound.face[i] = kNoFace;
      } else if (isCube) {
        CTextureCubicRenderableDX9* target = static_cast<CTextureCubicRenderableDX9*>(texture);
        target->recreateIfLost();
        surface = target->getFaceSurface(targets.face[i]);
        owned = surface != nullptr;
        m_bound.face[i] = targets.face[i];
      } else {
        Util::log("setRenderTargets: slot %d holds a texture that is not a render target", int(i));
      }
      // The texture is recorded even when no surface could be had. The lost check above is what
      // brings such a target back through here on the next call.
      m_bound.color[i] = texture;
    } else {
      // The back buffer surface belongs to the host, so owned stays false and it is not released
      // below. An unused slot gets null, which switches it off.
      surface = used ? m_host.getBackBufferSurface() : nullptr;
      m_bound.color[i] = nullptr;
      m_bound.face[i] = kNoFace;
    }
    m_bound.used[i] = used;
    // Null is passed on only for slots 1 and up, where it disables the target. For slot 0 the
    // device would reject it, so the previous target stays set there.
    if (surface || i > 0) device->SetRenderTarget(i, surface);
    // The device holds its own reference to a bound surface, so the one taken by getSurface or
    // getFaceSurface can be given back at once.
    if (owned) surface->Release();
  }

  // A change in multisampling forces a new depth surface even if the depth texture is the same,
  // since Direct3D 9 needs color and depth to agree in sample type. Going from a multisampled back
  // buffer to a texture, with no depth given in both calls, is such a case.
  if (targets.depth.get() != m_bound.depth.get() || setMultisampled != m_boundMultisampled) {
    IDirect3DSurface9* surface = nullptr;
    bool owned = false;
    CTexture* depth = targets.depth.get();
    if (depth && depth->getType() == kTexture2DRenderTarget) {
      CTexture2DRenderableDX9* target = static_cast<CTexture2DRenderableDX9*>(depth);
      target->recreateIfLost();
      surface = target->getSurface();
      owned = surface != nullptr;
      m_bound.depth = depth;
    } else {
      if (depth) Util::log("setRenderTargets: the depth target is not a 2D render target");
      // With a texture in slot 0 and a multisampled mode, the non-multisampled m_screenDepth
      // stands in for the host's depth surface. If it currently has no surface, the host's one is
      // used after all.
      if (modeMultisampled && targets.color[0] && m_screenDepth) {
        surface = static_cast<CTexture2DRenderableDX9*>(m_screenDepth.get())->getSurface();
        owned = surface != nullptr;
      }
      if (!surface) surface = m_host.getDepthStencilSurface();
      m_bound.depth = nullptr;
    }
    m_boundMultisampled = setMultisampled;
    device->SetDepthStencilSurface(surface);
    if (owned) surface->Release();
  }
  // The host is told on every call that gets this far, even when each slot was skipped, so the
  // scissor and depth range are reset regardless.
  m_host.onRenderTargetsChanged();
}

void CRenderTargetsDX9::getRenderTarget(CTexture*& color, CTexture*& depth, uint32_t* face, bool* used, uint32_t slot) {
  depth = m_bound.depth.get();
  // An out-of-range slot reads as unused, with no texture and no face, while depth is still filled
  // in because it does not depend on the slot. The face and used pointers may be null when the
  // caller does not want them.
  if (slot >= kMaxTargets) {
    color = nullptr;
    if (face) *face = kNoFace;
    if (used) *used = false;
    return;
  }
  color = m_bound.color[slot].get();
  if (face) *face = m_bound.face[slot];
  if (used) *used = m_bound.used[slot];
}

void CRenderTargetsDX9::getRenderTargets(CRenderTargets& targets) {
  for (uint32_t i = 0; i < kMaxTargets; ++i) {
    targets.color[i] = m_bound.color[i];
    targets.face[i] = m_bound.face[i];
    targets.used[i] = m_bound.used[i];
  }
  targets.depth = m_bound.depth;
}

uint32_t CRenderTargetsDX9::getBackBufferWidth() {
  D3DSURFACE_DESC desc;
  IDirect3DSurface9* back = m_host.getBackBufferSurface();
  // The surface is only borrowed from the host and is not released. The result is 0 when there is
  // no back buffer or its description cannot be read.
  return back && SUCCEEDED(back->GetDesc(&desc)) ? desc.Width : 0;
}

uint32_t CRenderTargetsDX9::getBackBufferHeight() {
  D3DSURFACE_DESC desc;
  IDirect3DSurface9* back = m_host.getBackBufferSurface();
  return back && SUCCEEDED(back->GetDesc(&desc)) ? desc.Height : 0;
}

// Copies the back buffer into system memory, then writes it to the bitmap upside down relative to
// the surface. The bitmap is first touched after the lock has succeeded, so a failed grab leaves
// the caller's image as it was.
bool CRenderTargetsDX9::grabBackBuffer(Util::CBitmap& bitmap) {
  IDirect3DDevice9* device = m_host.getD3DDevice();
  IDirect3DSurface9* back = m_host.getBackBufferSurface();
  D3DSURFACE_DESC desc;
  if (!device || !back || FAILED(back->GetDesc(&desc))) return false;
  if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) return false;  // 4-byte pixels only

  // The back buffer cannot be locked: a multisampled one is resolved into a plain target
  // first, then the pixels come to system memory through GetRenderTargetData.
  IDirect3DSurface9* resolved = nullptr;
  // Points at either the borrowed back buffer or the resolved copy, and is never released itself.
  // Only resolved and copy hold references this method must give back.
  IDirect3DSurface9* source = back;
  if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) {
    if (FAILED(device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          &resolved, nullptr)))
      return false;
    if (FAILED(device->StretchRect(back, nullptr, resolved, nullptr, D3DTEXF_NONE))) {
      resolved->Release();
      return false;
    }
    source = resolved;
  }
  IDirect3DSurface9* copy = nullptr;
  // GetRenderTargetData requires a system-memory surface of the same size and format as the
  // source, which is why both come straight from desc. If the creation fails, the && keeps the
  // null copy from being used.
  bool ok = SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                          &copy, nullptr)) &&
            SUCCEEDED(device->GetRenderTargetData(source, copy));
  // This has to come after the transfer, as source may be this very surface. Without multisampling
  // it is null and nothing happens.
  releaseCom(resolved);
  D3DLOCKED_RECT locked;
  if (ok) {
    HRESULT hr;
    // The lock may report that the surface is still in use by a transfer, so it is tried again
    // until it gives a final answer. Any other failure ends the loop and clears ok.
    while ((hr = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)) == D3DERR_WASSTILLDRAWING) {
    }
    ok = SUCCEEDED(hr);
  }
  if (ok) {
    bitmap.create(desc.Width, desc.Height, Util::CBitmap::FORMAT_RGBA);
    uint8_t* pixels = bitmap.getLevel(0).bytes.data();
    const size_t rowBytes = size_t(desc.Width) * 4;
    // Rows are copied one by one for two reasons. Their order is reversed: with a height of 4,
    // bitmap row 0 comes from surface row 3. The surface's Pitch may also be larger than rowBytes,
    // for example through padding after a width of 3, whose pixels take 12 bytes.
    for (UINT i = 0; i < desc.Height; ++i)
      std::memcpy(pixels + i * rowBytes,
                  static_cast<const uint8_t*>(locked.pBits) + size_t(desc.Height - 1 - i) * locked.Pitch, rowBytes);
    copy->UnlockRect();
  }
  releaseCom(copy);
  return ok;
}

// Finds the surface behind any kind of texture, with null standing for the back buffer. The owned
// flag tells the caller whether to release the result: it is false for the host's back buffer and
// for a null result, true for the rest.
IDirect3DSurface9* CRenderTargetsDX9::fetchSurface(CTexture* texture, uint32_t face, bool& owned) {
  owned = false;
  if (!texture) return m_host.getBackBufferSurface();
  IDirect3DSurface9* surface = nullptr;
  switch (texture->getType()) {
    case kTexture2D: {
      IDirect3DBaseTexture9* device = m_textures.getDeviceTexture(*texture);
      if (device && FAILED(static_cast<IDirect3DTexture9*>(device)->GetSurfaceLevel(0, &surface))) surface = nullptr;
      break;
    }
    case kTextureCube: {
      IDirect3DBaseTexture9* device = m_textures.getDeviceTexture(*texture);
      // The face is tested before the cast, so a face outside 0 to 5 gives no surface.
      if (device && (face >= 6 || FAILED(static_cast<IDirect3DCubeTexture9*>(device)->GetCubeMapSurface(
                                      D3DCUBEMAP_FACES(face), 0, &surface))))
        surface = nullptr;
      break;
    }
    case kTexture2DRenderTarget:
      surface = static_cast<CTexture2DRenderableDX9*>(texture)->getSurface();
      break;
    case kTextureCubeRenderTarget:
      surface = static_cast<CTextureCubicRenderableDX9*>(texture)->getFaceSurface(face);
      break;
    default:
      break;
  }
  owned = surface != nullptr;
  return surface;
}

void CRenderTargetsDX9::copyRenderTarget(CTexture* source, CTexture* destination, uint32_t count,
                                         const TRect* sourceRects, const TRect* destinationRects, uint32_t sourceFace,
                                         uint32_t destinationFace) {
  copySurfaces(source, destination, count, nullptr, nullptr, sourceFace, destinationFace);
}

void CRenderTargetsDX9::copyRenderTargetRects(CTexture* source, CTexture* destination, uint32_t count,
                                              const TRect* sourceRects, const TRect* destinationRects,
                                              uint32_t sourceFace, uint32_t destinationFace) {
  copySurfaces(source, destination, count, sourceRects, destinationRects, sourceFace, destinationFace);
}

void CRenderTargetsDX9::copySurfaces(CTexture* source, CTexture* destination, uint32_t count, const TRect* sourceRects,
                                     const TRect* destinationRects, uint32_t sourceFace, uint32_t destinationFace) {
  // Leaving before the surfaces are fetched means there are no references to give back for an
  // empty copy.
  if (count == 0) return;
  bool sourceOwned, destinationOwned;
  IDirect3DSurface9* from = fetchSurface(source, sourceFace, sourceOwned);
  IDirect3DSurface9* to = fetchSurface(destination, destinationFace, destinationOwned);
  if (from && to && sourceRects && destinationRects) {
    for (uint32_t i = 0; i < count; ++i) {
      const TRect& s = sourceRects[i];
      const TRect& d = destinationRects[i];
      // TRect holds a position and a size, while RECT wants edges with right and bottom exclusive.
      // An x of 10 and a width of 20 become left 10 and right 30.
      RECT sourceRect = {s.x, s.y, s.x + s.width, s.y + s.height};
      RECT destinationRect = {d.x, d.y, d.x + d.width, d.y + d.height};
      m_host.getD3DDevice()->StretchRect(from, &sourceRect, to, &destinationRect, D3DTEXF_NONE);
    }
  }
  // An owned flag implies a non-null surface, so no further check is needed. The two are released
  // independently because one fetch may have failed while the other succeeded.
  if (sourceOwned) from->Release();
  if (destinationOwned) to->Release();
}

// Gives a lost target another chance to get its device object just before it is sampled. Textures
// that are not render targets yield null.
IDirect3DBaseTexture9* CRenderTargetsDX9::getSamplerTexture(CTexture& target) {
  switch (target.getType()) {
    case kTexture2DRenderTarget: {
      CTexture2DRenderableDX9& t = static_cast<CTexture2DRenderableDX9&>(target);
      t.recreateIfLost();
      return t.getDeviceTexture();
    }
    case kTextureCubeRenderTarget: {
      CTextureCubicRenderableDX9& t = static_cast<CTextureCubicRenderableDX9&>(target);
      t.recreateIfLost();
      return t.getDeviceTexture();
    }
    default:
      return nullptr;
  }
}

// Changes only the record, without a device call. It describes slot 0 on the back buffer and
// nothing else bound, so the caller must use it when the device really is in that state; otherwise
// setRenderTargets would skip slots it should send.
void CRenderTargetsDX9::resetBinding(bool multisampled) {
  for (uint32_t i = 0; i < kMaxTargets; ++i) {
    m_bound.color[i] = nullptr;
    m_bound.face[i] = kNoFace;
    m_bound.used[i] = i == 0;
  }
  m_bound.depth = nullptr;
  m_boundMultisampled = multisampled;
}

// Targets stay in their lists with size and type intact, which is all recreateSurfaces needs to
// make them again. It must run before the device is reset, because a reset fails while
// default-pool objects exist.
void CRenderTargetsDX9::releaseSurfaces() {
  for (CTexture2DRenderableDX9* target : m_targets2D) target->releaseDeviceObject();
  for (CTextureCubicRenderableDX9* target : m_targetsCube) target->releaseDeviceObject();
}

// Call this once the host no longer reports the default pool as released, since createDeviceObject
// refuses until then.
void CRenderTargetsDX9::recreateSurfaces() {
  for (CTexture2DRenderableDX9* target : m_targets2D) target->recreateIfLost();
  for (CTextureCubicRenderableDX9* target : m_targetsCube) target->recreateIfLost();
}

void CRenderTargetsDX9::rebuildScreenDepthTarget(bool multisampled, uint32_t width, uint32_t height) {
  // The old surface is let go before a new one is requested. In a mode without multisampling the
  // pointer stays null, and setRenderTargets uses the host's depth surface.
  m_screenDepth = nullptr;
  if (multisampled) m_screenDepth = createRenderTarget2D(CTexture::DepthStencilBuffer, width, height, "");
}

// The size is that of slot 0 alone; other slots are not looked at. A cube reports its edge length
// twice, and an empty slot 0 falls back to the back buffer, or to 0 x 0 if there is none.
void CRenderTargetsDX9::getCurrentTargetSize(uint32_t& width, uint32_t& height) {
  CTexture* target = m_bound.color[0].get();
  if (target && target->getType() == kTexture2DRenderTarget) {
    width = static_cast<CTexture2DRenderable*>(target)->getWidth();
    height = static_cast<CTexture2DRenderable*>(target)->getHeight();
  } else if (target && target->getType() == kTextureCubeRenderTarget) {
    width = height = static_cast<CTextureCubicRenderable*>(target)->getSize();
  } else {
    width = getBackBufferWidth();
    height = getBackBufferHeight();
  }
}

void CRenderTargetsDX9::close() {
  // The driver's own references are dropped before the loops. If that deletes a target, its
  // destructor erases it from the list, which must not happen while the list is being walked.
  m_screenDepth = nullptr;
  resetBinding(false);
  for (CTexture2DRenderableDX9* target : m_targets2D) {
    target->releaseDeviceObject();
    // A target may outlive the driver in its user's hands. With a null driver its destructor skips
    // the list, and createDeviceObject returns false.
    target->driver = nullptr;
  }
  m_targets2D.clear();
  for (CTextureCubicRenderableDX9* target : m_targetsCube) {
    target->releaseDeviceObject();
    target->driver = nullptr;
  }
  m_targetsCube.clear();
}

}  // namespace Driver3D
