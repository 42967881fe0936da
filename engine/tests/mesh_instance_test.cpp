// Mesh instances and bones: the skinning path chosen per frame (palette,
// CPU once per frame while casting shadows, bind pose for broken bone
// lists), boxes, the answers of merged instances, the stored form and the
// links to bones that must not outlive either side.
#include <gtest/gtest.h>

#include "engine/bone.h"
#include "engine/engine_classes.h"
#include "engine/mesh_instance.h"
#include "engine/static_batches.h"
#include "mesh_fixtures.h"
#include "test_nodes.h"

namespace {

using Driver3D::TVertexFormat;
using Engine::CBone;
using Engine::CMesh;
using Engine::CMeshInstance;
using Engine::CSkinGroup;
using MeshTest::CTestMaterial;
using MeshTest::makePrimitives;
using MeshTest::makeVertices;
using Util::CAABBox;
using Util::CSmartPtr;
using Util::CVector;

const TVertexFormat kPaletteFormat =
    Driver3D::kFormatPosition | Driver3D::kFormatSkinPalette | Driver3D::kFormatSkinWeights | Driver3D::kFormatNormal;

class MeshInstance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Engine::registerEngineClasses();
    CTestMaterial::registerClass();
  }
  void SetUp() override {
    context.driver = &driver;
    context.dynamicVBPool.reset(Driver3D::IDriver::kUsageDynamicSystem, 1000);
    material = new CTestMaterial;
  }

  // A four-vertex mesh skinned by bones 0 and 1 (two vertices each).
  CSmartPtr<CMesh> makeSkinnedMesh(TVertexFormat format, uint16_t secondBone = 1) {
    CSmartPtr<CMesh> mesh(new CMesh);
    mesh->name = "skin";
    mesh->setVertices(format, 4, makeVertices(format, 4));
    mesh->setBounds(CAABBox(CVector(-1, -1, -1), CVector(1, 1, 1)));
    mesh->addGroup(material.get(), makePrimitives({{0, 2}}, {}, {0, 1, 2, 3}));
    std::vector<CSkinGroup> groups(2);
    groups[0].boneCount = 1;
    groups[0].weights = {1, 1};
    groups[1].boneCount = 2;
    groups[1].bones[1] = secondBone;
    groups[1].weights = {0.5f, 0.5f, 0.25f, 0.75f};
    mesh->setSkin(groups, {"a.", "b."});
    return mesh;
  }

  CBone* addBone(const CVector& at) {
    CBone* bone = scene.add(new CBone);
    bone->localBox = CAABBox(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));
    bone->setLocalMatrix(EngineTest::translation(at.x, at.y, at.z));
    return bone;
  }

  CMeshInstance* addInstance(CMesh* mesh, const std::vector<Engine::CInstance*>& bones) {
    auto* instance = scene.add(static_cast<CMeshInstance*>(mesh->createInstance(&scene)));
    instance->setBones(bones);
    return instance;
  }

  void nextFrame() {
    scene.advanceFrameStamp();
    context.dynamicVBPool.newFrame();
    scene.update();
  }

  MeshTest::CTraceDriver driver;
  Engine::CSceneRenderContext context;
  EngineTest::CTestScene scene;
  CSmartPtr<CTestMaterial> material;
};

