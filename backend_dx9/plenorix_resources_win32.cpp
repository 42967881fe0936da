// The driver's resource half: its interface slots and the device half's hooks, forwarded to
// the shader cache, device shaders, device textures and render targets (dx9_resources.h).
#include <stdexcept>

#include "backend_dx9/resources/dx9_resources.h"
#include "backend_dx9/plenorix.h"
#include "driver3d/render_states.h"
#include "util/log.h"

namespace Driver3D {

// The driver's services for the resource half.
class CPlenorix::CResourceHost final : public IResourceHost {
 public:
  // Only the reference is stored. initResources makes the host with the driver itself, and
  // destroyResources deletes it, so the reference holds for the host's whole life.
  explicit CResourceHost(CPlenorix& driver) : m_driver(driver) {}

  // Read from the driver at each call, not copied at construction, so the resource half sees the
  // device come and go. CDeviceShaders tests the result for null before it makes anything.
  IDirect3DDevice9* getD3DDevice() override { return m_driver.m_device; }
  IDirect3D9* getD3D() override { return m_driver.m_d3d; }
  // The display format of the adapter in the device's mode: the desktop's in a window, the
  // back buffer's colour format (without alpha) in full screen.
  D3DFORMAT getAdapterFormat() override {
    // A full-screen mode with an unknown back buffer format has no format of its own to report, so
    // it takes the desktop path too.
    if (m_driver.m_presentParams.Windowed || m_driver.m_presentParams.BackBufferFormat == D3DFMT_UNKNOWN) {
      D3DDISPLAYMODE mode;
      if (m_driver.m_d3d && SUCCEEDED(m_driver.m_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)))
        return mode.Format;
      // Reached without a Direct3D object or when the query fails, so the caller still gets a
      // usable format.
      return D3DFMT_X8R8G8B8;
    }
    const D3DFORMAT format = m_driver.m_presentParams.BackBufferFormat;
    // Direct3D 9 has no display format with alpha: A8R8G8B8 is reported as X8R8G8B8, while R5G6B5,
    // for example, passes unchanged.
    return format == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : format;
  }
  const TDriverCaps& getDriverCaps() override { return m_driver.m_caps; }
  void notify(TResourceEvent event) override {
    // Indexed by the event's value, so the order here must be the order of TResourceEvent: event 3
    // calls onPixelShaderCreated, the fourth entry.
    static void (IDrvEventListener::*const kCalls[])() = {
        &IDrvEventListener::onTextureCreated,      &IDrvEventListener::onTextureUploaded,
        &IDrvEventListener::onCubeTextureUploaded, &IDrvEventListener::onPixelShaderCreated,
        &IDrvEventListener::onVertexShaderCreated, &IDrvEventListener::onPixelShaderCompiled,
        &IDrvEventListener::onVertexShaderCompiled};
    // Checks the length only. Two entries swapped by mistake would still compile and call the
    // wrong listener method.
    static_assert(sizeof(kCalls) / sizeof(kCalls[0]) == kNumResourceEvents, "one call per event");
    // kNumResourceEvents itself would index one past the table, so it and larger values are
    // ignored.
    if (event < kNumResourceEvents) m_driver.notifyListeners(kCalls[event]);
  }
  bool isDefaultPoolReleased() override { return m_driver.m_defaultPoolReleased; }
  bool isModeMultisampled() override { return m_driver.m_mode.multisample != 0; }
  IDirect3DSurface9* getBackBufferSurface() override { return m_driver.m_backBuffer; }
  IDirect3DSurface9* getDepthStencilSurface() override { return m_driver.m_depthStencil; }
  void unbindTexture(CTexture* texture) override { m_driver.unbindTextureFromSamplers(texture); }
  // Puts scissor and depth range back to the full 0 to 1, so that values set for the previous
  // target do not carry over to the new one.
  void onRenderTargetsChanged() override {
    m_driver.applyScissor(0.0f, 0.0f, 1.0f, 1.0f);
    m_driver.applyDepthRange(0.0f, 1.0f);
  }

 private:
  CPlenorix& m_driver;
};

// ---- hooks of the device half

