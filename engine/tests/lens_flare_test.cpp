#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "driver3d/texture_kinds.h"
#include "engine/frustum.h"
#include "engine/lens_flare.h"
#include "engine/scene.h"
#include "probe_test_support.h"
#include "util/memory_stream.h"

namespace {

using namespace EngineTest;
using Driver3D::IOcclusionQuery;
using Engine::CLensFlare;
using Engine::CLensFlareInstance;
using Util::CVector;

TEST(LensFlareStoredFormTest, FieldsInOrderWithTheConditionalOnesOnlyWhenFlagged) {
  Driver3D::registerTextureClasses();
  struct TCase {
    bool distanceFade, secondColor;
  };
  for (const TCase c : {TCase{false, false}, TCase{true, false}, TCase{false, true}, TCase{true, true}}) {
    CLensFlare flare("sun");
    flare.color = Util::CRGBA(1, 2, 3, 4);
    flare.fadeTime = 0.5f;
    flare.distanceFade = c.distanceFade;
    flare.maxDistance = 0.75f;
    flare.textures[2] = new Driver3D::CTexture2DFile("ring.tga");
    flare.sizes[2] = 3.0f;
    flare.hasSecondColor = c.secondColor;
    flare.secondColor = Util::CRGBA(9, 8, 7, 6);
    flare.secondColorValue = 0x01020304;
    flare.sizeLerp = true;
    flare.hiddenSize = 0.25f;
    flare.rotation = 90.0f;
    flare.billboard = false;
    const std::vector<uint8_t> bytes = bytesOf(flare);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    const size_t texture = bytesOf(*flare.textures[2]).size() + 4 + 14;  // the class name "CTexture2DFile"
    const size_t expected = 4 + 8 + 1 + (c.distanceFade ? 4 : 0) + 1 + 10 * (8 + 8) + texture + 1 +
                            (c.secondColor ? 8 : 0) + 1 + 8 + 1 + 4 + 3;
    EXPECT_EQ(bytes.size(), expected);
    if (c.secondColor) {
      const size_t at = expected - (3 + 4 + 1 + 8 + 1 + 8);
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 4), (std::vector<uint8_t>{9, 8, 7, 6}));
    }

    CLensFlare back;
    readInto(back, bytes);
    EXPECT_EQ(back.color.value, flare.color.value);
    EXPECT_EQ(back.fadeTime, 0.5f);
    EXPECT_EQ(back.distanceFade, c.distanceFade);
    EXPECT_EQ(back.maxDistance, c.distanceFade ? 0.75f : 1.0f);
    ASSERT_NE(back.textures[2].get(), nullptr);
    EXPECT_EQ(static_cast<Driver3D::CTexture2DFile*>(back.textures[2].get())->getFileName(), "ring.tga");
    EXPECT_EQ(back.textures[0].get(), nullptr);
    EXPECT_EQ(back.sizes[2], 3.0f);
    EXPECT_EQ(back.positions[7], 0.7f);
    EXPECT_EQ(back.secondColor.value, c.secondColor ? flare.secondColor.value : Util::CRGBA(0, 0, 0, 255).value);
    EXPECT_EQ(back.secondColorValue, c.secondColor ? 0x01020304u : 0u);
    EXPECT_TRUE(back.sizeLerp);
    EXPECT_EQ(back.hiddenSize, 0.25f);
    EXPECT_EQ(back.rotation, 90.0f);
    EXPECT_FALSE(back.billboard);
    EXPECT_EQ(back.name, "sun");
  }
}

