// The driver object on the real device under Wine: open in its modes, the
// mode and multisample lists, clear and present with pixels read back, mode
// changes, loss and reset through a forwarding device, close and its leak
// report, the window and its messages, fonts and occlusion queries.
#include "backend_dx9/tests/backend_fixture.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "driver3d/shader.h"
#include "driver3d/texture_kinds.h"
#include "hlsl/hlsl_compiler.h"
#include "util/bitmap.h"
#include "util/platform.h"

extern "C" {
Driver3D::IDriver* createDX9DriverImpl();
void deleteDX9DriverImpl(Driver3D::IDriver* driver);
}

using namespace BackendTest;
using namespace Driver3D;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void testOpenClearAndModes() {
  CPlenorix driver;
  if (!check(openDriver(driver, windowedMode(1024, 768)), "open windowed 1024x768")) return;
  check(driver.getBackBufferWidth() == 1024 && driver.getBackBufferHeight() == 768, "back buffer 1024x768");
  check(driver.getWindow()->device == lastDevice() && driver.getWindow()->window,
        "window record holds device and window");
  check(driver.getFrameCount() == 0, "frame counter 0 after open");
  check(driver.getNumTextureStages() == 8 && driver.getCaps().textureStages == 8, "8 texture stages");
  check(driver.getMaxClipPlanes() == 6, "clip planes clamped to 6");
  check(driver.getCaps().renderTargets == 4 && driver.getCaps().psMajor == 3, "caps: 4 targets, ps 3");
  check(driver.getCaps().renderable[0] && driver.getCaps().renderable[6] && driver.getCaps().reserved == 1,
        "renderable bytes");

  const uint32_t color = 0xFF336699;
  driver.beginScene();
  check(!driver.isSceneEnded(), "scene open after beginScene");
  driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &color, 1.0f, 0);
  driver.endScene();
  check(driver.isSceneEnded(), "scene ended after endScene");
  CFrame frame(lastDevice()->real);
  check(frame.count(color) == size_t(1024) * 768, "clear colour everywhere, read back: " + hex(frame.at(5, 5)));
  driver.present();
  driver.present();
  check(driver.getFrameCount() == 2, "frame counter counts presents");

  // Depth or stencil only: the colour pointer is never read.
  driver.clear(IDriver::kClearDepth, nullptr, 1.0f, 0);
  driver.clear(IDriver::kClearStencil, nullptr, 1.0f, 0);
  check(CFrame(lastDevice()->real).at(7, 7) == (color & 0xFFFFFF), "clear of depth or stencil with null colour");

  // Mode lists on this adapter: one full-screen mode per listed format.
  std::vector<TDisplayMode> modes;
  driver.getDisplayModes(modes);
  bool listed32 = false, listed16 = false;
  for (const TDisplayMode& m : modes) {
    listed32 |= m.bitsPerPixel == 32 && m.width == 1024 && m.height == 768 && m.fullscreen;
    listed16 |= m.bitsPerPixel == 16 && m.width == 1024 && m.height == 768 && m.fullscreen;
  }
  check(modes.size() == 2 && listed32 && listed16, "display modes: 1024x768 at 32 and 16 bits");
  modes.assign(3, TDisplayMode());
  driver.getDisplayModesA8R8G8B8(modes);
  check(modes.empty(), "no A8R8G8B8 modes (list cleared)");
  std::vector<uint32_t> types(1, 99);
  driver.getMultisampleTypes(windowedMode(640, 480), types);
  check(std::count(types.begin(), types.end(), 0u) == 1 && std::count(types.begin(), types.end(), 4u) == 1 &&
            !std::count(types.begin(), types.end(), 1u) && !std::count(types.begin(), types.end(), 16u) &&
            !std::count(types.begin(), types.end(), 99u),
        "multisample types list 0 and 4, never 1 or 16");

  // setDisplayMode: reset needed, then reset, then fine.
  driver.setDisplayMode(windowedMode(640, 480));
  check(driver.checkDevice() == IDriver::kDeviceNeedsReset, "checkDevice 2 after setDisplayMode");
  driver.resetDevice();
  check(driver.checkDevice() == IDriver::kDeviceOk, "checkDevice 0 after resetDevice");
  check(driver.getBackBufferWidth() == 640 && driver.getBackBufferHeight() == 480, "back buffer 640x480 after reset");
  driver.clear(IDriver::kClearColor, &color, 1.0f, 0);
  check(CFrame(lastDevice()->real).count(color) == size_t(640) * 480, "clear after the mode change");

  driver.close();
  check(driver.getWindow()->device == nullptr && driver.getWindow()->window == nullptr,
        "close forgets device and window");
  driver.close();
  check(true, "close twice");
}

