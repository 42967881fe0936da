// Light maps in scene descriptions: a light with two maps over the light
// rows that a baked instance gave the static batches, written to a scene
// file and read back; malformed or dangling light-map records name their
// line.
#include <gtest/gtest.h>

#include "anim/track_set.h"
#include "engine/engine_classes.h"
#include "engine/layout.h"
#include "engine/light_map.h"
#include "engine/mesh.h"
#include "engine/mesh_instance.h"
#include "engine/omni_light.h"
#include "engine/scene.h"
#include "engine/scene_description.h"
#include "engine/scene_render_context.h"
#include "engine/scene_writer.h"
#include "engine/static_batches.h"
#include "util/memory_stream.h"

namespace {

// A quad baked with light rows (rows 2 and 3 get part 0, range 0 each), a
// caster, and a light whose two maps share the quad's mesh.
const char* const kScene =
    "model CMesh quad format=position,normal,uv2 material=m:plain "
    "vertex=0,0,0,0,0,-1,0,1 vertex=1,0,0,0,0,-1,1,1 vertex=0,1,0,0,0,-1,0,0 vertex=1,1,0,0,0,-1,1,0 "
    "group=m:0,1,2,3::0/2\n"
    "instance Floor. model=quad pos=0,0,5 bake=1 light_rows=1\n"
    "instance Box. model=quad pos=0,0,3 cast_shadows=1\n"
    "lightmap Lamp. target=Box. mesh=quad row2=0:0 row3=0:0 stencil_row3=0:0\n"
    "lightmap Lamp. target=Floor. mesh=quad row3=0:0\n"
    "instance Lamp. class=COmniLight radius=10\n";

struct TScene {
  TScene() {
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    scene.setModelBank(new Engine::CModelBank);
  }
  Anim::CTrackSet tracks;
  Engine::CScene scene;
};

Engine::CInstance* named(Engine::CScene& scene, const char* name) {
  std::vector<Engine::CInstance*> found;
  scene.findInstances(name, found);
  return found.size() == 1 ? found[0] : nullptr;
}

TEST(LightMapDescription, LightMapsOverBakedLightRowsReachTheSceneFile) {
  Engine::registerEngineClasses();
  TScene described;
  Engine::readSceneDescription(kScene, described.scene, described.tracks);
  EXPECT_EQ(described.scene.getStaticBatches().getRow(Engine::CStaticBatches::kRowLight).size(), 1u);
  EXPECT_EQ(described.scene.getStaticBatches().getRow(Engine::CStaticBatches::kRowLightAdd).size(), 1u);

  Util::CMemoryStream out(true);
  out.setSequentialIds(true);
  Engine::writeSceneFile(out, described.scene, &described.tracks);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  TScene read;
  Engine::CSceneRenderContext context;
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  read.scene.serial(in, context);
  read.scene.releaseLoadLeftovers();

  auto* lamp = dynamic_cast<Engine::COmniLight*>(named(read.scene, "Lamp."));
  ASSERT_NE(lamp, nullptr);
  ASSERT_EQ(lamp->lightMaps.size(), 2u);
  const Engine::CLightMap& box = *lamp->lightMaps[0];
  const Engine::CLightMap& floor = *lamp->lightMaps[1];
  EXPECT_EQ(box.target.get(), named(read.scene, "Box."));
  EXPECT_EQ(floor.target.get(), named(read.scene, "Floor."));
  ASSERT_NE(box.mesh.get(), nullptr);
  EXPECT_EQ(box.mesh->getVertexCount(), 4u);
  EXPECT_EQ(box.mesh.get(), floor.mesh.get());  // one mesh, held by both
  const size_t sizes[2][4] = {{1, 1, 0, 1}, {0, 1, 0, 0}};
  for (int map = 0; map < 2; ++map)
    for (int list = 0; list < Engine::CLightMap::kNumRangeLists; ++list) {
      const auto& ranges = lamp->lightMaps[map]->ranges[list];
      ASSERT_EQ(ranges.size(), sizes[map][list]) << "map " << map << " list " << list;
      for (const Engine::CLightMap::TRange& r : ranges) EXPECT_TRUE(r.part == 0 && r.range == 0);
    }
}

TEST(LightMapDescription, BrokenLightMapRecordsNameTheirLine) {
  Engine::registerEngineClasses();
  const std::string base =
      "model CMesh quad format=position material=m:plain vertex=0,0,0 vertex=1,0,0 vertex=0,1,0 "
      "group=m:0,1,2:0/1:\n"
      "instance Floor. model=quad bake=1 light_rows=1\n"
      "instance Lamp. class=COmniLight\n";
  const char* const kBroken[] = {
      "lightmap Lamp. row2=0:0\n",                    // no target
      "lightmap Lamp. target=Floor. row2=1:0\n",      // part 1 of row 2 is absent
      "lightmap Lamp. target=Floor. row3=0:1\n",      // range 1 of part 0 is absent
      "lightmap Lamp. target=Floor. row2=0\n",        // not PART:RANGE
      "lightmap Lamp. target=Floor. row2=-1:0\n",     // negative
      "lightmap Floor. target=Floor.\n",              // not a light
      "lightmap Lamp. target=Nobody.\n",              // no such instance
      "lightmap Lamp. target=Floor. mesh=missing\n",  // no such mesh
      "lightmap Lamp. target=Floor. shade=1\n",       // unknown attribute
      "instance Plain. model=quad light_rows=1\n",    // light rows without baking
  };
  for (const char* text : kBroken) {
    TScene described;
    try {
      Engine::readSceneDescription(base + text, described.scene, described.tracks);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("line 4:", 0), 0u) << error.what();
    }
  }
}

}  // namespace
