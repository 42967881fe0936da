// The driver's resource half: vertex and pixel shaders, HLSL compilation and
// the shader cache, device textures and the texture cache, render-target
// textures and binding, back-buffer access. Until it is built, the hooks the
// device half calls do the least that keeps the device half working (the back
// buffer is the only target, no shaders, no textures) and the operations that
// need it throw "not available".
#include <stdexcept>

#include "backend_dx9/plenorix.h"
#include "util/log.h"

namespace Driver3D {

namespace {
[[noreturn]] void notAvailable() { throw std::runtime_error("not available"); }
}  // namespace

// ---- hooks of the device half

void CPlenorix::initResources() {}
void CPlenorix::destroyResources() {}

void CPlenorix::releaseShaders() {
  if (m_device) {
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
  }
  m_pendingVertexShader = nullptr;
  m_boundVertexShader = nullptr;
  m_rs.pixelShader = nullptr;
}

void CPlenorix::releaseTextures() {}
void CPlenorix::setTextureCacheBudget(uint32_t) {}
void CPlenorix::resetRenderTargetBinding() {}
void CPlenorix::releaseRenderTargetSurfaces() {}
void CPlenorix::recreateRenderTargetSurfaces() {}
void CPlenorix::detachRenderTargets() {}
void CPlenorix::rebuildScreenDepthTarget() {}
void CPlenorix::releaseScreenDepthTarget() {}

void CPlenorix::logResourceLeaks() {
  Util::log("Num tex Rsc Left = %u", 0u);
  Util::log("Num tex_drv_info    Rsc Left = %u", 0u);
  Util::log("Num vertex_shader   Rsc Left = %u", 0u);
  Util::log("Num pixel_shader    Rsc Left = %u", 0u);
  Util::log("Num shared_vertex_shader   Rsc Left = %u", 0u);
  Util::log("Num shared_pixel_shader    Rsc Left = %u", 0u);
}

void CPlenorix::getCurrentTargetSize(uint32_t& width, uint32_t& height) {
  width = getBackBufferWidth();
  height = getBackBufferHeight();
}

IDirect3DPixelShader9* CPlenorix::devicePixelShader(CPixelShader*) { return nullptr; }
IDirect3DBaseTexture9* CPlenorix::deviceTexture(CTexture*) { return nullptr; }
void CPlenorix::reuploadTexture(CTexture*) {}
std::string CPlenorix::boundVertexShaderText() { return "<unknown>"; }

// ---- interface operations of the resource half

uint32_t CPlenorix::getBackBufferWidth() {
  D3DSURFACE_DESC desc;
  if (!m_backBuffer || FAILED(m_backBuffer->GetDesc(&desc))) return 0;
  return desc.Width;
}

uint32_t CPlenorix::getBackBufferHeight() {
  D3DSURFACE_DESC desc;
  if (!m_backBuffer || FAILED(m_backBuffer->GetDesc(&desc))) return 0;
  return desc.Height;
}

bool CPlenorix::grabBackBuffer(Util::CBitmap&) { return false; }

void CPlenorix::setRenderTarget(CTexture*, CTexture*, uint32_t) { notAvailable(); }

void CPlenorix::getRenderTarget(CTexture*& color, CTexture*& depth, uint32_t* face, bool* used, uint32_t slot) {
  color = nullptr;
  depth = nullptr;
  if (face) *face = 6;
  if (used) *used = slot == 0;
}

void CPlenorix::setRenderTargets(const CRenderTargets&) { notAvailable(); }
void CPlenorix::getRenderTargets(CRenderTargets& targets) { targets = CRenderTargets(); }

void CPlenorix::setVertexShader(CVertexShader* shader) {
  if (shader) notAvailable();
  m_pendingVertexShader = nullptr;
}

void CPlenorix::uploadTexture(CTexture*) { notAvailable(); }
void CPlenorix::createPixelShader(CPixelShader*) { notAvailable(); }
void CPlenorix::createVertexShader(CVertexShader*) { notAvailable(); }

CTexture2DRenderable* CPlenorix::createRenderTarget2D(uint32_t, uint32_t, uint32_t, const std::string&) {
  return nullptr;
}
CTextureCubicRenderable* CPlenorix::createRenderTargetCube(uint32_t, uint32_t, const std::string&) { return nullptr; }
void CPlenorix::showStencilBuffer() { notAvailable(); }

void CPlenorix::copyRenderTarget(CTexture*, CTexture*, uint32_t, const TRect*, const TRect*, uint32_t, uint32_t) {
  notAvailable();
}
void CPlenorix::copyRenderTargetRects(CTexture*, CTexture*, uint32_t, const TRect*, const TRect*, uint32_t,
                                      uint32_t) {
  notAvailable();
}

bool CPlenorix::compileVertexShader(const std::string&, const std::vector<TShaderMacro>&, CVertexShader&,
                                    TShaderConstants&, std::string& errors, const std::string&) {
  errors = "not available";
  return false;
}
bool CPlenorix::compilePixelShader(const std::string&, const std::vector<TShaderMacro>&, std::string&,
                                   TShaderConstants&, std::vector<std::string>&, std::string& errors,
                                   const std::string&) {
  errors = "not available";
  return false;
}
bool CPlenorix::compilePixelShaderObject(const std::string&, const std::vector<TShaderMacro>&,
                                         Util::CSmartPtr<CPixelShader>&, TShaderConstants&,
                                         std::vector<std::string>&, std::string& errors, const std::string&) {
  errors = "not available";
  return false;
}
void CPlenorix::serializeShaderCache(Util::IMStream&) { notAvailable(); }
void CPlenorix::rebuildShaders() {}

}  // namespace Driver3D
