/*
 * Keeps an owned list of processes and answers questions that span them: counts, duration,
 * textures, bounding box and the end test. Changes to the list keep three things in step: the held
 * mark and owner of the process, the index of each located, and the cached end delay. Around the
 * list sit the matrices that convert between the coordinate modes, the distance values that drive
 * level of detail and global colour, and user parameters fed from process-wide named values. A
 * system that bypasses the integration step limit must have a finite duration, so attach, merge
 * and the flag's setter check for it.
 */
#include "fxlib/particle_system.h"

#include <algorithm>
#include <cmath>

#include "fxlib/bindable.h"
#include "fxlib/emitter.h"
#include "fxlib/located.h"
#include "fxlib/particle.h"
#include "fxlib/read_session.h"
#include "util/log.h"

namespace FXLIB {

// A static object, so that matrixBetweenModes can return a reference to it where no conversion is
// needed.
const Util::CMatrix34 CParticleSystem::s_identity(Util::CMatrix3(1, 0, 0, 0, 1, 0, 0, 0, 1), Util::g_zeroVector);

namespace {

const char kAttachMessage[] =
    "<void CParticleSystem::attach> Can't attach object : this causes the system to last forever, and it has been "
    "flagged with 'BypassMaxNumIntegrationSteps'. Object is not attached";
const char kMergeMessage[] =
    "<CParticleSystem::merge> Can't do the merge : this causes the system to last forever, and it has been flagged "
    "with 'BypassMaxNumIntegrationSteps'. Merge is not done.";
const char kBypassMessage[] =
    "<CParticleSystem::setBypassMaxNumIntegrationSteps> Can't set flag to true. The system must have a finite "
    "duration";

// The process-wide global values, by name.
std::map<std::string, float>& globalValues() {
  // Map entries keep their address while others are added, and no code in this file erases one, so
  // user parameter bindings can point straight at them. The vector map below serves handles the
  // same way.
  static std::map<std::string, float> values;
  return values;
}
std::map<std::string, Util::CVector>& globalVectorValues() {
  static std::map<std::string, Util::CVector> values;
  return values;
}

// A value that is not a number reads as 0, so the result is always in [0, 1].
float clamp01(float x) { return x > 1.0f ? 1.0f : x > 0.0f ? x : 0.0f; }

// The isLocated test is what makes the static_cast valid; process must not be null.
CPSLocated* asLocated(CParticleSystemProcess* process) {
  return process->isLocated() ? static_cast<CPSLocated*>(process) : nullptr;
}

// Deletes a system that may or may not be referenced: through its count
// when someone holds it, else directly.
void deleteSystem(CParticleSystem* system) {
  if (system->getRefCount() > 0)
    system->release();
  else
    delete system;
}

}  // namespace

// Visits in list order and stops as soon as visit returns false, which is also the result; a full
// walk, even over nothing, gives true. The "has" queries below therefore return false from the
// visitor on a match and negate the outcome.
template <class F>
bool CParticleSystem::forEachBoundObject(F visit) const {
  for (CParticleSystemProcess* process : m_processes) {
    CPSLocated* located = asLocated(process);
    if (!located) continue;
    for (uint32_t i = 0; i < located->getNbBoundObjects(); ++i)
      if (!visit(*located, *located->getBoundObject(i))) return false;
  }
  return true;
}

CParticleSystem::CParticleSystem() {
  m_invSysMat = s_identity;
  m_viewMat = s_identity;
  m_invViewMat = s_identity;
  CPSReadScope::recordCreated(this);
}

// The processes go while the members are still alive, so one that calls back on its way out, for
// instance to unregister an identifier, still finds the map and the user matrix block.
CParticleSystem::~CParticleSystem() {
  CPSReadScope::forget(this);
  deleteProcesses();
  delete m_colorScheme;
}

void CParticleSystem::deleteProcesses() {
  // Each process leaves the list before it is deleted, so that nothing it
  // does while going away reaches a deleted sibling through the list.
  while (!m_processes.empty()) {
    CParticleSystemProcess* process = m_processes.back();
    m_processes.pop_back();
    delete process;
  }
  m_ids.clear();
}

// Unlike deleteProcesses this deletes no process, and the destructor will find none afterwards, so
// the caller must have taken charge of them. Their held marks and owner pointers stay as they
// were.
void CParticleSystem::dropLinks() {
  m_processes.clear();
  m_ids.clear();
  m_userCoord.reset();
}

// ---------------------------------------------------------------------------
// Processes

void CParticleSystem::renumberProcesses() {
  // The index is the place in the whole list, counting processes that are not located: in the list
  // located, other, located, the two get 0 and 2.
  for (uint32_t i = 0; i < m_processes.size(); ++i)
    if (CPSLocated* located = asLocated(m_processes[i])) located->setIndex(i);
}

void CParticleSystem::resetDelayIfAuto() {
  // A negative delay means "not computed yet"; isEndConditionMet then works it out again. Without
  // the flag, a delay set by hand survives changes to the list.
  if (m_flagsB & AutoComputeDelayBeforeDeathTest) m_delayBeforeEndTest = -1.0f;
}

int32_t CParticleSystem::processIndexOf(const CParticleSystemProcess* process) const {
  auto it = std::find(m_processes.begin(), m_processes.end(), process);
  return it == m_processes.end() ? -1 : int32_t(it - m_processes.begin());
}

// Makes no check of its own: process must be non-null and not held. It is in the list before
// setOwner runs, and its index is its final place there.
void CParticleSystem::attachUnchecked(CParticleSystemProcess* process) {
  m_processes.push_back(process);
  process->m_held = true;
  process->setOwner(this);
  if (CPSLocated* located = asLocated(process)) located->setIndex(uint32_t(m_processes.size() - 1));
}

// False has two outcomes for the caller: a null or already held process is left alone, but one
// refused for making the system endless has been deleted.
bool CParticleSystem::attach(CParticleSystemProcess* process) {
  // A process has one holder: attaching it twice would delete it twice.
  if (!process || process->m_held) return false;
  attachUnchecked(process);
  // hasFiniteDuration walks the list, so the process has to be in it before the test. Being the
  // last entry, it can be taken out again with pop_back.
  if ((m_flagsB & BypassMaxNumSteps) && !hasFiniteDuration()) {
    m_processes.pop_back();
    process->m_held = false;
    process->setOwner(nullptr);
    delete process;
    Util::log("%s", kAttachMessage);
    return false;
  }
  resetDelayIfAuto();
  return true;
}

// Apart from null or this system itself, other is given up whatever the result, so the caller must
// not count on it afterwards. The bypass flag consulted is this system's.
bool CParticleSystem::merge(CParticleSystem* other) {
  if (!other || other == this) return false;
  // The processes move with their links to each other; ownership of the
  // system changes only.
  std::vector<CParticleSystemProcess*> moved;
  // The swap empties the other list, so deleting that system later does not delete the moved
  // processes.
  moved.swap(other->m_processes);
  for (CParticleSystemProcess* process : moved) {
    process->m_held = false;
    process->setOwner(this);
  }
  // The old length is enough to undo the merge: with 3 processes joined by 2 the list holds 5, and
  // a refusal cuts it back to the first 3.
  const size_t before = m_processes.size();
  for (CParticleSystemProcess* process : moved) {
    m_processes.push_back(process);
    process->m_held = true;
  }
  renumberProcesses();
  if ((m_flagsB & BypassMaxNumSteps) && !hasFiniteDuration()) {
    // Everything goes back to the other system, which is then deleted once
    // with its processes; this one is as it was.
    m_processes.resize(before);
    for (CParticleSystemProcess* process : moved) {
      process->setOwner(other);
      other->m_processes.push_back(process);
    }
    // The trial merge gave the moved located numbers from this list, so they need those of their
    // own list again.
    other->renumberProcesses();
    renumberProcesses();
    Util::log("%s", kMergeMessage);
    deleteSystem(other);
    return false;
  }
  deleteSystem(other);
  resetDelayIfAuto();
  return true;
}

bool CParticleSystem::removeProcess(CParticleSystemProcess* process) {
  const int32_t index = processIndexOf(process);
  if (index < 0) return false;
  // The process leaves the list before it loses its owner and is deleted, so nothing run meanwhile
  // finds it there. Later entries move down one place, hence the renumbering at the end.
  m_processes.erase(m_processes.begin() + index);
  process->m_held = false;
  process->setOwner(nullptr);
  delete process;
  resetDelayIfAuto();
  renumberProcesses();
  return true;
}

// Ownership passes to the caller, who must delete the process or attach it again; clearing the
// held mark is what lets attach accept it. An index past the end gives null.
CParticleSystemProcess* CParticleSystem::detachProcess(uint32_t index) {
  if (index >= m_processes.size()) return nullptr;
  CParticleSystemProcess* process = m_processes[index];
  // The references must go while the process still exists and is listed, since the caller may
  // delete it at once.
  for (CParticleSystemProcess* other : m_processes) other->releaseRefTo(process);
  m_processes.erase(m_processes.begin() + index);
  process->m_held = false;
  process->setOwner(nullptr);
  resetDelayIfAuto();
  // The numbers follow the list, so none names a place the detached one left.
  renumberProcesses();
  return process;
}

bool CParticleSystem::hasEmitters() const {
  for (CParticleSystemProcess* process : m_processes)
    if (process->hasEmitters()) return true;
  return false;
}

bool CParticleSystem::hasParticles() const {
  for (CParticleSystemProcess* process : m_processes)
    if (process->hasParticles()) return true;
  return false;
}

bool CParticleSystem::hasOpaqueObjects() const {
  return !forEachBoundObject([](CPSLocated&, CPSLocatedBindable& object) {
    auto* particle = object.getType() == PSParticle ? dynamic_cast<CPSParticle*>(&object) : nullptr;
    return !(particle && particle->hasOpaqueFaces());
  });
}

bool CParticleSystem::hasTransparentObjects() const {
  return !forEachBoundObject([](CPSLocated&, CPSLocatedBindable& object) {
    auto* particle = object.getType() == PSParticle ? dynamic_cast<CPSParticle*>(&object) : nullptr;
    return !(particle && particle->hasTransparentFaces());
  });
}

bool CParticleSystem::usesGlobalColorLighting() const {
  // The system's own flag settles the answer without a visit to the objects.
  if (m_flagsB & GlobalColorLighting) return true;
  return !forEachBoundObject([](CPSLocated&, CPSLocatedBindable& object) {
    auto* particle = object.getType() == PSParticle ? dynamic_cast<CPSParticle*>(&object) : nullptr;
    return !(particle && (particle->requiresGlobalColorLighting() || particle->getUsesGlobalColorLighting()));
  });
}

void CParticleSystem::enumTextures(TTextureList& list, Driver3D::IDriver& driver) {
  for (CParticleSystemProcess* process : m_processes) process->enumTextures(list, driver);
}

bool CParticleSystem::hasActiveEmitters() const {
  return !forEachBoundObject(
      [](CPSLocated&, CPSLocatedBindable& object) { return !(object.getType() == PSEmitter && object.isActive()); });
}

void CParticleSystem::activateEmitters(bool active) {
  forEachBoundObject([active](CPSLocated&, CPSLocatedBindable& object) {
    if (object.getType() == PSEmitter) object.setActive(active);
    return true;
  });
}

// A located is counted once for each particle object bound to it, so 100 elements drawn by two
// renderers count as 200. The member pointer chooses between current size and capacity.
uint32_t CParticleSystem::countParticles(uint32_t (CPSLocated::*count)() const) const {
  uint32_t total = 0;
  forEachBoundObject([&](CPSLocated& located, CPSLocatedBindable& object) {
    if (object.getType() == PSParticle) total += (located.*count)();
    return true;
  });
  return total;
}

uint32_t CParticleSystem::getCurrNumParticles() const { return countParticles(&CPSLocated::getSize); }

uint32_t CParticleSystem::getMaxNumParticles() const { return countParticles(&CPSLocated::getMaxSize); }

void CParticleSystem::fitCapacities() {
  for (CParticleSystemProcess* process : m_processes)
    if (CPSLocated* located = asLocated(process)) located->setCapacity(located->getSize());
}

// Two passes, because an emission loop (A emits B, B emits A) is endless even when the lives are
// finite. An everlasting located is acceptable if it has no particle object and its emitters stop.
// On false, culprit receives the first offending object when the pointer is given; on true it is
// left untouched.
bool CParticleSystem::hasFiniteDuration(CPSLocatedBindable** culprit) const {
  // An emitter whose chain of emitted types leads back to its own located.
  const bool noLoop = forEachBoundObject([culprit](CPSLocated&, CPSLocatedBindable& object) {
    const CPSEmitter* emitter = asEmitter(&object);
    if (!emitter || !emitter->hasEmissionLoop()) return true;
    if (culprit) *culprit = &object;
    return false;
  });
  if (!noLoop) return false;
  // A located whose elements last for ever keeps its particles, and its
  // emitters may emit, for ever.
  return forEachBoundObject([culprit](CPSLocated& located, CPSLocatedBindable& object) {
    if (!located.getLastForever()) return true;
    const bool forever =
        object.getType() == PSParticle || (asEmitter(&object) && asEmitter(&object)->testEmitForever());
    if (!forever) return true;
    if (culprit) *culprit = &object;
    return false;
  });
}

// ---------------------------------------------------------------------------
// Matrices

void CParticleSystem::setSystemMatrix(const Util::CMatrix34* matrix) {
  // The pointer is stored, not the matrix, so it must outlive its use here. The inverse is taken
  // now: after changing the matrix in place, call this again.
  m_sysMat = matrix;
  m_invSysMat = matrix ? matrix->inverted() : s_identity;
  // At date 0 the previous position follows the current one, so placing the system before it
  // starts does not register as movement.
  if (m_date == 0.0f) m_oldSysPos = matrix ? matrix->t : Util::g_zeroVector;
  refreshUserMatrices();
}

void CParticleSystem::setUserMatrix(const Util::CMatrix34* matrix) {
  // The block exists while some user of the mode is counted (see addUserMatrixUsers); without it
  // the call has no effect.
  if (!m_userCoord) return;
  m_userCoord->userMat = matrix;
  // Without a user matrix the position falls back to the system's, then to the origin, as
  // matrixBetweenModes treats the user mode like the system mode.
  if (m_date == 0.0f) m_userCoord->oldUserPos = matrix ? matrix->t : m_sysMat ? m_sysMat->t : Util::g_zeroVector;
  refreshUserMatrices();
}

void CParticleSystem::refreshUserMatrices() {
  // The conversions follow both matrices, so that moving the system keeps them true.
  if (!m_userCoord || !m_userCoord->userMat) return;
  // This inverse comes first because sysToUser is built from it. The right-hand factor applies
  // first: userToSys goes from user space to the world, then into the system.
  m_userCoord->invUserMat = m_userCoord->userMat->inverted();
  m_userCoord->userToSys = m_invSysMat * *m_userCoord->userMat;
  m_userCoord->sysToUser = m_userCoord->invUserMat * getSysMat();
}

void CParticleSystem::setViewMatrix(const Util::CMatrix34& matrix) {
  // The view matrix is copied, unlike the system matrix. Its inverse gives the viewer's position
  // (t) and the viewing axis (J) used for level of detail.
  m_viewMat = matrix;
  m_invViewMat = matrix.inverted();
}

const Util::CMatrix34& CParticleSystem::matrixBetweenModes(uint32_t to, uint32_t from) const {
  const Util::CMatrix34* user = m_userCoord ? m_userCoord->userMat : nullptr;
  // Modes beyond the three (read from a file) convert as the identity.
  if (to > PSUserMatrix || from > PSUserMatrix) return s_identity;
  // Multiplying by 3 gives each pair of modes its own number, with the result converting from
  // "from" to "to". Equal modes reach the default. Without a user matrix the user mode stands for
  // the system mode, so system to user is the identity. The reference may point into a member, so
  // don't hold it across a matrix change or the release of the user block.
  switch (to * 3 + from) {
    case PSFXWorldMatrix * 3 + PSIdentityMatrix:
      return m_invSysMat;
    case PSFXWorldMatrix * 3 + PSUserMatrix:
      return user ? m_userCoord->userToSys : s_identity;
    case PSIdentityMatrix * 3 + PSFXWorldMatrix:
      return getSysMat();
    case PSIdentityMatrix * 3 + PSUserMatrix:
      return user ? *user : getSysMat();
    case PSUserMatrix * 3 + PSFXWorldMatrix:
      return user ? m_userCoord->sysToUser : s_identity;
    case PSUserMatrix * 3 + PSIdentityMatrix:
      return user ? m_userCoord->invUserMat : m_invSysMat;
    default:
      return s_identity;
  }
}

void CParticleSystem::addUserMatrixUsers(uint32_t n) {
  if (n == 0) return;
  if (!m_userCoord) m_userCoord.reset(new CUserCoord);
  m_userCoord->users += n;
}

void CParticleSystem::releaseUserMatrixUsers(uint32_t n) {
  if (n == 0 || !m_userCoord) return;
  // The count stops at 0 instead of wrapping: releasing 5 of 3 users leaves 0. The block then
  // goes, and the user matrix pointer with it.
  m_userCoord->users = n >= m_userCoord->users ? 0 : m_userCoord->users - n;
  if (m_userCoord->users == 0) m_userCoord.reset();
}

void CParticleSystem::matrixModeChanged(CParticleSystemProcess* process, uint32_t oldMode, uint32_t newMode) {
  // Just entering or leaving the user mode changes the count; a move between the other two modes,
  // or no real change, does nothing.
  if (newMode == PSUserMatrix && oldMode != PSUserMatrix) addUserMatrixUsers(1);
  if (oldMode == PSUserMatrix && newMode != PSUserMatrix) releaseUserMatrixUsers(1);
}

// ---------------------------------------------------------------------------
// Level of detail

float CParticleSystem::distanceToViewer() const { return (getSysMat().t - m_invViewMat.t).norm(); }

float CParticleSystem::refreshDistanceRatio() {
  const float distance = distanceToViewer();
  // The ratio is 1 at the viewer and 0 at the current view distance or beyond: with 100 as that
  // distance, 25 gives 0.75 and 150 is clamped to 0. The distance is returned so the caller can
  // reuse it, as refreshGlobalColor needs one.
  m_distanceRatio = clamp01(1.0f - distance * m_invCurrViewDist);
  return distance;
}

void CParticleSystem::getLODVect(Util::CVector& axis, float& offset, uint32_t mode) const {
  // An unknown mode leaves both outputs as they were.
  if (mode > PSUserMatrix) return;
  const Util::CVector v = m_invViewMat.m.getJ() * m_invCurrViewDist;
  // World to the basis of mode: identity, the inverse system matrix, or the
  // inverse user matrix (the inverse system matrix without one).
  const Util::CMatrix34& toBasis = matrixBetweenModes(mode, PSIdentityMatrix);
  // For a point p in the chosen basis, dot(axis, p) + offset is its depth along the view axis as a
  // fraction of the current view distance, if the matrix only rotates and moves: 0 at the viewer,
  // 1 one view distance ahead. The axis is a direction, so it takes the rotation part alone; the
  // viewer's position takes the full matrix.
  axis = toBasis.m.transform(v);
  offset = -Util::CVector::dot(axis, toBasis * m_invViewMat.t);
}

uint32_t CParticleSystem::currentLODLevel() const {
  const Util::CVector viewAxis = m_invViewMat.m.getJ();
  // Depth is measured along the view axis, not as plain distance, and its sign is dropped, so a
  // system behind the viewer counts too. With a view distance of 100 and a ratio of 0.5, depth 60
  // gives level 2 and depth 40 level 1.
  const float depth = std::fabs(Util::CVector::dot(viewAxis, getSysMat().t - m_invViewMat.t)) * m_invCurrViewDist;
  return depth > m_lodRatio ? 2 : 1;
}

void CParticleSystem::setMaxViewDist(float distance) {
  m_maxViewDist = distance;
  // Reciprocals are kept for the per-frame tests, so distance must not be 0. The current view
  // distance goes back to the maximum as well.
  m_invMaxViewDist = 1.0f / distance;
  m_invCurrViewDist = m_invMaxViewDist;
}

void CParticleSystem::setMinAutoLODRatio(float ratio) { m_minAutoLODRatio = clamp01(ratio); }

// ---------------------------------------------------------------------------
// Colour

void CParticleSystem::setColorScheme(CPSAttribMaker<Util::CRGBA>* scheme) {
  // Takes ownership; passing the scheme already held keeps it. The new colours appear at the next
  // refreshGlobalColor.
  if (scheme != m_colorScheme) delete m_colorScheme;
  m_colorScheme = scheme;
}

void CParticleSystem::refreshGlobalColor(float distance) {
  // The scheme is read by the maximum view distance, not the current one: at 50 of 200 it is asked
  // for 0.25. The lighted colour is derived last, since it builds on the result of the user
  // colour.
  m_globalColor =
      m_colorScheme ? m_colorScheme->getValue(clamp01(distance * m_invMaxViewDist)) : Util::CRGBA(255, 255, 255, 255);
  m_globalColor.modulate(m_globalColor, m_userColor);
  m_globalColorLighted.modulate(m_globalColor, m_lightingColor);
}

// ---------------------------------------------------------------------------
// User parameters and global values

void CParticleSystem::bindUserParam(const std::string& name, uint32_t index) {
  if (index >= CPSSystemDefaults::kNumUserParams) return;
  // An empty name unbinds. The array is freed with its last binding, so an unbound system costs
  // refreshUserParamsFromGlobals one test.
  if (name.empty()) {
    if (!m_userParamBindings) return;
    m_userParamBindings[index] = nullptr;
    for (uint32_t i = 0; i < CPSSystemDefaults::kNumUserParams; ++i)
      if (m_userParamBindings[i]) return;
    m_userParamBindings.reset();
    return;
  }
  if (!m_userParamBindings) {
    // The trailing parentheses set the pointers to null, which marks the slots as unbound.
    m_userParamBindings.reset(new std::pair<const std::string, float>*[CPSSystemDefaults::kNumUserParams]());
  }
  // try_emplace leaves the value of an existing name alone and starts a new one at 0.
  m_userParamBindings[index] = &*globalValues().try_emplace(name, 0.0f).first;
}

void CParticleSystem::setUserParamExplicit(uint32_t index, bool on) {
  if (index >= CPSSystemDefaults::kNumUserParams) return;
  const uint8_t bit = uint8_t(1u << index);
  m_explicitUserParams = on ? uint8_t(m_explicitUserParams | bit) : uint8_t(m_explicitUserParams & ~bit);
}

void CParticleSystem::refreshUserParamsFromGlobals() {
  // An explicit parameter keeps its own value even when bound, and so does one without a binding.
  if (!m_userParamBindings) return;
  for (uint32_t i = 0; i < CPSSystemDefaults::kNumUserParams; ++i)
    if (m_userParamBindings[i] && !(m_explicitUserParams & (1u << i))) m_userParams[i] = m_userParamBindings[i]->second;
}

std::string CParticleSystem::getUserParamName(uint32_t index) const {
  if (!m_userParamBindings || index >= CPSSystemDefaults::kNumUserParams || !m_userParamBindings[index])
    return std::string();
  return m_userParamBindings[index]->first;
}

void CParticleSystem::setGlobalValue(const std::string& name, float value) { globalValues()[name] = clamp01(value); }

float CParticleSystem::getGlobalValue(const std::string& name) {
  // Uses find, so asking for an unknown name adds no entry.
  auto it = globalValues().find(name);
  return it == globalValues().end() ? 0.0f : it->second;
}

void CParticleSystem::setGlobalVectorValue(const std::string& name, const Util::CVector& value) {
  globalVectorValues()[name] = value;
}

Util::CVector CParticleSystem::getGlobalVectorValue(const std::string& name) {
  auto it = globalVectorValues().find(name);
  return it == globalVectorValues().end() ? Util::g_zeroVector : it->second;
}

CParticleSystem::CGlobalVectorValueHandle CParticleSystem::getGlobalVectorHandle(const std::string& name) {
  // The entry is created if needed, so the handle has something to point at; later calls to
  // setGlobalVectorValue show through it without a lookup.
  auto& entry = *globalVectorValues().try_emplace(name, Util::g_zeroVector).first;
  CGlobalVectorValueHandle handle;
  handle.name = &entry.first;
  handle.value = &entry.second;
  return handle;
}

// ---------------------------------------------------------------------------
// Identifiers

void CParticleSystem::registerBindableId(uint32_t id, CPSLocatedBindable* object) { m_ids.emplace(id, object); }

void CParticleSystem::unregisterBindableId(CPSLocatedBindable* object) {
  // The search uses the object's present identifier, so unregister before changing it. Several
  // objects may share one, hence the pointer comparison.
  auto range = m_ids.equal_range(object->getExternalId());
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == object) {
      m_ids.erase(it);
      return;
    }
  }
}

