#include "app/scene_viewer.h"

#include <lua.hpp>

#include <stdexcept>

#include "app/demo_player.h"
#include "app/device_event_lines.h"
#include "app/device_fence.h"
#include "app/viewer_platform.h"
#include "engine/engine_classes.h"
#include "engine/engine_vertex_programs.h"
#include "fxlib/fx_startup.h"
#include "util/bitmap.h"
#include "util/file_stream.h"
#include "util/keyboard.h"
#include "util/log.h"
#include "util/memory_files.h"
#include "util/lua_gc.h"
#include "util/lua_state.h"
#include "util/path.h"
#include "util/text_case.h"
#include "util/timer.h"
#include "util/unit_test.h"

namespace {

// The frame loop's key: T resets the driver's render states while held.
constexpr uint8_t kKeyResetStates = 0x14;
// The viewer's font.
constexpr const char* kFontFace = "ARIAL";
constexpr uint32_t kFontHeight = 20;
// File watcher poll interval.
constexpr uint64_t kFileWatchIntervalMs = 1000;
// The longest wait for the device to finish the first frame.
constexpr double kDeviceWaitLimitSeconds = 2.0;
// Frames the device may be behind the frame loop, and the longest wait for
// it to catch up.
constexpr int kFramesInFlight = 1;
constexpr double kFrameWaitLimitSeconds = 1.0;
// The longest the Lua state's close may take: its finalizers are the
// script's, out of Escape's reach once the window is gone.
constexpr double kLuaCloseLimitSeconds = 10.0;
// The longest a script may run on after Escape (Lua code with hooks off,
// which the interrupt cannot stop): as long as the close may take.
constexpr double kEscapeLimitSeconds = 10.0;

double getTimeSeconds() {
  return static_cast<double>(Util::getPerfCounter()) / static_cast<double>(Util::getPerfFrequency());
}

}  // namespace

CSceneViewer::CSceneViewer(IViewerPlatform& platform) : m_platform(platform), m_gizmo(platform.createGizmo()) {}

CSceneViewer::~CSceneViewer() {
  try {
    shutdown();
  } catch (...) {  // a destructor reports nothing further
  }
  // The program's memory-file registry must not keep pointers to the bytes
  // that die with the viewer.
  for (auto it = Util::g_memoryFiles.begin(); it != Util::g_memoryFiles.end();) {
    const auto owned = m_decodedFiles.find(it->first);
    if (owned != m_decodedFiles.end() && &owned->second == it->second)
      it = Util::g_memoryFiles.erase(it);
    else
      ++it;
  }
}

void CSceneViewer::setIcons(void* smallIcon, void* bigIcon) {
  m_smallIcon = smallIcon;
  m_bigIcon = bigIcon;
}

void CSceneViewer::addMemoryFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  m_decodedFiles[Util::memoryFileKey(name)] = bytes;
}

void CSceneViewer::setDriver(std::unique_ptr<Driver3D::IDriver> driver) { m_driver = std::move(driver); }

void CSceneViewer::setKeyboardDevice(std::unique_ptr<Util::IKeyboardDevice> device) {
  m_keyboardDevice = std::move(device);
  m_keyboardDeviceGiven = true;
}

void CSceneViewer::showWarning(const std::string& text) { m_platform.showWarning(m_caption, text); }

// A key that answers the box is the box's, not an Escape to the show: the
// press the system's input recorded while the box was up is dropped, one it
// recorded before is kept for the start-up's check.
void CSceneViewer::showScriptBox(const std::string& caption, const std::string& text) {
  if (m_platform.wasEscapePressed()) m_escapeBeforeBox = true;
  {
    CScriptInterrupt::CBox box(m_scriptInterrupt);
    m_platform.showWarning(caption, text);
  }
  m_platform.wasEscapePressed();
}

// ---------------------------------------------------------------------------
// The run