// Full screen at the screen size, then back to a window: the window moves to
// the windowed mode's rectangle after the reset; close switches back first.
void testFullScreen() {
  CPlenorix driver;
  TDisplayMode full = windowedMode(1024, 768);
  full.fullscreen = true;
  if (!check(openDriver(driver, full, true), "open full screen 1024x768")) return;
  const uint32_t color = 0xFF102030;
  driver.clear(IDriver::kClearColor, &color, 1.0f, 0);
  check(CFrame(lastDevice()->real).count(color) == size_t(1024) * 768, "full screen clear read back");
  TWindowState state;
  driver.getWindowState(state);
  check(state.x == 0 && state.y == 0 && state.width == 1024 && state.height == 768, "full-screen window state");
  TDisplayMode windowed = windowedMode(320, 200);
  windowed.x = 40;
  windowed.y = 50;
  driver.setDisplayMode(windowed);
  check(driver.checkDevice() == IDriver::kDeviceNeedsReset, "full screen to window: reset needed");
  driver.resetDevice();
  check(driver.checkDevice() == IDriver::kDeviceOk && !driver.isFullscreen(), "windowed after the reset");
  RECT client;
  GetClientRect(static_cast<HWND>(driver.getWindow()->window), &client);
  POINT corner = {0, 0};
  ClientToScreen(static_cast<HWND>(driver.getWindow()->window), &corner);
  check(client.right == 320 && client.bottom == 200 && corner.x == 40 && corner.y == 50,
        "window moved to the mode's rectangle: " + std::to_string(corner.x) + "," + std::to_string(corner.y) + " " +
            std::to_string(client.right) + "x" + std::to_string(client.bottom));
  driver.setDisplayMode(full);
  driver.resetDevice();
  check(driver.isFullscreen() && driver.checkDevice() == IDriver::kDeviceOk, "full screen again");
  driver.close();
  check(driver.getWindow()->device == nullptr, "close from full screen");
}

// The program hides its window before it closes the driver: a full-screen
// device then loses the activation and is lost, and a lost device cannot be
// reset. Closing it is still clean: released as it is, no error.
void testCloseOfAHiddenFullScreenDriver() {
  CPlenorix driver;
  TDisplayMode full = windowedMode(1024, 768);
  full.fullscreen = true;
  if (!check(openDriver(driver, full, true), "open full screen, shown")) return;
  const uint32_t color = 0xFF405060;
  driver.beginScene();
  driver.clear(IDriver::kClearColor, &color, 1.0f, 0);
  driver.endScene();
  driver.present();
  ShowWindow(static_cast<HWND>(driver.getWindow()->window), SW_HIDE);
  IDirect3DDevice9* real = lastDevice()->real;
  real->AddRef();
  std::string error, report;
  {
    CStderrCapture capture;
    try {
      driver.close();
    } catch (const std::exception& e) {
      error = e.what();
    }
    report = capture.text();
  }
  check(error.empty() && contains(report, "Num occlusion query Rsc Left = 0"),
        "a hidden full-screen driver closes without an error: " + error);
  check(real->Release() == 0 && !driver.getWindow()->device && !driver.getWindow()->window,
        "its device is freed and its window destroyed");
}

// Leaving full screen fails at close: the error reaches the caller, and the
// driver is closed all the same (window gone, device freed); the export that
// deletes a driver frees it even then.
void testFailedCloseFromFullScreen() {
  TDisplayMode full = windowedMode(1024, 768);
  full.fullscreen = true;
  CPlenorix* driver = new CPlenorix;
  if (!check(openDriver(*driver, full), "open full screen")) {
    delete driver;
    return;
  }
  HWND window = static_cast<HWND>(driver->getWindow()->window);
  IDirect3DDevice9* real = lastDevice()->real;
  real->AddRef();
  lastDevice()->forcedResetResult = D3DERR_INVALIDCALL;
  std::string error, report;
  {
    CStderrCapture capture;
    try {
      driver->close();
    } catch (const std::exception& e) {
      error = e.what();
    }
    report = capture.text();
  }
  check(error == "Couldn't reset the D3D device", "a failed switch back to a window throws: " + error);
  check(!IsWindow(window) && !driver->getWindow()->window && !driver->getWindow()->device &&
            contains(report, "Num occlusion query Rsc Left = 0"),
        "the driver is closed all the same: window destroyed, leak report written");
  check(real->Release() == 0, "the device is freed");
  driver->close();
  check(true, "a second close does nothing");

  if (!openDriver(*driver, full)) return;
  lastDevice()->forcedResetResult = D3DERR_INVALIDCALL;
  Util::CObsPtr<IDriver> watch(driver);
  error.clear();
  {
    CStderrCapture quiet;
    try {
      deleteDX9DriverImpl(driver);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  check(error == "Couldn't reset the D3D device" && !watch.get(), "the export deletes the driver and reports");
}

void testMultisample() {
  const uint32_t color = 0xFF20C040;
  struct TCase {
    uint32_t asked, expected;
  } cases[] = {{4, 4}, {2, 0}, {16, 4}, {1, 0}};
  for (const TCase& c : cases) {
    CPlenorix driver;
    const std::string what = "multisample " + std::to_string(c.asked);
    if (!check(openDriver(driver, windowedMode(320, 240, c.asked)), "open with " + what)) continue;
    check(driver.getDisplayMode().multisample == c.expected,
          what + " opens with " + std::to_string(driver.getDisplayMode().multisample));
    driver.clear(IDriver::kClearColor, &color, 1.0f, 0);
    check(CFrame(lastDevice()->real).count(color) == size_t(320) * 240, what + ": clear read back");
  }
}

void testLeakReport() {
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(200, 150))) return;
  IVertexBuffer* kept = driver.createVertexBuffer(kVertexFormat, 4, IDriver::kUsageManaged);
  const uint32_t id = static_cast<CDX9VertexBuffer*>(kept)->getId();
  std::string report;
  {
    CStderrCapture capture;
    driver.close();
    report = capture.text();
  }
  check(contains(report, "Num vertex_buffer   Rsc Left = 1\n") &&
            contains(report, "VB " + std::to_string(id) + " was not freed"),
        "a buffer left alive is reported with its identifier");
  delete kept;

  CPlenorix clean;
  if (!openDriver(clean, windowedMode(200, 150))) return;
  IFont* font = clean.createFont("ARIAL", 20, 0);
  IOcclusionQuery* query = clean.createOcclusionQuery();
  IIndexBuffer* ib = clean.createIndexBuffer(6, IDriver::kUsageDynamicDefault);
  delete ib;
  delete font;
  clean.deleteOcclusionQuery(query);
  {
    CStderrCapture capture;
    clean.close();
    report = capture.text();
  }
  static const char* const kLines[] = {"Num tex Rsc Left = 0\n",
                                       "Num tex_drv_info    Rsc Left = 0\n",
                                       "Num vertex_shader   Rsc Left = 0\n",
                                       "Num pixel_shader    Rsc Left = 0\n",
                                       "Num shared_vertex_shader   Rsc Left = 0\n",
                                       "Num shared_pixel_shader    Rsc Left = 0\n",
                                       "Num vertex_buffer   Rsc Left = 0\n",
                                       "Num index_buffer    Rsc Left = 0\n",
                                       "Num font\t\t     Rsc Left = 0\n",
                                       "Num occlusion query Rsc Left = 0\n"};
  size_t at = 0;
  bool inOrder = true;
  for (const char* line : kLines) {
    const size_t found = report.find(line, at);
    inOrder &= found != std::string::npos;
    if (found != std::string::npos) at = found;
  }
  check(inOrder, "clean close reports zero for every kind, in order");
}

