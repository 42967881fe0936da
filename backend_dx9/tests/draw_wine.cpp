// Drawing through the driver on the real device under Wine, read back pixel
// by pixel: the seven draw operations, streamed buffers across a wrap, the
// render-state block's effects, scissor, depth range and user clip planes in
// both pipelines; the device calls the state cache sends (forwarding device);
// buffers and drawing across a device loss.
#include "backend_dx9/tests/backend_fixture.h"

#include <cmath>
#include <cstring>
#include <new>
#include <cstdlib>
#include <stdexcept>

#include "driver3d/shader.h"
#include "driver3d/texture_kinds.h"
#include "util/bitmap.h"
#include "bench/alloc_count.h"

using namespace BackendTest;
using namespace Driver3D;

namespace {

// These are ARGB with a full alpha byte, while most pixel checks compare only the lower three
// bytes: a rectangle drawn in kRed is looked up as 0xFF0000, and the black clear reads back as 0.
const uint32_t kBlack = 0xFF000000;
const uint32_t kRed = 0xFFFF0000;
const uint32_t kGreen = 0xFF00FF00;
const uint32_t kBlue = 0xFF0000FF;

// One open driver together with the forwarding device beneath it. Tests draw through the driver,
// and use the device to read frames back, count calls or force results. Since a test declares its
// fixture first, the buffers, shaders and blocks it declares later are gone before the driver is
// destroyed.
struct CDrawFixture {
  CPlenorix driver;
  CForwardingDevice* device = nullptr;
  bool ok = false;
  // The device pointer is taken whether or not the open succeeded, so a test has to look at ok
  // before touching driver or device. Passing false for reset keeps the state the open itself left
  // behind, which testFirstBlockAfterOpen depends on.
  explicit CDrawFixture(int width = 256, int height = 256, bool reset = true) {
    ok = openDriver(driver, windowedMode(width, height));
    device = lastDevice();
    if (ok && reset) driver.resetRenderStates();
  }
  // Depth goes back to the far end and stencil to 0 along with the colour, so the depth and
  // stencil checks start from known values. The current scissor rectangle limits the clear, so
  // restore the full rectangle before relying on it.
  void clear(uint32_t color = kBlack) {
    driver.clear(IDriver::kClearColor | IDriver::kClearDepth | IDriver::kClearStencil, &color, 1.0f, 0);
  }
  CFrame frame() { return CFrame(device->real); }
  TDriverStats stats() {
    TDriverStats s;
    driver.getStatistics(s);
    return s;
  }
};

// Builds a four-vertex managed buffer holding one rectangle, to be drawn as a strip of 2
// triangles. The caller owns the buffer and deletes it.
IVertexBuffer* stripBuffer(IDriver& driver, float x0, float y0, float x1, float y1, float z, uint32_t color) {
  IVertexBuffer* vb = driver.createVertexBuffer(kVertexFormat, 4, IDriver::kUsageManaged);
  writeStrip(static_cast<TVertex*>(vb->lock(0)), x0, y0, x1, y1, z, color);
  vb->unlock();
  return vb;
}

// Each section follows one pattern: fill a buffer, clear, draw, read the frame back and count
// pixels. Where statistics are checked, present() comes just before the draws so that the counters
// cover those draws alone; a draw added between present() and stats() changes the expected
// numbers.
void testDrawOperations() {
  CDrawFixture f;
  // This test turns a failed open into a failed check; the tests after it simply return when their
  // own open fails.
  if (!check(f.ok, "open 256x256")) return;
  IDriver& d = f.driver;
  d.enableStatistics(true);
  const CRenderStates states = flatStates();

  // Triangle list: one triangle, the half of a square above its diagonal.
  f.clear();
  IVertexBuffer* vb = d.createVertexBuffer(kVertexFormat, 6, IDriver::kUsageManaged);
  TVertex* v = static_cast<TVertex*>(vb->lock(0));
  v[0] = {0, 0, 0, 1, 0};  // skipped by firstVertex
  v[1] = {10, 10, 0.5f, 1, kRed};
  v[2] = {50, 10, 0.5f, 1, kRed};
  v[3] = {10, 50, 0.5f, 1, kRed};
  vb->unlock();
  d.setRenderStates(states);
  d.setVertexBuffer(vb);
  d.present();  // statistics from zero
  d.drawTriangles(1, 1);
  d.drawTriangles(1, 0);
  CFrame frame = f.frame();
  // The legs are 40 pixels long, so the area is 40 * 40 / 2 = 800, and the range 700 to 900 leaves
  // room for how the diagonal is rasterised. The diagonal is x + y = 60: (48, 11) sums to 59 and
  // is inside, (45, 45) sums to 90 and is outside.
  check(frame.at(15, 15) == 0xFF0000 && frame.at(45, 45) == 0 && frame.at(48, 11) == 0xFF0000 &&
            frame.count(0xFF0000) > 700 && frame.count(0xFF0000) < 900,
        "triangle list: " + std::to_string(frame.count(0xFF0000)) + " pixels");
  check(f.stats().drawCalls == 1 && f.stats().primitives == 1, "one draw call, one primitive; count 0 draws nothing");
  delete vb;

  // Triangle strip: an exact rectangle.
  f.clear();
  vb = stripBuffer(d, 20, 30, 70, 50, 0.5f, kGreen);
  d.setVertexBuffer(vb);
  d.present();
  d.drawTriangleStrip(0, 2);
  frame = f.frame();
  // Two counts are needed: countIn shows that the rectangle is filled, and the equal count over
  // the whole frame shows that no green lies outside it.
  check(frame.countIn(20, 30, 70, 50, 0x00FF00) == 50 * 20 && frame.count(0x00FF00) == 50 * 20,
        "triangle strip covers exactly its rectangle");
  check(f.stats().primitives == 2, "a strip of 2 triangles counts 2 primitives");
  delete vb;

  // Lines and points.
  f.clear();
  vb = d.createVertexBuffer(kVertexFormat, 5, IDriver::kUsageManaged);
  v = static_cast<TVertex*>(vb->lock(0));
  v[0] = {0, 100.5f, 0.5f, 1, kBlue};
  v[1] = {256, 100.5f, 0.5f, 1, kBlue};
  v[2] = {20, 20, 0.5f, 1, kRed};
  v[3] = {30, 40, 0.5f, 1, kRed};
  v[4] = {200, 7, 0.5f, 1, kRed};
  vb->unlock();
  d.setVertexBuffer(vb);
  d.present();
  // The second argument counts primitives, not vertices. One line uses vertices 0 and 1, and the
  // three points then start at vertex 2.
  d.drawLines(0, 1);
  d.drawPoints(2, 3);
  frame = f.frame();
  // The line spans 256 columns, but 250 are enough, which tolerates a few missing pixels at its
  // ends. The second condition is strict: blue outside row 100 fails the check.
  check(frame.countIn(0, 100, 256, 101, 0x0000FF) >= 250 &&
            frame.count(0x0000FF) == frame.countIn(0, 100, 256, 101, 0x0000FF),
        "a line along row 100: " + std::to_string(frame.count(0x0000FF)) + " pixels");
  check(frame.count(0xFF0000) == 3 && frame.at(20, 20) == 0xFF0000 && frame.at(30, 40) == 0xFF0000 &&
            frame.at(200, 7) == 0xFF0000,
        "three points, one pixel each");
  check(f.stats().drawCalls == 2 && f.stats().primitives == 0, "lines and points count calls, no primitives");
  delete vb;

  // Quads: 3, then 25,000 one-pixel quads crossing the 10,000-quad batch.
  const uint32_t numQuads = 25000;
  // One extra quad sits in front, so the buffer holds 4 * 25,001 = 100,004 vertices, more than a
  // single 16-bit index can address.
  vb = d.createVertexBuffer(kVertexFormat, 4 * (numQuads + 1), IDriver::kUsageManaged);
  v = static_cast<TVertex*>(vb->lock(0));
  writeQuad(v, 0, 0, 0, 0, 0, 0);  // skipped by firstVertex
  // Quad i covers exactly the pixel (i % 256, i / 256), so a missing, repeated or displaced quad
  // shows up in the counts. The first three are red so that the short draw and the long one can be
  // told apart.
  for (uint32_t i = 0; i < numQuads; ++i) {
    const float x = float(i % 256), y = float(i / 256);
    writeQuad(v + 4 + 4 * i, x, y, x + 1, y + 1, 0.5f, i < 3 ? kRed : kGreen);
  }
  vb->unlock();
  d.setVertexBuffer(vb);
  f.clear();
  d.present();
  // The first argument is a vertex index, not a quad index: 4 skips the one leading quad. The
  // second argument counts quads.
  d.drawQuads(4, 3);
  frame = f.frame();
  check(frame.count(0xFF0000) == 3 && frame.at(0, 0) == 0xFF0000 && frame.at(2, 0) == 0xFF0000,
        "3 quads, one pixel each");
  f.clear();
  d.present();
  d.drawQuads(4, numQuads);
  frame = f.frame();
  // 25,000 = 97 * 256 + 168, so rows 0 to 96 are full and row 97 ends at column 167. Pixel (167,
  // 97) belongs to the last quad, 24,999, and (168, 97) must still be black.
  check(frame.count(0xFF0000) + frame.count(0x00FF00) == numQuads && frame.at(255, 96) == 0x00FF00 &&
            frame.at(167, 97) == 0x00FF00 && frame.at(168, 97) == 0,
        "25,000 quads cover exactly the first 25,000 pixels: " + std::to_string(frame.count(0xFF0000)) + " + " +
            std::to_string(frame.count(0x00FF00)) + " " + hex(frame.at(167, 97)) + " " + hex(frame.at(168, 97)));
  // The batches hold 10,000, 10,000 and 5,000 quads, and each quad counts as two triangles. The
  // count stays at 3 for the next check because no present() comes between them.
  check(f.stats().drawCalls == 3 && f.stats().primitives == 2 * numQuads, "three batches, 50,000 primitives");
  d.drawQuads(4, 0);
  check(f.stats().drawCalls == 3, "0 quads draw nothing");
  delete vb;

  // Indexed list and strip with a base vertex and a first index.
  vb = d.createVertexBuffer(kVertexFormat, 8, IDriver::kUsageManaged);
  v = static_cast<TVertex*>(vb->lock(0));
  // This strip covers the whole target in red, so an indexed draw that ignored the base vertex
  // would paint red and fail the zero-red condition.
  writeStrip(v, 0, 0, 256, 256, 0.5f, kRed);  // never drawn
  writeStrip(v + 4, 100, 100, 140, 120, 0.5f, kBlue);
  vb->unlock();
  IIndexBuffer* ib = d.createIndexBuffer(12, IDriver::kUsageManaged);
  uint16_t* idx = ib->lock(0);
  // The three leading 3s are padding that a first index of 3 must skip. The six indices after them
  // are two triangles, 0 1 2 and 1 3 2, which base vertex 4 turns into 4 5 6 and 5 7 6, the blue
  // rectangle of 40 * 20 = 800 pixels.
  const uint16_t indices[12] = {3, 3, 3, 0, 1, 2, 1, 3, 2, 0, 1, 2};
  std::memcpy(idx, indices, sizeof indices);
  ib->unlock();
  f.clear();
  d.setVertexBuffer(vb);
  d.drawIndexedTriangles(ib, 3, 2, 4);
  frame = f.frame();
  check(
      frame.countIn(100, 100, 140, 120, 0x0000FF) == 800 && frame.count(0x0000FF) == 800 && frame.count(0xFF0000) == 0,
      "indexed list with base vertex 4 and first index 3");
  f.clear();
  IIndexBuffer* stripIb = d.createIndexBuffer(6, IDriver::kUsageManaged);
  idx = stripIb->lock(0);
  // The first two entries are padding again. Two strip triangles need four indices, so the draw
  // reads entries 2 to 5.
  const uint16_t stripIndices[6] = {3, 3, 0, 1, 2, 3};
  std::memcpy(idx, stripIndices, sizeof stripIndices);
  stripIb->unlock();
  d.drawIndexedTriangleStrip(stripIb, 2, 2, 4);
  frame = f.frame();
  check(frame.count(0x0000FF) == 800 && frame.count(0xFF0000) == 0, "indexed strip with base vertex and first index");

  // A refused indexed draw dumps what it asked for; its index checks stay
  // inside the index buffer.
  {
    CStderrCapture capture;
    // The forced result stays in effect until it is set back to S_OK, so it must be cleared before
    // another indexed draw is expected to succeed.
    f.device->forcedDrawIndexedResult = D3DERR_INVALIDCALL;
    // Five triangles from index 9 need indices 9 to 23, but the buffer holds 12, so only 9, 10 and
    // 11 exist. The dump has to report the shortage instead of reading on. The 15 in the expected
    // text is 5 * 3.
    d.drawIndexedTriangles(ib, 9, 5, 4);
    f.device->forcedDrawIndexedResult = S_OK;
    const std::string log = capture.text();
    check(log.find("Base vertex = 4\n") != std::string::npos &&
              log.find("First index in IB = 9\n") != std::string::npos &&
              log.find("Num tri = 5, numVertices = 15\n") != std::string::npos &&
              log.find("Index buffer too small\n") != std::string::npos,
          "refused indexed draw: dump stops at the end of the index buffer");
  }
  delete ib;
  delete stripIb;
  delete vb;
}

// A streamed buffer is refilled with lockDynamic, which places the new data at a moving base
// vertex inside a shared device buffer. The draws here still pass first vertex 0, so the right
// pixels appear only if the driver adds that base itself.
void testStreamedBuffers() {
  CDrawFixture f;
  if (!f.ok) return;
  IDriver& d = f.driver;
  d.setRenderStates(flatStates());
  IVertexBuffer* vb = d.createVertexBuffer(kVertexFormat, 0, IDriver::kUsageStreamed);
  check(vb->getNumVertices() == 0, "a streamed buffer has no vertices before its first lock");
  // Nothing appended to a streamed buffer without a device buffer: no crash.
  vb->lockDynamic(0);
  vb->unlock();

  // 30,000 vertices (600,000 bytes) a frame: the fourth frame wraps.
  const uint32_t colors[5] = {kRed, kGreen, kBlue, 0xFFFFFF00, 0xFF00FFFF};
  bool allDrawn = true;
  uint32_t firsts[5];
  for (int frameNo = 0; frameNo < 5; ++frameNo) {
    // Room for 30,000 vertices is requested only to move the append position quickly. Just the
    // first four are written and drawn; the rest keep whatever the memory held.
    TVertex* v = static_cast<TVertex*>(vb->lockDynamic(30000));
    writeStrip(v, 10, 10, 60, 40, 0.5f, colors[frameNo]);
    vb->unlock();
    // The base is read after each lock because the next lockDynamic moves it. Expected values
    // climb by 30,000 for three frames, then return to 0 and climb again.
    firsts[frameNo] = static_cast<CDX9VertexBuffer*>(vb)->getBaseVertex();
    d.beginScene();
    f.clear();
    d.setVertexBuffer(vb);
    d.drawTriangleStrip(0, 2);
    d.endScene();
    // The colour differs in each frame, so vertices left over from an earlier frame cannot satisfy
    // the count. The frame is read before present(), and one bad frame keeps allDrawn false for
    // the rest of the loop.
    allDrawn &= f.frame().countIn(10, 10, 60, 40, colors[frameNo]) == 50 * 30;
    d.present();
  }
  check(vb->getNumVertices() == 30000, "count of the last lockDynamic");
  check(allDrawn, "a streamed buffer drawn in five frames");
  check(firsts[1] == firsts[0] + 30000 && firsts[2] == firsts[1] + 30000 && firsts[3] == 0 && firsts[4] == 30000,
        "no-overwrite appends, then the discard wrap starts at 0");

  // A request larger than the buffer grows it; the draw binds the new one.
  TVertex* v = static_cast<TVertex*>(vb->lockDynamic(150000));
  writeStrip(v, 0, 0, 32, 32, 0.5f, kGreen);
  vb->unlock();
  check(static_cast<CDX9VertexBuffer*>(vb)->getBaseVertex() == 0, "the grown buffer starts at 0");
  f.clear();
  // There is no setVertexBuffer call since the buffer grew, so the driver has to notice by itself
  // that the buffer it has bound now stands on a different device buffer.
  d.drawTriangleStrip(0, 2);
  check(f.frame().count(0x00FF00) == 32 * 32, "drawn from the grown streamed buffer");

  // Streamed indices.
  IIndexBuffer* ib = d.createIndexBuffer(0, IDriver::kUsageStreamed);
  v = static_cast<TVertex*>(vb->lockDynamic(4));
  writeStrip(v, 100, 100, 120, 110, 0.5f, kBlue);
  vb->unlock();
  uint16_t* idx = ib->lockDynamic(6);
  const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
  std::memcpy(idx, indices, sizeof indices);
  ib->unlock();
  f.clear();
  // First index and base vertex are both 0 here, counted from the data of the latest lockDynamic
  // of each buffer. The rectangle is 20 * 10 = 200 pixels.
  d.drawIndexedTriangles(ib, 0, 2, 0);
  check(f.frame().count(0x0000FF) == 200, "drawn with streamed indices");

  // The streamed buffers across a device loss: rebuilt, and drawing works.
  f.device->forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
  d.resetDevice();
  f.device->forcedCooperativeLevel = S_OK;
  // A Direct3D 9 reset drops the device's render states and bindings, so the block and the vertex
  // buffer are both set again before drawing.
  d.setRenderStates(flatStates());
  v = static_cast<TVertex*>(vb->lockDynamic(4));
  writeStrip(v, 0, 0, 16, 16, 0.5f, kRed);
  vb->unlock();
  f.clear();
  d.setVertexBuffer(vb);
  d.drawTriangleStrip(0, 2);
  check(f.frame().count(0xFF0000) == 256, "streamed buffer draws after a reset");
  delete ib;
  delete vb;
}

// Draws a strip rectangle with the given block.
void drawRect(CDrawFixture& f, const CRenderStates& states, float x0, float y0, float x1, float y1, float z,
              uint32_t color) {
  // Nothing is cleared here, so successive calls layer over each other and the tests rely on that.
  // The buffer is deleted after the draw, so code that draws next has to set a buffer of its own.
  IVertexBuffer* vb = stripBuffer(f.driver, x0, y0, x1, y1, z, color);
  f.driver.setRenderStates(states);
  f.driver.setVertexBuffer(vb);
  f.driver.drawTriangleStrip(0, 2);
  delete vb;
}

void testRenderStateEffects() {
  CDrawFixture f(64, 64);
  if (!f.ok) return;
  const CRenderStates flat = flatStates();

  // Alpha blending.
  f.clear();
  drawRect(f, flat, 0, 0, 64, 64, 0.5f, kRed);
  CRenderStates blend = flat;
  blend.enableBlending(true);
  blend.setSrcBlend(kBlendSrcAlpha);
  blend.setDestBlend(kBlendInvSrcAlpha);
  blend.enableDepthTest(false);
  // Source alpha 0x80 is 128 / 255, about 0.502. Green becomes 255 * 0.502 = 128 (0x80) and the
  // red underneath keeps 255 * 0.498 = 127 (0x7F), hence 0x7F8000 with a tolerance of 1 for
  // rounding.
  drawRect(f, blend, 0, 0, 64, 64, 0.5f, 0x8000FF00);
  uint32_t got = f.frame().at(30, 30);
  check(closeTo(got, 0x7F8000, 1), "alpha blending: " + hex(got));

  // Depth test on and off.
  f.clear();
  drawRect(f, flat, 0, 0, 64, 64, 0.2f, kRed);
  // Green at 0.8 lies behind red at 0.2 and must fail the test on the left half. Blue, at the same
  // 0.8 on the right half, gets through only because its block turns the depth test off.
  drawRect(f, flat, 0, 0, 32, 64, 0.8f, kGreen);
  CRenderStates noDepth = flat;
  noDepth.enableDepthTest(false);
  drawRect(f, noDepth, 32, 0, 64, 64, 0.8f, kBlue);
  CFrame frame = f.frame();
  check(frame.at(10, 10) == 0xFF0000 && frame.at(50, 10) == 0x0000FF, "depth test keeps the nearer; off draws over");

  // Stencil: mark a region, then draw only there.
  f.clear();
  CRenderStates mark = flat;
  mark.enableStencil(true);
  mark.stencilFunc = kCmpAlways;
  mark.stencilPass = kStencilReplace;
  mark.stencilRef = 1;
  // With no colour channel written, the first rectangle leaves only its stencil values: 1 inside
  // 8..24, and 0 elsewhere from the clear. Any green pixel must therefore come from the second,
  // masked draw.
  mark.setColorWriteMask(0);
  drawRect(f, mark, 8, 8, 24, 24, 0.5f, kRed);
  CRenderStates masked = flat;
  masked.enableStencil(true);
  masked.stencilFunc = kCmpEqual;
  masked.stencilRef = 1;
  masked.enableDepthTest(false);
  drawRect(f, masked, 0, 0, 64, 64, 0.5f, kGreen);
  frame = f.frame();
  check(frame.count(0x00FF00) == 16 * 16 && frame.countIn(8, 8, 24, 24, 0x00FF00) == 256,
        "stencil: only the marked region drawn");

  // Alpha test.
  f.clear();
  CRenderStates alphaTest = flat;
  alphaTest.enableAlphaTest(true);
  alphaTest.setAlphaFunc(kCmpGreater);
  // Only alpha above 0x80 passes: 0x40 on the left half is rejected and the black background
  // stays, while 0xC0 on the right half is drawn.
  alphaTest.alphaRef = 0x80;
  drawRect(f, alphaTest, 0, 0, 32, 64, 0.5f, 0x40FF0000);
  drawRect(f, alphaTest, 32, 0, 64, 64, 0.5f, 0xC000FF00);
  frame = f.frame();
  check(frame.at(10, 10) == 0 && frame.at(50, 10) == 0x00FF00, "alpha test rejects below the reference");

  // Colour write mask.
  f.clear();
  CRenderStates redOnly = flat;
  // Bit 0 of the mask is the red channel, so a white rectangle over black leaves 0xFF0000.
  redOnly.setColorWriteMask(1);
  drawRect(f, redOnly, 0, 0, 64, 64, 0.5f, 0xFFFFFFFF);
  check(f.frame().at(5, 5) == 0xFF0000, "colour write mask: red only");

  // Fog: linear table fog from 0 to 1 at depth 0.5 mixes half the fog colour.
  f.clear();
  TFogParams fog;
  fog.enabled = true;
  fog.color = Util::CRGBA(0, 0, 255, 255);
  fog.start = 0.0f;
  fog.end = 1.0f;
  f.driver.setFog(fog);
  // At depth 0.5 the linear factor is (1 - 0.5) / (1 - 0) = 0.5, so half of red 255 and half of
  // blue 255 remain, near 0x7F0080. Fog is set on the driver, not in the block, so it applies to
  // the draws that follow until it is turned off.
  drawRect(f, flat, 0, 0, 64, 64, 0.5f, kRed);
  got = f.frame().at(20, 20);
  check(closeTo(got, 0x7F0080, 2), "fog mixes the fog colour in: " + hex(got));
  f.driver.enableFog(false);
  // The rectangle lies at the same depth as the fogged one, so the block without a depth test
  // makes sure it is drawn over it.
  drawRect(f, noDepth, 0, 0, 64, 64, 0.5f, kRed);
  check(f.frame().at(20, 20) == 0xFF0000, "fog off again");
}

// Right after open the cache and the device agree: a first block blending
// with source colour (the cache's initial source factor) really blends so.
void testFirstBlockAfterOpen() {
  CDrawFixture f(32, 32, false);
  if (!f.ok) return;
  f.clear();
  CRenderStates blend = flatStates();
  blend.enableBlending(true);
  blend.setSrcBlend(kBlendSrcColor);
  blend.setDestBlend(kBlendZero);
  // 0x80 times itself is 0.502 * 0.502 * 255, about 64 or 0x40. Direct3D starts with source factor
  // ONE, so if the cache wrongly took source colour as already set and skipped the call, the pixel
  // would stay 0x808080.
  drawRect(f, blend, 0, 0, 32, 32, 0.5f, 0xFF808080);
  const uint32_t got = f.frame().at(16, 16);
  check(closeTo(got, 0x404040, 1), "first block after open blends with its own factors: " + hex(got));
}

void testScissorAndViewport() {
  CDrawFixture f(128, 128);
  if (!f.ok) return;
  IDriver& d = f.driver;
  CRenderStates noDepth = flatStates();
  noDepth.enableDepthTest(false);
  f.clear();
  // The arguments are left, top, width and height as fractions of the target: 0.25 * 128 = 32 and
  // 0.5 * 128 = 64, giving pixels 32 to 96 both ways.
  d.setScissorRect(0.25f, 0.25f, 0.5f, 0.5f);
  drawRect(f, noDepth, 0, 0, 128, 128, 0.5f, kRed);
  CFrame frame = f.frame();
  check(frame.count(0xFF0000) == 64 * 64 && frame.countIn(32, 32, 96, 96, 0xFF0000) == 64 * 64,
        "scissor clips to its rectangle");
  d.setScissorRect(0, 0, 1, 1);  // clears are clipped by the scissor too
  f.clear();
  // Start 0.5 plus size 1.0 ends at 1.5, or pixel 192. Clamped to 128 it leaves the lower right
  // quarter, 64 to 128.
  d.setScissorRect(0.5f, 0.5f, 1.0f, 1.0f);  // beyond the target: clamped
  drawRect(f, noDepth, 0, 0, 128, 128, 0.5f, kRed);
  frame = f.frame();
  check(frame.count(0xFF0000) == 64 * 64 && frame.countIn(64, 64, 128, 128, 0xFF0000) == 64 * 64,
        "a scissor rectangle beyond 1 is clamped: " + std::to_string(frame.count(0xFF0000)));
  d.setScissorRect(0, 0, 1, 1);

  // Depth range: a rectangle at z 0 written at depth 0.5 lets one at 0.4
  // through the depth test; with the full range it would not.
  f.clear();
  CRenderStates depthWrite = flatStates();
  depthWrite.depthFunc = kCmpLessEqual;
  d.setDepthRange(0.5f, 1.0f);
  float minZ, maxZ;
  d.getDepthRange(minZ, maxZ);
  drawRect(f, depthWrite, 0, 0, 128, 128, 0.0f, kRed);
  d.setDepthRange(0.0f, 1.0f);
  drawRect(f, depthWrite, 0, 0, 128, 128, 0.4f, kGreen);
  check(minZ == 0.5f && maxZ == 1.0f && f.frame().at(64, 64) == 0x00FF00, "the depth range maps depth into it");
}

// A world-space plane x <= 64 on an orthographic 128 x 128 view, in the
// fixed-function pipeline and with a vertex shader, and after switches.
void testClipPlanes() {
  CDrawFixture f(128, 128);
  if (!f.ok) return;
  IDriver& d = f.driver;
  check(d.getMaxClipPlanes() == 6, "6 clip planes");
  bool refused = false;
  try {
    // Valid indices run from 0 to 5, so 6 is the first one that must throw.
    d.setClipPlane(6, 0, 0, 0, 0);
  } catch (const std::out_of_range&) {
    refused = true;
  }
  check(refused, "a plane index past the device's count is refused");

  // The position has no fourth coordinate, unlike the ready-made screen vertices used elsewhere,
  // so these vertices pass through the world, view and projection matrices. The field order must
  // match the format given to createVertexBuffer.
  struct TPosColor {
    float x, y, z;
    uint32_t color;
  };
  IVertexBuffer* vb = d.createVertexBuffer(kFormatPosition | kFormatColor0, 4, IDriver::kUsageManaged);
  TPosColor* v = static_cast<TPosColor*>(vb->lock(0));
  v[0] = {0, 0, 0.5f, kRed};
  v[1] = {128, 0, 0.5f, kRed};
  v[2] = {0, 128, 0.5f, kRed};
  v[3] = {128, 128, 0.5f, kRed};
  vb->unlock();
  CVertexShader shader(
      "vs_1_1\n"
      "dcl_position v0\n"
      "dcl_color v1\n"
      "m4x4 oPos, v0, c0\n"
      "mov oD0, v1\n");
  CRenderStates states = flatStates();
  states.enableDepthTest(false);
  // A 128 x 128 view with y flipped makes one world unit one pixel, so a world x can be compared
  // directly with a screen column.
  d.setOrtho(128, 128, true);
  d.setViewMatrix(Util::g_identityMatrix34);
  d.setWorldMatrix(Util::g_identityMatrix34);
  // A point is kept where a*x + b*y + c*z + d >= 0. Here that is -x + 64 >= 0: x = 63 gives 1 and
  // stays, x = 65 gives -1 and is cut.
  d.setClipPlane(0, -1, 0, 0, 64);  // keeps x <= 64
  d.enableClipPlane(0, true);
  check(d.isClipPlaneEnabled(0), "plane enabled");

  // Column where the red ends on row 64 (first column not red after the
  // first red one).
  auto edge = [&](bool useShader) {
    f.clear();
    d.setRenderStates(states);
    d.setVertexBuffer(vb);
    d.setVertexShader(useShader ? &shader : nullptr);
    // The shader takes its matrix from c0 to c3, so the product is loaded again on each call;
    // otherwise a changed view would not reach the shader.
    if (useShader) d.setVertexShaderConstantModelViewProj(0);
    d.drawTriangleStrip(0, 2);
    CFrame frame = f.frame();
    uint32_t x = 0;
    while (x < 128 && frame.at(x, 64) != 0xFF0000) ++x;
    while (x < 128 && frame.at(x, 64) == 0xFF0000) ++x;
    return x;
  };
  const uint32_t fixedEdge = edge(false);
  check(fixedEdge >= 63 && fixedEdge <= 65, "fixed function: clipped at x 64 (" + std::to_string(fixedEdge) + ")");
  // Read before the shader draw, which overwrites the same slot. Direct3D takes user planes in
  // world space for fixed function but in clip space with a vertex shader. World x 64 is clip x 0
  // in this view, so -x + 64 equals -64 times clip x and the first coefficient can no longer be
  // -1.
  const float sent0 = f.device->clipPlanes[0][0];
  const uint32_t shaderEdge = edge(true);
  check(shaderEdge == fixedEdge, "vertex shader: clipped at the same place (" + std::to_string(shaderEdge) + ")");
  check(sent0 == -1.0f && f.device->clipPlanes[0][0] != -1.0f, "the plane reached the device in clip space");
  check(edge(false) == fixedEdge && edge(true) == fixedEdge, "and again after switching between them");

  // A camera change moves a world-space plane across the screen: moving the
  // view by +32 in x puts world x 64 at screen x 96.
  d.setViewMatrix(Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(32, 0, 0)));
  // The plane is not set again after the view change, so the driver has to derive the clip-space
  // plane anew from the world-space one it was given.
  const uint32_t movedShader = edge(true);
  const uint32_t movedFixed = edge(false);
  check(movedShader >= 95 && movedShader <= 97 && movedFixed == movedShader,
        "after a view change the planes follow in both pipelines (" + std::to_string(movedShader) + ", " +
            std::to_string(movedFixed) + ")");
  d.enableClipPlane(0, false);
  // The view is still shifted, so the rectangle covers x 32 to 160 and the red runs to the right
  // border.
  check(edge(false) == 128, "plane disabled: nothing clipped");
  d.setVertexShader(nullptr);
  delete vb;
}

