// The program's description of a texture: where its pixels come from (the
// kinds derive from CTexture), how it is sampled, and the link to the data the
// backend keeps for it. The backend reads these objects across the library
// boundary, so the field order and the virtual slots are shared by both sides.
#pragma once

#include <cstdint>
#include <string>

#include "util/classable.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"

namespace Driver3D {

// The backend's data for one texture (its device texture). The texture owns
// it: destroying the texture deletes the driver information still alive.
class CTextureDrvInfo : public Util::CObsPtrTarget {};

// Sampler filter codes (any other value: no filtering).
enum TTextureFilter : uint32_t { kFilterPoint = 0, kFilterLinear = 1 };
// Sampler address codes.
enum TTextureAddress : uint32_t {
  kAddressClamp = 0,
  kAddressWrap = 1,
  kAddressMirror = 2,
  kAddressMirrorOnce = 3,
  kAddressCount
};

// Answer of CTexture::getType.
enum TTextureType : uint32_t {
  kTexture2D = 0,
  kTextureVolume = 1,
  kTextureCube = 2,
  kTexture2DRenderTarget = 3,
  kTextureCubeRenderTarget = 4,
};

class CTexture : public Util::CRefCounter, public Util::CObsPtrTarget, public Util::IStreamable {
 public:
  // The kind of pixel buffer a texture or render target holds (values 0-27;
  // the pixel formats from 5 on are the backend's).
  enum TBufferType : uint32_t {
    DepthStencilBuffer = 0,
    ColorBuffer = 1,
    ColorBufferFP16 = 2,
    PBuffer = 3,
    DepthTexture = 4,
    ARGB32 = 6,  // the format of every ordinary texture
  };
  static const uint32_t kNumBufferTypes = 28;

  CTexture() = default;
  CTexture(const CTexture&) = delete;
  CTexture& operator=(const CTexture&) = delete;
  // Deletes the driver information still alive. The count must be 0.
  ~CTexture() override;

  virtual uint32_t getBufferType() const { return ARGB32; }
  // Yes for every texture but the 2D render target; nothing asks it.
  virtual bool isPlainTexture() const { return true; }
  // The driver may share one device texture between all textures of the same
  // name.
  virtual bool isShareable() const { return true; }
  // Asked each time a bound texture is applied again.
  virtual bool needsReupload() const { return false; }
  virtual uint32_t getType() const = 0;
  // Drops the CPU copy of the pixels after an upload.
  virtual void releaseBitmaps() = 0;
  // The resource key, used for sharing.
  virtual const std::string& getName() = 0;
  // 2 for 2D textures, 3 for cube and volume textures.
  virtual uint32_t getTexCoordDimension() const = 0;
  // Render targets: whether the device surface was created again since the
  // last call (forgotten when clear is true). Other textures: no.
  virtual bool testAndClearRecreated(bool /*clear*/) { return false; }

  // "text" tag, version byte 0, the six sampler codes, then projected,
  // mipmaps and compressible; reading marks filters and addresses changed.
  void serial(Util::IMStream& stream) override;

  // Point filtering without mipmaps (address codes untouched).
  void setPointNoMipmap();
  void setCompressible(bool allowed) { compressible = allowed; }
  // All three filters at once, marked changed.
  void setFilters(uint32_t minification, uint32_t magnification, uint32_t mip);
  // Address codes u and v (and w), marked changed.
  void setAddressUV(uint32_t u, uint32_t v);
  void setAddressUVW(uint32_t u, uint32_t v, uint32_t w);

  // Sampler state, read by the backend. Whoever changes a filter or an
  // address code directly sets the matching changed flag.
  uint32_t minFilter = kFilterLinear;
  uint32_t magFilter = kFilterLinear;
  uint32_t mipFilter = kFilterLinear;
  uint32_t addressU = kAddressWrap;
  uint32_t addressV = kAddressWrap;
  uint32_t addressW = kAddressWrap;
  bool projected = false;
  bool mipmaps = true;
  bool compressible = true;
  // Set only by the backend; empty while no device texture exists.
  Util::CObsPtr<CTextureDrvInfo> driverInfo;
  bool filtersChanged = true;
  bool addressChanged = true;
};

// Names of the first four buffer types; "unknown CTexture::TBufferType value"
// for any other.
const char* bufferTypeToString(uint32_t type);
// Every buffer type but the depth-stencil buffer (0) and the depth texture (4).
inline bool isColorBufferType(uint32_t type) {
  return type != CTexture::DepthStencilBuffer && type != CTexture::DepthTexture;
}

// A 2D render target, made by the driver (createRenderTarget2D). Setting a
// size drops the device surface; it is made again at the new size on the
// next use.
class CTexture2DRenderable : public CTexture {
 public:
  bool isPlainTexture() const override { return false; }
  uint32_t getType() const override { return kTexture2DRenderTarget; }
  void releaseBitmaps() override {}
  uint32_t getTexCoordDimension() const override { return 2; }
  virtual uint32_t getWidth() const = 0;
  virtual uint32_t getHeight() const = 0;
  virtual void setSize(uint32_t width, uint32_t height) = 0;
};

// A cube render target, made by the driver (createRenderTargetCube).
class CTextureCubicRenderable : public CTexture {
 public:
  uint32_t getType() const override { return kTextureCubeRenderTarget; }
  void releaseBitmaps() override {}
  uint32_t getTexCoordDimension() const override { return 3; }
  virtual uint32_t getSize() const = 0;
  virtual void setSize(uint32_t size) = 0;
};

}  // namespace Driver3D