TEST_F(MeshInstance, SkinsFromThePaletteUnlessCastingShadowsThenOnTheCpuOncePerFrame) {
  CSmartPtr<CMesh> mesh = makeSkinnedMesh(kPaletteFormat);
  CBone* a = addBone(CVector(1, 0, 0));
  CBone* b = addBone(CVector(0, 2, 0));
  CMeshInstance* instance = addInstance(mesh.get(), {a, b});
  scene.update();

  EXPECT_EQ(instance->useHardwareSkinning(context), 1);
  EXPECT_EQ(instance->getSkinningSource(context), nullptr);
  ASSERT_EQ(context.shadingContext.bones.size(), 2u);
  EXPECT_EQ(context.shadingContext.bones[1].t, CVector(0, 2, 0));

  // A light that uses casters, visible this frame, touching the instance.
  auto* light = scene.add(new EngineTest::CTestLight("light.", 10.0f));
  instance->castShadows = true;
  scene.update();
  light->stampVisible();
  instance->refreshLights(context);
  ASSERT_TRUE(instance->needsShadowCasting(context));
  EXPECT_EQ(instance->useHardwareSkinning(context), 0);

  instance->render(context);
  instance->drawGroup(context, 0, nullptr);
  instance->drawGroupGeometry(context, 0);
  EXPECT_EQ(instance->getSkinStamp(), scene.getFrameStamp());
  // The first vertex moved by bone a alone, into this frame's pooled buffer.
  const Driver3D::CDynamicVB* source = instance->getSkinningSource(context);
  ASSERT_NE(source, nullptr);
  auto* device = static_cast<Driver3DTest::CFakeVertexBuffer*>(source->getBuffer()->getDeviceBuffer());
  ASSERT_NE(device, nullptr);
  const uint8_t* skinned = device->storage.data() + source->getFirstVertex() * mesh->getVertexSize();
  float first[3], original[3];
  std::memcpy(first, skinned, 12);
  std::memcpy(original, mesh->getVertexData().data(), 12);
  EXPECT_FLOAT_EQ(first[0], original[0] + 1.0f);
  EXPECT_FLOAT_EQ(first[1], original[1]);
  ASSERT_EQ(instance->getSkinnedPositions().size(), 4u);
  EXPECT_FLOAT_EQ(instance->getSkinnedPositions()[0].x, original[0] + 1.0f);

  // Skinned again in the next frame.
  const uint64_t frame = instance->getSkinStamp();
  nextFrame();
  light->stampVisible();
  instance->render(context);
  EXPECT_EQ(instance->getSkinStamp(), frame + 1);
}

TEST_F(MeshInstance, CpuSkinningRunsOncePerFrameWhateverTheNumberOfDraws) {
  // A format without palette elements always skins on the CPU.
  CSmartPtr<CMesh> mesh = makeSkinnedMesh(Driver3D::kFormatPosition | Driver3D::kFormatNormal);
  CMeshInstance* instance = addInstance(mesh.get(), {addBone(CVector(1, 0, 0)), addBone(CVector(0, 1, 0))});
  scene.update();
  EXPECT_EQ(instance->getSkinPath(context), CMeshInstance::kSkinCPU);
  Driver3D::CDynamicVB* first = instance->getSkinningSource(context);
  ASSERT_NE(first, nullptr);
  const uint32_t firstVertex = first->getFirstVertex();
  for (int i = 0; i < 3; ++i) instance->render(context);
  // One pool range in the frame: a second skinning would have taken another.
  EXPECT_EQ(context.dynamicVBPool.get(mesh->getVertexFormat(), 1).getFirstVertex(), firstVertex + 4);
}

TEST_F(MeshInstance, BrokenBoneListsDrawTheBindPoseAndLongOnesSkinOnTheCpu) {
  CSmartPtr<CMesh> mesh = makeSkinnedMesh(kPaletteFormat);
  CBone* a = addBone(CVector(1, 0, 0));
  CBone* b = addBone(CVector(0, 1, 0));

  CMeshInstance* shortList = addInstance(mesh.get(), {a});
  CMeshInstance* dead = addInstance(mesh.get(), {a, b});
  std::vector<Engine::CInstance*> many(41, a);
  CMeshInstance* longList = addInstance(mesh.get(), many);
  scene.update();
  EXPECT_EQ(dead->getSkinPath(context), CMeshInstance::kSkinPalette);
  scene.removeInstance(b);
  scene.update();

  for (CMeshInstance* broken : {shortList, dead}) {
    EXPECT_EQ(broken->getSkinPath(context), CMeshInstance::kSkinNone);
    EXPECT_EQ(broken->useHardwareSkinning(context), 0);
    driver.calls.clear();
    broken->render(context);  // the mesh's own vertices
    EXPECT_EQ(driver.callsStartingWith("setVertexBuffer").size(), 1u);
    EXPECT_EQ(broken->getSkinStamp(), ~uint64_t(0));
  }
  EXPECT_EQ(longList->getSkinPath(context), CMeshInstance::kSkinCPU);
  EXPECT_EQ(longList->useHardwareSkinning(context), 0);
}

