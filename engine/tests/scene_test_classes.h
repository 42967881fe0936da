// Stored classes for the scene-file tests: a model that makes box instances,
// a box instance and a light that are stored by class, and a scene with its
// layouts and bank; plus the text classes of the scene descriptions.
#pragma once

#include <string>
#include <vector>

#include "anim/track.h"
#include "engine/engine_classes.h"
#include "engine/model.h"
#include "engine/scene.h"
#include "engine/scene_description.h"
#include "test_nodes.h"
#include "util/class_registry.h"
#include "util/memory_stream.h"
#include "util/stream.h"

namespace EngineTest {

// A box instance stored by class ("CTestBox").
class CTestBox : public CBoxInstance {
 public:
  explicit CTestBox(Engine::IModel* model = nullptr)
      : CBoxInstance("", CAABBox(CVector(-1, -1, -1), CVector(1, 1, 1)), model) {}
  std::string getClassName() const override { return "CTestBox"; }
};

// A light stored by class ("CTestSceneLight").
class CTestSceneLight : public CTestLight {
 public:
  std::string getClassName() const override { return "CTestSceneLight"; }
};

// A model ("CTestModel") whose stored form is its name and a size; it makes
// CTestBox instances and counts its preparations and live objects.
class CTestModel : public Engine::IModel {
 public:
  explicit CTestModel(const std::string& name = "") : name(name) { ++alive; }
  ~CTestModel() override { --alive; }
  const std::string& getRscKey() const override { return name; }
  std::string getClassName() const override { return "CTestModel"; }
  void serial(Util::IMStream& stream) override {
    stream.serialString(name);
    stream.serial(size);
  }
  Engine::CInstance* createInstance(Engine::CSceneNodes*) override { return new CTestBox(this); }
  void prepare(Engine::CSceneRenderContext&) override { ++prepared; }

  std::string name;
  float size = 1.0f;
  int prepared = 0;
  static int alive;
};
inline int CTestModel::alive = 0;

inline void registerSceneTestClasses() {
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  Util::registerClass("CTestBox", [] { return static_cast<Util::IStreamable*>(new CTestBox); });
  Util::registerClass("CTestSceneLight", [] { return static_cast<Util::IStreamable*>(new CTestSceneLight); });
  Util::registerClass("CTestModel", [] { return static_cast<Util::IStreamable*>(new CTestModel); });
  Engine::registerSceneTextClass({"CTestModel",
                                  [](const Engine::CSceneTextRecord& record) -> Engine::IModel* {
                                    auto* model = new CTestModel(record.words[2]);
                                    record.readFloats("size", &model->size, 1);
                                    return model;
                                  },
                                  nullptr, nullptr});
  Engine::registerSceneTextClass({"CTestBox", nullptr,
                                  [](const Engine::CSceneTextRecord&) -> Engine::CInstance* { return new CTestBox; },
                                  nullptr});
  Engine::registerSceneTextClass(
      {"CTestSceneLight", nullptr,
       [](const Engine::CSceneTextRecord&) -> Engine::CInstance* { return new CTestSceneLight; }, nullptr});
}

// A scene as the demo makes one: two linear layouts and a new bank.
class CLoadableScene : public Engine::CScene {
 public:
  CLoadableScene() {
    setLayout(new Engine::CLinearLayout);
    setLightLayout(new Engine::CLinearLayout);
    setModelBank(new Engine::CModelBank);
  }
  Engine::CInstance* find(const std::string& name) const {
    std::vector<Engine::CInstance*> found;
    findInstances(name, found);
    return found.size() == 1 ? found[0] : nullptr;
  }
};

inline std::vector<uint8_t> takeBytes(Util::CMemoryStream& stream) {
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

}  // namespace EngineTest
