// Stencil shadow volumes (shadow mode 1) and the coverage estimate (mode 2):
// the casters' volumes drawn into the stencil buffer or counted into the
// visibility buffer, and, for mode 2, one wedge per silhouette edge that
// shades how much of the spherical light source the edge hides. The light
// owns the streamed buffers; the passes run inside its light pass.
#pragma once

#include <vector>

#include "driver3d/render_states.h"
#include "engine/instance.h"
#include "engine/scene_render_context.h"

namespace Driver3D {
class IIndexBuffer;
class IVertexBuffer;
}  // namespace Driver3D

namespace Engine {

// The light's streamed volume buffers (the light owns and deletes them),
// made on the first shadow pass.
class CShadowVolumeBuffers {
 public:
  CShadowVolumeBuffers(Driver3D::IVertexBuffer*& vertexSlot, Driver3D::IIndexBuffer*& indexSlot)
      : vertices(vertexSlot), indices(indexSlot) {}
  // Creates both (format 1 and indices, count 0, streamed) when missing.
  void ensure(Driver3D::IDriver& driver);

  Driver3D::IVertexBuffer*& vertices;
  Driver3D::IIndexBuffer*& indices;
};

// What the passes read of the light.
struct TShadowLight {
  Util::CVector worldPosition;
  float sourceRadius = 1.0f;
  CShadowVolumeBuffers* buffers = nullptr;
};

// True when the rectangle covers no pixel.
bool isEmptyRect(const TScreenRect& rect);
// Scissor to a normalised rectangle.
void scissorTo(Driver3D::IDriver& driver, const TScreenRect& rect);

// Every caster's volume (sides, far caps, near caps), each part drawn twice:
// `first` with one cull code, `second` with the other. A link whose
// silhouette is not this frame's gets it from its instance first.
void drawShadowVolumes(CSceneRenderContext& context, const TShadowLight& light, const std::vector<CLightInfo*>& casters,
                       const Driver3D::CRenderStates& first, const Driver3D::CRenderStates& second);

// Mode 1: the volumes into the stencil buffer over region (depth-fail
// counting, wrapping); receivers then draw where the stencil is 0.
void stencilShadowPass(CSceneRenderContext& context, const TScreenRect& region, const TShadowLight& light,
                       const std::vector<CLightInfo*>& casters);
// Clears the stencil buffer over region (a light's first volumes).
void clearStencil(CSceneRenderContext& context, const TScreenRect& region);

// Mode 2: the volumes counted into the visibility buffer over region (131
// per channel where no volume lies, 3 less per volume the surface lies in),
// then the coverage wedges. clear: clear the buffer to 131 first.
void coverageShadowPass(CSceneRenderContext& context, const TScreenRect& region, const TShadowLight& light,
                        const std::vector<CLightInfo*>& casters, bool clear);

}  // namespace Engine
