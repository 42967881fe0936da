// Reflection probes and lens flares drawn through the render context on the
// Direct3D 9 driver under Wine, the pixels read back: a static cube probe
// amid six coloured walls (the +Z wall split into two colours), filtered
// once, sampled along chosen directions by its requester's probe pass, not
// rendered again on the next frame, and rendered again (showing a repainted
// wall) after a device reset; a planar floor mirror showing a quad above it
// at hand-computed pixels and nothing from behind it; a lens flare that shows
// once its query result arrives and goes behind an occluding quad; fifty
// flares, half of them hidden, each taking its own result two frames late;
// a frame's freed memory kept in the heap for the next once the driver is
// open (the rasteriser frees its per-frame memory there).
#include "backend_dx9/tests/backend_fixture.h"

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver3d/texture_kinds.h"
#include "driver3d/vertex_format.h"
#include "engine/engine_vertex_programs.h"
#include "engine/frustum.h"
#include "engine/lens_flare.h"
#include "engine/material.h"
#include "engine/probe.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "engine/tests/test_quad.h"
#include "sl/builders.h"
#include "util/format.h"

using namespace BackendTest;
using namespace Driver3D;
using EngineTest::CQuadInstance;
using Util::CVector;

namespace {

const int kSize = 64;
const int kTolerance = 3;
const uint32_t kClearColor = 0xFF202020;

struct CFixture {
  CPlenorix driver;
  CForwardingDevice* device = nullptr;
  bool ok = false;
  Engine::CSceneRenderContext context;
  Engine::CFrustum frustum;
  CFixture() {
    ok = openDriver(driver, windowedMode(kSize, kSize));
    device = lastDevice();
    if (!ok) return;
    driver.resetRenderStates();
    context.driver = &driver;
    context.renderTargetPool.setDriver(&driver);
    context.renderTargetPool.setScreenSize(kSize, kSize);
    context.initResources();
    Engine::createSharedVertexShaders(driver);
    frustum.set(-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 100.0f);
    frustum.getVolume().setLocalMatrix(Util::g_identityMatrix34);
    context.camera = &frustum;
  }
  ~CFixture() {
    if (ok) context.release();
  }
  // Clears, draws the scene and presents.
  void drawUnread(Engine::CScene& scene) {
    driver.beginScene();
    driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &kClearColor, 1.0f, 0);
    scene.render(context, false);
    driver.endScene();
    driver.present();
  }
  // Clears, draws the scene, reads the back buffer back and presents.
  CFrame draw(Engine::CScene& scene) {
    driver.beginScene();
    driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &kClearColor, 1.0f, 0);
    scene.render(context, false);
    driver.endScene();
    CFrame frame(device->real);
    driver.present();
    return frame;
  }
};

void expectPixel(const CFrame& f, const std::string& what, UINT x, UINT y, uint32_t expected) {
  const uint32_t got = f.at(x, y);
  check(closeTo(got, expected, kTolerance),
        what + Util::format(": pixel (%u, %u) ", x, y) + hex(got) + ", expected " + hex(expected));
}