TEST(LensFlareScreenTest, ScreenPositionsFollowTheFrustumAndStayFiniteFarAway) {
  const Engine::TFrustumParams centred{-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 100.0f};
  const Engine::TFrustumParams offCentre{-0.25f, 0.75f, 0.5f, -0.5f, 0.5f, 100.0f};
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  struct TCase {
    Engine::TFrustumParams f;
    CVector p;
    int x, y;
  };
  const TCase cases[] = {
      {centred, CVector(0, 0, 10), 320, 240},
      {centred, CVector(1, 0.5f, 2), 480, 180},  // x: 640 (0.25), y: 480 (0.125)
      {centred, CVector(-1, -0.5f, 2), 160, 300},
      {offCentre, CVector(0, 0, 10), 320 - 160, 240},
      {centred, CVector(1e30f, -1e30f, 0.6f), 320 + (1 << 30), 240 + (1 << 30)},
      {centred, CVector(-inf, 0, 1), 320 - (1 << 30), 240},
      {centred, CVector(nan, nan, 1), 320, 240},
  };
  for (const TCase& c : cases) {
    const Engine::TFlareScreenPos s = Engine::flareScreenPosition(c.p, c.f, 640, 480);
    EXPECT_EQ(s.x, c.x) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_EQ(s.y, c.y) << c.p.x << " " << c.p.y << " " << c.p.z;
  }
}

// A flare in a scene, stepped frame by frame as the scene's flare steps do.
// A probe driver that notes, at each sprite draw, the image, the texture
// factor and the first vertex of the flare vertex buffer.
class CFlareDriver : public CProbeDriver {
 public:
  struct TDraw {
    const Driver3D::CTexture* image;
    uint32_t color;
    float x;
  };
  void drawTriangles(uint32_t first, uint32_t count) override {
    CProbeDriver::drawTriangles(first, count);
    const std::vector<float> v = quad ? quad->lastFloats() : std::vector<float>();
    draws.push_back({lastStates.textures[0].get(), lastStates.textureFactor.value, v.empty() ? 0.0f : v[0]});
  }
  Driver3DTest::CFakeVertexBuffer* quad = nullptr;
  std::vector<TDraw> draws;
};

class LensFlareTest : public ::testing::Test {
 protected:
  LensFlareTest() {
    context.driver = &driver;
    frustum.set(-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 100.0f);
    frustum.getVolume().setLocalMatrix(Util::g_identityMatrix34);
    context.camera = &frustum;
    context.initResources();
    context.currentScene = &scene;
    context.currentLists = &context.listSetFor(false, 0);
    context.shadingContext.frameDelta = 0.25;
    model = new CLensFlare("f");
    for (int i = 0; i < CLensFlare::kNumSprites; ++i) model->textures[i] = new Driver3D::CTexture2DFile("s.tga");
    flare = static_cast<CLensFlareInstance*>(model->createInstance(&scene));
    scene.addInstance(flare);
    place(CVector(0, 0, 10));
  }
  ~LensFlareTest() override {
    scene.clear();
    context.release();
  }
  void place(const CVector& at) {
    flare->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, at));
    scene.updateWorldMatrices();
    scene.clearDirtyList();
  }
  // One frame's flare steps; returns the visibility of the current view.
  float step() {
    ++driver.frame;
    driver.calls.clear();
    context.currentLists->flaresPassed.clear();
    flare->updateFlare(context);
    Engine::drawFlareSprites(context);
    for (Engine::CInstance* f : context.currentLists->flaresPassed) f->drawFlare(context);
    const Engine::TFlareViewState* s = flare->findViewState(scene.getCurrentViewId());
    return s ? s->visibility : -1.0f;
  }
  size_t sprites() const { return driver.callsStartingWith("drawTriangles(0,2)").size(); }
  size_t queryPoints() const { return driver.callsStartingWith("drawPoints(0,1)").size(); }

  CFlareDriver driver;
  Engine::CSceneRenderContext context;
  Engine::CFrustum frustum;
  CQuadScene scene;
  Util::CSmartPtr<CLensFlare> model;
  CLensFlareInstance* flare;
};

