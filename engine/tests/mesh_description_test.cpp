// Mesh records of scene descriptions: a textured two-group mesh with a Lua
// material, a skinned mesh with its bones, and a baked instance, written to
// a scene file and read back; light maps over baked light rows; malformed
// records name their line.
#include <gtest/gtest.h>

#include "anim/track_set.h"
#include "engine/bone.h"
#include "engine/engine_classes.h"
#include "engine/layout.h"
#include "engine/light_map.h"
#include "engine/lua_material.h"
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

// A textured quad of two groups (a strip and a list), a skinned strip and
// its two bones, and a baked copy of the quad.
const char* const kDescription =
    "model CMesh quad format=position,normal,uv2 material=stone:lua:stone.lua:stone_material()\n"
    "  vertex=0,0,0,0,0,-1,0,1 vertex=1,0,0,0,0,-1,1,1 vertex=0,1,0,0,0,-1,0,0 vertex=1,1,0,0,0,-1,1,0\n"
    "  group=stone:0,1,2,3::0/2 group=none:3,2,1:0/1:\n"
    "model CMesh bend format=position,palette,weights vertex=0,0,0,0,1,0,0,1,0,0 vertex=1,0,0,0,1,0,0,0.5,0.5,0\n"
    "  skin=2:0,1:1,0,0.5,0.5 bones=root.,tip.\n"
    "instance Quad. model=quad pos=0,0,5\n"
    "instance Baked. model=quad pos=2,0,5 bake=1\n"
    "instance Bent. model=bend bones=Root.,Tip.\n"
    "instance Root. class=CBone box=-1,-1,-1,1,1,1\n"
    "instance Tip. class=CBone parent=Root. pos=1,0,0\n";

std::string joinLines(const char* text) {
  // Records are one line each: the test text continues lines with two blanks.
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n' && p[1] == ' ' && p[2] == ' ') {
      out += ' ';
      p += 2;
      continue;
    }
    out += *p;
  }
  return out;
}

struct TScene {
  TScene() {
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    scene.setModelBank(new Engine::CModelBank);
  }
  Anim::CTrackSet tracks;
  Engine::CScene scene;
};

// The description written to a scene file and read into read.
void writeAndRead(const std::string& description, TScene& read) {
  TScene described;
  Engine::readSceneDescription(description, described.scene, described.tracks);
  Util::CMemoryStream out(true);
  out.setSequentialIds(true);
  Engine::writeSceneFile(out, described.scene, &described.tracks);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  Engine::CSceneRenderContext context;
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  read.scene.serial(in, context);
  read.scene.releaseLoadLeftovers();
}

TEST(MeshDescription, MeshesBonesAndBakedInstancesReachTheSceneFile) {
  Engine::registerEngineClasses();
  TScene read;
  writeAndRead(joinLines(kDescription), read);

  std::vector<Engine::CInstance*> found;
  read.scene.findInstances("Quad.", found);
  ASSERT_EQ(found.size(), 1u);
  auto* quad = dynamic_cast<Engine::CMeshInstance*>(found[0]);
  ASSERT_NE(quad, nullptr);
  Engine::CMesh& mesh = *quad->getMesh();
  EXPECT_EQ(mesh.getVertexCount(), 4u);
  ASSERT_EQ(mesh.getGroupCount(), 2u);
  auto* stone = dynamic_cast<Engine::CLuaMaterial*>(mesh.getGroupMaterial(0));
  ASSERT_NE(stone, nullptr);
  EXPECT_EQ(stone->getScriptFile(), "stone.lua");
  EXPECT_EQ(stone->getMaterialFunction(), "stone_material()");
  EXPECT_EQ(mesh.getGroup(0).primitives.strips.size(), 1u);
  EXPECT_EQ(mesh.getGroup(1).primitives.lists.size(), 1u);
  EXPECT_EQ(mesh.getGroupMaterial(1), nullptr);

  read.scene.findInstances("Bent.", found);
  auto* bent = static_cast<Engine::CMeshInstance*>(found.at(0));
  ASSERT_EQ(bent->getBones().size(), 2u);
  EXPECT_EQ(bent->getBones()[1]->getName(), "Tip.");
  EXPECT_EQ(bent->getMesh()->getSkinGroups()[0].getVertexCount(), 2u);

  read.scene.findInstances("Baked.", found);
  EXPECT_EQ(found.at(0)->mode, Engine::CInstance::ModeMerged);
  EXPECT_EQ(read.scene.getStaticBatches().getRow(1).size(), 2u);  // one part per material
}

