// Objects bound to a located object: emitters, particle renderers, zones and
// forces derive from CPSLocatedBindable; forces and zones act on other
// locateds, their targets, through CPSTargetLocatedBindable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fxlib/new_element_info.h"
#include "fxlib/texture_list.h"
#include "util/classable.h"
#include "util/geometry.h"

namespace Driver3D {
class IDriver;
}

namespace FXLIB {

class CPSLocated;
class CParticleSystem;
class CParticleSystemProcess;

// The kinds of bound objects (getType) and their bind order (getPriority).
enum TPSBindableType : uint32_t {
  PSForce = 0,
  PSParticle = 1,
  PSEmitter = 2,
  PSZone = 4,
};
enum TPSBindablePriority : uint32_t {
  PSEmitterPriority = 500,
  PSParticlePriority = 1000,
  PSZonePriority = 3500,
  PSForcePriority = 4000,
};

class CPSLocatedBindable : public Util::IStreamable {
 public:
  // Recorded by a read session when one is running.
  CPSLocatedBindable();
  CPSLocatedBindable(const CPSLocatedBindable&) = delete;
  CPSLocatedBindable& operator=(const CPSLocatedBindable&) = delete;
  // Unregisters the external identifier from the owner's system.
  ~CPSLocatedBindable() override;

  // Version 4: version byte, the owner as a typed located reference, the
  // level-of-detail selector (u32, from version 2), the name (string, from
  // version 3; reading drops it), the external identifier (u32, from
  // version 4, set through setExternalId).
  void serial(Util::IMStream& stream) override;

  // Releases the object's user-matrix uses; called before its located deletes it.
  virtual void finalize();
  virtual uint32_t getType() const = 0;
  virtual uint32_t getPriority() const = 0;
  virtual void step(uint32_t pass) = 0;
  // The target located goes away: drop it from the observers' lists.
  virtual void notifyTargetRemoved(CPSLocated* located);
  virtual void releaseRefTo(const CParticleSystemProcess* process) {}
  virtual void releaseAllRef() {}
  // True when the object wrote its own box into box.
  virtual bool completeBBox(Util::CAABBox& box) const { return false; }
  virtual bool contributesToBBox() const { return true; }
  virtual bool hasParticles() const { return false; }
  virtual bool hasEmitters() const { return false; }
  virtual void onMatrixModeChanged(uint32_t mode) {}
  virtual void onParametricMotionChanged(bool enabled) {}
  virtual uint8_t getUserMatrixUsageCount() const { return 0; }
  // Appends the textures the object draws with (particle renderers).
  virtual void enumTextures(TTextureList& list, Driver3D::IDriver& driver) {}
  // Element upkeep: an element is appended (before the located's size grows),
  // removed (before the located moves its last element into index), or the
  // located's capacity changes.
  virtual void newElement(const CPSNewElementInfo& info) = 0;
  virtual void deleteElement(uint32_t index, float timeSinceDeath) { deleteElement(index); }
  virtual void deleteElement(uint32_t index) = 0;
  virtual void resize(uint32_t capacity) = 0;
  virtual void bounceOccurred(uint32_t index, float timeOffset) {}
  // Nothing when unchanged; with a null owner the object first releases all
  // references and deletes its element data; its user-matrix uses move from
  // the old owner's system to the new owner's.
  virtual void setOwner(CPSLocated* located);
  virtual void systemDateChanged() {}
  // Appends the locateds the object refers to (its targets or emitted type),
  // each as often as it refers to it: the object must be among each one's
  // observers as often.
  virtual void listObserved(std::vector<const CPSLocated*>& out) const {}

  CPSLocated* getOwner() const { return m_owner; }
  CParticleSystem* getOwnerSystem() const;
  // Nothing when unchanged; the old identifier leaves the system's table, a
  // non-zero new one enters it.
  void setExternalId(uint32_t id);
  uint32_t getExternalId() const { return m_externalId; }
  // 0 drawn at both levels of detail, 1 or 2 only at that level.
  uint32_t getLODSelector() const { return m_lod; }
  void setLODSelector(uint32_t lod) { m_lod = lod; }
  const std::string& getName() const { return m_name; }
  void setName(const std::string& name) { m_name = name; }
  bool isActive() const { return m_active; }
  void setActive(bool active) { m_active = active; }

 protected:
  // Cuts every link to other objects without telling them (a failed read).
  virtual void dropLinks() {
    m_owner = nullptr;
    m_held = false;
  }
  // Called once the read that created the object has ended and found the
  // objects consistent (every owner's element count is known then): what the
  // object stored per element is brought to one entry per element of its
  // owner, whatever count the file held.
  virtual void fitElementsAfterRead() {}

  friend class CPSLocated;
  friend class CPSReadScope;
  CPSLocated* m_owner = nullptr;
  // Held by a located's list of bound objects.
  bool m_held = false;
  uint32_t m_externalId = 0;
  uint32_t m_lod = 0;
  std::string m_name;
  bool m_active = true;
};

class CPSTargetLocatedBindable : public CPSLocatedBindable {
 public:
  // Leaves the observer list of every target.
  ~CPSTargetLocatedBindable() override;

  // Version 1 (without the base's stored form): version byte, owner (typed
  // located reference), name (string), the targets (u32 count, typed located
  // references). Reading first drops the current targets.
  void serial(Util::IMStream& stream) override;

  void finalize() override;
  void notifyTargetRemoved(CPSLocated* located) override;
  void releaseRefTo(const CParticleSystemProcess* process) override;
  void releaseAllRef() override;

  void listObserved(std::vector<const CPSLocated*>& out) const override {
    out.insert(out.end(), m_targets.begin(), m_targets.end());
  }
  // Appends the located to the targets and this object to its observers.
  virtual void attachTarget(CPSLocated* located);
  // Drops whatever the object keeps for target located.
  virtual void releaseTargetData(CPSLocated* located) {}

  uint32_t getNbTargets() const { return uint32_t(m_targets.size()); }
  CPSLocated* getTarget(uint32_t i) const { return m_targets[i]; }

 protected:
  void dropLinks() override {
    CPSLocatedBindable::dropLinks();
    m_targets.clear();
  }

  std::vector<CPSLocated*> m_targets;
};

}  // namespace FXLIB
