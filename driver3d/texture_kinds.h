// The concrete textures of the program: 2D textures from a bitmap in memory,
// an image file or a procedural function; cube textures from a procedural
// function or composed of six 2D textures; volume textures from bitmap slices
// or a procedural function. The backend asks each kind for its pixels through
// the virtual operations below when it creates and uploads the device texture,
// then asks it to release them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver3d/texture.h"
#include "util/bitmap.h"
#include "util/color.h"
#include "util/ref_counter.h"
#include "util/vector.h"

namespace Driver3D {

// --- functors of the procedural kinds (owned and deleted by their texture)

class I2DTexFn {
 public:
  // u, v in [0, 1) at texel corners.
  virtual Util::CRGBA evaluate(float u, float v) = 0;
  virtual ~I2DTexFn() = default;
};

class ICubicTextureFn {
 public:
  // An unnormalised direction from the cube's centre.
  virtual Util::CRGBA evaluate(const Util::CVector& direction) = 0;
  virtual ~ICubicTextureFn() = default;
};

class I3DTexFn {
 public:
  // A point of [-1, 1)^3.
  virtual Util::CRGBA evaluate(const Util::CVector& point) = 0;
  virtual ~I3DTexFn() = default;
};

// --- shapes

class CTexture2D : public CTexture {
 public:
  uint32_t getType() const override { return kTexture2D; }
  uint32_t getTexCoordDimension() const override { return 2; }
  // All levels to upload: the image, then its mip chain when mipmaps are on.
  virtual Util::CBitmap& getBitmap() = 0;
  virtual bool hasBitmap() const { return true; }
};

class CCubicTexture : public CTexture {
 public:
  static const uint32_t kNumFaces = 6;  // +X, -X, +Y, -Y, +Z, -Z

  uint32_t getType() const override { return kTextureCube; }
  uint32_t getTexCoordDimension() const override { return 3; }
  // The bitmap of one face; null when the face has none (or face >= 6).
  virtual Util::CBitmap* getFaceBitmap(uint32_t face) = 0;
};

class CTexture3D : public CTexture {
 public:
  uint32_t getType() const override { return kTextureVolume; }
  uint32_t getTexCoordDimension() const override { return 3; }
  virtual uint32_t getWidth() = 0;
  virtual uint32_t getHeight() = 0;
  virtual uint32_t getDepth() = 0;
  // The bitmap of one depth slice; null for an index beyond the depth.
  virtual Util::CBitmap* getSlice(uint32_t index) = 0;
  // Called after a slice was uploaded.
  virtual void releaseSlice(uint32_t index) = 0;
};

// --- 2D kinds

// A bitmap filled by its users before the texture is first bound. Never
// shared; releasing keeps the full-size image and drops only the mip levels.
class CTexture2DBitmap : public CTexture2D {
 public:
  bool isShareable() const override { return false; }
  void releaseBitmaps() override { bitmap.removeMipLevels(); }
  const std::string& getName() override;
  Util::CBitmap& getBitmap() override;
  std::string getClassName() const override { return "CTexture2DBitmap"; }
  // Texture block, "txbm", version 0, the bitmap.
  void serial(Util::IMStream& stream) override;

  Util::CBitmap bitmap;
};

// An image file, converted by kind:
enum TFileTextureKind : uint32_t {
  kFileRGBA = 0,                        // the image as it is
  kFileDuDv = 1,                        // bump offsets from its heights
  kFileDuDvPackedAsRGBA = 2,            // the same packed as colours
  kFileNormalMap = 3,                   // a normal map from its heights
  kFileDuDvNormalized = 4,              // normalised bump offsets
  kFileDuDvPackedAsRGBANormalized = 5,  // the same packed as colours
};

// Loaded on first request; a missing or unreadable file becomes the default
// pattern (logged), converted like a real image. Two file textures of the same
// file and kind share their name, hence one device texture.
class CTexture2DFile : public CTexture2D {
 public:
  explicit CTexture2DFile(const std::string& fileName = std::string(), uint32_t kind = kFileRGBA)
      : m_fileName(fileName), m_kind(kind) {}

  void releaseBitmaps() override { m_bitmap.clear(); }
  // The kind's prefix ("@fileTexRGBA@:" ...) followed by the file name; empty
  // for an unknown kind.
  const std::string& getName() override;
  Util::CBitmap& getBitmap() override;
  std::string getClassName() const override { return "CTexture2DFile"; }
  // Texture block, "tx2f", the file name, the kind (no version byte).
  void serial(Util::IMStream& stream) override;

  const std::string& getFileName() const { return m_fileName; }
  uint32_t getKind() const { return m_kind; }

 private:
  std::string m_fileName;
  std::string m_key;
  Util::CBitmap m_bitmap;
  uint32_t m_kind;
};

// width x height texels evaluated on every request.
class CTexture2DProc : public CTexture2D {
 public:
  CTexture2DProc(I2DTexFn* function, uint32_t width, uint32_t height, const std::string& name)
      : m_function(function), m_name(name), m_width(width), m_height(height) {}