void CPlenorix::initResources() {
  // The host must exist first, because the resources are constructed with a reference to it.
  m_resourceHost = new CResourceHost(*this);
  m_resources = new CDX9Resources(*m_resourceHost);
}

// The reverse of initResources: the device shaders call releaseAll from their destructor, which
// still asks the host for the device, so the host must go last.
void CPlenorix::destroyResources() {
  delete m_resources;
  m_resources = nullptr;
  delete m_resourceHost;
  m_resourceHost = nullptr;
}

// releaseAll destroys the device shaders that the pointers below refer to, so they are cleared in
// the same step. A later draw would otherwise use released shaders.
void CPlenorix::releaseShaders() {
  m_resources->shaders.releaseAll();
  m_pendingVertexShader = nullptr;
  // Cleared with the device pointer, since setVertexShader sets the two as a pair.
  m_pendingVertexShaderObject = nullptr;
  m_boundVertexShader = nullptr;
  // Matches the device, where releaseAll has unset the pixel shader. It also makes noteFirstWay
  // return early until a new one is set.
  m_rs.pixelShader = nullptr;
}

void CPlenorix::releaseTextures() { m_resources->textures.close(); }
void CPlenorix::setTextureCacheBudget(uint32_t budget) { m_resources->textures.setBudget(budget); }
void CPlenorix::resetRenderTargetBinding() { m_resources->renderTargets.resetBinding(m_mode.multisample != 0); }
void CPlenorix::releaseRenderTargetSurfaces() { m_resources->renderTargets.releaseSurfaces(); }
void CPlenorix::recreateRenderTargetSurfaces() { m_resources->renderTargets.recreateSurfaces(); }
void CPlenorix::detachRenderTargets() { m_resources->renderTargets.close(); }

void CPlenorix::rebuildScreenDepthTarget() {
  m_resources->renderTargets.rebuildScreenDepthTarget(m_mode.multisample != 0, getBackBufferWidth(),
                                                      getBackBufferHeight());
}

void CPlenorix::releaseScreenDepthTarget() { m_resources->renderTargets.releaseScreenDepthTarget(); }
void CPlenorix::logResourceLeaks() { CDX9Resources::logLeaks(); }

void CPlenorix::getCurrentTargetSize(uint32_t& width, uint32_t& height) {
  m_resources->renderTargets.getCurrentTargetSize(width, height);
}

// Creates the device shader when needed. Null means no object, no device, or a shader that could
// not be assembled or created, so the caller must accept null.
IDirect3DPixelShader9* CPlenorix::devicePixelShader(CPixelShader* shader) {
  return m_resources->shaders.getDevicePixelShader(shader);
}

IDirect3DBaseTexture9* CPlenorix::deviceTexture(CTexture* texture) { return m_resources->getSamplerTexture(texture); }

// takeFirstDraw decides whether this draw is to be reported and receives the string for its name.
// The name is passed on only when it returns true.
void CPlenorix::noteFirstDraw(CTexture* texture) {
  std::string what;
  if (m_resources->takeFirstDraw(texture, m_firstDraws, what)) m_firstDraws.onFirstDraw(what);
}

// A way is the combination of vertex shader text, pixel shader text and the kind of texture in
// each sampler. The texts enter the key as hashes, and m_firstWays decides whether the combination
// is reported.
void CPlenorix::noteFirstWay() {
  // The redraw after a reset draws ways the show drew already.
  CPixelShader* pixel = m_lastBlockShader.get();
  // The block's shader object alone is not enough: m_rs.pixelShader is null when the device has no
  // shader for it, and such a draw is not noted.
  if (!pixel || !m_rs.pixelShader || m_redrawnRecord >= 0) return;
  // The bound device shader carries no text, so the text comes from the object that
  // setVertexShader stored. Without a bound vertex shader the object is left out of the key.
  CVertexShader* vertex = m_boundVertexShader ? m_pendingVertexShaderObject.get() : nullptr;
  TWayKey key;
  key.vertexText = CDX9Resources::textHash(vertex);
  key.pixelText = CDX9Resources::textHash(pixel);
  // The smaller of the two limits ends the loop, so neither the key's array nor the driver's
  // sampler count is exceeded.
  for (uint32_t s = 0; s < TFirstWayLimits::kSamplers && s < m_numSamplers; ++s)
    key.samplers[s] = CDX9Resources::samplerKind(m_rs.samplers[s].texture.get());
  // The readable name is built only for a way that is reported. Without a vertex shader its text
  // is passed as an empty string.
  if (m_firstWays.takeDraw(key, m_firstDraws))
    m_firstDraws.onFirstDraw(wayDrawnName(key, vertex ? vertex->text : std::string(), pixel->text));
}

