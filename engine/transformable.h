// The placed, named part of every scene object: a local transform with a
// cached inverse, a cached world box, observers told of every change, and an
// optional animable whose slots a track-set player writes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "anim/animable.h"
#include "util/classable.h"
#include "util/geometry.h"
#include "util/matrix.h"
#include "util/obs_ptr.h"

namespace Util {
class IMStream;
}

namespace Engine {

class CTransformable;

// Told of every change of a transformable's local matrix and of its end.
class ITransformableObserver {
 public:
  virtual void changed(CTransformable* transformable) = 0;
  virtual void destroyed(CTransformable* transformable) = 0;

 protected:
  ~ITransformableObserver() = default;
};

class CTransformable : public Util::CObsPtrTarget, public Util::IStreamable {
 public:
  class CAnimTransform;

  CTransformable();
  CTransformable(const CTransformable&) = delete;
  CTransformable& operator=(const CTransformable&) = delete;
  // Tells every observer `destroyed`, then deletes the animable (which
  // leaves its player).
  ~CTransformable() override;

  // Copies the matrix, marks the inverse stale and tells every observer
  // `changed` (through a copy of the list, so observers may leave meanwhile).
  virtual void setLocalMatrix(const Util::CMatrix34& matrix);
  // True makes the "Pos", "Rot", "Scale", "ScaleQuat" animable when there is
  // none; false deletes it.
  virtual void enableAnimation(bool enable);
  virtual void setName(const std::string& name);
  // The world-space box of the object.
  virtual void computeBBox(Util::CAABBox& box) = 0;

  // 'xfrm': tag, the local rotation (nine floats row by row), the
  // translation (three floats), the name. Reading sets the local matrix
  // through setLocalMatrix and the name directly.
  void serial(Util::IMStream& stream) override;

  const Util::CMatrix34& getLocalMatrix() const { return m_localMatrix; }
  // The inverse of the local matrix, recomputed when stale.
  const Util::CMatrix34& getInverseLocalMatrix();
  const std::string& getName() const { return m_name; }
  // The animable, null while animation is off.
  Anim::IAnimable* getAnimation() const { return m_animation.get(); }

  // The cached world box, refreshed through computeBBox when stale.
  const Util::CAABBox& getWorldBBox();
  bool isBBoxDirty() const { return m_bboxDirty; }
  void setBBoxDirty() { m_bboxDirty = true; }

  void addObserver(ITransformableObserver* observer) { m_observers.push_back(observer); }
  // Removes the first registration of observer.
  void removeObserver(ITransformableObserver* observer);

 protected:
  bool m_invLocalDirty = true;
  bool m_bboxDirty = true;
  Util::CAABBox m_bbox;
  Util::CMatrix34 m_localMatrix = Util::g_identityMatrix34;
  Util::CMatrix34 m_invLocalMatrix;
  std::vector<ITransformableObserver*> m_observers;
  std::string m_name;
  std::unique_ptr<Anim::IAnimable> m_animation;
};

// The animable of a transformable's local matrix: position, rotation, scale
// and the orientation of the scale axes; apply hands the matrix to the
// owner's setLocalMatrix.
class CTransformable::CAnimTransform final : public Anim::CAnimableTransform {
 public:
  explicit CAnimTransform(CTransformable& owner) : m_owner(owner) {}
  void apply() override;

 private:
  CTransformable& m_owner;
};

}  // namespace Engine
