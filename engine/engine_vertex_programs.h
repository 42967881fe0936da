// The engine's two vertex programs written as vs.1.1 assembly: a position
// transform (shadow volumes, coverage estimate) and a position with a ramp
// coordinate (volume fog: oT0.x = c5.x, oT0.y = dot (c4, position)). Both
// take the model-view-projection matrix in c0-c3. Process-wide objects; the
// driver gets their device objects from createSharedVertexShaders.
#pragma once

namespace Driver3D {
class CVertexShader;
class IDriver;
}  // namespace Driver3D

namespace Engine {

Driver3D::CVertexShader& positionVertexShader();
Driver3D::CVertexShader& positionRampVertexShader();

// Hands both programs to the driver's createVertexShader, in that order.
void createSharedVertexShaders(Driver3D::IDriver& driver);

}  // namespace Engine
