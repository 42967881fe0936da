#include "fxlib/emitter.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "fxlib/located.h"
#include "fxlib/owned_ref.h"
#include "fxlib/particle_system.h"
#include "fxlib/plane_basis.h"
#include "fxlib/read_session.h"
#include "fxlib/serial_flag.h"
#include "fxlib/step_state.h"
#include "util/log.h"
#include "util/stream.h"

namespace FXLIB {

namespace {

const char kEmittedTypeMessage[] =
    "<CPSLocated::setEmittedType> Can't set new emitted type : this causes the system to last forever, and it has "
    "been flagged with 'BypassMaxNumIntegrationSteps'. New emitted type is not set";
const char kMaxEmissionCountMessage[] =
    "<CPSEmitter::setMaxEmissionCount> can't set max emission count to %d  \t\t\t\t\t   with the current "
    "configuration : the system has been flagged with     \t\t\t\t\t   'BypassMaxNumIntegrationSteps', and should "
    "have a finite duration.    \t\t\t\t\t   The new value is not set";
const char kTestEmitForeverMessage[] =
    "<CPSEmitter::testEmitForever> The emitter should be inserted in a CPSLocated instance for this call to work.";

// A period read from a scheme or a file: negative or NaN acts as 0.
float sanePeriod(float period) { return period > 0.0f ? period : 0.0f; }

// floor(x) as a count: NaN and negatives give 0, values past the range the
// largest count.
uint32_t floorCount(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 4294967295.0f) return UINT32_MAX;
  return uint32_t(x);
}

// The integer part of v x r, at least 1 (v > 0).
uint32_t scaledCount(uint32_t v, float r) {
  const float scaled = float(v) * r;
  return std::max<uint32_t>(1, floorCount(scaled));
}

}  // namespace

CPSEmitter::CPSEmitter() {
  m_phase.setMaxSize(1);
  m_numEmission.setMaxSize(0);
}

CPSEmitter::~CPSEmitter() {
  delete m_periodScheme;
  delete m_genNbScheme;
  if (m_emittedType) m_emittedType->removeObserver(this);
}

void CPSEmitter::step(uint32_t pass) {
  if (pass == 3) drawToolOverlay();
}

void CPSEmitter::resetEndDelay() {
  CParticleSystem* system = getOwnerSystem();
  if (system && (system->getFlagsB() & CParticleSystem::AutoComputeDelayBeforeDeathTest))
    system->setDelayBeforeEndTest(-1.0f);
}

void CPSEmitter::notifyTargetRemoved(CPSLocated* located) {
  if (located == m_emittedType) {
    m_emittedType->removeObserver(this);
    m_emittedType = nullptr;
    resetEndDelay();
  }
}

void CPSEmitter::releaseRefTo(const CParticleSystemProcess* process) {
  if (m_emittedType && process == m_emittedType) notifyTargetRemoved(m_emittedType);
}

void CPSEmitter::releaseAllRef() {
  if (m_emittedType) m_emittedType->removeObserver(this);
  m_emittedType = nullptr;
  resetEndDelay();
}

bool CPSEmitter::hasEmitters() const { return m_owner && m_owner->getSize() != 0; }

bool CPSEmitter::usesUserMatrix() const {
  return (m_flags & UserMatrixModeForDirection) && !(m_flags & SpeedBasisEmission) &&
         m_userDirectionMatrixMode == PSUserMatrix;
}

uint8_t CPSEmitter::getUserMatrixUsageCount() const { return usesUserMatrix() ? 1 : 0; }

// ---------------------------------------------------------------------------
// Per-element upkeep

void CPSEmitter::newElement(const CPSNewElementInfo& info) {
  m_phase.insert(0.0f);
  if (m_maxEmissionCount) m_numEmission.insert(0);
  makerNewElement(m_periodScheme, info);
  makerNewElement(m_genNbScheme, info);
  newKindElement(info);
}

void CPSEmitter::removeElementData(uint32_t index) {
  makerDeleteElement(m_periodScheme, index);
  makerDeleteElement(m_genNbScheme, index);
  deleteKindElement(index);
  if (index < m_phase.size()) m_phase.remove(index);
  if (m_maxEmissionCount && index < m_numEmission.size()) m_numEmission.remove(index);
}

void CPSEmitter::deleteElement(uint32_t index) {
  if (m_emissionType == onDeath && m_emittedType && isActive()) processEmitNow(index, genNbFor(index));
  removeElementData(index);
}

