// Two effects built in code: the default effect of an effect instance that
// has no system of its own, and the sample effect the fxwrite tool stores.
#pragma once

#include <cstdint>

namespace FXLIB {

class CParticleSystem;

// Located A (one element at the origin) with an omni emitter into located B
// and a gravity of 20 on B; B lives 1 s, holds 50 face-look-at quads of size 1
// textured with "ball.tga".
CParticleSystem* makeDefaultEffect();

// Located A (one element at the origin, lasting for ever) with a conic emitter
// into located B, a gravity and a plane zone aimed at B; B lives 2 s, holds
// capacity elements drawn as face-look-at quads textured with "ball.tga".
CParticleSystem* makeSampleEffect(uint32_t capacity = 100);

}  // namespace FXLIB
