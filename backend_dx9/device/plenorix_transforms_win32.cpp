// Matrices, projection modes, scissor rectangle, depth range and user clip
// planes. The program's matrices multiply column vectors; the device's form
// is the transpose (row vectors) and shader constants take the column-vector
// form, one row per register. Derived matrices are computed only when asked,
// at most once per change.
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "backend_dx9/plenorix.h"
#include "util/format.h"

namespace Driver3D {

namespace {

// Device form of an affine transform: the 3x3 part transposed, the
// translation in the last row.
Util::CMatrix4 deviceForm(const Util::CMatrix34& a) { return Util::CMatrix4::fromMatrix34(a).transposed(); }

// A plane (a, b, c, d) as a row vector times a matrix.
void transformPlane(const float in[4], const Util::CMatrix4& m, float out[4]) {
  // Each output is the dot product of in with one column of m. in is read again for every column,
  // so out must be a different array or later columns would use overwritten values.
  for (int c = 0; c < 4; ++c) out[c] = in[0] * m(0, c) + in[1] * m(1, c) + in[2] * m(2, c) + in[3] * m(3, c);
}

// Exact comparison, so the smallest change counts as new. A NaN never equals itself, so a set
// holding one is taken as changed on every call.
bool sameParams(const float* a, float x, float y, float z, float w) {
  return a[0] == x && a[1] == y && a[2] == z && a[3] == w;
}

}  // namespace

// ---- matrices

bool CPlenorix::setWorldMatrix(const Util::CMatrix34& matrix) {
  // The result tells the caller whether the matrix differed. Only the products are marked, not the
  // view-projection flags, because the clip planes are carried through view and projection alone.
  if (matrix == m_xf.world) return false;
  m_xf.world = matrix;
  m_xf.worldChanged = true;
  m_xf.worldSent = false;
  m_xf.productsChanged = true;
  return true;
}

// Unlike a world change, a new view also makes the clip plane matrix and the planes already sent
// out of date, hence the shared marking at the end.
void CPlenorix::setViewMatrix(const Util::CMatrix34& matrix) {
  if (matrix == m_xf.view) return;
  m_xf.view = matrix;
  m_xf.viewChanged = true;
  m_xf.viewSent = false;
  markViewProjectionChanged();
}

// Three flags because three consumers clear them at different times: refreshProducts the first,
// applyClipPlanes the other two, where viewProjChanged means the plane matrix is stale and
// clipViewProjChanged that the planes on the device are.
void CPlenorix::markViewProjectionChanged() {
  m_xf.productsChanged = true;
  m_xf.viewProjChanged = true;
  m_xf.clipViewProjChanged = true;
}

// params is the four-float array belonging to the given mode. Each mode keeps its own values, so
// equal numbers are skipped only while that mode is also current; returning to a mode with its old
// numbers still has to rebuild the projection.
void CPlenorix::setProjectionParams(uint32_t mode, float* params, float a, float b, float c, float d) {
  if (m_xf.projMode == mode && sameParams(params, a, b, c, d)) return;
  params[0] = a;
  params[1] = b;
  params[2] = c;
  params[3] = d;
  projectionModeChanged(mode);
}

void CPlenorix::projectionModeChanged(uint32_t mode) {
  m_xf.projMode = mode;
  m_xf.projChanged = true;
  m_xf.projSent = false;
  markViewProjectionChanged();
}

void CPlenorix::setPerspective(float halfWidth, float halfHeight, float zNear, float zFar) {
  setProjectionParams(1, m_xf.perspective, halfWidth, halfHeight, zNear, zFar);
}

void CPlenorix::setInfinitePerspective(float halfWidth, float halfHeight, float zNear, float depthScale) {
  setProjectionParams(2, m_xf.infinite, halfWidth, halfHeight, zNear, depthScale);
}

void CPlenorix::setOrtho(float width, float height, bool flipY) {
  if (m_xf.projMode == 0 && m_xf.orthoWidth == width && m_xf.orthoHeight == height && m_xf.orthoFlip == flipY) return;
  m_xf.orthoWidth = width;
  m_xf.orthoHeight = height;
  m_xf.orthoFlip = flipY;
  projectionModeChanged(0);
}

// Both forms are stored at once and projChanged is cleared, so refreshProjection has nothing to
// derive and leaves them alone. There is no comparison with the previous matrix: each call marks
// everything that depends on the projection.
void CPlenorix::setProjectionMatrix(const Util::CMatrix4& matrix) {
  m_xf.projShader = matrix;
  m_xf.projDevice = matrix.transposed();
  m_xf.projMode = 3;
  m_xf.projChanged = false;
  m_xf.projSent = false;
  markViewProjectionChanged();
}

// The shader form is the device form transposed back, that is the original 3x4 matrix with a
// fourth row of 0 0 0 1.
void CPlenorix::refreshWorld() {
  if (!m_xf.worldChanged) return;
  m_xf.worldDevice = deviceForm(m_xf.world);
  m_xf.worldShader = m_xf.worldDevice.transposed();
  m_xf.worldChanged = false;
}

void CPlenorix::refreshView() {
  if (!m_xf.viewChanged) return;
  m_xf.viewDevice = deviceForm(m_xf.view);
  m_xf.viewChanged = false;
}

void CPlenorix::refreshProjection() {
  if (!m_xf.projChanged) return;
  m_xf.projChanged = false;
  Util::CMatrix4 p;  // zeros
  switch (m_xf.projMode) {
    // Width 800 gives x scale 2/800 and offset -1, so x 0 lands on -1 and x 800 on 1. With the
    // flip and height 600, y scale is -2/600 and offset 1, so y 0 is the top edge and 600 the
    // bottom. Width and height must not be zero.
    case 0: {  // off-centre orthographic, depth 0 to 1
      const float l = 0.0f, r = m_xf.orthoWidth;
      const float b = m_xf.orthoFlip ? m_xf.orthoHeight : 0.0f;
      const float t = m_xf.orthoFlip ? 0.0f : m_xf.orthoHeight;
      p(0, 0) = 2.0f / (r - l);
      p(1, 1) = 2.0f / (t - b);
      p(2, 2) = 1.0f;
      p(3, 0) = (l + r) / (l - r);
      p(3, 1) = (t + b) / (b - t);
      p(3, 2) = 0.0f;
      p(3, 3) = 1.0f;
      break;
    }
    // hw and hh are half the view's size at the near plane. The 1 in (2, 3) copies z into w for
    // the divide. With near 1 and far 101, p(2, 2) is 1.01 and p(3, 2) is -1.01: z 1 gives depth
    // 0, and z 101 gives (102.01 - 1.01) / 101 = 1. Near and far must differ.
    case 1: {  // symmetric off-centre perspective
      const float hw = m_xf.perspective[0], hh = m_xf.perspective[1];
      const float zn = m_xf.perspective[2], zf = m_xf.perspective[3];
      p(0, 0) = zn / hw;
      p(1, 1) = zn / hh;
      p(2, 2) = zf / (zf - zn);
      p(2, 3) = 1.0f;
      p(3, 2) = zn * zf / (zn - zf);
      break;
    }
    // Depth is 0 at the near plane, q / 2 at twice that distance, and approaches q without
    // reaching it.
    case 2: {  // without far plane: depth q (1 - near / z)
      const float zn = m_xf.infinite[2], q = m_xf.infinite[3];
      p(0, 0) = zn / m_xf.infinite[0];
      p(1, 1) = zn / m_xf.infinite[1];
      p(2, 2) = q;
      p(2, 3) = 1.0f;
      p(3, 2) = -q * zn;
      break;
    }
    default:
      return;  // explicit: set as given
  }
  m_xf.projDevice = p;
  m_xf.projShader = p.transposed();
}

// The three refreshes come first because the products read their device forms. With row vectors
// the order is world, view, projection from left to right; each product is then transposed for the
// shader constants.
void CPlenorix::refreshProducts() {
  refreshWorld();
  refreshView();
  refreshProjection();
  if (!m_xf.productsChanged) return;
  const Util::CMatrix4 worldView = m_xf.worldDevice * m_xf.viewDevice;
  m_xf.worldViewShader = worldView.transposed();
  m_xf.worldViewProjShader = (worldView * m_xf.projDevice).transposed();
  m_xf.productsChanged = false;
}

Util::CMatrix34 CPlenorix::getModelViewMatrix() {
  refreshProducts();
  const Util::CMatrix4& m = m_xf.worldViewShader;
  // In the column-vector form the translation is the fourth column. The fourth row is dropped,
  // since for two affine matrices it is 0 0 0 1.
  return Util::CMatrix34(
      Util::CMatrix3(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)),
      Util::CVector(m(0, 3), m(1, 3), m(2, 3)));
}