void CPlenorix::reuploadTexture(CTexture* texture) { m_resources->textures.reupload(texture); }

// Both numbers are added to, not set, so the caller must initialise them.
void CPlenorix::remakeReleasedShaders(size_t& vertex, size_t& pixel) {
  m_resources->shaders.remakeReleased(vertex, pixel);
}

std::string CPlenorix::boundVertexShaderText() { return m_resources->shaders.getVertexShaderText(m_boundVertexShader); }

// ---- interface operations of the resource half

uint32_t CPlenorix::getBackBufferWidth() { return m_resources->renderTargets.getBackBufferWidth(); }
uint32_t CPlenorix::getBackBufferHeight() { return m_resources->renderTargets.getBackBufferHeight(); }
bool CPlenorix::grabBackBuffer(Util::CBitmap& bitmap) { return m_resources->renderTargets.grabBackBuffer(bitmap); }

void CPlenorix::setRenderTarget(CTexture* color, CTexture* depth, uint32_t face) {
  m_resources->renderTargets.setRenderTarget(color, depth, face);
}

void CPlenorix::getRenderTarget(CTexture*& color, CTexture*& depth, uint32_t* face, bool* used, uint32_t slot) {
  m_resources->renderTargets.getRenderTarget(color, depth, face, used, slot);
}

void CPlenorix::setRenderTargets(const CRenderTargets& targets) {
  m_resources->renderTargets.setRenderTargets(targets);
}
void CPlenorix::getRenderTargets(CRenderTargets& targets) { m_resources->renderTargets.getRenderTargets(targets); }

// Records the shader as pending and does not bind it here. The device shader is fetched first
// because that can throw, and then both pending fields keep their old values. A null object sets
// both to null.
void CPlenorix::setVertexShader(CVertexShader* shader) {
  m_pendingVertexShader = m_resources->shaders.getDeviceVertexShader(shader);
  m_pendingVertexShaderObject = shader;
}

void CPlenorix::uploadTexture(CTexture* texture) { m_resources->textures.upload(texture); }
// Makes the device shader ahead of its first use. Without a device it does nothing, and the object
// gets its shader at a later use.
void CPlenorix::createPixelShader(CPixelShader* shader) { m_resources->shaders.createPixelShader(shader); }
void CPlenorix::createVertexShader(CVertexShader* shader) { m_resources->shaders.createVertexShader(shader); }

CTexture2DRenderable* CPlenorix::createRenderTarget2D(uint32_t bufferType, uint32_t width, uint32_t height,
                                                      const std::string& name) {
  return m_resources->renderTargets.createRenderTarget2D(bufferType, width, height, name);
}

CTextureCubicRenderable* CPlenorix::createRenderTargetCube(uint32_t bufferType, uint32_t size,
                                                           const std::string& name) {
  return m_resources->renderTargets.createRenderTargetCube(bufferType, size, name);
}

