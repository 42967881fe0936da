// Start-up and shut-down of effects: the classes effect and scene files name,
// and the particle renderers' shared driver resources.
#pragma once

namespace Driver3D {
class IDriver;
}

namespace Engine {

// Once per process (later calls do nothing): "CFX", "CFXInstance", then the
// particle classes (FXLIB::registerClasses).
void registerFXClasses();
// Hands the driver the particle renderers' vertex shaders.
void initFXDriverResources(Driver3D::IDriver& driver);
// Releases the particle renderers' shared vertex buffers (while the driver lives).
void releaseFXDriverResources();

}  // namespace Engine
