/*
 * Exercises reflection probes at three levels: their stored bytes, the frames a scene renders with
 * them, and their text descriptions. The storage tests write an object, check the layout by offset
 * and read the bytes into a second object. The render tests share a fixture whose driver records
 * its calls and whose drawn objects append to a common log, so a test builds a scene, runs a frame
 * and then counts calls or compares log lines. Each frame starts by emptying both records, which
 * makes the counts those of the latest frame. The last part sends a text scene through the binary
 * form and back, and pins the messages for bad records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "anim/track_set.h"
#include "driver3d/texture_kinds.h"
#include "engine/engine_classes.h"
#include "engine/lens_flare.h"
#include "engine/scene_description.h"
#include "engine/scene_writer.h"
#include "engine/frustum.h"
#include "engine/material.h"
#include "engine/probe.h"
#include "engine/scene.h"
#include "probe_test_support.h"
#include "scene_test_classes.h"
#include "sl/builders.h"
#include "util/class_registry.h"
#include "util/memory_stream.h"

namespace {

using namespace EngineTest;
using Engine::CCubicProbe;
using Engine::CCubicProbeInstance;
using Engine::CPlanarProbe;
using Engine::CPlanarProbeInstance;
using Util::CVector;

// Out-of-range values have to survive the write, because callers use these bytes to test what the
// reader refuses.
std::vector<uint8_t> cubeBytes(uint32_t size, uint32_t passes) {
  CCubicProbe probe("c");
  probe.cubeSize = size;
  probe.filterPasses = passes;
  return bytesOf(probe);
}

TEST(ProbeStoredFormsTest, ModelsAndInstancesReadBackTheirFields) {
  CPlanarProbe planar("mirror");
  EXPECT_EQ(planar.width, 0.0f);  // unset sizes start at 0
  EXPECT_EQ(planar.height, 0.0f);
  planar.width = 4;
  planar.height = 2;
  const std::vector<uint8_t> plpb = bytesOf(planar);
  // The sum is a 4-byte tag, two 4-byte floats, a 4-byte name length and the 6 characters of
  // "mirror", 22 bytes in all.
  ASSERT_EQ(plpb.size(), 4u + 8 + 4 + 6);
  // A tag is stored low byte first, so 'plpb' appears reversed in the bytes.
  EXPECT_EQ(std::string(plpb.begin(), plpb.begin() + 4), "bplp");
  CPlanarProbe planarBack;
  readInto(planarBack, plpb);
  EXPECT_EQ(planarBack.width, 4.0f);
  EXPECT_EQ(planarBack.height, 2.0f);
  EXPECT_EQ(planarBack.name, "mirror");

  CCubicProbe cube("env");
  EXPECT_EQ(cube.cubeSize, 128u);
  cube.dynamic = true;
  cube.cubeSize = 64;
  cube.filterPasses = 3;
  const std::vector<uint8_t> cbpb = bytesOf(cube);
  // Tag, one byte for dynamic, 4 bytes each for cube size and filter passes, then the name as a
  // 4-byte length and 3 characters: 20 bytes.
  ASSERT_EQ(cbpb.size(), 4u + 1 + 4 + 4 + 4 + 3);
  EXPECT_EQ(std::string(cbpb.begin(), cbpb.begin() + 4), "bpbc");
  // Offset 4 is the first byte after the tag, where the dynamic flag is kept.
  EXPECT_EQ(cbpb[4], 1);
  CCubicProbe cubeBack;
  readInto(cubeBack, cbpb);
  EXPECT_TRUE(cubeBack.dynamic);
  EXPECT_EQ(cubeBack.cubeSize, 64u);
  EXPECT_EQ(cubeBack.filterPasses, 3u);
  EXPECT_EQ(cubeBack.name, "env");

  // Instances: tag, ('pprb' only) a version byte, the 'inst' block, grab.
  CCubicProbeInstance cubeInstance;
  cubeInstance.grab = true;
  const std::vector<uint8_t> cbpr = bytesOf(cubeInstance);
  EXPECT_EQ(std::string(cbpr.begin(), cbpr.begin() + 8), "rpbctsni");
  EXPECT_EQ(cbpr.back(), 1);
  CPlanarProbeInstance planarInstance;
  const std::vector<uint8_t> pprb = bytesOf(planarInstance);
  EXPECT_EQ(std::string(pprb.begin(), pprb.begin() + 4), "brpp");
  EXPECT_EQ(pprb[4], 0);
  EXPECT_EQ(std::string(pprb.begin() + 5, pprb.begin() + 9), "tsni");
  // The version byte after the tag is the whole difference in length between the two instance
  // forms.
  EXPECT_EQ(pprb.size(), cbpr.size() + 1);
  CCubicProbeInstance cubeInstanceBack;
  readInto(cubeInstanceBack, cbpr);
  EXPECT_TRUE(cubeInstanceBack.grab);
}

TEST(ProbeStoredFormsTest, CubeSizesAndFilterPassesOutsideTheBoundsAreRefused) {
  struct TCase {
    uint32_t size, passes;
    bool ok;
  };
  // Accepted sizes are powers of two from 1 to 2048, with at most 16 passes. 3 and 96 fail as
  // non-powers, 4096 is a power of two but too large, and 17 is one pass too many. 0xFFFFFFFF
  // would slip under the limit if the count were compared as a signed number, where it is -1.
  const TCase cases[] = {{1, 0, true},     {2048, 16, true}, {128, 0, true},
                         {0, 0, false},    {3, 0, false},    {96, 0, false},
                         {4096, 0, false}, {128, 17, false}, {128, 0xFFFFFFFFu, false}};
  for (const TCase& c : cases) {
    CCubicProbe probe;
    const std::vector<uint8_t> bytes = cubeBytes(c.size, c.passes);
    if (c.ok) {
      EXPECT_NO_THROW(readInto(probe, bytes)) << c.size << " " << c.passes;
    } else {
      EXPECT_THROW(readInto(probe, bytes), std::runtime_error) << c.size << " " << c.passes;
      // 128 and 0 are the values of a fresh model, so a refused read has to check before it
      // assigns.
      EXPECT_EQ(probe.cubeSize, 128u);  // nothing of the refused values kept
      EXPECT_EQ(probe.filterPasses, 0u);
    }
  }
}

TEST(ProbeStoredFormsTest, TheCubeProbeRelationsCarryTheGrabTarget) {
  CQuadScene scene;
  CCubicProbeInstance* probe = new CCubicProbeInstance;
  CQuadInstance* target = new CQuadInstance("target.", nullptr);
  scene.addInstance(probe);
  scene.addInstance(target);
  probe->setGrabTarget(target);
  Util::CMemoryStream out(true);
  probe->serialRelations(out);
  // Relations: version 0, no dependants; version 1; the target's reference.
  std::vector<uint8_t> bytes;
  // Swapping moves the written bytes out of the stream; the same vector is swapped into the
  // reading stream below.
  out.swapBuffer(bytes);
  ASSERT_GE(bytes.size(), 1u + 4 + 1 + 8);
  // Index 5 follows the first version byte and the 4-byte dependants count, so it is the second
  // version byte.
  EXPECT_EQ(bytes[5], 1);

  Engine::registerEngineClasses();
  // Reading the reference creates the target from its class name, so the test's own quad class
  // needs a factory beside the engine classes.
  Util::registerClass("CQuadInstance", []() -> Util::IStreamable* { return new CQuadInstance("", nullptr); });
  // This scene holds just the probe, so a target found after the read can only have come from the
  // stream.
  CQuadScene other;
  CCubicProbeInstance* back = new CCubicProbeInstance;
  other.addInstance(back);
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  back->serialRelations(in);
  ASSERT_NE(back->getGrabTarget(), nullptr);
  EXPECT_EQ(back->getGrabTarget()->getScene(), &other);  // read instances join the scene
}

TEST(ProbeFacesTest, FaceFramesLookAlongTheirAxesWithTheTabledUpAxes) {
  // View axis v (column 2), first axis a (column 0), second v x a (column 1).
  const CVector expected[6][3] = {
      {CVector(0, 0, -1), CVector(0, 1, 0), CVector(1, 0, 0)}, {CVector(0, 0, 1), CVector(0, 1, 0), CVector(-1, 0, 0)},
      {CVector(1, 0, 0), CVector(0, 0, -1), CVector(0, 1, 0)}, {CVector(1, 0, 0), CVector(0, 0, 1), CVector(0, -1, 0)},
      {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)},  {CVector(-1, 0, 0), CVector(0, 1, 0), CVector(0, 0, -1)},
  };
  // Face 0 as an example: v is (1,0,0) and a is (0,0,-1), so v x a is (0,1,0), the middle entry of
  // the first row.
  for (uint32_t i = 0; i < 6; ++i) {
    const Util::CMatrix34 m = Engine::cubeFaceMatrix(i, CVector(1, 2, 3));
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(CVector(m.m(0, c), m.m(1, c), m.m(2, c)), expected[i][c]) << "face " << i << " column " << c;
    // The position passed in must arrive unrotated as the translation, whichever face is asked
    // for.
    EXPECT_EQ(m.t, CVector(1, 2, 3));
  }
}

// --- rendering --------------------------------------------------------------------

Engine::CMaterial* unlit() {
  // With lighting off and a constant diffuse colour, the quads need no lights in the scene. The
  // caller takes ownership of the returned material.
  Engine::CMaterialDesc d;
  d.lighted = false;
  d.diffuse = SL::constant(1, 0, 0, 1);
  return new Engine::CMaterial(d);
}

// Gives each render test a fresh driver, context and scene. Members are destroyed in reverse order
// of declaration, so the driver, declared first, outlives the context, the scene and the smart
// pointers to materials and models.
class ProbeRenderTest : public ::testing::Test {
 protected:
  ProbeRenderTest() {
    driver.realCompile = true;
    context.driver = &driver;
    context.shaderModel = 1;
    // The sides lie at 0.5 for a near distance of 0.5, which opens the view 45 degrees each way:
    // at z 5 it reaches from -5 to 5 in x and y. The tests place their objects by this.
    frustum.set(-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 100.0f);
    frustum.getVolume().setLocalMatrix(Util::g_identityMatrix34);
    context.camera = &frustum;
    context.renderTargetPool.setDriver(&driver);
    context.renderTargetPool.setScreenSize(640, 480);
    driver.util3D.setup(driver);
    // Runs after the context has its driver, the pool its driver and screen size, and util3D its
    // setup.
    context.initResources();
    material = unlit();
  }
  ~ProbeRenderTest() override {
    // The instances go first, while the context and driver they may have taken resources from are
    // still set up; util3D is released last.
    scene.clear();
    context.release();
    driver.util3D.release();
  }

  // Adds a quad at z 5 that asks for the probes in its list when drawn and logs what it was given.
  // The scene holds the instance, so the returned pointer is good until the scene is cleared.
  CProbeUser* user(const std::string& name, float x = 0) {
    CProbeUser* u = new CProbeUser(name, material.get(), &log);
    u->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(x, 0, 5)));
    scene.addInstance(u);
    return u;
  }
  CCubicProbeInstance* cubeProbe(const std::string& name, CCubicProbe* model) {
    // The list keeps a reference to the model for the length of the test; callers pass a bare new
    // object and do not delete it.
    cubeModels.push_back(model);
    CCubicProbeInstance* p = static_cast<CCubicProbeInstance*>(model->createInstance(&scene));
    p->CTransformable::setName(name);
    scene.addInstance(p);  // at the origin: the quads lie in its +Z face
    return p;
  }
  // Unrotated, the 4 by 4 rectangle lies flat and faces up, so the camera at the origin sees its
  // front when the probe is below and its back when it is above.
  CPlanarProbeInstance* planarProbe(const std::string& name, const CVector& at) {
    CPlanarProbe* model = new CPlanarProbe(name);
    model->width = 4;
    model->height = 4;
    planarModels.push_back(model);
    CPlanarProbeInstance* p = static_cast<CPlanarProbeInstance*>(model->createInstance(&scene));
    p->CTransformable::setName(name);
    p->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, at));
    scene.addInstance(p);
    return p;
  }
  std::vector<std::string> probeLines() const {
    std::vector<std::string> lines;
    for (const std::string& l : log)
      if (l.compare(0, 6, "probe ") == 0) lines.push_back(l);
    return lines;
  }
  // Matches by prefix, so a caller may give a bare call name or add as many leading arguments as
  // it wants to pin.
  size_t countCalls(const std::string& prefix) const { return driver.callsStartingWith(prefix).size(); }
  void frame() {
    log.clear();
    driver.calls.clear();
    scene.render(context, false);
  }

  CProbeDriver driver;
  Engine::CSceneRenderContext context;
  Engine::CFrustum frustum;
  CQuadScene scene;
  Util::CSmartPtr<Engine::CMaterialBase> material;
  std::vector<Util::CSmartPtr<CCubicProbe>> cubeModels;
  std::vector<Util::CSmartPtr<CPlanarProbe>> planarModels;
  std::vector<std::string> log;
};

TEST_F(ProbeRenderTest, EachRequestedProbeRendersOnceAndEveryRequestDrawsItsPass) {
  CCubicProbe* dynamicModel = new CCubicProbe("dyn");
  dynamicModel->dynamic = true;
  dynamicModel->cubeSize = 16;
  CCubicProbeInstance* a = cubeProbe("a.", dynamicModel);
  CCubicProbeInstance* b = cubeProbe("b.", new CCubicProbe("static"));
  CProbeUser* u1 = user("u1.", -1);
  CProbeUser* u2 = user("u2.", 1);
  CProbeUser* u3 = user("u3.");
  u1->probes = {a};
  u2->probes = {b, a};
  u3->probes = {b};
  int nestedDraws = 0;
  // Adds the depth and not one per draw: the main pass contributes 0 and each nested draw 1, so
  // the sum counts nested draws alone.
  u3->onDraw = [&](Engine::CSceneRenderContext& c) { nestedDraws += c.nestingDepth; };
  frame();
  // Two probes x six faces, one nested render each.
  EXPECT_EQ(countCalls("clear"), 12u);
  // u3 is hidden from b's faces, its own probe, and seen in a's +Z face.
  EXPECT_EQ(nestedDraws, 1);
  // Sorted so that the test does not depend on the order in which the scene draws its instances.
  // The number after the name is the probe's index in that user's list: u2 has b at 0 and a at 1.
  // The dynamic probe serves a pooled texture, the static one its own cube, named after the
  // instance "b." and not after its model "static".
  std::vector<std::string> lines = probeLines();
  std::sort(lines.begin(), lines.end());
  const std::vector<std::string> expected = {
      "probe u1. 0 depth 0 first pooled second pooled", "probe u2. 0 depth 0 first #CM.b..EnvMap second #CM.b..EnvMap",
      "probe u2. 1 depth 0 first pooled second pooled", "probe u3. 0 depth 0 first #CM.b..EnvMap second #CM.b..EnvMap"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(context.nestingDepth, 0);
  EXPECT_FALSE(u1->hidden || u2->hidden || u3->hidden);
  EXPECT_EQ(context.shadingContext.reflectionTexture.get(), nullptr);
  EXPECT_TRUE(context.flaresEnabled);
  // The list flag and the requests have to be reset by the end of the frame, or the next frame
  // would start with stale entries.
  EXPECT_FALSE(a->listed || b->listed || !a->getRequests().empty());
}

TEST_F(ProbeRenderTest, AStaticCubeRendersOnceAndAgainAfterItsTargetWasRecreated) {
  CCubicProbeInstance* probe = cubeProbe("env.", new CCubicProbe("env"));
  user("u.")->probes = {probe};
  frame();
  EXPECT_EQ(countCalls("createRenderTargetCube(1,128,'#CM.env..EnvMap')"), 1u);
  EXPECT_EQ(countCalls("clear"), 6u);
  EXPECT_EQ(probeLines().size(), 1u);
  frame();
  // A static cube keeps its faces from the earlier frame, so the request is served without any
  // nested render.
  EXPECT_EQ(countCalls("clear"), 0u);
  EXPECT_EQ(probeLines().size(), 1u);  // the kept cube still serves
  // Mimics a device reset, after which the texture object exists but its contents are gone. The
  // next frame has to redraw all six faces into it without creating another.
  static_cast<CRecreatableCube*>(probe->getCubeTexture())->recreated = true;
  frame();
  EXPECT_EQ(countCalls("clear"), 6u);
  EXPECT_EQ(countCalls("createRenderTargetCube"), 0u);
}

TEST_F(ProbeRenderTest, FilterPassesDrawIntoTemporariesAndCopyEachFaceIntoTheCube) {
  CCubicProbe* model = new CCubicProbe("f");
  model->cubeSize = 32;
  model->filterPasses = 3;
  CCubicProbeInstance* probe = cubeProbe("f.", model);
  user("u.")->probes = {probe};
  frame();
  // Three passes times six faces gives 18 draws, each a quad of two triangles.
  EXPECT_EQ(countCalls("drawTriangles(0,2)"), 18u);  // three quads per face
  const std::vector<std::string> copies = driver.callsStartingWith("copyRenderTargetRects");
  // One copy per face, however many passes ran; the last argument is the face index, in ascending
  // order.
  ASSERT_EQ(copies.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(copies[i], Util::format("copyRenderTargetRects(1,32,0,%d)", i));
  // Each of the five taps weighs 0.2, so the weights add up to 1 and the filter keeps the overall
  // brightness.
  EXPECT_EQ(countCalls("setPixelShaderConstant(0,0.2,0.2,0.2,0.2)"), 18u);
  // Taps h = 1.1 / 32 apart around each corner's coordinate (moved to the
  // texel centre).
  const std::vector<float> v =
      driver.util3D.getFiveTapBuffer()
          ? static_cast<Driver3DTest::CFakeVertexBuffer*>(driver.util3D.getFiveTapBuffer())->lastFloats()
          : std::vector<float>();
  // Without a buffer the vector is empty, and the test stops here instead of reading past its end.
  ASSERT_GE(v.size(), 13u);
  const float h = 1.1f / 32, c = 0.5f / 32;  // tap distance, half a texel
  // One vertex: three position floats, then five coordinate pairs for the centre, plus and minus h
  // on the first axis, and plus and minus h on the second. With size 32, c is 0.015625 and h is
  // 0.034375, so c + h is 0.05 and c - h is -0.01875.
  const float first[13] = {0, 0, 0.5f, c, c, c + h, c, c - h, c, c, c + h, c, c - h};
  for (int i = 0; i < 13; ++i) EXPECT_FLOAT_EQ(v[i], first[i]) << i;
}

TEST_F(ProbeRenderTest, AProbeWithoutItsModelIsFoundButRendersNothing) {
  Engine::registerEngineClasses();
  // Creating the instance by class name, and not through a model's createInstance, is what leaves
  // it without a model.
  CCubicProbeInstance* orphan = dynamic_cast<CCubicProbeInstance*>(Util::createClassInstance("CCubicProbeInstance"));
  ASSERT_NE(orphan, nullptr);
  orphan->CTransformable::setName("orphan.");
  scene.addInstance(orphan);
  EXPECT_EQ(scene.findProbeInstance("orphan"), orphan);
  user("u.")->probes = {orphan};
  frame();
  // A second frame shows that the skipped request left nothing behind that would change the
  // outcome.
  frame();
  EXPECT_EQ(countCalls("clear"), 0u);
  EXPECT_TRUE(probeLines().empty());
  EXPECT_FALSE(orphan->listed);
}

TEST_F(ProbeRenderTest, FindProbeInstancePassesOverOtherInstancesOfTheName) {
  // Added first under the same name, so a lookup that stopped at the first match by name would
  // return the quad.
  user("mirror.");
  CPlanarProbeInstance* probe = planarProbe("mirror.", CVector(0, -1, 5));
  EXPECT_EQ(scene.findProbeInstance("mirror"), probe);
  // The lookup takes the name without its closing dot, so a name given with the dot matches
  // nothing.
  EXPECT_EQ(scene.findProbeInstance("mirror."), nullptr);
  EXPECT_EQ(scene.findProbeInstance("u"), nullptr);
}

TEST_F(ProbeRenderTest, PlanarProbesRenderFromTheFrontOnlyAndOnlyThePassesAsked) {
  CPlanarProbeInstance* floor = planarProbe("floor.", CVector(0, -1, 5));
  CPlanarProbeInstance* ceiling = planarProbe("ceiling.", CVector(0, 1, 5));   // seen from behind
  CPlanarProbeInstance* behind = planarProbe("behind.", CVector(0, -1, -20));  // out of view
  CProbeUser* u = user("u.");
  u->probes = {floor, ceiling, behind};
  u->refraction = false;
  frame();
  // Reflection only: one nested render, one pass, no refraction target.
  EXPECT_EQ(countCalls("clear"), 1u);
  EXPECT_EQ(probeLines(), (std::vector<std::string>{"probe u. 0 depth 0 first pooled second none"}));
  // A probe that renders gets a view id of its own, here 1 beside the main view's 0; the two that
  // are rejected stay at -1.
  EXPECT_EQ(floor->getViewId(), 1);
  EXPECT_EQ(ceiling->getViewId(), -1);
  EXPECT_EQ(behind->getViewId(), -1);
  EXPECT_EQ(scene.getCurrentViewId(), 0);
  // The clip plane is switched on for the nested render and off again after it, so the main pass
  // draws unclipped.
  EXPECT_EQ(driver.callsStartingWith("enableClipPlane"),
            (std::vector<std::string>{"enableClipPlane(0,1)", "enableClipPlane(0,0)"}));
  // Mirroring reverses the winding of triangles, so culling is inverted during a reflection and
  // has to be put back for the main pass.
  EXPECT_FALSE(context.cullInverted);
  EXPECT_FALSE(driver.cullInverted);

  u->refraction = true;
  frame();
  // Asking for refraction as well adds a second nested render, and with it a second target.
  EXPECT_EQ(countCalls("clear"), 2u);
  EXPECT_EQ(probeLines(), (std::vector<std::string>{"probe u. 0 depth 0 first pooled second pooled"}));
}

// A quad whose base pass throws inside nested renders.
TEST_F(ProbeRenderTest, AThrowInsideANestedRenderPutsTheContextBack) {
  CCubicProbeInstance* probe = cubeProbe("env.", new CCubicProbe("env"));
  CPlanarProbeInstance* floor = planarProbe("floor.", CVector(0, -1, 5));
  CProbeUser* u = user("u.");
  CQuadInstance* bomb = new CQuadInstance("bomb.", material.get(), &log);
  // At z 8 the quad lies in the cube's +Z face and in the floor's view, so it is drawn in the
  // nested renders of both probes.
  bomb->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(0, 0, 8)));
  scene.addInstance(bomb);
  bomb->onDraw = [](Engine::CSceneRenderContext& c) {
    if (c.nestingDepth > 0) throw std::runtime_error("boom");
  };
  u->hidden = false;
  // The cube and the planar probe change different parts of the context, so each has to show that
  // it restores them when an exception passes through.
  for (Engine::CInstance* p : std::vector<Engine::CInstance*>{probe, floor}) {
    u->probes = {p};
    // A texture already in place tells restoring the previous value apart from simply clearing it
    // to null.
    Driver3D::CTexture* before = context.renderTargetPool.allocPow2RT2D(1, 4);
    context.shadingContext.reflectionTexture = before;
    EXPECT_THROW(frame(), std::runtime_error);
    EXPECT_EQ(context.nestingDepth, 0);
    EXPECT_EQ(context.camera, &frustum);
    EXPECT_FALSE(u->hidden);
    EXPECT_FALSE(driver.clipPlane);
    EXPECT_FALSE(context.cullInverted);
    EXPECT_TRUE(context.flaresEnabled);
    EXPECT_EQ(context.shadingContext.reflectionTexture.get(), before);
    EXPECT_EQ(scene.getCurrentViewId(), 0);
    EXPECT_EQ(std::vector<float>(context.scissor, context.scissor + 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_FALSE(static_cast<Engine::CProbeInstanceBase*>(p)->listed);
    context.renderTargetPool.free(before);
  }
  // Without the throw the same frames render.
  bomb->onDraw = nullptr;
  // The user still asks for the floor, the last probe of the loop, hence a single line.
  frame();
  EXPECT_EQ(probeLines().size(), 1u);
}

TEST_F(ProbeRenderTest, OnlyDepthsZeroAndOneHaveListSets) {
  user("u.");
  for (int depth : {-1, 2}) {
    // The depth selects the set of render lists, and there are two sets. A depth just outside on
    // either side has to be refused before the context is given a current scene.
    context.nestingDepth = depth;
    EXPECT_THROW(frame(), std::logic_error) << depth;
    EXPECT_EQ(context.currentScene, nullptr);
  }
  context.nestingDepth = 1;
  EXPECT_NO_THROW(frame());
  context.nestingDepth = 0;
}

TEST_F(ProbeRenderTest, AGrabFlagWithoutTargetLeavesTheCubeAsBothTextures) {
  CCubicProbe* model = new CCubicProbe("g");
  model->dynamic = true;
  model->cubeSize = 8;
  CCubicProbeInstance* probe = cubeProbe("g.", model);
  probe->grab = true;
  user("u.")->probes = {probe};
  frame();
  EXPECT_EQ(probeLines(), (std::vector<std::string>{"probe u. 0 depth 0 first pooled second pooled"}));
  EXPECT_EQ(countCalls("clear"), 6u);
  // The open-ended prefix covers a 512 target whatever its remaining arguments are.
  EXPECT_EQ(countCalls("createRenderTarget2D(1,512"), 0u);

  // With a target in view the grab renders once more into a 512 target.
  CQuadInstance* target = new CQuadInstance("t.", material.get(), &log);
  target->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(0, 0, 10)));
  scene.addInstance(target);
  probe->setGrabTarget(target);
  frame();
  // The model is dynamic, so its six faces are drawn again, and the grab adds one more: 7.
  EXPECT_EQ(countCalls("clear"), 7u);
  const std::vector<std::string> lines = probeLines();
  ASSERT_EQ(lines.size(), 1u);
  // The line reads the same as without a target, since both textures are pooled; it is the count
  // of clears that shows the grab took place.
  EXPECT_EQ(lines[0], "probe u. 0 depth 0 first pooled second pooled");
}

}  // namespace

namespace {

using EngineTest::CLoadableScene;

// Box. stands before Env., which names it as grab target. Loose. is made from a class and has no
// model. Sprites 0 and 3 leave a gap between them, so the check can tell slot numbers from the
// order of listing.
const char* const kProbeScene = R"(model CCubicProbe env size=64 passes=2 dynamic=1
model CPlanarProbe water width=8 height=6
model CLensFlare sun color=255,200,100,255 fade=0.5 max_distance=0.8 rotation=45 billboard=0 second_color=1,2,3,4:7 sprite=0:glow.tga:2:0 sprite=3:ring.tga:0.5:0.6
instance Box. class=CCubicProbeInstance
instance Env. model=env grab=1 grab_target=Box.
instance Water. model=water pos=0,-1,0
instance Loose. class=CPlanarProbeInstance grab=1
instance Sun. model=sun pos=0,100,50
)";

TEST(ProbeDescriptionTest, ProbesAndFlaresAreWrittenAndReadBack) {
  registerSceneTestClasses();
  Driver3D::registerTextureClasses();
  std::vector<uint8_t> first;
  {
    CLoadableScene scene;
    Anim::CTrackSet tracks;
    Engine::TSceneWriteOptions options;
    options.version = Engine::readSceneDescription(kProbeScene, scene, tracks);
    Util::CMemoryStream out(true);
    // Sequential ids make the output depend on the order of writing alone, which the byte
    // comparison at the end relies on; the second writer uses the same setting.
    out.setSequentialIds(true);
    Engine::writeSceneFile(out, scene, &tracks, options);
    first = takeBytes(out);
  }
  CLoadableScene scene;
  Anim::CTrackSet tracks;
  Engine::CSceneRenderContext context;
  Util::CMemoryStream in(false);
  // The swap takes the vector's contents, so a copy is handed over and the original is kept for
  // the final comparison.
  std::vector<uint8_t> bytes = first;
  in.swapBuffer(bytes);
  scene.serial(in, context);
  // The tracks follow the scene in the stream and have to be read in that order.
  tracks.serial(in);
  scene.releaseLoadLeftovers();

  auto* env = dynamic_cast<CCubicProbeInstance*>(scene.findProbeInstance("Env"));
  ASSERT_NE(env, nullptr);
  EXPECT_TRUE(env->grab);
  // The grab target must resolve to the very object in the scene, not to a second copy of it.
  EXPECT_EQ(env->getGrabTarget(), scene.find("Box."));
  EXPECT_EQ(env->getCubicModel()->cubeSize, 64u);
  EXPECT_EQ(env->getCubicModel()->filterPasses, 2u);
  EXPECT_TRUE(env->getCubicModel()->dynamic);
  auto* water = dynamic_cast<CPlanarProbeInstance*>(scene.findProbeInstance("Water"));
  ASSERT_NE(water, nullptr);
  // Width 8 and height 6 give 4 and 3. The y stays 0 although the instance sits at -1, so the
  // rectangle is in the probe's own space.
  EXPECT_EQ(water->getRectangle()[1], CVector(4, 0, 3));  // half sizes from the model
  auto* loose = dynamic_cast<CPlanarProbeInstance*>(scene.findProbeInstance("Loose"));
  ASSERT_NE(loose, nullptr);
  EXPECT_TRUE(loose->grab);
  EXPECT_EQ(loose->getModel(), nullptr);
  auto* sun = dynamic_cast<Engine::CLensFlareInstance*>(scene.find("Sun."));
  ASSERT_NE(sun, nullptr);
  const Engine::CLensFlare& flare = *sun->getFlareModel();
  EXPECT_EQ(flare.color.value, Util::CRGBA(255, 200, 100, 255).value);
  EXPECT_TRUE(flare.distanceFade);
  EXPECT_EQ(flare.maxDistance, 0.8f);
  EXPECT_FALSE(flare.billboard);
  // The 7 is the part after the colon in second_color=1,2,3,4:7.
  EXPECT_EQ(flare.secondColorValue, 7u);
  ASSERT_NE(flare.textures[3].get(), nullptr);
  EXPECT_EQ(flare.positions[3], 0.6f);
  EXPECT_EQ(flare.textures[1].get(), nullptr);

  Util::CMemoryStream out(true);
  out.setSequentialIds(true);
  Engine::writeSceneFile(out, scene, &tracks, Engine::TSceneWriteOptions());
  // Equal bytes also cover fields that have no check of their own above, as far as they are
  // written to the file.
  EXPECT_EQ(takeBytes(out), first);
}

TEST(ProbeDescriptionTest, BadProbeRecordsNameTheirLine) {
  registerSceneTestClasses();
  const char* const cases[][2] = {
      {"model CCubicProbe c size=96", "line 1: CCubicProbe : cube size 96 is not a power of two from 1 to 2048"},
      {"model CCubicProbe c passes=17", "line 1: CCubicProbe : 17 filter passes (at most 16)"},
      {"instance A. class=CPlanarProbeInstance grab_target=A.", "line 1: grab_target= belongs to a cube probe"},
      {"model CLensFlare f sprite=10:a.tga:1:0", "line 1: sprite index 0 to 9"},
      {"model CLensFlare f color=256,0,0,0", "line 1: colour channels are 0 to 255"},
  };
  for (const auto& c : cases) {
    // A new scene for each case keeps whatever a failed record had already added out of the next
    // one.
    CLoadableScene scene;
    Anim::CTrackSet tracks;
    try {
      Engine::readSceneDescription(c[0], scene, tracks);
      // Reached when the record was accepted, which would otherwise pass unnoticed.
      ADD_FAILURE() << c[0];
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c[1]);
    }
  }
}

}  // namespace