// Debugging overlay: each stencil value from 248 to 255 in its own colour over black.
void CPlenorix::showStencilBuffer() {
  // Entry i belongs to stencil value 248 + i: red is 248, blue is 250 and white is 255.
  static const Util::CRGBA kColours[] = {Util::CRGBA(255, 0, 0, 255),   Util::CRGBA(0, 255, 0, 255),
                                         Util::CRGBA(0, 0, 255, 255),   Util::CRGBA(255, 255, 0, 255),
                                         Util::CRGBA(0, 255, 255, 255), Util::CRGBA(255, 0, 255, 255),
                                         Util::CRGBA(255, 128, 0, 255), Util::CRGBA(255, 255, 255, 255)};
  const uint32_t kFirstValue = 248;
  static_assert(sizeof(kColours) / sizeof(kColours[0]) == 256 - 248, "one colour per stencil value");
  // With identity matrices and a 1 by 1 orthographic projection, the rectangle from 0 to 1 drawn
  // below covers the whole target. These matrices stay set when the method returns.
  Util::CMatrix34 identity;
  identity.setIdentity();
  setWorldMatrix(identity);
  setViewMatrix(identity);
  setOrtho(1.0f, 1.0f, false);
  const uint32_t black = 0xFF000000u;
  // Only the colour is cleared. Clearing the stencil as well would wipe the values to be shown.
  clear(kClearColor, &black, 1.0f, 0);
  // One full rectangle for each value. A pixel holds a single stencil value, so at most one pass
  // paints it, and values below 248 stay black.
  for (uint32_t i = 0; i < sizeof(kColours) / sizeof(kColours[0]); ++i) {
    CRenderStates states;
    states.setConstantColor(kColours[i]);
    // The depth already in the buffer must not hide the rectangle, and with writes off the overlay
    // leaves that depth unchanged.
    states.enableDepthTest(false);
    states.enableDepthWrite(false);
    states.enableStencil(true);
    states.setCullMode(kCullNone);  // the rectangle's winding must not hide it
    states.stencilFunc = kCmpEqual;
    // The largest reference is 248 + 7 = 255, which still fits in eight bits.
    states.stencilRef = uint8_t(kFirstValue + i);
    setRenderStates(states);
    m_util3D.drawRect(0.0f, 0.0f, 1.0f, 1.0f);
  }
}

void CPlenorix::copyRenderTarget(CTexture* source, CTexture* destination, uint32_t count, const TRect* sourceRects,
                                 const TRect* destinationRects, uint32_t sourceFace, uint32_t destinationFace) {
  m_resources->renderTargets.copyRenderTarget(source, destination, count, sourceRects, destinationRects, sourceFace,
                                              destinationFace);
}

void CPlenorix::copyRenderTargetRects(CTexture* source, CTexture* destination, uint32_t count, const TRect* sourceRects,
                                      const TRect* destinationRects, uint32_t sourceFace, uint32_t destinationFace) {
  m_resources->renderTargets.copyRenderTargetRects(source, destination, count, sourceRects, destinationRects,
                                                   sourceFace, destinationFace);
  // The first pair is read here, so an empty or missing list must be skipped. Of three pairs only
  // pair 0 is noted, and copyRenderTarget notes none.
  if (count > 0 && sourceRects && destinationRects)
    m_drawnCopies.note(source, destination, sourceFace, destinationFace, sourceRects[0], destinationRects[0]);
}

bool CPlenorix::compileVertexShader(const std::string& source, const std::vector<TShaderMacro>& macros,
                                    CVertexShader& shader, TShaderConstants& constants, std::string& errors,
                                    const std::string& model) {
  return m_resources->compileVertexShader(source, macros, shader, constants, errors, model);
}

// Gives the caller the assembly text, where compilePixelShaderObject fills in a shader object
// instead.
bool CPlenorix::compilePixelShader(const std::string& source, const std::vector<TShaderMacro>& macros,
                                   std::string& assembly, TShaderConstants& constants,
                                   std::vector<std::string>& samplers, std::string& errors, const std::string& model) {
  return m_resources->compilePixelShader(source, macros, assembly, constants, samplers, errors, model);
}

bool CPlenorix::compilePixelShaderObject(const std::string& source, const std::vector<TShaderMacro>& macros,
                                         Util::CSmartPtr<CPixelShader>& shader, TShaderConstants& constants,
                                         std::vector<std::string>& samplers, std::string& errors,
                                         const std::string& model) {
  return m_resources->compilePixelShaderObject(source, macros, shader, constants, samplers, errors, model);
}

void CPlenorix::serializeShaderCache(Util::IMStream& stream) { m_resources->serializeShaderCache(stream); }
void CPlenorix::rebuildShaders() { m_resources->rebuildShaders(); }

}  // namespace Driver3D
