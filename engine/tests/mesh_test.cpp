// Meshes: the stored form both ways with its refusals, device buffers and
// the order of draws, unlit drawing with an override material, probe groups.
#include <gtest/gtest.h>

#include "engine/engine_classes.h"
#include "engine/mesh.h"
#include "mesh_fixtures.h"
#include "sl/builders.h"
#include "sl/shader_params.h"
#include "util/stream.h"

namespace {

using Driver3D::TVertexFormat;
using Engine::CMesh;
using Engine::CPrimitiveSet;
using Engine::CSkinGroup;
using MeshTest::CTestMaterial;
using MeshTest::makePrimitives;
using MeshTest::makeVertices;
using Util::CSmartPtr;

const TVertexFormat kFormat = Driver3D::kFormatPosition | Driver3D::kFormatNormal | Driver3D::texCoordCountFormat(1) |
                              Driver3D::texCoordSetFormat(0, 2);

class Mesh : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Engine::registerEngineClasses();
    CTestMaterial::registerClass();
  }
  void SetUp() override { context.driver = &driver; }

  // Eight vertices; group 0 has a strip and a list, group 1 a list; skinned
  // by two groups of two bones when asked.
  CSmartPtr<CMesh> makeMesh(bool skinned) {
    CSmartPtr<CMesh> mesh(new CMesh);
    mesh->name = "box";
    mesh->setVertices(kFormat, 8, makeVertices(kFormat, 8));
    mesh->computeBounds();
    mesh->addGroup(materials[0].get(), makePrimitives({{3, 2}}, {{0, 1}}, {0, 1, 2, 4, 5, 6, 7}));
    mesh->addGroup(materials[1].get(), makePrimitives({}, {{0, 2}}, {7, 6, 5, 1, 2, 3}));
    if (skinned) {
      std::vector<CSkinGroup> groups(2);
      groups[0].boneCount = 2;
      groups[0].bones[0] = 0;
      groups[0].bones[1] = 1;
      groups[0].weights = {0.5f, 0.5f, 0.25f, 0.75f, 1.0f, 0.0f};  // three vertices
      groups[1].boneCount = 1;
      groups[1].bones[0] = 1;
      groups[1].weights = {1, 1, 1, 1, 1};
      mesh->setSkin(groups, {"hip.", "knee."});
    }
    return mesh;
  }

  Mesh() {
    for (auto& material : materials) material = new CTestMaterial;
    materials[0]->name = "first";
    materials[1]->name = "second";
  }

  CTestMaterial* material(int i) { return materials[i].get(); }

  MeshTest::CTraceDriver driver;
  Engine::CSceneRenderContext context;
  CSmartPtr<CTestMaterial> materials[2];
};