TEST_F(MeshInstance, BoxesFollowTheMeshOrTheLiveBones) {
  CSmartPtr<CMesh> plain(new CMesh);
  plain->setVertices(Driver3D::kFormatPosition, 1, makeVertices(Driver3D::kFormatPosition, 1));
  plain->setBounds(CAABBox(CVector(-1, -1, -1), CVector(1, 1, 1)));
  CMeshInstance* still = addInstance(plain.get(), {});
  still->setLocalMatrix(EngineTest::translation(5, 0, 0));

  CSmartPtr<CMesh> skinned = makeSkinnedMesh(kPaletteFormat);
  CBone* a = addBone(CVector(3, 0, 0));
  CBone* b = addBone(CVector(0, 3, 0));
  CMeshInstance* bent = addInstance(skinned.get(), {a, b});
  CMeshInstance* boneless = addInstance(skinned.get(), {});
  scene.update();

  EXPECT_EQ(still->getWorldBBox().min, CVector(4, -1, -1));
  EXPECT_EQ(bent->getWorldBBox().min, CVector(-0.5f, -0.5f, -0.5f));
  EXPECT_EQ(bent->getWorldBBox().max, CVector(3.5f, 3.5f, 0.5f));
  EXPECT_EQ(boneless->getWorldBBox().min, CVector(0, 0, 0));
  EXPECT_EQ(boneless->getWorldBBox().max, CVector(0, 0, 0));
  // A bone that moves makes the box stale.
  a->setLocalMatrix(EngineTest::translation(-3, 0, 0));
  scene.update();
  EXPECT_EQ(bent->getWorldBBox().min, CVector(-3.5f, -0.5f, -0.5f));
}

TEST_F(MeshInstance, MergedInstancesAnswerFromTheirBatchRanges) {
  CSmartPtr<CMesh> mesh = makeSkinnedMesh(kPaletteFormat);
  material->desc.reflection.on = true;
  CMeshInstance* merged = addInstance(mesh.get(), {});
  merged->mode = Engine::CInstance::ModeMerged;
  merged->mergedBounds = CAABBox(CVector(1, 2, 3), CVector(4, 5, 6));
  merged->setBBoxDirty();
  EXPECT_EQ(merged->getWorldBBox().max, CVector(4, 5, 6));
  EXPECT_FALSE(merged->isSkinned());
  EXPECT_EQ(merged->getGeometryVertexFormat(), 0);
  EXPECT_EQ(merged->getProbeCount(context), 0u);
  EXPECT_EQ(merged->getProbe(0, context), nullptr);
  EXPECT_FALSE(merged->needsReflection(0, context));
  EXPECT_EQ(merged->getProbeOffset(context, true, true), 0.0f);
  EXPECT_FALSE(merged->isLightable(context));
  merged->batchRanges[0].push_back({0, 0});
  EXPECT_TRUE(merged->isLightable(context));
  driver.calls.clear();
  merged->drawWithProbe(context, 0, 0.0f);
  merged->drawDebug(context);
  merged->drawNormalLines(context, 1.0f);
  merged->drawBinormalLines(context, 1.0f);
  EXPECT_TRUE(driver.calls.empty());
}

