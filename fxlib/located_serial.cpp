// The stored form of a located object, version 7:
//   version byte; the process part; name (string, dropped on reading);
//   inverse masses, positions, speeds, times, time increments (attribute
//   arrays; reading sets every time to 0); element count, capacity (u32);
//   flag: last for ever;
//   version < 7: 8 bytes, and when they are not all zero an old per-element
//     record container (a version byte, then an attribute array of records,
//     each a version byte and seven 32-bit words), dropped;
//   collision buffer users (u32); byte b, then the life scheme (object
//   reference) when b is set, else the initial life (float); the same for the
//   mass; version < 7: a dropped u32;
//   observers (u32 count, object references); version < 7: a dropped u32 and
//   byte; bound objects (u32 count, object references);
//   version > 1: flag bit 0; version > 2: flag bit 1 (parametric motion);
//   version > 3: flag bit 2, trigger identifier (u32).
#include <cmath>
#include <stdexcept>

#include "fxlib/bindable.h"
#include "fxlib/located.h"
#include "fxlib/owned_ref.h"
#include "fxlib/particle_system.h"
#include "fxlib/read_session.h"
#include "fxlib/serial_flag.h"

namespace FXLIB {

namespace {

// A record of the old per-element container: only its size matters.
struct COldElementRecord {
  uint8_t bytes[29];
};

}  // namespace

// Each old record: a version byte (1), then seven 32-bit words.
template <>
struct CPSAttribValueIO<COldElementRecord> {
  static constexpr size_t kStoredSize = 29;
  static void serial(Util::IMStream& stream, COldElementRecord* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      stream.serialVersion(1);
      stream.serial(values[i].bytes, 28);
    }
  }
};

void CPSLocated::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  const bool reading = stream.isReading();
  const int version = stream.serialVersion(7);
  if (reading) {
    // Whatever the located held before is replaced.
    while (!m_bindables.empty()) {
      CPSLocatedBindable* object = m_bindables.back();
      m_bindables.pop_back();
      object->finalize();
      delete object;
    }
    disableParametricMotion();
  }
  CParticleSystemProcess::serial(stream);
  std::string name = m_name;
  stream.serialString(name);
  m_invMass.serial(stream);
  m_pos.serial(stream);
  m_speed.serial(stream);
  m_time.serial(stream);
  m_timeIncrement.serial(stream);
  if (reading) std::fill(m_time.begin(), m_time.end(), 0.0f);
  stream.serial(m_size);
  stream.serial(m_maxSize);
  serialFlag(stream, m_flags, LastForever);
  if (version < 7) {
    uint8_t marker[8] = {};
    stream.serial(marker, sizeof(marker));
    bool present = false;
    for (uint8_t b : marker) present = present || b != 0;
    if (present) {
      uint8_t containerVersion;
      stream.serial(containerVersion);
      CPSAttrib<COldElementRecord> dropped;
      dropped.serial(stream);
    }
  }
  stream.serial(m_collisionBufferUsers);
  if (reading) {
    delete m_collisionBuffer;
    m_collisionBuffer = nullptr;
    if (m_collisionBufferUsers) {
      m_collisionBuffer = new CPSAttrib<Util::CVector>;
      m_collisionBuffer->setMaxSize(m_pos.getMaxSize());
      m_collisionBuffer->resize(m_pos.getSize());
    }
  }
  serialSchemeOrValue(stream, m_lifeScheme, m_initialLife);
  serialSchemeOrValue(stream, m_massScheme, m_initialMass);
  if (reading) m_initialMass = clampMass(m_initialMass);
  if (version < 7) {
    uint32_t dropped;
    stream.serial(dropped);
  }

  uint32_t count = uint32_t(m_observers.size());
  stream.serialCount(count, 8);
  if (reading) m_observers.clear();
  for (uint32_t i = 0; i < count; ++i) {
    CPSLocatedBindable* observer = reading ? nullptr : m_observers[i];
    stream.serialPtr(observer);
    if (reading && observer) m_observers.push_back(observer);
  }
  if (version < 7) {
    uint32_t dropped;
    uint8_t droppedByte;
    stream.serial(dropped);
    stream.serial(droppedByte);
  }

  count = uint32_t(m_bindables.size());
  stream.serialCount(count, 8);
  for (uint32_t i = 0; i < count; ++i) {
    CPSLocatedBindable* object = reading ? nullptr : m_bindables[i];
    stream.serialPtr(object);
    if (!reading) continue;
    if (!object) throw std::runtime_error("Null bound object in a stored located object");
    if (object->m_held) throw std::runtime_error("A stored bound object is listed twice");
    if (object->m_owner != this) throw std::runtime_error("A stored bound object names another located as owner");
    object->m_held = true;
    m_bindables.push_back(object);
  }

  if (version > 1) serialFlag(stream, m_flags, LimitedByDistance);
  if (version > 2) serialFlag(stream, m_flags, ParametricMotion);
  if (version > 3) {
    serialFlag(stream, m_flags, TriggerOnDeath);
    stream.serial(m_triggerId);
  }
  if (!reading) return;

  checkReadConsistency();
  if (m_flags & ParametricMotion) {
    m_flags &= uint8_t(~ParametricMotion);
    enableParametricMotion();
  }
  scope.commit();
}

void CPSLocated::checkReadConsistency() {
  // Every array holds one entry per element, and the elements fit the capacity.
  const CPSAttrib<float>* floats[] = {&m_invMass, &m_time, &m_timeIncrement};
  bool consistent = m_size <= m_maxSize && m_pos.size() == m_size && m_speed.size() == m_size;
  for (const CPSAttrib<float>* a : floats) consistent = consistent && a->size() == m_size;
  if (m_collisionBuffer) consistent = consistent && m_collisionBuffer->size() == m_size;
  if (!consistent) throw std::runtime_error("Stored located object: element arrays disagree with its element count");
  applyCapacityToArrays();
  // An inverse mass must stay finite (a stored mass of 0 would make it infinite).
  for (float& invMass : m_invMass) {
    if (std::isnan(invMass))
      invMass = 1.0f;
    else if (std::fabs(invMass) > 1.0f / CPSLocatedLimits::kMinMass)
      invMass = std::signbit(invMass) ? -1.0f / CPSLocatedLimits::kMinMass : 1.0f / CPSLocatedLimits::kMinMass;
  }
}

}  // namespace FXLIB