void CPSEmitter::deleteElement(uint32_t index, float timeSinceDeath) {
  if (m_emissionType == onDeath && m_emittedType && isActive())
    processEmitConsistent(m_owner->getPos()[index], index, genNbFor(index), timeSinceDeath);
  removeElementData(index);
}

void CPSEmitter::resize(uint32_t capacity) {
  const uint32_t size = m_owner ? m_owner->getSize() : 0;
  makerResize(m_periodScheme, capacity, size);
  makerResize(m_genNbScheme, capacity, size);
  m_phase.setMaxSize(capacity);
  m_phase.reserve(std::min(capacity, size + CPSLocatedLimits::kMaxRoomAhead));
  if (m_maxEmissionCount) {
    m_numEmission.setMaxSize(capacity);
    m_numEmission.reserve(std::min(capacity, size + CPSLocatedLimits::kMaxRoomAhead));
  }
  resizeKind(capacity);
}

void CPSEmitter::bounceOccurred(uint32_t index, float timeSinceCollision) {
  if (m_emittedType && m_emissionType == onBounce)
    processEmitConsistent(m_owner->getPos()[index], index, genNbFor(index), timeSinceCollision);
}

void CPSEmitter::setOwner(CPSLocated* located) {
  CPSLocatedBindable::setOwner(located);
  resetEmissionCounts();
}

void CPSEmitter::fitElementsAfterRead() {
  if (!m_owner) return;
  const uint32_t size = m_owner->getSize(), capacity = m_owner->getMaxSize();
  m_phase.fit(size, capacity, 0.0f);
  if (m_maxEmissionCount) {
    m_numEmission.fit(size, capacity, 0);
  } else {
    m_numEmission.release();
    m_numEmission.setMaxSize(0);
  }
  makerResize(m_periodScheme, capacity, size);
  makerResize(m_genNbScheme, capacity, size);
  fitKindAfterRead(size, capacity);
}

void CPSEmitter::resetEmissionCounts() {
  if (!m_maxEmissionCount || !m_owner) return;
  m_numEmission.setMaxSize(m_owner->getMaxSize());
  m_numEmission.clear();
  m_numEmission.resize(m_owner->getSize());
}

// ---------------------------------------------------------------------------
// Settings

bool CPSEmitter::setEmittedType(CPSLocated* located) {
  CPSLocated* old = m_emittedType;
  if (old) old->removeObserver(this);
  if (located) located->addObserver(this);
  m_emittedType = located;
  CParticleSystem* system = getOwnerSystem();
  if (system && located) {
    const bool bypass = (system->getFlagsB() & CParticleSystem::BypassMaxNumSteps) != 0;
    bool refused = bypass && !system->hasFiniteDuration();
    if (!bypass) {
      // No emitter of the system may then lead back to its own located.
      for (uint32_t p = 0; p < system->getNbProcess() && !refused; ++p) {
        CParticleSystemProcess* process = system->getProcess(p);
        if (!process->isLocated()) continue;
        CPSLocated* l = static_cast<CPSLocated*>(process);
        for (uint32_t b = 0; b < l->getNbBoundObjects() && !refused; ++b) {
          CPSLocatedBindable* object = l->getBoundObject(b);
          if (const CPSEmitter* e = asEmitter(object)) refused = e->hasEmissionLoop();
        }
      }
    }
    if (refused) {
      located->removeObserver(this);
      if (old) old->addObserver(this);
      m_emittedType = old;
      Util::log("%s", kEmittedTypeMessage);
      return false;
    }
  }
  resetEndDelay();
  return true;
}

bool CPSEmitter::setEmissionType(uint32_t type) {
  CParticleSystem* system = getOwnerSystem();
  if (system && (system->getFlagsB() & CParticleSystem::BypassMaxNumSteps)) {
    const uint32_t old = m_emissionType;
    m_emissionType = type;
    if (testEmitForever()) {
      m_emissionType = old;
      return false;
    }
  }
  resetEndDelay();
  m_emissionType = type;
  return true;
}