void CPlenorix::getModelViewProjMatrix(Util::CMatrix4& matrix) {
  refreshProducts();
  matrix = m_xf.worldViewProjShader;
}

void CPlenorix::getModelViewMatrix4(Util::CMatrix4& matrix) {
  refreshProducts();
  matrix = m_xf.worldViewShader;
}

void CPlenorix::getProjectionMatrix(Util::CMatrix4& matrix) {
  refreshProjection();
  matrix = m_xf.projShader;
}

void CPlenorix::getWorldMatrix4(Util::CMatrix4& matrix) {
  refreshWorld();
  matrix = m_xf.worldShader;
}

void CPlenorix::projectPoint(const Util::CVector& in, Util::CVector& out) { projectPoints(&out, &in, 1); }

// Only the projection is applied, so the points are expected in view space. Each input is copied
// before its output is written, so out may be the same array as in. The result is divided by w,
// which in both perspective modes is the input z, so z must not be 0 there.
void CPlenorix::projectPoints(Util::CVector* out, const Util::CVector* in, uint32_t count) {
  refreshProjection();
  const Util::CMatrix4& p = m_xf.projDevice;
  for (uint32_t i = 0; i < count; ++i) {
    const float v[4] = {in[i].x, in[i].y, in[i].z, 1.0f};
    float r[4];
    transformPlane(v, p, r);  // the same row-vector product
    out[i] = Util::CVector(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
  }
}

// ---- shader constants

void CPlenorix::loadVertexConstants(uint32_t firstReg, const Util::CMatrix4& shaderForm) {
  // Four registers are filled from firstReg on: 8 writes 8 to 11. Without a device the call does
  // nothing and the values are not kept for later.
  if (m_device) m_device->SetVertexShaderConstantF(firstReg, shaderForm.m, 4);
}

void CPlenorix::setVertexShaderConstantModelViewProj(uint32_t firstReg) {
  refreshProducts();
  loadVertexConstants(firstReg, m_xf.worldViewProjShader);
}

void CPlenorix::setVertexShaderConstantModelView(uint32_t firstReg) {
  refreshProducts();
  loadVertexConstants(firstReg, m_xf.worldViewShader);
}

void CPlenorix::setVertexShaderConstantWorld(uint32_t firstReg) {
  refreshWorld();
  loadVertexConstants(firstReg, m_xf.worldShader);
}

void CPlenorix::setVertexShaderConstant(uint32_t reg, const float* values) {
  if (m_device) m_device->SetVertexShaderConstantF(reg, values, 1);
}

void CPlenorix::setVertexShaderConstant4f(uint32_t reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  setVertexShaderConstant(reg, v);
}

void CPlenorix::setPixelShaderConstant(uint32_t reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  if (m_device) m_device->SetPixelShaderConstantF(reg, v, 1);
}

void CPlenorix::setBumpEnvMatrix(uint32_t stage, float m00, float m01, float m10, float m11) {
  if (!m_device) return;
  const D3DTEXTURESTAGESTATETYPE states[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                              D3DTSS_BUMPENVMAT11};
  const float values[4] = {m00, m01, m10, m11};
  for (int i = 0; i < 4; ++i) {
    DWORD bits;
    // The device takes every stage state as a DWORD, so the float's bit pattern is passed: 1.0f
    // goes as 0x3F800000. A plain conversion would send the integer 1.
    std::memcpy(&bits, &values[i], sizeof(bits));
    m_device->SetTextureStageState(stage, states[i], bits);
  }
}

// ---- fixed-function transforms, sent before a draw without a vertex shader

void CPlenorix::applyFixedFunctionTransforms() {
  refreshWorld();
  refreshView();
  refreshProjection();
  if (!m_xf.worldSent) {
    m_device->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(m_xf.worldDevice.m));
    m_xf.worldSent = true;
  }
  if (!m_xf.viewSent) {
    m_device->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(m_xf.viewDevice.m));
    m_xf.viewSent = true;
  }
  if (!m_xf.projSent) {
    m_device->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(m_xf.projDevice.m));
    m_xf.projSent = true;
  }
}

