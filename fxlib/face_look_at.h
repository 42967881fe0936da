// Camera-facing quads: each element is drawn as a quad in the plane of the
// camera's right and up axes, optionally rotated in that plane, stretched
// along its on-screen motion (motion blur), rectangular with a second size,
// turned to follow its speed, or kept upright about the world's vertical axis.
#pragma once

#include <cstdint>

#include "fxlib/quad.h"

namespace FXLIB {

// Tables indexed by an angle in 256ths of a turn, built by registerParticleClasses.
struct CPSRotationTables {
  // Entry i: the corners (e0, e1) and (e2, e3) of a square turned by i/256 of
  // a turn, in the (I, K) plane of the camera.
  static float corners[256][4];
  static float sinTable[256];
  static float cosTable[256];
  static void build();
};

// The angle index of an angle truncated toward zero, and rounded down; NaN
// and infinities give 0, angles beyond the integers wrap like the integers.
uint32_t angleIndexTruncated(float angle);
uint32_t angleIndexFloor(float angle);

class CPSFaceLookAt : public CPSQuad, public CPSRotated2DParticle {
 public:
  // The second half-extent (along the camera's up axis) with its own scheme.
  class CSecondSize : public CPSSizedParticle {
   public:
    explicit CSecondSize(CPSFaceLookAt* owner) : m_faceLookAt(owner) {}
    CPSLocated* getSizeOwner() const override;

   private:
    friend class CPSFaceLookAt;
    CPSFaceLookAt* m_faceLookAt;
  };

  explicit CPSFaceLookAt(Driver3D::CTexture* texture = nullptr);
  ~CPSFaceLookAt() override;

  std::string getClassName() const override { return "CPSFaceLookAt"; }
  // Version 4 (see the .cpp).
  void serial(Util::IMStream& stream) override;
  // The quad's forwarding, then the angle and second-size schemes with memory.
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity) override;
  bool requiresGlobalColorLighting() override { return false; }
  void draw(bool opaque) override { drawQuads(); }

  CPSLocated* getAngle2DOwner() const override { return m_owner; }

  void setMotionBlurCoeff(float coeff) { m_motionBlurCoeff = coeff; }
  float getMotionBlurCoeff() const { return m_motionBlurCoeff; }
  void setMotionBlurThreshold(float threshold) { m_threshold = threshold; }
  float getMotionBlurThreshold() const { return m_threshold; }
  void setIndependentSizes(bool on) { m_independentSizes = on; }
  bool hasIndependentSizes() const { return m_independentSizes; }
  void setAlignOnMotion(bool on) { m_alignOnMotion = on; }
  bool getAlignOnMotion() const { return m_alignOnMotion; }
  void setAlignOnZAxis(bool on) { m_alignOnZAxis = on; }
  bool getAlignOnZAxis() const { return m_alignOnZAxis; }
  CSecondSize& getSecondSize() { return m_secondSize; }

 protected:
  void writePositions(const CBatch& batch) override;

 private:
  float m_motionBlurCoeff = 0.0f;
  float m_threshold = 0.5f;
  CSecondSize m_secondSize{this};
  bool m_independentSizes = false;
  bool m_alignOnMotion = false;
  bool m_alignOnZAxis = false;
};

}  // namespace FXLIB
