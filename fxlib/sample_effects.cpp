#include "fxlib/sample_effects.h"

#include "driver3d/texture_kinds.h"
#include "fxlib/emitter_kinds.h"
#include "fxlib/face_look_at.h"
#include "fxlib/force_kinds.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/zone.h"

namespace FXLIB {

namespace {

constexpr const char* kBallTexture = "ball.tga";

// A system with located A (the emitter's home) and B (the particles, drawn as
// face-look-at quads of size 1 textured with "ball.tga").
struct CTwoLocated {
  CParticleSystem* system = new CParticleSystem;
  CPSLocated* a = new CPSLocated;
  CPSLocated* b = new CPSLocated;

  CTwoLocated(float life, uint32_t capacity) {
    system->attach(a);
    system->attach(b);
    auto* quads = new CPSFaceLookAt(new Driver3D::CTexture2DFile(kBallTexture));
    quads->setSize(1.0f);
    b->bind(quads);
    b->setInitialLife(life);
    b->setCapacity(capacity);
  }
  // One element of A at the origin, at rest.
  void seed() {
    CPSNewElementInfo info;
    a->newElement(info);
  }
};

}  // namespace

CParticleSystem* makeDefaultEffect() {
  CTwoLocated fx(1.0f, 50);
  auto* emitter = new CPSEmitterOmni;
  fx.a->bind(emitter);
  emitter->setEmittedType(fx.b);
  emitter->setEmitteeSpeed(10.0f);
  auto* gravity = new CPSGravity;
  fx.a->bind(gravity);
  gravity->setIntensity(20.0f);
  gravity->attachTarget(fx.b);
  fx.seed();
  return fx.system;
}

CParticleSystem* makeSampleEffect(uint32_t capacity) {
  CTwoLocated fx(2.0f, capacity);
  fx.a->setLastForever();
  auto* emitter = new CPSEmitterConic;
  fx.a->bind(emitter);
  emitter->setEmittedType(fx.b);
  emitter->setEmitteeSpeed(4.0f);
  emitter->setPeriod(0.05f);
  emitter->setGenNb(2);
  emitter->setRadius(0.2f);
  emitter->setDirection(Util::CVector(0.0f, 0.0f, 1.0f));
  auto* gravity = new CPSGravity;
  fx.a->bind(gravity);
  gravity->setIntensity(2.0f);
  gravity->attachTarget(fx.b);
  auto* floor = new CPSZonePlane;
  fx.a->bind(floor);
  floor->attachTarget(fx.b);
  fx.seed();
  return fx.system;
}

}  // namespace FXLIB
