// A scene's spatial index: which instances touch a box (light links) and which
// lie in a view volume (culling). The only one here is a flat list.
#pragma once

#include <vector>

#include "util/geometry.h"

namespace Engine {

class CFrustum;
class CInstance;

class ILayout {
 public:
  virtual void add(CInstance* instance) = 0;
  virtual void remove(CInstance* instance) = 0;
  virtual void clear() = 0;
  // Appends (without emptying out) every instance active at the scene time
  // whose world box overlaps box; touching boxes overlap.
  virtual void collectTouching(const Util::CAABBox& box, std::vector<CInstance*>& out) = 0;
  // Empties out, then appends every instance active at the scene time whose
  // world box passes the frustum's clip volume; sidesOnly skips the near and
  // far planes.
  virtual void collectVisible(CFrustum& frustum, std::vector<CInstance*>& out, bool sidesOnly) = 0;
  virtual ~ILayout() = default;
};

// Instances in insertion order, not owned; every query walks them all and
// answers in that order.
class CLinearLayout final : public ILayout {
 public:
  // No duplicate check.
  void add(CInstance* instance) override { m_instances.push_back(instance); }
  // Erases the first occurrence, keeping the order of the rest.
  void remove(CInstance* instance) override;
  void clear() override { m_instances.clear(); }
  void collectTouching(const Util::CAABBox& box, std::vector<CInstance*>& out) override;
  void collectVisible(CFrustum& frustum, std::vector<CInstance*>& out, bool sidesOnly) override;

  const std::vector<CInstance*>& getInstances() const { return m_instances; }

 private:
  std::vector<CInstance*> m_instances;
};

}  // namespace Engine