// Close leaves the program's buffers without device objects: nothing of the
// closed device stays alive, so the device itself is freed.
void testCloseFreesTheDevice() {
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(64, 64))) return;
  IVertexBuffer* managed = driver.createVertexBuffer(kVertexFormat, 4, IDriver::kUsageManaged);
  IVertexBuffer* dynamic = driver.createVertexBuffer(kVertexFormat, 4, IDriver::kUsageDynamicDefault);
  IVertexBuffer* streamed = driver.createVertexBuffer(kVertexFormat, 0, IDriver::kUsageStreamed);
  IIndexBuffer* indices = driver.createIndexBuffer(6, IDriver::kUsageDynamicDefault);
  IFont* font = driver.createFont("ARIAL", 12, 0);
  IOcclusionQuery* query = driver.createOcclusionQuery();
  Util::CSmartPtr<CTexture2DRenderable> target = driver.createRenderTarget2D(CTexture::ColorBuffer, 16, 16, "rt");
  Util::CSmartPtr<CTexture2DBitmap> texture = new CTexture2DBitmap;
  texture->bitmap.create(4, 4, Util::CBitmap::FORMAT_RGBA);
  driver.uploadTexture(texture.get());
  IDirect3DDevice9* real = lastDevice()->real;
  real->AddRef();
  {
    CStderrCapture quiet;
    driver.close();
  }
  check(real->Release() == 0, "close frees the device while the program still holds its objects");
  delete managed;
  delete dynamic;
  delete streamed;
  delete indices;
  delete font;
  driver.deleteOcclusionQuery(query);
}

// Operations that need a device, on a driver that has none (never opened,
// or closed): nothing is made and nothing crashes; the objects get their
// device resources once the driver is open.
void testWithoutDevice() {
  const char* const kVertex = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
  const char* const kPixel = "ps_1_1\nmov r0, c0\n";
  CPlenorix driver;
  driver.createDirect3D();
  for (int round = 0; round < 2; ++round) {
    const std::string when = round == 0 ? "before open: " : "after close: ";
    Util::CSmartPtr<CTexture2DBitmap> texture = new CTexture2DBitmap;
    texture->bitmap.create(4, 4, Util::CBitmap::FORMAT_RGBA);
    CVertexShader vertex(kVertex);
    Util::CSmartPtr<CPixelShader> pixel = new CPixelShader(kPixel);
    driver.uploadTexture(texture.get());
    driver.createVertexShader(&vertex);
    driver.setVertexShader(&vertex);
    driver.createPixelShader(pixel.get());
    driver.rebuildShaders();
    check(!texture->driverInfo && !vertex.driverInfo && !pixel->driverInfo, when + "no device objects are made");
    CRenderTargets targets;
    targets.color[0] = texture.get();
    driver.setRenderTargets(targets);
    driver.setRenderTarget(nullptr, nullptr, 0);
    const TRect rect = {0, 0, 4, 4};
    driver.copyRenderTargetRects(texture.get(), nullptr, 1, &rect, &rect, 0, 0);
    Util::CBitmap grabbed;
    check(!driver.grabBackBuffer(grabbed) && !driver.createRenderTarget2D(CTexture::ColorBuffer, 8, 8, "rt") &&
              !driver.createFont("ARIAL", 12, 0) && !driver.createOcclusionQuery(),
          when + "targets, copies, grabs, fonts and queries answer as failed");
    if (round == 0) {
      if (!check(openDriver(driver, windowedMode(64, 64)), "open")) return;
      driver.uploadTexture(texture.get());
      driver.createVertexShader(&vertex);
      driver.createPixelShader(pixel.get());
      check(texture->driverInfo && vertex.driverInfo && pixel->driverInfo, "after open the objects get them");
      driver.close();
    }
  }
}

void testUnopenedAndExports() {
  {
    CPlenorix driver;  // never opened, no Direct3D
    check(driver.checkDevice() == IDriver::kDeviceLost, "unopened driver: no device");
  }
  check(true, "delete an unopened driver");
  IDriver* exported = createDX9DriverImpl();
  check(exported != nullptr && exported->getFrameCount() == 0, "the export builds a driver");
  std::vector<TDisplayMode> modes;
  exported->getDisplayModes(modes);
  check(!modes.empty(), "an unopened driver lists modes");
  deleteDX9DriverImpl(exported);
  check(true, "the export deletes an unopened driver");
}

