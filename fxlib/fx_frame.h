// What an effect instance reads of the frame it is drawn in: the scene draw
// hands it over through this record so that the instance needs nothing else
// of the render context.
#pragma once

#include "util/matrix.h"

namespace Driver3D {
class IDriver;
}

namespace Engine {

class CSceneRenderContext;

struct CFXFrame {
  Driver3D::IDriver* driver = nullptr;
  // The camera's local matrix, in the engine's axes.
  Util::CMatrix34 cameraMatrix = Util::g_identityMatrix34;
  // The date of the drawn scene (the shading context's time), in seconds.
  double date = 0.0;
  // Seconds simulated when the frame first draws the effect. Effects move by
  // fxSimStep only, so the scene draw passes 0.
  float timeStep = 0.0f;
  // A script's pre-draw before the show (the render context's preDraw): the
  // effect's renderers also draw unseen, particles or none, started or not.
  bool preDraw = false;
};

// The frame record of a scene draw: the context's driver, its camera's local
// matrix (the identity without a camera), its date and whether it pre-draws.
CFXFrame fxFrameOf(CSceneRenderContext& context);

}  // namespace Engine
