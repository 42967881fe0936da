// The part of a scene that its instances see: the set of instances with their
// name index, the two layouts (lights and everything else), the list of
// instances whose world matrix is stale, the scene time and the frame stamp.
// The scene proper (models, loading, drawing) builds on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Engine {

class CInstance;
class CProbeInstanceBase;
class ILayout;

class CSceneNodes {
 public:
  CSceneNodes();
  CSceneNodes(const CSceneNodes&) = delete;
  CSceneNodes& operator=(const CSceneNodes&) = delete;
  // Deletes the layouts; the instances are left to the owner.
  virtual ~CSceneNodes();

  // The scene owns the layout from now on; the previous one is deleted
  // (handing the current one again does nothing).
  void setLayout(ILayout* layout);
  void setLightLayout(ILayout* layout);
  ILayout* getLayout() const { return m_layout.get(); }
  ILayout* getLightLayout() const { return m_lightLayout.get(); }

  // Null is ignored. Sets the instance's scene, adds it to the light layout
  // (lights) or the instance layout, to the instance set and (unless told
  // not to) the name index, and marks it dirty.
  void addInstance(CInstance* instance, bool indexName = true);
  // Enters an instance of the scene in the name index under its name (once:
  // for an instance added without its name).
  void indexName(CInstance* instance);
  // Null is ignored. Removes the children first (last to first), detaches it
  // from its parent, takes it out of its layout, the instance set, the dirty
  // list and the name index, and deletes it.
  void removeInstance(CInstance* instance);
  // Empties names, then appends every instance indexed under exactly name.
  void findInstances(const std::string& name, std::vector<CInstance*>& found) const;
  // The first probe instance indexed under name followed by "." (instance
  // names end with a dot); null when there is none.
  CProbeInstanceBase* findProbeInstance(const std::string& name) const;
  const std::set<CInstance*>& getInstances() const { return m_instances; }
  // Every instance under its current name, in ascending name order.
  const std::multimap<std::string, CInstance*>& getNameIndex() const { return m_names; }

  // Name index upkeep for a renamed instance.
  void reindex(CInstance* instance, const std::string& oldName, const std::string& newName);

  // Appends an instance to the dirty list (markDirty).
  void appendDirty(CInstance* instance) { m_dirty.push_back(instance); }
  const std::vector<CInstance*>& getDirtyList() const { return m_dirty; }
  // Brings every stale world matrix up to date, parents before children,
  // each once.
  void updateWorldMatrices();
  void clearDirtyList() { m_dirty.clear(); }

  float getTime() const { return m_time; }
  // Scene time in milliseconds; -1 = unset.
  void setTime(float time) { m_time = time; }
  uint64_t getFrameStamp() const { return m_frameStamp; }
  void advanceFrameStamp() { ++m_frameStamp; }

 protected:
  // Clears every instance's scene pointer, then deletes them all (in no
  // particular order; hierarchy links are not followed), and empties the
  // instance set, the name index, the dirty list and both layouts.
  void deleteAllInstances();

 private:
  ILayout* layoutOf(const CInstance* instance) const;
  void unindex(CInstance* instance, const std::string& name);

  float m_time = -1.0f;
  uint64_t m_frameStamp = 0;
  std::set<CInstance*> m_instances;
  std::multimap<std::string, CInstance*> m_names;
  std::unique_ptr<ILayout> m_layout;
  std::unique_ptr<ILayout> m_lightLayout;
  std::vector<CInstance*> m_dirty;
};

}  // namespace Engine