// silhouette=1 builds the record from every group's triangles (a strip of
// two, a list of one, sharing the quad's four positions); it reaches the
// scene file and two instances of the mesh share it.
TEST(MeshDescription, MeshesCarryTheirSilhouetteIntoTheSceneFile) {
  Engine::registerEngineClasses();
  TScene read;
  writeAndRead(
      "model CMesh quad format=position vertex=0,0,0 vertex=1,0,0 vertex=0,1,0 vertex=1,1,0 "
      "group=none:0,1,2,3::0/2 group=none:3,2,1:0/1: silhouette=1\n"
      "instance A. model=quad\ninstance B. model=quad pos=3,0,0\n",
      read);
  std::vector<Engine::CInstance*> found;
  read.scene.findInstances("A.", found);
  auto* a = static_cast<Engine::CMeshInstance*>(found.at(0));
  const Engine::CSilhouette* silhouette = a->getMesh()->getSilhouette();
  ASSERT_NE(silhouette, nullptr);
  EXPECT_EQ(silhouette->faces.size(), 3u);
  EXPECT_EQ(silhouette->positions.size(), 4u);
  EXPECT_EQ(silhouette->edges.size(), 5u);
  // The strip's second triangle keeps the first one's facing, in the
  // device's vertex order for it (second, fourth, third vertex): the front
  // caps drawn from set 1 must meet the faces the depth pass drew.
  EXPECT_FLOAT_EQ(silhouette->planes[0].normal.z, silhouette->planes[1].normal.z);
  const uint16_t* second = silhouette->faces[1].vertices;
  EXPECT_EQ(std::vector<uint16_t>(second, second + 3), (std::vector<uint16_t>{1, 3, 2}));
}

TEST(MeshDescription, MalformedMeshRecordsNameTheirLine) {
  Engine::registerEngineClasses();
  const char* const kBroken[] = {
      "model CMesh m format=position,bogus\n",
      "model CMesh m format=normal,position\n",
      "model CMesh m format=position vertex=1,2\n",
      "model CMesh m format=position vertex=1,2,3 group=none:0,1,2:0/1:\n",
      "model CMesh m format=position vertex=1,2,3 group=stone:0::\n",
      "model CMesh m format=position vertex=1,2,3 material=s:lua:only\n",
      "model CMesh m format=position vertex=1,2,3 skin=2:0,1:1,0,1,0\n",
      "model CMesh m format=position vertex=1,2,3\ninstance A. model=m bones=Nobody.\n",
  };
  for (const char* text : kBroken) {
    TScene described;
    try {
      Engine::readSceneDescription(text, described.scene, described.tracks);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("line ", 0), 0u) << error.what();
    }
  }
}

// A quad baked with light rows (row 3 gets part 0, range 0), a
// caster, and a light whose two maps share the quad's mesh. The quad carries
// the light rows' data: normal, the light's colour, the tangent, and the
// light's position with 1 / radius.
const char* const kLightMapScene =
    "model CMesh quad format=position,normal,color1,uv3,uv4 material=m:plain "
    "vertex=0,0,0,0,0,-1,0xFFFFFFFF,1,0,0,0,0,0,0.1 vertex=1,0,0,0,0,-1,0xFFFFFFFF,1,0,0,0,0,0,0.1 "
    "vertex=0,1,0,0,0,-1,0xFFFFFFFF,1,0,0,0,0,0,0.1 vertex=1,1,0,0,0,-1,0xFFFFFFFF,1,0,0,0,0,0,0.1 "
    "group=m:0,1,2,3::0/2\n"
    "instance Floor. model=quad pos=0,0,5 bake=1 light_rows=1\n"
    "instance Box. model=quad pos=0,0,3 cast_shadows=1\n"
    "lightmap Lamp. target=Box. mesh=quad row3=0:0 stencil_row3=0:0\n"
    "lightmap Lamp. target=Floor. mesh=quad row3=0:0\n"
    "instance Lamp. class=COmniLight radius=10\n";

Engine::CInstance* named(Engine::CScene& scene, const char* name) {
  std::vector<Engine::CInstance*> found;
  scene.findInstances(name, found);
  return found.size() == 1 ? found[0] : nullptr;
}

TEST(MeshDescription, LightMapsOverBakedLightRowsReachTheSceneFile) {
  Engine::registerEngineClasses();
  {
    TScene described;
    Engine::readSceneDescription(kLightMapScene, described.scene, described.tracks);
    EXPECT_TRUE(described.scene.getStaticBatches().getRow(Engine::CStaticBatches::kRowLight).empty());
    EXPECT_EQ(described.scene.getStaticBatches().getRow(Engine::CStaticBatches::kRowLightAdd).size(), 1u);
  }
  TScene read;
  writeAndRead(kLightMapScene, read);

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
  const size_t sizes[2][4] = {{0, 1, 0, 1}, {0, 1, 0, 0}};
  for (int map = 0; map < 2; ++map)
    for (int list = 0; list < Engine::CLightMap::kNumRangeLists; ++list) {
      const auto& ranges = lamp->lightMaps[map]->ranges[list];
      ASSERT_EQ(ranges.size(), sizes[map][list]) << "map " << map << " list " << list;
      for (const Engine::CLightMap::TRange& r : ranges) EXPECT_TRUE(r.part == 0 && r.range == 0);
    }
}