Engine::CMaterial* unlit(uint32_t rgb) {
  Engine::CMaterialDesc d;
  d.lighted = false;
  d.diffuse = SL::constant(((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1);
  return new Engine::CMaterial(d);
}

// --- cube probe ---------------------------------------------------------------------

// The walls: +X, -X, +Y, -Y, then -Z; +Z is split into kLeft (x < 0) and
// kRight.
const uint32_t kWalls[5] = {0xC80000, 0x00C800, 0x0000C8, 0xC8C800, 0x00C8C8};
const uint32_t kLeft = 0xC800C8, kRight = 0x646464;

// Directions sampled by the probe pass, one 8 x 8 square each in rows of
// eight, with the colour the probe must give there: the five plain walls,
// the two halves of +Z, then the eight texel columns of the 8-texel +Z face
// (at texel centres), checked as a run below.
struct TSample {
  CVector direction;
  uint32_t expected;
  const char* what;
};
const float kSplit = 0.0625f;  // x / z of the +Z split: a quarter texel from any pixel centre
const TSample kSamples[] = {
    {CVector(1, 0, 0), kWalls[0], "+X wall"},
    {CVector(-1, 0, 0), kWalls[1], "-X wall"},
    {CVector(0, 1, 0), kWalls[2], "+Y wall"},
    {CVector(0, -1, 0), kWalls[3], "-Y wall"},
    {CVector(0, 0, -1), kWalls[4], "-Z wall"},
    {CVector(-0.6f, 0.1f, 1), kLeft, "+Z wall, left (x < 0) half"},
    {CVector(0.6f, 0.1f, 1), kRight, "+Z wall, right half"},
    {CVector(0, 0, 0), 0, ""},  // an unused square
#define COLUMN(j) \
  { CVector(-1.0f + (j + 0.5f) / 4.0f, 0.1f, 1), 0, "column" }
    COLUMN(0),
    COLUMN(1),
    COLUMN(2),
    COLUMN(3),
    COLUMN(4),
    COLUMN(5),
    COLUMN(6),
    COLUMN(7),
#undef COLUMN
};
const int kFirstColumn = 8;
uint32_t mix41(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0})
    out |= uint32_t(std::lround((4.0 * ((a >> shift) & 255) + ((b >> shift) & 255)) / 5.0)) << shift;
  return out;
}
const int kNumSamples = int(sizeof(kSamples) / sizeof(kSamples[0]));
UINT sampleX(int i) { return UINT((i % 8) * 8 + 4); }
UINT sampleY(int i) { return UINT((i / 8) * 8 + 4); }

// Requests one probe (for reflection) and, in its probe pass, draws screen
// squares textured by the first probe texture: rectangles in a 1 x 1
// orthographic view, each corner with its texture coordinates.
class CProbeSampler : public Engine::CInstance {
 public:
  struct TSquare {
    float x, y, width, height;
    float uv[4][3];  // per corner (0, 0), (1, 0), (1, 1), (0, 1): u, v (, w)
  };
  CProbeSampler(Engine::CInstance* probe, IDriver& driver, const std::vector<TSquare>& squares, uint32_t uvSize)
      : m_probe(probe), m_triangles(uint32_t(2 * squares.size())) {
    m_name = "sampler.";
    const TVertexFormat format = kFormatPosition | texCoordCountFormat(1) | texCoordSetFormat(0, uvSize);
    m_buffer = driver.createVertexBuffer(format, uint32_t(6 * squares.size()), IDriver::kUsageManaged);
    float* p = static_cast<float*>(m_buffer->lock(0));
    static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
    static const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const TSquare& q : squares)
      for (int k : kOrder) {
        *p++ = q.x + q.width * kCorners[k][0];
        *p++ = q.y + q.height * kCorners[k][1];
        *p++ = 0.5f;
        for (uint32_t c = 0; c < uvSize; ++c) *p++ = q.uv[k][c];
      }
    m_buffer->unlock();
  }
  ~CProbeSampler() override { delete m_buffer; }
  void computeBBox(Util::CAABBox& box) override { box = Util::CAABBox(CVector(-1, -1, 3), CVector(1, 1, 4)); }
  unsigned getProbeCount(Engine::CSceneRenderContext&) override { return 1; }
  Engine::CInstance* getProbe(unsigned, Engine::CSceneRenderContext&) override { return m_probe; }
  bool needsReflection(unsigned, Engine::CSceneRenderContext&) override { return true; }
  void drawWithProbe(Engine::CSceneRenderContext& context, unsigned, float) override {
    ++passes;
    IDriver& driver = *context.driver;
    CTexture* texture = context.shadingContext.reflectionTexture.get();
    if (!texture) return;
    texture->setFilters(kFilterPoint, kFilterPoint, kFilterPoint);
    CRenderStates states;
    states.setTextureTimesColor(Util::CRGBA(255, 255, 255, 255));
    states.textures[0] = texture;
    states.enableDepthTest(false);
    states.setCullMode(kCullNone);
    driver.setScissorRect(0, 0, 1, 1);
    driver.setOrtho(1.0f, 1.0f, true);
    driver.setViewMatrix(Util::g_identityMatrix34);
    driver.setWorldMatrix(Util::g_identityMatrix34);
    driver.setVertexShader(nullptr);
    driver.setRenderStates(states);
    driver.setVertexBuffer(m_buffer);
    driver.drawTriangles(0, m_triangles);
    context.setDepthRange();
  }
  int passes = 0;

 private:
  Engine::CInstance* m_probe;
  uint32_t m_triangles;
  IVertexBuffer* m_buffer = nullptr;
};

