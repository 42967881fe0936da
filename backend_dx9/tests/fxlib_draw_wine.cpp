// Particle renderers drawn through the Direct3D 9 driver on the real device
// under Wine, one frame per kind, the back buffer read back pixel by pixel:
// face-look-at quads (texture, colour scheme under a red global colour, alpha
// test, alpha blend), a texture group chosen per element, multitexturing
// (modulate, decal), faces, and ribbons (closed, brace, fading).
//
// The view is orthographic over [0, 2] x [0, 2] (y up) with depth 0 to 1; in
// the particle library's axes an element at (x, d, z) shows at (x, z) with
// depth d. 64 x 64 pixels: one unit is 32 pixels, the centre (1, 1) is pixel (32, 32).
#include "backend_dx9/tests/backend_fixture.h"

#include <cstring>
#include <string>

#include "driver3d/texture_kinds.h"
#include "fxlib/face.h"
#include "fxlib/face_look_at.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/register.h"
#include "fxlib/ribbon.h"
#include "fxlib/texture_grouped.h"
#include "util/bitmap.h"
#include "util/format.h"

using namespace BackendTest;
using namespace Driver3D;
using namespace FXLIB;
using Util::CRGBA;
using Util::CVector;

namespace {

// Draws small particle scenes on one opened driver and compares chosen pixels with colours worked
// out by hand. main opens a CFixture that the tests share; each test case builds its own CScene,
// binds and sets up one particle, then adds elements and calls draw. The frame that comes back is
// sampled with at, and expectColor or check records the outcome, so a failed comparison does not
// stop the later ones. WineCheck::finish turns the recorded results into the exit status.
const int kSize = 64;
const int kTolerance = 6;
// Packed as 0xRRGGBB with no alpha, the form the sampled pixels are compared in; the clear colours
// given to draw carry alpha in the top byte instead.
const uint32_t kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;

class CSolidFn : public I2DTexFn {
 public:
  explicit CSolidFn(CRGBA c) : m_color(c) {}
  CRGBA evaluate(float, float) override { return m_color; }

 private:
  CRGBA m_color;
};

// Left half (u < 0.5) of one colour, right half of another.
class CHalvesFn : public I2DTexFn {
 public:
  CHalvesFn(CRGBA left, CRGBA right) : m_left(left), m_right(right) {}
  CRGBA evaluate(float u, float) override { return u < 0.5f ? m_left : m_right; }

