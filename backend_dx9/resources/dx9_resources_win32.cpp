// The resource half's driver operations: HLSL compiles through the cache, sampler textures,
// the device life cycle.
#define NOMINMAX
#include <windows.h>

#include "backend_dx9/resources/dx9_resources.h"

#include "util/format.h"

#include "driver3d/device_made_line.h"
#include "util/log.h"

namespace Driver3D {

// Connects the driver's operations to the shader cache, the device textures and the render
// targets. HLSL goes through the shader cache, which yields assembly text and constants; a log
// line and an event follow only when it really compiled. Sampler requests are split by texture
// type between renderTargets and textures, and the first-draw and hash queries only read driver
// data that already exists. Device loss, reset and close are passed on to the parts in a fixed
// order.
bool CDX9Resources::compileVertexShader(const std::string& source, const std::vector<TShaderMacro>& macros,
                                        CVertexShader& shader, TShaderConstants& constants, std::string& errors,
                                        const std::string& model) {
  std::string assembly;
  const CShaderCache::TResult result = shaderCache.compileVertex(source, macros, assembly, constants, errors, model);
  // Returns before the shader is touched, so after a failed compile it keeps its earlier text and
  // driver data.
  if (result == CShaderCache::kFailed) return false;
  // As if assigned a new shader object made from the text: its device shader comes on first use.
  delete shader.driverInfo.get();
  shader.driverInfo.reset();
  shader.text = assembly;
  shader.fromFile = false;
  if (result == CShaderCache::kCompiled) {
    Util::log("%svertex program compiled (%s) from HLSL '%s' (%u characters)", kDeviceObjectMadeLine, model.c_str(),
              madeTextStart(source).c_str(), unsigned(source.size()));
    m_host.notify(kEventVertexShaderCompiled);
  }
  return true;
}

bool CDX9Resources::compilePixelShader(const std::string& source, const std::vector<TShaderMacro>& macros,
                                       std::string& assembly, TShaderConstants& constants,
                                       std::vector<std::string>& samplers, std::string& errors,
                                       const std::string& model) {
  const CShaderCache::TResult result =
      shaderCache.compilePixel(source, macros, assembly, constants, samplers, errors, model);
  // A result that is neither compiled nor failed also counts as success, but brings no log line
  // and no event.
  if (result == CShaderCache::kCompiled) {
    Util::log("%spixel program compiled (%s) from HLSL '%s' (%u characters)", kDeviceObjectMadeLine, model.c_str(),
              madeTextStart(source).c_str(), unsigned(source.size()));
    m_host.notify(kEventPixelShaderCompiled);
  }
  return result != CShaderCache::kFailed;
}

bool CDX9Resources::compilePixelShaderObject(const std::string& source, const std::vector<TShaderMacro>& macros,
                                             Util::CSmartPtr<CPixelShader>& shader, TShaderConstants& constants,
                                             std::vector<std::string>& samplers, std::string& errors,
                                             const std::string& model) {
  std::string assembly;
  // The caller's pointer is replaced only after success; on failure it still holds whatever shader
  // it had.
  if (!compilePixelShader(source, macros, assembly, constants, samplers, errors, model)) return false;
  shader = new CPixelShader(assembly, false);
  return true;
}

IDirect3DBaseTexture9* CDX9Resources::getSamplerTexture(CTexture* texture) {
  if (!texture) return nullptr;
  const uint32_t type = texture->getType();
  if (type == kTexture2DRenderTarget || type == kTextureCubeRenderTarget)
    return renderTargets.getSamplerTexture(*texture);
  return textures.getDeviceTexture(*texture);
}

// Only looks at driver data that is there and makes none, so it has to be called once the texture
// has been bound and its device texture made.
bool CDX9Resources::takeFirstDraw(CTexture* texture, const CFirstDraws& draws, std::string& what) {
  if (!texture || texture->getType() == kTexture2DRenderTarget || texture->getType() == kTextureCubeRenderTarget)
    return false;
  CTextureDrvInfo* info = texture->driverInfo.get();
  CD3D9Texture* device = info ? static_cast<CTextureDrvInfoD3D9*>(info)->texture.get() : nullptr;
  // takeDraw comes last because it can change device->drawn: a texture with nothing to bind must
  // not use up its first draw.
  if (!device || !device->texture || !draws.takeDraw(device->drawn)) return false;
  // Zeroed because a volume texture matches neither branch below and is then reported as 0 x 0.
  D3DSURFACE_DESC desc = {};
  if (device->texture->GetType() == D3DRTYPE_TEXTURE)
    static_cast<IDirect3DTexture9*>(device->texture)->GetLevelDesc(0, &desc);
  else if (device->texture->GetType() == D3DRTYPE_CUBETEXTURE)
    static_cast<IDirect3DCubeTexture9*>(device->texture)->GetLevelDesc(0, &desc);
  // A shared device texture carries its name; one that is not shared has an empty name, so the
  // texture is asked instead.
  const std::string name = device->name.empty() ? texture->getName() : device->name;
  what = Util::format("texture '%s' %u x %u", name.c_str(), unsigned(desc.Width), unsigned(desc.Height));
  return true;
}

uint64_t CDX9Resources::textHash(const CVertexShader* shader) {
  // Both a null shader and one without driver data give 0, so callers need no check of their own.
  const auto* info = shader ? static_cast<const CDX9VertexShaderDrvInfo*>(shader->driverInfo.get()) : nullptr;
  return info ? info->textHash : 0;
}

uint64_t CDX9Resources::textHash(const CPixelShader* shader) {
  const auto* info = shader ? static_cast<const CDX9PixelShaderDrvInfo*>(shader->driverInfo.get()) : nullptr;
  return info ? info->textHash : 0;
}

// The format number has two sources: the buffer type for render targets, the D3DFORMAT for plain
// textures. The two ranges can overlap, so format means something only together with type. A plain
// texture without driver data keeps the default format.
TSamplerKind CDX9Resources::samplerKind(CTexture* texture) {
  TSamplerKind kind;
  if (!texture) return kind;
  kind.type = texture->getType();
  if (kind.type == kTexture2DRenderTarget || kind.type == kTextureCubeRenderTarget) {
    kind.format = texture->getBufferType();
  } else if (CTextureDrvInfo* info = texture->driverInfo.get()) {
    const CD3D9Texture* device = static_cast<CTextureDrvInfoD3D9*>(info)->texture.get();
    kind.format = device ? uint32_t(device->format) : 0;
  }
  return kind;
}

// Default-pool objects must be gone before Reset can succeed. The binding goes back to the back
// buffer first, so no target is still bound when its surface is released. Plain textures are left
// alone: they are in the managed pool, which Direct3D restores itself.
void CDX9Resources::onDeviceLost() {
  shaders.releaseAll();
  renderTargets.resetBinding(m_host.isModeMultisampled());
  renderTargets.releaseSurfaces();
}

void CDX9Resources::onDeviceReset() { renderTargets.recreateSurfaces(); }

// Unlike device loss, this also drops the plain textures and takes the render targets off their
// lists.
void CDX9Resources::close() {
  shaders.releaseAll();
  textures.close();
  renderTargets.close();
}

// The counts fall only in destructors, so they show leaks only after close and after the program
// has let go of its own references.
void CDX9Resources::logLeaks() {
  Util::log("Num tex Rsc Left = %u", unsigned(CD3D9Texture::liveCount));
  Util::log("Num tex_drv_info    Rsc Left = %u", unsigned(CTextureDrvInfoD3D9::liveCount));
  Util::log("Num vertex_shader   Rsc Left = %u", unsigned(CDX9VertexShaderDrvInfo::liveCount));
  Util::log("Num pixel_shader    Rsc Left = %u", unsigned(CDX9PixelShaderDrvInfo::liveCount));
  Util::log("Num shared_vertex_shader   Rsc Left = %u", unsigned(CDX9SharedVertexShader::liveCount));
  Util::log("Num shared_pixel_shader    Rsc Left = %u", unsigned(CDX9SharedPixelShader::liveCount));
}

}  // namespace Driver3D
