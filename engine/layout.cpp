/*
 * A flat list of instances answers the scene's spatial queries by linear scan, testing activity at
 * the scene time before the box, so an inactive instance never has its world box tested.
 */
#include "engine/layout.h"

#include "engine/frustum.h"
#include "engine/instance.h"

namespace Engine {

void CLinearLayout::remove(CInstance* instance) {
  for (auto it = m_instances.begin(); it != m_instances.end(); ++it) {
    if (*it == instance) {
      // The erase invalidates the iterator, so the loop must end here; a second entry of the same
      // instance stays listed.
      m_instances.erase(it);
      return;
    }
  }
}

void CLinearLayout::collectTouching(const Util::CAABBox& box, std::vector<CInstance*>& out) {
  for (CInstance* instance : m_instances)
    if (instance->isActiveAtSceneTime() && instance->getWorldBBox().intersects(box)) out.push_back(instance);
}

void CLinearLayout::collectVisible(CFrustum& frustum, std::vector<CInstance*>& out, bool sidesOnly) {
  out.clear();
  CVolume& volume = frustum.getVolume();
  // The near and far planes come first in every volume.
  const int first = sidesOnly ? 2 : -1;
  for (CInstance* instance : m_instances)
    if (instance->isActiveAtSceneTime() && volume.intersectsBox(instance->getWorldBBox(), first, -1))
      out.push_back(instance);
}

}  // namespace Engine
