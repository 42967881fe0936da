// Render targets of the backend's resource half on a real device: 2D and cube targets drawn
// into and sampled, four colour targets at once, the binding checks of a multisampled mode
// with its screen-sized depth target, targets across a device reset, and the back buffer read
// into a bitmap, windowed and multisampled.
#define NOMINMAX
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <stdexcept>

#include "backend_dx9/tests/resource_test_host.h"

using namespace Driver3D;
using WineCheck::check;

namespace {

// Both devices in main open with a back buffer of this side, and the multisampled test makes its
// own targets and depth target the same size. checkGrab derives its quadrants from it, so the
// pixel (5, 7) it marks must stay inside the first one.
const uint32_t kSide = 64;

std::string hex(uint32_t v) { return Util::format("%08x", v); }

// Reads one texel of a 2D or cube target through a pixel shader (cube: the direction).
uint32_t readTexel(CDX9Resources& res, IDirect3DDevice9* device, CTexture* target, float u, float v, float w = 0) {
  // The type picks the sampler declaration, which has to match the bound texture. For a 2D target
  // the third coordinate has no effect.
  const bool cube = target->getType() == kTextureCubeRenderTarget;
  // The sample is drawn to pixel (0, 0) of whatever target is bound but read from the back buffer,
  // so callers bind the back buffer first. Clearing to 0 keeps a colour from an earlier read from
  // passing as this one's result.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  if (!WineCheck::drawSamplePoints(device, res.getSamplerTexture(target), cube ? "dcl_cube" : "dcl_2d",
                                   {{0, 0, u, v, w}}))
    return 0xdeadbeef;
  Util::CBitmap grabbed;
  // A failed draw and a failed grab both give 0xdeadbeef, a value none of the tests expects, so
  // the caller's comparison fails.
  return res.renderTargets.grabBackBuffer(grabbed) ? WineCheck::grabbedPixel(grabbed, 0, 0) : 0xdeadbeef;
}

