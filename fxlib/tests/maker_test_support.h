// Fixtures for the attribute-maker tests: a located of a few elements inside
// a system whose depth axis is y (depth d = position.y), byte helpers for
// stored forms, and an identity maker whose value is its input.
#pragma once

#include <cfenv>
#include <cstring>
#include <memory>
#include <vector>

#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "util/memory_stream.h"
#include "util/ref_counter.h"

namespace FXMakerTest {

using namespace FXLIB;

// A system with its maximum view distance 1 and an identity view: the depth
// of a point is its y; the located is attached to it and has n elements.
struct CFakeLocated {
  Util::CSmartPtr<CParticleSystem> system{new CParticleSystem};
  CPSLocated* located = new CPSLocated;

  explicit CFakeLocated(uint32_t n = 0) {
    system->setMaxViewDist(1.0f);
    system->attach(located);
    located->setCapacity(std::max<uint32_t>(n, 1));
    for (uint32_t i = 0; i < n; ++i) located->newElement(CPSNewElementInfo());
  }
  CPSLocated& operator*() { return *located; }
  // Element i: time, position, speed, inverse mass.
  void set(uint32_t i, float time, Util::CVector pos = Util::CVector(), Util::CVector speed = Util::CVector(),
           float invMass = 1.0f) {
    located->getTime()[i] = time;
    located->getPos()[i] = pos;
    located->getSpeed()[i] = speed;
    located->getInvMass()[i] = invMass;
  }
  void setMortal(bool mortal) { located->setFlag(CPSLocated::LastForever, !mortal); }
};

template <class T>
std::vector<uint8_t> bytesOf(T& object) {
  Util::CMemoryStream stream(true);
  object.serial(stream);
  return stream.getBuffer();
}

template <class T>
void readFrom(std::vector<uint8_t> bytes, T& object) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  object.serial(stream);
}

inline uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Restores round-to-nearest whatever a test leaves behind.
struct CRoundingReset {
  ~CRoundingReset() { std::fesetround(FE_TONEAREST); }
};

}  // namespace FXMakerTest