TEST_F(LensFlareTest, ResultsArriveTwoFramesLateAndFadeInOverTheFadeTime) {
  driver.answerAll(IOcclusionQuery::kSomePixels);
  EXPECT_EQ(step(), 0.0f);  // the first query is issued
  EXPECT_EQ(queryPoints(), 1u);
  EXPECT_EQ(step(), 0.0f);  // the second
  EXPECT_EQ(driver.queryCount, 2);
  EXPECT_EQ(step(), 0.25f);  // the first result: up by frame delta / fade time
  EXPECT_EQ(sprites(), 10u);
  EXPECT_EQ(step(), 0.5f);
  EXPECT_EQ(step(), 0.75f);
  EXPECT_EQ(step(), 1.0f);
  EXPECT_EQ(step(), 1.0f);          // not beyond the target
  EXPECT_EQ(driver.queryCount, 2);  // the two queries take turns
  driver.answerAll(IOcclusionQuery::kNoPixel);
  EXPECT_EQ(step(), 0.75f);

  // A pending result keeps the visibility and issues no new query.
  driver.answerAll(IOcclusionQuery::kNotReady);
  EXPECT_EQ(step(), 0.75f);
  EXPECT_EQ(queryPoints(), 0u);

  // A frame without the flare starts it again from 0.
  ++driver.frame;
  driver.answerAll(IOcclusionQuery::kSomePixels);
  EXPECT_EQ(step(), 0.0f);
  EXPECT_EQ(step(), 0.0f);
  EXPECT_EQ(step(), 0.25f);
}

// The scene's load prepares the flare: its first frames, however late in
// the show, make no query and read the results as before.
TEST_F(LensFlareTest, PreparedQueriesServeTheFirstFramesWithTheSameResults) {
  flare->prepare(context);
  EXPECT_EQ(driver.queryCount, 2);
  flare->prepare(context);  // a second preparation keeps them
  EXPECT_EQ(driver.queryCount, 2);
  driver.answerAll(IOcclusionQuery::kSomePixels);
  EXPECT_EQ(step(), 0.0f);
  EXPECT_EQ(queryPoints(), 1u);
  EXPECT_EQ(step(), 0.0f);
  EXPECT_EQ(step(), 0.25f);
  EXPECT_EQ(step(), 0.5f);
  EXPECT_EQ(driver.queryCount, 2);  // none made by the frames
  EXPECT_EQ(driver.liveQueries.size(), 2u);
  // Queries prepared with another driver go back to it at the first frame.
  CProbeDriver second;
  context.driver = &second;
  flare->prepare(context);
  EXPECT_TRUE(driver.liveQueries.empty());
  EXPECT_EQ(second.liveQueries.size(), 2u);
  context.driver = &driver;
  scene.removeInstance(flare);
  flare = nullptr;
  EXPECT_TRUE(second.liveQueries.empty());
}

// A pre-draw draws the sprites and the query point unseen, outside any
// query, and leaves the view's state as it was: the show's first frames then
// go as without it.
TEST_F(LensFlareTest, APreDrawDrawsUnseenAndLeavesTheStateAsItWas) {
  flare->prepare(context);
  context.preDraw = true;
  driver.answerAll(IOcclusionQuery::kSomePixels);
  step();
  context.preDraw = false;
  EXPECT_EQ(sprites(), 10u);
  EXPECT_EQ(queryPoints(), 1u);
  EXPECT_EQ(driver.lastStates.colorWriteMask, context.depthOnlyStates.colorWriteMask);
  EXPECT_TRUE(driver.callsStartingWith("q").empty());  // no query begun or read
  EXPECT_EQ(context.secondPassStates.colorWriteMask, Driver3D::CRenderStates().colorWriteMask);
  const Engine::TFlareViewState* s = flare->findViewState(scene.getCurrentViewId());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->lastFrame, uint64_t(-2));
  EXPECT_EQ(step(), 0.0f);
  EXPECT_EQ(step(), 0.0f);
  EXPECT_EQ(step(), 0.25f);
  EXPECT_EQ(driver.queryCount, 2);
}

TEST_F(LensFlareTest, AFadeTimeOfZeroNegativeOrNaNSwitchesAtOnce) {
  for (float fade : {0.0f, -1.0f, std::nanf(""), -std::numeric_limits<float>::infinity()}) {
    model->fadeTime = fade;
    driver.frame += 10;  // a new sequence
    driver.answerAll(IOcclusionQuery::kSomePixels);
    step();
    step();
    EXPECT_EQ(step(), 1.0f) << fade;
    driver.answerAll(IOcclusionQuery::kNoPixel);
    EXPECT_EQ(step(), 0.0f) << fade;
    EXPECT_EQ(sprites(), 0u);
  }
  // A negative frame delta moves nothing.
  model->fadeTime = 1.0f;
  context.shadingContext.frameDelta = -5.0;
  driver.answerAll(IOcclusionQuery::kSomePixels);
  EXPECT_EQ(step(), 0.0f);
}

