/*
 * Parses text scene descriptions holding fog lights and metaballs, and checks that the objects
 * survive the binary scene format. The main test goes from text to scene to bytes, loads those
 * bytes into a second scene, inspects its objects, then writes that scene again and expects
 * identical bytes. A second test feeds in bad values and expects an error that names the line.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "anim/track_set.h"
#include "engine/engine_classes.h"
#include "engine/mesh.h"
#include "engine/metaball_auto.h"
#include "engine/scene_description.h"
#include "engine/scene_render_context.h"
#include "engine/scene_writer.h"
#include "engine/volume_fog.h"
#include "scene_test_classes.h"

namespace {

using namespace EngineTest;
using Util::CMemoryStream;

// Boxes list the minimum corner, then the maximum. The dot belongs to an instance's name, so
// lookups and parent= include it.
const char* const kDescription = R"(
instance Fog. class=CVolumeFogLight color=10,20,30,40 depth=2.5 box=-1,-2,-3,1,2,3 pos=0,0,5
instance Blobs. class=CMetaballSystem box=0,0,0,4,4,4 grid=16 material=skin:plain
instance Ball. class=CMetaball radius=1.5 parent=Blobs. pos=2,2,2
instance Lava. class=CMetaballSystemAuto grid=8 balls=5 seed=42 radius=0.1,0.2 frequency=1,2 amplitude=0.5,0.75
)";

std::vector<uint8_t> writeScene(Engine::CScene& scene, Anim::CTrackSet& tracks) {
  CMemoryStream out(true);
  // Object ids must come out the same in both writes, or the closing byte comparison could not
  // hold.
  out.setSequentialIds(true);
  Engine::writeSceneFile(out, scene, &tracks, {});
  return takeBytes(out);
}

TEST(SpecialDescriptionTest, MetaballsAndFogLightsGoThroughTheWriterAndBack) {
  registerSceneTestClasses();
  Engine::registerEngineClasses();
  CLoadableScene described;
  Anim::CTrackSet tracks;
  Engine::readSceneDescription(kDescription, described, tracks);
  const std::vector<uint8_t> bytes = writeScene(described, tracks);

  CLoadableScene scene;
  Anim::CTrackSet readTracks;
  Engine::CSceneRenderContext context;
  CMemoryStream in(false);
  std::vector<uint8_t> copy = bytes;
  in.swapBuffer(copy);
  // The tracks follow the scene in the same stream, so the reading order is fixed.
  scene.serial(in, context);
  readTracks.serial(in);
  scene.releaseLoadLeftovers();

  auto* fog = dynamic_cast<Engine::CVolumeFogLight*>(scene.find("Fog."));
  ASSERT_NE(fog, nullptr);
  EXPECT_EQ(fog->fogColor, Util::CRGBA(10, 20, 30, 40));
  EXPECT_EQ(fog->fogDepth, 2.5f);
  auto* box = dynamic_cast<Engine::CMesh*>(fog->fogModel.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getBounds().max, CVector(1, 2, 3));
  EXPECT_EQ(box->getGroupCount(), 1u);

  auto* blobs = dynamic_cast<Engine::CMetaballSystem*>(scene.find("Blobs."));
  ASSERT_NE(blobs, nullptr);
  EXPECT_EQ(blobs->getGridSize(), 16u);
  EXPECT_EQ(blobs->box.max, CVector(4, 4, 4));
  ASSERT_NE(blobs->getMaterial(), nullptr);
  EXPECT_EQ(blobs->getMaterial()->name, "skin");
  auto* ball = dynamic_cast<Engine::CMetaball*>(scene.find("Ball."));
  ASSERT_NE(ball, nullptr);
  EXPECT_EQ(ball->radius, 1.5f);
  // The parent must be the newly loaded system, not just some object of the same name.
  EXPECT_EQ(ball->getParent(), blobs);

  auto* lava = dynamic_cast<Engine::CMetaballSystemAuto*>(scene.find("Lava."));
  ASSERT_NE(lava, nullptr);
  EXPECT_EQ(lava->ballCount, 5u);
  EXPECT_EQ(lava->seed, 42u);
  EXPECT_EQ(lava->frequencyMax, 2.0f);
  EXPECT_EQ(lava->amplitudeMin, 0.5f);

  // Writing again also covers stored fields that have no check of their own above.
  EXPECT_EQ(writeScene(scene, readTracks), bytes);
}

TEST(SpecialDescriptionTest, OutOfRangeValuesAreRefusedWithTheirLine) {
  for (const char* text :
       {"instance A. class=CMetaballSystem grid=257\n", "instance A. class=CMetaballSystemAuto balls=1025\n",
        "instance A. class=CMetaballSystem grid=-1\n", "instance A. class=CVolumeFogLight color=300,0,0,0\n",
        "instance A. class=CMetaball radius=1,2\n"}) {
    // A fresh scene for each text keeps remains of a refused one out of the next.
    CLoadableScene scene;
    Anim::CTrackSet tracks;
    try {
      Engine::readSceneDescription(text, scene, tracks);
      // Reached only when the bad text was accepted. An exception of another type passes the
      // handler and fails the test as well.
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, 7), "line 1:") << e.what();
    }
  }
}

}  // namespace
