// The resource half through the driver: render targets across a device loss and reset (the
// loss injected by the forwarding device), shaders compiled once and rebuilt after the reset,
// a render-state block with a pixel shader and a render-target texture drawn, back-buffer
// grabs, listener calls and the leak report.
#include "backend_dx9/tests/backend_fixture.h"

#include "backend_dx9/resources/device_shaders.h"
#include "backend_dx9/resources/device_textures.h"
#include "backend_dx9/resources/render_targets.h"
#include "backend_dx9/tests/resource_test_host.h"
#include "driver3d/shader.h"
#include "util/bitmap.h"
#include "util/memory_stream.h"
#include "hlsl/hlsl_assemble_check.h"

using namespace Driver3D;
using namespace BackendTest;

namespace {

struct CCountingListener : IDriver::IDrvEventListener {
  int textureCreated = 0, textureUploaded = 0, cubeUploaded = 0, pixelCreated = 0, vertexCreated = 0, pixelCompiled = 0,
      vertexCompiled = 0;
  void onTextureCreated() override { ++textureCreated; }
  void onTextureUploaded() override { ++textureUploaded; }
  void onCubeTextureUploaded() override { ++cubeUploaded; }
  void onPixelShaderCreated() override { ++pixelCreated; }
  void onVertexShaderCreated() override { ++vertexCreated; }
  void onPixelShaderCompiled() override { ++pixelCompiled; }
  void onVertexShaderCompiled() override { ++vertexCompiled; }
  void onDriverVertexBufferCreated() override {}
  void onDriverIndexBufferCreated() override {}
  void onOcclusionQueryCreated() override {}
};

const char* const kPixelHlsl =
    "sampler2D sceneMap;\nfloat4 tint;\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(sceneMap, uv) * tint; }\n";
const char* const kVertexHlsl =
    "float4x4 modelViewProj;\n"
    "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
    "VOut main(float4 pos : POSITION, float2 uv : TEXCOORD0) {\n"
    "  VOut o; o.pos = mul(modelViewProj, pos); o.uv = uv; return o; }\n";

// Draws a textured rectangle over the whole target through the driver, with the block's
// pixel shader (a tinted read of sampler 0) and the render-target texture in sampler 0.
void drawTextured(CPlenorix& driver, CTexture* texture, CPixelShader* shader, float red) {
  CRenderStates states = flatStates();
  states.textures[0] = texture;
  states.pixelShader = shader;
  states.enableDepthTest(false);
  driver.setRenderStates(states);
  driver.setPixelShaderConstant(0, red, 1.0f, 1.0f, 1.0f);
  struct TTexVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
  };
  IVertexBuffer* vb = driver.createVertexBuffer(
      kFormatTransformedPosition | kFormatColor0 | texCoordCountFormat(1) | texCoordSetFormat(0, 2), 4,
      IDriver::kUsageDynamicSystem);
  TTexVertex* v = static_cast<TTexVertex*>(vb->lock(0));
  v[0] = {-0.5f, -0.5f, 0.5f, 1, 0xffffffff, 0, 0};
  v[1] = {63.5f, -0.5f, 0.5f, 1, 0xffffffff, 1, 0};
  v[2] = {-0.5f, 63.5f, 0.5f, 1, 0xffffffff, 0, 1};
  v[3] = {63.5f, 63.5f, 0.5f, 1, 0xffffffff, 1, 1};
  vb->unlock();
  driver.setVertexBuffer(vb);
  driver.beginScene();
  driver.drawTriangleStrip(0, 2);
  driver.endScene();
  driver.setVertexBuffer(nullptr);
  delete vb;
}

