// The driver object as a whole and its device life cycle: construction, the
// mode lists, open, loss and reset, the frame, close with its leak report,
// statistics, listeners, the objects handed out and the memory files.
#include <algorithm>
#include <stdexcept>

#include "backend_dx9/d3d_tables.h"
#include "backend_dx9/device/heap_retention.h"
#include "backend_dx9/plenorix.h"
#include "driver3d/device_made_line.h"
#include "hlsl/hlsl_assemble_check.h"
#include "util/log.h"
#include "util/memory_files.h"
#include "util/opened_files.h"
#include "util/platform.h"
#include "util/timer.h"

namespace Driver3D {

CPlenorix::TDeviceHook CPlenorix::s_deviceHook = nullptr;
bool CPlenorix::s_redrawAfterReset = true;
CPlenorix::TClock CPlenorix::s_lockClock = &Util::Platform::perfCounter;

namespace {

// Multisample types above 16 become 16, 1 becomes 0.
uint32_t clampMultisample(uint32_t type) { return type > 16 ? 16 : type == 1 ? 0 : type; }

// The next, smaller multisample type to try after a failure; 0 from 2 down.
uint32_t lessMultisample(uint32_t type) { return type <= 2 ? 0 : std::max<uint32_t>(type / 2, 2); }

D3DFORMAT backBufferFormat(const TDisplayMode& mode) {
  return mode.bitsPerPixel == 16 ? D3DFMT_R5G6B5 : D3DFMT_A8R8G8B8;
}

const char* deviceErrorText(HRESULT hr) {
  switch (hr) {
    case D3DERR_OUTOFVIDEOMEMORY:
      return "out of video memory";
    case D3DERR_NOTAVAILABLE:
      return "not available";
    case D3DERR_INVALIDCALL:
      return "invalid call";
    default:
      return "unknwow error";
  }
}

}  // namespace

CPlenorix::CPlenorix() {
  initResources();
  resetState();
}

CPlenorix::~CPlenorix() {
  try {
    close();
  } catch (const std::exception& e) {
    Util::log("Closing the driver failed: %s", e.what());
  }
  releaseDirect3D();
  destroyResources();
}

void CPlenorix::createDirect3D() {
  if (m_d3d) return;
  m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!m_d3d) throw std::runtime_error("Unable to create D3D interface !");
}

void CPlenorix::releaseDirect3D() {
  if (m_d3d) m_d3d->Release();
  m_d3d = nullptr;
}

// ---- mode lists

void CPlenorix::getDisplayModes(std::vector<TDisplayMode>& modes) {
  modes.clear();
  if (!m_d3d) return;
  static const struct {
    D3DFORMAT format;
    int32_t bits;
  } kFormats[] = {{D3DFMT_X8R8G8B8, 32}, {D3DFMT_A8R8G8B8, 32}, {D3DFMT_R5G6B5, 16}};
  for (const auto& f : kFormats) {
    const UINT count = m_d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, f.format);
    for (UINT i = 0; i < count; ++i) {
      D3DDISPLAYMODE dm;
      if (FAILED(m_d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, f.format, i, &dm))) continue;
      TDisplayMode mode;
      mode.x = 0;
      mode.y = 0;
      mode.width = int32_t(dm.Width);
      mode.height = int32_t(dm.Height);
      mode.bitsPerPixel = f.bits;
      mode.fullscreen = true;
      mode.multisample = 0;
      modes.push_back(mode);
    }
  }
}

void CPlenorix::getDisplayModesA8R8G8B8(std::vector<TDisplayMode>& modes) {
  modes.clear();
  if (!m_d3d) return;
  const UINT count = m_d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_A8R8G8B8);
  for (UINT i = 0; i < count; ++i) {
    D3DDISPLAYMODE dm;
    if (FAILED(m_d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_A8R8G8B8, i, &dm))) continue;
    if (dm.Format != D3DFMT_A8R8G8B8 && dm.Format != D3DFMT_R5G6B5) continue;
    TDisplayMode mode;
    mode.width = int32_t(dm.Width);
    mode.height = int32_t(dm.Height);
    mode.bitsPerPixel = dm.Format == D3DFMT_R5G6B5 ? 16 : 32;
    mode.fullscreen = false;
    modes.push_back(mode);
  }
}

