/*
 * Writes scene files field by field, loads them and checks what the reader builds or refuses; the
 * last tests question a scene directly about its starting values and view ids. A file is a tag and
 * version, the counted model records, the instance tag and counted instance records, then a child
 * list for each instance, a relations block for each instance, and the closing chunk. The
 * builder's calls must follow that order, since the reader finds fields by position. Objects are
 * linked by numeric ids that the reading stream remembers, so tests look them up in the stream
 * after a load.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <stdexcept>

#include "engine/layout.h"
#include "engine/scene_render_context.h"
#include "engine/static_batches.h"
#include "scene_test_classes.h"

namespace {

using namespace EngineTest;
using Engine::CInstance;
using Util::CMemoryStream;

// A scene file written field by field, for layouts the writer never makes.
class CFileBuilder {
 public:
  // Writes the first five bytes: a four-byte tag and a one-byte version.
  explicit CFileBuilder(int version = 1) {
    tag("scne");
    u8(uint8_t(version));
  }
  // The array reference accepts a four-letter literal plus its terminator; a literal of another
  // length does not compile.
  CFileBuilder& tag(const char (&name)[5]) {
    out.serialTag(Util::chunkTag(name));
    return *this;
  }
  // In this and the following writers the parameter's type picks how many bytes are stored. Using
  // u32 where an id belongs would shift the fields after it.
  CFileBuilder& u8(uint8_t v) {
    out.serial(v);
    return *this;
  }
  CFileBuilder& u32(uint32_t v) {
    out.serial(v);
    return *this;
  }
  CFileBuilder& i32(int32_t v) {
    out.serial(v);
    return *this;
  }
  CFileBuilder& id(uint64_t v) {
    out.serial(v);
    return *this;
  }
  CFileBuilder& str(std::string s) {
    out.serialString(s);
    return *this;
  }
  // A model record: name, then the reference (in full when key is given).
  CFileBuilder& model(const std::string& name, uint64_t ref, const char* key = nullptr) {
    str(name).id(ref);
    // Without a key the record ends at the id, which is how a file refers again to an object it
    // has already stored.
    if (key) str("CTestModel").str(key).out.serial(size);
    return *this;
  }
  // The chunk of a box instance named name.
  CFileBuilder& boxChunk(const std::string& name) {
    // The box exists only to be serialized. The qualified call runs CTransformable's own setName
    // and bypasses any override, as this box is in no scene.
    CTestBox box;
    box.CTransformable::setName(name);
    box.serial(out);
    return *this;
  }
  CFileBuilder& modelInstance(const std::string& modelName, const std::string& name, uint64_t objectId) {
    // Kind 1 stores the id after the chunk, while the kind-0 record below stores it first.
    return u8(1).str(modelName).boxChunk(name).id(objectId);
  }
  // A kind-0 record: the reference, in full when name is given.
  CFileBuilder& classInstance(uint64_t ref, const char* name) {
    // A null name writes a bare reference; id 0 with a null name is the null reference.
    u8(0).id(ref);
    if (name) str("CTestBox").boxChunk(name);
    return *this;
  }
  // The values are positions in the file's list of instance records, not object ids.
  CFileBuilder& children(std::initializer_list<uint32_t> indexes) {
    u32(uint32_t(indexes.size()));
    for (uint32_t i : indexes) u32(i);
    return *this;
  }
  // A relations block of dependants given by id (in full when named).
  CFileBuilder& relations(std::initializer_list<std::pair<uint64_t, const char*>> dependants = {}) {
    // The count comes from the list, so a block written here agrees with its contents; tests that
    // want a wrong count write the number themselves.
    u8(0).u32(uint32_t(dependants.size()));
    for (const auto& d : dependants) {
      id(d.first);
      if (d.second) str("CTestBox").boxChunk(d.second);
    }
    return *this;
  }
  // Version 0 files carry no shadow modes, so both arguments are ignored for them.
  CFileBuilder& end(int version = 1, int32_t staticMode = 1, int32_t mode = 1) {
    tag("end_");
    if (version >= 1) i32(staticMode).i32(mode);
    // One zero count for each batch row, so the file has no static batches.
    for (unsigned i = 0; i < Engine::TMeshLimits::kBatchRows; ++i) u32(0);
    return *this;
  }
  // Returns a copy, leaving the builder's stream as it was.
  std::vector<uint8_t> bytes() {
    std::vector<uint8_t> copy = out.getBuffer();
    return copy;
  }

  // Open for writing. Tests also serialize objects straight into it when no helper fits, as with
  // the light below.
  CMemoryStream out{true};
  float size = 1.0f;
};

class SceneFileTest : public testing::Test {
 protected:
  // Files name classes as text, such as CTestBox, so these must be registered before the first
  // load.
  static void SetUpTestSuite() { registerSceneTestClasses(); }

  // Loads bytes into scene_; the stream stays open for later reads.
  void load(std::vector<uint8_t> bytes) {
    // Resetting for reading lets one test load several files in turn through the same stream.
    stream_.reset(false);
    stream_.swapBuffer(bytes);
    scene_.serial(stream_, context_);
  }
  // The message of the error a load throws ("" when it loads).
  std::string loadError(std::vector<uint8_t> bytes) {
    try {
      // A scene and stream of its own, so a load that fails halfway leaves nothing behind in
      // scene_ or stream_.
      CLoadableScene scene;
      CMemoryStream stream(false);
      stream.swapBuffer(bytes);
      scene.serial(stream, context_);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  Engine::CSceneRenderContext context_;
  CMemoryStream stream_{false};
  CLoadableScene scene_;
};

TEST_F(SceneFileTest, TagsAreStoredAsMultiCharacterConstants) {
  const std::vector<uint8_t> bytes = CFileBuilder().u32(0).tag("inst").u32(0).end().bytes();
  // The first letter is the highest byte of the tag's number and the low byte is stored first, so
  // the text appears reversed. The offsets add up as 4 tag + 1 version + 4 model count = 9 for the
  // second tag, then 4 + 4 more = 17 for the third.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "encs");
  EXPECT_EQ(std::string(bytes.begin() + 9, bytes.begin() + 13), "tsni");
  EXPECT_EQ(std::string(bytes.begin() + 17, bytes.begin() + 21), "_dne");
}

TEST_F(SceneFileTest, ShadowDefaultsByVersion) {
  struct TCase {
    int version;
    int32_t staticMode, mode;
    int32_t expectStatic, expect;
  };
  // The version 0 row asks for 2 and 2, but end() does not write them, so the scene must fall back
  // to 1 and 1. The version 1 rows differ in both values, which would reveal a swap.
  const TCase cases[] = {{0, 2, 2, 1, 1}, {1, 2, 0, 2, 0}, {1, 0, 3, 0, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.version);
    // 7 is in none of the expected results, so a load that left a field alone would be noticed.
    scene_.defaultShadowMode = scene_.defaultStaticShadowMode = 7;
    CFileBuilder file(c.version);
    file.u32(0).tag("inst").u32(0).end(c.version, c.staticMode, c.mode);
    load(file.bytes());
    EXPECT_EQ(scene_.defaultStaticShadowMode, c.expectStatic);
    EXPECT_EQ(scene_.defaultShadowMode, c.expect);
  }
  // This file is complete apart from its unknown version, so the version alone must cause the
  // refusal.
  EXPECT_THROW(load(CFileBuilder(2).u32(0).tag("inst").u32(0).end().bytes()), Util::EVersionException);
}

TEST_F(SceneFileTest, AModelListedTwiceIsSharedAndTheDuplicateStandsForIt) {
  // The counter is static and shared by the tests, so it starts from zero here.
  CTestModel::alive = 0;
  CFileBuilder file;
  // The first record stores the model, the second stores another copy with the same name and key
  // under id 200, and the third only refers back to id 100.
  file.u32(3).model("box", 100, "box").model("box", 200, "box").model("box", 100);
  file.tag("inst").u32(2).modelInstance("box", "A.", 300).modelInstance("box", "B.", 301);
  file.children({}).children({}).relations().relations().end();
  load(file.bytes());
  Engine::CModelBank& bank = *scene_.getModelBank();
  EXPECT_EQ(bank.getLiveCount(), 1u);
  Engine::IModel* kept = bank.findRsc("box");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(scene_.find("A.")->getModel(), kept);
  EXPECT_EQ(scene_.find("B.")->getModel(), kept);
  // Prepared once when filed and once through each instance; the duplicate
  // never.
  EXPECT_EQ(static_cast<CTestModel*>(kept)->prepared, 3);
  // Id 100 still leads to the kept model, so the same count of three is read through the stream.
  EXPECT_EQ(static_cast<CTestModel*>(stream_.findObjectById(100)->get<Engine::IModel>())->prepared, 3);
  // The duplicate's id now names the kept model; the duplicate lives until
  // the stream is done.
  EXPECT_EQ(stream_.findObjectById(200)->get<Engine::IModel>(), kept);
  // The kept model and the duplicate that the stream still holds.
  EXPECT_EQ(CTestModel::alive, 2);
  scene_.releaseLoadLeftovers();
  EXPECT_EQ(CTestModel::alive, 1);
}

TEST_F(SceneFileTest, AModelUnderAnotherKeyOrReplacingALiveOneIsDiscarded) {
  CFileBuilder file;
  // The second record's name and key disagree, and the third has the key of a model that is
  // already live. Both are dropped without failing the load.
  file.u32(3).model("box", 1, "box").model("crate", 2, "other").model("again", 3, "box");
  file.tag("inst").u32(1).modelInstance("box", "A.", 10).children({}).relations().end();
  load(file.bytes());
  Engine::CModelBank& bank = *scene_.getModelBank();
  EXPECT_EQ(bank.getLiveCount(), 1u);
  EXPECT_EQ(bank.findRsc("crate"), nullptr);
  EXPECT_EQ(bank.findRsc("other"), nullptr);
  // The survivor is the first one, id 1, not the later copy with id 3.
  EXPECT_EQ(bank.findRsc("box"), stream_.findObjectById(1)->get<Engine::IModel>());

  // Dropping the model becomes an error only when an instance asks for it by name.
  CFileBuilder naming;
  naming.u32(1)
      .model("crate", 2, "other")
      .tag("inst")
      .u32(1)
      .modelInstance("crate", "A.", 10)
      .children({})
      .relations()
      .end();
  EXPECT_NE(loadError(naming.bytes()).find("unknown model \"crate\""), std::string::npos);
}

TEST_F(SceneFileTest, HierarchyNamesAndTheLastParentWins) {
  CFileBuilder file;
  file.u32(1).model("box", 1, "box").tag("inst").u32(3);
  file.modelInstance("box", "P1.", 10).classInstance(11, "P2.").classInstance(12, "Kid.");
  // Both parents list index 2, which is Kid. The lists are applied in order, so P2 takes the child
  // away from P1.
  file.children({2}).children({2}).children({});
  file.relations().relations().relations().end();
  load(file.bytes());
  CInstance* kid = scene_.find("Kid.");
  ASSERT_NE(kid, nullptr);
  EXPECT_EQ(kid->getParent(), scene_.find("P2."));
  EXPECT_TRUE(scene_.find("P1.")->getChildren().empty());

  // Each instance is indexed once, a model-made one under its chunk's name
  // only (never the empty name), and renaming re-indexes.
  EXPECT_EQ(scene_.getNameIndex().size(), 3u);
  std::vector<CInstance*> found;
  scene_.findInstances("", found);
  EXPECT_TRUE(found.empty());
  CInstance* p1 = scene_.find("P1.");
  p1->setName("Renamed.");
  scene_.findInstances("P1.", found);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(scene_.find("Renamed."), p1);
}

TEST_F(SceneFileTest, LaterReferencesToAModelMadeInstanceResolve) {
  CFileBuilder file;
  file.u32(1).model("box", 1, "box").tag("inst").u32(2);
  file.modelInstance("box", "Made.", 10).classInstance(11, "User.");
  file.children({}).children({});
  // User depends on id 10, already made through its model and so given as a bare id, and on id 12,
  // which is stored in full for the first time here.
  file.relations().relations({{10, nullptr}, {12, "Stray."}}).end();
  load(file.bytes());
  CInstance* made = scene_.find("Made.");
  CInstance* user = scene_.find("User.");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(stream_.findObjectById(10)->get<CInstance>(), made);
  EXPECT_EQ(user->getDependants().count(made), 1u);
  // The instance first met in the relations block belongs to the scene.
  CInstance* stray = scene_.find("Stray.");
  ASSERT_NE(stray, nullptr);
  EXPECT_EQ(stray->getScene(), &scene_);
  // Two instances were listed as records; the third is the one that came in through the relations
  // block.
  EXPECT_EQ(scene_.getInstances().size(), 3u);
  EXPECT_EQ(user->getDependants().count(stray), 1u);
}

TEST_F(SceneFileTest, MalformedFilesAreRefusedNamingTheRecord) {
  // Each body continues a file that already holds the model "box" under id 1. That is why the case
  // that reuses an id only has to give its instance the id 1.
  auto withInstances = [](std::function<void(CFileBuilder&)> body) {
    CFileBuilder file;
    file.u32(1).model("box", 1, "box").tag("inst");
    body(file);
    return file.bytes();
  };
  struct TCase {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Most files stop soon after the bad field, so the expected text shows that the reader objected
  // to that field. The count cases claim far more records than the bytes behind them could hold.
  const TCase cases[] = {
      {"unknown model", withInstances([](CFileBuilder& f) { f.u32(1).modelInstance("crate", "A.", 10); }),
       "instance record 0 names unknown model \"crate\""},
      {"null instance", withInstances([](CFileBuilder& f) { f.u32(1).classInstance(0, nullptr); }),
       "instance record 0 is a null reference"},
      {"null model", CFileBuilder().u32(1).model("box", 0).bytes(), "model record 0 (\"box\") is a null reference"},
      {"listed twice",
       withInstances([](CFileBuilder& f) { f.u32(2).classInstance(10, "A.").classInstance(10, nullptr); }),
       "instance record 1 (\"A.\") lists an instance twice"},
      {"made one listed again",
       withInstances([](CFileBuilder& f) { f.u32(2).modelInstance("box", "A.", 10).classInstance(10, nullptr); }),
       "lists an instance twice"},
      {"id reused", withInstances([](CFileBuilder& f) { f.u32(1).modelInstance("box", "A.", 1); }),
       "reuses an object id"},
      {"child out of range",
       withInstances([](CFileBuilder& f) { f.u32(2).classInstance(10, "A.").classInstance(11, "B.").children({2}); }),
       "instance 0 (\"A.\") names child 2 of 2 instances"},
      {"own child", withInstances([](CFileBuilder& f) { f.u32(1).classInstance(10, "A.").children({0}); }), "a cycle"},
      {"cycle", withInstances([](CFileBuilder& f) {
         // Making B a child of A is fine. A as a child of B would then close the loop, so the
         // error names instance 1 as the parent.
         f.u32(2).classInstance(10, "A.").classInstance(11, "B.").children({1}).children({0});
       }),
       "instance 1 (\"B.\") cannot take instance 0 (\"A.\") as a child: a cycle"},
      {"model count", CFileBuilder().u32(0x7FFFFFFF).bytes(), "corrupt stream"},
      {"instance count", withInstances([](CFileBuilder& f) { f.u32(0x10000000); }), "corrupt stream"},
      {"child count", withInstances([](CFileBuilder& f) { f.u32(1).classInstance(10, "A.").u32(0x40000000); }),
       "corrupt stream"},
      {"static batch parts beyond the bytes",
       withInstances([](CFileBuilder& f) { f.u32(0).tag("end_").i32(1).i32(1).u32(0).u32(3).u32(0).u32(0).u32(0); }),
       "corrupt stream"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = loadError(c.bytes);
    // A substring match; on failure the full message is printed.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(SceneFileTest, EveryTruncationIsRefused) {
  CFileBuilder file;
  file.u32(1).model("box", 1, "box").tag("inst").u32(2);
  file.modelInstance("box", "A.", 10).classInstance(11, "B.");
  file.children({1}).children({});
  // The file mixes both instance kinds, a child, a bare reference and a dependant stored in full,
  // so the cuts fall inside each of these.
  file.relations({{10, nullptr}}).relations({{12, "C."}}).end();
  const std::vector<uint8_t> bytes = file.bytes();
  // The whole file must load first; otherwise the refusals below would prove nothing about the
  // cuts.
  EXPECT_EQ(loadError(bytes), "");
  // Runs from an empty file up to one that lacks only its last byte.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_NE(loadError(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)), "") << n << " bytes";
  }
}

TEST_F(SceneFileTest, RemovingAnInstanceTakesItsSubtreeFromBothLayouts) {
  CFileBuilder file;
  file.u32(0).tag("inst").u32(3);
  file.classInstance(10, "Root.").classInstance(11, "Kid.");
  // The builder's own helper writes only boxes, so this kind-0 record is spelled out: kind, id,
  // class name, then the light's chunk.
  file.u8(0).id(12).str("CTestSceneLight");
  CTestSceneLight light;
  light.CTransformable::setName("Lamp.");
  light.serial(file.out);
  // A chain from Root to Kid to Lamp, so the light sits two levels below the instance that is
  // removed.
  file.children({1}).children({2}).children({});
  file.relations().relations().relations().u32(0).end();  // the light: no light maps
  load(file.bytes());
  // References to the layouts' own lists, so the checks after the removal see the change without
  // fetching them again. The casts rely on both layouts being linear.
  auto& instances = static_cast<Engine::CLinearLayout*>(scene_.getLayout())->getInstances();
  auto& lights = static_cast<Engine::CLinearLayout*>(scene_.getLightLayout())->getInstances();
  // The two boxes go to one layout and the light to the other.
  EXPECT_EQ(instances.size(), 2u);
  ASSERT_EQ(lights.size(), 1u);
  // Removing the root has to reach the light as well, although that is filed in a different
  // layout.
  scene_.removeInstance(scene_.find("Root."));
  EXPECT_TRUE(instances.empty());
  EXPECT_TRUE(lights.empty());
  EXPECT_TRUE(scene_.getInstances().empty());
  EXPECT_TRUE(scene_.getNameIndex().empty());
}

TEST(SceneTest, StartingValues) {
  Engine::CScene scene;
  EXPECT_EQ(scene.getTime(), -1.0f);
  EXPECT_FALSE(scene.getFog().enabled);
  EXPECT_EQ(scene.getFog().end, 1000.0f);
  EXPECT_EQ(scene.getSkyScene(), nullptr);
  EXPECT_EQ(scene.getCurrentViewId(), 0);
  EXPECT_EQ(scene.getViewIds(), std::set<int>{0});
  EXPECT_EQ(scene.defaultShadowMode, 1);
  EXPECT_EQ(scene.defaultStaticShadowMode, 1);
  {
    auto sky = std::make_unique<Engine::CScene>();
    // The scene gets a bare pointer, and the sky is destroyed at the end of this block. The getter
    // must then return null instead of a dangling pointer.
    scene.setSkyScene(sky.get());
    EXPECT_EQ(scene.getSkyScene(), sky.get());
  }
  EXPECT_EQ(scene.getSkyScene(), nullptr);  // observed, not owned
}

TEST(SceneTest, AllocateViewId) {
  struct TCase {
    std::vector<int> inUse;
    int expected;
  };
  // The result is one above the largest id, and gaps are not filled: {0, 5} gives 6. When the
  // largest is INT_MAX the count goes on from INT_MIN, and past it if that is taken. For {-7, -2}
  // the next value would be -1, which is skipped, giving 0.
  const TCase cases[] = {
      {{0}, 1},
      {{0, 1, 2}, 3},
      {{0, 5}, 6},
      {{0, INT_MAX}, INT_MIN},  // wraps without overflow
      {{INT_MIN, INT_MAX}, INT_MIN + 1},
      {{-7, -2}, 0},  // never -1
      {{-2, 0, 1}, 2},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Engine::CScene::nextViewId(std::set<int>(c.inUse.begin(), c.inUse.end())), c.expected);
  }
  // With no ids in use the first one is 0.
  EXPECT_EQ(Engine::CScene::nextViewId({}), 0);
  Engine::CScene scene;  // holds 0 already
  EXPECT_EQ(scene.allocateViewId(), 1);
  // The second call gives 2 only because the first call added its id to the scene's set.
  EXPECT_EQ(scene.allocateViewId(), 2);
  EXPECT_EQ(scene.getViewIds(), (std::set<int>{0, 1, 2}));
}

}  // namespace
