// Device textures: creation, upload and sharing through the texture cache.
#define NOMINMAX
#include <windows.h>

#include "backend_dx9/resources/device_textures.h"

#include "backend_dx9/dxt/dxt_compress.h"

#include <algorithm>
#include <cstring>

#include "driver3d/device_made_line.h"
#include "driver3d/texture_kinds.h"
#include "util/log.h"

namespace Driver3D {

// Turns the bitmaps of plain textures into Direct3D 9 device textures and tracks who uses them. A
// request enters through upload or getDeviceTexture and reaches makeSure, which returns existing
// driver data, finds a shared device texture by name, or builds a new one. The CD3D9Texture
// constructor does the building: create picks format and levels through chooseFormat, then upload
// copies the bitmaps in. The driver data holds the reference to the device texture and sits in the
// m_infos list, which close empties before it shrinks the cache.
int CD3D9Texture::liveCount = 0;
int CTextureDrvInfoD3D9::liveCount = 0;

namespace {

// Device format of each bitmap format (Util::CBitmap::EFormat) and whether it keeps the
// bitmap's levels; colour bitmaps may become DXT5 (chooseFormat).
struct TFormatRule {
  // Stays D3DFMT_UNKNOWN for FORMAT_NONE, for which chooseFormat returns before it reads the
  // table.
  D3DFORMAT format;
  // When false, chooseFormat asks for one level however many the bitmap has.
  bool allLevels;
};
// Indexed directly by the bitmap's format number, so the rows must keep the order of
// Util::CBitmap::EFormat; the assertion below checks only their number.
const TFormatRule kFormatRules[] = {
    {D3DFMT_UNKNOWN, false},  // FORMAT_NONE: nothing
    {D3DFMT_A8R8G8B8, true},  // FORMAT_RGBA
    {D3DFMT_V8U8, false},     // FORMAT_DUDV
    {D3DFMT_A8, true},        // FORMAT_L8 (stored in the alpha format)
    {D3DFMT_L8, true},        // FORMAT_A8 (stored in the luminance format)
};
static_assert(sizeof(kFormatRules) / sizeof(kFormatRules[0]) == Util::CBitmap::FORMAT_A8 + 1,
              "one rule per bitmap format");

// Smallest side (exclusive) of a DXT5 texture, and the block size both sides must divide.
const uint32_t kMinCompressedSide = 16;
// With both rules a 20 x 32 bitmap qualifies for DXT5, 16 x 16 does not (16 is not above 16), and
// 18 x 32 does not (18 leaves 2 over a multiple of 4).
const uint32_t kCompressedBlock = 4;

// The bytes of one level as the device format stores them: rows of texels, or for DXT5 rows
// of 4 x 4 blocks (compressed here). `scratch` holds compressed data.
struct TLevelRows {
  // Borrowed: points into the level's own bytes or into the scratch buffer, so it holds only while
  // those stay alive and unchanged.
  const uint8_t* bytes;
  size_t rowBytes;
  size_t rows;
};

// Checks that the buffer is long enough for every texel before anything reads it; at 4 bytes per
// pixel a 4 x 4 level needs 64 bytes. The cast makes the product a size_t from the first factor
// on.
bool hasPixels(const Util::CBitmap::CLevel& level) {
  return level.bytes.size() >= size_t(level.width) * level.height * Util::CBitmap::getBytesPerPixel(level.format);
}

// Bytes per texel of the uncompressed device formats chosen here; 0 for any other.
uint32_t deviceBytesPerPixel(D3DFORMAT format) {
  // levelRows compares this with the bitmap's own pixel size. The 0 of the default case makes a
  // format not listed here fail against any real pixel size.
  switch (format) {
    case D3DFMT_A8R8G8B8:
      return 4;
    case D3DFMT_V8U8:
      return 2;
    case D3DFMT_A8:
    case D3DFMT_L8:
      return 1;
    default:
      return 0;
  }
}

// False when the level lacks its pixels, is larger than the device level (width x height), or
// its texels do not fit the format (a face or slice of another bitmap format than the first).
bool levelRows(const Util::CBitmap::CLevel& level, D3DFORMAT format, UINT width, UINT height,
               std::vector<uint8_t>& scratch, TLevelRows& out) {
  // A level larger than the device level would write past the locked memory; a smaller one is let
  // through and fills only the top left part.
  if (!hasPixels(level) || level.width > width || level.height > height) return false;
  if (format == D3DFMT_DXT5) {
    // The compressor is given only RGBA levels. In a cube or volume one image chose the format for
    // all, so another may still arrive here in a different bitmap format.
    if (level.format != Util::CBitmap::FORMAT_RGBA) return false;
    compressDxt5(level.bytes.data(), level.width, level.height, scratch);
    // A row here is a row of blocks: a 32 x 32 level gives 8 rows, not 32, which matches how
    // Direct3D counts the pitch of a DXT surface.
    out = {scratch.data(), dxt5RowBytes(level.width), dxt5Rows(level.height)};
  } else {
    const uint32_t bytesPerPixel = Util::CBitmap::getBytesPerPixel(level.format);
    // Compares sizes, not formats: one-byte texels pass for both D3DFMT_A8 and D3DFMT_L8, while a
    // one-byte slice is refused by a D3DFMT_A8R8G8B8 texture.
    if (bytesPerPixel != deviceBytesPerPixel(format)) return false;
    out = {level.bytes.data(), size_t(level.width) * bytesPerPixel, level.height};
  }
  return true;
}

// Writes a level into a locked rectangle, row by row at the lock's pitch.
template <class Lock, class Unlock>
bool writeLevel(const Util::CBitmap::CLevel& level, D3DFORMAT format, const D3DSURFACE_DESC& desc, Lock lock,
                Unlock unlock) {
  // Must outlive the copy below, as rows.bytes points into it for DXT5.
  std::vector<uint8_t> scratch;
  TLevelRows rows;
  // Done before the lock, so a refused level leaves nothing to unlock.
  if (!levelRows(level, format, desc.Width, desc.Height, scratch, rows)) return false;
  D3DLOCKED_RECT locked;
  if (FAILED(lock(locked))) return false;
  copyRows(locked.pBits, size_t(locked.Pitch), rows.bytes, rows.rowBytes, rows.rows);
  unlock();
  return true;
}

}  // namespace

// The pitch may exceed the row size, since the driver can pad rows. With rowBytes 12 and pitch 16,
// row 2 is read from offset 24 and written at offset 32; the 4 padding bytes are left alone. Equal
// sizes mean no gaps, so one copy does for all rows.
void copyRows(void* destination, size_t pitch, const uint8_t* source, size_t rowBytes, size_t rows) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (pitch == rowBytes) {
    std::memcpy(out, source, rowBytes * rows);
    return;
  }
  for (size_t row = 0; row < rows; ++row) std::memcpy(out + row * pitch, source + row * rowBytes, rowBytes);
}

