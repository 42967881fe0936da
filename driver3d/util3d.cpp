#include "driver3d/util3d.h"

#include <stdexcept>

namespace Driver3D {

namespace {

const float kRectDepth = 0.1f;

// The five texture reads shared by both filter programs.
#define FIVE_TAP_READS \
  "texld   r0, t0\n"   \
  "texld   r1, t1\n"   \
  "texld   r2, t2\n"   \
  "texld   r3, t3\n"   \
  "texld   r4, t4\n"

// Writes x, y, z at p and returns the position after them.
float* putPosition(float* p, float x, float y, float z) {
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p + 3;
}

}  // namespace

const char* const CUtil3D::kAverageShader = "ps.1.4\n" FIVE_TAP_READS
                                            "add     r0, r1, r0\n"
                                            "add     r0, r2, r0\n"
                                            "add     r0, r3, r0\n"
                                            "add     r0, r4, r0\n"
                                            "mul     r0, c0, r0\n";

const char* const CUtil3D::kScaleBiasShader = "ps.1.4\n" FIVE_TAP_READS
                                              "mad_x8_sat r0.rgb, r0, c1.x, c1.y\n"
                                              "mad_x8_sat r1.rgb, r1, c1.x, c1.y\n"
                                              "mad_x8_sat r2.rgb, r2, c1.x, c1.y\n"
                                              "mad_x8_sat r3.rgb, r3, c1.x, c1.y\n"
                                              "mad_x8_sat r4.rgb, r4, c1.x, c1.y\n"
                                              "phase\n"
                                              "add     r0.rgb, r1, r0\n"
                                              "add     r0.rgb, r2, r0\n"
                                              "add     r0.rgb, r3, r0\n"
                                              "add     r0.rgb, r4, r0\n"
                                              "mul     r0.rgb, c0, r0\n"
                                              "+mov    r0.a, c1.z\n";

#undef FIVE_TAP_READS

void CUtil3D::setup(IDriver& driver) {
  release();
  m_driver = &driver;
  m_positionBuffer = driver.createVertexBuffer(kPositionFormat, 0, IDriver::kUsageStreamed);
  m_texturedBuffer = driver.createVertexBuffer(kTexturedFormat, 0, IDriver::kUsageStreamed);
  m_fiveTapBuffer = driver.createVertexBuffer(kFiveTapFormat, 0, IDriver::kUsageStreamed);
  if (!m_positionBuffer || !m_texturedBuffer || !m_fiveTapBuffer) {
    release();
    throw std::runtime_error("Couldn't create CUtil3D vertex buffer(s)");
  }
  const char* programs[2] = {kAverageShader, kScaleBiasShader};
  CRenderStates* blocks[2] = {&m_averageStates, &m_scaleBiasStates};
  for (int i = 0; i < 2; ++i) {
    CRenderStates& block = *blocks[i];
    block = CRenderStates();
    block.pixelShader = new CPixelShader(programs[i], false);
    block.setCullMode(kCullNone);
    block.depthFunc = kCmpAlways;
    block.enableDepthTest(false);
    block.enableDepthWrite(false);
  }
}

void CUtil3D::release() {
  IVertexBuffer** buffers[3] = {&m_positionBuffer, &m_texturedBuffer, &m_fiveTapBuffer};
  for (IVertexBuffer** buffer : buffers) {
    delete *buffer;
    *buffer = nullptr;
  }
  m_driver.reset();
}

void CUtil3D::writePositions(const Util::CVector* points, uint32_t count) {
  float* p = static_cast<float*>(m_positionBuffer->lockDynamic(count));
  for (uint32_t i = 0; i < count; ++i) p = putPosition(p, points[i].x, points[i].y, points[i].z);
  m_positionBuffer->unlock();
}

void CUtil3D::drawRect(float x, float y, float width, float height) {
  IDriver* driver = m_driver.get();
  if (!driver) return;
  const Util::CVector corners[4] = {
      {x + width, y, kRectDepth}, {x + width, y + height, kRectDepth}, {x, y, kRectDepth}, {x, y + height, kRectDepth}};
  writePositions(corners, 4);
  driver->setVertexShader(nullptr);
  driver->setVertexBuffer(m_positionBuffer);
  driver->drawTriangleStrip(0, 2);
}

void CUtil3D::drawTexturedRect(float x, float y, float width, float height, float uLeft, float uRight, float vTop,
                               float vBottom) {
  IDriver* driver = m_driver.get();
  if (!driver) return;
  const float corners[4][5] = {{x + width, y, kRectDepth, uRight, vTop},
                               {x + width, y + height, kRectDepth, uRight, vBottom},
                               {x, y, kRectDepth, uLeft, vTop},
                               {x, y + height, kRectDepth, uLeft, vBottom}};
  float* p = static_cast<float*>(m_texturedBuffer->lockDynamic(4));
  for (const auto& corner : corners)
    for (float value : corner) *p++ = value;
  m_texturedBuffer->unlock();
  driver->setVertexBuffer(m_texturedBuffer);
  driver->drawTriangleStrip(0, 2);
}

void CUtil3D::drawEdges(const Util::CVector (*edges)[2], uint32_t count, Util::CRGBA color) {
  IDriver* driver = m_driver.get();
  float* p = static_cast<float*>(m_positionBuffer->lockDynamic(3 * count));
  for (uint32_t i = 0; i < count; ++i) {
    const Util::CVector& a = edges[i][0];
    const Util::CVector& b = edges[i][1];
    p = putPosition(p, a.x, a.y, a.z);
    p = putPosition(p, b.x, b.y, b.z);
    p = putPosition(p, a.x, a.y, a.z);
  }
  m_positionBuffer->unlock();
  CRenderStates outline;
  outline.setConstantColor(color);
  outline.setFillMode(kFillWireframe);
  outline.setCullMode(kCullNone);
  driver->setVertexBuffer(m_positionBuffer);
  driver->setRenderStates(outline);
  driver->setVertexShader(nullptr);
  driver->drawTriangles(0, count);
}

void CUtil3D::drawRectOutline(float x, float y, float width, float height, Util::CRGBA color) {
  if (!m_driver) return;
  const float z = kRectDepth;
  const Util::CVector edges[4][2] = {{{x, y, z}, {x + width, y, z}},
                                     {{x + width, y, z}, {x + width, y + height, z}},
                                     {{x + width, y + height, z}, {x, y + height, z}},
                                     {{x, y, z}, {x, y + height, z}}};
  drawEdges(edges, 4, color);
}

void CUtil3D::drawBox(const Util::CAABBox& box, Util::CRGBA color) {
  if (!m_driver) return;
  const float x0 = box.min.x, y0 = box.min.y, z0 = box.min.z;
  const float x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
  const Util::CVector edges[12][2] = {
      // along x
      {{x0, y0, z0}, {x1, y0, z0}},
      {{x0, y1, z0}, {x1, y1, z0}},
      {{x0, y0, z1}, {x1, y0, z1}},
      {{x0, y1, z1}, {x1, y1, z1}},
      // along y
      {{x0, y0, z0}, {x0, y1, z0}},
      {{x1, y0, z0}, {x1, y1, z0}},
      {{x0, y0, z1}, {x0, y1, z1}},
      {{x1, y0, z1}, {x1, y1, z1}},
      // along z
      {{x0, y0, z0}, {x0, y0, z1}},
      {{x1, y0, z0}, {x1, y0, z1}},
      {{x0, y1, z0}, {x0, y1, z1}},
      {{x1, y1, z0}, {x1, y1, z1}},
  };
  drawEdges(edges, 12, color);
}

void CUtil3D::drawLine(const Util::CVector& from, const Util::CVector& to, Util::CRGBA color) {
  IDriver* driver = m_driver.get();
  if (!driver) return;
  const Util::CVector points[2] = {from, to};
  writePositions(points, 2);
  CRenderStates outline;
  outline.setConstantColor(color);
  outline.setFillMode(kFillWireframe);
  outline.setCullMode(kCullNone);
  driver->setRenderStates(outline);
  driver->setVertexShader(nullptr);
  driver->setVertexBuffer(m_positionBuffer);
  driver->drawLines(0, 1);
}

void CUtil3D::filterFiveTaps(CTexture* source, CTexture* target, uint32_t sourceSize, CTexture* depthTarget,
                             const int32_t xOffsets[5], const int32_t yOffsets[5], float scale, float bias) {
  IDriver* driver = m_driver.get();
  if (!driver || !source) return;
  // Two triangles over the unit square; each vertex carries the five taps.
  static const float kCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  const float texel = 1.0f / float(sourceSize);
  float* p = static_cast<float*>(m_fiveTapBuffer->lockDynamic(6));
  for (const auto& corner : kCorners) {
    p = putPosition(p, corner[0], corner[1], 0.5f);
    for (int i = 0; i < 5; ++i) {
      *p++ = corner[0] + float(xOffsets[i]) * texel;
      *p++ = corner[1] + float(yOffsets[i]) * texel;
    }
  }
  m_fiveTapBuffer->unlock();

  source->setAddressUV(kAddressClamp, kAddressClamp);
  source->setFilters(kFilterPoint, kFilterPoint, kFilterPoint);

  driver->setRenderTarget(target, depthTarget, 0);
  driver->beginScene();
  driver->setVertexBuffer(m_fiveTapBuffer);
  driver->setOrtho(1.0f, 1.0f, true);
  driver->setWorldMatrix(Util::g_identityMatrix34);
  driver->setViewMatrix(Util::g_identityMatrix34);
  driver->setVertexShader(nullptr);
  driver->setPixelShaderConstant(0, 0.2f, 0.2f, 0.2f, 0.2f);
  CRenderStates* block = &m_averageStates;
  if (scale != 1.0f || bias != 0.0f) {
    driver->setPixelShaderConstant(1, scale * 0.125f, bias * 0.125f, 0.0f, 0.0f);
    block = &m_scaleBiasStates;
  }
  for (int i = 0; i < 5; ++i) block->textures[i] = source;
  driver->setRenderStates(*block);
  driver->drawTriangles(0, 2);
  driver->endScene();
}

// --- CViewStateStack

CViewStateStack::~CViewStateStack() {
  while (!m_states.empty() && m_driver) end2D();
}

void CViewStateStack::begin2D(IDriver& driver, float width, float height, bool flipY) {
  m_driver = &driver;
  push(driver);
  driver.setOrtho(width, height, flipY);
  driver.setViewMatrix(Util::g_identityMatrix34);
}

void CViewStateStack::end2D() {
  if (IDriver* driver = m_driver.get()) pop(*driver);
}

void CViewStateStack::push(IDriver& driver) {
  TViewState state;
  driver.getProjectionMatrix(state.projection);
  driver.getViewMatrix(state.view);
  driver.getScissorRect(state.scissor[0], state.scissor[1], state.scissor[2], state.scissor[3]);
  driver.getDepthRange(state.minZ, state.maxZ);
  m_states.push_back(state);
  driver.setDepthRange(0.0f, 1.0f);
}

void CViewStateStack::pop(IDriver& driver) {
  if (m_states.empty()) return;
  const TViewState& state = m_states.back();
  driver.setProjectionMatrix(state.projection);
  driver.setViewMatrix(state.view);
  driver.setScissorRect(state.scissor[0], state.scissor[1], state.scissor[2], state.scissor[3]);
  driver.setDepthRange(state.minZ, state.maxZ);
  m_states.pop_back();
}

}  // namespace Driver3D
