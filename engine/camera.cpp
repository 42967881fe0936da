/*
 * Keeps a camera's frustum tied to its transform: the animation writes the local matrix, and the
 * world matrix update then carries the result to the frustum's volume.
 */
#include "engine/camera.h"

#include "util/stream.h"

namespace Engine {

CCamera::CCamera() : CInstance(nullptr) { m_frustum.set(-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 1000.0f); }

void CCamera::serial(Util::IMStream& stream) {
  CInstance::serial(stream);
  stream.serialTag(Util::chunkTag("came"));
  TFrustumParams p = m_frustum.getParams();
  float values[6] = {p.left, p.right, p.bottom, p.top, p.nearDist, p.farDist};
  stream.serial(values, sizeof(values));
  // The stream holds bottom before top while set takes top before bottom, hence values[3] ahead of
  // values[2].
  if (stream.isReading()) m_frustum.set(values[0], values[1], values[3], values[2], values[4], values[5]);
}

void CCamera::enableAnimation(bool enable) {
  if (!enable) {
    m_animation.reset();
  } else if (!m_animation) {
    m_animation.reset(new CAnimCamera(*this));
  }
}

void CCamera::computeBBox(Util::CAABBox& box) { box.min = box.max = getWorldMatrix().t; }

void CCamera::updateWorldMatrix() {
  CInstance::updateWorldMatrix();
  m_frustum.getVolume().setLocalMatrix(getWorldMatrix());
}

void CCamera::CAnimCamera::apply() { m_owner.setLocalMatrix(computeMatrix()); }

}  // namespace Engine
