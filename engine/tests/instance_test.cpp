/*
 * Checks how instances behave as a tree inside a scene: world matrices built along the parent
 * chain, the dirty list that defers this work, name lookup, animation bindings, active times and
 * frame stamps. Setting a local matrix puts the instance and its subtree on the dirty list; the
 * scene's update then rebuilds the world matrices and empties the list. Many checks therefore come
 * in pairs, one before the update that still sees old values and one after it. The fixture's tree
 * uses translations along different axes, so each coordinate of a world position tells which
 * ancestor supplied it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/light.h"
#include "test_nodes.h"

namespace {

using namespace EngineTest;
using Engine::CInstance;

// Counts the notifications, so that a test can tell a change that was reported once from one that
// was not reported at all.
class CCountingObserver : public Engine::ITransformableObserver {
 public:
  void changed(Engine::CTransformable*) override { ++changes; }
  void destroyed(Engine::CTransformable*) override { ++destructions; }
  int changes = 0, destructions = 0;
};

// Builds root > child > grandchild, with other standing alone, and updates once so that tests
// start with an empty dirty list. The raw pointers refer to instances added to the scene.
struct HierarchyTest : ::testing::Test {
  HierarchyTest() {
    root = scene.add(new CBoxInstance("root."));
    child = scene.add(new CBoxInstance("child."));
    grandchild = scene.add(new CBoxInstance("grandchild."));
    other = scene.add(new CBoxInstance("other."));
    root->addChild(child);
    child->addChild(grandchild);
    root->setLocalMatrix(translation(1, 0, 0));
    child->setLocalMatrix(translation(0, 2, 0));
    grandchild->setLocalMatrix(translation(0, 0, 3));
    scene.update();
  }
  std::vector<CInstance*> dirty() const { return scene.getDirtyList(); }

  CTestScene scene;
  CBoxInstance *root, *child, *grandchild, *other;
};

TEST_F(HierarchyTest, WorldMatricesFollowTheChainAndAChangeMarksExactlyItsSubtree) {
  EXPECT_EQ(grandchild->getWorldMatrix().t, CVector(1, 2, 3));
  EXPECT_EQ(child->getWorldMatrix().t, CVector(1, 2, 0));
  EXPECT_TRUE(dirty().empty());

  child->setLocalMatrix(translation(0, 5, 0));
  // Marking goes down the tree, never up or sideways: a parent's world matrix does not depend on
  // its children.
  EXPECT_EQ(dirty(), (std::vector<CInstance*>{child, grandchild}));
  EXPECT_FALSE(root->isInDirtyList());
  EXPECT_FALSE(other->isInDirtyList());
  EXPECT_TRUE(child->moved);
  // The grandchild's box is stale too, although its own local matrix was not touched.
  EXPECT_FALSE(grandchild->isBBoxDirty() == false);
  scene.update();
  EXPECT_EQ(grandchild->getWorldMatrix().t, CVector(1, 5, 3));
  // The box reaches 1 to each side of the world position (1, 5, 3).
  EXPECT_EQ(grandchild->getWorldBBox(), CAABBox(CVector(0, 4, 2), CVector(2, 6, 4)));

  // The same matrix again: nothing marked, nobody told.
  CCountingObserver observer;
  child->addObserver(&observer);
  // Lowered by hand, since the first change raised it; otherwise the check below could not tell
  // whether the repeated matrix raised it again.
  child->moved = false;
  child->setLocalMatrix(translation(0, 5, 0));
  EXPECT_TRUE(dirty().empty());
  EXPECT_FALSE(child->moved);
  EXPECT_EQ(observer.changes, 0);
  child->setLocalMatrix(translation(0, 6, 0));
  EXPECT_EQ(observer.changes, 1);
  // The observer is local to this test while the child lives on in the fixture, so it is taken off
  // while both exist.
  child->removeObserver(&observer);
}

TEST_F(HierarchyTest, AChildListedBeforeItsParentIsBuiltFromTheParentsNewMatrix) {
  grandchild->setLocalMatrix(translation(0, 0, 4));  // listed first
  root->setLocalMatrix(translation(10, 0, 0));
  // The list keeps the order of marking, so the update cannot simply build world matrices in list
  // order: the grandchild needs the new matrices of root and child first, giving (10, 0, 0) + (0,
  // 2, 0) + (0, 0, 4).
  EXPECT_EQ(dirty().front(), grandchild);
  scene.update();
  EXPECT_EQ(grandchild->getWorldMatrix().t, CVector(10, 2, 4));
  EXPECT_EQ(child->getWorldMatrix().t, CVector(10, 2, 0));
}

TEST_F(HierarchyTest, ReparentingRemovingAndLookup) {
  other->setLocalMatrix(translation(0, 0, -7));
  scene.update();
  // addChild of an instance that has a parent moves it.
  other->addChild(grandchild);
  EXPECT_TRUE(child->getChildren().empty());
  EXPECT_EQ(grandchild->getParent(), other);
  // Moving dirties the moved instance, not its old or new parent.
  EXPECT_EQ(dirty(), (std::vector<CInstance*>{grandchild}));
  scene.update();
  // The local matrix survives the move: 3 below the new parent at -7 gives -4.
  EXPECT_EQ(grandchild->getWorldMatrix().t, CVector(0, 0, -4));

  root->removeChild(child);
  EXPECT_EQ(child->getParent(), nullptr);
  scene.update();
  // Without a parent the world matrix is the local one, so root's x offset of 1 is gone.
  EXPECT_EQ(child->getWorldMatrix().t, CVector(0, 2, 0));

  EXPECT_EQ(other->findDescendant("grandchild."), grandchild);
  // The search includes the instance it starts from.
  EXPECT_EQ(other->findDescendant("other."), other);
  EXPECT_EQ(root->findDescendant("grandchild."), nullptr);

  // Removing an instance removes its subtree from the scene and the layouts.
  scene.removeInstance(other);
  std::vector<CInstance*> found;
  scene.findInstances("grandchild.", found);
  EXPECT_TRUE(found.empty());
  // Four instances less other and the grandchild now below it.
  EXPECT_EQ(scene.getInstances().size(), 2u);
  auto* layout = static_cast<Engine::CLinearLayout*>(scene.getLayout());
  EXPECT_EQ(layout->getInstances(), (std::vector<CInstance*>{root, child}));
}

TEST_F(HierarchyTest, BreadthFirstSearchFindsTheShallowestOfTwoEqualNames) {
  CBoxInstance* deep = scene.add(new CBoxInstance("twin."));
  CBoxInstance* shallow = scene.add(new CBoxInstance("twin."));
  grandchild->addChild(deep);
  root->addChild(shallow);
  // The deep twin sits three levels down through child, which was added before the shallow one; a
  // depth-first search would meet the deep one first.
  EXPECT_EQ(root->findDescendant("twin."), shallow);
}

TEST_F(HierarchyTest, RenamingReindexesInTheSceneOnly) {
  std::vector<CInstance*> found;
  child->setName("renamed.");
  scene.findInstances("child.", found);
  EXPECT_TRUE(found.empty());
  scene.findInstances("renamed.", found);
  EXPECT_EQ(found, (std::vector<CInstance*>{child}));
  child->setName("");
  // The vector still holds child from the search before, yet ends with it once: a search replaces
  // the contents instead of adding to them.
  scene.findInstances("", found);
  EXPECT_EQ(found, (std::vector<CInstance*>{child}));

  CBoxInstance loose("loose.");
  // Outside a scene the new name is not taken.
  loose.setName("other name");
  EXPECT_EQ(loose.getName(), "loose.");
  loose.markDirty();  // no scene: nothing happens
  EXPECT_FALSE(loose.isInDirtyList());
}

TEST_F(HierarchyTest, DerivedMatricesAreCachedUntilTheWorldMatrixChanges) {
  Util::CMatrix3 scale;
  scale.setScale(CVector(2, 4, 8));
  grandchild->setPivotMatrix(CMatrix34(scale, CVector(1, 1, 1)));
  // The pivot is applied inside the world matrix: (1, 2, 3) + (1, 1, 1). Normals take the inverse
  // scale, so z gets 1 / 8 = 0.125.
  EXPECT_EQ(grandchild->getPivotWorldMatrix().t, CVector(2, 3, 4));
  EXPECT_EQ(grandchild->getPivotNormalMatrix()(2, 2), 0.125f);
  EXPECT_EQ(grandchild->getInverseWorldMatrix().t, CVector(-1, -2, -3));
  root->setLocalMatrix(translation(0, 0, 0));
  // The cached inverse follows the world matrix, not the local ones, and so stays as it was until
  // the update.
  EXPECT_EQ(grandchild->getInverseWorldMatrix().t, CVector(-1, -2, -3));  // not yet updated
  scene.update();
  EXPECT_EQ(grandchild->getInverseWorldMatrix().t, CVector(0, -2, -3));
  EXPECT_EQ(grandchild->getPivotWorldMatrix().t, CVector(1, 3, 4));
}

TEST_F(HierarchyTest, DependantsBoxesGoStaleWithTheirBone) {
  // Asking for the world box brings it up to date and clears the stale mark, so the later mark can
  // come from root alone.
  other->getWorldBBox();
  EXPECT_FALSE(other->isBBoxDirty());
  root->addDependant(other);
  root->setLocalMatrix(translation(3, 0, 0));
  // Other is no descendant of root, so the change itself does not reach it; the mark is set during
  // the update, when root's world matrix is rebuilt.
  EXPECT_FALSE(other->isBBoxDirty());
  scene.update();
  EXPECT_TRUE(other->isBBoxDirty());
  root->removeDependant(other);
  EXPECT_TRUE(root->getDependants().empty());
}

TEST_F(HierarchyTest, AnimationBindingsAndTheirMatrix) {
  EXPECT_FALSE(grandchild->isAnimatedInHierarchy());
  child->enableAnimation(true);
  // The question looks up the parent chain: the grandchild counts through child, while root above
  // it does not.
  EXPECT_TRUE(grandchild->isAnimatedInHierarchy());
  EXPECT_FALSE(root->isAnimatedInHierarchy());
  auto* binding = static_cast<Engine::CTransformable::CAnimTransform*>(child->getAnimation());
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->getParamName(0), "Pos");
  EXPECT_EQ(binding->getAnimed(0), &binding->pos);
  EXPECT_EQ(binding->getParamName(3), "ScaleQuat");
  EXPECT_EQ(binding->getAnimed(3), &binding->scaleQuat);
  // Parameters run from 0 to 3; an index past the last gives null.
  EXPECT_EQ(binding->getAnimed(4), nullptr);
  // Scale 2 along the axes of a quarter turn about z, no rotation: the x and
  // y scales exchange.
  const float h = std::sqrt(0.5f);
  binding->scale.value = CVector(2, 1, 1);
  binding->scaleQuat.value = Util::CQuat(h, 0, 0, h);
  binding->pos.value = CVector(4, 5, 6);
  binding->apply();
  const CMatrix34& local = child->getLocalMatrix();
  // With R the quarter turn, R diag(2, 1, 1) R^T = diag(1, 2, 1). The tolerance covers the
  // rounding of sqrt(0.5).
  EXPECT_NEAR(local.m(0, 0), 1.0f, 1e-6f);
  EXPECT_NEAR(local.m(1, 1), 2.0f, 1e-6f);
  EXPECT_NEAR(local.m(0, 1), 0.0f, 1e-6f);
  EXPECT_EQ(local.t, CVector(4, 5, 6));
  // Applying the binding marks the instance as setting its local matrix does.
  EXPECT_TRUE(child->isInDirtyList());
  child->enableAnimation(false);
  EXPECT_EQ(child->getAnimation(), nullptr);
}

TEST(InstanceTest, ObserversHearTheEnd) {
  CCountingObserver observer;
  {
    CBoxInstance instance;
    instance.addObserver(&observer);
    // Declared after the instance, the watcher is destroyed before it; the observer, declared
    // outside the block, outlives both and hears the destruction.
    Util::CObsPtr<CBoxInstance> watcher(&instance);
    EXPECT_EQ(watcher.get(), &instance);
  }
  EXPECT_EQ(observer.destructions, 1);
}

TEST(InstanceTest, TimeRangesIncludeTheirBoundsWhicheverWayRound) {
  CTestScene scene;
  CBoxInstance* instance = scene.add(new CBoxInstance);
  struct TCase {
    float time;
    bool active;
  };
  // With no ranges set, an instance is active at any of these times, negative ones included.
  const TCase always[] = {{-1.0f, true}, {0.0f, true}, {1e9f, true}};
  for (const TCase& c : always) {
    scene.setTime(c.time);
    EXPECT_TRUE(instance->isActiveAtSceneTime()) << c.time;
  }
  instance->getTimeRanges() = {{2.0f, 5.0f}, {8.0f, 6.0f}};
  // The range {8, 6} works as 6..8. Time -1 counts as active although no range holds it, while -2
  // does not.
  const TCase cases[] = {{2.0f, true},  {5.0f, true},  {7.0f, true},  {8.0f, true},  {6.0f, true},
                         {5.5f, false}, {9.0f, false}, {1.9f, false}, {-1.0f, true}, {-2.0f, false}};
  for (const TCase& c : cases) {
    scene.setTime(c.time);
    EXPECT_EQ(instance->isActiveAtSceneTime(), c.active) << c.time;
  }
}

TEST(InstanceTest, FrameStampsCompareWithTheScenesStamp) {
  CTestScene scene;
  CBoxInstance* instance = scene.add(new CBoxInstance);
  EXPECT_FALSE(instance->isVisibleThisFrame());
  instance->stampVisible();
  instance->stampLit();
  EXPECT_TRUE(instance->isVisibleThisFrame());
  EXPECT_TRUE(instance->isLitStampCurrent());
  EXPECT_FALSE(instance->isBaseStampCurrent());
  // Moving the scene's stamp on makes the old stamps stale without visiting the instances.
  scene.advanceFrameStamp();
  EXPECT_FALSE(instance->isVisibleThisFrame());
  EXPECT_FALSE(instance->isLitStampCurrent());
}

}  // namespace

// A tree has no cycles: a scene file that names an instance as the child of
// itself or of its own descendant is refused instead of looping for ever.
TEST(HierarchyCycleTest, AnInstanceNeverBecomesItsOwnAncestor) {
  EngineTest::CBoxInstance a("a."), b("b."), c("c.");
  EXPECT_TRUE(a.addChild(&b));
  EXPECT_TRUE(b.addChild(&c));
  // Here a is the grandparent of c, so the check has to climb the whole parent chain, not just
  // look at the direct parent.
  EXPECT_FALSE(c.addChild(&a));
  EXPECT_FALSE(b.addChild(&a));
  EXPECT_FALSE(a.addChild(&a));
  // The refused calls leave the links untouched: a is still the top and c still hangs below b.
  EXPECT_EQ(a.getParent(), nullptr);
  EXPECT_EQ(c.getChildren().size(), 0u);
  EXPECT_EQ(b.getChildren(), (std::vector<Engine::CInstance*>{&c}));
  // Moving a subtree elsewhere in the same tree is still fine.
  EXPECT_TRUE(a.addChild(&c));
  EXPECT_EQ(c.getParent(), &a);
  // Unlinked before the locals go out of scope, which happens in the order c, b, a.
  a.removeChild(&c);
  a.removeChild(&b);
}