TTextureFormat CDeviceTextures::chooseFormat(const Util::CBitmap& bitmap, bool compressible, D3DRESOURCETYPE type) {
  TTextureFormat chosen;
  const uint32_t format = bitmap.getFormat();
  // Returns levels 0, which create takes as the sign to make nothing. The range check must come
  // before the table is indexed.
  if (bitmap.isEmpty() || format >= sizeof(kFormatRules) / sizeof(kFormatRules[0]) || format == 0) return chosen;
  const TFormatRule& rule = kFormatRules[format];
  chosen.format = rule.format;
  chosen.levels = rule.allLevels ? UINT(bitmap.getLevelCount()) : 1;
  if (format == Util::CBitmap::FORMAT_RGBA && compressible) {
    const uint32_t w = bitmap.getWidth(), h = bitmap.getHeight();
    // The device is asked last, and per resource type: an adapter may take DXT5 for 2D textures
    // and refuse it for volumes. When any test fails the choice stays D3DFMT_A8R8G8B8.
    if (w % kCompressedBlock == 0 && h % kCompressedBlock == 0 && w > kMinCompressedSide && h > kMinCompressedSide &&
        SUCCEEDED(m_host.getD3D()->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_host.getAdapterFormat(), 0,
                                                     type, D3DFMT_DXT5)))
      chosen.format = D3DFMT_DXT5;
  }
  return chosen;
}

// ---------------------------------------------------------------------------

