// A shader texture: what a texture-fetch node samples. It says which kind of
// texture the program declares (2D, volume or cube) and returns, at every
// draw, the texture to bind for the current shading context: a fixed texture,
// or one the scene prepared for the draw (reflection, refraction, spot,
// shadow map, specular cube map). Shared by counted references; never changes
// after construction.
#pragma once

#include <cstdint>

#include "driver3d/driver.h"
#include "driver3d/texture.h"
#include "sl/type_id.h"
#include "util/classable.h"
#include "util/ref_counter.h"

namespace SL {

class CShadingContext;

class CShaderTexture : public Util::CRefCounter, public Util::IStreamable {
 public:
  // Same class (equal identifiers) by default.
  virtual bool isEqual(const CShaderTexture& other) const { return equalTypeIds(getTypeId(), other.getTypeId()); }
  virtual TTypeId getTypeId() const = 0;
  // A texture type code (Driver3D::TTextureType): 0 2D, 1 volume, 2 cube,
  // 3 2D render target, 4 cube render target.
  virtual uint32_t getTextureKind() const = 0;
  // The texture to bind for this draw, or null (the sampler stays empty).
  virtual Driver3D::CTexture* getTexture(CShadingContext& context) const = 0;
  // Called once per distinct texture of a tree before it is drawn.
  virtual void compile(Driver3D::IDriver* driver) {}
};

using CShaderTexturePtr = Util::CSmartPtr<CShaderTexture>;

// The stored kind of a reflection or refraction image: kTexture2D or
// kTextureCube; reading anything else throws.
void serialImageKind(Util::IMStream& stream, uint32_t& kind);

// A fixed texture (null allowed: it then binds nothing and compiles nothing).
// Stored as the texture's object reference.
class CShaderTextureFromPtr : public CShaderTexture {
 public:
  explicit CShaderTextureFromPtr(Driver3D::CTexture* texture = nullptr) : m_texture(texture) {}
  // The same texture object, or two shareable textures of the same name with
  // the same address modes, filters and mipmap flag. A texture never equals
  // an absent one.
  bool isEqual(const CShaderTexture& other) const override;
  TTypeId getTypeId() const override;
  // The held texture's type; 2D when there is none.
  uint32_t getTextureKind() const override;
  Driver3D::CTexture* getTexture(CShadingContext&) const override { return m_texture.get(); }
  // Uploads the held texture.
  void compile(Driver3D::IDriver* driver) override;
  std::string getClassName() const override { return "CShaderTextureFromPtr"; }
  void serial(Util::IMStream& stream) override;
  Driver3D::CTexture* getHeldTexture() const { return m_texture.get(); }

 private:
  Util::CSmartPtr<Driver3D::CTexture> m_texture;
};

// The reflection (refraction) image of the current pass, as a 2D image (kind
// 0) or a cube (kind 2). Equal to every other of its class whatever the kind.
// Stored as the kind (u32; reading refuses any other).
class CShaderTextureReflect : public CShaderTexture {
 public:
  explicit CShaderTextureReflect(uint32_t kind = Driver3D::kTexture2D) : m_kind(kind) {}
  TTypeId getTypeId() const override;
  uint32_t getTextureKind() const override { return m_kind; }
  Driver3D::CTexture* getTexture(CShadingContext& context) const override;
  std::string getClassName() const override { return "CShaderTextureReflect"; }
  void serial(Util::IMStream& stream) override { serialImageKind(stream, m_kind); }

 private:
  uint32_t m_kind;
};

class CShaderTextureRefract : public CShaderTexture {
 public:
  explicit CShaderTextureRefract(uint32_t kind = Driver3D::kTexture2D) : m_kind(kind) {}
  TTypeId getTypeId() const override;
  uint32_t getTextureKind() const override { return m_kind; }
  Driver3D::CTexture* getTexture(CShadingContext& context) const override;
  std::string getClassName() const override { return "CShaderTextureRefract"; }
  void serial(Util::IMStream& stream) override { serialImageKind(stream, m_kind); }

 private:
  uint32_t m_kind;
};

// The spot light's projected cube texture.
class CShaderTextureSpot : public CShaderTexture {
 public:
  TTypeId getTypeId() const override;
  uint32_t getTextureKind() const override { return Driver3D::kTextureCube; }
  Driver3D::CTexture* getTexture(CShadingContext& context) const override;
  std::string getClassName() const override { return "CShaderTextureSpot"; }
};

// The current light's shadow map.
class CShaderTextureShadowMap : public CShaderTexture {
 public:
  TTypeId getTypeId() const override;
  uint32_t getTextureKind() const override { return Driver3D::kTexture2D; }
  Driver3D::CTexture* getTexture(CShadingContext& context) const override;
  std::string getClassName() const override { return "CShaderTextureShadowMap"; }
};

// The context's specular cube map for its specular factor (made on first use).
class CShaderTextureSpecularCubeMap : public CShaderTexture {
 public:
  TTypeId getTypeId() const override;
  uint32_t getTextureKind() const override { return Driver3D::kTextureCube; }
  Driver3D::CTexture* getTexture(CShadingContext& context) const override;
  std::string getClassName() const override { return "CShaderTextureSpecularCubeMap"; }
};

}  // namespace SL