// Device calls the render-state cache makes, counted on the forwarding
// device.
void testCallCounting() {
  // The forwarding device remembers the last value of each render state and counts calls since
  // resetCounts(). Most checks compare with the state left by the lines before them, so inserting
  // or reordering a call here changes the expected counts.
  CDrawFixture f(64, 64);
  if (!f.ok) return;
  IDriver& d = f.driver;
  CForwardingDevice* dev = f.device;
  const CRenderStates defaults;
  d.setRenderStates(defaults);
  CRenderStates flat = flatStates();
  d.setRenderStates(flat);
  dev->resetCounts();
  d.setRenderStates(flat);
  check(dev->total() == 0, "an identical block sends nothing (" + std::to_string(dev->total()) + ")");
  CRenderStates one = flat;
  one.setColorWriteMask(7);
  // The counts were not reset after the identical block because that block is known to have sent
  // nothing, so the total of 1 belongs to this change alone.
  d.setRenderStates(one);
  check(dev->total() == 1 && dev->count("SetRenderState") == 1, "a one-state change sends one call");
  CRenderStates lit = flat;
  lit.enableLighting(true);
  d.setRenderStates(lit);
  dev->resetCounts();
  d.setRenderStates(lit);
  check(dev->total() == 1 && dev->count("SetMaterial") == 1, "with lighting on only the material is sent again");

  // Depth test off then on: ZFUNC ALWAYS once, then the block's comparison.
  CRenderStates noDepth = flat;
  noDepth.enableDepthTest(false);
  d.setRenderStates(noDepth);
  check(dev->renderStates[D3DRS_ZFUNC] == D3DCMP_ALWAYS, "depth test off: ZFUNC ALWAYS");
  dev->resetCounts();
  d.setRenderStates(flat);
  check(dev->renderStates[D3DRS_ZFUNC] == D3DCMP_LESSEQUAL, "depth test on again sends the block's comparison");

  // Culling inverted at once, then nothing for the same block.
  d.setRenderStates(defaults);
  dev->resetCounts();
  // The change is expected on the device at once, without a new block. Setting the same block
  // afterwards must keep the count at 1, so the cache has to compare against the cull mode with
  // the inversion applied.
  d.setCullInverted(true);
  check(dev->renderStates[D3DRS_CULLMODE] == D3DCULL_CW && dev->count("SetRenderState") == 1, "cull inverted sends CW");
  d.setRenderStates(defaults);
  check(dev->count("SetRenderState") == 1, "the same block sends no cull mode");
  d.setCullInverted(false);

  // A reset restores every state and the next block is sent again.
  d.resetRenderStates();
  check(dev->renderStates[D3DRS_ZFUNC] == D3DCMP_ALWAYS && dev->renderStates[D3DRS_LIGHTING] == FALSE &&
            dev->renderStates[D3DRS_CULLMODE] == D3DCULL_CCW && dev->renderStates[D3DRS_STENCILMASK] == 0xFF &&
            dev->renderStates[D3DRS_TEXTUREFACTOR] == 0xFFFFFFFF,
        "reset sends the defaults");
  dev->resetCounts();
  d.setRenderStates(defaults);
  check(dev->renderStates[D3DRS_ZFUNC] == D3DCMP_LESSEQUAL && dev->count("SetRenderState") > 0,
        "after a reset the block is sent again");
  dev->resetCounts();
  d.setRenderStates(defaults);
  check(dev->total() == 0, "blend factors are not sent while blending is off");

  // Matrices: the same world twice reaches the device once; products only
  // when asked.
  IVertexBuffer* vb = stripBuffer(d, 0, 0, 8, 8, 0.5f, kRed);
  CRenderStates ff = flatStates();
  d.setRenderStates(ff);
  d.setVertexBuffer(vb);
  Util::CMatrix34 world = Util::g_identityMatrix34;
  world.t = Util::CVector(1, 2, 3);
  d.setWorldMatrix(world);
  // The world matrix was set before the counts were cleared, so a SetTransform seen after this
  // point shows that matrices are sent by the draw and not by setWorldMatrix.
  dev->resetCounts();
  d.drawTriangleStrip(0, 2);
  const int first = dev->count("SetTransform");
  check(!d.setWorldMatrix(world), "setWorldMatrix with the same matrix reports no change");
  d.drawTriangleStrip(0, 2);
  check(first >= 1 && dev->count("SetTransform") == first, "the same world matrix is sent once");
  dev->resetCounts();
  d.drawTriangleStrip(0, 2);
  // The one remaining call is the draw itself.
  check(dev->total() == 1, "an unchanged draw costs one device call");
  // Renderers set their buffer before every draw: the same buffer, or one of
  // the same format, sends no vertex layout again.
  dev->resetCounts();
  d.setVertexBuffer(vb);
  d.drawTriangleStrip(0, 2);
  check(dev->total() == 1, "the same vertex buffer set again costs nothing (" + std::to_string(dev->total()) + ")");
  IVertexBuffer* other = stripBuffer(d, 8, 8, 16, 16, 0.5f, kGreen);
  dev->resetCounts();
  d.setVertexBuffer(other);
  d.drawTriangleStrip(0, 2);
  d.setVertexBuffer(vb);
  d.drawTriangleStrip(0, 2);
  // The four calls are two stream bindings and two draws, so no declaration or fixed-function code
  // was sent for the shared format.
  check(dev->total() == 4 && dev->count("SetStreamSource") == 2,
        "switching between buffers of one format binds the stream only (" + std::to_string(dev->total()) + ")");
  delete other;

  // Blocks that take turns with two textures in a sampler allocate nothing:
  // two bitmap textures, then two render targets.
  Util::CSmartPtr<CTexture2DBitmap> bitmaps[2] = {new CTexture2DBitmap, new CTexture2DBitmap};
  Util::CSmartPtr<CTexture2DRenderable> targets[2] = {d.createRenderTarget2D(CTexture::ColorBuffer, 8, 8, "a"),
                                                      d.createRenderTarget2D(CTexture::ColorBuffer, 8, 8, "b")};
  CRenderStates textured[4] = {flatStates(), flatStates(), flatStates(), flatStates()};
  for (int i = 0; i < 4; ++i) {
    if (i < 2) bitmaps[i]->bitmap.create(4, 4, Util::CBitmap::FORMAT_RGBA);
    textured[i].setColorOperation(0, kArgTexture, kArgDiffuse, kOpModulate);
    // The cast gives both branches of the conditional one common pointer type, since bitmap
    // textures and render targets are different classes.
    textured[i].textures[0] = i < 2 ? static_cast<CTexture*>(bitmaps[i].get()) : targets[i - 2].get();
  }
  auto drawAll = [&]() {
    for (const CRenderStates& block : textured) {
      d.setRenderStates(block);
      d.setVertexBuffer(vb);
      d.drawTriangleStrip(0, 2);
    }
  };
  // This first round comes before the counter is read, so whatever is allocated once on first use
  // of the textures and states is not counted.
  drawAll();
  const long before = g_allocations;
  for (int i = 0; i < 10; ++i) drawAll();
  // The difference is stored before the message below is built, because joining strings allocates
  // as well.
  const long allocated = g_allocations - before;
  check(allocated == 0,
        "blocks taking turns with textures and targets allocate nothing (" + std::to_string(allocated) + ")");
  delete vb;
}