 private:
  CRGBA m_left, m_right;
};

// Incremented before use, so the names run fxsolid1, fxsolid2 and so on; the two textures of a
// multitexture case therefore never share a name.
int g_textureNumber = 0;
// Returns a bare new texture that callers pass straight to a particle without keeping a reference
// of their own. As all its texels are equal, the expected colour does not depend on where in the
// quad a pixel is sampled.
CTexture* solid(CRGBA c) {
  CTexture* t = new CTexture2DProc(new CSolidFn(c), 4, 4, Util::format("fxsolid%d", ++g_textureNumber));
  t->setPointNoMipmap();
  return t;
}

// A maker of ints: element k gets k.
class CElementIndexMaker : public CPSAttribMaker<int32_t> {
 public:
  CPSAttribMakerBase* clone() const override { return new CElementIndexMaker(*this); }
  int32_t getForNewElement(const CPSNewElementInfo&) override { return 0; }
  int32_t getForElement(const CPSLocated&, uint32_t k) override { return int32_t(k); }
  // The step is 16.16 fixed point: 0x10000 advances one element per output value, so first 0 and k
  // 2 give 131072 >> 16 = 2, while 0x8000 would give 0, 0, 1, 1. The product is widened to 64 bits
  // because index 65536 at a full step no longer fits in 32.
  void* doMake(const CPSLocated&, uint32_t first, void* dest, uint32_t stride, uint32_t count, bool, uint32_t step,
               bool) override {
    for (uint32_t k = 0; k < count; ++k) {
      const int32_t v = int32_t((uint64_t(first + k) * step) >> 16);
      std::memcpy(static_cast<uint8_t*>(dest) + k * stride, &v, 4);
    }
    return dest;
  }
  void doMake4(const CPSLocated&, uint32_t, void*, uint32_t, uint32_t, uint32_t) override {}
  void doMakeN(const CPSLocated&, uint32_t, void*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
};

// A constant colour for every vertex.
class CColorMaker : public CPSAttribMaker<CRGBA> {
 public:
  explicit CColorMaker(CRGBA c) : m_color(c) {}
  CPSAttribMakerBase* clone() const override { return new CColorMaker(*this); }
  CRGBA getForNewElement(const CPSNewElementInfo&) override { return m_color; }
  CRGBA getForElement(const CPSLocated&, uint32_t) override { return m_color; }
  void* doMake(const CPSLocated&, uint32_t, void* dest, uint32_t stride, uint32_t count, bool, uint32_t,
               bool) override {
    // Only the four colour bytes are written at each stride, so other vertex fields interleaved in
    // the same buffer keep their values.
    for (uint32_t k = 0; k < count; ++k) std::memcpy(static_cast<uint8_t*>(dest) + k * stride, &m_color, 4);
    return dest;
  }
  // Four vertices per element are just four times as many values in a row: 3 elements write 12
  // colours. Passing the index and step on unscaled is harmless here because doMake ignores both
  // for a constant.
  void doMake4(const CPSLocated& l, uint32_t f, void* dest, uint32_t stride, uint32_t count, uint32_t s) override {
    doMake(l, f, dest, stride, count * 4, false, s, false);
  }
  void doMakeN(const CPSLocated& l, uint32_t f, void* dest, uint32_t stride, uint32_t count, uint32_t n,
               uint32_t s) override {
    doMake(l, f, dest, stride, count * n, false, s, false);
  }

 private:
  CRGBA m_color;
};

struct CFixture : COpenedDriver {
  CFixture() : COpenedDriver(kSize, kSize) {
    // The shaders need an open driver, so a failed open skips them; main checks ok before running
    // a test.
    if (ok) initParticleVertexShaders(driver);
  }
  // This body runs before the base destructor, so the shared quad and ribbon buffers are released
  // while the opened driver still exists.
  ~CFixture() {
    releaseQuadVBs();
    releaseRibbonBuffers();
  }
};

// One system with one located, drawn in one frame on a cleared target.
struct CScene {
  // Held by reference: the fixture must outlive the scene, whose destructor and draw both rely on
  // its driver.
  CFixture& f;
  Util::CSmartPtr<CParticleSystem> system;
  CPSLocated* located;