// One 8 x 8 square per sample, reading the cube along its direction.
std::vector<CProbeSampler::TSquare> sampleSquares() {
  std::vector<CProbeSampler::TSquare> squares;
  for (int i = 0; i < kNumSamples; ++i) {
    const CVector& d = kSamples[i].direction;
    CProbeSampler::TSquare q{
        (float(sampleX(i)) - 4) / kSize, (float(sampleY(i)) - 4) / kSize, 8.0f / kSize, 8.0f / kSize, {}};
    for (auto& uv : q.uv) {
      uv[0] = d.x;
      uv[1] = d.y;
      uv[2] = d.z;
    }
    squares.push_back(q);
  }
  return squares;
}

void testCubeProbe(CFixture& f) {
  EngineTest::CQuadScene scene;
  // Walls 2 away from the probe at the origin, facing it, 3 wide each way.
  const auto wall = [&](uint32_t face, uint32_t color, float x0, float x1) {
    CQuadInstance* q = new CQuadInstance("wall.", unlit(color));
    Util::CMatrix34 m = Engine::cubeFaceMatrix(face, CVector());
    m.t = m.m.transform(CVector((x0 + x1) / 2, 0, 2));
    Util::CMatrix3 scale;
    scale.setIdentity();
    scale.setScale(CVector((x1 - x0) / 2, 3, 1));
    m.m = Util::CMatrix3::multiply(m.m, scale);
    q->setLocalMatrix(m);
    scene.addInstance(q);
    return q;
  };
  const uint32_t faces[5] = {0, 1, 2, 3, 5};
  std::vector<CQuadInstance*> walls;
  for (int i = 0; i < 5; ++i) walls.push_back(wall(faces[i], kWalls[i], -3, 3));
  wall(4, kLeft, -3, 2 * kSplit);
  wall(4, kRight, 2 * kSplit, 3);

  Util::CSmartPtr<Engine::CCubicProbe> model(new Engine::CCubicProbe("env"));
  model->cubeSize = 8;
  model->filterPasses = 1;
  Engine::CCubicProbeInstance* probe = static_cast<Engine::CCubicProbeInstance*>(model->createInstance(&scene));
  probe->CTransformable::setName("env.");
  scene.addInstance(probe);
  CProbeSampler* sampler = new CProbeSampler(probe, f.driver, sampleSquares(), 3);
  scene.addInstance(sampler);

  const CFrame frame = f.draw(scene);
  check(sampler->passes == 1, "one probe pass");
  for (int i = 0; i < kFirstColumn - 1; ++i)
    expectPixel(frame, std::string("cube probe, ") + kSamples[i].what, sampleX(i), sampleY(i), kSamples[i].expected);
  // The +Z face's columns after one five-tap pass: left colour, one column
  // of four left taps and one right, its mirror, right colour (where the
  // split falls between two pixel centres depends on the pixel-centre rule).
  std::vector<uint32_t> columns;
  for (int j = 0; j < 8; ++j) columns.push_back(frame.at(sampleX(kFirstColumn + j), sampleY(kFirstColumn + j)));
  int k = -1;
  for (int j = 0; j + 1 < 8; ++j)
    if (closeTo(columns[j], mix41(kLeft, kRight), kTolerance) &&
        closeTo(columns[j + 1], mix41(kRight, kLeft), kTolerance))
      k = j;
  std::string seen;
  for (uint32_t c : columns) seen += " " + hex(c);
  if (check(k >= 1 && k + 2 <= 7, "filtered +Z columns hold the two mixed columns:" + seen))
    for (int j = 0; j < 8; ++j)
      if (j < k || j > k + 1)
        expectPixel(frame, Util::format("filtered +Z column %d", j), sampleX(kFirstColumn + j),
                    sampleY(kFirstColumn + j), j < k ? kLeft : kRight);

  // A static probe keeps its faces: a repainted wall shows only after the
  // cube was made again.
  // Clears counted per frame: each rendered face clears its target.
  walls[0]->materials[0] = unlit(0xFFFFFF);
  f.device->resetCounts();
  const CFrame second = f.draw(scene);
  const int staticClears = f.device->count("Clear");
  expectPixel(second, "static cube probe, second frame keeps the old +X wall", sampleX(0), sampleY(0), kWalls[0]);
  check(sampler->passes == 2, "a probe pass on the second frame");
  check(!probe->getCubeTexture()->testAndClearRecreated(false), "the probe's cube was not recreated");
  check(probe->getCubeTexture()->getName() == "#CM.env..EnvMap", "the cube's name");

  // A device reset makes the cube again: the next frame renders its faces
  // and the reflection shows the repainted wall; the frame after it does not
  // render them again.
  CTexture* cube = probe->getCubeTexture();
  f.device->forcedCooperativeLevel = D3DERR_DEVICENOTRESET;
  check(f.driver.checkDevice() == IDriver::kDeviceNeedsReset, "the device asks for a reset");
  f.driver.resetDevice();
  f.device->forcedCooperativeLevel = S_OK;
  check(f.driver.checkDevice() == IDriver::kDeviceOk, "the device is fine after the reset");
  check(probe->getCubeTexture() == cube && cube->testAndClearRecreated(false),
        "the probe keeps its cube, which reports that it was made again");
  f.device->resetCounts();
  const CFrame afterReset = f.draw(scene);
  const int resetClears = f.device->count("Clear");
  check(resetClears >= staticClears + 6,
        Util::format("the six faces rendered after the reset (%d clears, %d without the faces)", resetClears,
                     staticClears));
  expectPixel(afterReset, "cube probe after a reset shows the repainted +X wall", sampleX(0), sampleY(0), 0xFFFFFF);
  for (int i = 1; i < kFirstColumn - 1; ++i)
    expectPixel(afterReset, std::string("cube probe after a reset, ") + kSamples[i].what, sampleX(i), sampleY(i),
                kSamples[i].expected);
  check(!cube->testAndClearRecreated(false), "the probe took the recreated mark");

  walls[0]->materials[0] = unlit(kWalls[0]);
  f.device->resetCounts();
  const CFrame last = f.draw(scene);
  check(f.device->count("Clear") == staticClears, "no faces rendered on the frame after");
  expectPixel(last, "the frame after the reset keeps the white +X wall", sampleX(0), sampleY(0), 0xFFFFFF);
  check(sampler->passes == 4, "one probe pass per frame");
}