uint32_t CParticleSystem::countBindablesWithId(uint32_t id) const { return uint32_t(m_ids.count(id)); }

CPSLocatedBindable* CParticleSystem::getBindableWithId(uint32_t id, uint32_t n) const {
  auto range = m_ids.equal_range(id);
  // n counts from 0 among the objects sharing this identifier; past the last one the result is
  // null.
  for (auto it = range.first; it != range.second; ++it, --n)
    if (n == 0) return it->second;
  return nullptr;
}

uint32_t CParticleSystem::getId(uint32_t n) const {
  // An identifier shared by several objects comes up once for each of them. Out of range gives 0,
  // which an identifier of 0 would give too.
  if (n >= m_ids.size()) return 0;
  return std::next(m_ids.begin(), n)->first;
}

void CParticleSystem::listIds(std::vector<uint32_t>& ids) const {
  ids.clear();
  for (const auto& entry : m_ids) ids.push_back(entry.first);
}

// ---------------------------------------------------------------------------
// Date, settings, presets, end test

void CParticleSystem::setDate(float date) {
  if (date == m_date) return;
  // Stored before the calls, so the processes find the new date when notified.
  m_date = date;
  for (CParticleSystemProcess* process : m_processes) process->systemDateChanged();
}

void CParticleSystem::setAutoDelayBeforeEndTest(bool on) {
  // Only switching the flag on discards the delay; setting it again keeps a value already
  // computed.
  if (on && !(m_flagsB & AutoComputeDelayBeforeDeathTest)) m_delayBeforeEndTest = -1.0f;
  setFlagB(AutoComputeDelayBeforeDeathTest, on);
}