// ---- scissor and depth range

void CPlenorix::setScissorRect(float x, float y, float width, float height) {
  if (sameParams(m_xf.scissor, x, y, width, height)) return;
  applyScissor(x, y, width, height);
}

void CPlenorix::getScissorRect(float& x, float& y, float& width, float& height) {
  x = m_xf.scissor[0];
  y = m_xf.scissor[1];
  width = m_xf.scissor[2];
  height = m_xf.scissor[3];
}

// The rectangle is held as fractions of the current target, so the pixel rectangle depends on the
// target bound at the time of the call. The fractions are stored even without a device. There is
// no comparison here, so calling this directly sends unchanged values again.
void CPlenorix::applyScissor(float x, float y, float width, float height) {
  m_xf.scissor[0] = x;
  m_xf.scissor[1] = y;
  m_xf.scissor[2] = width;
  m_xf.scissor[3] = height;
  if (!m_device) return;
  uint32_t w = 0, h = 0;
  getCurrentTargetSize(w, h);
  auto clampTo = [](double v, uint32_t limit) { return LONG(v < 0.0 ? 0.0 : v > double(limit) ? double(limit) : v); };
  RECT r;
  // Edges round outwards so that partly covered pixels stay inside, then are clamped to the
  // target. For a target 101 wide, x 0.25 and width 0.5 give left 25.25, rounded to 25, and right
  // 75.75, rounded to 76.
  r.left = clampTo(std::floor(double(w) * x), w);
  r.right = clampTo(std::ceil(double(w) * (double(x) + width)), w);
  r.top = clampTo(std::floor(double(h) * y), h);
  r.bottom = clampTo(std::ceil(double(h) * (double(y) + height)), h);
  m_device->SetScissorRect(&r);
}