// --- planar probe -------------------------------------------------------------------

// A floor mirror (y = -1, x in [-2, 2], z in [2, 10]) under the camera at the
// origin. A red quad above it, at (1, -0.25, 12) half size 0.5, is mirrored
// to y in [-2.25, -1.25], seen through the floor at screen columns 33-36,
// rows 35-38 (row = (1 + y / z) 32, column = (1 + x / z) 32). A green quad
// below the floor, between the mirror and the mirrored camera, would show at
// (27, 37) if the mirror drew what lies behind it.
void testPlanarProbe(CFixture& f) {
  EngineTest::CQuadScene scene;
  scene.quad("red.", unlit(0xC80000), nullptr, CVector(1, -0.25f, 12), 0.5f);
  scene.quad("green.", unlit(0x00C800), nullptr, CVector(-0.5f, -1.5f, 3), 0.3f);
  Util::CSmartPtr<Engine::CPlanarProbe> model(new Engine::CPlanarProbe("floor"));
  model->width = 4;
  model->height = 8;
  Engine::CInstance* probe = model->createInstance(&scene);
  probe->CTransformable::setName("floor.");
  probe->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(0, -1, 6)));
  scene.addInstance(probe);
  // The probe's target over the whole screen, texel for pixel (pixel
  // centres on texel centres); the target is cleared to black.
  const float h = 0.5f / kSize;
  CProbeSampler* sampler = new CProbeSampler(
      probe, f.driver, {CProbeSampler::TSquare{0, 0, 1, 1, {{h, h}, {1 + h, h}, {1 + h, 1 + h}, {h, 1 + h}}}}, 2);
  scene.addInstance(sampler);

  const CFrame frame = f.draw(scene);
  check(sampler->passes == 1, "one planar probe pass");
  expectPixel(frame, "mirror image of the red quad", 35, 36, 0xC80000);
  expectPixel(frame, "beside the red quad's image", 30, 36, 0x000000);
  expectPixel(frame, "below the red quad's image", 35, 40, 0x000000);
  expectPixel(frame, "nothing from behind the mirror", 27, 37, 0x000000);
  expectPixel(frame, "empty reflection: the cleared target", 32, 44, 0x000000);
}