void CSceneViewer::run(void* instance, const std::string& scriptFile, bool devMode) {
  Util::runUnitTests();
  m_instance = instance;
  m_devMode = devMode;
  Engine::registerEngineClasses();
  Util::initFreeImage();
  phaseDone("program");

  m_initialised = registerLua() && readConfiguration("") && phaseDone("lua") && createDriver() && phaseDone("driver") &&
                  registerMemoryFiles() && createFont() && createKeyboard() && phaseDone("font_keyboard") &&
                  initRenderContext() && phaseDone("render_context");
  if (!m_initialised) {
    shutdown();
    throw std::runtime_error("Init error");
  }
  m_scriptInterrupt.attach(m_luaState->getStatePointer(), [this](bool deliverKeys) { return pollEscape(deliverKeys); });
  void* const window = m_window ? m_window->window : nullptr;
  m_escapeWatch.reset(new CEscapeWatch(
      kEscapeLimitSeconds, [this, window] { return m_platform.isEscapeDown(window); },
      [this] { return m_scriptInterrupt.isOutOfReach(); }));
  m_scriptInterrupt.setEscapeWatch(m_escapeWatch.get());
  showCursor(!m_config.fullscreen);
  loadShaderCache();
  m_driver->rebuildShaders();
  Engine::createSharedVertexShaders(*m_driver);
  phaseDone("shader_cache");

  m_demoPlayer.reset(new CDemoPlayer);
  m_demoPlayer->setPlatform(&m_platform);
  m_demoPlayer->init(*m_luaState, m_config.aspectRatio, m_config.soundEnabled, m_renderContext);
  applyIcons();
  if (m_window) m_platform.showWindow(m_window->window, true);
  phaseDone("player");

  try {
    runScript(scriptFile);
    phaseDone("script");
    runText("init()");
    phaseDone("init");
    runText("demo()");
    phaseDone("demo");
  } catch (...) {
    shutdown();
    throw;
  }

  // The cleared black frame goes out after the player's start (its texture
  // uploads) and before the show's clock and music start: the device defers
  // work of its first present and first uses to the next present, which the
  // start-up pays for here rather than the show's second frame. A device that
  // is not ready (lost, minimised) is cleared and not presented, as the frame
  // loop would. The bloom's preparation draws before the clear, so the show's
  // first frame finds the back buffer's colour, depth and stencil as the clear
  // left them.
  for (int i = 0; i < kFramesInFlight; ++i) m_frameFences.emplace_back(new CDeviceFence(*m_driver));
  if (!m_deviceFence) m_deviceFence.reset(new CDeviceFence(*m_driver));
  const bool deviceReady = checkDevice();
  m_demoPlayer->prepareBloom();
  const uint32_t black = 0xFF000000u;
  m_driver->clear(Driver3D::IDriver::kClearColor | Driver3D::IDriver::kClearStencil | Driver3D::IDriver::kClearDepth,
                  &black, 1.0f, 0);
  m_demoPlayer->start();
  phaseDone("player_start");
  if (deviceReady) {
    m_driver->present();
    waitForDevice();
  }
  phaseDone("black_frame");
  Util::log("%s", App::kShowStartedLine);
  Util::log("=============");

  try {
    runText("start()");
    m_demoPlayer->uploadStartImages();
    {
      // The script's finalizers this collection runs are watched as a run.
      CScriptInterrupt::CRun run(m_scriptInterrupt);
      Util::setGCThreshold(*m_luaState, 0);
    }
    phaseDone("start");
    Util::log("%s", App::kFramesBeginLine);
    frameLoop();
    // The Escape that ended the show is spent: release () runs as any
    // script (a box it shows waits for the person); a further Escape stops
    // one that does not return.
    runText("release()");
  } catch (const std::exception& error) {
    if (m_driver && !m_driver->isSceneEnded()) m_driver->endScene();
    const TDemoMusic* music = getDemoMusic();
    if (m_config.soundEnabled && music && music->stopOutput) music->stopOutput();
    showWarning(error.what());
  }
  writePerfGraph();
  shutdown();
}

// Chunk names as Lua's own loaders give them: "@" and the file's name for a
// file (its errors read "demo1.demo:12: ..."), the text itself for a call
// the viewer writes ("[string "init()"]:1: ...").
void CSceneViewer::runScript(const std::string& scriptFile) {
  std::string text;
  Util::readFileToString(scriptFile, text);
  Util::CLuaStackRestorer restore(m_luaState->getStatePointer());
  CScriptInterrupt::CRun run(m_scriptInterrupt);
  m_luaState->runScript(text, "@" + scriptFile);
}

void CSceneViewer::runText(const char* text) {
  Util::CLuaStackRestorer restore(m_luaState->getStatePointer());
  CScriptInterrupt::CRun run(m_scriptInterrupt);
  m_luaState->runScript(text, std::char_traits<char>::length(text), text);
}

