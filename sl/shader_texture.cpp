/*
 * Gives shader textures their type identifiers, their equality and their per-draw lookup. A fixed
 * texture carries its own object and is compared by that object, or by name and sampling. The
 * reflection, refraction, spot and shadow-map classes hold no texture: they read the context at
 * each draw, so a pass changes what is bound by setting the context's pointer, with the shader
 * texture itself untouched.
 */
#include "sl/shader_texture.h"

#include <stdexcept>

#include "sl/shading_context.h"
#include "util/counted_ref_stream.h"
#include "util/format.h"

namespace SL {

namespace {

constexpr uint32_t kIdHigh = 0x534C5458;  // the family's first word; the second counts the classes

// Same sampling of two textures: address modes, filters and mipmaps.
bool sameSampling(const Driver3D::CTexture& a, const Driver3D::CTexture& b) {
  return a.addressU == b.addressU && a.addressV == b.addressV && a.addressW == b.addressW &&
         a.minFilter == b.minFilter && a.magFilter == b.magFilter && a.mipFilter == b.mipFilter &&
         a.mipmaps == b.mipmaps;
}

}  // namespace

TTypeId CShaderTextureFromPtr::getTypeId() const { return {kIdHigh, 1}; }
TTypeId CShaderTextureReflect::getTypeId() const { return {kIdHigh, 2}; }
TTypeId CShaderTextureRefract::getTypeId() const { return {kIdHigh, 3}; }
TTypeId CShaderTextureSpot::getTypeId() const { return {kIdHigh, 4}; }
TTypeId CShaderTextureShadowMap::getTypeId() const { return {kIdHigh, 5}; }
TTypeId CShaderTextureSpecularCubeMap::getTypeId() const { return {kIdHigh, 6}; }

bool CShaderTextureFromPtr::isEqual(const CShaderTexture& other) const {
  // The identifiers have to match before the static_cast below, which relies on other being a
  // CShaderTextureFromPtr.
  if (!equalTypeIds(getTypeId(), other.getTypeId())) return false;
  Driver3D::CTexture* a = m_texture.get();
  Driver3D::CTexture* b = static_cast<const CShaderTextureFromPtr&>(other).m_texture.get();
  // Two absent textures compare as null == null and are equal here, so the next test meets at most
  // one null.
  if (a == b) return true;
  if (!a || !b) return false;
  return a->isShareable() && b->isShareable() && a->getName() == b->getName() && sameSampling(*a, *b);
}

uint32_t CShaderTextureFromPtr::getTextureKind() const {
  return m_texture ? m_texture->getType() : uint32_t(Driver3D::kTexture2D);
}

void CShaderTextureFromPtr::serial(Util::IMStream& stream) { Util::serialCountedPtr(stream, m_texture); }

void serialImageKind(Util::IMStream& stream, uint32_t& kind) {
  // Works on a copy so that a refused value does not reach the caller: a stored 1 (volume) throws
  // and leaves kind as it was.
  uint32_t stored = kind;
  stream.serial(stored);
  if (stored != Driver3D::kTexture2D && stored != Driver3D::kTextureCube)
    throw std::runtime_error(Util::format("Reflection or refraction image of kind %u", stored));
  kind = stored;
}

void CShaderTextureFromPtr::compile(Driver3D::IDriver* driver) {
  if (driver && m_texture) driver->uploadTexture(m_texture.get());
}

Driver3D::CTexture* CShaderTextureReflect::getTexture(CShadingContext& c) const { return c.reflectionTexture.get(); }
Driver3D::CTexture* CShaderTextureRefract::getTexture(CShadingContext& c) const { return c.refractionTexture.get(); }
Driver3D::CTexture* CShaderTextureSpot::getTexture(CShadingContext& c) const { return c.spotTexture.get(); }
Driver3D::CTexture* CShaderTextureShadowMap::getTexture(CShadingContext& c) const { return c.shadowMap.get(); }

}  // namespace SL