bool CPSEmitter::setMaxEmissionCount(uint8_t count) {
  CParticleSystem* system = getOwnerSystem();
  if (!system) return false;
  if (count == m_maxEmissionCount) return true;
  if (system->getFlagsB() & CParticleSystem::BypassMaxNumSteps) {
    const uint8_t old = m_maxEmissionCount;
    m_maxEmissionCount = count;
    if (testEmitForever()) {
      m_maxEmissionCount = old;
      Util::log(kMaxEmissionCountMessage, int(count));
      return false;
    }
    m_maxEmissionCount = old;
  }
  resetEndDelay();
  m_maxEmissionCount = count;
  if (!count) {
    m_numEmission.release();
    m_numEmission.setMaxSize(0);
  }
  resetEmissionCounts();
  return true;
}

void CPSEmitter::setPeriod(float period) {
  delete m_periodScheme;
  m_periodScheme = nullptr;
  m_period = period;
  resetEndDelay();
}

void CPSEmitter::setPeriodScheme(CPSAttribMaker<float>* scheme) {
  if (scheme != m_periodScheme) delete m_periodScheme;
  m_periodScheme = scheme;
  if (m_owner) makerResize(scheme, m_owner->getMaxSize(), m_owner->getSize());
  resetEndDelay();
}

void CPSEmitter::setGenNb(uint32_t count) {
  delete m_genNbScheme;
  m_genNbScheme = nullptr;
  m_genNb = count;
}

void CPSEmitter::setGenNbScheme(CPSAttribMaker<uint32_t>* scheme) {
  if (scheme != m_genNbScheme) delete m_genNbScheme;
  m_genNbScheme = scheme;
  if (m_owner) makerResize(scheme, m_owner->getMaxSize(), m_owner->getSize());
}

void CPSEmitter::setEmitDelay(float seconds) {
  m_emitDelay = seconds;
  resetEndDelay();
}

void CPSEmitter::changeUserMatrixUse(bool before) {
  const bool after = usesUserMatrix();
  CParticleSystem* system = getOwnerSystem();
  if (!system || before == after) return;
  if (after)
    system->addUserMatrixUsers(1);
  else
    system->releaseUserMatrixUsers(1);
}

void CPSEmitter::enableSpeedBasisEmission(bool on) {
  const bool before = usesUserMatrix();
  setFlag(SpeedBasisEmission, on);
  changeUserMatrixUse(before);
}

void CPSEmitter::enableUserMatrixModeForEmissionDirection(bool on) {
  const bool before = usesUserMatrix();
  setFlag(UserMatrixModeForDirection, on);
  changeUserMatrixUse(before);
}

void CPSEmitter::setUserMatrixModeForEmissionDirection(uint32_t mode) {
  const bool before = usesUserMatrix();
  m_userDirectionMatrixMode = mode;
  changeUserMatrixUse(before);
}

// ---------------------------------------------------------------------------
// Queries

bool CPSEmitter::testEmitForever() const {
  if (!m_owner) {
    Util::log("%s", kTestEmitForeverMessage);
    return true;
  }
  if (!m_owner->getLastForever()) return false;
  switch (m_emissionType) {
    case regular:
    case onBounce:
    case externEmit:
      return m_maxEmissionCount == 0;
    case onDeath:
      return true;
    default:
      return false;
  }
}