void CPlenorix::getMultisampleTypes(const TDisplayMode& mode, std::vector<uint32_t>& types) {
  types.clear();
  if (!m_d3d) return;
  const BOOL windowed = mode.fullscreen ? FALSE : TRUE;
  for (uint32_t type = 0; type < 16; ++type) {
    if (type == 1) continue;
    const D3DMULTISAMPLE_TYPE ms = D3DMULTISAMPLE_TYPE(type);
    if (SUCCEEDED(m_d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, backBufferFormat(mode),
                                                    windowed, ms, nullptr)) &&
        SUCCEEDED(
            m_d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_D24S8, windowed, ms, nullptr)))
      types.push_back(type);
  }
}

// ---- open

void CPlenorix::buildPresentParameters(const TDisplayMode& mode, D3DPRESENT_PARAMETERS& pp) {
  pp = D3DPRESENT_PARAMETERS();
  pp.BackBufferWidth = UINT(mode.width);
  pp.BackBufferHeight = UINT(mode.height);
  pp.BackBufferFormat = backBufferFormat(mode);
  if (mode.fullscreen) {
    pp.Windowed = FALSE;
    pp.BackBufferCount = 2;
  } else {
    D3DDISPLAYMODE current;
    if (!m_d3d || FAILED(m_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &current)))
      throw std::runtime_error("unable to retrieve current mode setting");
    pp.Windowed = TRUE;
    pp.BackBufferCount = 1;
  }
  pp.MultiSampleType = D3DMULTISAMPLE_TYPE(mode.multisample);
  pp.MultiSampleQuality = 0;
  pp.SwapEffect = mode.multisample ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_FLIP;
  pp.hDeviceWindow = getWindowHandle();
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.Flags = 0;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
}

HRESULT CPlenorix::createDevice(TDisplayMode& mode) {
  for (;;) {
    buildPresentParameters(mode, m_presentParams);
    IDirect3DDevice9* device = nullptr;
    const HRESULT hr =
        m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, getWindowHandle(),
                            D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &m_presentParams, &device);
    if (SUCCEEDED(hr)) {
      m_device = s_deviceHook ? s_deviceHook(device) : device;
      return hr;
    }
    if (mode.multisample == 0)
      throw std::runtime_error(std::string("unable to create the D3D device. D3D Err = : ") + deviceErrorText(hr));
    Util::log("CreateDevice failed with multisample type %u, trying less", mode.multisample);
    mode.multisample = lessMultisample(mode.multisample);
  }
}

bool CPlenorix::resetWithFallback(TDisplayMode& mode) {
  for (;;) {
    buildPresentParameters(mode, m_presentParams);
    if (SUCCEEDED(m_device->Reset(&m_presentParams))) return true;
    if (mode.multisample == 0) return false;
    mode.multisample = lessMultisample(mode.multisample);
  }
}

void CPlenorix::readCaps() {
  D3DCAPS9 caps = {};
  m_device->GetDeviceCaps(&caps);
  m_caps = TDriverCaps();
  m_numStages = std::min<uint32_t>(caps.MaxTextureBlendStages, kMaxStages);
  m_numStreams = std::min<uint32_t>(caps.MaxStreams, kMaxStreams);
  m_numSamplers = std::min<uint32_t>(caps.MaxSimultaneousTextures, kMaxSamplers);
  const uint32_t psMajor = D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion);
  const uint32_t psMinor = D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion);
  if (psMajor == 1 && psMinor <= 3)
    m_numSamplers = 4;
  else if (psMajor == 1 && psMinor == 4)
    m_numSamplers = 6;
  else if (psMajor >= 2)
    m_numSamplers = 16;
  m_caps.textureStages = m_numStages;
  m_caps.streams = m_numStreams;
  m_caps.renderTargets = std::min<uint32_t>(caps.NumSimultaneousRTs, kMaxRenderTargets);
  m_caps.vsConstants = caps.MaxVertexShaderConst;
  m_caps.psConstants = psMajor < 2 ? 8 : 32;
  m_caps.psMajor = psMajor;
  m_caps.psMinor = psMinor;
  m_caps.volumeTextures = (caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP) != 0;
  m_caps.mipmappedCubeTextures = (caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) != 0;
  m_caps.volumeAddressMirrorOnce = (caps.VolumeTextureAddressCaps & D3DPTADDRESSCAPS_MIRRORONCE) != 0;
  m_caps.driverType = 0;
  m_caps.reserved = 1;

  auto check = [this](DWORD usage, D3DFORMAT format) {
    return SUCCEEDED(
        m_d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, D3DRTYPE_TEXTURE, format));
  };
  m_caps.fp16Blending = check(D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DFMT_A16B16G16R16F);
  m_caps.fp16Filtering = check(D3DUSAGE_QUERY_FILTER, D3DFMT_A16B16G16R16F);
  m_caps.depthTextures = check(D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8);
  m_caps.renderable[0] = m_caps.renderable[1] = m_caps.renderable[3] = true;
  m_caps.renderable[4] = m_caps.depthTextures;
  for (uint32_t type = 5; type < CTexture::kNumBufferTypes; ++type)
    m_caps.renderable[type] = check(D3DUSAGE_RENDERTARGET, D3DTables::bufferFormat(type));
  m_caps.renderable[2] = m_caps.renderable[24];
  m_numClipPlanes = std::min<uint32_t>(caps.MaxUserClipPlanes, kMaxClipPlanes);
}

