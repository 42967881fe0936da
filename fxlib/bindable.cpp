#include "fxlib/bindable.h"

#include <algorithm>

#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/read_session.h"
#include "util/stream.h"

namespace FXLIB {

CPSLocatedBindable::CPSLocatedBindable() { CPSReadScope::recordCreated(this); }

CPSLocatedBindable::~CPSLocatedBindable() {
  CPSReadScope::forget(this);
  if (m_externalId) {
    if (CParticleSystem* system = getOwnerSystem()) system->unregisterBindableId(this);
  }
}

CParticleSystem* CPSLocatedBindable::getOwnerSystem() const { return m_owner ? m_owner->getOwner() : nullptr; }

void CPSLocatedBindable::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  const int version = stream.serialVersion(4);
  stream.serialTypedPtr(m_owner);
  if (version > 1) stream.serial(m_lod);
  if (version > 2) {
    std::string name = m_name;
    stream.serialString(name);
  }
  if (version > 3) {
    uint32_t id = m_externalId;
    stream.serial(id);
    if (stream.isReading()) setExternalId(id);
  }
  scope.commit();
}

void CPSLocatedBindable::finalize() {
  if (CParticleSystem* system = getOwnerSystem()) system->releaseUserMatrixUsers(getUserMatrixUsageCount());
}

void CPSLocatedBindable::notifyTargetRemoved(CPSLocated* located) { located->removeObserver(this); }

void CPSLocatedBindable::setOwner(CPSLocated* located) {
  if (located == m_owner) return;
  if (!located && m_owner) {
    releaseAllRef();
    for (uint32_t n = m_owner->getSize(); n; --n) deleteElement(0);
  }
  CParticleSystem* oldSystem = getOwnerSystem();
  CParticleSystem* newSystem = located ? located->getOwner() : nullptr;
  const uint32_t uses = getUserMatrixUsageCount();
  if (oldSystem) oldSystem->releaseUserMatrixUsers(uses);
  if (newSystem) newSystem->addUserMatrixUsers(uses);
  // The identifier table of a system lists only objects bound inside it.
  if (m_externalId && oldSystem != newSystem) {
    if (oldSystem) oldSystem->unregisterBindableId(this);
    if (newSystem) newSystem->registerBindableId(m_externalId, this);
  }
  m_owner = located;
}

void CPSLocatedBindable::setExternalId(uint32_t id) {
  if (id == m_externalId) return;
  CParticleSystem* system = getOwnerSystem();
  if (m_externalId && system) system->unregisterBindableId(this);
  m_externalId = 0;
  if (id) {
    m_externalId = id;
    if (system) system->registerBindableId(id, this);
  }
}

// ---------------------------------------------------------------------------

CPSTargetLocatedBindable::~CPSTargetLocatedBindable() {
  for (CPSLocated* target : m_targets) target->removeObserver(this);
}

void CPSTargetLocatedBindable::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  stream.serialTypedPtr(m_owner);
  std::string name = m_name;
  stream.serialString(name);
  if (stream.isReading()) {
    m_name = name;
    for (CPSLocated* target : m_targets) target->removeObserver(this);
    m_targets.clear();
  }
  uint32_t count = uint32_t(m_targets.size());
  stream.serialCount(count, 8);
  for (uint32_t i = 0; i < count; ++i) {
    CPSLocated* target = stream.isReading() ? nullptr : m_targets[i];
    stream.serialTypedPtr(target);
    if (stream.isReading() && target) m_targets.push_back(target);
  }
  scope.commit();
}

void CPSTargetLocatedBindable::finalize() {
  for (CPSLocated* target : m_targets) releaseTargetData(target);
  CPSLocatedBindable::finalize();
}

void CPSTargetLocatedBindable::notifyTargetRemoved(CPSLocated* located) {
  auto it = std::find(m_targets.begin(), m_targets.end(), located);
  if (it != m_targets.end()) {
    releaseTargetData(located);
    m_targets.erase(it);
  }
  CPSLocatedBindable::notifyTargetRemoved(located);
}

void CPSTargetLocatedBindable::releaseRefTo(const CParticleSystemProcess* process) {
  auto it = std::find(m_targets.begin(), m_targets.end(), process);
  if (it == m_targets.end()) return;
  CPSLocated* target = *it;
  releaseTargetData(target);
  target->removeObserver(this);
  m_targets.erase(it);
}

void CPSTargetLocatedBindable::releaseAllRef() {
  for (CPSLocated* target : m_targets) {
    releaseTargetData(target);
    target->removeObserver(this);
  }
  m_targets.clear();
}

void CPSTargetLocatedBindable::attachTarget(CPSLocated* located) {
  m_targets.push_back(located);
  located->addObserver(this);
}

}  // namespace FXLIB
