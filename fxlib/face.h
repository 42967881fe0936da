// Faces: each element drawn as a flat square oriented in space by a plane
// basis, either from the plane-basis mix-in or, with the rotation hint on,
// from a small table of spinning orientations that the elements share.
#pragma once

#include <cstdint>
#include <vector>

#include "fxlib/quad.h"

namespace FXLIB {

// Renderers whose elements may share a few precomputed spinning orientations.
class CPSHintParticleRotateTheSame {
 public:
  virtual ~CPSHintParticleRotateTheSame() = default;
  // count entries turning at random speeds in [minVelocity, maxVelocity] (radians per second).
  virtual void setSharedRotations(uint32_t count, float minVelocity, float maxVelocity) = 0;
  virtual void clearSharedRotations() = 0;
  virtual uint32_t getSharedRotations(float& minVelocity, float& maxVelocity) const = 0;
};

// One shared orientation: the basis, its rotation axis (unit) and speed.
struct CPSFaceRotation {
  CPlaneBasis basis;
  Util::CVector axis;
  float angularVelocity = 0.0f;
};

class CPSFace : public CPSQuad, public CPSRotated3DPlaneParticle, public CPSHintParticleRotateTheSame {
 public:
  explicit CPSFace(Driver3D::CTexture* texture = nullptr);
  ~CPSFace() override;

  std::string getClassName() const override { return "CPSFace"; }
  // Version 1: version byte, the quad, the plane-basis mix-in, the entry
  // count (u32) and, when not 0, the two velocities.
  void serial(Util::IMStream& stream) override;
  // Pass 0 turns the shared orientations; the other passes draw as quads do.
  void step(uint32_t pass) override;
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity) override;
  bool requiresGlobalColorLighting() override { return false; }
  void draw(bool opaque) override { drawQuads(); }

  CPSLocated* getPlaneBasisOwner() const override { return m_owner; }

  // count is bounded by CPSRendererLimits::kMaxSharedRotations.
  void setSharedRotations(uint32_t count, float minVelocity, float maxVelocity) override;
  void clearSharedRotations() override { setSharedRotations(0, 3.14159274f, 3.14159274f); }
  uint32_t getSharedRotations(float& minVelocity, float& maxVelocity) const override;
  // Turns every entry for elapsed seconds.
  void turnSharedRotations(float elapsed);

  const std::vector<CPSFaceRotation>& getRotations() const { return m_rotations; }
  const std::vector<uint32_t>& getRotationIndices() const { return m_rotationIndices; }

 protected:
  void writePositions(const CBatch& batch) override;

 private:
  // Room for the element index in the rotation indices.
  void reserveIndices(uint32_t capacity);

  float m_minAngularVelocity = 0.0f;
  float m_maxAngularVelocity = 0.0f;
  std::vector<CPSFaceRotation> m_rotations;
  std::vector<uint32_t> m_rotationIndices;
};

}  // namespace FXLIB
