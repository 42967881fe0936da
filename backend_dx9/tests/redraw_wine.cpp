// The driver after a reset, on the real device through a forwarding one: every way it drew
// before the loss is drawn once more before the next frame (shaders made again from kept code,
// textures bound), one log line says so, the device's states are a fresh reset's with a cleared
// back buffer, and the next frame makes nothing and draws the same pixels.
#define NOMINMAX
#include <windows.h>
#include <d3d9.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backend_dx9/tests/backend_fixture.h"
#include "driver3d/device_made_line.h"
#include "driver3d/texture_kinds.h"

using namespace Driver3D;
using namespace BackendTest;

namespace {

struct CCountingListener : IDriver::IDrvEventListener {
  int made = 0;
  void onTextureCreated() override { ++made; }
  void onTextureUploaded() override { ++made; }
  void onCubeTextureUploaded() override { ++made; }
  void onPixelShaderCreated() override { ++made; }
  void onVertexShaderCreated() override { ++made; }
  void onPixelShaderCompiled() override { ++made; }
  void onVertexShaderCompiled() override { ++made; }
  void onDriverVertexBufferCreated() override { ++made; }
  void onDriverIndexBufferCreated() override { ++made; }
  void onOcclusionQueryCreated() override { ++made; }
};

// Clip-space position and one texture coordinate, straight through.
const char* const kVertexShader =
    "vs_1_1\n"
    "dcl_position v0\n"
    "dcl_texcoord v1\n"
    "mov oPos, v0\n"
    "mov oT0, v1\n";
// The texture tinted by c0.
const char* const kPixelShader =
    "ps_2_0\n"
    "dcl t0.xy\n"
    "dcl_2d s0\n"
    "texld r0, t0, s0\n"
    "mul r0, r0, c0\n"
    "mov oC0, r0\n";
const char* const kOtherPixelShader =
    "ps_2_0\n"
    "def c1, 0, 0, 1, 1\n"
    "mov oC0, c1\n";

struct TClipVertex {
  float x, y, z, u, v;
};
const TVertexFormat kClipFormat = kFormatPosition | texCoordCountFormat(1) | texCoordSetFormat(0, 2);

// A grey 4 x 4 image.
CTexture2DBitmap* greyTexture() {
  CTexture2DBitmap* texture = new CTexture2DBitmap;
  texture->bitmap.create(4, 4, Util::CBitmap::FORMAT_RGBA);
  std::vector<uint8_t>& bytes = texture->bitmap.getLevel(0).bytes;
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % 4 == 3 ? 255 : 128;
  return texture;
}

// The left half of a 64 x 64 target in clip space.
IVertexBuffer* leftHalf(IDriver& driver) {
  IVertexBuffer* vb = driver.createVertexBuffer(kClipFormat, 4, IDriver::kUsageManaged);
  TClipVertex* v = static_cast<TClipVertex*>(vb->lock(0));
  v[0] = {-1, 1, 0.5f, 0, 0};
  v[1] = {0, 1, 0.5f, 1, 0};
  v[2] = {-1, -1, 0.5f, 0, 1};
  v[3] = {0, -1, 0.5f, 1, 1};
  vb->unlock();
  return vb;
}

// One frame of the scene: the textured, tinted left half through both shaders and the green
// right half through the fixed-function stages.
struct CScene {
  CPlenorix& driver;
  Util::CSmartPtr<CTexture2DBitmap> texture = greyTexture();
  Util::CSmartPtr<CPixelShader> pixel = new CPixelShader(kPixelShader);
  CVertexShader vertex{kVertexShader};
  IVertexBuffer* left;
  IVertexBuffer* right;
  explicit CScene(CPlenorix& d) : driver(d), left(leftHalf(d)) {
    right = d.createVertexBuffer(kVertexFormat, 4, IDriver::kUsageManaged);
    writeStrip(static_cast<TVertex*>(right->lock(0)), 32, 0, 64, 64, 0.5f, 0xFF00FF00);
    right->unlock();
  }
  ~CScene() {
    delete left;
    delete right;
  }
  void frame() {
    const uint32_t black = 0xFF000000;
    driver.beginScene();
    driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &black, 1.0f, 0);
    CRenderStates shaded = flatStates();
    shaded.textures[0] = texture.get();
    shaded.pixelShader = pixel;
    shaded.enableDepthTest(false);
    driver.setRenderStates(shaded);
    driver.setPixelShaderConstant(0, 1.0f, 0.5f, 0.25f, 1.0f);
    driver.setVertexShader(&vertex);
    driver.setVertexBuffer(left);
    driver.drawTriangleStrip(0, 2);
    driver.setVertexShader(nullptr);
    driver.setRenderStates(flatStates());
    driver.setVertexBuffer(right);
    driver.drawTriangleStrip(0, 2);
    driver.endScene();
  }
};

