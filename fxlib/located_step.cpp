// What happens to the elements of a located during a simulation pass:
// creation from emissions, spawn lists, integration, ages, collisions,
// deletion of dead elements and parametric motion.
#include <algorithm>
#include <cmath>

#include "fxlib/bindable.h"
#include "fxlib/emitter.h"
#include "fxlib/force.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/ps_random.h"
#include "fxlib/step_state.h"
#include "fxlib/zone.h"

namespace FXLIB {

namespace {

// A life read from a scheme or a file: negative or NaN dies as life 0.
float saneLife(float life) { return life > 0.0f ? life : 0.0f; }

template <class F>
void forEachEmitter(const std::vector<CPSLocatedBindable*>& objects, F f) {
  for (CPSLocatedBindable* object : objects)
    if (CPSEmitter* e = asEmitter(object)) f(*e);
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

int32_t CPSLocated::newElement(const CPSNewElementInfo& info, bool emitOnce, float stepTime) {
  if (m_size >= m_maxSize) return -1;
  CPSStepState& state = stepState();
  const uint32_t mode = getMatrixMode();
  const float t = info.elapsedTime;
  const float ratio = state.realToStepRatio;

  // Position: through the world from the source's basis into ours, each
  // basis where it was at the birth (the system moves during the step).
  Util::CVector pos = info.position;
  const uint32_t sourceMode = info.emitterLocated ? info.emitterLocated->getMatrixMode() : mode;
  if (sourceMode != mode && m_owner) {
    const Util::CVector world =
        m_owner->matrixBetweenModes(PSIdentityMatrix, sourceMode) * pos + m_owner->positionDelta(sourceMode, t);
    pos = m_owner->matrixBetweenModes(mode, PSIdentityMatrix) * (world - m_owner->positionDelta(mode, t));
  }
  Util::CVector speed = info.speed;
  if (info.matrixMode != mode && m_owner) speed = m_owner->matrixBetweenModes(mode, info.matrixMode).m.transform(speed);

  const float mass = m_massScheme && info.emitterLocated ? m_massScheme->getForNewElement(info) : m_initialMass;
  const float invMass = 1.0f / clampMass(mass);
  const uint32_t index = m_size;
  if (state.inSimulation) {
    if (state.newElementPositions.size() <= index) state.newElementPositions.resize(size_t(index) + 1);
    state.newElementPositions[index] = pos;
  }

  float time, increment;
  if (getLastForever()) {
    time = ratio * t;
    increment = m_initialLife == 0.0f ? 1.0f : 1.0f / m_initialLife;
  } else {
    const float life =
        saneLife(m_lifeScheme && info.emitterLocated ? m_lifeScheme->getForNewElement(info) : m_initialLife);
    increment = life == 0.0f ? CPSLocatedLimits::kZeroLifeIncrement : 1.0f / life;
    time = increment * t * ratio;
  }

  if (usesParametricMotion()) {
    const float date = m_owner ? m_owner->getSystemDate() : 0.0f;
    m_parametricInfos.insert(CPSParametricInfo{pos, speed, date + state.realStepTime - ratio * t});
  } else {
    pos += speed * t;
  }

  m_pos.insert(pos);
  m_speed.insert(speed);
  m_invMass.insert(invMass);
  m_time.insert(time);
  m_timeIncrement.insert(increment);
  // Bound objects hear of the element while the size still reads the old
  // count, which is the new element's index.
  for (CPSLocatedBindable* object : m_bindables) object->newElement(info);
  // An element born inside the step emits only for the time it lived.
  const float cut = std::max(0.0f, stepTime - t);
  forEachEmitter(m_bindables, [index, cut](CPSEmitter& e) { e.cutNewElementPhase(index, cut); });
  if (m_collisionBuffer) m_collisionBuffer->insert(Util::g_zeroVector);
  ++m_size;
  // The new element emits once from the creation emitters; older ones do not
  // emit again.
  if (emitOnce) {
    // Copied: emitting may change the bound list of no located, but the new
    // element's emitters may create in this located (a loop read from a file).
    const std::vector<CPSLocatedBindable*> objects = m_bindables;
    forEachEmitter(objects, [index](CPSEmitter& e) {
      if (e.getEmissionType() == CPSEmitter::once) e.emitBurst(index, 1);
    });
  }
  return int32_t(index);
}

bool CPSLocated::isSpawnListFull() const {
  if (m_maxSize >= CPSStepLimits::kMaxSpawnCapacity) return true;
  const std::vector<CPSSpawnList>& lists = stepState().spawnLists;
  if (m_processIndex >= lists.size() || lists[m_processIndex].ownerSerial != m_serialNumber) return false;
  return lists[m_processIndex].records.size() >= m_maxSize;
}

void CPSLocated::reserveStepRoom() const {
  CPSStepState& state = stepState();
  const size_t room = roomFor(m_maxSize);
  state.toKill.reserve(room);
  state.killIndex.reserve(room);
  state.newElementPositions.reserve(room);
  if (m_collisionBuffer) state.collisions.reserve(room);
}

void CPSLocated::postNewElement(const Util::CVector& pos, const Util::CVector& speed, CPSLocated& source, uint32_t i,
                                uint32_t speedBasis, float t) {
  CPSStepState& state = stepState();
  const float ratio = state.realToStepRatio;
  // The source element's time at the emission.
  float time;
  if (source.getLastForever()) {
    time = source.m_time[i];
  } else if (source.m_lifeScheme) {
    time = source.m_time[i] - t * ratio * source.m_timeIncrement[i];
    if (time >= 1.0f) return;
  } else {
    const float life = saneLife(source.m_initialLife);
    time = source.m_time[i] * life - t * ratio;
    if (time >= life) return;
    if (life != 0.0f) time /= life;
  }
  // An element that bounced this step emits only on the side it bounced to.
  if (source.m_collisionBuffer && state.collisionOwner == &source && i < state.collisions.size()) {
    const CPSCollisionRecord& record = state.collisions[i];
    if (record.dist != -1.0f && Util::CVector::dot(pos - record.newPos, source.m_pos[i] - record.newPos) > 0.0f) return;
  }
  if (m_maxSize >= CPSStepLimits::kMaxSpawnCapacity) return;
  CPSSpawnList& list = spawnListFor(m_processIndex, *this);
  if (list.records.size() >= m_maxSize) return;
  // Room for a full list at once: later steps queue without allocating.
  if (list.records.size() == list.records.capacity()) list.records.reserve(roomFor(m_maxSize));
  CPSNewElementInfo info;
  info.emitterLocated = &source;
  info.emitterPosition = source.m_pos[i];
  info.emitterSpeed = source.m_speed[i];
  info.emitterInvMass = source.m_invMass[i];
  info.emitterTime = time;
  info.position = pos;
  info.speed = speed;
  info.matrixMode = speedBasis;
  info.elapsedTime = t;
  list.records.push_back(info);
}

void CPSLocated::createSpawnedElements() {
  CPSStepState& state = stepState();
  CPSSpawnList& list = spawnListFor(m_processIndex, *this);
  const size_t taken = std::min<size_t>(list.records.size(), m_maxSize - m_size);
  for (size_t k = 0; k < taken; ++k) {
    // Copied: creating never posts into this list, but the record must not
    // alias storage that could move.
    const CPSNewElementInfo info = list.records[k];
    const int32_t index = newElement(info, false, state.stepTime);
    // Born after its life was over: it dies in this step.
    if (index >= 0 && !getLastForever() && m_time[uint32_t(index)] >= 1.0f) markForDeletion(uint32_t(index));
  }
  CPSSpawnList& after = spawnListFor(m_processIndex, *this);
  after.records.erase(after.records.begin(), after.records.begin() + std::min(taken, after.records.size()));
}

// ---------------------------------------------------------------------------
// Motion and life

void CPSLocated::integratePositions() {
  const float dt = stepState().stepTime;
  if (!m_collisionBuffer) {
    for (uint32_t i = 0; i < m_size; ++i) m_pos[i] += m_speed[i] * dt;
    return;
  }
  CPSAttrib<Util::CVector>& next = *m_collisionBuffer;
  next.resize(m_size);
  for (uint32_t i = 0; i < m_size; ++i) next[i] = m_pos[i] + m_speed[i] * dt;
  // Copied: a zone computes only, it changes no observer list.
  for (uint32_t k = 0; k < m_observers.size(); ++k) {
    CPSLocatedBindable* observer = m_observers[k];
    if (CPSZone* zone = asZone(observer)) zone->testTargetCrossings(*this, 0, m_pos.data(), next.data());
  }
  m_pos.swap(next);
}

void CPSLocated::markForDeletion(uint32_t index) {
  CPSStepState& state = stepState();
  if (state.killIndex.size() <= index) state.killIndex.resize(size_t(std::max(index + 1, m_size)), -1);
  if (state.killIndex[index] >= 0) return;  // already listed
  state.killIndex[index] = int32_t(state.toKill.size());
  state.toKill.push_back(index);
}

void CPSLocated::updateLife() {
  const CPSStepState& state = stepState();
  const float r = state.realStepTime;
  if (getLastForever()) {
    for (uint32_t i = 0; i < m_size; ++i) m_time[i] += r;
    return;
  }
  if (m_lifeScheme) {
    for (uint32_t i = 0; i < m_size; ++i) {
      m_time[i] += r * m_timeIncrement[i];
      if (m_time[i] >= 1.0f) markForDeletion(i);
    }
    return;
  }
  const float life = saneLife(m_initialLife);
  if (life == 0.0f) {
    for (uint32_t i = 0; i < m_size; ++i) markForDeletion(i);
    return;
  }
  const float increment = r / life;
  const float date = m_owner ? m_owner->getSystemDate() : 0.0f;
  if (life - r > 2.0f * increment + date + 0.1f) {
    // No element can have reached its life yet.
    for (uint32_t i = 0; i < m_size; ++i) m_time[i] += increment;
    return;
  }
  for (uint32_t i = 0; i < m_size; ++i) {
    m_time[i] += increment;
    if (m_time[i] >= 1.0f) markForDeletion(i);
  }
}

// ---------------------------------------------------------------------------
// Collisions

void CPSLocated::resetCollisionRecords(uint32_t count) {
  CPSStepState& state = stepState();
  releaseCollisionRecords();
  state.collisionOwner = this;
  const size_t old = state.collisions.size();
  if (old < count) {
    state.collisions.resize(count);
    for (size_t k = old; k < count; ++k) {
      state.collisions[k].dist = -1.0f;
      state.collisions[k].index = uint32_t(k);
      state.collisions[k].next = nullptr;
    }
    // The list links records by address: it was emptied above, before the
    // records could move.
  }
}

void CPSLocated::registerCollision(uint32_t index, float dist, const Util::CVector& newPos,
                                   const Util::CVector& newSpeed, CPSZone* zone) {
  CPSStepState& state = stepState();
  if (index >= state.collisions.size()) return;
  CPSCollisionRecord& record = state.collisions[index];
  if (record.dist == -1.0f) {
    record.next = state.collisionList;
    state.collisionList = &record;
  } else if (!(dist < record.dist)) {
    return;
  }
  record.dist = dist;
  record.newPos = newPos;
  record.newSpeed = newSpeed;
  record.zone = zone;
}

float CPSLocated::timeSinceCollision(uint32_t index, float age) const {
  const CPSStepState& state = stepState();
  const CPSCollisionRecord& record = state.collisions[index];
  const float c = std::max(0.0f, state.realStepTime - age);
  const float s = record.newSpeed.norm();
  if (s == 0.0f) return 0.0f;
  const float ratio = state.realToStepRatio;
  return std::max(0.0f, state.stepTime - c / ratio - record.dist / s);
}

void CPSLocated::applyCollisions() {
  CPSStepState& state = stepState();
  const float ratio = state.realToStepRatio;
  for (CPSCollisionRecord* record = state.collisionList; record; record = record->next) {
    const uint32_t i = record->index;
    if (i >= m_size) continue;
    const bool destroys = record->zone && record->zone->getHitAction() == CPSZone::destroy;
    float age;
    if (getLastForever()) {
      age = m_time[i];
    } else {
      if (m_time[i] >= 1.0f) {
        const float speed = m_speed[i].norm();
        const float before = m_time[i] / m_timeIncrement[i] - (speed > 0.0f ? record->dist / speed : 0.0f) * ratio;
        // Dead before it reached the zone.
        if (before >= 1.0f) {
          record->dist = -1.0f;
          continue;
        }
      }
      age = m_lifeScheme ? m_time[i] / m_timeIncrement[i] : m_time[i] * saneLife(m_initialLife);
    }
    m_pos[i] = record->newPos;
    m_speed[i] = record->newSpeed;
    const float since = timeSinceCollision(i, age);
    for (CPSLocatedBindable* object : m_bindables) object->bounceOccurred(i, since);
    if (destroys && (getLastForever() || m_time[i] < 1.0f)) markForDeletion(i);
  }
}

void CPSLocated::testNewElementsWithZones(uint32_t firstNew) {
  CPSStepState& state = stepState();
  resetCollisionRecords(m_size);
  if (state.newElementPositions.size() < m_size) state.newElementPositions.resize(m_size);
  for (uint32_t k = 0; k < m_observers.size(); ++k) {
    CPSLocatedBindable* observer = m_observers[k];
    if (CPSZone* zone = asZone(observer))
      zone->testTargetCrossings(*this, firstNew, state.newElementPositions.data(), m_pos.data());
  }
}

// ---------------------------------------------------------------------------
// Deletion

void CPSLocated::deleteMarkedElements() {
  CPSStepState& state = stepState();
  const float e = state.realStepTime != 0.0f ? state.stepTime / state.realStepTime : 1.0f;
  const bool collisions = m_collisionBuffer != nullptr && state.collisionOwner == this;
  for (size_t k = 0; k < state.toKill.size(); ++k) {
    const uint32_t index = state.toKill[k];
    state.killIndex[index] = -1;
    if (index >= m_size) continue;
    const bool collided = collisions && index < state.collisions.size() && state.collisions[index].dist != -1.0f;
    bool immediate = false;
    float timeSinceDeath = 0.0f;
    if (getLastForever()) {
      // Elements that last for ever die only on a destroying zone.
      if (!m_collisionBuffer) continue;
      if (!collided)
        immediate = true;
      else
        timeSinceDeath = timeSinceCollision(index, m_time[index]);
    } else {
      const float h = m_time[index];
      const float life = saneLife(m_initialLife);
      const float overshoot =
          h > 1.0f ? (m_lifeScheme ? (h - 1.0f) / m_timeIncrement[index] : (h - 1.0f) * life) : 0.0f;
      if (m_collisionBuffer && collided) {
        const float age = m_lifeScheme ? h / m_timeIncrement[index] : h * life;
        timeSinceDeath = timeSinceCollision(index, age);
        const float back =
            m_lifeScheme ? timeSinceDeath * m_timeIncrement[index] : timeSinceDeath / (life == 0.0f ? 1.0f : life);
        m_time[index] = std::min(1.0f, std::max(0.0f, h - back));
      } else if (h > 1.0f) {
        if (usesParametricMotion() && !m_collisionBuffer) {
          const float date = (m_owner ? m_owner->getSystemDate() : 0.0f) + state.realStepTime - overshoot;
          integrateSingle(date, 1.0f, 1, index, &m_pos[index], sizeof(Util::CVector));
          timeSinceDeath = overshoot * e;
        } else {
          m_pos[index] -= m_speed[index] * (overshoot * e);
          timeSinceDeath = m_collisionBuffer ? overshoot : overshoot * e;
        }
        m_time[index] = 0.9999f;
      }
    }
    if (immediate) {
      for (CPSLocatedBindable* object : m_bindables) object->deleteElement(index);
    } else {
      for (CPSLocatedBindable* object : m_bindables) object->deleteElement(index, timeSinceDeath);
    }
    const uint32_t last = m_size - 1;
    removeElement(index);
    // The last element moved into index: when it was marked, its entry follows it.
    if (last != index && last < state.killIndex.size() && state.killIndex[last] >= 0) {
      const int32_t place = state.killIndex[last];
      state.toKill[size_t(place)] = index;
      state.killIndex[index] = place;
      state.killIndex[last] = -1;
    }
  }
  state.toKill.clear();
}

void CPSLocated::removeElement(uint32_t index) {
  if (index >= m_size) return;
  m_invMass.remove(index);
  m_pos.remove(index);
  m_speed.remove(index);
  m_time.remove(index);
  m_timeIncrement.remove(index);
  if (m_collisionBuffer && index < m_collisionBuffer->size()) m_collisionBuffer->remove(index);
  if (usesParametricMotion() && index < m_parametricInfos.size()) m_parametricInfos.remove(index);
  --m_size;
  if ((m_flags & TriggerOnDeath) && m_owner) {
    for (uint32_t n = 0, count = m_owner->countBindablesWithId(m_triggerId); n < count; ++n) {
      CPSLocatedBindable* object = m_owner->getBindableWithId(m_triggerId, n);
      if (CPSEmitter* e = asEmitter(object)) e->setEmitTrigger();
    }
  }
}

void CPSLocated::limitElementsByDistance() {
  if (!m_owner || !(stepState().stepTime > 0.0f)) return;
  const uint32_t n = uint32_t(double(m_owner->getDistanceRatio()) * double(m_maxSize));
  if (n >= m_size) return;
  uint32_t a = 0, b = 0;
  if (n > 0) {
    a = uint32_t(Random::rand()) % n;
    b = uint32_t(Random::rand()) % n;
  }
  // At most one deletion per element that was here (immediate creations
  // into this located from a file's emission loop cannot keep it going).
  for (uint32_t left = m_size; m_size > n && left; --left) {
    deleteElement(a);
    a += b;
    if (a >= n) a -= n;
  }
}

// ---------------------------------------------------------------------------
// Emission and forces

void CPSLocated::emitForElements(uint32_t first, bool areNew) {
  for (uint32_t k = 0; k < m_bindables.size(); ++k) {
    CPSLocatedBindable* object = m_bindables[k];
    CPSEmitter* emitter = asEmitter(object);
    if (emitter && emitter->isActive()) emitter->emitForElements(first, areNew);
  }
}

void CPSLocated::applyNonIntegrableForces() {
  for (uint32_t k = 0; k < m_observers.size(); ++k) {
    CPSLocatedBindable* observer = m_observers[k];
    if (observer->getType() != PSForce) continue;
    if (CPSForce* force = asForce(observer)) force->computeForces(*this);
  }
}

// ---------------------------------------------------------------------------
// Parametric motion

void CPSLocated::computeParametricMotion(float date) {
  if (!usesParametricMotion() || m_size == 0) return;
  if (m_integrableForces.empty()) {
    for (uint32_t i = 0; i < m_size; ++i) {
      const CPSParametricInfo& info = m_parametricInfos[i];
      m_pos[i] = info.pos + info.speed * (date - info.date);
    }
    return;
  }
  bool accumulate = false;
  for (CPSTargetLocatedBindable* force : m_integrableForces) {
    const CPSForce* f = asForce(force);
    if (!f) continue;
    f->integrate(date, *this, 0, m_size, m_pos.data(), m_speed.data(), accumulate, sizeof(Util::CVector),
                 sizeof(Util::CVector));
    accumulate = true;
  }
}

void CPSLocated::integrateSingle(float startDate, float dateStep, uint32_t count, uint32_t index, Util::CVector* output,
                                 uint32_t stride) const {
  if (!usesParametricMotion() || index >= m_parametricInfos.size()) return;
  if (m_integrableForces.empty()) {
    const CPSParametricInfo& info = m_parametricInfos[index];
    uint8_t* out = reinterpret_cast<uint8_t*>(output);
    for (uint32_t k = 0; k < count; ++k) {
      const float date = startDate + dateStep * float(k);
      *reinterpret_cast<Util::CVector*>(out + size_t(k) * stride) = info.pos + info.speed * (date - info.date);
    }
    return;
  }
  bool accumulate = false;
  for (CPSTargetLocatedBindable* force : m_integrableForces) {
    const CPSForce* f = asForce(force);
    if (!f) continue;
    f->integrateSingle(startDate, dateStep, count, *this, index, output, accumulate, stride);
    accumulate = true;
  }
}

}  // namespace FXLIB
