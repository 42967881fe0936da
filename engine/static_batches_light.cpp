// Rows 2 and 3 of the static batches: the light passes of the merged parts.
// Their shaders come from the light-pass shader builder, drawn with the
// light-pass render states; until those exist the submitted ranges are
// dropped (logged once).
#include "engine/static_batches.h"
#include "util/log.h"

namespace Engine {

void CStaticBatches::drawLightPart(CSceneRenderContext& context, uint32_t row, CPart& part, CStaticBatchRangeList& list,
                                   CLight* light, uint32_t shaderIndex, bool add) {
  (void)context, (void)row, (void)part, (void)list, (void)light, (void)shaderIndex, (void)add;
  if (!m_loggedLightRows) Util::log("Static batches: light rows are not drawn yet");
  m_loggedLightRows = true;
}

}  // namespace Engine