TEST(MeshDescription, BrokenLightMapRecordsNameTheirLine) {
  Engine::registerEngineClasses();
  const std::string base =
      "model CMesh quad format=position,normal,color1,uv3,uv4 material=m:plain "
      "vertex=0,0,0,0,0,-1,0,1,0,0,0,0,0,1 vertex=1,0,0,0,0,-1,0,1,0,0,0,0,0,1 vertex=0,1,0,0,0,-1,0,1,0,0,0,0,0,1 "
      "group=m:0,1,2:0/1:\n"
      "instance Floor. model=quad bake=1 light_rows=1 receive_shadows=1 cast_shadows=1\n"
      "instance Lamp. class=COmniLight\n";
  const char* const kBroken[] = {
      "lightmap Lamp. row2=0:0\n",                    // no target
      "lightmap Lamp. target=Floor. row2=0:0\n",      // row 2 has no part
      "lightmap Lamp. target=Floor. row3=0:1\n",      // range 1 of part 0 is absent
      "lightmap Lamp. target=Floor. row2=0\n",        // not PART:RANGE
      "lightmap Lamp. target=Floor. row2=-1:0\n",     // negative
      "lightmap Floor. target=Floor.\n",              // not a light
      "lightmap Lamp. target=Nobody.\n",              // no such instance
      "lightmap Lamp. target=Floor. mesh=missing\n",  // no such mesh
      "lightmap Lamp. target=Floor. shade=1\n",       // unknown attribute
      "instance Plain. model=quad light_rows=1\n",    // light rows without baking
      // A merged light drawing stencil shadows on the floor (which casts them
      // too) draws it from stencil_row2/3.
      "lightmap Merged. target=Floor. row3=0:0\ninstance Merged. class=COmniLight mode=1 shadow_mode=1\n",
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

// A map names ranges in every pair of lists its light draws the target from:
// none for an ordinary light; for a merged one the plain pair (row2, row3)
// unless the light always draws stencil shadows on the target, and the
// stencil pair when it may draw them (mode 1, or 2 falling back to 1, a
// target that receives shadows, and a caster: a moving one, or a still one
// under static shadow mode 1). The target casts no shadow: Box. does.
TEST(MeshDescription, LightMapsNameTheListsTheirLightDraws) {
  Engine::registerEngineClasses();
  const std::string quad =
      "model CMesh quad format=position,normal,color1,uv3,uv4 material=m:plain "
      "vertex=0,0,0,0,0,-1,0,1,0,0,0,0,0,1 vertex=1,0,0,0,0,-1,0,1,0,0,0,0,0,1 vertex=0,1,0,0,0,-1,0,1,0,0,0,0,0,1 "
      "group=m:0,1,2:0/1:\n";
  struct TCase {
    const char* scene;  // the light Lamp. and the caster Box., if any, after the floor
    const char* floor;  // the floor's attributes
    const char* ranges;
    bool accepted;
  } const kCases[] = {
      {"instance Lamp. class=COmniLight shadow_mode=1\n", "receive_shadows=1", "", true},  // ordinary
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=0\n", "receive_shadows=1", "row3=0:0", true},
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=0\n", "", "stencil_row3=0:0", false},
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=0\n", "", "", false},  // lights nothing
      // No caster: no stencil shadows.
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=1\n", "receive_shadows=1", "row3=0:0", true},
      // A still caster whose shadows come from the maps (static shadow mode 0).
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=1 static_shadow_mode=0\n"
       "instance Box. model=quad cast_shadows=1\n",
       "receive_shadows=1", "row3=0:0", true},
      // Drawn in real time (static shadow mode 1, the scene's default): the
      // stencil pair alone, unless the floor receives no shadows.
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=1\ninstance Box. model=quad cast_shadows=1\n",
       "receive_shadows=1", "stencil_row3=0:0", true},
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=1\ninstance Box. model=quad cast_shadows=1\n",
       "receive_shadows=1", "row3=0:0", false},
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=1\ninstance Box. model=quad cast_shadows=1\n", "",
       "row3=0:0", true},
      // The scene's default modes (a version 0 file loads with 1 and 1);
      // mode 2 falls back to 1 and draws the plain pair where it does not.
      {"shadows 1 4\ninstance Lamp. class=COmniLight mode=1\ninstance Box. model=quad cast_shadows=1\n",
       "receive_shadows=1", "row3=0:0", true},
      {"version 0\nshadows 0 0\ninstance Lamp. class=COmniLight mode=1\ninstance Box. model=quad cast_shadows=1\n",
       "receive_shadows=1", "row3=0:0", false},
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=2\ninstance Box. model=quad cast_shadows=1\n",
       "receive_shadows=1", "stencil_row3=0:0", false},
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=2\ninstance Box. model=quad cast_shadows=1\n",
       "receive_shadows=1", "row3=0:0 stencil_row3=0:0", true},
      // A shadow-map mode draws the plain pair only.
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=5\ninstance Box. model=quad cast_shadows=1\n",
       "receive_shadows=1", "row3=0:0", true},
      // A moving caster may be away: both pairs.
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=1 static_shadow_mode=0\n"
       "instance Box. model=quad cast_shadows=1\ntrack Box.Pos CTrackConstVector value=0,0,1\n",
       "receive_shadows=1", "row3=0:0", false},
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=1 static_shadow_mode=0\n"
       "instance Box. model=quad cast_shadows=1\ntrack Box.Pos CTrackConstVector value=0,0,1\n",
       "receive_shadows=1", "stencil_row3=0:0", false},
      {"instance Lamp. class=COmniLight mode=1 shadow_mode=1 static_shadow_mode=0\n"
       "instance Box. model=quad cast_shadows=1\ntrack Box.Pos CTrackConstVector value=0,0,1\n",
       "receive_shadows=1", "row3=0:0 stencil_row3=0:0", true},
  };
  for (const TCase& c : kCases) {
    const std::string text = quad + "instance Floor. model=quad bake=1 light_rows=1 " + c.floor + "\n" +
                             "lightmap Lamp. target=Floor. " + c.ranges + "\n" + c.scene;
    SCOPED_TRACE(text);
    TScene described;
    try {
      Engine::readSceneDescription(text, described.scene, described.tracks);
      EXPECT_TRUE(c.accepted);
    } catch (const std::runtime_error& error) {
      EXPECT_FALSE(c.accepted) << error.what();
      EXPECT_EQ(std::string(error.what()).rfind("line 3: A light map names no ", 0), 0u) << error.what();
    }
  }
}

