// Immediate drawing without vertex buffers of one's own: screen quads for
// post-processing, debug outlines of rectangles and boxes, lines, and a
// five-tap filter pass. CUtil3D lives inside the driver (the backend sets it up
// when the device opens and hands it out through IDriver::getUtil3D) while its
// drawing code runs in the program, so both deliverables compile this class
// and its field order is shared. CViewStateStack switches the driver to a 2D
// orthographic view for a scope and restores the previous view afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "driver3d/driver.h"
#include "driver3d/render_states.h"
#include "util/color.h"
#include "util/geometry.h"
#include "util/matrix.h"
#include "util/obs_ptr.h"
#include "util/vector.h"

namespace Driver3D {

class CUtil3D {
 public:
  // Vertex formats of the three streamed buffers.
  static constexpr TVertexFormat kPositionFormat = 0x1;       // position
  static constexpr TVertexFormat kTexturedFormat = 0x800081;  // position, one 2-float set
  static constexpr TVertexFormat kFiveTapFormat = 0x280aa81;  // position, five 2-float sets
  // Pixel shader model 1.4 programs of the five-tap filter: the sum of the
  // five samples times c0, and the same after a per-tap saturate(8 x (tap x
  // c1.x + c1.y)) with alpha c1.z.
  static const char* const kAverageShader;
  static const char* const kScaleBiasShader;

  CUtil3D() = default;
  CUtil3D(const CUtil3D&) = delete;
  CUtil3D& operator=(const CUtil3D&) = delete;
  ~CUtil3D() { release(); }

  // Run by the backend when the device opens: creates the three streamed
  // buffers (throws "Couldn't create CUtil3D vertex buffer(s)" when the driver
  // refuses one) and the two filter blocks.
  void setup(IDriver& driver);
  // Deletes the buffers and forgets the driver.
  void release();

  // The drawing operations write their vertices (z 0.1) into a streamed
  // buffer, then issue their driver calls; without a driver they do nothing.
  // drawRect and drawTexturedRect keep the caller's render states (drawRect
  // selects the fixed-function vertex path); the outlines, boxes and lines
  // draw in wireframe with the colour as a constant.
  void drawRect(float x, float y, float width, float height);
  void drawTexturedRect(float x, float y, float width, float height, float uLeft, float uRight, float vTop,
                        float vBottom);
  void drawRectOutline(float x, float y, float width, float height, Util::CRGBA color);
  void drawBox(const Util::CAABBox& box, Util::CRGBA color);
  void drawLine(const Util::CVector& from, const Util::CVector& to, Util::CRGBA color);

  // One full-target pass into target (with depthTarget) whose pixel shader
  // averages five point samples of source, at the given offsets in texels of
  // 1 / sourceSize. With scale 1 and bias 0 a plain average; otherwise each
  // tap is first saturate(tap x scale + bias).
  void filterFiveTaps(CTexture* source, CTexture* target, uint32_t sourceSize, CTexture* depthTarget,
                      const int32_t xOffsets[5], const int32_t yOffsets[5], float scale, float bias);

  IVertexBuffer* getPositionBuffer() const { return m_positionBuffer; }
  IVertexBuffer* getTexturedBuffer() const { return m_texturedBuffer; }
  IVertexBuffer* getFiveTapBuffer() const { return m_fiveTapBuffer; }
  const CRenderStates& getAverageStates() const { return m_averageStates; }
  const CRenderStates& getScaleBiasStates() const { return m_scaleBiasStates; }

 private:
  // Writes `count` positions into the position buffer.
  void writePositions(const Util::CVector* points, uint32_t count);
  // Draws `count` degenerate triangles (A, B, A), one per edge, in wireframe.
  void drawEdges(const Util::CVector (*edges)[2], uint32_t count, Util::CRGBA color);

  // Fields in their shared order.
  Util::CObsPtr<IDriver> m_driver;
  IVertexBuffer* m_positionBuffer = nullptr;  // owned
  IVertexBuffer* m_texturedBuffer = nullptr;  // owned
  IVertexBuffer* m_fiveTapBuffer = nullptr;   // owned
  CRenderStates m_averageStates;
  CRenderStates m_scaleBiasStates;
};

// The driver's view state (projection, view, scissor, depth range), saved
// around 2D overlay drawing. begin2D saves it and sets an orthographic view
// over [0, width] x [0, height] with an identity view matrix; end2D restores
// the last saved state. Used as a scope, the constructor is begin2D and the
// destructor ends every 2D section still open (also when an exception leaves
// the scope). Nothing is restored once the driver is gone.
class CViewStateStack {
 public:
  CViewStateStack() = default;
  CViewStateStack(IDriver& driver, float width, float height, bool flipY) { begin2D(driver, width, height, flipY); }
  CViewStateStack(const CViewStateStack&) = delete;
  CViewStateStack& operator=(const CViewStateStack&) = delete;
  ~CViewStateStack();

  void begin2D(IDriver& driver, float width, float height, bool flipY);
  void end2D();

  // Saves the driver's view state, then sets the depth range to (0, 1).
  void push(IDriver& driver);
  // Restores the last saved state and forgets it.
  void pop(IDriver& driver);

  size_t getDepth() const { return m_states.size(); }

 private:
  struct TViewState {
    Util::CMatrix4 projection;
    Util::CMatrix34 view;
    float scissor[4];  // x, y, width, height, normalised
    float minZ, maxZ;
  };

  std::vector<TViewState> m_states;
  Util::CObsPtr<IDriver> m_driver;
};

}  // namespace Driver3D