  void releaseBitmaps() override { m_bitmap.clear(); }
  const std::string& getName() override { return m_name; }
  Util::CBitmap& getBitmap() override;

 private:
  std::unique_ptr<I2DTexFn> m_function;
  std::string m_name;
  uint32_t m_width, m_height;
  Util::CBitmap m_bitmap;
};

// --- cube kinds

// size x size texels per face, evaluated along the directions of the
// Direct3D cube-face layout on every request.
class CCubicTextureProc : public CCubicTexture {
 public:
  CCubicTextureProc(ICubicTextureFn* function, uint32_t size, const std::string& name)
      : m_function(function), m_size(size), m_name(name) {}

  void releaseBitmaps() override;
  const std::string& getName() override { return m_name; }
  Util::CBitmap* getFaceBitmap(uint32_t face) override;

 private:
  Util::CBitmap m_faces[kNumFaces];
  std::unique_ptr<ICubicTextureFn> m_function;
  uint32_t m_size;
  std::string m_name;
};

// Six 2D textures as the faces of a cube (empty faces allowed).
class CCubicTextureComposite : public CCubicTexture {
 public:
  // Shareable only when every face is: faces that are never shared (bitmap
  // faces, all named "") would otherwise make different cubes share one key.
  bool isShareable() const override;
  void releaseBitmaps() override;
  // "%CT%", then per face its name (nothing when empty) and "$".
  const std::string& getName() override;
  Util::CBitmap* getFaceBitmap(uint32_t face) override;
  std::string getClassName() const override { return "CCubicTextureComposite"; }
  // "txco" and six texture references (no texture block, no version byte).
  void serial(Util::IMStream& stream) override;

  void setFace(uint32_t face, CTexture2D* texture);
  CTexture2D* getFace(uint32_t face) const { return face < kNumFaces ? m_faces[face].get() : nullptr; }

 private:
  std::string m_key;
  bool m_keyChanged = true;
  Util::CSmartPtr<CTexture2D> m_faces[kNumFaces];
};

// --- volume kinds

// Bitmap slices filled by their users. Never shared.
class CTexture3DBitmap : public CTexture3D {
 public:
  bool isShareable() const override { return false; }
  void releaseBitmaps() override {}
  const std::string& getName() override;
  uint32_t getWidth() override;
  uint32_t getHeight() override;
  uint32_t getDepth() override { return uint32_t(slices.size()); }
  Util::CBitmap* getSlice(uint32_t index) override { return index < slices.size() ? &slices[index] : nullptr; }
  void releaseSlice(uint32_t) override {}
  std::string getClassName() const override { return "CTexture3DBitmap"; }
  // Texture block, "t3bm", version 0, u32 slice count, each slice's bitmap.
  void serial(Util::IMStream& stream) override;

  std::vector<Util::CBitmap> slices;
};

// size^3 texels, each slice evaluated when first requested.
class CTexture3DProc : public CTexture3D {
 public:
  CTexture3DProc(I3DTexFn* function, uint32_t size, const std::string& name)
      : m_function(function), m_slices(size), m_name(name), m_size(size) {}

  void releaseBitmaps() override {}
  const std::string& getName() override { return m_name; }
  uint32_t getWidth() override { return m_size; }
  uint32_t getHeight() override { return m_size; }
  uint32_t getDepth() override { return m_size; }
  Util::CBitmap* getSlice(uint32_t index) override;
  void releaseSlice(uint32_t index) override;

 private:
  std::unique_ptr<I3DTexFn> m_function;
  std::vector<Util::CBitmap> m_slices;
  std::string m_name;
  uint32_t m_size;
};

// --- built-in functors

// The direction normalised (zero stays zero) and packed as (n + 1) x 127.
class CNormalizerCubeMapFunctor : public ICubicTextureFn {
 public:
  Util::CRGBA evaluate(const Util::CVector& direction) override;
};

// Grey (1 - z)^2 x 255 of the direction's z as passed; 255 for z <= 0.
class CFresnelCubeMapFunctor : public ICubicTextureFn {
 public:
  Util::CRGBA evaluate(const Util::CVector& direction) override;
};

// Grey 255 - 255 d^2 with d = |p| / (1 - 2 / size), 0 from d >= 1.
class CAttenFn : public I3DTexFn {
 public:
  explicit CAttenFn(uint32_t size) : m_size(size) {}
  Util::CRGBA evaluate(const Util::CVector& point) override;

 private:
  uint32_t m_size;
};

// Registers "CTexture2DFile", "CTexture2DBitmap", "CCubicTextureComposite" and
// "CTexture3DBitmap" in the class registry, once per process.
void registerTextureClasses();

// Built-in textures (reference count 0), with clamp addressing.
CCubicTextureProc* createNormalizerCubeMap(uint32_t size);  // "normalizerCubeMap:<size>", not compressible
CCubicTextureProc* createFresnelCubeMap(uint32_t size);     // "fresnelCubeMap:<size>"
CTexture3DProc* createAttenuationMap(uint32_t size);        // "AttenMap<size>"

}  // namespace Driver3D