void testTransforms() {
  CDrawFixture f(801, 601);
  if (!f.ok) return;
  IDriver& d = f.driver;
  d.setPerspective(1.0f, 0.75f, 1.0f, 100.0f);
  Util::CMatrix4 p;
  d.getProjectionMatrix(p);  // shader form: the transpose of the device form
  // Width 1 and height 0.75 at near distance 1 give 1 / 1 and 1 / 0.75 = 4/3. With near 1 and far
  // 100 the depth terms are 100 / 99 and -100 / 99, so depth is 0 at z = 1 and 1 at z = 100 after
  // the division by w, which is z.
  check(p(0, 0) == 1.0f && std::abs(p(1, 1) - 4.0f / 3.0f) < 1e-6f && std::abs(p(2, 2) - 100.0f / 99.0f) < 1e-6f &&
            p(3, 2) == 1.0f && std::abs(p(2, 3) + 100.0f / 99.0f) < 1e-5f,
        "perspective projection elements");
  d.setInfinitePerspective(1, 1, 1, 1);
  Util::CVector out;
  d.projectPoint(Util::CVector(0, 0, 1), out);
  Util::CVector distant;
  // Without a far plane depth is 1 - 1 / z for a near distance of 1, so z = 1e6 gives about
  // 0.999999, close to 1 but still below it.
  d.projectPoint(Util::CVector(0, 0, 1e6f), distant);
  check(std::abs(out.z) < 1e-6f && distant.z > 0.999f && distant.z < 1.0f, "no far plane: depth 0 at near, towards 1");
  d.setOrtho(1, 1, true);
  d.projectPoint(Util::CVector(0, 0, 0), out);
  check(out.y == 1.0f, "flipped ortho: y 0 at the top");
  d.setOrtho(1, 1, false);
  d.projectPoint(Util::CVector(0, 0, 0), out);
  check(out.y == -1.0f, "ortho: y 0 at the bottom");

  Util::CMatrix34 world = Util::g_identityMatrix34, view = Util::g_identityMatrix34;
  world.t = Util::CVector(1, 0, 0);
  view.m = Util::zRotation3(1.5707963f);
  d.setWorldMatrix(world);
  d.setViewMatrix(view);
  // The world moves the origin to (1, 0, 0) and the quarter turn of the view takes that to (0, 1,
  // 0). In the opposite order the origin would not turn and the result would be (1, 0, 0).
  const Util::CVector mv = d.getModelViewMatrix().transformPoint(Util::CVector(0, 0, 0));
  check(std::abs(mv.x) < 1e-6f && std::abs(mv.y - 1.0f) < 1e-6f, "model-view applies the view after the world");

  // Scissor in pixels on an 801 x 601 target.
  f.device->resetCounts();
  d.setScissorRect(0.25f, 0.25f, 0.5f, 0.5f);
  RECT r = {};
  // Asks the real device, so the check covers what actually arrived. The edges are 801 * 0.25 =
  // 200.25, 801 * 0.75 = 600.75, 601 * 0.25 = 150.25 and 601 * 0.75 = 450.75, expected as 200,
  // 601, 150 and 451.
  f.device->real->GetScissorRect(&r);
  check(r.left == 200 && r.right == 601 && r.top == 150 && r.bottom == 451,
        "scissor pixels " + std::to_string(r.left) + ".." + std::to_string(r.right) + " x " + std::to_string(r.top) +
            ".." + std::to_string(r.bottom));
  d.setScissorRect(0.25f, 0.25f, 0.5f, 0.5f);
  check(f.device->count("SetScissorRect") == 1, "an unchanged scissor costs no device call");
}

