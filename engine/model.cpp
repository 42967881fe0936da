#include "engine/model.h"

#include "util/rsc_enumeration.h"

namespace Engine {

void CModelBank::prepareAll(CSceneRenderContext& context) {
  Util::CRscLiveEnumeration<IModel> models(*this);
  while (models.hasNext()) models.next()->prepare(context);
}

}  // namespace Engine