void testThroughDriver() {
  CPlenorix driver;
  CCountingListener listener;
  if (!check(openDriver(driver, windowedMode(64, 64)), "driver open")) return;
  driver.addEventListener(&listener);
  CForwardingDevice* device = lastDevice();

  // A render target filled by a clear, then drawn through a compiled pixel shader.
  Util::CSmartPtr<CTexture2DRenderable> target = driver.createRenderTarget2D(CTexture::ColorBuffer, 64, 64, "scene");
  check(target && listener.textureCreated == 1, "a render target through the driver, the listener told");
  const uint32_t grey = 0xff808080u;
  driver.setRenderTarget(target.get(), nullptr, 0);
  driver.clear(IDriver::kClearColor, &grey, 1.0f, 0);
  driver.setRenderTarget(nullptr, nullptr, 0);

  std::string assembly, errors;
  TShaderConstants constants;
  std::vector<std::string> samplers;
  Util::CSmartPtr<CPixelShader> shader;
  check(driver.compilePixelShaderObject(kPixelHlsl, {}, shader, constants, samplers, errors, "ps_2_0") && shader &&
            samplers == std::vector<std::string>{"sceneMap"} && listener.pixelCompiled == 1,
        "compilePixelShaderObject through the driver: " + errors);
  check(driver.compilePixelShader(kPixelHlsl, {}, assembly, constants, samplers, errors, "ps_2_0") &&
            assembly == shader->text && listener.pixelCompiled == 1,
        "the second compile is a lookup");
  CVertexShader vertex;
  check(
      driver.compileVertexShader(kVertexHlsl, {}, vertex, constants, errors, "vs_1_1") && listener.vertexCompiled == 1,
      "compileVertexShader through the driver");

  drawTextured(driver, target.get(), shader.get(), 0.5f);
  {
    CFrame frame(device);
    check(closeTo(frame.at(32, 32), 0x408080, 2),
          "the target sampled through the compiled shader: " + hex(frame.at(32, 32)));
  }
  check(listener.pixelCreated == 1, "the block's pixel shader made once");

  // Loss and reset through the forwarding device.
  device->forcedCooperativeLevel = D3DERR_DEVICELOST;
  check(driver.checkDevice() == IDriver::kDeviceLost, "device lost");
  check(!static_cast<CTexture2DRenderableDX9*>(target.get())->getDeviceTexture() && !shader->driverInfo,
        "the loss drops the target's texture and the shader's driver data");
  device->forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
  const int createdBefore = listener.pixelCreated + listener.vertexCreated;
  driver.resetDevice();
  device->forcedCooperativeLevel = S_OK;
  check(static_cast<CTexture2DRenderableDX9*>(target.get())->getDeviceTexture() && target->testAndClearRecreated(true),
        "after the reset the target is back and answers recreated");
  // The reset makes again the shader the loss took (the drawn pixel shader); rebuildShaders
  // makes the cached one no use had made (the vertex shader).
  const int remade = listener.pixelCreated + listener.vertexCreated - createdBefore;
  check(remade == 1, "the reset makes the drawn shader again (" + std::to_string(remade) + ")");
  driver.rebuildShaders();
  check(listener.pixelCreated + listener.vertexCreated == createdBefore + 2, "rebuildShaders makes the other");
  driver.setVertexShader(&vertex);
  driver.setVertexShader(nullptr);
  check(listener.pixelCreated + listener.vertexCreated == createdBefore + 2, "the made vertex shader is found on use");

  // The program re-makes the contents and draws again.
  const uint32_t blue = 0xff0000ffu;
  driver.setRenderTarget(target.get(), nullptr, 0);
  driver.clear(IDriver::kClearColor, &blue, 1.0f, 0);
  driver.setRenderTarget(nullptr, nullptr, 0);
  drawTextured(driver, target.get(), shader.get(), 1.0f);
  {
    CFrame frame(device);
    check(closeTo(frame.at(10, 50), 0x0000ff, 1),
          "after the reset the re-made target is drawn: " + hex(frame.at(10, 50)));
  }
  Util::CBitmap grabbed;
  check(driver.grabBackBuffer(grabbed) && grabbed.getWidth() == 64 &&
            (WineCheck::grabbedPixel(grabbed, 10, 50) & 0xffffff) == 0x0000ff,
        "grabBackBuffer through the driver");

  // Binding the same set twice sends no target the second time, only scissor and viewport.
  driver.setRenderTarget(target.get(), nullptr, 0);
  device->resetCounts();
  driver.setRenderTarget(target.get(), nullptr, 0);
  check(device->count("SetRenderTarget") == 0 && device->count("SetDepthStencilSurface") == 0 &&
            device->count("SetScissorRect") == 1 && device->count("SetViewport") == 1,
        "binding the same set again sends only the scissor rectangle and the depth range");
  driver.setRenderTarget(nullptr, nullptr, 0);

  // Copies: a rectangle of the back buffer stretched into the target.
  const uint32_t red = 0xffff0000u;
  driver.clear(IDriver::kClearColor, &red, 1.0f, 0);
  const TRect from = {0, 0, 8, 8}, into = {0, 0, 32, 64};
  driver.copyRenderTargetRects(nullptr, target.get(), 1, &from, &into, 0, 0);
  drawTextured(driver, target.get(), shader.get(), 1.0f);
  {
    CFrame frame(device);
    check(closeTo(frame.at(10, 10), 0xff0000, 1) && closeTo(frame.at(50, 10), 0x0000ff, 1),
          "copyRenderTargetRects stretches the back buffer's rectangle into the target: " + hex(frame.at(10, 10)) +
              " " + hex(frame.at(50, 10)));
  }

  // The stencil overlay (drawn inside a scene, as a frame's overlay): stencil value 250 shows as
  // its colour (blue), 0 stays black.
  const struct { uint32_t stencil, colour; } overlays[] = {{250, 0x0000ff}, {0, 0x000000}};
  for (const auto& overlay : overlays) {
    driver.clear(IDriver::kClearStencil, nullptr, 1.0f, overlay.stencil);
    driver.beginScene();
    driver.showStencilBuffer();
    driver.endScene();
    CFrame frame(device);
    check(frame.at(32, 32) == overlay.colour,
          "the stencil overlay for stencil value " + std::to_string(overlay.stencil) + ": " + hex(frame.at(32, 32)));
  }

  // Cache file through the driver: written, read back into a second driver twice.
  Util::CMemoryStream out(true);
  driver.serializeShaderCache(out);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  {
    CPlenorix second;
    CCountingListener secondListener;
    second.addEventListener(&secondListener);
    for (int i = 0; i < 2; ++i) {
      Util::CMemoryStream in(false);
      std::vector<uint8_t> copy = bytes;
      in.swapBuffer(copy);
      second.serializeShaderCache(in);
    }
    check(second.compilePixelShader(kPixelHlsl, {}, assembly, constants, samplers, errors, "ps_2_0") &&
              assembly == shader->text && secondListener.pixelCompiled == 0,
          "a cache file read twice answers without compiling");
  }

  // A loss while a target is bound: the reset succeeds and drawing goes to the back buffer.
  driver.setRenderTarget(target.get(), nullptr, 0);
  device->forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
  driver.resetDevice();
  device->forcedCooperativeLevel = S_OK;
  const uint32_t green = 0xff00ff00u;
  driver.clear(IDriver::kClearColor, &green, 1.0f, 0);
  check(driver.checkDevice() == IDriver::kDeviceOk && CFrame(device).at(5, 5) == 0x00ff00,
        "a reset while a target is bound succeeds, the back buffer is bound again");

  shader = nullptr;
  target = nullptr;
  CStderrCapture log;
  driver.close();
  const std::string& report = log.text();
  check(report.find("Num tex Rsc Left = 0") != std::string::npos &&
            report.find("Num pixel_shader    Rsc Left = 0") != std::string::npos &&
            report.find("Num shared_pixel_shader    Rsc Left = 0") != std::string::npos,
        "the leak report counts no texture or shader left");
}

}  // namespace

int main() {
  Driver3D::Hlsl::installD3DXAssemblyCheck();
  installDeviceHook();
  testThroughDriver();
  return WineCheck::finish();
}
