// The scene viewer and the device: opening the driver on the configured mode,
// binding the render context to it, following the window and the device once
// a frame, and the window callback that turns Escape and Alt+Enter into
// requests.
#include <cmath>
#include <cstdlib>
#include <map>

#include "app/demo_player.h"
#include "app/scene_viewer.h"
#include "app/viewer_platform.h"
#include "driver3d/driver_binding.h"
#include "driver3d/platform.h"
#include "driver3d/render_target_pool.h"
#include "fxlib/fx_startup.h"
#include "util/format.h"
#include "util/log.h"
#include "util/timer.h"

namespace {

// The window messages and keys the callback acts on (Win32 values).
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmSysChar = 0x0106;
constexpr uintptr_t kVkEscape = 0x1B;
constexpr uintptr_t kEnterChar = 13;
constexpr intptr_t kAltContextBit = intptr_t(1) << 29;

// The scissor rectangle of the whole target.
constexpr float kWholeTarget[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// The sizes of the start-up test of the render-target pool.
constexpr uint32_t kPoolTestSize = 512;

// Window handle -> its viewer, for the callback.
std::map<void*, CSceneViewer*>& windowViewers() {
  static std::map<void*, CSceneViewer*> viewers;
  return viewers;
}

// The requested full-screen mode among the listed 32-bit modes, else the
// nearest one (squared distance of the sizes; the first of equals); null
// when no 32-bit mode is listed.
const Driver3D::TDisplayMode* findFullScreenMode(const std::vector<Driver3D::TDisplayMode>& modes, int32_t width,
                                                 int32_t height, bool& exact) {
  const Driver3D::TDisplayMode* best = nullptr;
  double bestDistance = 0.0;
  for (const Driver3D::TDisplayMode& mode : modes) {
    if (mode.bitsPerPixel != 32) continue;
    if (mode.width == width && mode.height == height) {
      exact = true;
      return &mode;
    }
    const double dw = double(mode.width) - width, dh = double(mode.height) - height;
    const double distance = dw * dw + dh * dh;
    if (!best || distance < bestDistance) {
      best = &mode;
      bestDistance = distance;
    }
  }
  exact = false;
  return best;
}

}  // namespace

void CSceneViewer::logVideoMemory() {
  uint32_t freeBytes = 0, totalBytes = 0;
  Driver3D::Platform::queryVideoMemory(freeBytes, totalBytes);
  Util::log("VidMem = %d mo / %d mo", static_cast<int>(freeBytes >> 20), static_cast<int>(totalBytes >> 20));
}

bool CSceneViewer::createDriver() {
  logVideoMemory();
  try {
    Util::CProfileClock clock("CreateDriver");
    if (!m_driver) {
      m_driver.reset(Driver3D::createDriver());
      m_driverCreated = true;
    }
    std::vector<Driver3D::TDisplayMode> modes;
    m_driver->getDisplayModes(modes);
    bool exact = false;
    const Driver3D::TDisplayMode* mode =
        findFullScreenMode(modes, m_config.fullScreenMode.width, m_config.fullScreenMode.height, exact);
    if (!mode) {
      showWarning("Can't find a 32 bit fullscreen resolution, aborting");
      return false;
    }
    if (!exact) {
      showWarning(Util::format("%d x %d resolution not supported. %d x %d will be used instead for fullscreen.",
                               m_config.fullScreenMode.width, m_config.fullScreenMode.height, mode->width,
                               mode->height));
      m_config.fullScreenMode = *mode;
      m_config.aspectRatio = float(mode->width) / float(mode->height);
    }
    logVideoMemory();
    // Escape counts for the show from here on (the launcher's and a box's
    // before does not): a press once the window is made, while the device is
    // still being made, is kept.
    m_platform.wasEscapePressed();
    if (m_driverCreated)
      m_driver->open(m_config.fullscreen ? m_config.fullScreenMode : m_config.windowedMode, m_title, false, 0);
  } catch (const std::exception& error) {
    showWarning(error.what());
    return false;
  }
  m_window = m_driver->getWindow();
  m_driver->getWindowState(m_windowState);
  if (m_window) {
    windowViewers()[m_window->window] = this;
    m_window->callback = &CSceneViewer::onWindowMessage;
    if (m_driverCreated && m_gizmo && m_window->device) m_gizmo->createMeshes(m_window->device);
  }
  return true;
}

void CSceneViewer::forgetWindow() {
  if (m_window) windowViewers().erase(m_window->window);
}

bool CSceneViewer::initRenderContext() {
  logVideoMemory();
  m_renderContext.driver = m_driver.get();
  m_renderContext.renderTargetPool.setDriver(m_driver.get());
  for (int i = 0; i < 4; ++i) m_renderContext.scissor[i] = kWholeTarget[i];
  m_renderContext.hardwareShadowMaps = m_config.hardwareShadowMaps;
  m_renderContext.bloomSize = static_cast<uint32_t>(m_config.bloomTextureSize);

  const Driver3D::TDriverCaps& caps = m_driver->getCaps();
  if (m_config.pixelShaderModel == 1 && caps.psMajor >= 2) {
    m_renderContext.shaderModel = 1;
  } else {
    if (m_config.pixelShaderModel == 1)
      Util::log("Pixel Shader Model 2_0 asked but not supported -> trying with 1_4 model");
    if (caps.psMajor == 0 || (caps.psMajor == 1 && caps.psMinor < 4)) {
      Util::log("Pixel Shader Model 1_4 not supported, aborting");
      return false;
    }
    m_renderContext.shaderModel = 0;
  }
  if (!createScreenTargets(m_driver->getBackBufferWidth(), m_driver->getBackBufferHeight())) return false;
  m_driver->createStreamedBuffers();

  const float t = std::tan(m_config.fovRadians / 2.0f);
  const float a = m_config.aspectRatio, n = m_config.zNear;
  m_frustum.set(-t * a * n, t * a * n, t * n, -t * n, n, m_config.zFar);
  m_renderContext.camera = &m_frustum;
  m_renderContext.initResources();
  m_renderContext.allocatePostTargets(static_cast<uint32_t>(m_config.bloomTextureSize));
  Engine::registerFXClasses();
  Engine::initFXDriverResources(*m_driver);
  logVideoMemory();
  return true;
}

bool CSceneViewer::createScreenTargets(uint32_t width, uint32_t height) {
  if (m_renderContext.deviceDrawsShadowMode2()) {
    Driver3D::CTexture2DRenderable* coords =
        m_driver->createRenderTarget2D(Driver3D::CTexture::ColorBufferFP16, width, height, "view_space_coord_tex");
    m_renderContext.viewSpaceCoordTarget = coords;
    Driver3D::CTexture2DRenderable* visibility =
        m_driver->createRenderTarget2D(Driver3D::CTexture::ColorBuffer, width, height, "vbuffer");
    m_renderContext.visibilityBuffer = visibility;
    if (!coords || !visibility) {
      showWarning("Not enough video memory for additionnal render targets");
      return false;
    }
    coords->setPointNoMipmap();
    visibility->setPointNoMipmap();
  }
  Driver3D::CRenderTargetPool& pool = m_renderContext.renderTargetPool;
  pool.setScreenSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
  // Test of the pool: the targets the show's passes take can be had.
  Driver3D::CPooledRenderTarget a(&pool, pool.allocScreenSizedRT(Driver3D::CTexture::ColorBuffer));
  Driver3D::CPooledRenderTarget b(&pool, pool.allocScreenSizedRT(Driver3D::CTexture::ColorBuffer));
  b.reset(pool.allocScreenSizedRT(Driver3D::CTexture::ColorBuffer));
  Driver3D::CPooledRenderTarget c(&pool, pool.allocScreenSizedRT(Driver3D::CTexture::DepthStencilBuffer));
  Driver3D::CPooledRenderTarget d(&pool, pool.allocPow2RT2D(Driver3D::CTexture::ColorBuffer, kPoolTestSize));
  Driver3D::CPooledRenderTarget e(&pool, pool.allocPow2RT2D(Driver3D::CTexture::ColorBuffer, kPoolTestSize));
  Driver3D::CPooledRenderTarget f(&pool, pool.allocScreenSizedRT(Driver3D::CTexture::DepthStencilBuffer));
  if (!a.get() || !b.get() || !c.get() || !d.get() || !e.get() || !f.get()) {
    showWarning("Not enough video memory for additionnal render targets");
    return false;
  }
  return true;
}

void CSceneViewer::resizeScreenTargets(uint32_t width, uint32_t height) {
  if (m_renderContext.supportsShadowMode2()) {
    for (Driver3D::CTexture* target :
         {m_renderContext.viewSpaceCoordTarget.get(), m_renderContext.visibilityBuffer.get()})
      if (auto* target2D = dynamic_cast<Driver3D::CTexture2DRenderable*>(target)) target2D->setSize(width, height);
  }
  m_renderContext.renderTargetPool.setScreenSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// Everything the context made on the driver goes before the driver does.
void CSceneViewer::releaseRenderContext() { m_renderContext.release(); }

bool CSceneViewer::checkDevice() {
  Driver3D::TWindowState state;
  m_driver->getWindowState(state);
  if (state.minimized) return false;
  const bool playerAlive = m_demoPlayer && m_demoPlayer->getRenderContext();
  if (m_toggleRequested) {
    m_config.fullscreen = !m_config.fullscreen;
    m_driver->setDisplayMode(m_config.fullscreen ? m_config.fullScreenMode : m_config.windowedMode);
    if (playerAlive) showCursor(!m_config.fullscreen);
    m_toggleRequested = false;
  } else if (!m_config.fullscreen && !state.sizing &&
             (state.width != m_windowState.width || state.height != m_windowState.height)) {
    m_config.windowedMode.width = state.width;
    m_config.windowedMode.height = state.height;
    m_driver->setDisplayMode(m_config.windowedMode);
    if (playerAlive) showCursor(!m_config.fullscreen);
  }
  m_windowState = state;
  if (!m_config.fullscreen) {
    m_config.windowedMode.x = state.x;
    m_config.windowedMode.y = state.y;
  }
  switch (m_driver->checkDevice()) {
    case Driver3D::IDriver::kDeviceOk:
      return true;
    case Driver3D::IDriver::kDeviceNeedsReset: {
      // Nothing makes the gizmo's meshes again after a reset.
      if (m_gizmo) m_gizmo->releaseMeshes();
      const Driver3D::TDisplayMode& mode = m_config.fullscreen ? m_config.fullScreenMode : m_config.windowedMode;
      resizeScreenTargets(static_cast<uint32_t>(mode.width), static_cast<uint32_t>(mode.height));
      m_driver->resetDevice();
      m_driver->getWindowState(m_windowState);
      showCursor(!m_config.fullscreen);
      return true;
    }
    default:
      return false;
  }
}

int32_t DRIVER3D_WNDPROC_CC CSceneViewer::onWindowMessage(void* window, uint32_t message, uintptr_t wparam,
                                                          intptr_t lparam) {
  auto found = windowViewers().find(window);
  if (found == windowViewers().end()) return 0;
  CSceneViewer& viewer = *found->second;
  if (message == kWmKeyDown && wparam == kVkEscape) {
    viewer.m_quitRequested = true;
    ++viewer.m_escapePresses;
    // The press is acted on: the system's record of it is spent, so that
    // the Escape watch does not take it for one of a later run.
    viewer.m_platform.wasEscapePressed();
  }
  if (message == kWmSysChar && wparam == kEnterChar && (lparam & kAltContextBit)) viewer.m_toggleRequested = true;
  return 0;
}
