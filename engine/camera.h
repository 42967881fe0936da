// A camera: an instance without a model that carries a frustum, which always
// sits where the camera's world matrix puts it.
#pragma once

#include "engine/frustum.h"
#include "engine/instance.h"

namespace Engine {

class CCamera final : public CInstance {
 public:
  // The animated parameters of a camera: "Pos", "TargetPos", "Roll", "FOV".
  class CAnimCamera;

  // Frustum (-1, 1, 1, -1, 1, 1000).
  CCamera();

  std::string getClassName() const override { return "CCamera"; }
  // 'came': the 'inst' block, tag, then left, right, bottom, top, near, far.
  void serial(Util::IMStream& stream) override;

  void enableAnimation(bool enable) override;
  // A box of zero size at the camera's world position.
  void computeBBox(Util::CAABBox& box) override;
  bool isDrawable() const override { return false; }
  bool canBeLit() const override { return false; }
  // The instance's update, then the frustum's volume takes the world matrix.
  void updateWorldMatrix() override;

  void setFrustum(const TFrustumParams& params) { m_frustum.setParams(params); }
  CFrustum& getFrustum() { return m_frustum; }

 private:
  CFrustum m_frustum;
};

// "Pos", "TargetPos", "Roll", "FOV": apply places the camera at "Pos"
// looking at "TargetPos", rolled by "Roll".
class CCamera::CAnimCamera final : public Anim::CAnimablePosTarget {
 public:
  explicit CAnimCamera(CCamera& owner) : m_owner(owner) {}
  void apply() override;

 private:
  CCamera& m_owner;
};

}  // namespace Engine
