#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/engine_classes.h"
#include "engine/light_params.h"
#include "engine/model.h"
#include "sl/shading_context.h"
#include "test_nodes.h"

namespace {

using namespace EngineTest;
using Engine::CModelBank;
using Engine::IModel;
using Util::CSmartPtr;

// A model that records its preparation and its end.
class CTestModel : public IModel {
 public:
  // Keeps a reference to the log, which must outlive the model. The tests declare the log before
  // the bank so that models dying with the bank can still write to it.
  CTestModel(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
  ~CTestModel() override { m_log.push_back("dead " + m_name); }
  const std::string& getRscKey() const override { return m_name; }
  // The scene is ignored and may be null. Passing this to the instance is what gives the instance
  // its reference to the model.
  Engine::CInstance* createInstance(Engine::CSceneNodes* scene) override {
    return new CBoxInstance("", CAABBox(), this);
  }
  void prepare(Engine::CSceneRenderContext&) override { m_log.push_back("prepare " + m_name); }

 private:
  std::string m_name;
  std::vector<std::string>& m_log;
};

TEST(ModelBankTest, InstancesShareTheirModelAndTheBankKeepsOrDropsItWhenUnused) {
  std::vector<std::string> log;
  CSmartPtr<CModelBank> bank(new CModelBank);
  EXPECT_EQ(bank->getBudget(), 0u);
  CTestModel* mesh = new CTestModel("mesh", log);
  CTestModel* flare = new CTestModel("flare", log);
  bank->addRsc(mesh);
  bank->addRsc(flare);
  std::unique_ptr<Engine::CInstance> a(mesh->createInstance(nullptr));
  std::unique_ptr<Engine::CInstance> b(mesh->createInstance(nullptr));
  EXPECT_EQ(a->getModel(), mesh);
  // Drops to 1 when both instances are gone; that the bank holds the only reference left is what
  // makes a model unused.
  EXPECT_EQ(mesh->getRefCount(), 3);  // the bank and two instances
  EXPECT_EQ(bank->findRsc("mesh"), mesh);

  // flare was never used: the bank's reference is its only one, and with a
  // budget of 0 the first unused report drops it.
  { std::unique_ptr<Engine::CInstance> c(flare->createInstance(nullptr)); }
  EXPECT_EQ(log, (std::vector<std::string>{"dead flare"}));
  EXPECT_FALSE(bank->isLive("flare"));

  // With a budget, an unused model is cached and comes back live when used.
  bank->setBudget(0x7FFFFFFF);
  // The second instance still holds the model, so it stays live after the first one goes.
  a.reset();
  EXPECT_TRUE(bank->isLive("mesh"));
  b.reset();
  EXPECT_TRUE(bank->isCached("mesh"));
  EXPECT_EQ(bank->getCachedSize(), 1u);
  // A cached model is still found by name, and the reference taken by a new instance makes it live
  // again without rebuilding it.
  b.reset(bank->findRsc("mesh")->createInstance(nullptr));
  EXPECT_TRUE(bank->isLive("mesh"));
  b.reset();
  // Lowering the budget evicts it.
  bank->setBudget(0);
  // The eviction happens inside setBudget itself; no further release is needed to trigger it.
  EXPECT_EQ(log.back(), "dead mesh");
}

TEST(ModelBankTest, PrepareAllWalksTheLiveModelsInNameOrder) {
  std::vector<std::string> log;
  CSmartPtr<CModelBank> bank(new CModelBank);
  // Needed for the cached case: with a budget of 0, releasing "cloud" would destroy it and add
  // "dead cloud" to the log compared below.
  bank->setBudget(10);
  std::vector<CSmartPtr<IModel>> held;
  for (const char* name : {"rock", "bridge", "water", "cloud"}) {
    held.emplace_back(new CTestModel(name, log));
    bank->addRsc(held.back().get());
  }
  held.pop_back();  // "cloud" is cached, not live
  Engine::CSceneRenderContext context;
  bank->prepareAll(context);
  // The order is alphabetical although "rock" was added first.
  EXPECT_EQ(log, (std::vector<std::string>{"prepare bridge", "prepare rock", "prepare water"}));
  // An instance prepares through its model; one without a model does nothing.
  log.clear();
  std::unique_ptr<Engine::CInstance> instance(held[0]->createInstance(nullptr));
  instance->prepare(context);
  CBoxInstance().prepare(context);
  EXPECT_EQ(log, (std::vector<std::string>{"prepare rock"}));
}

TEST(EngineClassesTest, RegistersTheBuiltClassesOnceInOrder) {
  // The engine's classes in their registration order, then those of stored
  // shade trees.
  std::vector<std::string> names;
  for (const Engine::TEngineClass& entry : Engine::getEngineClasses()) names.push_back(entry.name);
  const std::vector<std::string> engineClasses = {"CMesh",
                                                  "CPlanarProbe",
                                                  "CCubicProbe",
                                                  "CMeshInstance",
                                                  "CCubicProbeInstance",
                                                  "CPlanarProbeInstance",
                                                  "CLightMaterialLua",
                                                  "CLuaMaterial",
                                                  "CMaterial",
                                                  "CNullMaterial",
                                                  "CLightMaterial",
                                                  "COmniLight",
                                                  "CLensFlare",
                                                  "CVolumeFogLight",
                                                  "CMetaballSystem",
                                                  "CMetaballSystemAuto",
                                                  "CMetaball",
                                                  "CCamera",
                                                  "CBone"};
  // Guards the range below, which would run past the end if the table were shorter than the
  // expected list.
  ASSERT_GT(names.size(), engineClasses.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + engineClasses.size()), engineClasses);
  // Each name once, and each creator makes an object of its row's name.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const Engine::TEngineClass& entry : Engine::getEngineClasses()) {
    std::unique_ptr<Util::IStreamable> object(entry.create());
    ASSERT_TRUE(object) << entry.name;
    if (auto* counted = dynamic_cast<Util::CRefCounter*>(object.get())) {
      Util::CSmartPtr<Util::CRefCounter> held(counted);  // counted objects die by their count
      // The counted pointer has taken its reference by now, so the unique pointer must let go or
      // the object would be deleted twice. From here on only the counted pointer may be used.
      object.release();
      EXPECT_EQ(dynamic_cast<Util::IStreamable*>(counted)->getClassName(), entry.name);
    } else {
      EXPECT_EQ(object->getClassName(), entry.name);
    }
  }
  Engine::registerEngineClasses();
  // Puts in a creator that returns null as a marker: if the next registration ran again, it would
  // overwrite the marker and a camera would be created.
  Util::registerClass("CCamera", []() -> Util::IStreamable* { return nullptr; });
  Engine::registerEngineClasses();  // once per process: the replacement stays
  EXPECT_EQ(Util::createClassInstance("CCamera"), nullptr);
  // Restores the real creator, because the registry outlives this test and others may create a
  // camera by name.
  for (const Engine::TEngineClass& entry : Engine::getEngineClasses())
    if (std::string(entry.name) == "CCamera") Util::registerClass("CCamera", entry.create);
  std::unique_ptr<Util::IStreamable> camera(Util::createClassInstance("CCamera"));
  ASSERT_NE(dynamic_cast<Engine::CCamera*>(camera.get()), nullptr);
  EXPECT_EQ(camera->getClassName(), "CCamera");
}