void clearRect(IDirect3DDevice9* device, LONG x0, LONG y0, LONG x1, LONG y1, D3DCOLOR colour) {
  // The right and bottom edges are exclusive: (0, 0, 8, 16) covers columns 0 to 7. The clear goes
  // to the target bound at that moment.
  D3DRECT rect = {x0, y0, x1, y1};
  device->Clear(1, &rect, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

// Returns the message of the refusal, or an empty string when the set was accepted and is now
// bound.
std::string thrownBy(CDX9Resources& res, const CRenderTargets& set) {
  try {
    res.renderTargets.setRenderTargets(set);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Quadrants of distinct colours on the back buffer, then the grab: exact pixels, bottom row first.
void checkGrab(WineCheck::CResourceTestHost& host, CDX9Resources& res, const std::string& what) {
  IDirect3DDevice9* device = host.dev.device;
  // The clears below go to the bound target, so the back buffer has to be bound here whatever the
  // caller left.
  res.renderTargets.setRenderTarget(nullptr, nullptr, 0);
  const LONG h = kSide / 2;
  clearRect(device, 0, 0, h, h, 0xff102030);
  clearRect(device, h, 0, kSide, h, 0xff405060);
  clearRect(device, 0, h, h, kSide, 0xff708090);
  clearRect(device, h, h, kSide, kSide, 0xffa0b0c0);
  clearRect(device, 5, 7, 6, 8, 0xff0000ff);  // one pixel at (5, 7)
  Util::CBitmap grabbed;
  const bool ok = res.renderTargets.grabBackBuffer(grabbed);
  // Stays null when the grab failed. The condition below tests ok first, so firstRow is not read
  // in that case.
  const uint8_t* firstRow = ok ? grabbed.getLevel(0).bytes.data() : nullptr;
  // grabbedPixel turns y over, so these coordinates count from the top, while firstRow looks at
  // the raw bytes. The raw first texel belongs to the bottom left quadrant, 0xff708090, stored as
  // 90 80 70 ff: blue in byte 0 and red in byte 2. Pixel (6, 7) must still have the quadrant's
  // colour, which shows that the one-pixel clear did not spread.
  check(ok && grabbed.getWidth() == kSide && grabbed.getHeight() == kSide &&
            grabbed.getFormat() == Util::CBitmap::FORMAT_RGBA && WineCheck::grabbedPixel(grabbed, 0, 0) == 0xff102030 &&
            WineCheck::grabbedPixel(grabbed, kSide - 1, 0) == 0xff405060 &&
            WineCheck::grabbedPixel(grabbed, 0, kSide - 1) == 0xff708090 &&
            WineCheck::grabbedPixel(grabbed, kSide - 1, kSide - 1) == 0xffa0b0c0 &&
            WineCheck::grabbedPixel(grabbed, 5, 7) == 0xff0000ff &&
            WineCheck::grabbedPixel(grabbed, 6, 7) == 0xff102030 && firstRow[0] == 0x90 && firstRow[2] == 0x70,
        what + ": the back buffer grabbed with exact pixels, the bitmap's first row is the bottom row");
}

// The steps share one target, rt, and build on the state the previous step left: its size, its
// recreated flag and the current binding. Steps that sample a target first bind the back buffer
// again. The host must be fresh, because the first check expects exactly one creation event.
void testTargets(WineCheck::CResourceTestHost& host, CDX9Resources& res) {
  IDirect3DDevice9* device = host.dev.device;
  CTexture2DRenderable* rt = res.renderTargets.createRenderTarget2D(CTexture::ColorBuffer, 16, 16, "rt");
  Util::CSmartPtr<CTexture> holdRt(rt);
  check(rt && rt->getWidth() == 16 && rt->getName() == "rt" && rt->getBufferType() == 1 &&
            host.events[kEventTextureCreated] == 1,
        "a 2D colour target is made");
  // The argument says whether the flag is cleared after it is read. The calls run left to right,
  // so two reads with false leave it set, the read with true still sees it and clears it, and the
  // last one finds it gone.
  check(rt->testAndClearRecreated(false) && rt->testAndClearRecreated(false) && rt->testAndClearRecreated(true) &&
            !rt->testAndClearRecreated(true),
        "a new target answers recreated until it is cleared");

  const int unbound = host.unbound, changes = host.targetChanges;
  res.renderTargets.setRenderTarget(rt, nullptr, 0);
  uint32_t w = 0, h = 0;
  // Read while rt is bound, so the answer must be 16 x 16 and not the back buffer's 64 x 64.
  res.renderTargets.getCurrentTargetSize(w, h);
  clearRect(device, 0, 0, 16, 16, 0xff204060);
  clearRect(device, 0, 0, 8, 16, 0xffc08040);
  res.renderTargets.setRenderTarget(nullptr, nullptr, 0);
  // Two bindings were made, rt and then the back buffer. Both report a target change, but only
  // binding the texture asks the host to unbind it from the samplers.
  check(host.unbound == unbound + 1 && host.targetChanges == changes + 2 && w == 16 && h == 16,
        "binding a target unbinds it from the samplers and sends scissor and depth range");
  // At 16 texels wide, u 0.2 falls in texel 3 and u 0.8 in texel 12, one on each side of the edge
  // at x = 8.
  const uint32_t left = readTexel(res, device, rt, 0.2f, 0.5f), right = readTexel(res, device, rt, 0.8f, 0.5f);
  check(left == 0xffc08040 && right == 0xff204060,
        "a 2D target drawn into is sampled (" + hex(left) + " " + hex(right) + ")");

  // A cube target: one colour per face.
  CTextureCubicRenderable* cube = res.renderTargets.createRenderTargetCube(CTexture::ColorBuffer, 8, "cube");
  Util::CSmartPtr<CTexture> holdCube(cube);
  const D3DCOLOR faceColours[6] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff00, 0xff00ffff, 0xffff00ff};
  for (uint32_t f = 0; f < 6; ++f) {
    res.renderTargets.setRenderTarget(cube, nullptr, f);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, faceColours[f], 1.0f, 0);
  }
  CTexture *colour, *depth;
  // The starting values differ from the expected ones, so the check also shows that the call
  // writes them. Face 5 is the last one the loop above bound.
  uint32_t face = 99;
  bool used = false;
  res.renderTargets.getRenderTarget(colour, depth, &face, &used, 0);
  check(colour == cube && !depth && face == 5 && used, "getRenderTarget gives the bound cube face");
  res.renderTargets.setRenderTarget(nullptr, nullptr, 0);
  // These follow Direct3D's face order, +X, -X, +Y, -Y, +Z, -Z. Each axis meets the centre of its
  // face, and a face has a single colour, so its orientation does not matter here.
  const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  bool facesOk = true;
  for (uint32_t f = 0; f < 6; ++f) {
    const uint32_t got = readTexel(res, device, cube, directions[f][0], directions[f][1], directions[f][2]);
    if (got != faceColours[f]) {
      std::printf("  face %u: %08x\n", f, got);
      facesOk = false;
    }
  }
  check(facesOk, "a cube target drawn into face by face is sampled along each axis");
  check(!res.renderTargets.createRenderTargetCube(CTexture::ColorBufferFP16, 8, "fp16"),
        "cube targets of type 2 are refused");
  // Buffer types past the table take its "any other value" format, A8B8G8R8 (type 16's): they are
  // made exactly when type 16 is.
  {
    // A refused target, a missing device texture and a failed query all come out as
    // D3DFMT_UNKNOWN.
    auto formatOf = [](CTexture2DRenderable* target) {
      D3DSURFACE_DESC desc = {};
      IDirect3DTexture9* texture = target ? static_cast<CTexture2DRenderableDX9*>(target)->getDeviceTexture() : nullptr;
      return texture && SUCCEEDED(texture->GetLevelDesc(0, &desc)) ? desc.Format : D3DFMT_UNKNOWN;
    };
    Util::CSmartPtr<CTexture> listed = res.renderTargets.createRenderTarget2D(16, 8, 8, "a8b8g8r8");
    bool same = true;
    for (uint32_t type : {28u, 1000u, 0xffffffffu}) {
      Util::CSmartPtr<CTexture> past = res.renderTargets.createRenderTarget2D(type, 8, 8, "past the table");
      const D3DFORMAT format = formatOf(static_cast<CTexture2DRenderable*>(past.get()));
      // Being refused is fine as long as type 16 is refused too; the format is compared only for a
      // target that was made.
      if (bool(past) != bool(listed) || (past && format != D3DFMT_A8B8G8R8)) {
        std::printf("  type %u: %s, format %d\n", type, past ? "made" : "refused", int(format));
        same = false;
      }
    }
    check(same, std::string("buffer types 28 and above are A8B8G8R8 targets like type 16 (") +
                    (listed ? "made" : "refused by this device") + ")");
  }

  // Four colour targets at once.
  if (host.caps.renderTargets >= 4) {
    Util::CSmartPtr<CTexture> mrt[4];
    CRenderTargets set;
    for (uint32_t i = 0; i < 4; ++i) {
      mrt[i] = res.renderTargets.createRenderTarget2D(CTexture::ColorBuffer, 8, 8, "mrt");
      set.color[i] = mrt[i];
      set.used[i] = true;
    }
    res.renderTargets.setRenderTargets(set);
    CRenderTargets bound;
    res.renderTargets.getRenderTargets(bound);
    bool sameSet = true;
    // Slots with a 2D target report face 6, one past the cube faces 0 to 5.
    for (uint32_t i = 0; i < 4; ++i)
      sameSet = sameSet && bound.color[i] == mrt[i] && bound.used[i] && bound.face[i] == 6;
    // Each output gets its own constant, so outputs that are swapped or copied to several targets
    // show up as wrong colours.
    const char* text =
        "ps_2_0\ndef c0, 1, 0, 0, 1\ndef c1, 0, 1, 0, 1\ndef c2, 0, 0, 1, 1\ndef c3, 1, 1, 1, 1\n"
        "mov oC0, c0\nmov oC1, c1\nmov oC2, c2\nmov oC3, c3\n";
    CPixelShader* shader = new CPixelShader(text);
    Util::CSmartPtr<CPixelShader> holdShader(shader);
    device->SetPixelShader(res.shaders.getDevicePixelShader(shader));
    // Direct3D 9 puts pixel centres at whole coordinates, so a quad from -0.5 to 7.5 covers
    // exactly pixels 0 to 7 in both directions.
    struct {
      float x, y, z, rhw;
    } quad[] = {{-0.5f, -0.5f, 0.5f, 1}, {7.5f, -0.5f, 0.5f, 1}, {-0.5f, 7.5f, 0.5f, 1}, {7.5f, 7.5f, 0.5f, 1}};
    device->SetFVF(D3DFVF_XYZRHW);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0]));
    device->EndScene();
    device->SetPixelShader(nullptr);
    // A default set means the back buffer alone. It must be bound before readTexel draws, and it
    // frees the four textures for sampling.
    res.renderTargets.setRenderTargets(CRenderTargets());
    const uint32_t expected[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
    bool all = true;
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t got = readTexel(res, device, mrt[i].get(), 0.5f, 0.5f);
      if (got != expected[i]) {
        std::printf("  target %u: %08x\n", i, got);
        all = false;
      }
    }
    check(sameSet && all, "four colour targets bound at once each receive their output");
  } else {
    // A device with fewer than four targets counts as a failure; the case is not skipped.
    check(false, "the device offers four simultaneous render targets");
  }

  CRenderTargets noSlotZero;
  // A null colour in slot 0 stands for the back buffer and is accepted, as the default set above
  // shows. What is refused is the slot marked unused.
  noSlotZero.used[0] = false;
  check(thrownBy(res, noSlotZero) == "Render target 0 can't be NULL!", "slot 0 unused is refused");
  // All four outputs start with values opposite to the expected ones, so the call must overwrite
  // each of them.
  CTexture *c7 = rt, *d7 = rt;
  uint32_t face7 = 0;
  bool used7 = true;
  res.renderTargets.getRenderTarget(c7, d7, &face7, &used7, 7);
  check(!c7 && !d7 && face7 == 6 && !used7, "a slot outside 0..3 reads as unused");

  // setSize drops the device object; the next binding makes it again at the new size.
  rt->testAndClearRecreated(true);
  rt->setSize(16, 16);
  check(rt->testAndClearRecreated(false) && !static_cast<CTexture2DRenderableDX9*>(rt)->getDeviceTexture(),
        "setSize with the same size still drops the device object");
  res.renderTargets.setRenderTarget(rt, nullptr, 0);
  res.renderTargets.setRenderTarget(nullptr, nullptr, 0);
  check(static_cast<CTexture2DRenderableDX9*>(rt)->getDeviceTexture() != nullptr, "binding makes it again");
  // Resized while bound: binding the same set again makes the object at the new size.
  res.renderTargets.setRenderTarget(rt, nullptr, 0);
  rt->setSize(32, 32);
  // The set is the same as the one already bound, yet this call may not be skipped as unchanged:
  // setSize has dropped the device object behind it.
  res.renderTargets.setRenderTarget(rt, nullptr, 0);
  D3DSURFACE_DESC resized = {};
  IDirect3DTexture9* resizedTexture = static_cast<CTexture2DRenderableDX9*>(rt)->getDeviceTexture();
  if (resizedTexture) resizedTexture->GetLevelDesc(0, &resized);
  uint32_t tw = 0, th = 0;
  res.renderTargets.getCurrentTargetSize(tw, th);
  check(resized.Width == 32 && tw == 32 && th == 32, "a target resized while bound is made again when bound again");
  res.renderTargets.setRenderTarget(nullptr, nullptr, 0);
  // This drops the device object again, so rt enters the reset without one while the cube still
  // has its own. Both must have one afterwards.
  rt->setSize(16, 16);

  // A device reset: every target's device object goes and comes back; contents are re-made.
  res.onDeviceLost();
  // Reset fails while default pool objects or references to the back buffer and depth surfaces
  // remain, so both are given up first. The new surfaces are fetched before onDeviceReset because
  // the resources get them through the host.
  host.releaseSurfaces();
  const HRESULT reset = device->Reset(&host.dev.params);
  host.fetchSurfaces();
  res.onDeviceReset();
  check(SUCCEEDED(reset), "the device resets once the targets released their objects (" + hex(uint32_t(reset)) + ")");
  check(static_cast<CTexture2DRenderableDX9*>(rt)->getDeviceTexture() && rt->testAndClearRecreated(true) &&
            static_cast<CTextureCubicRenderableDX9*>(cube)->getDeviceTexture() && cube->testAndClearRecreated(true),
        "after the reset the targets have device objects again and answer recreated");
  res.renderTargets.setRenderTarget(rt, nullptr, 0);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff336699, 1.0f, 0);
  res.renderTargets.setRenderTarget(nullptr, nullptr, 0);
  check(readTexel(res, device, rt, 0.5f, 0.5f) == 0xff336699, "contents drawn again after the reset are sampled");

  checkGrab(host, res, "windowed");
}

