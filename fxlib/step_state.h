// The state of the simulation step that the particle system shares with its
// located objects, emitters, forces and zones while one pass runs. There is
// one set for the whole program: only one system steps at a time, on the
// main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "fxlib/new_element_info.h"
#include "util/vector.h"

namespace FXLIB {

class CPSLocated;
class CPSZone;

// Limits of the step, in one place.
struct CPSStepLimits {
  // A located of this capacity or more receives no queued emissions.
  static constexpr uint32_t kMaxSpawnCapacity = 65535;
  // Integration steps of one pass when the step-count cap is bypassed: a tiny
  // threshold read from a file cannot make one pass loop for ever.
  static constexpr uint32_t kMaxStepsPerPass = 65536;
  // Immediate creations (an element created at once makes its located's
  // creation emitters create at once, and so on) nest at most this deep;
  // deeper immediate emissions create nothing. Files may hold emission loops
  // that the setters refuse.
  static constexpr uint32_t kMaxEmitNowDepth = 16;
  // Period used in place of 0 when the system asks for the zero-period guard.
  static constexpr float kZeroPeriodGuard = 1.0f / 75.0f;
  // Batch sizes of the emitters' per-element periods and counts.
  static constexpr uint32_t kPeriodBatch = 512;
  static constexpr uint32_t kCountBatch = 1024;
};

// Elements waiting to be created in one located (by process index).
struct CPSSpawnList {
  std::vector<CPSNewElementInfo> records;
  uint32_t maxCount = 0;
  // The located the records are for (its serial number, unique for the
  // program's run): records left by a located of another system with the
  // same process index are dropped, never created here.
  uint64_t ownerSerial = 0;
};

// One collision found by the zones for one element in the current step.
struct CPSCollisionRecord {
  CPSCollisionRecord* next = nullptr;
  float dist = -1.0f;  // -1: no collision
  Util::CVector newPos;
  Util::CVector newSpeed;
  CPSZone* zone = nullptr;
  uint32_t index = 0;
};

struct CPSStepState {
  float stepTime = 0.0f;
  float invTotalTime = 0.0f;
  float realStepTime = 0.0f;
  float realToStepRatio = 0.0f;
  bool inSimulation = false;
  // Nesting depth of immediate creations.
  uint32_t emitNowDepth = 0;

  std::vector<CPSSpawnList> spawnLists;
  // Indices of the elements of the located being processed that die at the
  // end of its step, and per element index its place in that list or -1.
  std::vector<uint32_t> toKill;
  std::vector<int32_t> killIndex;
  // One record per element index; the records that hold a collision are
  // linked by address. The list lives only inside one located's step (see
  // releaseCollisionRecords): between steps the array may move.
  std::vector<CPSCollisionRecord> collisions;
  CPSCollisionRecord* collisionList = nullptr;
  // The located whose elements the records describe.
  const CPSLocated* collisionOwner = nullptr;
  // Where the elements created in this step started (the zones test their first move).
  std::vector<Util::CVector> newElementPositions;
  // Scratch positions of the emitters.
  std::vector<Util::CVector> emitterPositions;
};

// The program's step state.
CPSStepState& stepState();

// Every listed collision record back to no collision, the list emptied and
// its located forgotten. Ends each located's step, so that no link into the
// record array survives to a later step, of this system or another, which
// may reallocate the array.
void releaseCollisionRecords();

// The spawn list of process index for located (its records are dropped first
// when they were left by another located of that index).
CPSSpawnList& spawnListFor(uint32_t processIndex, const CPSLocated& located);

}  // namespace FXLIB