// Window messages go through the window procedure: close box, size codes,
// the program's callback, activation, the quit message.
int32_t DRIVER3D_WNDPROC_CC swallowSize(void*, uint32_t message, uintptr_t, intptr_t) {
  return message == WM_SIZE ? 1 : 0;
}

void testWindowMessages() {
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(200, 150), true)) return;
  HWND window = static_cast<HWND>(driver.getWindow()->window);
  TWindowState state;
  driver.getWindowState(state);
  check(state.maximized && !state.minimized && !state.closeRequested, "state after open");

  SendMessageA(window, WM_CLOSE, 0, 0);
  driver.getWindowState(state);
  check(state.closeRequested && IsWindow(window), "close box: closeRequested, window stays");

  SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0);
  driver.getWindowState(state);
  check(state.minimized && !state.maximized, "minimise");
  SendMessageA(window, WM_SIZE, SIZE_RESTORED, 0);
  driver.getWindowState(state);
  check(!state.minimized && !state.maximized, "restore after minimise");
  SendMessageA(window, WM_SIZE, SIZE_MAXIMIZED, 0);
  SendMessageA(window, WM_SIZE, SIZE_RESTORED, 0);
  driver.getWindowState(state);
  check(!state.maximized && !state.minimized, "restore after maximise");
  SendMessageA(window, WM_ENTERSIZEMOVE, 0, 0);
  driver.getWindowState(state);
  check(state.sizing, "sizing while moving");
  SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);

  driver.getWindow()->callback = &swallowSize;
  SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0);
  driver.getWindowState(state);
  check(!state.minimized, "a callback answering nonzero stops processing");
  driver.getWindow()->callback = nullptr;

  CForwardingDevice* device = lastDevice();
  device->resetCounts();
  SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
  const int deactivated = device->count("SetRenderState");
  SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
  check(deactivated > 20 && device->count("SetRenderState") == 2 * deactivated,
        "activation and deactivation both reset the render states");

  PostQuitMessage(0);
  check(!driver.processMessages(false), "quit message: processMessages false");
  check(driver.processMessages(false), "then true with an empty queue");

  // Messages still queued for the window when the driver closes never reach
  // it: the window and its link to the driver are gone.
  PostMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
  driver.close();
  check(!IsWindow(window), "close destroys the window");
  check(driver.processMessages(false), "late messages after close are harmless");
  driver.getWindowState(state);
  check(!state.closeRequested, "closeRequested cleared by close");
}

// An inactive window's pump waits instead of spinning, until the window is
// active again, a close is requested or the quit message comes; any other
// message is handled and the wait goes on. The activation message's high word
// is the minimised flag, not part of the activation.
struct TLatePost {
  HWND window;
  DWORD thread;  // gets the quit message
  UINT message;
  WPARAM wparam;
  HANDLE returned;  // set once processMessages has returned
};
DWORD WINAPI postLate(void* param) {
  const TLatePost& late = *static_cast<TLatePost*>(param);
  Sleep(300);
  if (late.message == WM_QUIT)
    PostThreadMessageA(late.thread, WM_QUIT, 0, 0);
  else
    PostMessageA(late.window, late.message, late.wparam, 0);
  // A pump that waits on is let go by the activation 1.5 s later rather than
  // hanging the test.
  if (WaitForSingleObject(late.returned, 1500) == WAIT_TIMEOUT) PostMessageA(late.window, WM_ACTIVATE, WA_ACTIVE, 0);
  return 0;
}

void testInactiveWindowWaits() {
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(200, 150), true)) return;
  HWND window = static_cast<HWND>(driver.getWindow()->window);
  // The messages of the window's first showing come in first.
  for (int i = 0; i < 30; ++i) {
    driver.processMessages(false);
    Sleep(10);
  }
  enum EWait { kNoWait, kUntilLate, kPastLate };  // < 150 ms; 250-1000 ms; 1500 ms and more
  struct TCase {
    const char* name;
    WPARAM activation;
    UINT late;  // posted 300 ms later from another thread
    WPARAM lateWparam;
    EWait wait;
    bool result;
    bool closeRequested;
  };
  const TCase cases[] = {
      {"inactive and minimised, then activated", MAKEWPARAM(WA_INACTIVE, 1), WM_ACTIVATE, WA_ACTIVE, kUntilLate, true,
       false},
      {"inactive, then activated", WA_INACTIVE, WM_ACTIVATE, WA_CLICKACTIVE, kUntilLate, true, false},
      {"inactive, another message", MAKEWPARAM(WA_INACTIVE, 1), WM_NULL, 0, kPastLate, true, false},
      {"active and minimised", MAKEWPARAM(WA_ACTIVE, 1), WM_NULL, 0, kNoWait, true, false},
      {"clicked active", WA_CLICKACTIVE, WM_NULL, 0, kNoWait, true, false},
      {"quit while waiting", MAKEWPARAM(WA_INACTIVE, 1), WM_QUIT, 0, kUntilLate, false, false},
      {"close request while waiting", MAKEWPARAM(WA_INACTIVE, 1), WM_CLOSE, 0, kUntilLate, true, true},
  };
  for (const TCase& c : cases) {
    SendMessageA(window, WM_ACTIVATE, c.activation, 0);
    while (!driver.processMessages(false)) {  // an empty queue, a quit message left over taken
    }
    TLatePost late = {window, GetCurrentThreadId(), c.late, c.lateWparam, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE poster = CreateThread(nullptr, 0, &postLate, &late, 0, nullptr);
    const DWORD start = GetTickCount();
    const bool result = driver.processMessages(true);
    const DWORD took = GetTickCount() - start;
    SetEvent(late.returned);
    WaitForSingleObject(poster, INFINITE);
    CloseHandle(poster);
    CloseHandle(late.returned);
    while (!driver.processMessages(false)) {
    }
    TWindowState state;
    driver.getWindowState(state);
    const bool timed = c.wait == kNoWait      ? took < 150
                       : c.wait == kUntilLate ? took >= 250 && took < 1000
                                              : took >= 1500 && took < 4000;
    static const char* const kWaits[] = {"does not wait", "waits for the late message", "waits past the late message"};
    check(timed && result == c.result && state.closeRequested == c.closeRequested,
          std::string(c.name) + ": " + kWaits[c.wait] + " (" + std::to_string(took) + " ms)");
  }
  SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
}

