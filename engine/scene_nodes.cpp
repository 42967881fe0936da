#include "engine/scene_nodes.h"

#include <algorithm>

#include "engine/instance.h"
#include "engine/layout.h"
#include "engine/probe.h"

namespace Engine {

CSceneNodes::CSceneNodes() = default;
CSceneNodes::~CSceneNodes() = default;

void CSceneNodes::setLayout(ILayout* layout) {
  if (layout != m_layout.get()) m_layout.reset(layout);
}

void CSceneNodes::setLightLayout(ILayout* layout) {
  if (layout != m_lightLayout.get()) m_lightLayout.reset(layout);
}

ILayout* CSceneNodes::layoutOf(const CInstance* instance) const {
  return instance->isLight() ? m_lightLayout.get() : m_layout.get();
}

void CSceneNodes::addInstance(CInstance* instance, bool indexName) {
  if (!instance) return;
  instance->setScene(this);
  if (ILayout* layout = layoutOf(instance)) layout->add(instance);
  m_instances.insert(instance);
  if (indexName) m_names.emplace(instance->getName(), instance);
  instance->markDirty();
}

void CSceneNodes::indexName(CInstance* instance) { m_names.emplace(instance->getName(), instance); }

void CSceneNodes::deleteAllInstances() {
  std::set<CInstance*> instances;
  instances.swap(m_instances);
  m_names.clear();
  m_dirty.clear();
  if (m_layout) m_layout->clear();
  if (m_lightLayout) m_lightLayout->clear();
  for (CInstance* instance : instances) instance->setScene(nullptr);
  for (CInstance* instance : instances) delete instance;
}

void CSceneNodes::removeInstance(CInstance* instance) {
  if (!instance) return;
  while (!instance->getChildren().empty()) removeInstance(instance->getChildren().back());
  if (CInstance* parent = instance->getParent()) parent->removeChild(instance);
  if (ILayout* layout = layoutOf(instance)) layout->remove(instance);
  m_instances.erase(instance);
  m_dirty.erase(std::remove(m_dirty.begin(), m_dirty.end(), instance), m_dirty.end());
  unindex(instance, instance->getName());
  instance->setScene(nullptr);
  delete instance;
}

void CSceneNodes::unindex(CInstance* instance, const std::string& name) {
  auto range = m_names.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == instance) {
      m_names.erase(it);
      return;
    }
  }
}

void CSceneNodes::reindex(CInstance* instance, const std::string& oldName, const std::string& newName) {
  unindex(instance, oldName);
  m_names.emplace(newName, instance);
}

void CSceneNodes::findInstances(const std::string& name, std::vector<CInstance*>& found) const {
  found.clear();
  auto range = m_names.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
}

CProbeInstanceBase* CSceneNodes::findProbeInstance(const std::string& name) const {
  auto range = m_names.equal_range(name + ".");
  for (auto it = range.first; it != range.second; ++it)
    if (CProbeInstanceBase* probe = dynamic_cast<CProbeInstanceBase*>(it->second)) return probe;
  return nullptr;
}

void CSceneNodes::updateWorldMatrices() {
  // An instance whose parent came later in the list has already been brought
  // up to date through its child.
  for (CInstance* instance : m_dirty)
    if (instance->isInDirtyList()) instance->updateWorldMatrix();
}

}  // namespace Engine
