/*
 * Derives the model-view-projection matrix and the normal rows lazily. updateWorldMatrix copies
 * the driver's world matrix and raises three stale flags; each getter recomputes its value on the
 * first read after that and then serves the cache. Writing viewMatrix raises no flag, so it has to
 * be set before the first getNormalModelViewRow that follows an update.
 */
#include "sl/shading_context.h"

namespace SL {

namespace {

const Util::CVector4 g_noRow;

// The inverse transpose of the world matrix's 3 x 3 part: it turns normals.
Util::CMatrix3 normalMatrix(const Util::CMatrix4& world) {
  // A world scale of (2, 1, 1) gives the diagonal (0.5, 1, 1), which keeps normals perpendicular
  // to the stretched surface; a pure rotation comes back unchanged.
  const float* w = world.m;
  const Util::CMatrix3 m(w[0], w[1], w[2], w[4], w[5], w[6], w[8], w[9], w[10]);
  return m.inverted().transposed();
}

// Rows 0..2 of n with 0 appended, then (0, 0, 0, 1).
void setRows(Util::CVector4 rows[4], const Util::CMatrix3& n) {
  for (int r = 0; r < 3; ++r) rows[r] = Util::CVector4(n(r, 0), n(r, 1), n(r, 2), 0.0f);
  rows[3] = Util::CVector4(0.0f, 0.0f, 0.0f, 1.0f);
}

}  // namespace

void CShadingContext::updateWorldMatrix() {
  if (Driver3D::IDriver* d = driver.get()) d->getWorldMatrix4(m_worldMatrix);
  m_mvpStale = m_normalModelStale = m_normalModelViewStale = true;
}

const Util::CMatrix4& CShadingContext::getMVP() {
  if (m_mvpStale) {
    if (Driver3D::IDriver* d = driver.get()) d->getModelViewProjMatrix(m_cachedMVP);
    m_mvpStale = false;
  }
  return m_cachedMVP;
}

void CShadingContext::refreshNormalModelRows() {
  setRows(m_normalModelRows, normalMatrix(m_worldMatrix));
  m_normalModelStale = false;
}

void CShadingContext::refreshNormalModelViewRows() {
  setRows(m_normalModelViewRows, Util::CMatrix3::multiply(viewMatrix.m, normalMatrix(m_worldMatrix)));
  m_normalModelViewStale = false;
}

const Util::CVector4& CShadingContext::getNormalModelRow(uint32_t i) {
  if (i > 3) return g_noRow;
  if (m_normalModelStale) refreshNormalModelRows();
  return m_normalModelRows[i];
}

const Util::CVector4& CShadingContext::getNormalModelViewRow(uint32_t i) {
  if (i > 3) return g_noRow;
  if (m_normalModelViewStale) refreshNormalModelViewRows();
  return m_normalModelViewRows[i];
}

}  // namespace SL
