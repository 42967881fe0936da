#include "engine/light.h"

namespace Engine {

CLight::~CLight() {
  while (CLightInfo* link = m_links) delete link;  // leaves both lists
}

void CLight::updateWorldMatrix() {
  needsRefresh = true;
  CInstance::updateWorldMatrix();
}

bool CLight::touchesBox(const Util::CAABBox& box) {
  Util::CAABBox lightBox;
  getLightBox(lightBox);
  return lightBox.intersects(box);
}

void CLight::getLightBox(Util::CAABBox& box) { box = getWorldBBox(); }

}  // namespace Engine