// Pre-transformed quad drawn into the back buffer.
IVertexBuffer* makeQuad(IDriver& driver, float x0, float y0, float x1, float y1, uint32_t color,
                        uint32_t usage = IDriver::kUsageManaged) {
  IVertexBuffer* vb = driver.createVertexBuffer(kVertexFormat, 4, usage);
  writeStrip(static_cast<TVertex*>(vb->lock(0)), x0, y0, x1, y1, 0.5f, color);
  vb->unlock();
  return vb;
}

void testFontAndQueries() {
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(256, 128))) return;
  const uint32_t black = 0xFF000000;
  IFont* font = driver.createFont("ARIAL", 20, 0);
  if (check(font != nullptr, "font made")) {
    driver.beginScene();
    driver.clear(IDriver::kClearColor, &black, 1.0f, 0);
    font->drawText(0.25f, 0.25f, "Morvane", 0xFFFFFFFF);
    driver.endScene();
    CFrame frame(lastDevice()->real);
    const size_t inside = 192 * 32 - frame.countIn(64, 32, 256, 64, 0);
    const size_t outside = size_t(256) * 128 - frame.count(0) - inside;
    check(inside > 20 && outside == 0, "text drawn at its corner: " + std::to_string(inside) + " lit pixels, " +
                                           std::to_string(outside) + " elsewhere");
  }
  IFont* italic = driver.createFont("ARIAL", 20, 1);
  check(italic != nullptr, "italic font made");

  IOcclusionQuery* query = driver.createOcclusionQuery();
  driver.deleteOcclusionQuery(nullptr);  // does nothing
  check(query != nullptr, "occlusion query made");
  IVertexBuffer* quad = makeQuad(driver, 10, 10, 30, 20, 0xFFFF0000);
  const CRenderStates states = flatStates();
  auto drawCounted = [&]() {
    driver.beginScene();
    driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &black, 1.0f, 0);
    driver.setRenderStates(states);
    driver.setVertexBuffer(quad);
    query->begin();
    driver.drawTriangleStrip(0, 2);
    query->end();
    driver.endScene();
    driver.present();
    uint32_t status = IOcclusionQuery::kNotReady;
    for (int i = 0; i < 2000 && status == IOcclusionQuery::kNotReady; ++i) {
      status = query->getStatus();
      if (status == IOcclusionQuery::kNotReady) Sleep(1);
    }
    return status;
  };
  check(query->getStatus() == IOcclusionQuery::kNotReady && query->getPixelCount() == 0,
        "a query never issued is not ready and counts nothing");
  uint32_t status = drawCounted();
  check(status == IOcclusionQuery::kSomePixels && query->getPixelCount() == 200,
        "query counts the quad's 200 pixels: " + std::to_string(query->getPixelCount()));
  check(query->getStatus() == IOcclusionQuery::kSomePixels, "status asked again stays");

  // Loss between begin and end: no end issued, status 1, count 0.
  CForwardingDevice* device = lastDevice();
  query->begin();
  device->forcedCooperativeLevel = D3DERR_DEVICELOST;
  check(driver.checkDevice() == IDriver::kDeviceLost, "lost");
  device->forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
  driver.resetDevice();
  device->forcedCooperativeLevel = S_OK;
  query->end();
  check(query->getStatus() == IOcclusionQuery::kNoPixel && query->getPixelCount() == 0,
        "query lost between begin and end reports no pixel");
  quad->testAndClearLost(true);
  status = drawCounted();
  check(status == IOcclusionQuery::kSomePixels && query->getPixelCount() == 200, "query counts again after the reset");
  CFrame frame(lastDevice()->real);
  check(frame.count(0xFF0000) == 200, "quad drawn after the reset");

  // Close keeps the program's objects: deleting them afterwards is safe.
  delete quad;
  driver.close();
  query->begin();
  query->end();
  check(query->getPixelCount() == 0, "a query without device after close counts nothing");
  driver.deleteOcclusionQuery(query);
  delete font;
  delete italic;
  check(CDX9Font::liveCount() == 0 && CDX9OcclusionQuery::liveCount() == 0,
        "fonts and queries deleted after close, once");
}

