// The resource half's driver operations: HLSL compiles through the cache, sampler textures,
// the device life cycle.
#define NOMINMAX
#include <windows.h>

#include "backend_dx9/dx9_resources.h"

namespace Driver3D {

namespace {
typedef void (IDriver::IDrvEventListener::*TListenerCall)();
// Indexed by TResourceEvent.
const TListenerCall kListenerCalls[] = {
    &IDriver::IDrvEventListener::onTextureCreated,      &IDriver::IDrvEventListener::onTextureUploaded,
    &IDriver::IDrvEventListener::onCubeTextureUploaded, &IDriver::IDrvEventListener::onPixelShaderCreated,
    &IDriver::IDrvEventListener::onVertexShaderCreated, &IDriver::IDrvEventListener::onPixelShaderCompiled,
    &IDriver::IDrvEventListener::onVertexShaderCompiled,
};
static_assert(sizeof(kListenerCalls) / sizeof(kListenerCalls[0]) == kNumResourceEvents, "one call per event");
}  // namespace

void notifyListeners(const std::vector<IDriver::IDrvEventListener*>& listeners, TResourceEvent event) {
  if (event >= kNumResourceEvents) return;
  for (IDriver::IDrvEventListener* listener : listeners) (listener->*kListenerCalls[event])();
}

bool CDX9Resources::compileVertexShader(const std::string& source, const std::vector<TShaderMacro>& macros,
                                        CVertexShader& shader, TShaderConstants& constants, std::string& errors,
                                        const std::string& model) {
  std::string assembly;
  const CShaderCache::TResult result = shaderCache.compileVertex(source, macros, assembly, constants, errors, model);
  if (result == CShaderCache::kFailed) return false;
  // As if assigned a new shader object made from the text: its device shader comes on first use.
  delete shader.driverInfo.get();
  shader.driverInfo.reset();
  shader.text = assembly;
  shader.fromFile = false;
  if (result == CShaderCache::kCompiled) m_host.notify(kEventVertexShaderCompiled);
  return true;
}

bool CDX9Resources::compilePixelShader(const std::string& source, const std::vector<TShaderMacro>& macros,
                                       std::string& assembly, TShaderConstants& constants,
                                       std::vector<std::string>& samplers, std::string& errors,
                                       const std::string& model) {
  const CShaderCache::TResult result =
      shaderCache.compilePixel(source, macros, assembly, constants, samplers, errors, model);
  if (result == CShaderCache::kCompiled) m_host.notify(kEventPixelShaderCompiled);
  return result != CShaderCache::kFailed;
}

bool CDX9Resources::compilePixelShaderObject(const std::string& source, const std::vector<TShaderMacro>& macros,
                                             Util::CSmartPtr<CPixelShader>& shader, TShaderConstants& constants,
                                             std::vector<std::string>& samplers, std::string& errors,
                                             const std::string& model) {
  std::string assembly;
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

void CDX9Resources::onDeviceLost() {
  shaders.releaseAll();
  renderTargets.onDeviceLost();
}

void CDX9Resources::onDeviceReset() { renderTargets.onDeviceReset(); }

void CDX9Resources::close() {
  shaders.releaseAll();
  renderTargets.close();
  textures.close();
}

}  // namespace Driver3D