// Offsets of the 8-byte object ids in a stored mesh whose materials are test
// materials with empty texture references.
std::vector<size_t> meshIdOffsets(const std::vector<uint8_t>& bytes) {
  size_t at = 4;
  auto u32 = [&](size_t offset) {
    uint32_t v;
    std::memcpy(&v, &bytes[offset], 4);
    return v;
  };
  at += 4 + u32(at);  // name
  const uint32_t count = u32(at + 4), size = u32(at + 8);
  at += 12 + size_t(count) * size + 24;
  std::vector<size_t> ids{at};  // silhouette
  at += 8;
  const uint32_t groups = u32(at);
  at += 4;
  std::vector<uint64_t> seen;
  for (uint32_t g = 0; g < groups; ++g) {
    at += 8;  // 'mtbl', 'prms'
    at += 4 + 8 * size_t(u32(at));
    at += 4 + 8 * size_t(u32(at));
    at += 4 + 2 * size_t(u32(at));
    ids.push_back(at);
    uint64_t id;
    std::memcpy(&id, &bytes[at], 8);
    at += 8;
    if (id == 0 || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    at += 4 + u32(at);  // class name
    at += 4 + 1;        // 'matb', version
    at += 4 + u32(at);  // material name
    ids.push_back(at);  // texture
    at += 8 + 4 + 3;
  }
  return ids;
}

TEST_F(Mesh, StoredFormRoundTripsAndADrawnMeshWritesTheBytesItWasReadFrom) {
  for (bool skinned : {false, true}) {
    SCOPED_TRACE(skinned ? "skinned" : "not skinned");
    CSmartPtr<CMesh> source = makeMesh(skinned);
    const std::vector<uint8_t> stored = MeshTest::writeObject(*source);

    CSmartPtr<CMesh> mesh(new CMesh);
    MeshTest::readObject(*mesh, stored);
    EXPECT_EQ(mesh->getRscKey(), "box");
    ASSERT_EQ(mesh->getGroupCount(), 2u);
    EXPECT_EQ(mesh->getGroupMaterial(0)->name, "first");
    EXPECT_EQ(mesh->isSkinned(), skinned);
    if (skinned) {
      EXPECT_EQ(mesh->getSkinGroups()[0].getVertexCount(), 3u);  // two bones, six weights
      EXPECT_EQ(mesh->getBoneIndexLimit(), 2u);
    }
    const std::vector<uint8_t> beforeDraw = MeshTest::writeObject(*mesh);

    mesh->drawAllGeometry(context, nullptr);
    ASSERT_TRUE(mesh->hasDriverBuffer());
    EXPECT_EQ(driver.vertexBuffers.back()->storage, mesh->getVertexData()) << "uploaded vertices";
    // The device buffers are write-only: the recording driver hands out
    // garbage on every lock, so a read-back would change the bytes.
    const std::vector<uint8_t> afterDraw = MeshTest::writeObject(*mesh);
    EXPECT_EQ(afterDraw, beforeDraw);
    EXPECT_EQ(MeshTest::renumberIds(afterDraw, meshIdOffsets(afterDraw)),
              MeshTest::renumberIds(stored, meshIdOffsets(stored)));
  }
}

// Builds the bytes of a 'mesh' record field by field, so that each case
// breaks one.
struct TStoredMesh {
  TVertexFormat format = Driver3D::kFormatPosition;
  uint32_t vertexCount = 4;
  uint32_t vertexSize = 12;
  uint32_t vertexBytes = 48;
  uint64_t silhouette = 0;
  std::vector<Engine::TPrimitiveRange> strips{{0, 2}};
  std::vector<Engine::TPrimitiveRange> lists{{0, 1}};
  std::vector<uint16_t> indices{0, 1, 2, 3};
  bool skinned = false;
  uint32_t boneCount = 2;
  uint32_t weightCount = 8;

  std::vector<uint8_t> bytes() const {
    Util::CMemoryStream out(true);
    out.serialTag(Util::chunkTag("mesh"));
    std::string name = "m";
    out.serialString(name);
    uint32_t f = format, c = vertexCount, s = vertexSize;
    out.serial(f);
    out.serial(c);
    out.serial(s);
    std::vector<uint8_t> vertices(vertexBytes, 0);
    if (!vertices.empty()) out.serial(vertices.data(), vertices.size());
    for (int i = 0; i < 6; ++i) {
      float b = 0;
      out.serial(b);
    }
    uint64_t sil = silhouette;
    out.serial(sil);
    uint32_t groups = 1;
    out.serial(groups);
    out.serialTag(Util::chunkTag("mtbl"));
    out.serialTag(Util::chunkTag("prms"));
    auto st = strips, li = lists;
    auto ix = indices;
    out.serialVector(st);
    out.serialVector(li);
    out.serialVector(ix);
    uint64_t material = 0;
    out.serial(material);
    bool sk = skinned;
    out.serial(sk);
    if (skinned) {
      uint32_t count = 1, bc = boneCount, reserved = 0, wc = weightCount;
      out.serial(count);
      out.serial(bc);
      for (uint32_t k = 0; k < bc; ++k) {
        uint16_t bone = uint16_t(k);
        out.serial(bone);
      }
      out.serial(reserved);
      out.serial(wc);
      for (uint32_t i = 0; i < wc; ++i) {
        float w = 0.5f;
        out.serial(w);
      }
      uint32_t names = 0;
      out.serial(names);
    }
    std::vector<uint8_t> result;
    out.swapBuffer(result);
    return result;
  }
};

TEST_F(Mesh, ReadingRefusesCountsThatDoNotFitTheMesh) {
  struct TCase {
    const char* what;
    void (*breakIt)(TStoredMesh&);
    bool accepted;
  } const kCases[] = {
      {"valid", [](TStoredMesh&) {}, true},
      {"valid skinned, two bones over all four vertices", [](TStoredMesh& m) { m.skinned = true; }, true},
      {"vertex size not the format's", [](TStoredMesh& m) { m.vertexSize = 16; }, false},
      {"format with too many texture sets", [](TStoredMesh& m) { m.format |= Driver3D::texCoordCountFormat(9); },
       false},
      {"vertex count beyond the bytes", [](TStoredMesh& m) { m.vertexCount = 0x20000000; }, false},
      {"index at the vertex count", [](TStoredMesh& m) { m.indices[3] = 4; }, false},
      {"list past the indices",
       [](TStoredMesh& m) {
         m.lists = {{2, 1}};
       },
       false},
      {"strip past the indices",
       [](TStoredMesh& m) {
         m.strips = {{1, 2}};
       },
       false},
      {"strip of no triangles at the end",
       [](TStoredMesh& m) {
         m.strips = {{4, 0}};
       },
       true},
      {"list with overflowing count",
       [](TStoredMesh& m) {
         m.lists = {{0, 0x60000000}};
       },
       false},
      {"silhouette reference without its record", [](TStoredMesh& m) { m.silhouette = 0x1234; }, false},
      {"skin groups past the vertices",
       [](TStoredMesh& m) {
         m.skinned = true;
         m.weightCount = 10;
       },
       false},
      {"skin group of no bones",
       [](TStoredMesh& m) {
         m.skinned = true;
         m.boneCount = 0;
         m.weightCount = 0;
       },
       false},
      {"skin group of five bones",
       [](TStoredMesh& m) {
         m.skinned = true;
         m.boneCount = 5;
         m.weightCount = 5;
       },
       false},
      {"weights not a multiple of the bones",
       [](TStoredMesh& m) {
         m.skinned = true;
         m.weightCount = 7;
       },
       false},
      {"skinned without a position",
       [](TStoredMesh& m) {
         m.skinned = true;
         m.format = Driver3D::kFormatNormal;
       },
       false},
  };
  for (const TCase& c : kCases) {
    TStoredMesh stored;
    c.breakIt(stored);
    CSmartPtr<CMesh> mesh(new CMesh);
    if (c.accepted) {
      EXPECT_NO_THROW(MeshTest::readObject(*mesh, stored.bytes())) << c.what;
    } else {
      EXPECT_THROW(MeshTest::readObject(*mesh, stored.bytes()), std::runtime_error) << c.what;
    }
  }
}

TEST_F(Mesh, BuffersAreMadeOnceAndListsDrawBeforeStrips) {
  CSmartPtr<CMesh> empty(new CMesh);
  empty->setVertices(kFormat, 3, makeVertices(kFormat, 3));
  empty->drawAllGeometry(context, nullptr);
  EXPECT_TRUE(empty->hasDriverBuffer());
  EXPECT_TRUE(driver.indexedDraws().empty());

  CSmartPtr<CMesh> mesh = makeMesh(false);
  mesh->drawAllGeometry(context, nullptr);
  mesh->drawGroupGeometry(context, 1, nullptr);
  EXPECT_EQ(driver.indexedDraws(), (std::vector<std::string>{"list 0,1,0", "strip 3,2,0", "list 0,2,0", "list 0,2,0"}));
  EXPECT_EQ(driver.callsStartingWith("createVertexBuffer").size(), 2u);
  EXPECT_EQ(driver.callsStartingWith("createIndexBuffer").size(), 2u);
  EXPECT_EQ(driver.callsStartingWith("createIndexBuffer")[0], "createIndexBuffer(7,2)");
}

TEST_F(Mesh, ProbeGroupsAndOffsetsComeFromTheMaterials) {
  CSmartPtr<CMesh> mesh = makeMesh(false);
  material(0)->desc.reflection.on = true;
  material(0)->desc.reflection.offset = 2.0f;
  material(0)->desc.refraction.on = true;
  material(0)->desc.refraction.offset = 1.0f;
  material(1)->desc.reflection.on = true;
  material(1)->desc.reflection.offset = 0.5f;
  material(1)->desc.refraction.on = true;
  material(1)->desc.refraction.offset = 3.0f;
  EXPECT_EQ(mesh->getProbeCount(context), 2u);
  EXPECT_EQ(mesh->getProbeGroups(context), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(mesh->getProbeOffset(false, false), 0.0f);
  EXPECT_EQ(mesh->getProbeOffset(true, false), material(0)->desc.getProbeOffset(true, false));
  EXPECT_EQ(mesh->getProbeOffset(false, true), material(1)->desc.getProbeOffset(false, true));
  EXPECT_EQ(mesh->getProbeOffset(true, true),
            std::max(material(0)->desc.getProbeOffset(true, true), material(1)->desc.getProbeOffset(true, true)));
  EXPECT_TRUE(mesh->needsReflection(1, context));
}

// The override material's shader is set up for the first drawn group,
// around alpha-tested groups and where double-sidedness changes; a
// double-sided group is drawn without culling (its back faces get their
// depth too), and the cached shader keeps the culling it was built with.
// Transparent groups are not drawn.
TEST_F(Mesh, UnlitDrawingSetsTheOverrideShaderUpAroundAlphaTestedAndDoubleSidedGroups) {
  struct TCase {
    const char* groups;  // p plain, a alpha-tested, t transparent, d double-sided
    size_t setups;
    const char* culls;  // the cull mode of each draw
  } const kCases[] = {{"ppp", 1, "111"}, {"papp", 3, "1111"}, {"ptp", 1, "11"}, {"aa", 2, "11"},
                      {"", 0, ""},       {"pdp", 3, "121"},   {"dd", 1, "22"},  {"dap", 3, "211"}};
  // Records the cull mode in force at each indexed draw.
  struct CCullTrace : MeshTest::CTraceDriver {
    std::string culls;
    void drawIndexedTriangles(Driver3D::IIndexBuffer* indices, uint32_t first, uint32_t count, uint32_t base) override {
      culls += char('0' + lastStates.cullMode);
      CTraceDriver::drawIndexedTriangles(indices, first, count, base);
    }
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.groups);
    CCullTrace trace;
    context.driver = &trace;
    CSmartPtr<CMesh> mesh(new CMesh);
    mesh->setVertices(Driver3D::kFormatPosition, 3, makeVertices(Driver3D::kFormatPosition, 3));
    std::vector<CSmartPtr<CTestMaterial>> groupMaterials;
    for (const char* g = c.groups; *g; ++g) {
      groupMaterials.emplace_back(new CTestMaterial);
      groupMaterials.back()->desc.alpha_test = *g == 'a';
      groupMaterials.back()->desc.transparent = *g == 't';
      groupMaterials.back()->desc.double_sided = *g == 'd';
      groupMaterials.back()->desc.diffuse = SL::paramNode(new SL::CShaderParamConstant(1, 1, 1, 0.5f));
      mesh->addGroup(groupMaterials.back().get(), makePrimitives({}, {{0, 1}}, {0, 1, 2}));
    }
    CSmartPtr<CTestMaterial> override(new CTestMaterial);
    mesh->drawUnlit(context, nullptr, 0, override.get());
    EXPECT_EQ(trace.setups(), c.setups);
    EXPECT_EQ(trace.culls, c.culls);
    SL::CShader* shader = override->getUnlitPassShader(context, Driver3D::kFormatPosition, 0, nullptr, 128);
    EXPECT_EQ(shader->getRenderStates(false).cullMode, uint32_t(Driver3D::kCullCounterClockwise));
    EXPECT_EQ(shader->getRenderStates(true).cullMode, uint32_t(Driver3D::kCullCounterClockwise));
  }
}

// A custom environment map draws its own pass alone; a pass whose shader
// the material cannot make (no probe texture here) is skipped.
TEST_F(Mesh, ProbePassesDrawTheCustomMapAloneAndSkipPassesWithoutShader) {
  CSmartPtr<CMesh> mesh = makeMesh(false);
  for (auto& m : materials) {
    m->desc.reflection.on = true;
    m->desc.refraction.on = true;
  }
  material(1)->desc.custom_envmap = SL::paramNode(new SL::CShaderParamConstant(0, 1, 0, 1));
  ASSERT_EQ(mesh->getProbeCount(context), 2u);
  mesh->drawProbePasses(context, 1, nullptr, 0, 0.5f);
  EXPECT_EQ(driver.indexedDraws(), (std::vector<std::string>{"list 0,2,0"}));
  EXPECT_EQ(driver.setups(), 1u);
  EXPECT_FLOAT_EQ(context.shadingContext.screenProjectionScale.y, 1.0f / 1.5f);
  driver.calls.clear();
  mesh->drawProbePasses(context, 0, nullptr, 0, 0.0f);
  EXPECT_EQ(driver.setups(), driver.indexedDraws().size() / 2);
}

// Debug lines draw only the vectors the format has: a two-float set 0 is
// no tangent, so tangent and binormal lines draw nothing there.
TEST_F(Mesh, DebugLinesDrawOnlyTheVectorsTheFormatHolds) {
  struct TCase {
    TVertexFormat format;
    size_t normal, tangent, binormal;  // line draws of each kind
  } const kCases[] = {
      {kFormat, 1, 0, 0},
      {Driver3D::kFormatPosition | Driver3D::kFormatNormal | Driver3D::texCoordCountFormat(1) |
           Driver3D::texCoordSetFormat(0, 3),
       1, 1, 1},
      {Driver3D::kFormatPosition, 0, 0, 0},
  };
  for (const TCase& c : kCases) {
    CSmartPtr<CMesh> mesh(new CMesh);
    mesh->setVertices(c.format, 5, makeVertices(c.format, 5));
    const size_t expected[3] = {c.normal, c.tangent, c.binormal};
    for (int kind = 0; kind < 3; ++kind) {
      driver.calls.clear();
      if (kind == 0) mesh->drawNormalLines(context, 1.0f, nullptr);
      if (kind == 1) mesh->drawTangentLines(context, 1.0f, nullptr);
      if (kind == 2) mesh->drawBinormalLines(context, 1.0f, nullptr);
      EXPECT_EQ(driver.callsStartingWith("drawLines").size(), expected[kind]) << std::hex << c.format << " " << kind;
      if (expected[kind]) EXPECT_EQ(driver.callsStartingWith("createVertexBuffer")[0], "createVertexBuffer(0x21,10,2)");
    }
  }
}

}  // namespace
