#include <gtest/gtest.h>

#include <algorithm>

#include "test_nodes.h"

namespace {

using namespace EngineTest;
using Engine::CInstance;
using Engine::CLight;
using Engine::CLightInfo;

std::vector<CLight*> lightsOf(const CInstance* instance) {
  std::vector<CLight*> lights;
  for (CLightInfo* link = instance->getLightLinks(); link; link = link->getNextOfFirst())
    lights.push_back(link->getLight());
  std::sort(lights.begin(), lights.end());
  return lights;
}

std::vector<CInstance*> instancesOf(const CLight* light) {
  std::vector<CInstance*> instances;
  for (CLightInfo* link = light->getLinks(); link; link = link->getNextOfSecond())
    instances.push_back(link->getInstance());
  std::sort(instances.begin(), instances.end());
  return instances;
}

template <class T>
std::vector<T> sorted(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v;
}

struct LightLinkTest : ::testing::Test {
  LightLinkTest() {
    near = scene.add(new CTestLight("near.", 1.0f));
    far = scene.add(new CTestLight("far.", 1.0f));
    near->setLocalMatrix(translation(2, 0, 0));
    far->setLocalMatrix(translation(10, 0, 0));
    a = scene.add(new CBoxInstance("a."));
    b = scene.add(new CBoxInstance("b."));
    b->setLocalMatrix(translation(3, 0, 0));
    scene.update();
    near->linksChanged = far->linksChanged = false;
  }

  CTestScene scene;
  Engine::CSceneRenderContext context;
  CTestLight *near, *far;
  CBoxInstance *a, *b;
};

TEST_F(LightLinkTest, LightsGoToTheLightLayoutAndLinkBothWays) {
  auto* lightLayout = static_cast<Engine::CLinearLayout*>(scene.getLightLayout());
  EXPECT_EQ(lightLayout->getInstances(), (std::vector<CInstance*>{near, far}));
  a->refreshLights(context);
  b->refreshLights(context);
  EXPECT_EQ(lightsOf(a), (std::vector<CLight*>{near}));  // a's box [-1, 1] touches [1, 3]
  EXPECT_EQ(lightsOf(b), (std::vector<CLight*>{near}));
  EXPECT_EQ(instancesOf(near), sorted(std::vector<CInstance*>{a, b}));
  EXPECT_TRUE(instancesOf(far).empty());
  EXPECT_TRUE(near->linksChanged);
  EXPECT_FALSE(far->linksChanged);
  EXPECT_FALSE(a->moved);
  EXPECT_FALSE(near->refreshMark || near->refreshTouched);

  // Moving a to the far light: one link goes, one comes, on both sides.
  near->linksChanged = false;
  a->setLocalMatrix(translation(9, 0, 0));
  scene.update();
  a->refreshLights(context);
  EXPECT_EQ(lightsOf(a), (std::vector<CLight*>{far}));
  EXPECT_EQ(instancesOf(near), (std::vector<CInstance*>{b}));
  EXPECT_EQ(instancesOf(far), (std::vector<CInstance*>{a}));
  EXPECT_TRUE(near->linksChanged && far->linksChanged);

  // A refresh that changes nothing keeps the links and clears their flags.
  far->linksChanged = false;
  CLightInfo* link = a->getLightLinks();
  link->silhouetteValid = link->lightPositionValid = true;
  a->refreshLights(context);
  EXPECT_EQ(a->getLightLinks(), link);
  EXPECT_FALSE(link->silhouetteValid || link->lightPositionValid);
  EXPECT_FALSE(far->linksChanged);
}

TEST_F(LightLinkTest, TheLightsOwnBoxTestTheInstanceAndTimeRangesDecide) {
  near->refuseAll = true;
  a->refreshLights(context);
  EXPECT_TRUE(lightsOf(a).empty());
  near->refuseAll = false;
  b->lightable = false;
  b->refreshLights(context);
  EXPECT_TRUE(lightsOf(b).empty());
  EXPECT_TRUE(b->moved);  // not lightable: the flag stays set
  // A light outside its time ranges is not collected.
  near->getTimeRanges() = {{100.0f, 200.0f}};
  scene.setTime(50.0f);
  b->lightable = true;
  b->refreshLights(context);
  EXPECT_TRUE(lightsOf(b).empty());
  scene.setTime(150.0f);
  b->moved = true;
  b->refreshLights(context);
  EXPECT_EQ(lightsOf(b), (std::vector<CLight*>{near}));
}

TEST_F(LightLinkTest, LinksEndWithEitherSide) {
  a->refreshLights(context);
  b->refreshLights(context);
  // Deleting a light empties the instances' lists of it.
  scene.removeInstance(near);
  EXPECT_TRUE(lightsOf(a).empty());
  EXPECT_TRUE(lightsOf(b).empty());

  CTestLight* other = scene.add(new CTestLight("other.", 5.0f));
  scene.update();
  a->moved = b->moved = true;
  a->refreshLights(context);
  b->refreshLights(context);
  EXPECT_EQ(instancesOf(other), sorted(std::vector<CInstance*>{a, b}));
  // Deleting an instance takes its link off the light, which learns it.
  other->linksChanged = false;
  scene.removeInstance(a);
  EXPECT_EQ(instancesOf(other), (std::vector<CInstance*>{b}));
  EXPECT_TRUE(other->linksChanged);
  // unlinkAllLights: both lists lose the links.
  b->unlinkAllLights();
  EXPECT_TRUE(instancesOf(other).empty());
  EXPECT_EQ(b->getLightLinks(), nullptr);
}

TEST_F(LightLinkTest, ShadowCastingNeedsACastingFlagAndAVisibleLightThatUsesCasters) {
  a->refreshLights(context);
  EXPECT_FALSE(a->needsShadowCasting(context));  // castShadows off
  a->castShadows = true;
  EXPECT_FALSE(a->needsShadowCasting(context));  // light not visible this frame
  near->stampVisible();
  EXPECT_TRUE(a->needsShadowCasting(context));
  near->casters = false;
  EXPECT_FALSE(a->needsShadowCasting(context));
  near->casters = true;
  scene.advanceFrameStamp();
  EXPECT_FALSE(a->needsShadowCasting(context));

  CLightInfo* link = a->getLightLinks();
  link->silhouetteValid = link->lightPositionValid = true;
  a->clearLightFlags();
  EXPECT_FALSE(link->silhouetteValid || link->lightPositionValid);
}

}  // namespace