bool CParticleSystem::setBypassMaxNumIntegrationSteps(bool on) {
  if (on == ((m_flagsB & BypassMaxNumSteps) != 0)) return true;
  if (on && !hasFiniteDuration()) {
    Util::log("%s", kBypassMessage);
    return false;
  }
  setFlagB(BypassMaxNumSteps, on);
  // A change made through this setter counts as user settings; applyPreset writes its own number
  // afterwards.
  m_preset = 5;
  return true;
}

void CParticleSystem::setTimeThreshold(float seconds, uint32_t maxSteps, bool canSlowDown) {
  m_timeThreshold = seconds;
  m_maxNbIntegrations = maxSteps;
  setFlagA(CanSlowDown, canSlowDown);
}

namespace {
// The settings each preset applies (preset 5, user settings, applies none).
struct CPresetRow {
  bool flag4, flag5;
  uint32_t dieCondition;
  uint32_t animType;
  bool bypass;
  bool keepElapsed;
};
// The row position is the preset number, so rows must stay in order, including the unused row 5.
const CPresetRow kPresets[] = {
    {false, false, 0, 0, false, false},  // 0
    {false, false, 0, 1, false, false},  // 1
    {true, false, 1, 2, true, false},    // 2
    {false, false, 1, 0, false, false},  // 3
    {true, true, 1, 0, false, false},    // 4
    {false, false, 0, 0, false, false},  // 5: not applied
    {false, false, 0, 0, false, true},   // 6
    {true, false, 1, 2, false, false},   // 7
    {false, false, 0, 2, false, true},   // 8
    {false, false, 1, 0, false, true},   // 9
};
constexpr uint32_t kUserPreset = 5;
}  // namespace

