// Models: the shared, named part of scene objects, which makes instances;
// and the model bank, the scene's manager of its models.
#pragma once

#include <string>

#include "util/classable.h"
#include "util/rsc_manager.h"

namespace Engine {

class CInstance;
class CSceneNodes;
class CSceneRenderContext;

// A model's key in its bank is its name.
class IModel : public Util::CRsc<std::string>, public Util::IStreamable {
 public:
  // A new instance that holds a counted reference to this model.
  virtual CInstance* createInstance(CSceneNodes* scene) = 0;
  // Makes device resources and shaders.
  virtual void prepare(CSceneRenderContext& context) {}
  virtual bool hasDriverBuffer() const { return false; }
};

// Live models by name, unused ones cached within the budget (0 at first).
class CModelBank final : public Util::CRscManager<IModel> {
 public:
  // prepare on every live model, in name order.
  void prepareAll(CSceneRenderContext& context);
};

}  // namespace Engine
