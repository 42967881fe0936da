// The resource half of the Direct3D 9 driver in one piece: the HLSL shader cache, device
// shaders, device textures with their cache, and render targets, with the driver operations
// that reach them. The driver owns one and forwards its interface slots here. Platform world.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the Windows macros
#endif
#include <windows.h>
#include <d3d9.h>

#include "backend_dx9/device/first_ways.h"
#include "backend_dx9/resources/device_shaders.h"
#include "backend_dx9/resources/device_textures.h"
#include "backend_dx9/resources/render_targets.h"
#include "backend_dx9/resources/resource_host.h"
#include "backend_dx9/shader_cache/shader_cache.h"

namespace Driver3D {

class CDX9Resources {
 public:
  explicit CDX9Resources(IResourceHost& host)
      : shaders(host), textures(host), renderTargets(host, textures), m_host(host) {}

  bool compileVertexShader(const std::string& source, const std::vector<TShaderMacro>& macros, CVertexShader& shader,
                           TShaderConstants& constants, std::string& errors, const std::string& model);
  bool compilePixelShader(const std::string& source, const std::vector<TShaderMacro>& macros, std::string& assembly,
                          TShaderConstants& constants, std::vector<std::string>& samplers, std::string& errors,
                          const std::string& model);
  bool compilePixelShaderObject(const std::string& source, const std::vector<TShaderMacro>& macros,
                                Util::CSmartPtr<CPixelShader>& shader, TShaderConstants& constants,
                                std::vector<std::string>& samplers, std::string& errors, const std::string& model);
  void serializeShaderCache(Util::IMStream& stream) { shaderCache.serial(stream); }
  void rebuildShaders() { shaders.rebuild(shaderCache, m_host.getDriverCaps().psMajor); }

  // The device texture a sampler binds: plain textures get theirs made when needed, render
  // targets theirs re-made when lost; null for none.
  IDirect3DBaseTexture9* getSamplerTexture(CTexture* texture);
  // True, with what names it, when a draw that binds a texture's device texture gets a line in
  // the log of first draws (CFirstDraws::takeDraw: its first draw, and its first once a line can
  // be judged when the first came earlier); render targets are not counted.
  bool takeFirstDraw(CTexture* texture, const CFirstDraws& draws, std::string& what);
  // What tells a way of drawing from another (first_ways.h): the hash of a shader's text (0
  // while it has no driver data) and the kind of image a sampler binds.
  static uint64_t textHash(const CVertexShader* shader);
  static uint64_t textHash(const CPixelShader* shader);
  static TSamplerKind samplerKind(CTexture* texture);

  // Device loss (before Reset): device shaders and render-target objects go, the binding
  // returns to the back buffer. After the reset: render targets come back. Close: everything of
  // the device goes; the shader cache stays.
  void onDeviceLost();
  void onDeviceReset();
  void close();

  // Live objects, for the leak report.
  static void logLeaks();

  CShaderCache shaderCache;
  CDeviceShaders shaders;
  CDeviceTextures textures;
  CRenderTargetsDX9 renderTargets;

 private:
  IResourceHost& m_host;
};

}  // namespace Driver3D