// Loses the device, then resets it; the log of the reset.
std::string loseAndReset(CPlenorix& driver, CForwardingDevice* device) {
  device->forcedCooperativeLevel = D3DERR_DEVICELOST;
  check(driver.checkDevice() == IDriver::kDeviceLost, "lost");
  device->forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
  check(driver.checkDevice() == IDriver::kDeviceNeedsReset, "reset needed");
  CStderrCapture log;
  driver.resetDevice();
  device->forcedCooperativeLevel = S_OK;
  return log.text();
}

std::string restoredLine(const std::string& log) {
  const size_t at = log.find(kDeviceRestoredLine);
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

void testTheRedrawComesBeforeTheNextFrame() {
  CPlenorix driver;
  CCountingListener listener;
  if (!check(openDriver(driver, windowedMode(64, 64)), "driver open")) return;
  CForwardingDevice* device = lastDevice();
  driver.resetRenderStates();
  driver.addEventListener(&listener);
  CScene scene(driver);
  scene.frame();
  const CFrame before(device->real);
  driver.present();

  device->resetCounts();
  const std::string line = restoredLine(loseAndReset(driver, device));
  check(line.rfind(std::string(kDeviceRestoredLine) +
                       "1 vertex and 1 pixel shaders made again from kept code, 2 of 2 ways of drawing drawn again",
                   0) == 0,
        "the reset's line: " + line);
  const int draws = device->count("DrawPrimitive") + device->count("DrawPrimitiveUP");
  check(device->count("CreateVertexShader") == 1 && device->count("CreatePixelShader") == 1 && draws == 2,
        "both shaders made and both ways drawn in the reset (" + std::to_string(draws) + " draws)");

  // What the redraw leaves: a fresh reset's device.
  IDirect3DDevice9* real = device->real;
  DWORD value = 0;
  IDirect3DPixelShader9* ps = nullptr;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DBaseTexture9* bound = nullptr;
  IDirect3DVertexBuffer9* stream = nullptr;
  UINT offset = 0, stride = 0;
  real->GetPixelShader(&ps);
  real->GetVertexShader(&vs);
  real->GetTexture(0, &bound);
  real->GetStreamSource(0, &stream, &offset, &stride);
  real->GetRenderState(D3DRS_COLORWRITEENABLE, &value);
  check(!ps && !vs && !bound && !stream && value == 0xF, "no shader, texture or stream left bound; colour writes on");
  for (IUnknown* held : std::initializer_list<IUnknown*>{ps, vs, bound, stream})
    if (held) held->Release();
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* backBuffer = nullptr;
  real->GetRenderTarget(0, &target);
  real->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  check(target && target == backBuffer, "the back buffer is the target again");
  check(CFrame(real).count(0x000000) == 64 * 64, "the back buffer cleared of what the redraw drew");
  if (target) target->Release();
  if (backBuffer) backBuffer->Release();

  // The next frame makes nothing and draws what the frame before the loss drew.
  device->resetCounts();
  listener.made = 0;
  scene.frame();
  check(listener.made == 0 && device->count("CreateVertexShader") == 0 && device->count("CreatePixelShader") == 0 &&
            device->count("CreateTexture") == 0,
        "the frame after the reset makes nothing (" + std::to_string(listener.made) + " events)");
  const CFrame after(real);
  check(closeTo(after.at(16, 32), 0x804020, 2) && after.at(48, 32) == 0x00FF00,
        "left half tinted texture, right half green: " + hex(after.at(16, 32)) + " " + hex(after.at(48, 32)));
  check(after.pixels == before.pixels, "the same pixels as before the loss");
  driver.removeEventListener(&listener);
}

// A way whose pixel shader was deleted is not drawn again; one whose texture was deleted is
// drawn without it; a second loss draws the same again.
void testWhatWasDeletedDropsOut() {
  CPlenorix driver;
  if (!check(openDriver(driver, windowedMode(64, 64)), "driver open")) return;
  CForwardingDevice* device = lastDevice();
  driver.resetRenderStates();
  CScene scene(driver);
  scene.frame();
  {
    Util::CSmartPtr<CPixelShader> other = new CPixelShader(kOtherPixelShader);
    CRenderStates block = flatStates();
    block.pixelShader = other;
    driver.setRenderStates(block);
    driver.setVertexBuffer(scene.right);
    driver.drawTriangleStrip(0, 2);
  }
  driver.setRenderStates(flatStates());
  scene.texture = nullptr;
  driver.present();
  const std::string first = restoredLine(loseAndReset(driver, device));
  check(first.find("2 of 3 ways of drawing drawn again") != std::string::npos, "deleted shader skipped: " + first);
  const std::string second = restoredLine(loseAndReset(driver, device));
  check(second.find("2 of 3 ways of drawing drawn again") != std::string::npos, "a second reset: " + second);
  scene.texture = greyTexture();
  scene.frame();
  const CFrame after(device->real);
  check(closeTo(after.at(16, 32), 0x804020, 2) && after.at(48, 32) == 0x00FF00, "draws after two resets");
}

// The copies between targets the frames made are made again in the restore, one of each kind
// however often made, and a copy whose target was deleted drops out; the restore presents what
// the window showed before the loss, twice (the device's first presents on its new context and
// for the window as the reset left it come before the next frame, and show no other picture),
// then leaves the back buffer cleared.
void testCopiesAndTheShownFrameComeBeforeTheNextFrame() {
  CPlenorix driver;
  if (!check(openDriver(driver, windowedMode(64, 64), true), "driver open")) return;
  CForwardingDevice* device = lastDevice();
  driver.resetRenderStates();
  CScene scene(driver);
  Util::CSmartPtr<CTexture2DRenderable> half = driver.createRenderTarget2D(CTexture::ColorBuffer, 32, 32, "half");
  Util::CSmartPtr<CTexture2DRenderable> whole = driver.createRenderTarget2D(CTexture::ColorBuffer, 64, 64, "whole");
  Util::CSmartPtr<CTexture2DRenderable> gone = driver.createRenderTarget2D(CTexture::ColorBuffer, 16, 16, "gone");
  const TRect screen = {0, 0, 64, 64}, quarter = {0, 0, 32, 32}, corner = {0, 0, 16, 16};
  scene.frame();
  for (int i = 0; i < 2; ++i) driver.copyRenderTargetRects(nullptr, half.get(), 1, &screen, &quarter, 0, 0);
  driver.copyRenderTargetRects(nullptr, whole.get(), 1, &screen, &screen, 0, 0);
  driver.copyRenderTargetRects(half.get(), gone.get(), 1, &corner, &corner, 0, 0);
  driver.present();
  const CFrame shown(device->real);  // the back buffer once presented: the frame presented
  check(shown.count(0x00FF00) == 32 * 64, "the frame before the loss presented");
  gone = nullptr;

  device->resetCounts();
  std::vector<std::vector<uint32_t>> presented;
  device->beforePresent = [&] { presented.push_back(CFrame(device->real).pixels); };
  const std::string line = restoredLine(loseAndReset(driver, device));
  device->beforePresent = nullptr;
  check(line.find("2/3 copies between targets made again, the shown frame presented again") != std::string::npos,
        "the reset's line: " + line);
  check(device->count("StretchRect") == 2 && device->count("Present") == 2,
        "two copies and two presents in the reset (" + std::to_string(device->count("StretchRect")) + ", " +
            std::to_string(device->count("Present")) + ")");
  check(presented.size() == 2 && presented[0] == shown.pixels && presented[1] == shown.pixels,
        "the restore's presents show the frame presented before the loss");
  check(CFrame(device->real).count(0x000000) == 64 * 64, "the back buffer cleared after");

  // The next frame copies as before without a new way of copying.
  device->resetCounts();
  scene.frame();
  driver.copyRenderTargetRects(nullptr, half.get(), 1, &screen, &quarter, 0, 0);
  driver.present();
  const std::string again = restoredLine(loseAndReset(driver, device));
  check(again.find("2/3 copies between targets made again") != std::string::npos, "a second reset: " + again);
}

// A reset to another size (Alt+Enter, a resized window): the restore makes the copies again
// where the frames now make them, so that the frame after copies and presents in no way the
// device has not met since the reset, and presents the frame shown before, stretched to the new
// back buffer.
void testAResetToAnotherSize() {
  CPlenorix driver;
  if (!check(openDriver(driver, windowedMode(64, 64), true), "driver open")) return;
  CForwardingDevice* device = lastDevice();
  driver.resetRenderStates();
  CScene scene(driver);
  Util::CSmartPtr<CTexture2DRenderable> half = driver.createRenderTarget2D(CTexture::ColorBuffer, 32, 32, "half");
  const TRect quarter = {0, 0, 32, 32};
  const auto frame = [&](int32_t width, int32_t height) {
    const TRect screen = {0, 0, width, height};
    scene.frame();
    driver.copyRenderTargetRects(nullptr, half.get(), 1, &screen, &quarter, 0, 0);
    driver.present();
  };
  frame(64, 64);
  std::vector<CFrame> presented;
  device->beforePresent = [&] { presented.emplace_back(device->real); };
  driver.setDisplayMode(windowedMode(128, 96));
  check(driver.checkDevice() == IDriver::kDeviceNeedsReset, "another size asks for a reset");
  device->trackDrawStates = true;
  std::string line;
  {
    CStderrCapture log;
    driver.resetDevice();
    line = restoredLine(log.text());
  }
  device->beforePresent = nullptr;
  check(line.find("1/1 copies between targets made again, the shown frame presented again") != std::string::npos,
        "another size: " + line);
  // The green right half of 64 x 64, stretched: from x = 64 of 128 (the columns beside it blend).
  bool stretched = presented.size() == 2;
  for (const CFrame& p : presented)
    stretched = stretched && p.width == 128 && p.height == 96 && p.countIn(66, 0, 128, 96, 0x00FF00) == 62 * 96 &&
                p.countIn(0, 0, 62, 96, 0x00FF00) == 0;
  check(stretched, "the restore presents the frame shown before, stretched to 128 x 96 (" +
                       std::to_string(presented.size()) + " presents)");
  const int known = device->newDrawStates;
  frame(128, 96);
  check(device->newDrawStates == known, "the frame after draws, copies and presents in no new way (" +
                                            std::to_string(device->newDrawStates - known) + " new)");
  device->trackDrawStates = false;
}

// The record's bound: ways past it are not recorded, the redraw of a full record is timed.
void testTheRecordIsBounded() {
  CPlenorix driver;
  if (!check(openDriver(driver, windowedMode(64, 64)), "driver open")) return;
  CForwardingDevice* device = lastDevice();
  driver.resetRenderStates();
  // Each buffer drawn through a vertex shader has a layout object of its own: a way of
  // drawing each.
  const size_t count = TDrawnPipelineLimits::kMaxPipelines + 100;
  std::vector<IVertexBuffer*> buffers;
  CVertexShader vertex(kVertexShader);
  driver.setRenderStates(flatStates());
  driver.setVertexShader(&vertex);
  driver.beginScene();
  for (size_t i = 0; i < count; ++i) {
    buffers.push_back(leftHalf(driver));
    driver.setVertexBuffer(buffers.back());
    driver.drawTriangles(0, 1);
  }
  driver.endScene();
  driver.setVertexShader(nullptr);
  driver.present();
  const std::string line = restoredLine(loseAndReset(driver, device));
  const std::string full = std::to_string(TDrawnPipelineLimits::kMaxPipelines);
  check(line.find(full + " of " + full + " ways") != std::string::npos, "a full record drawn again: " + line);
  std::printf("%s\n", line.c_str());
  for (IVertexBuffer* vb : buffers) delete vb;
}

}  // namespace

int main() {
  installDeviceHook();
  testTheRedrawComesBeforeTheNextFrame();
  testWhatWasDeletedDropsOut();
  testCopiesAndTheShownFrameComeBeforeTheNextFrame();
  testAResetToAnotherSize();
  testTheRecordIsBounded();
  return WineCheck::finish();
}
