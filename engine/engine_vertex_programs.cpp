#include "engine/engine_vertex_programs.h"

#include "driver3d/driver.h"
#include "driver3d/shader.h"

namespace Engine {

// Made on first use (start-up asks for them before the driver opens) and
// kept to the end of the process.
Driver3D::CVertexShader& positionVertexShader() {
  static Driver3D::CVertexShader shader(
      "\tvs.1.1\n"
      "\tdcl_position v0\n"
      "\tm4x4   oPos, v0, c[0]\n");
  return shader;
}

Driver3D::CVertexShader& positionRampVertexShader() {
  static Driver3D::CVertexShader shader(
      "\tvs.1.1\n"
      "\tdcl_position v0\n"
      "\tm4x4   oPos, v0, c[0]\n"
      "\tmov    oT0.x, c[5].x\n"
      "\tdp4    oT0.y, c[4], v0\n");
  return shader;
}

void createSharedVertexShaders(Driver3D::IDriver& driver) {
  driver.createVertexShader(&positionVertexShader());
  driver.createVertexShader(&positionRampVertexShader());
}

}  // namespace Engine