  explicit CScene(CFixture& fixture) : f(fixture), system(new CParticleSystem), located(new CPSLocated) {
    system->attach(located);
    // Room for 64 elements, set before the first add; the largest scene here uses three.
    located->setCapacity(64);
    system->setDriver(&f.driver);
  }
  // Takes the driver away from the system before the smart pointer member lets the system go,
  // since members are destroyed after this body.
  ~CScene() { system->setDriver(nullptr); }
  void add(const CVector& p, const CVector& speed = CVector()) {
    CPSNewElementInfo info;
    info.position = p;
    info.speed = speed;
    located->newElement(info);
  }
  // Sets the view and projection anew on each call, so a frame does not depend on the matrices an
  // earlier test left. The background is ARGB, and depth is cleared to 1, the far end, so elements
  // at depth 0.5 pass in front of it.
  CFrame draw(uint32_t background = 0xFF000000) {
    f.driver.setViewMatrix(Util::g_identityMatrix34);
    f.driver.setOrtho(2, 2, false);
    f.driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &background, 1.0f, 0);
    f.driver.beginScene();
    for (uint32_t pass : {1u, 2u}) located->step(pass);
    f.driver.endScene();
    // Read only after endScene, when both passes have been issued.
    return CFrame(f.device->real);
  }
};

// The pixel at (x, y) in units ((0, 0) bottom left, (2, 2) top right).
uint32_t at(const CFrame& frame, float x, float y) { return frame.at(UINT(x * 32), UINT((2.0f - y) * 32)); }

// The tolerance absorbs small rounding differences in blending and read-back; the message holds
// both colours so that a failure can be judged from the log.
bool expectColor(uint32_t got, uint32_t want, const std::string& what) {
  return check(closeTo(got, want, kTolerance), what + ": " + hex(got) + " (want " + hex(want) + ")");
}

void testFaceLookAtTexture(CFixture& f) {
  CScene s(f);
  auto* q = new CPSFaceLookAt(solid(CRGBA(0, 255, 0, 255)));
  s.located->bind(q);
  // The size acts as a half extent: the quad spans 0.5 to 1.5 on both axes. The point 1.4, 1.4
  // lies inside that square but would fall outside one turned by 45 degrees, and 1.6 is past the
  // edge.
  q->setSize(0.5f);
  s.add(CVector(1, 0.5f, 1));
  CFrame frame = s.draw();
  expectColor(at(frame, 1, 1), kGreen, "face-look-at: textured centre");
  expectColor(at(frame, 1.4f, 1.4f), kGreen, "face-look-at: inside the corner");
  expectColor(at(frame, 1.6f, 1), kBlack, "face-look-at: outside");
}

void testColorSchemeUnderRedGlobalColor(CFixture& f) {
  CScene s(f);
  // White leaves the vertex colour unchanged when multiplied, so the result shows the tint alone:
  // yellow (255, 255, 0) times red (255, 0, 0) is red. A missing tint would show yellow.
  auto* q = new CPSFaceLookAt(solid(CRGBA(255, 255, 255, 255)));
  s.located->bind(q);
  q->setColorScheme(new CColorMaker(CRGBA(255, 255, 0, 255)));  // yellow vertices
  s.system->setUserColor(CRGBA(255, 0, 0, 255));
  s.system->refreshGlobalColor(0.0f);  // red: the vertex colour is tinted channel by channel
  s.add(CVector(1, 0.5f, 1));
  CFrame frame = s.draw();
  expectColor(at(frame, 1, 1), kRed, "colour scheme under a red global colour");
}

void testAlphaModes(CFixture& f) {
  {
    CScene s(f);
    // Both halves are the same blue and differ only in alpha, so a transparent half drawn by
    // mistake would show blue instead of the red background. The size stays at its default, which
    // has to reach beyond 0.3 for the samples at 0.7 and 1.3 to hit the quad.
    CTexture* halves = new CTexture2DProc(new CHalvesFn(CRGBA(0, 0, 255, 0), CRGBA(0, 0, 255, 255)), 4, 4, "fxhalves");
    halves->setPointNoMipmap();
    halves->setCompressible(false);
    auto* q = new CPSFaceLookAt(halves);
    s.located->bind(q);
    q->setBlendingMode(CPSMaterial::alphaTest);
    s.add(CVector(1, 0.5f, 1));
    CFrame frame = s.draw(0xFFFF0000);
    expectColor(at(frame, 0.7f, 1), kRed, "alpha test: transparent half not drawn");
    expectColor(at(frame, 1.3f, 1), kBlue, "alpha test: opaque half drawn");
  }
  {
    CScene s(f);
    auto* q = new CPSFaceLookAt(solid(CRGBA(0, 0, 255, 255)));
    s.located->bind(q);
    // Alpha 128 of 255 gives blue 255 * 128 / 255 = 128 (0x80) and leaves red 255 * 127 / 255 =
    // 127 (0x7F), hence the expected 0x7F0080.
    q->setColor(CRGBA(255, 255, 255, 128));
    q->setBlendingMode(CPSMaterial::alphaBlend);
    s.add(CVector(1, 0.5f, 1));
    CFrame frame = s.draw(0xFFFF0000);
    expectColor(at(frame, 1, 1), 0x7F0080, "alpha blend: half blue over red");
  }
}

void testTextureGroupByElement(CFixture& f) {
  const CRGBA colors[3] = {CRGBA(255, 0, 0, 255), CRGBA(0, 255, 0, 255), CRGBA(0, 0, 255, 255)};
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    Util::CBitmap image;
    image.create(8, 8, Util::CBitmap::FORMAT_RGBA);
    image.fill(0, colors[i].value);
    names.push_back(Util::format("fxgroup%d.bmp", i));
    // The group is built from file names, so the images are written to the working directory
    // first; the test does not delete them afterwards.
    image.saveBMP(names.back());
  }
  CScene s(f);
  auto* q = new CPSFaceLookAt;
  s.located->bind(q);
  Util::CSmartPtr<CTextureGrouped> group(new CTextureGrouped(names));
  group->setPointNoMipmap();
  q->setTextureGroup(group.get());
  q->setTextureIndexScheme(new CElementIndexMaker);
  // Half extent 0.2 with centres 0.6 apart gives spans 0.2 to 0.6, 0.8 to 1.2 and 1.4 to 1.8, so
  // no quad covers another's sample point.
  q->setSize(0.2f);
  for (int i = 0; i < 3; ++i) s.add(CVector(0.4f + 0.6f * float(i), 0.5f, 1));
  CFrame frame = s.draw();
  expectColor(at(frame, 0.4f, 1), kRed, "texture group: element 0 shows image 0");
  expectColor(at(frame, 1.0f, 1), kGreen, "texture group: element 1 shows image 1");
  expectColor(at(frame, 1.6f, 1), kBlue, "texture group: element 2 shows image 2");
}

