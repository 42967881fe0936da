// What scene nodes read of the render context while a scene is drawn: the
// driver and the frustum of the current camera. The drawing passes extend
// this context with their own state.
#pragma once

#include "driver3d/render_target_pool.h"
#include "sl/shading_context.h"
#include "util/obs_ptr.h"

namespace Driver3D {
class IDriver;
}

namespace Engine {

class CFrustum;

class CSceneRenderContext : public Util::CObsPtrTarget {
 public:
  Driver3D::IDriver* driver = nullptr;
  // The frustum the next scene draw looks through (a camera's or the
  // viewer's own).
  CFrustum* camera = nullptr;
  // The pooled render targets of scripts and post-processing.
  Driver3D::CRenderTargetPool renderTargetPool;
  // The per-draw values that shader parameters read.
  SL::CShadingContext shadingContext;
  // 1 when pixel shader model 2.0 is in use, 0 for 1.4.
  int shaderModel = 0;
  bool hardwareShadowMaps = true;
};

// A rectangle in normalised screen coordinates: (0, 0) the top left corner,
// (1, 1) the bottom right.
struct TScreenRect {
  float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
};

}  // namespace Engine