void CPlenorix::fetchSurfaces() {
  releaseSurfaces();
  m_device->GetRenderTarget(0, &m_backBuffer);
  m_device->GetDepthStencilSurface(&m_depthStencil);
}

void CPlenorix::releaseSurfaces() {
  if (m_backBuffer) m_backBuffer->Release();
  if (m_depthStencil) m_depthStencil->Release();
  m_backBuffer = nullptr;
  m_depthStencil = nullptr;
}

void CPlenorix::open(const TDisplayMode& requested, const std::string& title, bool showWindow,
                     uint32_t textureCacheBudget) {
  if (m_device || m_window.window) close();
  // Every program the HLSL layer compiles is assembled before it is returned or cached: one the
  // assembler refuses fails its compile instead of failing at its first use.
  Hlsl::installD3DXAssemblyCheck();
  // The rasteriser's per-frame memory stays in the heap for the next frame (heap_retention.h).
  static const bool heapKept = [] {
    const bool kept = keepFreedHeap();
    if (!kept) Util::log("The heap keeps its own bounds: each frame's rasteriser memory may fault in again");
    return kept;
  }();
  (void)heapKept;
  createDirect3D();
  TDisplayMode mode = requested;
  mode.multisample = clampMultisample(mode.multisample);

  createMainWindow(mode, title, showWindow);
  createDevice(mode);
  m_window.device = m_device;
  fetchSurfaces();
  m_mode = mode;  // the binding's multisampled flag reads the mode
  resetRenderTargetBinding();

  createDrawBuffers();
  readCaps();

  m_device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  m_device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  m_device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  m_device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  m_device->SetRenderState(D3DRS_STENCILREF, 0);
  m_device->SetRenderState(D3DRS_STENCILMASK, 0xFF);
  m_device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFF);
  m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);

  rebuildScreenDepthTarget();
  m_windowState.maximized = true;
  m_windowState.minimized = false;
  m_windowState.sizing = false;
  refreshWindowState();
  m_frameCount = 0;
  // The scissor rectangle and viewport of the device start at the whole back
  // buffer; so does the stored state.
  applyScissor(m_xf.scissor[0], m_xf.scissor[1], m_xf.scissor[2], m_xf.scissor[3]);

  try {
    m_util3D.setup(*this);
  } catch (...) {
    close();
    throw;
  }
  // Device and cache in step from the first frame: the cache's initial
  // entries are not all the device's defaults (source blend, for one).
  resetRenderStates();
  setTextureCacheBudget(textureCacheBudget);
}

void CPlenorix::setDisplayMode(const TDisplayMode& requested) {
  TDisplayMode mode = requested;
  mode.multisample = clampMultisample(mode.multisample);
  buildPresentParameters(mode, m_presentParams);
  m_modeChangePending = true;
  if (m_mode.fullscreen && !mode.fullscreen) m_windowMustMove = true;
  m_mode = mode;
}

// ---- loss and reset

void CPlenorix::releaseDefaultPoolObjects() {
  unbindAllSamplers();
  releaseShaders();
  releaseSurfaces();
  resetRenderTargetBinding();
  releaseRenderTargetSurfaces();
  // Unbind streams and indices as well: a released default-pool buffer the
  // device still holds as a binding would make the reset fail.
  unbindBuffers();
  for (CDX9VertexBuffer* vb : m_vertexBuffers) vb->onDeviceLost();
  for (CDX9IndexBuffer* ib : m_indexBuffers) ib->onDeviceLost();
  for (CDX9Font* font : m_fonts) font->onDeviceLost();
  for (CDX9OcclusionQuery* query : m_queries) query->onDeviceLost();
}