// Loss, then reset needed: the release and re-creation of exactly the listed
// objects, in order, and a driver that still draws.
void testLossAndReset() {
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(128, 128))) return;
  CForwardingDevice* device = lastDevice();
  IVertexBuffer* dynamicVB = makeQuad(driver, 0, 0, 64, 64, 0xFF00FF00, IDriver::kUsageDynamicDefault);
  IVertexBuffer* managedVB = makeQuad(driver, 64, 64, 128, 128, 0xFF0000FF, IDriver::kUsageManaged);
  IIndexBuffer* dynamicIB = driver.createIndexBuffer(6, IDriver::kUsageDynamicDefault);
  IFont* font = driver.createFont("ARIAL", 12, 0);
  IOcclusionQuery* query = driver.createOcclusionQuery();
  dynamicVB->testAndClearLost(true);
  managedVB->testAndClearLost(true);
  dynamicIB->testAndClearLost(true);
  driver.setRenderStates(flatStates());
  driver.setVertexBuffer(dynamicVB);
  driver.drawTriangleStrip(0, 2);

  device->resetCounts();
  device->tracing = true;
  device->forcedCooperativeLevel = D3DERR_DEVICELOST;
  check(driver.checkDevice() == IDriver::kDeviceLost, "checkDevice 1 while lost");
  check(driver.checkDevice() == IDriver::kDeviceLost, "and again (releasing twice is harmless)");
  // A loss lasts many frames: its objects are released once.
  const int unbound = device->count("SetTexture");
  for (int i = 0; i < 100; ++i) driver.checkDevice();
  check(unbound >= 16 && device->count("SetTexture") == unbound,
        "released once over many checks (" + std::to_string(device->count("SetTexture")) + " sampler unbindings)");
  check(dynamicVB->testAndClearLost(false) && dynamicIB->testAndClearLost(false) && !managedVB->testAndClearLost(false),
        "usage-1 buffers report the loss, managed ones do not");
  check(device->count("Reset") == 0, "no reset while lost");
  device->forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
  check(driver.checkDevice() == IDriver::kDeviceNeedsReset, "checkDevice 2 when the device asks for a reset");
  driver.resetDevice();
  device->forcedCooperativeLevel = S_OK;
  device->tracing = false;
  const std::vector<std::string> trace = device->traceNames();
  const auto resetAt = std::find(trace.begin(), trace.end(), "Reset");
  check(resetAt != trace.end() && std::count(trace.begin(), trace.end(), "Reset") == 1, "one Reset");
  auto countBefore = [&](const char* name) { return std::count(trace.begin(), resetAt, name); };
  auto countAfter = [&](const char* name) { return std::count(resetAt, trace.end(), name); };
  check(countBefore("SetTexture") >= 16 && countBefore("SetVertexShader") >= 1 && countBefore("SetPixelShader") >= 1,
        "samplers and shaders released before the reset");
  check(countBefore("CreateVertexBuffer") == 0 && countBefore("CreateIndexBuffer") == 0 &&
            countBefore("CreateQuery") == 0,
        "nothing created before the reset");
  check(countAfter("CreateVertexBuffer") == 1,
        "the usage-1 vertex buffer re-created (" + std::to_string(countAfter("CreateVertexBuffer")) + ")");
  check(countAfter("CreateIndexBuffer") == 2, "the usage-1 index buffer and the quad index buffer re-created");
  // The occlusion query, and the event query the redraw of the way drawn before waits on.
  check(countAfter("CreateQuery") == 2 && countAfter("DrawPrimitive") == 1,
        "the occlusion query re-created, the way drawn before drawn again");
  check(countAfter("GetRenderTarget") == 1 && countAfter("GetDepthStencilSurface") == 1, "surfaces fetched again");
  check(driver.checkDevice() == IDriver::kDeviceOk, "device fine after the reset");
  check(dynamicVB->testAndClearLost(true) && !dynamicVB->testAndClearLost(true), "loss reported once when cleared");

  // The program refills and draws.
  writeStrip(static_cast<TVertex*>(dynamicVB->lock(0)), 0, 0, 64, 64, 0.5f, 0xFF00FF00);
  dynamicVB->unlock();
  const uint32_t black = 0xFF000000;
  driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &black, 1.0f, 0);
  driver.setRenderStates(flatStates());
  driver.setVertexBuffer(dynamicVB);
  driver.drawTriangleStrip(0, 2);
  driver.setVertexBuffer(managedVB);
  driver.drawTriangleStrip(0, 2);
  CFrame frame(device->real);
  check(frame.countIn(0, 0, 64, 64, 0x00FF00) == 64 * 64 && frame.countIn(64, 64, 128, 128, 0x0000FF) == 64 * 64,
        "both buffers draw after the reset");

  delete dynamicVB;
  delete managedVB;
  delete dynamicIB;
  delete font;
  driver.deleteOcclusionQuery(query);
}