CD3D9Texture::CD3D9Texture(CDeviceTextures& driver, CTexture& source) {
  // Must be set before the object goes to the cache, because getRscKey returns this name as the
  // key.
  if (source.isShareable()) name = source.getName();
  // Making a texture's bitmaps may throw (a procedural function, memory): the device texture
  // made so far goes with the exception, as no destructor runs for this object.
  try {
    create(driver, source);
    // A failed upload leaves the object alive with a null texture, so a half-filled device texture
    // is never bound.
    if (texture && !upload(driver, source)) releaseTexture();
  } catch (...) {
    releaseTexture();
    throw;
  }
  // Reached only when nothing was thrown, which keeps the count in step with the destructor, the
  // one place that lowers it.
  ++liveCount;
}

CD3D9Texture::~CD3D9Texture() {
  releaseTexture();
  --liveCount;
}

void CD3D9Texture::releaseTexture() {
  if (texture) texture->Release();
  texture = nullptr;
}

void CD3D9Texture::create(CDeviceTextures& driver, CTexture& source) {
  releaseTexture();
  IDirect3DDevice9* device = driver.getHost().getD3DDevice();
  switch (source.getType()) {
    case kTexture2D: {
      Util::CBitmap& bitmap = static_cast<CTexture2D&>(source).getBitmap();
      const TTextureFormat chosen = driver.chooseFormat(bitmap, source.compressible, D3DRTYPE_TEXTURE);
      if (!chosen.levels) return;
      IDirect3DTexture9* created = nullptr;
      if (FAILED(device->CreateTexture(bitmap.getWidth(), bitmap.getHeight(), chosen.levels, 0, chosen.format,
                                       D3DPOOL_MANAGED, &created, nullptr)))
        return;
      texture = created;
      format = chosen.format;
      Util::log("%stexture '%s' %u x %u", kDeviceObjectMadeLine, source.getName().c_str(), bitmap.getWidth(),
                bitmap.getHeight());
      driver.getHost().notify(kEventTextureCreated);
      return;
    }
    case kTextureVolume: {
      CTexture3D& volume = static_cast<CTexture3D&>(source);
      // Slice 0 decides the format for the whole volume; upload then checks each slice against it.
      const Util::CBitmap* slice = volume.getSlice(0);
      if (!slice) return;
      const TTextureFormat chosen = driver.chooseFormat(*slice, source.compressible, D3DRTYPE_VOLUMETEXTURE);
      if (!chosen.levels) return;
      IDirect3DVolumeTexture9* created = nullptr;
      D3DFORMAT used = chosen.format;
      // Volumes get a single level whatever chosen.levels says; that value serves only as the test
      // for a usable format.
      HRESULT hr = device->CreateVolumeTexture(volume.getWidth(), volume.getHeight(), volume.getDepth(), 1, 0, used,
                                               D3DPOOL_MANAGED, &created, nullptr);
      if (FAILED(hr)) {
        // Second try in the plain 32-bit format. RGBA slices meant for DXT5 still fit it, as their
        // texels have 4 bytes; slices with smaller texels are refused later by levelRows and the
        // texture is dropped.
        used = D3DFMT_A8R8G8B8;
        hr = device->CreateVolumeTexture(volume.getWidth(), volume.getHeight(), volume.getDepth(), 1, 0, used,
                                         D3DPOOL_MANAGED, &created, nullptr);
      }
      if (FAILED(hr)) return;
      texture = created;
      format = used;
      return;
    }
    case kTextureCube: {
      CCubicTexture& cube = static_cast<CCubicTexture&>(source);
      TTextureFormat chosen;
      uint32_t size = 0;
      bool first = true;
      for (uint32_t face = 0; face < CCubicTexture::kNumFaces; ++face) {
        const Util::CBitmap* bitmap = cube.getFaceBitmap(face);
        // Missing or empty faces do not count, so the first face with pixels sets format and size,
        // whichever its number.
        if (!bitmap || bitmap->isEmpty()) continue;
        const TTextureFormat faceFormat = driver.chooseFormat(*bitmap, source.compressible, D3DRTYPE_CUBETEXTURE);
        if (first) {
          chosen = faceFormat;
          size = bitmap->getWidth();
          first = false;
        } else if (bitmap->getWidth() != size || bitmap->getHeight() != size) {
          Util::log(
              "Required size is %d x %d, found size \t\t\t\t\t\t\t\t         for face %d is %d x %d, tex id is %s",
              int(size), int(size), int(face), int(bitmap->getWidth()), int(bitmap->getHeight()),
              source.getName().c_str());
          return;
        }
      }
      if (!chosen.levels) return;
      // Without this capability only level 0 is asked for; upload applies the same rule to the
      // levels it copies.
      if (!driver.getHost().getDriverCaps().mipmappedCubeTextures) chosen.levels = 1;
      IDirect3DCubeTexture9* created = nullptr;
      if (FAILED(device->CreateCubeTexture(size, chosen.levels, 0, chosen.format, D3DPOOL_MANAGED, &created, nullptr)))
        return;
      texture = created;
      format = chosen.format;
      return;
    }
    default:
      return;
  }
}