void testMultiTexture(CFixture& f) {
  {
    CScene s(f);
    auto* q = new CPSFaceLookAt(solid(CRGBA(0, 255, 255, 255)));
    s.located->bind(q);
    q->enableMultiTexture(true);
    // Cyan (0, 255, 255) times yellow (255, 255, 0) leaves green; if either texture were dropped,
    // the other's colour would show.
    q->setTexture2(solid(CRGBA(255, 255, 0, 255)));
    s.add(CVector(1, 0.5f, 1));
    CFrame frame = s.draw();
    expectColor(at(frame, 1, 1), kGreen, "multitexture modulate: cyan times yellow");
  }
  {
    CScene s(f);
    auto* q = new CPSFaceLookAt(solid(CRGBA(0, 0, 255, 255)));
    s.located->bind(q);
    // Chosen so that a wrong operation is visible: multiplying blue by this red, or by the green
    // second texture, would give black.
    q->setColor(CRGBA(255, 0, 0, 255));  // ignored by decal
    q->enableMultiTexture(true);
    q->setMainTexOp(CPSMultiTexturedParticle::opDecal);
    q->setTexture2(solid(CRGBA(0, 255, 0, 255)));
    s.add(CVector(1, 0.5f, 1));
    CFrame frame = s.draw();
    expectColor(at(frame, 1, 1), kBlue, "multitexture decal: the main texture alone");
  }
}

void testFace(CFixture& f) {
  CScene s(f);
  auto* face = new CPSFace(solid(CRGBA(255, 255, 0, 255)));
  s.located->bind(face);
  face->setSize(0.5f);
  // Facing the camera: X along x, Y along z (up); a square turned 45 degrees.
  face->setPlaneBasis(CPlaneBasis(CVector(1, 0, 0), CVector(0, 0, 1)));
  s.add(CVector(1, 0.5f, 1));
  CFrame frame = s.draw();
  expectColor(at(frame, 1, 1), kYellow, "face: centre");
  // Offset (0.4, 0) is inside a diamond with tips at 0.5, as 0.4 + 0 is below 0.5; offset (0.4,
  // 0.4) sums to 0.8 and is outside, though an unturned square would cover it.
  expectColor(at(frame, 1.4f, 1), kYellow, "face: along X inside the tip");
  expectColor(at(frame, 1.4f, 1.4f), kBlack, "face: the square's corner region is empty (turned 45 degrees)");
}