// Render targets made while the device is lost, then bound as targets and to a sampler and
// drawn with (as the start's bloom preparation does on a device lost before the show), get
// their device objects at the reset, not before: the reset then succeeds on the real device,
// which refuses to reset while a default-pool texture made during the loss is alive, and the
// targets draw after it.
void testTargetsMadeWhileLost() {
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(64, 64))) return;
  CForwardingDevice* device = lastDevice();
  device->forcedCooperativeLevel = D3DERR_DEVICELOST;
  check(driver.checkDevice() == IDriver::kDeviceLost, "lost");
  const auto made = [device]() {
    return device->count("CreateTexture") + device->count("CreateCubeTexture") +
           device->count("CreateDepthStencilSurface");
  };
  const int before = made();
  Util::CSmartPtr<CTexture2DRenderable> colour = driver.createRenderTarget2D(CTexture::ColorBuffer, 32, 32, "");
  Util::CSmartPtr<CTexture2DRenderable> depth = driver.createRenderTarget2D(CTexture::DepthStencilBuffer, 32, 32, "");
  Util::CSmartPtr<CTextureCubicRenderable> cube = driver.createRenderTargetCube(CTexture::ColorBuffer, 16, "");
  if (!check(colour && depth && cube, "targets are made while the device is lost")) return;
  driver.setRenderTarget(colour.get(), depth.get(), 0);
  const uint32_t red = 0xFFFF0000;
  driver.clear(IDriver::kClearColor, &red, 1.0f, 0);
  driver.setRenderTarget(nullptr, nullptr, 0);
  CRenderStates sampling = flatStates();
  sampling.textures[0] = colour.get();
  driver.setRenderStates(sampling);
  IVertexBuffer* quad = makeQuad(driver, 0, 0, 64, 64, 0xFF00FF00, IDriver::kUsageManaged);
  driver.setVertexBuffer(quad);
  driver.drawTriangleStrip(0, 2);
  check(made() == before, "no device object made for them while lost (" + std::to_string(made() - before) + ")");

  device->forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
  driver.resetDevice();
  device->forcedCooperativeLevel = S_OK;
  check(device->count("Reset") == 1 && device->lastResetResult == D3D_OK,
        "the reset succeeds at once (" + std::to_string(device->lastResetResult) + ")");
  check(made() - before == 3 && colour->testAndClearRecreated(true),
        "and makes their device objects (" + std::to_string(made() - before) + "), their contents lost");
  check(driver.checkDevice() == IDriver::kDeviceOk, "device fine after the reset");
  driver.setRenderTarget(colour.get(), nullptr, 0);
  const uint32_t blue = 0xFF0000FF;
  driver.clear(IDriver::kClearColor, &blue, 1.0f, 0);
  driver.setRenderTarget(nullptr, nullptr, 0);
  const uint32_t black = 0xFF000000;
  driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &black, 1.0f, 0);
  driver.setRenderStates(flatStates());
  driver.setVertexBuffer(quad);
  driver.drawTriangleStrip(0, 2);
  CFrame frame(device->real);
  check(frame.countIn(0, 0, 64, 64, 0x00FF00) == 64 * 64, "the driver draws after the reset");
  delete quad;
}

void testStatisticsFogListeners() {
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(64, 64))) return;
  CForwardingDevice* device = lastDevice();
  driver.enableStatistics(true);
  driver.setRenderStates(flatStates());
  driver.enableStatistics(true);
  TDriverStats stats;
  driver.getStatistics(stats);
  check(stats.renderStateBlocks == 1, "enableStatistics(true) twice zeroes once");
  driver.present();
  driver.getStatistics(stats);
  check(stats.renderStateBlocks == 0, "present zeroes the statistics");

  // Additive blending: the fog colour sent is black, the record keeps its own.
  CRenderStates additive = flatStates();
  additive.setAdditiveBlending();
  driver.setRenderStates(additive);
  TFogParams fog;
  fog.enabled = true;
  fog.color = Util::CRGBA(10, 20, 30, 255);
  driver.setFog(fog);
  TFogParams got;
  driver.getFog(got);
  check(device->renderStates[D3DRS_FOGCOLOR] == 0xFF000000 && got.color.value == fog.color.value,
        "additive blending sends black fog, getFog returns the colour asked for");
  driver.setRenderStates(flatStates());
  check(device->renderStates[D3DRS_FOGCOLOR] == fog.color.value, "the fog colour follows the next block");
  driver.enableFog(false);
  driver.getFog(got);
  check(!got.enabled && got.color.value == fog.color.value && got.end == 1000.0f,
        "enableFog(false) keeps colour and range");

  struct CListener : IDriver::IDrvEventListener {
    int buffers = 0;
    int queries = 0;
    void onTextureCreated() override {}
    void onTextureUploaded() override {}
    void onCubeTextureUploaded() override {}
    void onPixelShaderCreated() override {}
    void onVertexShaderCreated() override {}
    void onPixelShaderCompiled() override {}
    void onVertexShaderCompiled() override {}
    void onDriverVertexBufferCreated() override { ++buffers; }
    void onDriverIndexBufferCreated() override { ++buffers; }
    void onOcclusionQueryCreated() override { ++queries; }
  } listener;
  driver.addEventListener(&listener);
  driver.addEventListener(&listener);
  check(driver.hasEventListener(&listener), "listener registered");
  delete driver.createVertexBuffer(kVertexFormat, 4, IDriver::kUsageManaged);
  delete driver.createIndexBuffer(6, IDriver::kUsageManaged);
  delete driver.createVertexBuffer(kVertexFormat, 0, IDriver::kUsageStreamed);
  check(listener.buffers == 2, "listener told once per device buffer, none for streamed");
  IOcclusionQuery* told = driver.createOcclusionQuery();
  check(told && listener.queries == 1, "listener told once per occlusion query");
  driver.deleteOcclusionQuery(told);
  driver.removeEventListener(&listener);
  driver.removeEventListener(&listener);
  check(!driver.hasEventListener(&listener), "listener removed");

  static const std::vector<uint8_t> bytes = {1, 2, 3};
  driver.registerMemoryFile("Data\\Textures\\Stone.TGA", &bytes);
  std::vector<std::string> names;
  driver.getMemoryFileNames(names);
  check(std::count(names.begin(), names.end(), "stone.tga") == 1, "memory file registered under its key");
}

// The shipped driver installs the assembler as the HLSL layer's check when it opens: a compiled
// program the assembler refuses fails its compile (and is not cached) instead of failing later.
void testAssemblyCheckAtOpen() {
  Hlsl::setAssemblyCheck(nullptr);
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(64, 64))) return;
  const Hlsl::AssemblyCheck installed = Hlsl::getAssemblyCheck();
  std::string error;
  check(installed && installed("vs_1_1\nmov oPos, v0\n", error) && !installed("vs_1_1\nnot_an_op r0\n", error) &&
            !error.empty(),
        "open installs the assembler as the compile check (" + error.substr(0, 60) + ")");
}

