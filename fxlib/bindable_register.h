// Start-up of the bound objects that act on elements: forces, emitters and
// collision zones, each registered under its stored name in its stored order.
#pragma once

namespace FXLIB {

// "CPSSpring", "CPSDirectionnalForce", "CPSGravity", "CPSBrownianForce",
// "CPSCentralGravity", "CPSFluidFriction", "CPSTurbul", "CPSCylindricVortex",
// "CPSMagneticForce".
void registerForceClasses();
// "CPSEmitterOmni", "CPSEmitterDirectionnal", "CPSEmitterRectangle",
// "CPSEmitterConic", "CPSSphericalEmitter", "CPSRadialEmitter".
void registerEmitterClasses();
// "CPSZonePlane", "CPSZoneSphere", "CPSZoneDisc", "CPSZoneRectangle",
// "CPSZoneCylinder".
void registerZoneClasses();
// The random tables these classes use (the Brownian force's), built once
// after the registrations.
void initBindableTables();

}  // namespace FXLIB
