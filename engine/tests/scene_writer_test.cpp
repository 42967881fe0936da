#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "anim/track_set.h"
#include "anim/track_set_player.h"
#include "engine/camera.h"
#include "engine/scene_animation.h"
#include "engine/scene_render_context.h"
#include "engine/scene_writer.h"
#include "engine/tools/scene_writer_tool.h"
#include "scene_test_classes.h"

namespace {

using namespace EngineTest;
using Engine::CInstance;
using Util::CMatrix3;
using Util::CMemoryStream;

const char* const kDescription = R"(# a camera flying past a box
version 1
shadows 0 2
model CTestModel box size=2.5
instance Camera01. class=CCamera frustum=-1,1,-0.75,0.75,1,1000 pos=0,0,-10
instance Box01. model=box pos=1,2,3 cast_shadows=1 receive_shadows=1 time=0:5000 time=6000:9000 dependant=Lamp. dependant=Still. dependant=Camera01.
instance Lamp. class=CTestSceneLight parent=Box01.   # a light under the box
instance "Kid 01." class=CTestBox parent=Box01. matrix=0,1,0,-1,0,0,0,0,1,4,5,6 mode=1
instance Still. model=box
track Camera01.Pos CTrackLinearVector key=0:0,0,-10 key=10:10,0,-10
track Camera01.TargetPos CTrackConstVector value=0,0,0
track Box01.Pos CTrackLinearVector key=0:0,0,0 key=10:10,0,0
track Box01.Rot CTrackLinearQuat key=0:1,0,0,0 key=10:0.70710678,0,0,0.70710678
track Kid.Roll CTrackBezierFloat key=0:0:0:1 key=4:1:1:0
track Kid.Scale CTrackSampledVector start=1 interval=0.5 sample=1,1,1 sample=2,2,2
track Kid.Spin CTrackBezierQuat key=0:1,0,0,0
track Odd CTrackConstFloat value=3
)";

class SceneWriterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { registerSceneTestClasses(); }

  // Description -> scene and set -> bytes with sequential ids.
  static std::vector<uint8_t> writeDescription(const std::string& text) {
    CLoadableScene scene;
    Anim::CTrackSet tracks;
    Engine::TSceneWriteOptions options;
    options.version = Engine::readSceneDescription(text, scene, tracks);
    return write(scene, tracks, options);
  }
  static std::vector<uint8_t> write(Engine::CScene& scene, Anim::CTrackSet& tracks,
                                    const Engine::TSceneWriteOptions& options = {}) {
    CMemoryStream out(true);
    out.setSequentialIds(true);
    Engine::writeSceneFile(out, scene, &tracks, options);
    return takeBytes(out);
  }

  Engine::CSceneRenderContext context_;
};

TEST_F(SceneWriterTest, AWrittenSceneReadBackWritesTheSameBytes) {
  const std::vector<uint8_t> first = writeDescription(kDescription);
  EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "encs");

  CLoadableScene scene;
  Anim::CTrackSet tracks;
  CMemoryStream in(false);
  std::vector<uint8_t> bytes = first;
  in.swapBuffer(bytes);
  scene.serial(in, context_);
  tracks.serial(in);
  EXPECT_EQ(in.getPos(), first.size());
  scene.releaseLoadLeftovers();

  EXPECT_EQ(scene.getInstances().size(), 5u);
  EXPECT_EQ(scene.defaultStaticShadowMode, 0);
  EXPECT_EQ(scene.defaultShadowMode, 2);
  CInstance* box = scene.find("Box01.");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getModel(), scene.getModelBank()->findRsc("box"));
  EXPECT_EQ(static_cast<CTestModel*>(box->getModel())->size, 2.5f);
  EXPECT_TRUE(box->castShadows && box->receiveShadows);
  ASSERT_EQ(box->getTimeRanges().size(), 2u);
  EXPECT_EQ(box->getTimeRanges()[1].end, 9000.0f);
  EXPECT_EQ(box->getDependants().count(scene.find("Lamp.")), 1u);
  CInstance* kid = scene.find("Kid 01.");
  ASSERT_NE(kid, nullptr);
  EXPECT_EQ(kid->getParent(), box);
  EXPECT_EQ(kid->mode, 1);
  EXPECT_EQ(kid->getLocalMatrix().t, CVector(4, 5, 6));
  EXPECT_EQ(kid->getLocalMatrix().m, CMatrix3(0, 1, 0, -1, 0, 0, 0, 0, 1));
  auto* camera = dynamic_cast<Engine::CCamera*>(scene.find("Camera01."));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->getFrustum().getParams().top, 0.75f);
  EXPECT_EQ(tracks.getTracks().size(), 8u);
  EXPECT_TRUE(tracks.hasPrefix("Kid."));

  EXPECT_EQ(write(scene, tracks), first);
}

