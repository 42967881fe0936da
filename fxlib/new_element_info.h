// The record that describes an element about to be created and the element
// that emits it. Located objects fill it; bound objects and attribute makers
// read it (makers read only the emitter fields).
#pragma once

#include <cstdint>

#include "util/vector.h"

namespace FXLIB {

class CPSLocated;

struct CPSNewElementInfo {
  // The located of the emitting element; null when no element emits it.
  CPSLocated* emitterLocated = nullptr;
  // The emitting element's entries, in emitterLocated's basis; without an
  // emitter: zero position and speed, inverse mass 1, time 0.
  Util::CVector emitterPosition;
  Util::CVector emitterSpeed;
  float emitterInvMass = 1.0f;
  float emitterTime = 0.0f;
  // The new element's position and speed, given in the basis matrixMode
  // (0 the system's basis, 1 world, 2 the user basis).
  Util::CVector position;
  Util::CVector speed;
  uint32_t matrixMode = 0;
  // Seconds before the end of the current step at which the element is born;
  // 0 for a direct creation.
  float elapsedTime = 0.0f;
};

}  // namespace FXLIB