// A loss releases the default-pool objects once, however many checks it
// lasts; the reset that ends it makes them again.
int32_t CPlenorix::checkDevice() {
  if (!m_device) return kDeviceLost;
  const HRESULT hr = m_device->TestCooperativeLevel();
  const bool lost = hr == D3DERR_DEVICELOST;
  if (!lost && !m_modeChangePending && hr != D3DERR_DEVICENOTRESET) return kDeviceOk;
  if (!m_defaultPoolReleased) {
    if (s_redrawAfterReset) keepShownFrame();
    releaseDefaultPoolObjects();
    m_defaultPoolReleased = true;
  }
  return lost ? kDeviceLost : kDeviceNeedsReset;
}

void CPlenorix::resetDevice() {
  if (checkDevice() != kDeviceNeedsReset) return;
  // The streamed buffers' sizes: made again as they were (below), not at the next frame's
  // first draws, which would then make them (and map them, a wait for the device) in the frame.
  const uint32_t streamedSizes[2] = {m_streamedVB ? m_streamedVB->size : 0u, m_streamedIB ? m_streamedIB->size : 0u};
  releaseDrawBuffers();
  const bool reset = SUCCEEDED(m_device->Reset(&m_presentParams));
  m_defaultPoolReleased = false;  // a failed reset shows at the next check, which releases again
  // The surfaces first: the screen-sized depth target takes the new back
  // buffer's size.
  fetchSurfaces();
  rebuildScreenDepthTarget();
  resetRenderTargetBinding();
  recreateRenderTargetSurfaces();
  for (CDX9VertexBuffer* vb : m_vertexBuffers) vb->onDeviceReset();
  for (CDX9IndexBuffer* ib : m_indexBuffers) ib->onDeviceReset();
  createDrawBuffers();
  if (reset) {
    CDX9StreamedBuffer* const streamed[2] = {m_streamedVB.get(), m_streamedIB.get()};
    for (int i = 0; i < 2; ++i)
      if (streamed[i] && streamedSizes[i] > 0) streamed[i]->recreate(streamedSizes[i]);
  }
  for (CDX9Font* font : m_fonts) font->onDeviceReset();
  resetRenderStates();
  // The reset gave the device a full-target scissor rectangle and viewport:
  // send the stored ones again.
  applyScissor(m_xf.scissor[0], m_xf.scissor[1], m_xf.scissor[2], m_xf.scissor[3]);
  applyDepthRange(m_xf.minZ, m_xf.maxZ);
  m_modeChangePending = false;
  if (!m_mode.fullscreen && m_windowMustMove) {
    const RECT r = windowRectForMode(m_mode);
    SetWindowPos(getWindowHandle(), HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOREDRAW | SWP_NOCOPYBITS);
    m_windowMustMove = false;
  }
  refreshWindowState();
  for (CDX9OcclusionQuery* query : m_queries) query->onDeviceReset(m_device);
  // What the reset made the device forget, made again now rather than in the next frame. The
  // recorded ways' keys name the device objects the loss replaced: they go either way.
  m_drawnPipelines.forgetKeys();
  m_lastPipelineKeyValid = false;
  if (!s_redrawAfterReset) {
    m_drawnPipelines.clear();
    m_drawnCopies.clear();
  }
  if (reset && s_redrawAfterReset) redrawAfterReset();
  for (const std::string& line : m_firstDraws.onDeviceReset()) Util::log("%s", line.c_str());
}

// ---- streamed buffers and the quad index buffer

void CPlenorix::createDrawBuffers() {
  m_streamedVB.reset(new CDX9StreamedVertexBuffer);
  m_streamedVB->device = m_device;
  m_streamedIB.reset(new CDX9StreamedIndexBuffer);
  m_streamedIB->device = m_device;
  IIndexBuffer* quads = createIndexBuffer(6 * kQuadBatch, kUsageManaged);
  uint16_t* p = quads->lock(0);  // timed by the buffer's lock as index-lock time
  if (p) {
    for (uint32_t i = 0; i < kQuadBatch; ++i) {
      const uint16_t v = uint16_t(4 * i);
      p[0] = v;
      p[1] = uint16_t(v + 3);
      p[2] = uint16_t(v + 2);
      p[3] = v;
      p[4] = uint16_t(v + 2);
      p[5] = uint16_t(v + 1);
      p += 6;
    }
  }
  quads->unlock();
  m_quadIndexBuffer = quads;
}