TEST_F(LensFlareTest, BehindTheNearPlaneNothingHappens) {
  place(CVector(0, 0, 0.25f));
  driver.answerAll(IOcclusionQuery::kSomePixels);
  step();
  EXPECT_EQ(flare->findViewState(0), nullptr);
  EXPECT_TRUE(driver.calls.empty());
}

TEST_F(LensFlareTest, NoQueryMeansNoResultAndTheFlareStaysHidden) {
  driver.refuseQueries = true;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(step(), 0.0f);
  EXPECT_EQ(sprites(), 0u);
}

TEST_F(LensFlareTest, ColourScalingAndDistanceFade) {
  model->fadeTime = 0.0f;
  driver.answerAll(IOcclusionQuery::kSomePixels);
  struct TCase {
    Util::CRGBA color;
    bool distanceFade;
    float maxDistance;
    float x;  // source at (x, 0, 10): x = 5 is a quarter width right of the centre
    size_t sprites;
    Util::CRGBA factor;
  };
  const TCase cases[] = {
      {Util::CRGBA(255, 128, 0, 255), false, 1, 0, 10, Util::CRGBA(255, 128, 0, 255)},
      {Util::CRGBA(200, 100, 50, 20), true, 1, 0, 10, Util::CRGBA(200, 100, 50, 20)},  // at the centre: full
      {Util::CRGBA(200, 100, 50, 20), true, 1, 5, 10, Util::CRGBA(100, 50, 25, 10)},   // half way out: half
      {Util::CRGBA(200, 100, 50, 20), true, 1, 10, 0, Util::CRGBA()},                  // half the width out: none
      {Util::CRGBA(200, 100, 50, 20), true, 0, 0, 0, Util::CRGBA()},                   // maximum distance 0
      {Util::CRGBA(0, 0, 0, 255), false, 1, 0, 0, Util::CRGBA()},                      // black, whatever the alpha
  };
  for (const TCase& c : cases) {
    model->color = c.color;
    model->distanceFade = c.distanceFade;
    model->maxDistance = c.maxDistance;
    place(CVector(c.x, 0, 10));
    driver.frame += 10;
    step();
    step();
    driver.fogOn = true;
    EXPECT_EQ(step(), 1.0f);
    EXPECT_EQ(sprites(), c.sprites) << c.x << " " << c.maxDistance;
    EXPECT_TRUE(driver.fogOn);  // fog is back after the sprites
    if (c.sprites) EXPECT_EQ(context.secondPassStates.textureFactor.value, c.factor.value) << c.x;
    driver.fogOn = false;
  }
  // Without sprite 0 the other nine remain.
  model->color = Util::CRGBA(255, 255, 255, 255);
  model->distanceFade = false;
  model->textures[0] = nullptr;
  EXPECT_EQ(step(), 1.0f);
  EXPECT_EQ(sprites(), 9u);
}

TEST_F(LensFlareTest, SpritesLieOnTheLineThroughTheScreenCentre) {
  model->fadeTime = 0.0f;
  for (int i = 0; i < CLensFlare::kNumSprites; ++i)
    if (i != 5) model->textures[i] = nullptr;
  model->positions[5] = 1.0f;  // at the screen centre with spread 1
  model->sizes[5] = 2.0f;
  place(CVector(5, 2, 10));
  driver.answerAll(IOcclusionQuery::kSomePixels);
  step();
  step();
  step();
  ASSERT_EQ(sprites(), 1u);
  // Centre on the view axis at depth d = 50.25; half size 2 x near x d.
  const std::vector<float> v = static_cast<Driver3DTest::CFakeVertexBuffer*>(context.quadBuffer)->lastFloats();
  ASSERT_EQ(v.size(), 30u);
  const float d = 50.25f, h = 2.0f * 0.5f * d;
  const float pw = 1.0f / 640 * d / 0.5f;  // one pixel at depth d
  const float c0[5] = {h + 320 * pw - 0.5f * d / 0.5f, h, d, 1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[i], c0[i], 1e-3f) << i;
}

