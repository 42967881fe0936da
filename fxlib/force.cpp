#include "fxlib/force.h"

#include "fxlib/located.h"
#include "fxlib/owned_ref.h"
#include "fxlib/particle_system.h"
#include "fxlib/read_session.h"

namespace FXLIB {

namespace {
const Util::CMatrix34 kIdentity(Util::g_identityMatrix3, Util::g_zeroVector);
}

void CPSForce::onMatrixModeChanged(uint32_t mode) {
  if (!isIntegrable()) return;
  for (CPSLocated* target : m_targets) target->integrableForceBasisChanged(this);
}

void CPSForce::attachTarget(CPSLocated* located) {
  CPSTargetLocatedBindable::attachTarget(located);
  if (isIntegrable())
    located->registerIntegrableForce(this);
  else
    located->addNonIntegrableForce();
}

void CPSForce::releaseTargetData(CPSLocated* located) {
  if (isIntegrable())
    located->unregisterIntegrableForce(this);
  else
    located->removeNonIntegrableForce();
}

void CPSForce::registerToTargets() {
  for (CPSLocated* target : m_targets) {
    if (isIntegrable())
      target->registerIntegrableForce(this);
    else
      target->addNonIntegrableForce();
  }
}

void CPSForce::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSTargetLocatedBindable::serial(stream);
  CPSLocatedBindable::serial(stream);
  scope.commit();
}

const Util::CMatrix34& CPSForce::conversion(const CPSLocated& target) const {
  const CParticleSystem* system = getOwnerSystem();
  if (!system || !m_owner) return kIdentity;
  return system->matrixBetweenModes(target.getMatrixMode(), m_owner->getMatrixMode());
}

// ---------------------------------------------------------------------------

void CPSForceIntensity::setIntensity(float value) {
  delete m_intensityScheme;
  m_intensityScheme = nullptr;
  m_intensity = value;
}

void CPSForceIntensity::setIntensityScheme(CPSAttribMaker<float>* scheme) {
  if (scheme != m_intensityScheme) delete m_intensityScheme;
  m_intensityScheme = scheme;
  if (CPSLocated* owner = getForceIntensityOwner()) makerResize(scheme, owner->getMaxSize(), owner->getSize());
}

float CPSForceIntensity::intensityFor(uint32_t index) const {
  return m_intensityScheme ? m_intensityScheme->getForElement(*getForceIntensityOwner(), index) : m_intensity;
}

void CPSForceIntensity::serialIntensity(Util::IMStream& stream) {
  stream.serialVersion(1);
  // Here the byte is 1 when the plain value follows.
  serialSchemeOrValue(stream, m_intensityScheme, m_intensity, false);
  // A scheme with per-element memory follows the owner's elements, whatever
  // count it stored.
  CPSLocated* owner = getForceIntensityOwner();
  if (stream.isReading() && owner) makerResize(m_intensityScheme, owner->getMaxSize(), owner->getSize());
}

void CPSForceIntensity::newIntensityElement(const CPSNewElementInfo& info) { makerNewElement(m_intensityScheme, info); }

void CPSForceIntensity::deleteIntensityElement(uint32_t index) { makerDeleteElement(m_intensityScheme, index); }

void CPSForceIntensity::resizeIntensity(uint32_t capacity) {
  CPSLocated* owner = getForceIntensityOwner();
  makerResize(m_intensityScheme, capacity, owner ? owner->getSize() : 0);
}

// ---------------------------------------------------------------------------

void CPSForceIntensityHelper::integrabilityChanged(bool before) {
  const bool after = isIntegrable();
  if (before == after || !m_owner) return;
  for (CPSLocated* target : m_targets) {
    if (target->getMatrixMode() != m_owner->getMatrixMode()) continue;
    if (after) {
      target->registerIntegrableForce(this);
      target->removeNonIntegrableForce();
    } else {
      target->unregisterIntegrableForce(this);
      target->addNonIntegrableForce();
    }
  }
}

void CPSForceIntensityHelper::setIntensity(float value) {
  const bool before = isIntegrable();
  CPSForceIntensity::setIntensity(value);
  integrabilityChanged(before);
}

void CPSForceIntensityHelper::setIntensityScheme(CPSAttribMaker<float>* scheme) {
  const bool before = isIntegrable();
  CPSForceIntensity::setIntensityScheme(scheme);
  integrabilityChanged(before);
}

void CPSForceIntensityHelper::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  if (stream.isReading()) {
    // The targets read below replace the current ones.
    for (CPSLocated* target : m_targets) releaseTargetData(target);
  }
  CPSForce::serial(stream);
  serialIntensity(stream);
  if (stream.isReading()) registerToTargets();
  scope.commit();
}

void CPSForceIntensityHelper::serialPlainKind(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSForceIntensityHelper::serial(stream);
  scope.commit();
}

}  // namespace FXLIB