// In the first frame's update, an Escape the window dropped in the start-up
// (the system's record of it, once the window's own key messages are
// delivered) counts as well: the first-frame check after it is never
// reached while a tick does not return.
uint32_t CSceneViewer::pollEscape(bool deliverKeys) {
  if (deliverKeys && m_window) m_platform.deliverKeyMessages(m_window->window);
  if (deliverKeys && m_firstUpdate && m_platform.wasEscapePressed()) {
    m_quitRequested = true;
    ++m_escapePresses;
  }
  return m_escapePresses;
}

void CSceneViewer::frameLoop() {
  // At most kFramesInFlight frames in flight: a frame first waits for the
  // device to finish the frame that many before it. Left to itself the device
  // queues more (wined3d three deep), which then come in bursts and stall the
  // loop for all of them at once: frame times swing far more than the work
  // does, and what is shown lags the show's clock by the queue.
  const double start = getTimeSeconds();
  double previous = start;
  for (;;) {
    if (!m_driver->processMessages(true) || m_demoPlayer->isStopRequested()) break;
    if (!checkDevice()) {
      // A skipped frame (minimised, device lost) still ends on a close
      // request, so the show never waits for frames to resume to end.
      Driver3D::TWindowState state;
      m_driver->getWindowState(state);
      if (state.closeRequested || m_quitRequested) break;
      continue;
    }
    m_frameFences[m_frames % kFramesInFlight]->wait(kFrameWaitLimitSeconds);
    m_driver->setScissorRect(0.0f, 0.0f, 1.0f, 1.0f);
    m_driver->beginScene();
    const double now = getTimeSeconds();
    const double frameDelta = now - previous;
    previous = getTimeSeconds();
    {
      // Escape seen by this iteration's message pump ends the loop after
      // this frame: a tick that does not return is stopped in the meantime.
      CScriptInterrupt::CRun run(m_scriptInterrupt, m_quitRequested);
      m_firstUpdate = m_frames == 0;
      m_demoPlayer->update(previous - start);
      m_firstUpdate = false;
    }
    m_driver->endScene();
    // The device defers the first frame's work (its first use of each
    // shader and target); the frame is done only once that work is, so the
    // start-up pays for it rather than the show's next frame.
    if (m_frames == 0) {
      phaseDone("first_update");
      waitForDevice();
      phaseDone("first_wait");
    }
    if (m_frameHook) m_frameHook(*this);
    m_driver->present();
    m_frameFences[m_frames % kFramesInFlight]->mark();
    ++m_frames;
    reportLuaCollector();
    handleKeys();
    // An Escape pressed while the show started ends it at its first frame,
    // however it came: a window not yet shown or not yet in front drops the
    // key, which the system's input still recorded.
    if (m_frames == 1 && (m_platform.wasEscapePressed() || m_escapeBeforeBox)) m_quitRequested = true;
    if (m_windowState.closeRequested || m_quitRequested) break;
    m_fileWatch.update(kFileWatchIntervalMs);
    if (m_perfGraphWidth != 0)
      m_perfGraph.addSample(static_cast<float>(frameDelta * 1000.0), static_cast<float>(frameDelta));
  }
}

bool CSceneViewer::phaseDone(const char* phase) {
  if (m_phaseHook) m_phaseHook(phase);
  return true;
}

void CSceneViewer::waitForDevice() {
  if (!m_deviceFence) m_deviceFence.reset(new CDeviceFence(*m_driver));
  m_deviceFence->mark();
  m_deviceFence->wait(kDeviceWaitLimitSeconds);
}

void CSceneViewer::reportLuaCollector() {
  lua_State* L = m_luaState->getStatePointer();
  // A line when collector cycles ended since the last frame: the number of
  // the last, the kilobytes in use now and those at which the next starts.
  const uint32_t cycles = Util::getGCCycleCount(L);
  if (cycles == m_luaGcCount) return;
  m_luaGcCount = cycles;
  Util::log("*** Lua GC triggered !!! (#%u), %d kb / %d kb", cycles, Util::getGCCount(L), Util::getGCThreshold(L));
}

void CSceneViewer::handleKeys() {
  if (!m_keyboard) return;
  m_keyboard->update();
  if (m_keyboard->isKeyDown(kKeyResetStates)) m_driver->resetRenderStates();
}