void CPlenorix::setDepthRange(float minZ, float maxZ) {
  if (minZ == m_xf.minZ && maxZ == m_xf.maxZ) return;
  applyDepthRange(minZ, maxZ);
}

void CPlenorix::getDepthRange(float& minZ, float& maxZ) {
  minZ = m_xf.minZ;
  maxZ = m_xf.maxZ;
}

void CPlenorix::applyDepthRange(float minZ, float maxZ) {
  m_xf.minZ = minZ;
  m_xf.maxZ = maxZ;
  if (!m_device) return;
  uint32_t w = 0, h = 0;
  getCurrentTargetSize(w, h);
  // Direct3D keeps the depth range in the viewport, so setting it also resets the viewport to the
  // whole current target.
  D3DVIEWPORT9 vp = {0, 0, w, h, minZ, maxZ};
  m_device->SetViewport(&vp);
}

// ---- user clip planes

uint32_t CPlenorix::checkedPlane(uint32_t index) const {
  // Planes can be set before a device exists, up to the size of the array; afterwards the device's
  // own count is the limit. With 6 planes, index 5 passes and 6 throws.
  const uint32_t limit = m_device ? m_numClipPlanes : uint32_t(kMaxClipPlanes);
  if (index >= limit)
    throw std::out_of_range(Util::format("clip plane %u out of range (the device has %u)", index, limit));
  return index;
}