// Vertex layouts of formats: the declaration and the fixed-function code.
void testVertexLayouts() {
  const TVertexFormat format = kFormatPosition | kFormatNormal | kFormatColor0 | texCoordCountFormat(2) |
                               texCoordSetFormat(0, 2) | texCoordSetFormat(1, 3);
  int32_t offsets[kNumVertexElements];
  const uint32_t size = computeVertexLayout(format, offsets);
  const std::vector<D3DVERTEXELEMENT9> decl = vertexDeclaration(format, offsets);
  // The sizes add up to 12 + 12 + 4 + 8 + 12 = 48: the first texture set has two floats at offset
  // 28, the second three floats at 36. The sixth entry is the end marker, recognised by stream
  // 0xFF.
  check(size == 48 && decl.size() == 6 && decl[0].Usage == D3DDECLUSAGE_POSITION && decl[0].Offset == 0 &&
            decl[1].Usage == D3DDECLUSAGE_NORMAL && decl[1].Offset == 12 && decl[2].Usage == D3DDECLUSAGE_COLOR &&
            decl[2].Offset == 24 && decl[3].Type == D3DDECLTYPE_FLOAT2 && decl[3].Offset == 28 &&
            decl[4].Type == D3DDECLTYPE_FLOAT3 && decl[4].UsageIndex == 1 && decl[4].Offset == 36 &&
            decl[5].Stream == 0xFF,
        "declaration of position, normal, colour and two texture sets");
  check(fixedFunctionCode(format) == (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2 |
                                      D3DFVF_TEXCOORDSIZE2(0) | D3DFVF_TEXCOORDSIZE3(1)),
        "fixed-function code of the same format");
  // Position codes are values within one field rather than independent flags, so combining several
  // would name a different layout. Here 0x00C for XYZB4 is joined by 0x1000, which marks the last
  // beta as UBYTE4.
  check(fixedFunctionCode(kFormatPosition | kFormatSkinPalette | kFormatSkinWeights) == 0x100C,
        "a skinned format names one position code (XYZB4, last beta UBYTE4), not XYZB5");
  check(fixedFunctionCode(kFormatTransformedPosition | kFormatColor0) == (D3DFVF_XYZRHW | D3DFVF_DIFFUSE),
        "pre-transformed position");

  CDrawFixture f(32, 32);
  if (!f.ok) return;
  IVertexBuffer* vb = f.driver.createVertexBuffer(format, 3, IDriver::kUsageDynamicDefault);
  check(vb->getVertexSize() == 48 && vb->getElementOffset(kElementTexCoord0 + 1) == 36 && vb->getNumTexCoordSets() == 2,
        "buffer layout");
  // Passing false only looks at the lost flag, so asking twice gives true twice. Passing true also
  // clears it, so the next line sees true once and then false.
  check(vb->testAndClearLost(false) && vb->testAndClearLost(false), "lost after creation until asked with clearing");
  check(vb->testAndClearLost(true) && !vb->testAndClearLost(true), "then once");
  delete vb;
}

}  // namespace

int main() {
  // The hook has to be in place before the first fixture opens a driver, because the fixtures take
  // their forwarding device from lastDevice(). Each test then opens its own driver, so no device
  // state carries over from one to the next.
  installDeviceHook();
  testDrawOperations();
  testStreamedBuffers();
  testRenderStateEffects();
  testFirstBlockAfterOpen();
  testScissorAndViewport();
  testClipPlanes();
  testCallCounting();
  testTransforms();
  testVertexLayouts();
  return WineCheck::finish();
}
