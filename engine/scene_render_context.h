// What scene nodes read of the render context while a scene is drawn: the
// driver and the frustum of the current camera. The drawing passes extend
// this context with their own state.
#pragma once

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
};

// A rectangle in normalised screen coordinates: (0, 0) the top left corner,
// (1, 1) the bottom right.
struct TScreenRect {
  float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
};

}  // namespace Engine