// A ribbon along x from 0.3 to 1.7 at height 1, its trail sampled by date.
void testRibbons(CFixture& f) {
  // Cross-section points in order around a diamond; the closed shape joins the last back to the
  // first.
  const CVector tube[4] = {CVector(0, 0, 1), CVector(0, 1, 0), CVector(0, 0, -1), CVector(0, -1, 0)};
  // As a brace the points are taken in pairs, 0-1 and 2-3. At size 0.25 around height 1 the bands
  // cover 1.15 to 1.25 and 0.75 to 0.85, so 1.2 is in the upper one and 1 is in the gap.
  const CVector bands[4] = {CVector(0, 0, 0.6f), CVector(0, 0, 1), CVector(0, 0, -1), CVector(0, 0, -0.6f)};
  struct Case {
    const char* name;
    const CVector* shape;
    bool brace, fading;
  } cases[] = {{"closed", tube, false, false}, {"brace", bands, true, false}, {"fading", tube, false, true}};
  for (const Case& c : cases) {
    CScene s(f);
    auto* r = new CPSRibbon;
    s.located->bind(r);
    r->setSampleByAge(false);
    r->setTrailSegmentCount(7);
    // Matches the 0.1 between the dates given to updateTrails below, so each move of 0.2 fills one
    // segment and seven of them span 1.4.
    r->setSegmentDuration(0.1f);
    r->setOrientation(CPSRibbon::fixed);
    r->setShape(c.shape, 4, c.brace);
    r->setTrailFading(c.fading);
    // The fading case runs without a texture, so its check reads brightness and not a fixed
    // colour.
    if (!c.fading) r->setTexture(solid(CRGBA(0, 255, 0, 255)));
    r->setSize(0.25f);
    s.add(CVector(0.3f, 0.5f, 1));
    for (int i = 1; i <= 7; ++i) {
      // The position is overwritten directly and must change before updateTrails, which records it
      // for that date; the last pass leaves the head at 0.3 + 1.4 = 1.7.
      s.located->getPos()[0] = CVector(0.3f + 0.2f * float(i), 0.5f, 1);
      r->updateTrails(0.1f * float(i));
    }
    CFrame frame = s.draw();
    const std::string name = std::string("ribbon ") + c.name;
    if (c.brace) {
      // Two bands at z in [0.6, 1] and [-1, -0.6] times the size, nothing between.
      expectColor(at(frame, 1.6f, 1.2f), kGreen, name + ": upper band");
      expectColor(at(frame, 1.5f, 1), kBlack, name + ": gap between the bands");
    } else if (c.fading) {
      const uint32_t head = at(frame, 1.6f, 1), tail = at(frame, 0.6f, 1);
      // Green is the middle byte of the packed colour. The test asks for a clear drop of more than
      // 40 levels and a tail that is still above black, not for exact values.
      const uint32_t headLevel = (head >> 8) & 0xFF, tailLevel = (tail >> 8) & 0xFF;
      check(headLevel > tailLevel + 40 && tailLevel > 0,
            name + ": brighter at the head " + hex(head) + " than the tail " + hex(tail));
    } else {
      expectColor(at(frame, 1.5f, 1), kGreen, name + ": the tube at its head");
      expectColor(at(frame, 1.5f, 1.5f), kBlack, name + ": above the tube");
    }
  }
}

}  // namespace

int main() {
  // The hook goes in before the fixture opens the driver, because the frames are read through the
  // device the fixture exposes.
  installDeviceHook();
  registerClasses();
  {
    // The inner scope destroys the fixture, and with it the buffers and driver, before the results
    // are reported. A failed open is recorded and skips all the drawing tests.
    CFixture f;
    if (check(f.ok, "open 64x64")) {
      testFaceLookAtTexture(f);
      testColorSchemeUnderRedGlobalColor(f);
      testAlphaModes(f);
      testTextureGroupByElement(f);
      testMultiTexture(f);
      testFace(f);
      testRibbons(f);
    }
  }
  return WineCheck::finish();
}