void CPlenorix::setClipPlane(uint32_t index, float a, float b, float c, float d) {
  TClipPlane& p = m_xf.planes[checkedPlane(index)];
  p.plane[0] = a;
  p.plane[1] = b;
  p.plane[2] = c;
  p.plane[3] = d;
  p.dirty = true;
  m_xf.clipStateDirty = true;
}

void CPlenorix::getClipPlane(uint32_t index, float& a, float& b, float& c, float& d) {
  const TClipPlane& p = m_xf.planes[checkedPlane(index)];
  a = p.plane[0];
  b = p.plane[1];
  c = p.plane[2];
  d = p.plane[3];
}

// Coefficients and enable bits are tracked apart, so moving a plane does not send the mask again.
// Enabling also marks the planes, since coefficients set while a plane was disabled have not been
// sent.
void CPlenorix::enableClipPlane(uint32_t index, bool enabled) {
  TClipPlane& p = m_xf.planes[checkedPlane(index)];
  if (p.enabled == enabled) return;
  p.enabled = enabled;
  m_xf.clipMaskDirty = true;
  m_xf.clipStateDirty = true;
}

bool CPlenorix::isClipPlaneEnabled(uint32_t index) { return m_xf.planes[checkedPlane(index)].enabled; }

void CPlenorix::applyClipPlanes() {
  const bool shaderSpace = m_pendingVertexShader != nullptr;
  // Planes reach the device in the space of the pipeline that draws: they go
  // again when that switches, and in shader space when the view-projection
  // changed, not only when a plane itself changed.
  bool anyEnabled = false;
  for (uint32_t i = 0; i < m_numClipPlanes; ++i) anyEnabled |= m_xf.planes[i].enabled;
  if (anyEnabled && (shaderSpace != m_xf.clipSentForShader || (shaderSpace && m_xf.clipViewProjChanged)))
    m_xf.clipStateDirty = true;
  if (!m_xf.clipStateDirty) return;
  if (m_xf.clipMaskDirty) {
    DWORD mask = 0;
    for (uint32_t i = 0; i < m_numClipPlanes; ++i)
      if (m_xf.planes[i].enabled) mask |= 1u << i;
    // Bit i stands for plane i: planes 0 and 2 enabled give mask 5.
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, mask);
    m_xf.clipMaskDirty = false;
  }
  if (shaderSpace) {
    refreshView();
    refreshProjection();
    if (m_xf.viewProjChanged) {
      // Points go through M as row vectors, so planes need the transposed inverse of M to keep the
      // same signed result for every point. If M only moves x by 5, the plane (1, 0, 0, -2)
      // becomes (1, 0, 0, -7): the point at x 2, now at 7, still lies on it.
      m_xf.clipDevice = (m_xf.viewDevice * m_xf.projDevice).inverse().transposed();
      m_xf.viewProjChanged = false;
    }
  }
  for (uint32_t i = 0; i < m_numClipPlanes; ++i) {
    TClipPlane& p = m_xf.planes[i];
    if (!p.enabled) continue;
    float sent[4] = {p.plane[0], p.plane[1], p.plane[2], p.plane[3]};
    if (shaderSpace) transformPlane(p.plane, m_xf.clipDevice, sent);
    m_device->SetClipPlane(i, sent);
    p.dirty = false;
  }
  m_xf.clipSentForShader = shaderSpace;
  // Cleared after a fixed-function send too, although clipDevice was not rebuilt: viewProjChanged
  // stays set for that, and the switch to a shader is noticed through clipSentForShader.
  m_xf.clipViewProjChanged = false;
  m_xf.clipStateDirty = false;
}

}  // namespace Driver3D
