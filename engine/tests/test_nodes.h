// Small instance and light classes for the scene-graph tests.
#pragma once

#include <string>

#include "engine/instance.h"
#include "engine/layout.h"
#include "engine/light.h"
#include "engine/scene_nodes.h"
#include "engine/scene_render_context.h"

namespace EngineTest {

using Util::CAABBox;
using Util::CMatrix34;
using Util::CVector;

inline CMatrix34 translation(float x, float y, float z) { return CMatrix34(Util::g_identityMatrix3, CVector(x, y, z)); }

// An instance whose object-space box is given; its world box follows the
// world matrix. Lightable on request.
class CBoxInstance : public Engine::CInstance {
 public:
  explicit CBoxInstance(const std::string& name = "",
                        const CAABBox& box = CAABBox(CVector(-1, -1, -1), CVector(1, 1, 1)),
                        Engine::IModel* model = nullptr)
      : CInstance(model), localBox(box) {
    m_name = name;
  }
  std::string getClassName() const override { return "CBoxInstance"; }
  void computeBBox(CAABBox& box) override {
    localBox.transform(getWorldMatrix(), box);
    ++bboxComputations;
  }
  bool isLightable(Engine::CSceneRenderContext&) override { return lightable; }

  CAABBox localBox;
  bool lightable = true;
  int bboxComputations = 0;
};

// A light whose box is a cube of half size `reach` about its world position.
class CTestLight : public Engine::CLight {
 public:
  explicit CTestLight(const std::string& name = "", float reach = 1.0f) : reach(reach) { m_name = name; }
  void computeBBox(CAABBox& box) override {
    const CVector p = getWorldMatrix().t;
    box = CAABBox(p - CVector(reach, reach, reach), p + CVector(reach, reach, reach));
  }
  bool touchesBox(const CAABBox& box) override { return !refuseAll && CLight::touchesBox(box); }
  bool usesCasters(Engine::CSceneRenderContext&) override { return casters; }

  float reach;
  bool refuseAll = false;
  bool casters = true;
};

// A scene with two linear layouts that deletes its instances at the end.
class CTestScene : public Engine::CSceneNodes {
 public:
  CTestScene() {
    setLayout(new Engine::CLinearLayout);
    setLightLayout(new Engine::CLinearLayout);
  }
  ~CTestScene() override {
    while (!getInstances().empty()) {
      Engine::CInstance* any = *getInstances().begin();
      while (any->getParent()) any = any->getParent();
      removeInstance(any);
    }
  }
  template <class T>
  T* add(T* instance) {
    addInstance(instance);
    return instance;
  }
  // The first step of a render: stale world matrices brought up to date.
  void update() {
    updateWorldMatrices();
    clearDirtyList();
  }
};

}  // namespace EngineTest