TEST_F(SceneWriterTest, VersionZeroLeavesOutTheShadowDefaults) {
  const std::string text = std::string("version 0\n") + "instance A. class=CTestBox\n";
  const std::vector<uint8_t> v0 = writeDescription(text);
  const std::vector<uint8_t> v1 = writeDescription("instance A. class=CTestBox\n");
  EXPECT_EQ(v0.size() + 8, v1.size());
  EXPECT_EQ(v0[4], 0);
  EXPECT_EQ(v1[4], 1);
}

TEST_F(SceneWriterTest, DescriptionErrorsNameTheirLine) {
  struct TCase {
    const char* text;
    const char* message;
  };
  const TCase cases[] = {
      {"instance A. class=CTestBox\nfrobnicate\n", "line 2: unknown record \"frobnicate\""},
      {"instance A. class=CNothing", "line 1: no instance class CNothing"},
      {"instance A. model=nothing", "line 1: no model nothing described before"},
      {"instance A.", "line 1: an instance needs class= or model="},
      {"instance A. class=CTestBox colour=red", "line 1: unknown attribute colour"},
      {"instance A. class=CTestBox pos=1,2", "line 1: \"1,2\" is not a list of 3 numbers"},
      {"instance A. class=CTestBox pos=1,2,3,4", "is not a list of 3 numbers"},
      {"instance A. class=CTestBox pos=1,x,3", "is not a list of 3 numbers"},
      {"instance A. class=CTestBox parent=B.", "line 1: no instance named B."},
      {"instance A. class=CTestBox parent=A.", "line 1: parent A. would make a cycle"},
      {"instance A. class=CTestBox cast_shadows=2", "cast_shadows takes 0 or 1"},
      {"instance \"A. class=CTestBox", "line 1: unclosed quote"},
      {"model CTestModel m\nmodel CTestModel m", "line 2: model m described twice"},
      {"version 3", "line 1: version must be 0 or 1"},
      {"shadows 1", "line 1: shadows needs 2 words"},
      {"track A.x CTrackLinearFloat key=1:0 key=0:0", "line 1: keys must come in ascending time"},
      {"track A.x CTrackLinearFloat key=1", "line 1: key \"1\" needs 2 parts"},
      {"track A.x CTrackConstFloat", "line 1: a constant track needs value="},
      {"track A.x CTrackSpline value=1", "line 1: no track class CTrackSpline"},
      {"track A.x CTrackConstFloat value=1\ntrack A.x CTrackConstFloat value=2", "line 2: track A.x described twice"},
      {"track A.x CTrackConstFloat value=1 value=2", "attribute value given twice"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    CLoadableScene scene;
    Anim::CTrackSet tracks;
    try {
      Engine::readSceneDescription(c.text, scene, tracks);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The frame of a quaternion turning angle about z (stored frames turn column
// vectors by the conjugate), translation t.
Util::CMatrix34 aboutZ(float angle, const CVector& t) {
  const float c = std::cos(angle), s = std::sin(angle);
  return Util::CMatrix34(CMatrix3(c, s, 0, -s, c, 0, 0, 0, 1), t);
}

void expectNear(const Util::CMatrix34& a, const Util::CMatrix34& b) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m.m[i], b.m.m[i], 2e-5f) << "rotation element " << i;
  EXPECT_NEAR(a.t.x, b.t.x, 2e-5f);
  EXPECT_NEAR(a.t.y, b.t.y, 2e-5f);
  EXPECT_NEAR(a.t.z, b.t.z, 2e-5f);
}

TEST_F(SceneWriterTest, LoadingSequenceAnimatesCameraAndTransform) {
  std::vector<uint8_t> bytes = writeDescription(kDescription);
  CMemoryStream in(false);
  in.swapBuffer(bytes);
  CLoadableScene scene;
  Anim::CTrackSet tracks;
  Anim::CTrackSetPlayer player;
  Engine::loadAnimatedScene(in, context_, scene, tracks, player);

  // Bound by prefix, in name order: Box01. then Camera01.; Kid. names no
  // instance and "Kid 01." is not a prefix.
  ASSERT_EQ(player.getBindings().size(), 2u);
  EXPECT_EQ(player.getBindings()[0].prefix, "Box01.");
  EXPECT_EQ(player.getBindings()[1].prefix, "Camera01.");
  EXPECT_EQ(scene.find("Kid 01.")->getAnimation(), nullptr);

  CInstance* camera = scene.find("Camera01.");
  CInstance* box = scene.find("Box01.");
  CInstance* kid = scene.find("Kid 01.");
  struct TDate {
    uint32_t ms;
    float t;  // the track time it plays
  };
  for (const TDate& date : {TDate{0, 0.0f}, TDate{2500, 2.5f}, TDate{5000, 5.0f}, TDate{12500, 2.5f}}) {
    SCOPED_TRACE(date.ms);
    player.evaluate(date.ms);
    scene.updateWorldMatrices();
    scene.clearDirtyList();
    // The camera at (t, 0, -10) looking at the origin, level.
    const float t = date.t;
    const float length = std::sqrt(t * t + 100.0f);
    const CVector z(-t / length, 0, 10 / length);
    const Util::CMatrix34 cameraWorld(CMatrix3(z.z, 0, z.x, 0, 1, 0, -z.x, 0, z.z), CVector(t, 0, -10));
    expectNear(camera->getWorldMatrix(), cameraWorld);
    // The box at (t, 0, 0), turned t / 10 of a quarter turn about z; its
    // child follows.
    const Util::CMatrix34 boxWorld = aboutZ(float(M_PI / 2) * t / 10.0f, CVector(t, 0, 0));
    expectNear(box->getWorldMatrix(), boxWorld);
    expectNear(kid->getWorldMatrix(), boxWorld * kid->getLocalMatrix());
  }
  // A player outliving its scene is not needed: the scene's end unbinds.
}

// The scene writer's warnings: tracks the loaded scene would never read, by
// line, whether their prefix names no instance or the instance has no
// parameter of the name and value type.
TEST_F(SceneWriterTest, TracksThatAnimateNothingAreWarnedOfByLine) {
  const std::string text = std::string(kDescription) +
                           "track Camera01.Rot CTrackConstQuat value=1,0,0,0\n"  // a camera has no Rot
                           "track Box01.Scale CTrackConstFloat value=2\n";       // Scale takes a vector
  CLoadableScene scene;
  Anim::CTrackSet tracks;
  std::map<std::string, int> lines;
  Engine::readSceneDescription(text, scene, tracks, &lines);
  const std::string noKid = " names no instance Kid. (the instance's name ends with \".\")";
  const std::vector<std::string> expected = {
      "line 14: warning: track Kid.Roll" + noKid,
      "line 15: warning: track Kid.Scale" + noKid,
      "line 16: warning: track Kid.Spin" + noKid,
      "line 17: warning: track Odd has no \".\": it names no instance",
      "line 18: warning: track Camera01.Rot binds no parameter of Camera01. (its parameters: Pos, TargetPos, Roll, "
      "FOV, each with its own value type)",
      "line 19: warning: track Box01.Scale binds no parameter of Box01. (its parameters: Pos, Rot, Scale, ScaleQuat, "
      "each with its own value type)",
  };
  EXPECT_EQ(expected, Engine::unboundTrackWarnings(Engine::findUnboundTracks(scene, tracks), lines));
}

TEST_F(SceneWriterTest, WriterRefusesAReadingStreamAndUnknownVersions) {
  CLoadableScene scene;
  CMemoryStream in(false);
  EXPECT_THROW(Engine::writeSceneFile(in, scene, nullptr), std::invalid_argument);
  CMemoryStream out(true);
  Engine::TSceneWriteOptions options;
  options.version = 2;
  EXPECT_THROW(Engine::writeSceneFile(out, scene, nullptr, options), std::invalid_argument);
  EXPECT_THROW(scene.serial(out, context_), std::logic_error);
}

}  // namespace