bool CPSEmitter::hasEmissionLoop() const {
  if (!m_emittedType) return false;
  std::set<const CPSLocated*> visited;
  std::vector<const CPSLocated*> stack{m_emittedType};
  while (!stack.empty()) {
    const CPSLocated* located = stack.back();
    stack.pop_back();
    if (located == m_owner) return true;
    visited.insert(located);
    for (uint32_t b = 0; b < located->getNbBoundObjects(); ++b) {
      const CPSLocatedBindable* object = located->getBoundObject(b);
      const CPSEmitter* emitter = asEmitter(object);
      const CPSLocated* next = emitter ? emitter->getEmittedType() : nullptr;
      if (next && !visited.count(next)) stack.push_back(next);
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Building emissions

uint32_t CPSEmitter::genNbFor(uint32_t index) {
  const uint32_t g = m_genNbScheme ? m_genNbScheme->getForElement(*m_owner, index) : m_genNb;
  return m_emittedType ? std::min(g, m_emittedType->getMaxSize()) : g;
}

uint32_t CPSEmitter::buildEmission(const Util::CVector& srcPos, uint32_t index, Util::CVector& pos,
                                   Util::CVector& speed) {
  emit(srcPos, index, pos, speed);
  const Util::CVector& ownerSpeed = m_owner->getSpeed()[index];
  if (m_flags & SpeedBasisEmission) {
    Util::CMatrix34 basis;
    makeMatrixFromK(ownerSpeed, basis);
    speed = basis.m.transform(speed);
  }
  if (m_speedInheritanceFactor != 0.0f) speed += ownerSpeed * m_speedInheritanceFactor;
  const bool ownMode =
      !(m_flags & SpeedBasisEmission) && m_speedInheritanceFactor == 0.0f && (m_flags & UserMatrixModeForDirection);
  return ownMode ? m_userDirectionMatrixMode : m_owner->getMatrixMode();
}

void CPSEmitter::processEmit(uint32_t index, uint32_t count) {
  processEmitConsistent(m_owner->getPos()[index], index, count, 0.0f);
}

void CPSEmitter::processEmitConsistent(const Util::CVector& srcPos, uint32_t index, uint32_t count, float birthOffset) {
  // The source position is copied: emitting may not move it, but the caller's
  // reference may point into the shared scratch array.
  const Util::CVector source = srcPos;
  for (uint32_t k = 0; k < count && !m_emittedType->isSpawnListFull(); ++k) {
    Util::CVector pos, speed;
    const uint32_t mode = buildEmission(source, index, pos, speed);
    m_emittedType->postNewElement(pos, speed, *m_owner, index, mode, birthOffset);
  }
}

void CPSEmitter::processEmitNow(uint32_t index, uint32_t count) {
  CPSStepState& state = stepState();
  // Immediate creations nest (the new element's creation emitters emit at
  // once too); past the cap they create nothing.
  if (state.emitNowDepth >= CPSStepLimits::kMaxEmitNowDepth) return;
  ++state.emitNowDepth;
  CPSLocated* target = m_emittedType;
  for (uint32_t k = 0; k < count && target->getSize() < target->getMaxSize(); ++k) {
    CPSNewElementInfo info;
    info.emitterLocated = m_owner;
    info.emitterPosition = m_owner->getPos()[index];
    info.emitterSpeed = m_owner->getSpeed()[index];
    info.emitterInvMass = m_owner->getInvMass()[index];
    info.emitterTime = m_owner->getTime()[index];
    const uint32_t mode = buildEmission(info.emitterPosition, index, info.position, info.speed);
    info.matrixMode = mode;
    const bool ownMode =
        !(m_flags & SpeedBasisEmission) && m_speedInheritanceFactor == 0.0f && (m_flags & UserMatrixModeForDirection);
    target->newElement(info, !ownMode, 0.0f);
    // Creating may have deleted the target (never in this program) or this
    // emitter's emitted type may have changed: stop then.
    if (m_emittedType != target) break;
  }
  --state.emitNowDepth;
}

void CPSEmitter::emitBurst(uint32_t index, uint32_t quantity) {
  if (!m_emittedType || !m_owner || index >= m_owner->getSize()) return;
  const uint32_t g = m_genNbScheme ? m_genNbScheme->getForElement(*m_owner, 0) : m_genNb;
  const uint64_t n = std::min<uint64_t>(uint64_t(quantity) * g, m_emittedType->getMaxSize());
  processEmitNow(index, uint32_t(n));
}

// ---------------------------------------------------------------------------
// Emission of one step

float CPSEmitter::lodRatio() const {
  const CParticleSystem* system = getOwnerSystem();
  if (!system || (m_flags & BypassAutoLOD)) return 1.0f;
  const uint8_t a = system->getFlagsA();
  if ((a & CParticleSystem::AutoLOD) && !(a & CParticleSystem::ComputeDistanceRatioInDraw))
    return system->getAutoLODRatio();
  return 1.0f;
}

void CPSEmitter::emitForElements(uint32_t first, bool areNew) {
  if (m_flags & EmitTriggered) triggeredEmission();
  if (m_emissionType == regular) {
    regularEmission(first);
  } else if (m_emissionType == once) {
    const CParticleSystem* system = getOwnerSystem();
    if (areNew || (system && system->getSystemDate() == 0.0f)) creationEmission(first);
  }
}

void CPSEmitter::triggeredEmission() {
  m_flags &= uint8_t(~EmitTriggered);
  if (!m_emittedType || !m_owner) return;
  const float r = lodRatio();
  const uint32_t size = m_owner->getSize();
  const uint32_t capacity = m_emittedType->getMaxSize();
  uint32_t counts[CPSStepLimits::kCountBatch];
  for (uint32_t first = 0; first < size; first += CPSStepLimits::kCountBatch) {
    const uint32_t n = std::min(size - first, CPSStepLimits::kCountBatch);
    const uint32_t* values = counts;
    if (m_genNbScheme)
      values = static_cast<const uint32_t*>(
          m_genNbScheme->make(*m_owner, first, counts, sizeof(uint32_t), n, false, 0x10000, false));
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t g = m_genNbScheme ? values[k] : m_genNb;
      processEmit(first + k, std::min(scaledCount(g, r), capacity));
    }
  }
}

void CPSEmitter::creationEmission(uint32_t first) {
  if (!m_emittedType || (!m_genNbScheme && m_genNb == 0)) return;
  const float r = lodRatio();
  const float dt = stepState().stepTime;
  const uint32_t size = m_owner->getSize();
  const uint32_t capacity = m_emittedType->getMaxSize();
  const bool parametric = m_owner->usesParametricMotion();
  uint32_t counts[CPSStepLimits::kCountBatch];
  for (uint32_t start = first; start < size; start += CPSStepLimits::kCountBatch) {
    const uint32_t n = std::min(size - start, CPSStepLimits::kCountBatch);
    const uint32_t* values = counts;
    if (m_genNbScheme)
      values = static_cast<const uint32_t*>(
          m_genNbScheme->make(*m_owner, start, counts, sizeof(uint32_t), n, false, 0x10000, false));
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t i = start + k;
      uint32_t count;
      if (m_genNbScheme) {
        count = floorCount(float(values[k]) * r);
        if (count == 0) continue;
      } else {
        count = scaledCount(m_genNb, r);
      }
      count = std::min(count, capacity);
      const Util::CVector startPos =
          parametric ? m_owner->getParametricInfos()[i].pos : m_owner->getPos()[i] - m_owner->getSpeed()[i] * dt;
      // The element emits as if just born, so that its emissions are never
      // dropped as coming from a dead element.
      float& time = m_owner->getTime()[i];
      const float saved = time;
      time = 0.0f;
      processEmitConsistent(startPos, i, count, 0.0f);
      time = saved;
    }
  }
}

const float* CPSEmitter::periodsFor(uint32_t first, uint32_t count, float* buffer) {
  if (!m_periodScheme) return nullptr;
  return static_cast<const float*>(
      m_periodScheme->make(*m_owner, first, buffer, sizeof(float), count, true, 0x10000, true));
}

void CPSEmitter::regularEmission(uint32_t first) {
  if (!m_emittedType || m_owner->getSize() == 0 || stepState().stepTime == 0.0f) return;
  const float r = lodRatio();
  if (m_flags & ConsistentEmission) {
    if (r != 0.0f) accurateEmission(first, r);
  } else {
    simpleEmission(first, r);
  }
}

void CPSEmitter::emitterPositions(uint32_t index, uint32_t n, float offset, float spacing) {
  CPSStepState& state = stepState();
  const uint32_t k = std::max<uint32_t>(1, std::min(n, m_emittedType->getMaxSize()));
  state.emitterPositions.resize(k);
  if (m_owner->usesParametricMotion()) {
    const CParticleSystem* system = getOwnerSystem();
    const float date = (system ? system->getSystemDate() : 0.0f) + state.realStepTime;
    m_owner->integrateSingle(date - offset - float(k - 1) * spacing, spacing, k, index, state.emitterPositions.data(),
                             sizeof(Util::CVector));
    return;
  }
  const Util::CVector& pos = m_owner->getPos()[index];
  const Util::CVector& speed = m_owner->getSpeed()[index];
  for (uint32_t j = 0; j < k; ++j) state.emitterPositions[j] = pos - speed * (offset + float(k - 1 - j) * spacing);
}

namespace {

// The zero-period guard and the sanity rule of one batch of periods.
struct CPeriodRule {
  bool guardZeros = false;
  float apply(float period) const {
    const float p = sanePeriod(period);
    return p == 0.0f && guardZeros ? CPSStepLimits::kZeroPeriodGuard : p;
  }
};

// Adds n emissions to an 8-bit count that may not pass max; n is cut to what
// was allowed.
void countEmissions(uint8_t& count, uint32_t& n, uint8_t max) {
  const uint64_t total = uint64_t(count) + n;
  if (total > max) {
    n = max > count ? uint32_t(max - count) : 0;
    count = max;
  } else {
    count = uint8_t(total);
  }
}

void countOne(uint8_t& count) {
  if (count < 255) ++count;
}

}  // namespace

template <class F>
void CPSEmitter::forEachPeriod(uint32_t first, F visit) {
  const uint32_t size = m_owner->getSize();
  const bool guard = (getOwnerSystem()->getFlagsB() & CParticleSystem::EmitThreshold) != 0;
  float buffer[CPSStepLimits::kPeriodBatch];
  for (uint32_t start = first; start < size; start += CPSStepLimits::kPeriodBatch) {
    const uint32_t n = std::min(size - start, CPSStepLimits::kPeriodBatch);
    const float* periods = periodsFor(start, n, buffer);
    // A scheme's zeros are guarded only where its values were copied and 0
    // lies within its range.
    CPeriodRule rule;
    rule.guardZeros = guard && (!m_periodScheme || (periods == buffer && m_periodScheme->getMinValue() <= 0.0f &&
                                                    m_periodScheme->getMaxValue() >= 0.0f));
    for (uint32_t k = 0; k < n; ++k) visit(start + k, rule.apply(periods ? periods[k] : m_period));
  }
}

bool CPSEmitter::emissionsDone(uint32_t index, float r) {
  const uint8_t m = m_maxEmissionCount;
  if (!m) return false;
  uint8_t& count = m_numEmission[index];
  // Past the scaled maximum the element never emits again, even when the
  // ratio grows later.
  if (r != 1.0f && count >= std::min<uint32_t>(255, scaledCount(m, r))) {
    count = m;
    return true;
  }
  return count >= m;
}

bool CPSEmitter::advancePhase(float& phase, float dt, float r) const {
  const float d = m_emitDelay;
  // While waiting for the delay the phase advances unscaled.
  if (r != 1.0f && d != 0.0f && phase < d) {
    phase += dt;
    if (phase < d) return false;
    phase = (phase - d) * r + d;
  } else {
    phase += dt * r;
  }
  return true;
}

uint32_t CPSEmitter::emittedCount(uint32_t index, float r) {
  const uint32_t g = genNbFor(index);
  if (r == 1.0f || g == 0) return g;
  return std::min(scaledCount(g, r), m_emittedType->getMaxSize());
}

void CPSEmitter::simpleEmission(uint32_t first, float r) {
  const float dt = stepState().stepTime;
  const float d = m_emitDelay;
  forEachPeriod(first, [&](uint32_t i, float period) {
    if (emissionsDone(i, r)) return;
    float& phase = m_phase[i];
    if (!advancePhase(phase, dt, r) || !(phase >= d + period)) return;
    // At most one emission per step, whatever the number of periods that passed.
    if (period != 0.0f) phase -= std::floor((phase - d) / period) * period;
    const uint32_t c = emittedCount(i, r);
    if (c == 0) return;
    processEmit(i, c);
    if (m_maxEmissionCount) countOne(m_numEmission[i]);
  });
}

void CPSEmitter::accurateEmission(uint32_t first, float r) {
  CPSStepState& state = stepState();
  const float dt = state.stepTime;
  const float d = m_emitDelay;
  const float advance = dt * r;
  forEachPeriod(first, [&](uint32_t i, float period) {
    if (emissionsDone(i, r)) return;
    float& phase = m_phase[i];
    if (!advancePhase(phase, dt, r) || !(phase >= d + period)) return;
    const uint32_t g = emittedCount(i, r);
    if (period == 0.0f) {
      if (g) processEmit(i, g);
      if (m_maxEmissionCount) countOne(m_numEmission[i]);
      return;
    }
    // One step never yields more than (step + period) / period emissions.
    phase = std::min(phase, d + period + advance);
    uint32_t n = floorCount((phase - d) / period);
    phase -= float(n) * period;
    float t = std::max(phase - d, 0.0f);
    if (m_maxEmissionCount) countEmissions(m_numEmission[i], n, m_maxEmissionCount);
    if (n == 0 || g == 0) return;
    // The emitted type queues nothing more in this step (its list is full, or
    // its capacity takes no queued emission): no positions are needed. So the
    // positions computed never outnumber what one step can queue.
    if (m_emittedType->isSpawnListFull()) return;
    const float spacing = period / r;
    emitterPositions(i, n, t, spacing);
    // The most recent emission (offset t) comes from the last position.
    for (uint32_t j = uint32_t(state.emitterPositions.size()); j-- > 0;) {
      processEmitConsistent(state.emitterPositions[j], i, g, t);
      t += spacing;
    }
  });
}

// ---------------------------------------------------------------------------
// Stored form

void CPSEmitter::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  const bool reading = stream.isReading();
  const int version = stream.serialVersion(kVersion);
  CPSLocatedBindable::serial(stream);
  if (reading && m_emittedType) {
    m_emittedType->removeObserver(this);
    m_emittedType = nullptr;
  }
  // The emitted type lists this emitter among its own stored observers.
  stream.serialTypedPtr(m_emittedType);
  m_phase.serial(stream);
  stream.serial(m_speedInheritanceFactor);
  serialFlag(stream, m_flags, SpeedBasisEmission);
  stream.serial(m_emissionType);
  if (m_emissionType == regular) {
    serialSchemeOrValue(stream, m_periodScheme, m_period);
    if (version > 2) {
      stream.serial(m_emitDelay);
      stream.serial(m_maxEmissionCount);
      if (reading) {
        if (m_maxEmissionCount) {
          m_numEmission.setMaxSize(m_owner ? m_owner->getMaxSize() : 0);
          m_numEmission.clear();
          m_numEmission.resize(m_phase.size());
        } else {
          m_numEmission.release();
          m_numEmission.setMaxSize(0);
        }
      }
    }
  }
  serialSchemeOrValue(stream, m_genNbScheme, m_genNb);
  if (reading && version >= 2 && version <= 5) {
    bool oldFlag = false;
    stream.serial(oldFlag);
    if (oldFlag) {
      setFlag(UserMatrixModeForDirection, false);
      m_userDirectionMatrixMode = PSFXWorldMatrix;
    } else {
      setFlag(UserMatrixModeForDirection, true);
      m_userDirectionMatrixMode =
          m_owner && m_owner->getMatrixMode() == PSFXWorldMatrix ? PSIdentityMatrix : PSFXWorldMatrix;
    }
  }
  if (version > 3) serialFlag(stream, m_flags, ConsistentEmission);
  if (version > 4) serialFlag(stream, m_flags, BypassAutoLOD);
  if (version > 5) {
    serialFlag(stream, m_flags, UserMatrixModeForDirection);
    stream.serial(m_userDirectionMatrixMode);
  }
  // Schemes with per-element memory follow the owner's elements, whatever
  // count they stored.
  if (reading && m_owner) {
    makerResize(m_periodScheme, m_owner->getMaxSize(), m_owner->getSize());
    makerResize(m_genNbScheme, m_owner->getMaxSize(), m_owner->getSize());
  }
  scope.commit();
}