TEST(EngineClassesTest, TheBiasedProjectionHasOneRowItsNameIdentifierAndClone) {
  const Engine::TEngineClass* row = nullptr;
  int rows = 0;
  for (const Engine::TEngineClass& entry : Engine::getEngineClasses())
    if (std::string(entry.name) == "CShaderParamBiasedProjection") row = &entry, ++rows;
  // Also guards the pointer used next, which stays null if no row matched.
  ASSERT_EQ(rows, 1);
  Util::CSmartPtr<SL::CShaderParam> param(dynamic_cast<SL::CShaderParam*>(row->create()));
  ASSERT_TRUE(param);
  EXPECT_EQ(param->getNumRows(), 1u);
  EXPECT_EQ(param->getArraySize(), 1u);
  EXPECT_TRUE(SL::equalTypeIds(param->getTypeId(), SL::TTypeId{0x4C505241, 7}));
  Util::CSmartPtr<SL::CShaderParam> clone(param->clone());
  EXPECT_NE(clone.get(), param.get());
  EXPECT_EQ(clone->getClassName(), "CShaderParamBiasedProjection");
  // The clone is a separate object of the same class, so equality has to compare content and not
  // addresses.
  EXPECT_TRUE(clone->isEqual(*param));
  EXPECT_FALSE(clone->isEqual(SL::CShaderParamLightColor()));
  SL::CShadingContext context;
  context.backBufferWidth = 640;
  context.backBufferHeight = 480;
  Util::CVector4 value;
  param->evaluate(context, &value);
  // The last two components depend on the back buffer size: 1 + 0.9 / 640 is about 1.0014 and 1 +
  // 0.9 / 480 is 1.001875.
  EXPECT_EQ(value, Util::CVector4(2, 1, 1 + 0.9f / 640, 1 + 0.9f / 480));
}

}  // namespace