void CSceneViewer::applyIcons() {
  if (m_window && m_window->window) m_platform.setWindowIcons(m_window->window, m_smallIcon, m_bigIcon);
}

void CSceneViewer::showCursor(bool show) { m_platform.showCursor(show); }

void CSceneViewer::loadShaderCache() {
  const char* file = m_renderContext.shaderModel == 1 ? "shader_cache_2_0.bin" : "shader_cache_1_4.bin";
  try {
    Util::CFileStream stream;
    stream.open(file, false);
    m_driver->serializeShaderCache(stream);
  } catch (const std::exception& error) {
    Util::log("Shader cache not %s : %s", "loaded", error.what());
  }
}

// ---------------------------------------------------------------------------
// Start-up steps of this file

bool CSceneViewer::registerMemoryFiles() {
  for (const auto& entry : m_decodedFiles) {
    Util::log("Memory file = %s, size = %u bytes", entry.first.c_str(), static_cast<unsigned>(entry.second.size()));
    Util::registerMemoryFile(entry.first, &entry.second);
    m_driver->registerMemoryFile(entry.first, &entry.second);
  }
  return true;
}

bool CSceneViewer::createFont() {
  m_font.reset(m_driver->createFont(kFontFace, kFontHeight, 0));
  return true;
}

bool CSceneViewer::createKeyboard() {
  m_keyboard.reset(new Util::CKeyboard);
  const bool ok = m_keyboardDeviceGiven ? m_keyboard->init(std::move(m_keyboardDevice))
                                        : m_keyboard->init(m_instance, m_window ? m_window->window : nullptr);
  if (ok) return true;
  showWarning("Couldn't init keyboard");
  m_keyboard->release();
  m_keyboard.reset();
  return false;
}

// ---------------------------------------------------------------------------
// Performance graph

void CSceneViewer::startPerfGraph(const std::string& file, int32_t width, int32_t height, float deltaTime,
                                  float maxValue) {
  m_perfGraphFile = file;
  m_perfGraphWidth = width;
  m_perfGraphHeight = height;
  m_perfGraphDeltaTime = deltaTime;
  m_perfGraphMaxValue = maxValue;
  m_perfGraph.clear();
}

void CSceneViewer::writePerfGraph() {
  if (m_perfGraphWidth == 0) return;
  try {
    Util::CBitmap bitmap;
    m_perfGraph.renderToBitmap(bitmap, m_perfGraphWidth, m_perfGraphHeight, m_perfGraphDeltaTime, m_perfGraphMaxValue,
                               Util::CRGBA(255, 255, 255, 255));
    bitmap.saveBMP(m_perfGraphFile);
  } catch (const std::exception& error) {
    // The run goes on, but nobody should wonder where the graph went.
    Util::log("Performance graph not written to %s : %s", m_perfGraphFile.c_str(), error.what());
  }
}

// ---------------------------------------------------------------------------
// Shutdown

void CSceneViewer::shutdown() {
  if (m_luaState && m_luaState->getStatePointer())
    Util::log("*** Lua used memory : %d kb", Util::getGCCount(m_luaState->getStatePointer()));
  m_perfGraph.clear();
  m_perfGraphFile.clear();
  m_perfGraphWidth = m_perfGraphHeight = 0;
  m_perfGraphDeltaTime = m_perfGraphMaxValue = 0.0f;
  m_devMode = false;
  m_quitRequested = false;
  m_escapeBeforeBox = false;

  m_demoPlayer.reset();
  m_frameFences.clear();
  m_deviceFence.reset();
  if (m_driver) {
    Engine::releaseFXDriverResources();
    if (m_gizmo) m_gizmo->releaseMeshes();
  }
  releaseRenderContext();
  if (m_window) {
    m_platform.showWindow(m_window->window, false);
    forgetWindow();
    m_window = nullptr;
  }
  if (m_keyboard) {
    m_keyboard->release();
    m_keyboard.reset();
  }
  m_font.reset();
  // The watch's thread asks the interrupt about the state: it goes first.
  m_scriptInterrupt.setEscapeWatch(nullptr);
  m_escapeWatch.reset();
  m_scriptInterrupt.detach();
  if (m_luaState) {
    m_luaState->closeWithin(kLuaCloseLimitSeconds);
    m_luaState.reset();
  }
  m_driver.reset();  // its destructor closes it; the backend library stays loaded
  m_driverCreated = false;
  logVideoMemory();
}
