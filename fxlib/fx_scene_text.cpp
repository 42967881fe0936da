#include "fxlib/fx_scene_text.h"

#include "engine/scene_description.h"
#include "fxlib/fx_instance.h"
#include "fxlib/fx_model.h"

namespace Engine {

namespace {

IModel* createFXModel(const CSceneTextRecord& record) {
  const std::string* file = record.find("file");
  if (!file) record.fail("CFX needs file=PATH");
  return new CFX(*file, record.words[2]);
}

CInstance* createFXInstance(const CSceneTextRecord&) { return new CFXInstance; }

void fillFXInstance(CInstance& instance, const CSceneTextRecord& record) {
  float start = 0.0f;
  record.readFloats("start", &start, 1);
  auto* fx = dynamic_cast<CFXInstance*>(&instance);
  if (!fx) record.fail("start= needs an effect instance");
  fx->setStartDate(start);
}

}  // namespace

void registerFXSceneText() {
  registerSceneTextClass({"CFX", createFXModel, nullptr, nullptr});
  registerSceneTextClass({"CFXInstance", nullptr, createFXInstance, fillFXInstance});
}

}  // namespace Engine