void CPlenorix::releaseDrawBuffers() {
  unbindBuffers();
  m_streamedVB.reset();
  m_streamedIB.reset();
  delete m_quadIndexBuffer;
  m_quadIndexBuffer = nullptr;
}

void CPlenorix::createStreamedBuffers() {
  if (m_streamedVB) m_streamedVB->ensureCreated();
  if (m_streamedIB) m_streamedIB->ensureCreated();
}

// ---- the frame

void CPlenorix::beginScene() {
  m_firstDraws.onSceneBegin(double(Util::getPerfCounter()) / double(Util::getPerfFrequency()));
  if (m_device) m_device->BeginScene();
  m_sceneEnded = false;
}

void CPlenorix::endScene() {
  if (m_device) m_device->EndScene();
  m_sceneEnded = true;
}

void CPlenorix::clear(uint32_t flags, const uint32_t* color, float depth, uint32_t stencil) {
  if (!m_device) return;
  DWORD d3dFlags = 0;
  D3DCOLOR c = 0;
  if (flags & kClearColor) {
    d3dFlags |= D3DCLEAR_TARGET;
    if (color) c = *color;  // read only when the colour is cleared
  }
  if (flags & kClearStencil) d3dFlags |= D3DCLEAR_STENCIL;
  if (flags & kClearDepth) d3dFlags |= D3DCLEAR_ZBUFFER;
  m_device->Clear(0, nullptr, d3dFlags, c, depth, stencil);
}

void CPlenorix::present() {
  if (m_device) m_device->Present(nullptr, nullptr, nullptr, nullptr);
  ++m_frameCount;
  const double now = double(Util::getPerfCounter()) / double(Util::getPerfFrequency());
  for (const std::string& line : m_firstDraws.onFrameEnd(now)) Util::log("%s", line.c_str());
  m_stats = TDriverStats();
}

uint32_t CPlenorix::getAvailableTextureMemory() { return m_device ? m_device->GetAvailableTextureMem() : 0; }

// ---- close

void CPlenorix::writeLeakReport() {
  logResourceLeaks();
  const std::set<uint32_t>& vbs = CDX9VertexBuffer::liveIds();
  Util::log("Num vertex_buffer   Rsc Left = %u", unsigned(vbs.size()));
  for (uint32_t id : vbs) Util::log("VB %u was not freed", id);
  Util::log("Num index_buffer    Rsc Left = %u", CDX9IndexBuffer::liveCount());
  Util::log("Num font\t\t     Rsc Left = %u", CDX9Font::liveCount());
  Util::log("Num occlusion query Rsc Left = %u", CDX9OcclusionQuery::liveCount());
}

void CPlenorix::close() {
  bool switchedToWindow = true;
  releaseScreenDepthTarget();
  releaseSurfaces();
  releaseShownFrame();
  m_util3D.release();
  if (m_window.window) SetWindowLongPtrA(getWindowHandle(), GWLP_USERDATA, 0);
  if (m_device) {
    releaseDrawBuffers();
    releaseShaders();
    // The program still holds its queries: they lose their device query and
    // leave the list, and the program's later delete finds them device-less.
    for (CDX9OcclusionQuery* query : m_queries) {
      query->releaseQuery();
      query->m_listed = false;
    }
    m_queries.clear();
    m_currentQuery = nullptr;
    unbindAllSamplers();
    releaseTextures();
    resetRenderTargetBinding();
    releaseRenderTargetSurfaces();
    for (CDX9VertexBuffer* vb : m_vertexBuffers) vb->releaseDeviceObjects();
    for (CDX9IndexBuffer* ib : m_indexBuffers) ib->releaseDeviceObjects();
    detachRenderTargets();
    while (!m_fonts.empty()) m_fonts.front()->detach();
    // A lost device has given the screen back already (its full-screen
    // window lost the activation: the program hides it before the close) and
    // cannot be reset: it is released as it is.
    if (m_mode.fullscreen && m_device->TestCooperativeLevel() != D3DERR_DEVICELOST) {
      TDisplayMode windowed = m_mode;
      windowed.fullscreen = false;
      windowed.x = 0;
      windowed.y = 0;
      windowed.width = 100;
      windowed.height = 100;
      switchedToWindow = resetWithFallback(windowed);
    }
    m_device->Release();
    m_device = nullptr;
    m_window.device = nullptr;
    writeLeakReport();
  }
  destroyMainWindow();
  resetState();
  setTextureCacheBudget(0);
  // Reported once the driver is closed all the same.
  if (!switchedToWindow) throw std::runtime_error("Couldn't reset the D3D device");
}

