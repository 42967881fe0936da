// The scene viewer: the demo program's application object. A run sets the
// program up in a fixed order (Lua state, configuration, driver, memory files,
// font, keyboard, render context), runs the demo script's `init` and `demo`,
// starts the demo player and `start`, drives the frame loop until the show
// ends, runs `release` and shuts everything down again.
//
// The viewer owns, for the whole run, the Lua state, the driver, the render
// context, the keyboard, the font, the decoded files and the demo player.
// Window-system calls go through the IViewerPlatform handed to the
// constructor, so the run works natively on a test driver as well.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/escape_watch.h"
#include "app/script_interrupt.h"
#include "app/viewer_config.h"
#include "driver3d/driver.h"
#include "engine/frustum.h"
#include "engine/scene_render_context.h"
#include "util/file_watcher.h"
#include "util/perf_graph.h"

namespace Util {
class CKeyboard;
class CLuaState;
class IKeyboardDevice;
}  // namespace Util

class CDemoPlayer;
class IViewerGizmo;
class IViewerPlatform;

class CDeviceFence;

class CSceneViewer {
 public:
  // Called once a frame after the frame's end and before present (frame
  // grabs, benchmarks); an exception it throws ends the loop like any other.
  using TFrameHook = std::function<void(CSceneViewer& viewer)>;
  // Called as each start-up phase of the run ends, with the phase's name
  // ("program", "lua", "driver", "font_keyboard", "render_context",
  // "shader_cache", "player", "script", "init", "demo", "player_start",
  // "black_frame", "start", "first_update", "first_wait"; the last two in
  // the first frame): the start-up's breakdown for benchmarks.
  using TPhaseHook = std::function<void(const char* phase)>;

  explicit CSceneViewer(IViewerPlatform& platform);
  ~CSceneViewer();
  CSceneViewer(const CSceneViewer&) = delete;
  CSceneViewer& operator=(const CSceneViewer&) = delete;

  // Configuration before the run.
  void setConfigText(const std::string& text) { m_configText = text; }
  void setIcons(void* smallIcon, void* bigIcon);
  void setTitle(const std::string& title) { m_title = title; }
  void setCaption(const std::string& caption) { m_caption = caption; }
  // decodedFiles [lower case of the name without directory] = bytes (an
  // existing entry is replaced). Called by the loading thread before the run.
  void addMemoryFile(const std::string& name, const std::vector<uint8_t>& bytes);

  // Test and program seams, before the run. A driver handed over is used
  // instead of creating one (it must be open already) and deleted at
  // shutdown; a keyboard device replaces the system keyboard (null: the
  // keyboard cannot be set up).
  void setDriver(std::unique_ptr<Driver3D::IDriver> driver);
  void setKeyboardDevice(std::unique_ptr<Util::IKeyboardDevice> device);
  void setFrameHook(TFrameHook hook) { m_frameHook = std::move(hook); }
  void setPhaseHook(TPhaseHook hook) { m_phaseHook = std::move(hook); }

  // The whole run. Returns normally after a shutdown; throws "Init error"
  // when a start-up step fails, and the script's error when the script, its
  // init () or its demo () fails (after shutting down in both cases).
  void run(void* instance, const std::string& scriptFile, bool devMode);
  // Releases everything the run created; safe to call more than once.
  void shutdown();
  void showWarning(const std::string& text);
  // A box the script shows (messageBox): while it is up the script waits for
  // the person, which no Escape watch ends.
  void showScriptBox(const std::string& caption, const std::string& text);

  // State, for the program, the Lua globals and tests.
  bool isInitialised() const { return m_initialised; }
  bool isDevMode() const { return m_devMode; }
  Driver3D::IDriver* getDriver() const { return m_driver.get(); }
  Util::CLuaState* getLuaState() const { return m_luaState.get(); }
  CDemoPlayer* getDemoPlayer() const { return m_demoPlayer.get(); }
  Engine::CSceneRenderContext& getRenderContext() { return m_renderContext; }
  const Engine::CFrustum& getFrustum() const { return m_frustum; }
  const TViewerConfig& getConfig() const { return m_config; }
  const std::string& getTitle() const { return m_title; }
  const std::string& getCaption() const { return m_caption; }
  IViewerPlatform& getPlatform() const { return m_platform; }
  const std::map<std::string, std::vector<uint8_t>>& getDecodedFiles() const { return m_decodedFiles; }
  uint64_t getFrameCount() const { return m_frames; }  // frames presented by the loop
  void requestQuit() { m_quitRequested = true; }       // as Escape does