bool CD3D9Texture::upload(CDeviceTextures& driver, CTexture& source) {
  switch (source.getType()) {
    case kTexture2D: {
      IDirect3DTexture9* tex2D = static_cast<IDirect3DTexture9*>(texture);
      Util::CBitmap& bitmap = static_cast<CTexture2D&>(source).getBitmap();
      size_t levels = bitmap.getLevelCount();
      if (source.mipmaps) {
        if (bitmap.getFormat() == Util::CBitmap::FORMAT_RGBA)
          bitmap.buildMipLevels();
        else
          levels = 1;
        // The count was read before buildMipLevels ran, and the smaller of the two is kept, so
        // getLevel below is not asked for a level the bitmap lacks.
        levels = std::min(levels, bitmap.getLevelCount());
      }
      // Never more levels than the device texture has (the bitmap may have gained some).
      levels = std::min<size_t>(levels, tex2D->GetLevelCount());
      for (UINT i = 0; i < levels; ++i) {
        D3DSURFACE_DESC desc;
        if (FAILED(tex2D->GetLevelDesc(i, &desc)) ||
            !writeLevel(
                bitmap.getLevel(i), format, desc, [&](D3DLOCKED_RECT& r) { return tex2D->LockRect(i, &r, nullptr, 0); },
                [&] { tex2D->UnlockRect(i); }))
          return false;
      }
      // Reached only once each chosen level has been copied; the failure return above leaves the
      // bitmaps in place.
      source.releaseBitmaps();
      Util::log("%supload of texture '%s'", kDeviceObjectMadeLine, source.getName().c_str());
      driver.getHost().notify(kEventTextureUploaded);
      return true;
    }
    case kTextureVolume: {
      IDirect3DVolumeTexture9* volume = static_cast<IDirect3DVolumeTexture9*>(texture);
      CTexture3D& slices = static_cast<CTexture3D&>(source);
      const uint32_t width = slices.getWidth(), height = slices.getHeight(), depth = slices.getDepth();
      // Gives level 0 of a slice only when it has exactly the volume's width and height; null
      // makes the upload fail.
      auto sliceLevel = [&](uint32_t k) -> const Util::CBitmap::CLevel* {
        const Util::CBitmap* slice = slices.getSlice(k);
        if (!slice || slice->isEmpty()) return nullptr;
        const Util::CBitmap::CLevel& level = slice->getLevel(0);
        return level.width == width && level.height == height ? &level : nullptr;
      };
      D3DLOCKED_BOX locked;
      if (FAILED(volume->LockBox(0, &locked, nullptr, 0))) return false;
      std::vector<uint8_t> scratch;
      for (uint32_t k = 0; k < depth; ++k) {
        const Util::CBitmap::CLevel* level = sliceLevel(k);
        TLevelRows rows;
        if (!level || !levelRows(*level, format, width, height, scratch, rows)) {
          // The box is locked once for all slices, so this early return has to unlock it.
          volume->UnlockBox(0);
          return false;
        }
        // Slices lie SlicePitch bytes apart: with a SlicePitch of 4096, slice 2 starts at byte
        // 8192. Within a slice the rows follow RowPitch.
        copyRows(static_cast<uint8_t*>(locked.pBits) + size_t(k) * locked.SlicePitch, size_t(locked.RowPitch),
                 rows.bytes, rows.rowBytes, rows.rows);
        // The slice is given up as soon as its bytes are in the box; level and rows must not be
        // used after this.
        slices.releaseSlice(k);
      }
      volume->UnlockBox(0);
      // Null means the whole volume: the managed pool is told that all of it changed.
      volume->AddDirtyBox(nullptr);
      source.releaseBitmaps();
      Util::log("%supload of volume texture '%s'", kDeviceObjectMadeLine, source.getName().c_str());
      driver.getHost().notify(kEventTextureUploaded);
      return true;
    }
    case kTextureCube: {
      IDirect3DCubeTexture9* cube = static_cast<IDirect3DCubeTexture9*>(texture);
      CCubicTexture& faces = static_cast<CCubicTexture&>(source);
      const bool mipmapped = driver.getHost().getDriverCaps().mipmappedCubeTextures;
      for (uint32_t face = 0; face < CCubicTexture::kNumFaces; ++face) {
        const Util::CBitmap* bitmap = faces.getFaceBitmap(face);
        if (!bitmap || bitmap->isEmpty()) continue;
        size_t levels = mipmapped ? bitmap->getLevelCount() : 1;
        levels = std::min<size_t>(levels, cube->GetLevelCount());
        // Direct3D numbers the faces 0 to 5 as +X, -X, +Y, -Y, +Z, -Z, so the face index converts
        // directly.
        const D3DCUBEMAP_FACES d3dFace = D3DCUBEMAP_FACES(face);
        for (UINT i = 0; i < levels; ++i) {
          D3DSURFACE_DESC desc;
          if (FAILED(cube->GetLevelDesc(i, &desc)) ||
              !writeLevel(
                  bitmap->getLevel(i), format, desc,
                  [&](D3DLOCKED_RECT& r) { return cube->LockRect(d3dFace, i, &r, nullptr, 0); },
                  [&] { cube->UnlockRect(d3dFace, i); }))
            return false;
        }
      }
      source.releaseBitmaps();
      driver.getHost().notify(kEventCubeTextureUploaded);
      return true;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------

CTextureDrvInfoD3D9::CTextureDrvInfoD3D9(CDeviceTextures* driver, CD3D9Texture* texture)
    : texture(texture), driver(driver) {
  // node is not set here: makeSure must put the object on m_infos and store its position before it
  // can be destroyed.
  ++liveCount;
}

CTextureDrvInfoD3D9::~CTextureDrvInfoD3D9() {
  // Takes itself off the driver's list, which is what lets close loop until the list is empty.
  if (driver) driver->m_infos.erase(node);
  texture.reset();
  --liveCount;
}

void CDeviceTextures::upload(CTexture* texture) {
  if (!texture) return;
  const uint32_t type = texture->getType();
  if (type == kTexture2DRenderTarget || type == kTextureCubeRenderTarget) return;
  makeSure(*texture);
}

CD3D9Texture* CDeviceTextures::makeSure(CTexture& texture) {
  // The cast relies on the driver data being of the type assigned below, so render targets must be
  // kept out by the caller. Driver data whose device texture failed also returns here, so a
  // failure is not tried again at each draw.
  if (CTextureDrvInfo* info = texture.driverInfo.get()) return static_cast<CTextureDrvInfoD3D9*>(info)->texture.get();
  // Without a device nothing is made: the texture gets its device texture on its first use after open.
  if (!m_host.getD3DDevice()) return nullptr;
  CD3D9Texture* device = nullptr;
  const bool shareable = texture.isShareable();
  if (shareable) device = m_manager.findRsc(texture.getName());
  Util::CSmartPtr<CD3D9Texture> hold;
  if (!device) {
    device = new CD3D9Texture(*this, texture);
    // Keeps a new device texture referenced until the driver data takes its own reference.
    hold = device;
    if (shareable) m_manager.addRsc(device);
  }
  CTextureDrvInfoD3D9* info = new CTextureDrvInfoD3D9(this, device);
  info->owner = &texture;
  m_infos.push_front(info);
  // A list iterator stays valid while other entries come and go, so the destructor can erase its
  // entry without a search.
  info->node = m_infos.begin();
  texture.driverInfo = info;
  return device;
}

IDirect3DBaseTexture9* CDeviceTextures::getDeviceTexture(CTexture& texture) {
  CD3D9Texture* device = makeSure(texture);
  return device ? device->texture : nullptr;
}

void CDeviceTextures::reupload(CTexture* texture) {
  if (!texture) return;
  // The old driver data has to go first, or makeSure would find it and return early.
  delete texture->driverInfo.get();
  texture->driverInfo.reset();
  upload(texture);
}

// Each delete removes the front entry through the destructor, so the loop ends. The cache is cut
// to 0 afterwards, when the driver data has given back its references and the textures can count
// as unused. The budget stays 0 until setBudget is called again.
void CDeviceTextures::close() {
  while (!m_infos.empty()) delete m_infos.front();
  m_manager.setBudget(0);
}

}  // namespace Driver3D