void CParticleSystem::applyPreset(uint32_t preset) {
  // Preset 5 and numbers past the table change no setting; just the number is stored.
  if (preset < sizeof(kPresets) / sizeof(kPresets[0]) && preset != kUserPreset) {
    const CPresetRow& row = kPresets[preset];
    setFlagA(PresetFlag4, row.flag4);
    setFlagA(PresetFlag5, row.flag5);
    m_dieCondition = row.dieCondition;
    m_animType = row.animType;
    // An endless system refuses the bypass of preset 2 with a log message, and the other settings
    // of the row still apply.
    setBypassMaxNumIntegrationSteps(row.bypass);
    setFlagB(KeepEllapsedTimeForLife, row.keepElapsed);
  }
  // Must come last, because the bypass setter may have just written 5.
  m_preset = preset;
}

float CParticleSystem::computeEndDelay() const {
  // The longest a particle can live, following the chains of emitted types:
  // each located adds its life (or, lasting for ever, its emitters' own
  // time) to the time at which its emitters' targets can still be fed.
  auto maxLife = [](const CPSLocated& located) {
    return located.getLifeScheme() ? located.getLifeScheme()->getMaxValue() : located.getInitialLife();
  };
  float result = 0.0f;
  std::vector<std::pair<const CPSLocated*, float>> work;
  for (CParticleSystemProcess* process : m_processes) {
    const CPSLocated* located = asLocated(process);
    // A located without elements starts no chain, but it can still be reached as the target of
    // another's emitter.
    if (!located || located->getSize() == 0) continue;
    bool pushed = false;
    for (uint32_t b = 0; b < located->getNbBoundObjects(); ++b) {
      const CPSLocatedBindable* object = located->getBoundObject(b);
      if (object->getType() == PSParticle) {
        // The negative result stays marked as not computed, so isEndConditionMet works it out
        // again on its next call.
        if (located->getLastForever()) return -1.0f;
        result = std::max(result, maxLife(*located));
      } else if (object->getType() == PSEmitter && !pushed) {
        work.emplace_back(located, 0.0f);
        // One entry per located is enough, since the walk below goes through its emitters itself.
        pushed = true;
      }
    }
  }
  std::vector<const CPSLocated*> visited;
  // Each entry pairs a located with the latest time it can still be fed. If an emitter of life 2
  // emits particles of life 3, the entry (emitter, 0) leads to (particles, 2), which ends the
  // chain with 2 + 3 = 5.
  while (!work.empty()) {
    const auto [located, t] = work.back();
    work.pop_back();
    visited.push_back(located);
    bool pushed = false;
    for (uint32_t b = 0; b < located->getNbBoundObjects(); ++b) {
      const CPSLocatedBindable* object = located->getBoundObject(b);
      const CPSEmitter* emitterPtr = asEmitter(object);
      if (!emitterPtr) continue;
      const CPSEmitter& emitter = *emitterPtr;
      const CPSLocated* target = emitter.getEmittedType();
      // Skipping located already visited keeps a loop of emitted types from running for ever.
      if (!target || std::find(visited.begin(), visited.end(), target) != visited.end()) continue;
      float next = t;
      if (!located->getLastForever()) {
        // An emitter can emit until its own element dies, so the target may be fed that much
        // later.
        next = t + maxLife(*located);
      } else if (emitter.getEmissionType() == CPSEmitter::regular) {
        // An everlasting emitter is bounded by its emission settings: delay 1, period 0.5 and a
        // maximum of 4 emissions add 3. A maximum of 0 adds the delay alone, and other emission
        // types add nothing.
        next = t + emitter.getEmitDelay();
        if (emitter.getMaxEmissionCount()) {
          const float period =
              emitter.getPeriodScheme() ? emitter.getPeriodScheme()->getMaxValue() : emitter.getPeriod();
          next += period * float(emitter.getMaxEmissionCount());
        }
      }
      work.emplace_back(target, next);
      pushed = true;
    }
    if (!pushed) result = std::max(result, located->getLastForever() ? t : t + maxLife(*located));
  }
  return result;
}

