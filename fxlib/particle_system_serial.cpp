// The stored form of a particle system, version 19:
//   version byte
//   version < 19: a matrix (12 floats) and 3 floats, dropped
//   draw counter (8 bytes)
//   processes: u32 count, object references
//   version > 1:  name (dropped on reading)
//   version > 2:  flag A2; if A2: flag A3, integration threshold (float),
//                 maximum integration steps (u32); inverse maximum view
//                 distance (float), LOD ratio (float)
//   version > 3:  flag A0; if not A0: box record (version byte 0, centre, half size)
//   version > 4:  flag A4, destroy condition (u32), if non-zero the end delay (float)
//   version > 5:  flag A5
//   version = 7:  one byte: animation type is 1 when it is non-zero, 0 otherwise
//   version > 7:  animation type (u32), preset (u32)
//   version > 8:  flag A6, flag A7; if A7: auto-LOD start (float), exponent
//                 (byte), flag B1; flag B0; the colour scheme (object reference)
//   version > 10: flag B2
//   version > 11: mask of bound user parameters (byte), the name of each, from 0
//   version > 12: if A7 and not A6: minimum auto-LOD ratio (float)
//   version > 13: flag B3;  > 14: flag B4;  > 16: flag B5
//   version > 17: flag B6 (older versions: B6 set and the delay -1)
// Flags are one byte 0 or 1.
#include <stdexcept>

#include "fxlib/located.h"
#include "fxlib/owned_ref.h"
#include "fxlib/particle_system.h"
#include "fxlib/read_session.h"
#include "fxlib/serial_flag.h"

namespace FXLIB {

void CParticleSystem::serialProcesses(Util::IMStream& stream) {
  uint32_t count = uint32_t(m_processes.size());
  stream.serialCount(count, 8);
  if (!stream.isReading()) {
    for (CParticleSystemProcess* process : m_processes) stream.serialPtr(process);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    CParticleSystemProcess* process = nullptr;
    stream.serialPtr(process);
    if (!process) throw std::runtime_error("Null process in a stored particle system");
    if (process->m_held) throw std::runtime_error("A stored process is listed twice");
    if (process->m_owner != this) throw std::runtime_error("A stored process names another system as owner");
    process->m_held = true;
    m_processes.push_back(process);
  }
}

void CParticleSystem::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  const bool reading = stream.isReading();
  const int version = stream.serialVersion(CPSSystemDefaults::kVersion);
  if (reading) {
    delete m_colorScheme;
    m_colorScheme = nullptr;
    deleteProcesses();
  }
  if (version < 19) {
    Util::CMatrix34 dropped;
    dropped.serial(stream);
    float droppedFloats[3];
    stream.serial(droppedFloats, sizeof(droppedFloats));
  }
  stream.serial(m_drawCounter);
  serialProcesses(stream);
  if (version > 1) {
    std::string name = m_name;
    stream.serialString(name);
  }
  if (version > 2) {
    serialFlag(stream, m_flagsA, AccurateIntegration);
    if (m_flagsA & AccurateIntegration) {
      serialFlag(stream, m_flagsA, CanSlowDown);
      stream.serial(m_timeThreshold);
      stream.serial(m_maxNbIntegrations);
    }
    stream.serial(m_invMaxViewDist);
    stream.serial(m_lodRatio);
    if (reading) {
      m_invCurrViewDist = m_invMaxViewDist;
      m_maxViewDist = 1.0f / m_invMaxViewDist;
    }
  }
  if (version > 3) {
    serialFlag(stream, m_flagsA, AutoComputeBBox);
    if (!(m_flagsA & AutoComputeBBox)) {
      stream.serialVersion(0);
      Util::CVector centre = (m_bbox.min + m_bbox.max) * 0.5f;
      Util::CVector half = (m_bbox.max - m_bbox.min) * 0.5f;
      centre.serial(stream);
      half.serial(stream);
      if (reading) m_bbox = Util::CAABBox(centre - half, centre + half);
    }
  }
  if (version > 4) {
    serialFlag(stream, m_flagsA, PresetFlag4);
    if (!reading && (m_flagsB & AutoComputeDelayBeforeDeathTest)) m_delayBeforeEndTest = computeEndDelay();
    stream.serial(m_dieCondition);
    if (m_dieCondition != none) stream.serial(m_delayBeforeEndTest);
  }
  if (version > 5) serialFlag(stream, m_flagsA, PresetFlag5);
  if (version == 7) {
    uint8_t animated = m_animType == 1 ? 1 : 0;
    stream.serial(animated);
    if (reading) {
      m_animType = animated ? 1 : 0;
      m_preset = 5;
    }
  }
  if (version > 7) {
    stream.serial(m_animType);
    stream.serial(m_preset);
  }
  if (version > 8) {
    serialFlag(stream, m_flagsA, ComputeDistanceRatioInDraw);
    serialFlag(stream, m_flagsA, AutoLOD);
    if (m_flagsA & AutoLOD) {
      stream.serial(m_autoLODStart);
      stream.serial(m_autoLODExponent);
      serialFlag(stream, m_flagsB, AutoLODSecondFlag);
    }
    serialFlag(stream, m_flagsB, KeepEllapsedTimeForLife);
    serialOwnedPtr(stream, m_colorScheme);
  }
  if (version > 10) serialFlag(stream, m_flagsB, FaceBudgetFlag);
  if (version > 11) {
    uint8_t mask = 0;
    if (!reading)
      for (uint32_t i = 0; i < CPSSystemDefaults::kNumUserParams; ++i)
        if (m_userParamBindings && m_userParamBindings[i]) mask |= uint8_t(1 << i);
    stream.serial(mask);
    for (uint32_t i = 0; i < CPSSystemDefaults::kNumUserParams; ++i) {
      if (!(mask & (1 << i))) continue;
      std::string name = reading ? std::string() : getUserParamName(i);
      stream.serialString(name);
      if (reading) bindUserParam(name, i);
    }
  }
  if (version > 12 && (m_flagsA & AutoLOD) && !(m_flagsA & ComputeDistanceRatioInDraw))
    stream.serial(m_minAutoLODRatio);
  if (version > 13) serialFlag(stream, m_flagsB, EmitThreshold);
  if (version > 14) serialFlag(stream, m_flagsB, BypassMaxNumSteps);
  if (version > 16) serialFlag(stream, m_flagsB, GlobalColorLighting);
  if (version > 17) {
    serialFlag(stream, m_flagsB, AutoComputeDelayBeforeDeathTest);
  } else if (reading) {
    m_flagsB |= AutoComputeDelayBeforeDeathTest;
    m_delayBeforeEndTest = -1.0f;
  }
  if (!reading) return;

  scope.commit();
  m_wantedFaces = 0;
  uint32_t userMatrixUsers = 0;
  for (CParticleSystemProcess* process : m_processes) {
    m_wantedFaces += process->getNumWantedFaces();
    userMatrixUsers += process->getUserMatrixUsageCount();
  }
  m_userCoord.reset();
  addUserMatrixUsers(userMatrixUsers);
  applyPreset(m_preset);
  renumberProcesses();
}

}  // namespace FXLIB