// ---- statistics, listeners, memory files

void CPlenorix::enableStatistics(bool enabled) {
  if (enabled == m_statsEnabled) return;
  m_statsEnabled = enabled;
  m_stats = TDriverStats();
}

void CPlenorix::notifyListeners(void (IDrvEventListener::*event)()) {
  for (IDrvEventListener* listener : m_listeners) (listener->*event)();
}

void CPlenorix::registerMemoryFile(const std::string& name, const std::vector<uint8_t>* bytes) {
  Util::registerMemoryFile(name, bytes);
}

void CPlenorix::getMemoryFileNames(std::vector<std::string>& names) {
  for (const auto& entry : Util::g_memoryFiles) names.push_back(entry.first);
}

void CPlenorix::getOpenedFileNames(std::vector<std::string>& names) { Util::listOpenedFiles(names); }

// ---- objects handed out

IVertexBuffer* CPlenorix::createVertexBuffer(TVertexFormat format, uint32_t numVertices, uint32_t usage) {
  CDX9VertexBuffer* vb = new CDX9VertexBuffer(*this, format, numVertices, usage);
  m_vertexBuffers.insert(vb);
  return vb;
}

IIndexBuffer* CPlenorix::createIndexBuffer(uint32_t numIndices, uint32_t usage) {
  CDX9IndexBuffer* ib = new CDX9IndexBuffer(*this, numIndices, usage);
  m_indexBuffers.insert(ib);
  return ib;
}

void CPlenorix::onVertexBufferDestroyed(CDX9VertexBuffer* buffer) {
  for (uint32_t i = 0; i < kMaxStreams; ++i) {
    if (m_boundStreams[i].get() != buffer) continue;
    if (m_device) m_device->SetStreamSource(i, nullptr, 0, 0);
    m_boundStreams[i].reset();
    m_boundStreamBuffers[i] = nullptr;
  }
  m_vertexBuffers.erase(buffer);
}

void CPlenorix::onIndexBufferDestroyed(CDX9IndexBuffer* buffer) {
  if (m_boundIndexBuffer.get() == buffer) {
    if (m_device) m_device->SetIndices(nullptr);
    m_boundIndexBuffer.reset();
    m_boundIndexDevice = nullptr;
  }
  m_indexBuffers.erase(buffer);
}

IFont* CPlenorix::createFont(const std::string& faceName, uint32_t height, uint32_t flags) {
  CDX9Font* font = new CDX9Font;
  if (!font->setup(*this, faceName, height, flags)) {
    delete font;
    return nullptr;
  }
  font->m_node = m_fonts.insert(m_fonts.end(), font);
  font->m_listed = true;
  return font;
}

void CPlenorix::onFontDestroyed(CDX9Font* font) {
  if (!font->m_listed) return;
  m_fonts.erase(font->m_node);
  font->m_listed = false;
}

IOcclusionQuery* CPlenorix::createOcclusionQuery() {
  if (!m_device) return nullptr;
  IDirect3DQuery9* query = nullptr;
  if (FAILED(m_device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query)) || !query) return nullptr;
  CDX9OcclusionQuery* q = new CDX9OcclusionQuery(*this, query);
  q->m_node = m_queries.insert(m_queries.end(), q);
  q->m_listed = true;
  Util::log("%socclusion query", kDeviceObjectMadeLine);
  notifyListeners(&IDrvEventListener::onOcclusionQueryCreated);
  return q;
}

void CPlenorix::deleteOcclusionQuery(IOcclusionQuery* query) {
  if (!query) return;
  CDX9OcclusionQuery* q = static_cast<CDX9OcclusionQuery*>(query);
  q->m_driver.reset();
  q->releaseQuery();
  onQueryDestroyed(q);
  delete q;
}

void CPlenorix::onQueryEnded(CDX9OcclusionQuery* query) {
  if (m_currentQuery == query) m_currentQuery = nullptr;
}

void CPlenorix::onQueryDestroyed(CDX9OcclusionQuery* query) {
  if (query->m_listed) {
    m_queries.erase(query->m_node);
    query->m_listed = false;
  }
  if (m_currentQuery == query) m_currentQuery = nullptr;
}

}  // namespace Driver3D