  // The start-up steps (scene_viewer_startup.cpp, viewer_lua.cpp,
  // viewer_device.cpp), in the run's order; each returns false on failure
  // after its own message.
  bool registerLua();
  bool readConfiguration(const std::string& sceneName);
  bool createDriver();
  bool registerMemoryFiles();
  bool createFont();
  bool createKeyboard();
  bool initRenderContext();

  // Once a frame before drawing: follows the window and the device; false
  // skips the frame.
  bool checkDevice();
  // The window callback of the backend's window record.
  static int32_t DRIVER3D_WNDPROC_CC onWindowMessage(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

  // Performance graph (the Lua global startPerfGraph).
  void startPerfGraph(const std::string& file, int32_t width, int32_t height, float deltaTime, float maxValue);
  bool isPerfGraphStarted() const { return m_perfGraphWidth != 0; }
  const Util::CPerfGraph& getPerfGraph() const { return m_perfGraph; }
  void writePerfGraph();

  // Packages loaded by the Lua global require (lower-cased names).
  std::set<std::string>& getLoadedPackages() { return m_loadedPackages; }

 private:
  void runScript(const std::string& scriptFile);
  void frameLoop();
  void runText(const char* text);
  // The Escape presses the window callback has seen, after delivering the
  // window's pending key messages when asked (the script interrupt's poll).
  uint32_t pollEscape(bool deliverKeys);
  // Tells the phase hook that a start-up phase ended; true (chains with the
  // start-up steps).
  bool phaseDone(const char* phase);
  void reportLuaCollector();
  // Waits (a bounded time) until the device has carried out every command
  // sent so far.
  void waitForDevice();
  void handleKeys();
  void applyIcons();
  void showCursor(bool show);
  void loadShaderCache();
  bool createScreenTargets(uint32_t width, uint32_t height);
  void resizeScreenTargets(uint32_t width, uint32_t height);
  void logVideoMemory();
  void releaseRenderContext();
  void forgetWindow();

  IViewerPlatform& m_platform;
  bool m_devMode = false;
  void* m_smallIcon = nullptr;
  void* m_bigIcon = nullptr;
  std::string m_title;
  std::string m_caption;
  std::string m_configText;
  std::unique_ptr<CDemoPlayer> m_demoPlayer;
  void* m_instance = nullptr;
  Engine::CSceneRenderContext m_renderContext;
  Engine::CFrustum m_frustum;
  std::unique_ptr<Util::CLuaState> m_luaState;
  std::unique_ptr<Driver3D::IDriver> m_driver;
  bool m_driverCreated = false;  // made by this run (not handed over)
  Driver3D::TWindowState m_windowState;
  TViewerConfig m_config;
  Driver3D::CDrvWnd* m_window = nullptr;
  std::unique_ptr<Driver3D::IFont> m_font;
  std::unique_ptr<Util::CKeyboard> m_keyboard;
  std::unique_ptr<Util::IKeyboardDevice> m_keyboardDevice;
  bool m_keyboardDeviceGiven = false;  // setKeyboardDevice was called (null: no keyboard)
  bool m_toggleRequested = false;
  bool m_quitRequested = false;
  uint32_t m_escapePresses = 0;    // Escape key-downs seen by the window callback
  bool m_escapeBeforeBox = false;  // an Escape the system recorded before a box of the script's
  bool m_firstUpdate = false;      // the loop's first frame updates the show
  bool m_initialised = false;
  std::map<std::string, std::vector<uint8_t>> m_decodedFiles;
  Util::CFileWatch m_fileWatch;
  Util::CPerfGraph m_perfGraph;
  std::string m_perfGraphFile;
  int32_t m_perfGraphWidth = 0;
  int32_t m_perfGraphHeight = 0;
  float m_perfGraphDeltaTime = 0.0f;
  float m_perfGraphMaxValue = 0.0f;
  std::set<std::string> m_loadedPackages;
  uint32_t m_luaGcCount = 0;  // collector cycles ended at the last frame
  // The translate gizmo (none natively); nothing selects an object for it in
  // this program, so it gets no input and is not drawn: its meshes follow
  // the device.
  std::unique_ptr<IViewerGizmo> m_gizmo;
  // Stops a script still running a while after Escape.
  CScriptInterrupt m_scriptInterrupt;
  // Ends the program when a script runs on well after Escape (out of the
  // interrupt's reach); made by the run, gone before the Lua state closes.
  std::unique_ptr<CEscapeWatch> m_escapeWatch;
  TFrameHook m_frameHook;
  TPhaseHook m_phaseHook;
  uint64_t m_frames = 0;
  // Each fence holds an occlusion query: made before the show's start line,
  // so that the show makes none (the frame loop's, and waitForDevice's).
  std::vector<std::unique_ptr<CDeviceFence>> m_frameFences;
  std::unique_ptr<CDeviceFence> m_deviceFence;
};
