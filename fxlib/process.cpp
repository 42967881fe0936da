#include "fxlib/process.h"

#include <stdexcept>

#include "fxlib/particle_system.h"
#include "fxlib/read_session.h"
#include "util/stream.h"

namespace FXLIB {

CParticleSystemProcess::CParticleSystemProcess() { CPSReadScope::recordCreated(this); }
CParticleSystemProcess::~CParticleSystemProcess() { CPSReadScope::forget(this); }

void CParticleSystemProcess::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  const int version = stream.serialVersion(2);
  // The owner's stored form follows its first reference directly.
  stream.serialTypedPtr(m_owner);
  // Version 0 holds no mode (the default, the system basis, stays). A mode
  // above 2 is kept: the conversions treat it as the identity and it has no
  // level-of-detail axis.
  if (version == 1) {
    uint8_t systemBasis = m_matrixMode == PSFXWorldMatrix ? 1 : 0;
    stream.serial(systemBasis);
    if (stream.isReading()) m_matrixMode = systemBasis ? PSFXWorldMatrix : PSIdentityMatrix;
  } else if (version >= 2) {
    stream.serial(m_matrixMode);
  }
  scope.commit();
}

void CParticleSystemProcess::setOwner(CParticleSystem* system) {
  if (system == m_owner) return;
  if (!system) releaseAllRef();
  const uint32_t uses = getUserMatrixUsageCount();
  if (m_owner) m_owner->releaseUserMatrixUsers(uses);
  if (system) system->addUserMatrixUsers(uses);
  CParticleSystem* oldOwner = m_owner;
  m_owner = system;
  onOwnerChanged(oldOwner);
}

void CParticleSystemProcess::setMatrixModeValue(uint32_t mode) {
  if (mode == m_matrixMode) return;
  if (m_owner) m_owner->matrixModeChanged(this, m_matrixMode, mode);
  m_matrixMode = mode;
}

}  // namespace FXLIB