// The sprites of many flares draw after all their updates, grouped by image
// (in the order of the first sprites) and then by colour, each once with its
// own quad: flares alternating two images change image once in a frame, not
// at every sprite.
TEST_F(LensFlareTest, SpritesOfManyFlaresDrawGroupedByImageThenColour) {
  model->fadeTime = 0.0f;
  for (int i = 2; i < CLensFlare::kNumSprites; ++i) model->textures[i] = nullptr;
  Util::CSmartPtr<CLensFlare> red = new CLensFlare("red");
  red->fadeTime = 0.0f;
  red->color = Util::CRGBA(255, 0, 0, 255);
  red->textures[0] = model->textures[0];
  red->textures[1] = model->textures[1];
  std::vector<Engine::CInstance*> flares = {flare, red->createInstance(&scene), model->createInstance(&scene)};
  for (size_t i = 1; i < flares.size(); ++i) {
    scene.addInstance(flares[i]);
    flares[i]->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(float(i), 0, 10)));
  }
  scene.updateWorldMatrices();
  scene.clearDirtyList();
  driver.quad = static_cast<Driver3DTest::CFakeVertexBuffer*>(context.quadBuffer);
  driver.answerAll(IOcclusionQuery::kSomePixels);
  for (int frame = 0; frame < 3; ++frame) {
    ++driver.frame;
    driver.draws.clear();
    context.currentLists->flaresPassed.clear();
    for (Engine::CInstance* f : flares) f->updateFlare(context);
    Engine::drawFlareSprites(context);
    for (Engine::CInstance* f : context.currentLists->flaresPassed) f->drawFlare(context);
  }
  EXPECT_TRUE(context.currentLists->flareSprites.empty());
  ASSERT_EQ(driver.draws.size(), 6u);
  const Driver3D::CTexture* images[2] = {model->textures[0].get(), model->textures[1].get()};
  std::vector<float> quads;
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(driver.draws[i].image, images[i / 3]) << i;
    quads.push_back(driver.draws[i].x);
  }
  // The two white flares share a group in each image; the red one has its own.
  const uint32_t white = Util::CRGBA(255, 255, 255, 255).value;
  EXPECT_EQ(std::count_if(driver.draws.begin(), driver.draws.end(),
                          [&](const CFlareDriver::TDraw& d) { return d.color == white; }),
            4);
  size_t changes = 0;
  for (size_t i = 1; i < 6; ++i)
    changes += driver.draws[i].image != driver.draws[i - 1].image || driver.draws[i].color != driver.draws[i - 1].color;
  EXPECT_EQ(changes, 3u);  // glow first / second colour, ring first / second colour
  std::sort(quads.begin(), quads.end());
  EXPECT_EQ(std::unique(quads.begin(), quads.end()), quads.end());  // each sprite its own quad
}

TEST_F(LensFlareTest, EachViewKeepsItsOwnVisibility) {
  model->fadeTime = 0.0f;
  driver.answerAll(IOcclusionQuery::kSomePixels);
  const int other = scene.allocateViewId();
  for (int i = 0; i < 3; ++i) {
    scene.setCurrentViewId(0);
    step();
    scene.setCurrentViewId(other);
    --driver.frame;  // the same frame, seen by a second view
    step();
  }
  ASSERT_NE(flare->findViewState(other), nullptr);
  EXPECT_EQ(flare->findViewState(0)->visibility, 1.0f);
  driver.answerAll(IOcclusionQuery::kNoPixel);
  scene.setCurrentViewId(other);
  step();
  EXPECT_EQ(flare->findViewState(other)->visibility, 0.0f);
  EXPECT_EQ(flare->findViewState(0)->visibility, 1.0f);
}

TEST_F(LensFlareTest, ADriverChangeForgetsTheQueriesAndTheInstanceGivesThemBack) {
  driver.answerAll(IOcclusionQuery::kSomePixels);
  step();
  step();
  EXPECT_EQ(driver.liveQueries.size(), 2u);
  CProbeDriver second;
  context.driver = &second;
  flare->updateFlare(context);
  EXPECT_TRUE(driver.liveQueries.empty());  // the first driver got them back
  context.driver = &driver;
  scene.removeInstance(flare);
  flare = nullptr;
  EXPECT_TRUE(second.liveQueries.empty());
}

}  // namespace