bool CParticleSystem::isEndConditionMet() {
  if (m_dieCondition == none) return false;
  if (m_delayBeforeEndTest < 0.0f) m_delayBeforeEndTest = computeEndDelay();
  // The date must pass 1 even when the delay is shorter, so a system that has not emitted yet does
  // not end at its start. A delay of 5 holds the test back until the date exceeds 5.
  if (m_date <= std::max(m_delayBeforeEndTest, 1.0f)) return false;
  for (CParticleSystemProcess* process : m_processes) {
    if (process->hasParticles()) return false;
    if (m_dieCondition == noMoreParticlesAndEmitters && process->hasEmitters()) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Bounding box

void CParticleSystem::getBBox(Util::CAABBox& box) {
  // Without automatic computation, or while nothing has marked the box out of date, the stored box
  // is returned as it is.
  if ((m_flagsA & AutoComputeBBox) && (m_flagsA & BBoxOutOfDate)) {
    bool any = false;
    Util::CAABBox result;
    for (CParticleSystemProcess* process : m_processes) {
      Util::CAABBox local;
      if (!process->computeBBox(local)) continue;
      Util::CAABBox inSystem;
      // The boxes come in the mode of their process, so they are brought into the system's basis
      // before being joined.
      local.transform(matrixBetweenModes(PSFXWorldMatrix, process->getMatrixMode()), inSystem);
      // The first box is taken as it is; a union with the default one would draw that box's own
      // extent into the result.
      if (any)
        result.unionOf(inSystem, result);
      else
        result = inSystem;
      any = true;
    }
    m_bbox = any ? result : Util::CAABBox();
    setFlagA(BBoxOutOfDate, false);
  }
  box = m_bbox;
}

}  // namespace FXLIB