// ---------------------------------------------------------------------------
// Modulation

void CPSModulatedEmitter::setEmitteeSpeed(float speed) {
  delete m_emitteeSpeedScheme;
  m_emitteeSpeedScheme = nullptr;
  m_emitteeSpeed = speed;
}

void CPSModulatedEmitter::setEmitteeSpeedScheme(CPSAttribMaker<float>* scheme) {
  if (scheme != m_emitteeSpeedScheme) delete m_emitteeSpeedScheme;
  m_emitteeSpeedScheme = scheme;
  if (CPSLocated* owner = getModulatedEmitterOwner()) makerResize(scheme, owner->getMaxSize(), owner->getSize());
}

float CPSModulatedEmitter::speedFor(uint32_t index) {
  return m_emitteeSpeedScheme ? m_emitteeSpeedScheme->getForElement(*getModulatedEmitterOwner(), index)
                              : m_emitteeSpeed;
}

void CPSModulatedEmitter::newModulatedElement(const CPSNewElementInfo& info) {
  makerNewElement(m_emitteeSpeedScheme, info);
}

void CPSModulatedEmitter::deleteModulatedElement(uint32_t index) { makerDeleteElement(m_emitteeSpeedScheme, index); }

void CPSModulatedEmitter::resizeModulated(uint32_t capacity) {
  CPSLocated* owner = getModulatedEmitterOwner();
  makerResize(m_emitteeSpeedScheme, capacity, owner ? owner->getSize() : 0);
}

void CPSModulatedEmitter::serialModulation(Util::IMStream& stream) {
  serialSchemeOrValue(stream, m_emitteeSpeedScheme, m_emitteeSpeed);
  CPSLocated* owner = getModulatedEmitterOwner();
  if (stream.isReading() && owner) makerResize(m_emitteeSpeedScheme, owner->getMaxSize(), owner->getSize());
}

}  // namespace FXLIB