// light_rows=1 needs what the light rows read in the mesh format: the
// normal, the light's colour (color1), the tangent first, a light set of
// four floats last. Otherwise the instance's line is refused, naming what is
// missing (a light set short of the tangent's was once written as
// vertex.TexCoord-1 into the light program).
TEST(MeshDescription, LightRowsNeedTheLightDataInTheMeshFormat) {
  Engine::registerEngineClasses();
  struct TCase {
    const char* format;
    const char* missing;  // null: accepted
  } const kCases[] = {
      {"position,normal,color1,uv3,uv4", nullptr},
      {"position,normal,color1,uv4,uv2,uv4", nullptr},
      {"position,normal,color1,uv3", "a light set"},
      {"position,normal,color1,uv4", "a light set"},
      {"position,normal,color1,uv3,uv2", "a light set"},
      {"position,color1,uv3,uv4", "the normal"},
      {"position,normal,uv3,uv4", "the second vertex colour"},
      {"position,normal,color1,uv2,uv4", "the tangent"},
  };
  for (const TCase& c : kCases) {
    // Three vertices of zeros, as many numbers as the format holds.
    size_t numbers = 0;
    for (const std::string element : {"position", "normal", "color1", "uv1", "uv2", "uv3", "uv4"}) {
      const size_t per = element == "position" || element == "normal" ? 3 : element == "color1" ? 1 : element[2] - '0';
      for (size_t at = std::string(c.format).find(element); at != std::string::npos;
           at = std::string(c.format).find(element, at + 1))
        numbers += per;
    }
    std::string vertex = " vertex=0";
    for (size_t i = 1; i < numbers; ++i) vertex += ",0";
    const std::string text = std::string("model CMesh quad format=") + c.format + " material=m:plain" + vertex +
                             vertex + vertex + " group=m:0,1,2:0/1:\ninstance Floor. model=quad bake=1 light_rows=1\n";
    TScene described;
    if (!c.missing) {
      EXPECT_NO_THROW(Engine::readSceneDescription(text, described.scene, described.tracks)) << c.format;
      continue;
    }
    try {
      Engine::readSceneDescription(text, described.scene, described.tracks);
      ADD_FAILURE() << "accepted: " << c.format;
    } catch (const std::runtime_error& error) {
      const std::string what = error.what();
      EXPECT_EQ(what.rfind("line 2: light_rows=1: the format of mesh quad lacks " + std::string(c.missing), 0), 0u)
          << what;
    }
  }
}

}  // namespace
