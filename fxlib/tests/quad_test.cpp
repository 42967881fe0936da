// Quads, face-look-at quads and faces on the recording driver.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "driver3d/texture_kinds.h"
#include "fxlib/face.h"
#include "fxlib/face_look_at.h"
#include "fxlib/ps_random.h"
#include "fxlib/texture_grouped.h"
#include "renderer_support.h"
#include "test_objects.h"
#include "util/memory_stream.h"

using namespace FXLIB;
using namespace Driver3D;
using FXTest::CScene;
using FXTest::expectNear;
using Util::CVector;

namespace {

typedef Util::CSmartPtr<CTexture> TTexturePtr;
typedef FXTest::CConstMaker<float> CFloatConst;
typedef FXTest::CConstMaker<Util::CRGBA> CColorConst;

// A maker that gives element k the value base + k (any step).
class CIndexedMaker : public CPSAttribMaker<float> {
 public:
  float base = 0.0f;
  bool memory = false;
  uint32_t told = 0;
  CIndexedMaker() = default;
  CPSAttribMakerBase* clone() const override { return new CIndexedMaker(*this); }
  float getForNewElement(const CPSNewElementInfo&) override { return 0; }
  float getForElement(const CPSLocated&, uint32_t k) override { return base + k; }
  void* doMake(const CPSLocated&, uint32_t first, void* dest, uint32_t stride, uint32_t count, bool, uint32_t step,
               bool) override {
    for (uint32_t k = 0; k < count; ++k) {
      const float v = base + float((uint64_t(first + k) * step) >> 16);
      std::memcpy(static_cast<uint8_t*>(dest) + k * stride, &v, 4);
    }
    return dest;
  }
  void doMake4(const CPSLocated&, uint32_t, void*, uint32_t, uint32_t, uint32_t) override {}
  void doMakeN(const CPSLocated&, uint32_t, void*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void newElement(const CPSNewElementInfo&) override { ++told; }
  void deleteElement(uint32_t) override { ++told; }
  void resize(uint32_t, uint32_t) override { ++told; }
};

// A face-look-at over n elements at (0, 5, 0).
CPSFaceLookAt* addQuads(CScene& scene, uint32_t n) {
  auto* q = new CPSFaceLookAt;
  scene.located->bind(q);
  for (uint32_t i = 0; i < n; ++i) scene.add(CVector(0, 5, 0));
  return q;
}

// Automatic level of detail computed in the drawing passes, the viewer at
// distance from the system.
void autoLODAt(CParticleSystem& sys, float distance) {
  sys.setFlagA(CParticleSystem::AutoLOD, true);
  sys.setFlagA(CParticleSystem::ComputeDistanceRatioInDraw, true);
  Util::CMatrix34 view;
  view.setIdentity();
  view.t = CVector(-distance, 0, 0);
  sys.setViewMatrix(view);
  sys.refreshDistanceRatio();
}

// The corners of quad q of the last batch.
std::vector<CVector> cornersOf(CPSQuad& quad, uint32_t q) {
  const std::vector<CVector> all = FXTest::positionsOf(getQuadVB(quad.getFormatIndex()), (q + 1) * 4);
  return std::vector<CVector>(all.begin() + q * 4, all.end());
}

}  // namespace

TEST(Quad, FormatIndices) {
  CScene scene;
  auto* q = new CPSFaceLookAt;
  scene.located->bind(q);
  TTexturePtr tex(new CTexture2DFile("a.tga")), tex2(new CTexture2DFile("b.tga"));
  EXPECT_EQ(q->getFormatIndex(), 0u);
  q->setTexture(tex.get());
  EXPECT_EQ(q->getFormatIndex(), 2u);  // constant corners, nothing per batch
  q->setColorScheme(new CColorConst(Util::CRGBA(1, 2, 3, 4)));
  EXPECT_EQ(q->getFormatIndex(), 3u);
  Util::CSmartPtr<CTextureGrouped> group(new CTextureGrouped({"a.tga"}));
  q->setTextureGroup(group.get());
  EXPECT_EQ(q->getFormatIndex(), 7u);
  q->setTexture(tex.get());
  q->enableMultiTexture(true);
  q->setTexture2(tex2.get());
  EXPECT_EQ(q->getFormatIndex(), 11u);
  q->setScrollSpeed(1, 0.5f, 0.0f);
  EXPECT_EQ(q->getFormatIndex(), 27u);
  q->setMainTexOp(CPSMultiTexturedParticle::opDecal);  // decal: set 1 keeps its corners
  EXPECT_EQ(q->getFormatIndex(), 11u);
  q->setScrollSpeed(0, 0.0f, 1.0f);
  EXPECT_EQ(q->getFormatIndex(), 15u);
  for (uint32_t i : {0u, 1u, 2u, 3u, 6u, 7u, 10u, 11u, 14u, 15u, 26u, 27u, 30u, 31u})
    EXPECT_TRUE(isUsedQuadFormat(i)) << i;
  uint32_t used = 0;
  for (uint32_t i = 0; i < 32; ++i) used += isUsedQuadFormat(i);
  EXPECT_EQ(used, 14u);
}

TEST(Quad, LevelOfDetail) {
  CScene scene(2000);
  CPSFaceLookAt* q = addQuads(scene, 1700);
  CParticleSystem& sys = *scene.system;
  uint32_t step, n;
  q->computeLODSourceStep(step, n);
  EXPECT_EQ(step, 0x10000u);
  EXPECT_EQ(n, 1700u);
  // Viewer beyond the maximum distance: r = 1, exponent 1, one element.
  autoLODAt(sys, 400);
  q->computeLODSourceStep(step, n);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(step, 0x10000u);
  sys.setFlagB(CParticleSystem::AutoLODSecondFlag, true);
  q->computeLODSourceStep(step, n);
  EXPECT_EQ(step, 1700u * 65536u);
  // Half way, exponent 2: t = (0.5 - 1) / (0.1 - 1), f = t^2.
  autoLODAt(sys, 150);
  sys.setAutoLODStart(0.1f);
  sys.setAutoLODExponent(2);
  q->computeLODSourceStep(step, n);
  const float t = (0.5f - 1.0f) / (0.1f - 1.0f);
  EXPECT_EQ(n, uint32_t(1700.0f * t * t));
  EXPECT_EQ(step, uint32_t((1700ull << 16) / n));
  q->setDisableAutoLOD(true);
  q->computeLODSourceStep(step, n);
  EXPECT_EQ(n, 1700u);
}

TEST(Quad, LevelOfDetailBeyondSampledRange) {
  CScene scene(70000);
  CPSFaceLookAt* q = addQuads(scene, 70000);
  scene.system->setFlagB(CParticleSystem::AutoLODSecondFlag, true);
  autoLODAt(*scene.system, 400);
  uint32_t step, n;
  q->computeLODSourceStep(step, n);
  // 70,000 x 65,536 does not fit 32 bits: the first element is drawn at step 1.0.
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(step, 0x10000u);
  // All 70,000 drawn: 88 batches, 16.16 arithmetic never wraps.
  q->setDisableAutoLOD(true);
  q->step(2);
  EXPECT_EQ(scene.driver.quadDraws.size(), 88u);
  EXPECT_EQ(scene.driver.quadDraws.back(), 70000u - 87u * 800u);
}

TEST(Quad, BatchesAndPasses) {
  CScene scene(2000);
  CPSFaceLookAt* q = addQuads(scene, 1700);
  q->step(1);  // additive: transparent, nothing in pass 1
  EXPECT_TRUE(scene.driver.quadDraws.empty());
  q->step(2);
  EXPECT_EQ(scene.driver.quadDraws, std::vector<uint32_t>({800, 800, 100}));
  EXPECT_EQ(scene.located->getNumWantedFaces(), 3400u);
  q->setBlendingMode(CPSMaterial::alphaTest);
  scene.driver.quadDraws.clear();
  q->step(2);
  EXPECT_TRUE(scene.driver.quadDraws.empty());
  q->step(1);
  EXPECT_EQ(scene.driver.quadDraws.size(), 3u);
  EXPECT_TRUE(scene.system->hasOpaqueObjects());
  EXPECT_FALSE(scene.system->hasTransparentObjects());
}

TEST(Quad, MaterialColorAndShaders) {
  CScene scene;
  auto* q = new CPSFaceLookAt;
  scene.located->bind(q);
  scene.add(CVector(0, 5, 0));
  q->setColor(Util::CRGBA(255, 128, 0, 255));
  q->step(2);
  EXPECT_FLOAT_EQ(scene.driver.reg4[0], 1.0f);
  EXPECT_FLOAT_EQ(scene.driver.reg4[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(scene.driver.reg4[2], 0.0f);
  EXPECT_EQ(scene.driver.shader, &getParticleVertexShader(0, 0));
  // A user colour modulates the renderer's colour: ((a + 1) b) >> 8.
  scene.system->setUserColor(Util::CRGBA(255, 255, 127, 255));
  q->step(2);
  EXPECT_FLOAT_EQ(scene.driver.reg4[0], 1.0f);  // global colour still white
  // With a colour scheme and no global modulation, register 4 is the constant colour.
  scene.system->setUserColor(Util::CRGBA(255, 255, 255, 255));
  q->setColorScheme(new CColorConst(Util::CRGBA(0, 0, 255, 255)));
  q->step(2);
  EXPECT_EQ(scene.driver.shader, &getParticleVertexShader(1, 0));
  // Table B tints channel by channel (register 4 holds red, green, blue, alpha).
  EXPECT_NE(getParticleVertexShader(1, 1).text.find("mul    oD0, c[4], v5"), std::string::npos);
  EXPECT_EQ(getParticleVertexShader(1, 1).text.find("zyxw"), std::string::npos);
  EXPECT_TRUE(scene.system->usesGlobalColorLighting() == false);
  q->setUsesGlobalColorLighting(true);
  EXPECT_TRUE(scene.system->usesGlobalColorLighting());
}

TEST(Quad, TextureGroupCoordinatesPerElement) {
  CScene scene;
  auto* q = new CPSFaceLookAt;
  scene.located->bind(q);
  scene.add(CVector(0, 5, 0));
  scene.add(CVector(1, 5, 0));
  Util::CSmartPtr<CTextureGrouped> group(new CTextureGrouped({"x.tga", "y.tga", "z.tga", "w.tga"}));
  group->getBitmap();  // missing files: four whole-texture entries over the pattern
  q->setTextureGroup(group.get());
  q->setTextureIndex(-1);
  q->step(2);
  const CVertexBuffer& vb = getQuadVB(q->getFormatIndex());
  float uv[2];
  std::memcpy(uv, &vb.getData()[vb.getElementOffset(kElementTexCoord0)], 8);
  EXPECT_EQ(uv[1], 1.0f);
  TTexturePtr tex(new CTexture2DFile("a.tga"));
  TTextureList list;
  q->enableMultiTexture(true);
  q->setTexture2(tex.get());
  scene.system->enumTextures(list, scene.driver);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].get(), group.get());
  EXPECT_EQ(list[1].get(), tex.get());
}

TEST(Quad, SharedBuffersFollowTheDrawsDriver) {
  CScene scene;
  auto* q = new CPSFaceLookAt;
  scene.located->bind(q);
  scene.add(CVector(0, 5, 0));
  q->step(2);
  FXTest::CDrawDriver other;
  scene.system->setDriver(&other);
  q->step(2);
  EXPECT_EQ(other.quadDraws.size(), 1u);
  EXPECT_GT(other.vertexBuffers.size(), 0u);  // its own buffer, not the first driver's
  releaseQuadVBs();
  scene.system->setDriver(&scene.driver);
}

// Drawn unseen (a pre-draw), a quad renderer with no element sends one quad
// whose corners are one point, through the buffer, shader and texture of its
// draws, in the pass its faces belong to; the buffer keeps its constant corner
// coordinates for the draws that follow, and no element counts as drawn.
TEST(Quad, DrawnUnseen) {
  struct Case {
    const char* name;
    CPSQuad* (*make)();
    bool opaque;  // alpha-tested: pass 1
  } cases[] = {
      {"face-look-at", []() -> CPSQuad* { return new CPSFaceLookAt; }, false},
      {"face", []() -> CPSQuad* { return new CPSFace; }, false},
      {"alpha-tested face-look-at",
       []() -> CPSQuad* {
         auto* q = new CPSFaceLookAt;
         q->setBlendingMode(CPSMaterial::alphaTest);
         return q;
       },
       true},
  };
  for (const Case& c : cases) {
    CScene scene;
    CPSQuad* q = c.make();
    TTexturePtr texture(new CTexture2DFile("spark.tga"));
    q->setTexture(texture.get());
    scene.located->bind(q);
    const uint64_t drawnBefore = drawnElementCount();
    scene.system->drawUnseen(c.opaque ? 2 : 1);  // the other pass: nothing
    EXPECT_TRUE(scene.driver.quadDraws.empty()) << c.name;
    scene.system->drawUnseen(c.opaque ? 1 : 2);
    EXPECT_EQ(scene.driver.quadDraws, std::vector<uint32_t>({1})) << c.name;
    EXPECT_EQ(drawnElementCount(), drawnBefore) << c.name;
    const std::vector<float> drawn = scene.driver.vertexBuffers.back()->lastFloats();
    const uint32_t floatsPerVertex = getQuadVB(q->getFormatIndex()).getVertexSize() / 4;
    ASSERT_EQ(drawn.size(), 4u * floatsPerVertex) << c.name;
    for (uint32_t v = 0; v < 4; ++v)
      for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(drawn[v * floatsPerVertex + i], 0.0f) << c.name << " corner " << v;
    Driver3D::CVertexShader* const shader = scene.driver.shader;
    EXPECT_EQ(scene.driver.lastStates.textures[0].get(), texture.get()) << c.name;

    scene.add(CVector(0, 5, 0));
    q->setSize(1.0f);
    scene.system->step(c.opaque ? 1 : 2, 0.0f, nullptr);
    EXPECT_EQ(scene.driver.quadDraws, std::vector<uint32_t>({1, 1})) << c.name;
    EXPECT_EQ(scene.driver.shader, shader) << c.name;
    const std::vector<float> real = scene.driver.vertexBuffers.back()->lastFloats();
    const float corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (uint32_t v = 0; v < 4; ++v) {
      EXPECT_EQ(real[v * floatsPerVertex + 3], corners[v][0]) << c.name << " corner " << v;
      EXPECT_EQ(real[v * floatsPerVertex + 4], corners[v][1]) << c.name << " corner " << v;
    }
  }
}

TEST(FaceLookAt, CornersByAngle) {
  CPSRotationTables::build();
  struct Case {
    float angle;
    uint32_t trunc, floor;
  } cases[] = {{0, 0, 0},
               {64, 64, 64},
               {256.5f, 0, 0},
               {-0.5f, 0, 255},
               {-1.5f, 255, 254},
               {1e20f, 0, 0},
               {-3e9f, 0, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0, 0},
               {std::numeric_limits<float>::infinity(), 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(angleIndexTruncated(c.angle), c.trunc) << c.angle;
    EXPECT_EQ(angleIndexFloor(c.angle), c.floor) << c.angle;
  }
  CScene scene;
  scene.cameraAlongY();
  auto* q = new CPSFaceLookAt;
  scene.located->bind(q);
  scene.add(CVector(1, 5, 2));
  q->setSize(0.5f);
  const CVector p(1, 5, 2), I(1, 0, 0), K(0, 0, 1);
  q->step(2);
  std::vector<CVector> c = cornersOf(*q, 0);
  expectNear(c[0], p + (K - I) * 0.5f);
  expectNear(c[1], p + (I + K) * 0.5f);
  expectNear(c[2], p + (I - K) * 0.5f);
  expectNear(c[3], p - (I + K) * 0.5f);
  q->setAngle2D(64);  // a quarter turn
  q->step(2);
  expectNear(cornersOf(*q, 0)[0], p + (-I - K) * 0.5f);
  // The rectangle: half-width along I, half-height along K.
  q->setAngle2D(0);
  q->setIndependentSizes(true);
  q->getSecondSize().setSize(2.0f);
  q->step(2);
  c = cornersOf(*q, 0);
  expectNear(c[0], p - I * 0.5f + K * 2.0f);
  expectNear(c[2], p + I * 0.5f - K * 2.0f);
}

TEST(FaceLookAt, MotionBlur) {
  CScene scene;
  scene.cameraAlongY();
  auto* q = new CPSFaceLookAt;
  scene.located->bind(q);
  const CVector p(0, 2, 0), I(1, 0, 0), K(0, 0, 1);
  scene.add(p);                                     // at rest: the fallback square
  scene.add(p, CVector(4, 0, 0));                   // x/y moves by 2 on screen
  scene.add(CVector(0, -1, 0), CVector(0, -1, 0));  // both ends behind the viewer
  q->setSize(1.0f);
  q->setMotionBlurCoeff(1.0f);
  q->setMotionBlurThreshold(0.5f);
  q->step(2);
  std::vector<CVector> rest = cornersOf(*q, 0);
  expectNear(rest[0], p + (I - K));
  expectNear(rest[1], p + (I + K));
  std::vector<CVector> moving = cornersOf(*q, 1);
  // The trailing tip at s (1 + coeff 0.5^2) from p, behind the motion.
  EXPECT_NEAR((moving[1] - p).norm(), 1.25f, 1e-5f);
  EXPECT_LT(moving[1].x, p.x);
  expectNear(cornersOf(*q, 2)[0], CVector(0, -1, 0) + (I - K));
}

TEST(FaceLookAt, SecondSizeSchemeIsToldOfElements) {
  CScene scene;
  auto* q = new CPSFaceLookAt;
  scene.located->bind(q);
  auto* second = new CIndexedMaker;
  second->hasMemory = true;
  q->getSecondSize().setSizeScheme(second);
  const uint32_t before = second->told;
  scene.add(CVector());
  scene.located->deleteElement(0);
  EXPECT_EQ(second->told, before + 2);
}

TEST(Face, CornersAndSharedRotations) {
  CScene scene;
  auto* f = new CPSFace;
  scene.located->bind(f);
  scene.add(CVector());
  f->setSize(1.0f);
  f->step(2);
  std::vector<CVector> c = cornersOf(*f, 0);
  expectNear(c[0], CVector(1, 0, 0));
  expectNear(c[1], CVector(0, 1, 0));
  expectNear(c[2], CVector(-1, 0, 0));
  expectNear(c[3], CVector(0, -1, 0));

  for (int i = 1; i < 10; ++i) scene.add(CVector(float(i), 0, 0));
  Random::srand(3);
  f->setSharedRotations(4, 1.0f, 1.0f);
  EXPECT_EQ(f->getRotations().size(), 4u);
  for (const CPSFaceRotation& r : f->getRotations()) {
    EXPECT_EQ(r.angularVelocity, 1.0f);
    EXPECT_NEAR(r.axis.norm(), 1.0f, 1e-5f);
  }
  const uint32_t ninth = f->getRotationIndices()[9];
  scene.located->deleteElement(3);
  EXPECT_EQ(f->getRotationIndices()[3], ninth);
  // Turning keeps unit normals; all faces draw from the table.
  f->turnSharedRotations(0.5f);
  EXPECT_NEAR(f->getRotations()[0].basis.getNormal().norm(), 1.0f, 1e-4f);
  // Clearing leaves the indices as they were.
  const std::vector<uint32_t> indices = f->getRotationIndices();
  f->clearSharedRotations();
  EXPECT_TRUE(f->getRotations().empty());
  EXPECT_EQ(f->getRotationIndices(), indices);
  float lo, hi;
  EXPECT_EQ(f->getSharedRotations(lo, hi), 0u);
  EXPECT_FLOAT_EQ(lo, 3.14159274f);
  // A count from a file is bounded.
  f->setSharedRotations(0xFFFFFFFFu, 0, 1);
  EXPECT_EQ(f->getRotations().size(), CPSRendererLimits::kMaxSharedRotations);
}

TEST(QuadStoredForms, RoundTrips) {
  CScene scene;
  auto* q = new CPSFaceLookAt;
  scene.located->bind(q);
  q->setMotionBlurCoeff(0.5f);
  q->setMotionBlurThreshold(0.25f);
  q->setIndependentSizes(true);
  q->getSecondSize().setSize(0.7f);
  q->setAlignOnMotion(true);
  q->setBlendingMode(CPSMaterial::alphaBlend);
  q->setColor(Util::CRGBA(10, 20, 30, 40));
  TTexturePtr tex(new CTexture2DFile("ball.tga"));
  q->setTexture(tex.get());
  q->enableMultiTexture(true);
  q->setTexture2(tex.get());
  q->setScrollSpeed(1, 0.25f, 0.5f);
  auto* face = new CPSFace;
  scene.located->bind(face);
  face->setSharedRotations(3, 0.5f, 2.0f);
  face->setPlaneBasis(CPlaneBasis(CVector(0, 0, 1), CVector(1, 0, 0)));
  for (CPSParticle* object : std::initializer_list<CPSParticle*>{q, face}) {
    Util::CMemoryStream out;
    CPSLocatedBindable* p = object;
    out.serialPtr(p);
    Util::CMemoryStream in(false);
    std::vector<uint8_t> bytes = out.getBuffer();
    in.swapBuffer(bytes);
    CPSLocatedBindable* read = nullptr;
    in.serialPtr(read);
    Util::CMemoryStream again;
    again.serialPtr(read);
    // Identifiers differ (addresses): compare past the first eight bytes.
    EXPECT_EQ(std::vector<uint8_t>(out.getBuffer().begin() + 8, out.getBuffer().end()).size(),
              std::vector<uint8_t>(again.getBuffer().begin() + 8, again.getBuffer().end()).size());
    EXPECT_EQ(read->getClassName(), object->getClassName());
    if (auto* fla = dynamic_cast<CPSFaceLookAt*>(read)) {
      EXPECT_EQ(fla->getMotionBlurThreshold(), 0.25f);
      EXPECT_EQ(fla->getSecondSize().getSize(), 0.7f);
      EXPECT_TRUE(fla->getAlignOnMotion());
      EXPECT_EQ(fla->getBlendingMode(), 2u);
      EXPECT_EQ(fla->getColor(), Util::CRGBA(10, 20, 30, 40));
      EXPECT_EQ(fla->getScrollSpeed(1)[1], 0.5f);
      ASSERT_NE(fla->getTexture2(), nullptr);
      EXPECT_EQ(fla->getTexture2(), fla->getTexture());  // one reference, read once
    } else {
      auto* readFace = dynamic_cast<CPSFace*>(read);
      ASSERT_NE(readFace, nullptr);
      EXPECT_EQ(readFace->getRotations().size(), 3u);
      EXPECT_EQ(readFace->getPlaneBasis().X, CVector(0, 0, 1));
    }
    FXTest::releaseRead(read);
  }
}

// A face-look-at of version 1 written by hand: no second size, no alignment
// flags, the threshold read because the coefficient is not 0.
TEST(QuadStoredForms, FaceLookAtVersion1) {
  registerClasses();
  Util::CMemoryStream out;
  auto u8 = [&out](uint8_t v) { out.serial(v); };
  auto u32 = [&out](uint32_t v) { out.serial(v); };
  auto f32 = [&out](float v) { out.serial(v); };
  auto u64 = [&out](uint64_t v) { out.serial(v); };
  u8(1);  // face-look-at version
  u8(1);  // quad version 1: no second texture
  u8(3);  // particle header
  u8(4);  // bound object: version, owner (none), LOD, name, identifier
  u64(0);
  u32(0);
  u32(0);
  u32(0);
  u8(1);  // usesGlobalColorLighting
  u8(0);  // disableAutoLOD
  u8(1);  // size: constant 0.75
  u8(0);
  f32(0.75f);
  u8(1);  // colour: constant
  u8(0);
  u8(255), u8(0), u8(0), u8(255);
  u8(1);  // texture: no group, null reference
  u8(0);
  u64(0);
  u8(3);  // material: alpha test, z test on
  u32(3);
  u8(1);
  u8(1);  // angle: constant 12
  u8(0);
  f32(12.0f);
  f32(2.0f);  // motion-blur coefficient
  f32(0.3f);  // threshold
  Util::CMemoryStream in(false);
  std::vector<uint8_t> bytes = out.getBuffer();
  in.swapBuffer(bytes);
  CPSFaceLookAt q;
  q.serial(in);
  EXPECT_EQ(in.getRemaining(), 0u);
  EXPECT_EQ(q.getSize(), 0.75f);
  EXPECT_EQ(q.getColor(), Util::CRGBA(255, 0, 0, 255));
  EXPECT_EQ(q.getAngle2D(), 12.0f);
  EXPECT_EQ(q.getMotionBlurThreshold(), 0.3f);
  EXPECT_FALSE(q.hasIndependentSizes());
  EXPECT_TRUE(q.getUsesGlobalColorLighting());
  EXPECT_EQ(q.getBlendingMode(), 3u);
  EXPECT_EQ(q.getRenderStates().cullMode, uint32_t(kCullNone));
}