void testMultisampled(WineCheck::CResourceTestHost& host, CDX9Resources& res) {
  IDirect3DDevice9* device = host.dev.device;
  res.renderTargets.resetBinding(true);
  res.renderTargets.rebuildScreenDepthTarget(true, kSide, kSide);
  CTexture2DRenderable* screenDepth = res.renderTargets.getScreenDepthTarget();
  check(screenDepth && screenDepth->getWidth() == kSide && screenDepth->getBufferType() == 0,
        "a multisampled mode holds a screen-sized depth target");
  Util::CSmartPtr<CTexture> rt(res.renderTargets.createRenderTarget2D(CTexture::ColorBuffer, kSide, kSide, "ms"));
  Util::CSmartPtr<CTexture> depthTexture(
      res.renderTargets.createRenderTarget2D(CTexture::DepthStencilBuffer, kSide, kSide, "depth"));

  // Slot 0 is left as the back buffer with its four samples, while the texture in slot 1 has one.
  // Direct3D 9 wants the same sample count in all bound targets.
  CRenderTargets mixed;
  mixed.color[1] = rt;
  mixed.used[1] = true;
  check(thrownBy(res, mixed) == "All render target must have the same multi sampling type!",
        "back buffer and texture together are refused in a multisampled mode");
  CRenderTargets withDepth;
  withDepth.depth = depthTexture;
  check(thrownBy(res, withDepth) == "Can't use multisampled render-target with non multisampled depthstencil surface!",
        "the multisampled back buffer with a depth texture is refused");

  // No depth target is passed. The device's own depth buffer has four samples and does not fit a
  // texture target, so the screen-sized one must step in.
  res.renderTargets.setRenderTarget(rt.get(), nullptr, 0);
  IDirect3DSurface9* bound = nullptr;
  device->GetDepthStencilSurface(&bound);
  IDirect3DSurface9* expected = static_cast<CTexture2DRenderableDX9*>(screenDepth)->getSurface();
  check(bound && bound == expected, "a texture target in a multisampled mode uses the screen-sized depth target");
  // GetDepthStencilSurface adds a reference, and the one from getSurface is given back here as
  // well.
  if (bound) bound->Release();
  if (expected) expected->Release();
  res.renderTargets.setRenderTarget(nullptr, nullptr, 0);
  bound = nullptr;
  device->GetDepthStencilSurface(&bound);
  check(bound && bound == host.depthStencil, "the back buffer uses the device's own depth buffer");
  if (bound) bound->Release();

  // The clears cover whole pixels, so the samples of a pixel agree and resolving them gives the
  // exact colours even here.
  checkGrab(host, res, "multisampled");
}

}  // namespace

// Each half has its own host, so the counters start from zero. The resources are declared after
// the host and closed before it goes, while the device still exists. A device that cannot be
// opened ends the run as a failed check.
int main() {
  {
    WineCheck::CResourceTestHost host;
    if (!check(host.open(kSide, kSide), "device")) return WineCheck::finish();
    CDX9Resources res(host);
    testTargets(host, res);
    res.close();
  }
  {
    WineCheck::CResourceTestHost host;
    if (!check(host.open(kSide, kSide, D3DMULTISAMPLE_4_SAMPLES), "multisampled device")) return WineCheck::finish();
    CDX9Resources res(host);
    testMultisampled(host, res);
    res.close();
  }
  return WineCheck::finish();
}
