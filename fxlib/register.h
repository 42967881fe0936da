// Start-up of the particle classes: called once before any effect file is read.
#pragma once

namespace FXLIB {

// Registers the particle classes with the class registry under their stored
// names ("CPSLocated", ...).
void registerClasses();

}  // namespace FXLIB
