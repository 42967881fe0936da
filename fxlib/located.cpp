#include "fxlib/located.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "driver3d/driver.h"
#include "fxlib/bindable.h"
#include "fxlib/particle.h"
#include "fxlib/owned_ref.h"
#include "fxlib/particle_system.h"
#include "fxlib/read_session.h"
#include "util/log.h"

namespace FXLIB {

namespace {
const Util::CMatrix34& identity() {
  static const Util::CMatrix34 m(Util::CMatrix3(1, 0, 0, 0, 1, 0, 0, 0, 1), Util::g_zeroVector);
  return m;
}

const char kLastForeverMessage[] =
    "<CPSLocated::setLastForever> Can't set flag : this causes the system to last forever, and it has been flagged "
    "with 'BypassMaxNumIntegrationSteps'. Flag is not set";
const char kBindMessage[] =
    "<CPSLocated::bind> Can't bind the located : this causes the system to last forever, and it has been flagged "
    "with 'BypassMaxNumIntegrationSteps'. Located is not bound.";
}  // namespace

float clampMass(float mass) {
  if (std::isnan(mass)) return 1.0f;
  if (std::fabs(mass) < CPSLocatedLimits::kMinMass)
    return std::signbit(mass) ? -CPSLocatedLimits::kMinMass : CPSLocatedLimits::kMinMass;
  return mass;
}

namespace {
uint64_t nextSerialNumber() {
  static uint64_t counter = 0;
  return ++counter;
}
}  // namespace

CPSLocated::CPSLocated() : m_serialNumber(nextSerialNumber()) {}

CPSLocated::~CPSLocated() {
  const std::vector<CPSLocatedBindable*> observers = m_observers;
  for (CPSLocatedBindable* observer : observers) observer->notifyTargetRemoved(this);
  for (CPSLocatedBindable* object : m_bindables) {
    object->finalize();
    delete object;
  }
  delete m_lifeScheme;
  delete m_massScheme;
  delete m_collisionBuffer;
}

void CPSLocated::dropLinks() {
  CParticleSystemProcess::dropLinks();
  m_bindables.clear();
  m_observers.clear();
  m_integrableForces.clear();
  // A read stopped half way may have left the element count disagreeing with
  // the arrays: the located keeps no elements, so it stays usable.
  m_size = 0;
  for (CPSAttrib<float>* a : {&m_invMass, &m_time, &m_timeIncrement}) a->clear();
  m_pos.clear();
  m_speed.clear();
  if (m_collisionBuffer) m_collisionBuffer->clear();
  m_parametricInfos.release();
  m_parametricInfos.setMaxSize(1);
  m_flags &= uint8_t(~ParametricMotion);
  applyCapacityToArrays();
}

void CPSLocated::onOwnerChanged(CParticleSystem* oldOwner) {
  // The identifier table of a system lists only objects bound inside it.
  for (CPSLocatedBindable* object : m_bindables) {
    const uint32_t id = object->getExternalId();
    if (!id) continue;
    if (oldOwner) oldOwner->unregisterBindableId(object);
    if (m_owner) m_owner->registerBindableId(id, object);
  }
}

// ---------------------------------------------------------------------------
// Process operations

namespace {

// A pass reaches the active objects; a drawing pass (level: the system's
// current level of detail, 0 for the simulation) only those of its level.
bool reaches(uint32_t level, const CPSLocatedBindable& object) {
  return object.isActive() && (!level || object.getLODSelector() == 0 || object.getLODSelector() == level);
}

}  // namespace

uint32_t CPSLocated::levelOfPass(uint32_t pass) const { return pass != 0 && m_owner ? m_owner->currentLODLevel() : 0; }

void CPSLocated::step(uint32_t pass) {
  if (m_size == 0) return;
  const uint32_t level = levelOfPass(pass);
  for (CPSLocatedBindable* object : m_bindables)
    if (reaches(level, *object)) object->step(pass);
}

void CPSLocated::drawUnseen(uint32_t pass) {
  const uint32_t level = levelOfPass(pass);
  for (CPSLocatedBindable* object : m_bindables)
    if (object->getType() == PSParticle && reaches(level, *object)) static_cast<CPSParticle*>(object)->stepUnseen(pass);
}

bool CPSLocated::computeBBox(Util::CAABBox& box) {
  if (m_size == 0) return false;
  bool contributes = false;
  for (CPSLocatedBindable* object : m_bindables) contributes = contributes || object->contributesToBBox();
  if (!contributes) return false;
  Util::CAABBox result(m_pos[0], m_pos[0]);
  for (const Util::CVector& p : m_pos) {
    result.min.setMin(p);
    result.max.setMax(p);
  }
  for (CPSLocatedBindable* object : m_bindables) {
    if (!object->contributesToBBox()) continue;
    Util::CAABBox own;
    if (object->completeBBox(own)) result.unionOf(own, result);
  }
  box = result;
  return true;
}

void CPSLocated::releaseRefTo(const CParticleSystemProcess* process) {
  for (CPSLocatedBindable* object : m_bindables) object->releaseRefTo(process);
  for (CPSLocatedBindable* observer : m_observers) {
    if (observer->getOwner() == process) {
      observer->notifyTargetRemoved(this);
      break;
    }
  }
}

void CPSLocated::releaseAllRef() {
  for (CPSLocatedBindable* object : m_bindables) object->releaseAllRef();
  const std::vector<CPSLocatedBindable*> observers = m_observers;
  for (CPSLocatedBindable* observer : observers) observer->notifyTargetRemoved(this);
  m_observers.clear();
}

void CPSLocated::setMatrixMode(uint32_t mode) {
  if (mode == getMatrixMode()) return;
  for (CPSLocatedBindable* object : m_bindables) object->onMatrixModeChanged(mode);
  setMatrixModeValue(mode);
  countForeignForce(nullptr, 0);
}

bool CPSLocated::hasParticles() const {
  for (CPSLocatedBindable* object : m_bindables)
    if (object->getType() == PSParticle && object->hasParticles()) return true;
  return false;
}

bool CPSLocated::hasEmitters() const {
  for (CPSLocatedBindable* object : m_bindables)
    if (object->getType() == PSEmitter && object->hasEmitters()) return true;
  return false;
}

uint32_t CPSLocated::getNumWantedFaces() {
  if (!m_owner) return 0;
  uint32_t faces = 0;
  for (CPSLocatedBindable* object : m_bindables)
    if (object->getType() == PSParticle)
      if (auto* particle = dynamic_cast<CPSParticle*>(object)) faces += particle->getNumWantedFaces();
  return faces;
}

void CPSLocated::enumTextures(TTextureList& list, Driver3D::IDriver& driver) {
  for (CPSLocatedBindable* object : m_bindables) object->enumTextures(list, driver);
}

void CPSLocated::systemDateChanged() {
  for (CPSLocatedBindable* object : m_bindables) object->systemDateChanged();
}

uint32_t CPSLocated::getUserMatrixUsageCount() const {
  uint32_t count = CParticleSystemProcess::getUserMatrixUsageCount();
  for (CPSLocatedBindable* object : m_bindables) count += object->getUserMatrixUsageCount();
  return count;
}

// ---------------------------------------------------------------------------
// Bound objects

bool CPSLocated::systemWouldLastForever() const {
  return m_owner && (m_owner->getFlagsB() & CParticleSystem::BypassMaxNumSteps) && !m_owner->hasFiniteDuration();
}

void CPSLocated::resetSystemEndDelay() {
  if (m_owner && (m_owner->getFlagsB() & CParticleSystem::AutoComputeDelayBeforeDeathTest))
    m_owner->setDelayBeforeEndTest(-1.0f);
}

bool CPSLocated::bind(CPSLocatedBindable* object) {
  // An object has one holder: binding it twice would delete it twice.
  if (!object || object->m_held) return false;
  auto it = m_bindables.begin();
  while (it != m_bindables.end() && (*it)->getPriority() < object->getPriority()) ++it;
  m_bindables.insert(it, object);
  object->m_held = true;
  object->setOwner(this);
  object->resize(m_maxSize);
  // The object learns of the existing elements as if each were created now.
  const uint32_t size = m_size;
  const CPSNewElementInfo empty;
  for (uint32_t i = 0; i < size; ++i) {
    m_size = i;
    object->newElement(empty);
  }
  m_size = size;
  if (usesParametricMotion()) object->onParametricMotionChanged(true);
  if (!m_owner) return true;
  if (systemWouldLastForever()) {
    m_bindables.erase(std::find(m_bindables.begin(), m_bindables.end(), object));
    object->m_held = false;
    object->setOwner(nullptr);
    Util::log("%s", kBindMessage);
    return false;
  }
  resetSystemEndDelay();
  return true;
}

CPSLocatedBindable* CPSLocated::unbind(uint32_t index) {
  if (index >= m_bindables.size()) return nullptr;
  CPSLocatedBindable* object = m_bindables[index];
  object->setOwner(nullptr);
  m_bindables.erase(m_bindables.begin() + index);
  object->m_held = false;
  return object;
}

bool CPSLocated::removeBindable(CPSLocatedBindable* object) {
  const int32_t index = findBindable(object);
  if (index < 0) return false;
  object->finalize();
  delete object;
  m_bindables.erase(m_bindables.begin() + index);
  resetSystemEndDelay();
  return true;
}

int32_t CPSLocated::findBindable(const CPSLocatedBindable* object) const {
  auto it = std::find(m_bindables.begin(), m_bindables.end(), object);
  return it == m_bindables.end() ? -1 : int32_t(it - m_bindables.begin());
}

uint32_t CPSLocated::indexOfBindable(const CPSLocatedBindable* object) const {
  const int32_t index = findBindable(object);
  return index < 0 ? 0 : uint32_t(index);
}

void CPSLocated::removeObserver(const CPSLocatedBindable* object) {
  auto it = std::find(m_observers.begin(), m_observers.end(), object);
  if (it != m_observers.end()) m_observers.erase(it);
}

uint32_t CPSLocated::roomFor(uint32_t n) const {
  return std::min<uint64_t>(n, uint64_t(m_size) + CPSLocatedLimits::kMaxRoomAhead);
}

void CPSLocated::resizeBindables() {
  for (CPSLocatedBindable* object : m_bindables) object->resize(m_maxSize);
}

// ---------------------------------------------------------------------------
// Forces and parametric motion

void CPSLocated::countForeignForce(CPSTargetLocatedBindable* force, int delta) {
  // Recounted from the list, so the count stays exact whatever changed.
  uint32_t foreign = 0;
  for (CPSTargetLocatedBindable* f : m_integrableForces)
    if (f->getOwner() && f->getOwner()->getMatrixMode() != getMatrixMode()) ++foreign;
  m_nbForeignIntegrableForces = uint16_t(foreign);
  if (foreign) disableParametricMotion();
}

void CPSLocated::registerIntegrableForce(CPSTargetLocatedBindable* force) {
  m_integrableForces.push_back(force);
  countForeignForce(force, 1);
}

void CPSLocated::unregisterIntegrableForce(CPSTargetLocatedBindable* force) {
  auto it = std::find(m_integrableForces.begin(), m_integrableForces.end(), force);
  if (it == m_integrableForces.end()) return;
  m_integrableForces.erase(it);
  countForeignForce(force, -1);
}

void CPSLocated::integrableForceBasisChanged(CPSTargetLocatedBindable* force) { countForeignForce(force, 0); }

void CPSLocated::addNonIntegrableForce() {
  ++m_nbNonIntegrableForces;
  disableParametricMotion();
}

void CPSLocated::removeNonIntegrableForce() {
  if (m_nbNonIntegrableForces) --m_nbNonIntegrableForces;
}

void CPSLocated::enableParametricMotion() {
  if (usesParametricMotion()) return;
  const float date = m_owner ? m_owner->getSystemDate() : 0.0f;
  m_parametricInfos.setMaxSize(m_maxSize);
  m_parametricInfos.reserve(roomFor(m_maxSize));
  m_parametricInfos.clear();
  for (uint32_t i = 0; i < m_size; ++i) m_parametricInfos.insert(CPSParametricInfo{m_pos[i], m_speed[i], date});
  m_flags |= ParametricMotion;
  for (CPSLocatedBindable* object : m_bindables) object->onParametricMotionChanged(true);
}

void CPSLocated::disableParametricMotion() {
  if (!usesParametricMotion()) return;
  m_parametricInfos.release();
  m_parametricInfos.setMaxSize(1);
  m_flags &= uint8_t(~ParametricMotion);
  for (CPSLocatedBindable* object : m_bindables) object->onParametricMotionChanged(false);
}

// ---------------------------------------------------------------------------
// Life and mass

bool CPSLocated::setLastForever() {
  if (getLastForever()) return true;
  m_flags |= LastForever;
  if (systemWouldLastForever()) {
    m_flags &= uint8_t(~LastForever);
    Util::log("%s", kLastForeverMessage);
    return false;
  }
  return true;
}

void CPSLocated::setInitialLife(float seconds) {
  m_initialLife = seconds;
  delete m_lifeScheme;
  m_lifeScheme = nullptr;
  m_flags &= uint8_t(~LastForever);
  std::fill(m_time.begin(), m_time.end(), 0.0f);
  resetSystemEndDelay();
}

void CPSLocated::setLifeScheme(CPSAttribMaker<float>* scheme) {
  m_flags &= uint8_t(~LastForever);
  if (scheme != m_lifeScheme) delete m_lifeScheme;
  m_lifeScheme = scheme;
  resetSystemEndDelay();
}

void CPSLocated::setInitialMass(float mass) {
  m_initialMass = clampMass(mass);
  delete m_massScheme;
  m_massScheme = nullptr;
}

void CPSLocated::setMassScheme(CPSAttribMaker<float>* scheme) {
  if (scheme != m_massScheme) delete m_massScheme;
  m_massScheme = scheme;
}

float CPSLocated::getLongestLife() const {
  if (getLastForever()) return -1.0f;
  return m_lifeScheme ? m_lifeScheme->getMaxValue() : m_initialLife;
}

// ---------------------------------------------------------------------------
// Elements

void CPSLocated::setCapacity(uint32_t n) {
  while (m_size > n) deleteElement(m_size - 1);
  m_maxSize = n;
  // The caller asks for this capacity: room for all of it now.
  const uint32_t room = n;
  for (CPSAttrib<float>* a : {&m_invMass, &m_time, &m_timeIncrement}) {
    a->setMaxSize(n);
    a->reserve(room);
  }
  for (CPSAttrib<Util::CVector>* a : {&m_pos, &m_speed}) {
    a->setMaxSize(n);
    a->reserve(room);
  }
  if (usesParametricMotion()) {
    m_parametricInfos.setMaxSize(n);
    m_parametricInfos.reserve(room);
  }
  if (m_collisionBuffer) {
    m_collisionBuffer->setMaxSize(n);
    m_collisionBuffer->reserve(room);
  }
  resizeBindables();
}

void CPSLocated::deleteElement(uint32_t index) {
  if (index >= m_size) return;
  for (CPSLocatedBindable* object : m_bindables) object->deleteElement(index);
  removeElement(index);
}

void CPSLocated::deleteElement(uint32_t index, float timeSinceDeath) {
  if (index >= m_size) return;
  for (CPSLocatedBindable* object : m_bindables) object->deleteElement(index, timeSinceDeath);
  removeElement(index);
}

void CPSLocated::applyCapacityToArrays() {
  for (CPSAttrib<float>* a : {&m_invMass, &m_time, &m_timeIncrement}) a->setMaxSize(m_maxSize);
  m_pos.setMaxSize(m_maxSize);
  m_speed.setMaxSize(m_maxSize);
  if (m_collisionBuffer) m_collisionBuffer->setMaxSize(m_maxSize);
}

void CPSLocated::addCollisionBufferUser() {
  if (m_collisionBufferUsers++ == 0 && !m_collisionBuffer) {
    m_collisionBuffer = new CPSAttrib<Util::CVector>;
    m_collisionBuffer->setMaxSize(m_pos.getMaxSize());
    m_collisionBuffer->reserve(roomFor(m_maxSize));
    m_collisionBuffer->resize(m_size);
  }
}

void CPSLocated::releaseCollisionBufferUser() {
  if (m_collisionBufferUsers == 0) return;
  if (--m_collisionBufferUsers == 0) {
    delete m_collisionBuffer;
    m_collisionBuffer = nullptr;
  }
}

// ---------------------------------------------------------------------------
// What bound objects and makers read of the system

float CPSLocated::getUserParam(uint32_t index) const {
  // Four parameters; an index beyond them reads 0 instead of past the array.
  return m_owner && index < CPSSystemDefaults::kNumUserParams ? m_owner->getUserParam(index) : 0.0f;
}

void CPSLocated::getLODVect(Util::CVector& axis, float& offset, uint32_t mode) const {
  if (m_owner) {
    m_owner->getLODVect(axis, offset, mode);
  } else if (mode <= PSUserMatrix) {
    // Without a system every point is at the viewer.
    axis = Util::g_zeroVector;
    offset = 0.0f;
  }
}

const Util::CMatrix34& CPSLocated::getSysMat() const { return m_owner ? m_owner->getSysMat() : identity(); }
const Util::CMatrix34& CPSLocated::getInvertedSysMat() const {
  return m_owner ? m_owner->getInvertedSysMat() : identity();
}
const Util::CMatrix34& CPSLocated::getViewMat() const { return m_owner ? m_owner->getViewMat() : identity(); }
const Util::CMatrix34& CPSLocated::getInvertedViewMat() const {
  return m_owner ? m_owner->getInvertedViewMat() : identity();
}
const Util::CMatrix34& CPSLocated::getLocalToWorldMatrix() const {
  return m_owner ? m_owner->matrixBetweenModes(PSIdentityMatrix, getMatrixMode()) : identity();
}
const Util::CMatrix34& CPSLocated::getWorldToLocalMatrix() const {
  return m_owner ? m_owner->matrixBetweenModes(getMatrixMode(), PSIdentityMatrix) : identity();
}

Util::CVector CPSLocated::toLocalAxis(const Util::CVector& axis) const {
  const float scale = getSysMat().m.getI().norm();
  const uint32_t mode = getMatrixMode();
  if ((mode == PSFXWorldMatrix || mode == PSUserMatrix) && m_owner)
    return m_owner->matrixBetweenModes(mode, PSIdentityMatrix).m.transform(axis) * scale;
  return axis * scale;
}

Util::CVector CPSLocated::getViewRightAxis() const { return toLocalAxis(getInvertedViewMat().m.getI()); }
Util::CVector CPSLocated::getViewForwardAxis() const { return toLocalAxis(getInvertedViewMat().m.getJ()); }
Util::CVector CPSLocated::getViewUpAxis() const { return toLocalAxis(getInvertedViewMat().m.getK()); }
Util::CVector CPSLocated::getWorldUpAxis() const { return toLocalAxis(Util::g_axisZ); }
Util::CVector CPSLocated::getViewRightAxisFlat() const {
  Util::CVector right = getInvertedViewMat().m.getI();
  right.z = 0.0f;
  return toLocalAxis(right.normed());
}

Util::CMatrix34 toEngineAxes(const Util::CMatrix34& local) {
  // The engine's axes are the particle library's with y and z exchanged:
  // rows 1 and 2 of the rotation and the y and z of the translation swap.
  Util::CMatrix34 engine = local;
  for (int c = 0; c < 3; ++c) std::swap(engine.m(1, c), engine.m(2, c));
  std::swap(engine.t.y, engine.t.z);
  return engine;
}

void CPSLocated::setDriverWorldMatrix() const {
  Driver3D::IDriver* driver = m_owner ? m_owner->getDriver() : nullptr;
  if (!driver) return;
  driver->setWorldMatrix(toEngineAxes(getLocalToWorldMatrix()));
}

}  // namespace FXLIB