// Refused locks: while the device is lost a usage-1 buffer's lock is refused and the caller
// writes into room of the buffer's own, which a second, larger refused lock of another buffer
// leaves alone. Sizes past 4 GB are refused, not wrapped.
void testRefusedLocksAndSizes() {
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(64, 64))) return;
  CForwardingDevice* device = lastDevice();

  // 214,748,365 vertices of 20 bytes or 2,147,483,650 indices: more than a device buffer holds.
  const int created = device->count("CreateVertexBuffer") + device->count("CreateIndexBuffer");
  CStderrCapture log;
  bool vertexRefused = false, indexRefused = false;
  try {
    delete driver.createVertexBuffer(kVertexFormat, 214748365u, IDriver::kUsageManaged);
  } catch (const std::exception& e) {
    vertexRefused = contains(e.what(), "unable to allocate a vertex buffer");
  }
  try {
    delete driver.createIndexBuffer(2147483650u, IDriver::kUsageManaged);
  } catch (const std::exception& e) {
    indexRefused = contains(e.what(), "unable to allocate an index buffer");
  }
  IVertexBuffer* streamed = driver.createVertexBuffer(kVertexFormat, 0, IDriver::kUsageStreamed);
  void* huge = streamed->lockDynamic(214748365u);
  streamed->unlock();
  const std::string text = log.text();
  check(vertexRefused && indexRefused &&
            device->count("CreateVertexBuffer") + device->count("CreateIndexBuffer") == created,
        "buffers past 4 GB are refused with the creation exceptions, no device call made");
  check(contains(text, "more than a device buffer holds"), "and the refusals are logged");
  check(!huge && contains(text, "too large for scratch room"),
        "lockDynamic past 4 GB is a refused lock, too large for scratch room: null");
  void* ordinary = streamed->lockDynamic(4);
  check(ordinary != nullptr, "the streamed buffer still takes ordinary locks");
  streamed->unlock();
  delete streamed;

  IVertexBuffer* first = driver.createVertexBuffer(kVertexFormat, 4, IDriver::kUsageDynamicDefault);
  IVertexBuffer* second = driver.createVertexBuffer(kVertexFormat, 40000, IDriver::kUsageDynamicDefault);
  IIndexBuffer* indices = driver.createIndexBuffer(6, IDriver::kUsageDynamicDefault);
  IIndexBuffer* moreIndices = driver.createIndexBuffer(60000, IDriver::kUsageDynamicDefault);
  device->forcedCooperativeLevel = D3DERR_DEVICELOST;
  driver.checkDevice();
  uint8_t* a = static_cast<uint8_t*>(first->lock(0));
  if (a) std::memset(a, 0xA5, 4 * sizeof(TVertex));
  uint8_t* b = static_cast<uint8_t*>(second->lock(0));
  if (b) std::memset(b, 0x5A, 40000 * sizeof(TVertex));
  uint16_t* ia = indices->lock(0);
  if (ia) std::fill(ia, ia + 6, uint16_t(0x1234));
  uint16_t* ib = moreIndices->lock(0);
  if (ib) std::fill(ib, ib + 60000, uint16_t(0x4321));
  bool kept = a && b && ia && ib;
  for (size_t i = 0; kept && i < 4 * sizeof(TVertex); ++i) kept = a[i] == 0xA5;
  for (size_t i = 0; kept && i < 6; ++i) kept = ia[i] == 0x1234;
  check(kept, "a refused lock's bytes survive a second, larger refused lock (vertex and index buffers)");
  first->unlock();
  second->unlock();
  indices->unlock();
  moreIndices->unlock();
  device->forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
  driver.checkDevice();
  driver.resetDevice();
  device->forcedCooperativeLevel = S_OK;
  delete first;
  delete second;
  delete indices;
  delete moreIndices;
}

// The quad index buffer's fill at a reset counts once as index-lock time: one timed lock, read
// from a clock that advances one tick a reading.
int64_t g_ticks = 0;
int64_t tick() { return ++g_ticks; }

void testQuadIndexLockTimedOnce() {
  CPlenorix driver;
  if (!openDriver(driver, windowedMode(64, 64))) return;
  CForwardingDevice* device = lastDevice();
  CPlenorix::s_lockClock = &tick;
  driver.enableStatistics(true);
  device->forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
  driver.checkDevice();
  driver.resetDevice();
  device->forcedCooperativeLevel = S_OK;
  TDriverStats stats;
  driver.getStatistics(stats);
  CPlenorix::s_lockClock = &Util::Platform::perfCounter;
  check(stats.indexLockTime == 1,
        "the quad index buffer's lock is timed once (" + std::to_string(stats.indexLockTime) + " ticks)");
}

}  // namespace

int main() {
  installDeviceHook();
  testOpenClearAndModes();
  testMultisample();
  testFullScreen();
  testCloseOfAHiddenFullScreenDriver();
  testFailedCloseFromFullScreen();
  testLeakReport();
  testCloseFreesTheDevice();
  testUnopenedAndExports();
  testWithoutDevice();
  testWindowMessages();
  testInactiveWindowWaits();
  testFontAndQueries();
  testLossAndReset();
  testTargetsMadeWhileLost();
  testStatisticsFogListeners();
  testAssemblyCheckAtOpen();
  testRefusedLocksAndSizes();
  testQuadIndexLockTimedOnce();
  return WineCheck::finish();
}
