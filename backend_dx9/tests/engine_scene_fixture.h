// The engine on the real driver under Wine: a size x size window, a Lua
// state, a render context with its resources and shared vertex programs, and
// a camera frustum of +-0.5 at near 0.5 (x / z and y / z from -1 to 1 across
// the screen). draw clears (colour, depth, stencil), renders a scene and
// reads the back buffer.
#pragma once

#include "backend_dx9/tests/backend_fixture.h"
#include "engine/engine_vertex_programs.h"
#include "engine/frustum.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "util/lua_bindings.h"
#include "util/lua_state.h"

namespace BackendTest {

struct CEngineSceneFixture {
  Driver3D::CPlenorix driver;
  CForwardingDevice* device = nullptr;
  bool ok = false;
  Util::CLuaState lua;
  Engine::CSceneRenderContext context;
  Engine::CFrustum frustum;
  uint32_t clearColor;

  CEngineSceneFixture(int size, uint32_t clearColor) : clearColor(clearColor) {
    ok = openDriver(driver, windowedMode(size, size));
    device = lastDevice();
    if (!ok) return;
    driver.resetRenderStates();
    Util::openLuabind(lua.getStatePointer());
    Util::registerMathBindings(lua.getStatePointer());
    lua.openLibraries();
    context.driver = &driver;
    context.renderTargetPool.setDriver(&driver);
    context.setLuaState(&lua);
    context.initResources();
    Engine::createSharedVertexShaders(driver);
    frustum.set(-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 100.0f);
    context.camera = &frustum;
  }
  ~CEngineSceneFixture() {
    if (ok) context.release();
  }
  CFrame draw(Engine::CScene& scene) {
    driver.beginScene();
    const uint32_t flags =
        Driver3D::IDriver::kClearColor | Driver3D::IDriver::kClearDepth | Driver3D::IDriver::kClearStencil;
    driver.clear(flags, &clearColor, 1.0f, 0);
    scene.render(context, false);
    driver.endScene();
    return CFrame(device->real);
  }
};

}  // namespace BackendTest