// --- lens flare -----------------------------------------------------------------------

class CSolidFn : public I2DTexFn {
 public:
  Util::CRGBA evaluate(float, float) override { return Util::CRGBA(255, 255, 255, 255); }
};

void testLensFlare(CFixture& f) {
  EngineTest::CQuadScene scene;
  Util::CSmartPtr<Engine::CLensFlare> model(new Engine::CLensFlare("sun"));
  model->fadeTime = 0.0f;
  model->textures[0] = new CTexture2DProc(new CSolidFn, 4, 4, "flare white");
  model->sizes[0] = 2.0f;  // a quarter of the view's width at depth 10
  model->prepare(f.context);
  Engine::CInstance* flare = model->createInstance(&scene);
  flare->CTransformable::setName("sun.");
  flare->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(0, 0, 10)));
  scene.addInstance(flare);

  // Results arrive at the earliest two frames after the first query.
  const int kMaxFrames = 12;
  int shown = -1;
  for (int i = 0; i < kMaxFrames && shown < 0; ++i) {
    const CFrame frame = f.draw(scene);
    if (closeTo(frame.at(32, 32), 0xFFFFFF, kTolerance)) shown = i;
    if (i < 2) expectPixel(frame, Util::format("flare before its first result (frame %d)", i), 32, 32, kClearColor);
  }
  check(shown >= 2, Util::format("the flare shows once its query result arrived (frame %d)", shown));

  // Behind an opaque quad the query counts no pixel: the flare goes.
  CQuadInstance* occluder = new CQuadInstance("occluder.", unlit(0xC80000));
  occluder->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(0, 0, 5)));
  scene.addInstance(occluder);
  int gone = -1;
  for (int i = 0; i < kMaxFrames && gone < 0; ++i) {
    const CFrame frame = f.draw(scene);
    if (closeTo(frame.at(32, 32), 0xC80000, kTolerance)) gone = i;
    if (i == 0) expectPixel(frame, "the flare over the occluder until the result says hidden", 32, 32, 0xFFFFFF);
  }
  check(gone >= 1, Util::format("the flare goes behind the quad (frame %d)", gone));
}

