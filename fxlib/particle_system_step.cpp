// The step of a particle system: pass 0 simulates, passes 1 to 3 draw.
#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

#include "fxlib/bindable.h"
#include "fxlib/emitter.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/step_state.h"

namespace FXLIB {

namespace {

CPSLocated* asLocated(CParticleSystemProcess* process) {
  return process->isLocated() ? static_cast<CPSLocated*>(process) : nullptr;
}

// The translation of the user basis (the system's without a user matrix).
Util::CVector userTranslation(const Util::CMatrix34* user, const Util::CMatrix34& system) {
  return user ? user->t : system.t;
}

// The number of integration steps of a pass and how much time each simulates.
struct CStepSplit {
  uint32_t count = 1;
  float stepTime = 0.0f;
  float invTotalTime = 0.0f;
};

CStepSplit splitPass(float dt, float threshold, uint32_t maxSteps, bool accurate, bool bypass, bool canSlowDown) {
  CStepSplit split;
  split.stepTime = dt;
  split.invTotalTime = 1.0f / dt;
  // A threshold that is not above 0 (or NaN, from a file) splits nothing.
  if (!accurate || !(threshold > 0.0f) || !(dt > threshold)) return split;
  const float steps = std::ceil(dt / threshold);
  // A stored maximum of 0 steps acts as 1.
  const uint32_t cap = std::max<uint32_t>(1, maxSteps);
  if (bypass || steps <= float(cap)) {
    // Bypassing still bounds one pass (a tiny threshold would loop for ever).
    split.count = steps >= float(CPSStepLimits::kMaxStepsPerPass) ? CPSStepLimits::kMaxStepsPerPass : uint32_t(steps);
    split.stepTime = dt / float(split.count);
    return split;
  }
  split.count = cap;
  if (canSlowDown) {
    split.stepTime = threshold;
    split.invTotalTime = 1.0f / (float(cap) * threshold);
  } else {
    split.stepTime = dt / float(cap);
  }
  return split;
}

}  // namespace

Util::CVector CParticleSystem::positionDelta(uint32_t mode, float birthOffset) const {
  const float f = birthOffset * stepState().invTotalTime;
  if (mode == PSUserMatrix && m_userCoord) {
    const Util::CVector now = userTranslation(m_userCoord->userMat, getSysMat());
    return m_userCoord->userPosDelta - (now - m_userCoord->oldUserPos) * f;
  }
  if (mode == PSFXWorldMatrix || mode == PSUserMatrix) return m_sysPosDelta - (getSysMat().t - m_oldSysPos) * f;
  return Util::g_zeroVector;
}

void CParticleSystem::step(uint32_t pass, float elapsedTime, std::vector<uint32_t>* order) {
  CPSStepState& state = stepState();
  switch (pass) {
    case 0:
      // Nothing for a time that is not above 0 or not finite.
      if (elapsedTime > 0.0f && std::isfinite(elapsedTime)) simulate(elapsedTime, order);
      return;
    case 1:
    case 2: {
      state.stepTime = state.realStepTime = elapsedTime;
      state.realToStepRatio = 1.0f;
      const float distance = (m_flagsA & ComputeDistanceRatioInDraw) ? refreshDistanceRatio() : distanceToViewer();
      refreshGlobalColor(distance);
      ++m_drawCounter;
      for (size_t k = 0; k < m_processes.size(); ++k) m_processes[k]->step(pass);
      state.realToStepRatio = 0.0f;
      return;
    }
    case 3:
      state.stepTime = state.realStepTime = elapsedTime;
      state.realToStepRatio = 1.0f;
      for (size_t k = 0; k < m_processes.size(); ++k) m_processes[k]->step(pass);
      state.realToStepRatio = 0.0f;
      return;
    default:
      state.realToStepRatio = 0.0f;
      return;
  }
}

void CParticleSystem::drawUnseen(uint32_t pass) {
  for (CParticleSystemProcess* process : m_processes)
    if (process->isLocated()) static_cast<CPSLocated*>(process)->drawUnseen(pass);
}

void CParticleSystem::simulate(float dt, std::vector<uint32_t>* orderHolder) {
  CPSStepState& state = stepState();
  refreshUserParamsFromGlobals();
  setFlagA(BBoxOutOfDate, true);
  const CStepSplit split = splitPass(dt, m_timeThreshold, m_maxNbIntegrations, (m_flagsA & AccurateIntegration) != 0,
                                     (m_flagsB & BypassMaxNumSteps) != 0, (m_flagsA & CanSlowDown) != 0);
  state.stepTime = split.stepTime;
  state.invTotalTime = split.invTotalTime;

  refreshDistanceRatio();
  if ((m_flagsA & AutoLOD) && !(m_flagsA & ComputeDistanceRatioInDraw)) {
    const float d = 1.0f - m_distanceRatio;
    if (d <= m_autoLODStart) {
      m_autoLODRatio = 1.0f;
    } else {
      float g = m_distanceRatio / (1.0f - m_autoLODStart);
      g = g > 1.0f ? 1.0f : g > 0.0f ? g : 0.0f;
      if (m_autoLODExponent >= 2) {
        const float base = g;
        for (uint8_t e = 1; e < m_autoLODExponent; ++e) g *= base;
      }
      m_autoLODRatio = std::max(0.0f, m_minAutoLODRatio + (1.0f - m_minAutoLODRatio) * g);
    }
  }

  // The first pass (or an unplaced system) does not interpolate the position.
  const Util::CVector sysPos = getSysMat().t;
  if (m_flagsP & (PositionNotSet | FirstSimulation)) {
    m_sysPosDelta = Util::g_zeroVector;
    m_oldSysPos = sysPos;
    if (m_userCoord) {
      m_userCoord->userPosDelta = Util::g_zeroVector;
      m_userCoord->oldUserPos = userTranslation(m_userCoord->userMat, getSysMat());
    }
  } else {
    m_sysPosDelta = m_oldSysPos - sysPos;
    if (m_userCoord)
      m_userCoord->userPosDelta = m_userCoord->oldUserPos - userTranslation(m_userCoord->userMat, getSysMat());
  }

  state.realStepTime = (m_flagsB & KeepEllapsedTimeForLife) ? dt / float(split.count) : state.stepTime;
  state.realToStepRatio = state.realStepTime / state.stepTime;

  std::vector<uint32_t> localOrder;
  std::vector<uint32_t>& order = orderHolder ? *orderHolder : localOrder;
  if (order.empty()) computeProcessOrder(order);

  state.inSimulation = true;
  if (state.spawnLists.size() < m_processes.size()) state.spawnLists.resize(m_processes.size());
  for (size_t k = 0; k < m_processes.size(); ++k) {
    CPSLocated* located = asLocated(m_processes[k]);
    if (!located) continue;
    if (located->getFlags() & CPSLocated::LimitedByDistance) located->limitElementsByDistance();
    spawnListFor(uint32_t(k), *located).maxCount = located->getMaxSize();
    located->reserveStepRoom();
  }

  for (uint32_t s = 0; s < split.count; ++s) {
    const float fraction = state.invTotalTime * state.stepTime;
    m_sysPosDelta += (getSysMat().t - m_oldSysPos) * fraction;
    if (m_userCoord)
      m_userCoord->userPosDelta +=
          (userTranslation(m_userCoord->userMat, getSysMat()) - m_userCoord->oldUserPos) * fraction;
    for (uint32_t entry : order) {
      // A shared order may name processes this system no longer has.
      if (entry >= m_processes.size()) continue;
      if (CPSLocated* located = asLocated(m_processes[entry])) stepLocated(*located);
    }
    m_date += state.realStepTime;
    for (size_t k = 0; k < m_processes.size(); ++k) m_processes[k]->step(0);
  }

  for (CParticleSystemProcess* process : m_processes)
    if (process->usesParametricMotion()) process->computeParametricMotion(m_date);
  m_wantedFaces = 0;
  for (CParticleSystemProcess* process : m_processes) m_wantedFaces += process->getNumWantedFaces();

  state.inSimulation = false;
  m_oldSysPos = getSysMat().t;
  if (m_userCoord) m_userCoord->oldUserPos = userTranslation(m_userCoord->userMat, getSysMat());
  setFlagP(FirstSimulation, (m_flagsP & PositionNotSet) != 0);
  state.realToStepRatio = 0.0f;
}

void CParticleSystem::stepLocated(CPSLocated& located) {
  CPSStepState& state = stepState();
  // The collision records this step lists end with it, also when it throws.
  struct CReleaseRecords {
    ~CReleaseRecords() { releaseCollisionRecords(); }
  } releaseAtEnd;
  const bool collisions = located.getCollisionBuffer() != nullptr;
  if (located.getSize()) {
    if (collisions) located.resetCollisionRecords(located.getSize());
    if (!located.usesParametricMotion()) located.integratePositions();
    located.updateLife();
    located.emitForElements(0, false);
    if (collisions) located.applyCollisions();
    if (!state.toKill.empty()) located.deleteMarkedElements();
  }
  if (!spawnListFor(located.getIndex(), located).records.empty()) {
    const uint32_t before = located.getSize();
    located.createSpawnedElements();
    if (located.getSize() != before) {
      if (located.getCollisionBuffer()) located.testNewElementsWithZones(before);
      located.emitForElements(before, true);
      if (located.getCollisionBuffer()) located.applyCollisions();
    }
    if (!state.toKill.empty()) located.deleteMarkedElements();
  }
  if (!located.usesParametricMotion()) located.applyNonIntegrableForces();
}

void CParticleSystem::computeProcessOrder(std::vector<uint32_t>& order) const {
  const uint32_t n = uint32_t(m_processes.size());
  std::vector<uint32_t> count(n, 0);
  auto forEachEmittedType = [this](const CPSLocated& located, auto f) {
    for (uint32_t b = 0; b < located.getNbBoundObjects(); ++b) {
      const CPSLocatedBindable* object = located.getBoundObject(b);
      const CPSEmitter* emitter = asEmitter(object);
      const CPSLocated* target = emitter ? emitter->getEmittedType() : nullptr;
      const int32_t index = target ? processIndexOf(target) : -1;
      if (index >= 0) f(uint32_t(index));
    }
  };
  for (uint32_t i = 0; i < n; ++i)
    if (const CPSLocated* located = asLocated(m_processes[i]))
      forEachEmittedType(*located, [&count](uint32_t t) { ++count[t]; });
  // Buckets by count (a located may have more emitters than there are
  // processes); new entries go to the front.
  const uint32_t most = n ? *std::max_element(count.begin(), count.end()) : 0;
  std::vector<std::list<uint32_t>> buckets(size_t(most) + 1);
  for (uint32_t i = 0; i < n; ++i) buckets[count[i]].push_front(i);
  order.clear();
  while (!buckets[0].empty()) {
    const uint32_t i = buckets[0].front();
    buckets[0].pop_front();
    order.push_back(i);
    const CPSLocated* located = asLocated(m_processes[i]);
    if (!located) continue;
    forEachEmittedType(*located, [&](uint32_t t) {
      if (count[t] == 0) return;
      std::list<uint32_t>& from = buckets[count[t]];
      from.remove(t);
      --count[t];
      buckets[count[t]].push_front(t);
    });
  }
}

}  // namespace FXLIB