TEST_F(MeshInstance, StaticRangesOfALightAreSubmittedOnlyWhileItDrawsStencilShadows) {
  Engine::CStaticBatches batches;
  for (uint32_t row : {0u, 1u, 4u}) {
    Engine::CStaticBatches::CPart& part = batches.addPart(row);
    part.ranges.resize(2);
    part.ranges[0].indices = {0, 1, 2};
    part.ranges[1].indices = {0, 1, 2, 2, 1, 0};
  }
  CSmartPtr<CMesh> mesh = makeSkinnedMesh(kPaletteFormat);
  CMeshInstance* merged = addInstance(mesh.get(), {});
  merged->mode = Engine::CInstance::ModeMerged;
  merged->batchRanges[0] = {{0, 1}};
  merged->batchRanges[4] = {{0, 0}};
  auto* light = scene.add(new EngineTest::CTestLight("light."));
  merged->lightBatchRanges.resize(1);
  merged->lightBatchRanges[0].ranges = {{0, 1}, {0, 0}};
  merged->lightBatchRanges[0].light = light;
  std::string why;
  EXPECT_TRUE(merged->checkBatchRanges(batches, why)) << why;

  for (bool stencil : {false, true}) {
    Engine::CStaticBatchRanges lists;
    batches.reserveRanges(lists);
    light->stencilShadowed = stencil;
    EXPECT_TRUE(merged->addStaticBatchRanges(context, batches, lists));
    EXPECT_EQ(lists.rows[0][0].total, 6u);
    EXPECT_EQ(lists.rows[4][0].total, 3u);
    EXPECT_EQ(lists.rows[1][0].total, stencil ? 9u : 0u);
    EXPECT_EQ(lists.rows[1][0].positions, stencil ? (std::vector<uint32_t>{1, 0}) : std::vector<uint32_t>{});
  }
  merged->batchRanges[4] = {{0, 2}};
  EXPECT_FALSE(merged->checkBatchRanges(batches, why));
  EXPECT_NE(why.find("row 4"), std::string::npos) << why;
}

TEST_F(MeshInstance, StoredFormKeepsRowsAndRefusesSilhouettes) {
  CSmartPtr<CMesh> mesh = makeSkinnedMesh(kPaletteFormat);
  CMeshInstance source(mesh.get());
  source.setName("piece.");
  source.batchRanges[2] = {{3, 4}, {5, 6}};
  source.mergedBounds = CAABBox(CVector(-1, -2, -3), CVector(1, 2, 3));
  const std::vector<uint8_t> bytes = MeshTest::writeObject(source);

  CMeshInstance read;
  read.batchRanges[0] = {{}};  // the (-1, -1) default entry
  MeshTest::readObject(read, bytes);
  EXPECT_TRUE(read.batchRanges[0].empty());
  EXPECT_EQ(read.batchRanges[2].size(), 2u);
  EXPECT_EQ(read.batchRanges[2][1].range, 6u);
  EXPECT_EQ(read.mergedBounds.min, CVector(-1, -2, -3));
  EXPECT_EQ(MeshTest::writeObject(read), bytes);

  // Five empty rows, then a silhouette id without its record.
  std::vector<uint8_t> withSilhouette = MeshTest::writeObject(*std::make_unique<CMeshInstance>());
  withSilhouette[withSilhouette.size() - 24 - 8] = 1;
  CMeshInstance refused;
  EXPECT_THROW(MeshTest::readObject(refused, withSilhouette), std::runtime_error);
}

// Whichever side dies first, neither keeps a pointer to the other: bone
// links made in memory and dependant sets read from a file alike.
TEST_F(MeshInstance, DeadInstancesLeaveNoPointerInTheirBonesDependants) {
  CSmartPtr<CMesh> mesh = makeSkinnedMesh(kPaletteFormat);
  CBone* a = addBone(CVector(0, 0, 0));
  CBone* b = addBone(CVector(0, 0, 0));
  CMeshInstance* instance = addInstance(mesh.get(), {a, b});
  ASSERT_EQ(a->getDependants().count(instance), 1u);

  // b's relations, read from a file, list the instance again (and a).
  {
    Util::CMemoryStream out(true);
    b->serialRelations(out);
    std::vector<uint8_t> bytes;
    out.swapBuffer(bytes);
    Util::CMemoryStream in(false);
    bool inserted;
    in.lookupObjectId(Util::IMStream::objectId(static_cast<Engine::CInstance*>(instance)), inserted)
        .set(static_cast<Engine::CInstance*>(instance));
    in.swapBuffer(bytes);
    b->serialRelations(in);
  }
  ASSERT_EQ(b->getDependants().count(instance), 1u);
  scene.removeInstance(instance);
  EXPECT_TRUE(a->getDependants().empty());
  EXPECT_TRUE(b->getDependants().empty());

  CMeshInstance* second = addInstance(mesh.get(), {a});
  scene.removeInstance(a);
  EXPECT_EQ(second->getBones()[0].get(), nullptr);
  scene.removeInstance(second);  // no bone left to touch
}

}  // namespace
