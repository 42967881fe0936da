#include "fxlib/fx_frame.h"

#include <type_traits>

#include "engine/frustum.h"
#include "engine/scene_render_context.h"

namespace Engine {

namespace {

// The date of a context that carries a shading context (its time), else 0:
// the render context grows its shading state in the drawing layer.
template <class C, class = void>
struct CContextDate {
  static double of(const C&) { return 0.0; }
};
template <class C>
struct CContextDate<C, std::void_t<decltype(std::declval<C&>().shadingContext.time)>> {
  static double of(const C& context) { return context.shadingContext.time; }
};

}  // namespace

CFXFrame fxFrameOf(CSceneRenderContext& context) {
  CFXFrame frame;
  frame.driver = context.driver;
  if (context.camera) frame.cameraMatrix = context.camera->getVolume().getLocalMatrix();
  frame.date = CContextDate<CSceneRenderContext>::of(context);
  frame.preDraw = context.preDraw;
  return frame;
}

}  // namespace Engine
