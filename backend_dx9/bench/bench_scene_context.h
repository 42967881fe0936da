// The scene render context the engine's Wine benchmarks draw through: model level 1, seen
// through a fixed frustum; the light lookups are uploaded only for benches that light.
#pragma once

#include "backend_dx9/plenorix.h"
#include "engine/frustum.h"
#include "engine/scene_render_context.h"

namespace Bench {

struct CBenchSceneContext {
  Engine::CSceneRenderContext context;
  Engine::CFrustum frustum;

  CBenchSceneContext(Driver3D::CPlenorix& driver, bool lightTextures) {
    context.driver = &driver;
    context.renderTargetPool.setDriver(&driver);
    context.shaderModel = 1;
    context.initResources();
    if (lightTextures) context.createDefaultTextures();
    frustum.set(-1, 1, 0.75f, -0.75f, 1, 1000);
    context.camera = &frustum;
  }
};

}  // namespace Bench
