/*
 * Holds an object's local matrix and computes what depends on it late: the inverse and the world
 * box are refreshed on the next read after being marked stale. Streams and the animable both
 * change the matrix through setLocalMatrix, so observers hear of those changes too.
 */
#include "engine/transformable.h"

#include "util/stream.h"

namespace Engine {

using Util::CMatrix34;

CTransformable::CTransformable() = default;

CTransformable::~CTransformable() {
  // The derived part is already gone here, so observers must not ask for anything that needs
  // computeBBox.
  const std::vector<ITransformableObserver*> observers = m_observers;
  for (ITransformableObserver* observer : observers) observer->destroyed(this);
}

void CTransformable::setLocalMatrix(const CMatrix34& matrix) {
  m_localMatrix = matrix;
  // The world box is not marked here; that takes setBBoxDirty.
  m_invLocalDirty = true;
  // Observers may unregister while they are told.
  const std::vector<ITransformableObserver*> observers = m_observers;
  for (ITransformableObserver* observer : observers) observer->changed(this);
}

void CTransformable::enableAnimation(bool enable) {
  if (!enable) {
    m_animation.reset();
  } else if (!m_animation) {
    m_animation.reset(new CAnimTransform(*this));
  }
}

void CTransformable::setName(const std::string& name) { m_name = name; }

const CMatrix34& CTransformable::getInverseLocalMatrix() {
  if (m_invLocalDirty) {
    m_invLocalMatrix = m_localMatrix.inverted();
    m_invLocalDirty = false;
  }
  return m_invLocalMatrix;
}

const Util::CAABBox& CTransformable::getWorldBBox() {
  if (m_bboxDirty) {
    computeBBox(m_bbox);
    m_bboxDirty = false;
  }
  return m_bbox;
}

void CTransformable::removeObserver(ITransformableObserver* observer) {
  for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
    if (*it == observer) {
      m_observers.erase(it);
      return;
    }
  }
}

void CTransformable::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("xfrm"));
  CMatrix34 matrix = m_localMatrix;
  matrix.serial(stream);
  if (stream.isReading()) setLocalMatrix(matrix);
  // When reading, the name arrives after observers were told of the matrix, so they still see the
  // old one.
  stream.serialString(m_name);
}

void CTransformable::CAnimTransform::apply() { m_owner.setLocalMatrix(computeMatrix()); }

}  // namespace Engine