// --- a frame's memory and many flares ---------------------------------------------------

// The process's minor page faults so far (the pages it took from the system):
// the tenth field of /proc/self/stat, counted after the command's name.
long pagesTaken() {
  FILE* file = std::fopen("/proc/self/stat", "r");
  if (!file) return -1;
  char line[1024] = {};
  const bool read = std::fgets(line, sizeof(line), file) != nullptr;
  std::fclose(file);
  const char* after = read ? std::strrchr(line, ')') : nullptr;
  long faults = -1;
  if (!after || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %ld", &faults) != 1) faults = -1;
  return faults;
}

// The process's resident pages (the second field of /proc/self/statm).
long residentPages() {
  FILE* file = std::fopen("/proc/self/statm", "r");
  long size = 0, resident = -1;
  if (file && std::fscanf(file, "%ld %ld", &size, &resident) != 2) resident = -1;
  if (file) std::fclose(file);
  return resident;
}

// A frame's memory as the rasteriser takes it: `bytes` in 64 KB blocks,
// each written, then all freed. Gives the pages taken from the system;
// `grewInPlace` tells whether the heap's end moved up for them.
long pagesOfAFrame(size_t bytes, bool* grewInPlace = nullptr) {
  const size_t kBlock = 64 * 1024;
  std::vector<char*> blocks(bytes / kBlock);
  const long before = pagesTaken();
  const char* endBefore = static_cast<const char*>(sbrk(0));
  for (char*& block : blocks) {
    block = static_cast<char*>(std::malloc(kBlock));
    if (block) std::memset(block, 1, kBlock);
  }
  const long taken = pagesTaken() - before;
  if (grewInPlace) *grewInPlace = static_cast<const char*>(sbrk(0)) - endBefore >= static_cast<ptrdiff_t>(bytes / 2);
  for (char* block : blocks) std::free(block);
  return taken;
}

// Once the driver is open, what a frame frees stays in the heap for the
// next: a second frame of 32 MB takes (almost) no page from the system, where
// the heap's default bounds gave the top of the heap back at every frame's
// end and the next frame took all of it again. Past the bound the heap gives
// memory back: a frame of 128 MB does not stay resident. That holds where the
// heap grows in place; under Wine its start is placed at random, and in about
// one start of four it lies just under address space Wine keeps, so it
// cannot grow: glibc then maps memory elsewhere for it, which it never gives
// back whatever the bound, and the run says so instead of judging.
void testFrameMemoryStaysInTheHeap() {
  const size_t kFrame = size_t(32) << 20, kPages = kFrame / 4096;
  const long first = pagesOfAFrame(kFrame);
  const long second = pagesOfAFrame(kFrame);
  check(first >= 0 && second >= 0 && second < long(kPages / 16),
        Util::format("a frame's memory taken again from the heap: %ld new pages of %zu (first frame %ld)", second,
                     kPages, first));
  const size_t kLarge = size_t(128) << 20;
  const long residentBefore = residentPages();
  bool grewInPlace = false;
  pagesOfAFrame(kLarge, &grewInPlace);
  const long kept = residentPages() - residentBefore;
  if (!grewInPlace) {
    std::printf("ok: the heap could not grow in place for a 128 MB frame (%ld of its pages kept): not judged\n", kept);
    return;
  }
  check(residentBefore >= 0 && kept < long(kLarge / 4096 / 2),
        Util::format("a 128 MB frame freed leaves %ld of its pages resident", kept));
}

// Fifty flares on a 10 x 5 grid, the left half behind a quad, each drawing
// its query point into a query of its own every frame: settled frames take
// no new pages from the system; each flare takes its own result (the hidden
// half at visibility 0, the rest at 1); results come from queries two frames
// old: the quad gone, the hidden half shows neither in that frame nor in the
// next, then does.
void testManyFlaresOwnResults(CFixture& f) {
  const int kColumns = 10, kRows = 5, kFlares = kColumns * kRows, kSettle = 8, kCounted = 20;
  EngineTest::CQuadScene scene;
  Util::CSmartPtr<Engine::CLensFlare> model(new Engine::CLensFlare("spark"));
  model->fadeTime = 0.0f;
  model->textures[0] = new CTexture2DProc(new CSolidFn, 4, 4, "flare spark");
  model->sizes[0] = 0.05f;
  model->color = Util::CRGBA(40, 40, 40, 255);
  model->prepare(f.context);
  std::vector<Engine::CLensFlareInstance*> flares;
  for (int i = 0; i < kFlares; ++i) {
    Engine::CInstance* flare = model->createInstance(&scene);
    flare->CTransformable::setName(Util::format("spark%d.", i));
    // x from -9 to 9, y from -4 to 4 at depth 10, where the view spans -10 to 10.
    const CVector at(-9.0f + 2.0f * float(i % kColumns), -4.0f + 2.0f * float(i / kColumns), 10.0f);
    flare->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, at));
    scene.addInstance(flare);
    flares.push_back(static_cast<Engine::CLensFlareInstance*>(flare));
  }
  // Covers x < 0, |y| < 5 at depth 10.
  CQuadInstance* occluder = scene.quad("left half.", unlit(0x404040), nullptr, CVector(-2.5f, 0, 5), 2.5f);
  const auto hidden = [&](int i) { return i % kColumns < kColumns / 2; };
  const auto visibility = [&](int i) {
    const Engine::TFlareViewState* state = flares[size_t(i)]->findViewState(scene.getCurrentViewId());
    return state ? state->visibility : -1.0f;
  };

  for (int i = 0; i < kSettle; ++i) f.drawUnread(scene);
  // Each flare's query makes the rasteriser store a fragment state (about
  // 32 KB) in memory it frees when the frame is drawn: settled frames take it
  // from the heap again (with the heap's default bounds, some 9 pages a
  // flare and frame came from the system anew).
  const long before = pagesTaken();
  for (int i = 0; i < kCounted; ++i) f.drawUnread(scene);
  const long taken = pagesTaken() - before;
  check(before >= 0 && taken < 5L * kCounted,
        Util::format("%d settled frames of %d flares took %ld new pages (under %d)", kCounted, kFlares, taken,
                     5 * kCounted));
  int wrong = 0;
  for (int i = 0; i < kFlares; ++i) wrong += visibility(i) != (hidden(i) ? 0.0f : 1.0f);
  check(wrong == 0,
        Util::format("each of %d flares has its own result, the left half hidden (%d wrong)", kFlares, wrong));

  occluder->hidden = true;
  for (int frame = 0; frame < 2; ++frame) {
    f.drawUnread(scene);
    int shown = 0;
    for (int i = 0; i < kFlares; ++i) shown += hidden(i) && visibility(i) > 0.0f;
    check(shown == 0, Util::format("frame %d after the quad went: no hidden flare shows yet (%d do)", frame, shown));
  }
  int still = kFlares;
  for (int frame = 2; frame < 12 && still > 0; ++frame) {
    f.drawUnread(scene);
    still = 0;
    for (int i = 0; i < kFlares; ++i) still += visibility(i) != 1.0f;
  }
  check(still == 0, Util::format("every flare shows once its result has no quad (%d do not)", still));
}

}  // namespace

int main() {
  // The heap starts from glibc's default bounds, held (as in a process that
  // has not yet freed a large block, the show's for one): the driver's open
  // sets the bounds a frame's memory needs.
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  installDeviceHook();
  {
    CFixture f;
    if (check(f.ok, "driver opened")) {
      testFrameMemoryStaysInTheHeap();
      testCubeProbe(f);
      testPlanarProbe(f);
      testLensFlare(f);
      testManyFlaresOwnResults(f);
    }
  }
  return WineCheck::finish();
}
