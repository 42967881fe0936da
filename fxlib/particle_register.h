// Registration of the particle renderer classes.
#pragma once

namespace FXLIB {

// Registers "CPSRibbon", "CPSFace" and "CPSFaceLookAt" with the class
// registry, then builds the renderers' rotation tables.
void registerParticleClasses();

}  // namespace FXLIB
