// The nine forces of the particle system.
#pragma once

#include <string>

#include "fxlib/emitter.h"
#include "fxlib/force.h"
#include "fxlib/mover.h"
#include "fxlib/particle_system.h"
#include "fxlib/ps_attrib.h"

namespace FXLIB {

// Acceleration (0, 0, -g) in the owner's basis; integrable without a scheme.
class CPSGravity : public CPSForceIntensityHelper {
 public:
  explicit CPSGravity(float g = 9.8f) { m_intensity = g; }
  std::string getClassName() const override { return "CPSGravity"; }
  void serial(Util::IMStream& stream) override;
  void computeForces(CPSLocated& target) override;
  bool isIntegrable() const override { return m_intensityScheme == nullptr; }
  void integrate(float date, const CPSLocated& target, uint32_t first, uint32_t count, Util::CVector* positions,
                 Util::CVector* speeds, bool accumulate, uint32_t positionStride, uint32_t speedStride) const override;
  void integrateSingle(float startDate, float dateStep, uint32_t count, const CPSLocated& target, uint32_t index,
                       Util::CVector* output, bool accumulate, uint32_t stride) const override;

 protected:
  bool integrableKind() const override { return true; }
};

// Pull towards each owner element, falling off as 1 / distance.
class CPSCentralGravity : public CPSForceIntensityHelper {
 public:
  std::string getClassName() const override { return "CPSCentralGravity"; }
  void serial(Util::IMStream& stream) override;
  void computeForces(CPSLocated& target) override;
};

// Pull towards each owner element, growing with the distance.
class CPSSpring : public CPSForceIntensityHelper {
 public:
  std::string getClassName() const override { return "CPSSpring"; }
  void serial(Util::IMStream& stream) override;
  void computeForces(CPSLocated& target) override;
};

// A constant force along a direction (or a named global vector).
class CPSDirectionnalForce : public CPSForceIntensityHelper, public CPSDirection {
 public:
  std::string getClassName() const override { return "CPSDirectionnalForce"; }
  void serial(Util::IMStream& stream) override;
  void computeForces(CPSLocated& target) override;
  void setDirection(const Util::CVector& dir) override { m_dir = dir; }
  Util::CVector getDirection() const override { return m_dir; }
  bool supportsGlobalDirection() const override { return true; }
  void bindGlobalDirection(const std::string& name) override;
  std::string getGlobalDirectionName() const override;

 protected:
  // Version 2: byte 1 and the bound name, or byte 0 and the direction.
  void serialDirection(Util::IMStream& stream);
  Util::CVector m_dir{0.0f, 0.0f, -1.0f};
  CParticleSystem::CGlobalVectorValueHandle m_global;
};

// Speed turned about a direction (v x B).
class CPSMagneticForce : public CPSDirectionnalForce {
 public:
  std::string getClassName() const override { return "CPSMagneticForce"; }
  void serial(Util::IMStream& stream) override;
  void computeForces(CPSLocated& target) override;
};

// v -= v w K dt, K the instance's intensity.
struct CPSFluidFrictionFunctor {
  float k = 1.0f;
  void setIntensity(float value) { k = value; }
  void serial(Util::IMStream& stream) { stream.serialVersion(1); }
  void apply(const Util::CVector& pos, Util::CVector& speed, float invMass, float dt) const {
    speed -= speed * (invMass * k * dt);
  }
};

// Kept data of the turbulence; it changes no speed.
struct CPSTurbulForceFunc {
  float scale = 1.0f;
  float intensity = 1.0f;
  uint32_t numLevels = 4;
  void setIntensity(float value) { intensity = value; }
  void serial(Util::IMStream& stream) {
    stream.serialVersion(1);
    stream.serial(scale);
    stream.serial(numLevels);
  }
  void apply(const Util::CVector&, Util::CVector&, float, float) const {}
};

class CPSFluidFriction : public CIsotropicForceT<CPSFluidFrictionFunctor> {
 public:
  std::string getClassName() const override { return "CPSFluidFriction"; }
};

class CPSTurbul : public CIsotropicForceT<CPSTurbulForceFunc> {
 public:
  std::string getClassName() const override { return "CPSTurbul"; }
};

// Drives elements inside a cylinder around an axis along its tangent.
class CPSCylindricVortex : public CPSForceIntensityHelper, public IPSMover {
 public:
  CPSCylindricVortex();
  std::string getClassName() const override { return "CPSCylindricVortex"; }
  void serial(Util::IMStream& stream) override;
  void computeForces(CPSLocated& target) override;
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity) override;
  CPSAttrib<Util::CVector>& getAxes() { return m_axis; }
  CPSAttrib<float>& getRadii() { return m_radius; }
  void setViscosities(float radial, float tangential) {
    m_radialViscosity = radial;
    m_tangentialViscosity = tangential;
  }

  bool acceptsUniformScale() const override { return true; }
  void setScale(uint32_t index, float scale) override { m_radius[index] = scale; }
  Util::CVector getScale(uint32_t index) const override {
    return Util::CVector(m_radius[index], m_radius[index], m_radius[index]);
  }
  bool keepsNormalOnly() const override { return true; }
  Util::CVector getNormal(uint32_t index) const override { return m_axis[index]; }
  void setNormal(uint32_t index, const Util::CVector& n) override { m_axis[index] = n; }
  void setMatrix(uint32_t index, const Util::CMatrix34& matrix) override;
  Util::CMatrix34 getMatrix(uint32_t index) const override;

 private:
  CPSAttrib<Util::CVector> m_axis;
  CPSAttrib<float> m_radius;
  float m_radialViscosity = 0.1f;
  float m_tangentialViscosity = 0.1f;
};

// Random kicks, and in closed form a smooth random path; integrable without a scheme.
class CPSBrownianForce : public CPSForceIntensityHelper {
 public:
  static constexpr uint32_t kTableSize = 8192;
  static constexpr uint32_t kKickTableSize = 1024;

  explicit CPSBrownianForce(float intensity = 1.0f) { m_intensity = intensity; }
  std::string getClassName() const override { return "CPSBrownianForce"; }
  void serial(Util::IMStream& stream) override;
  void computeForces(CPSLocated& target) override;
  bool isIntegrable() const override { return m_intensityScheme == nullptr; }
  void integrate(float date, const CPSLocated& target, uint32_t first, uint32_t count, Util::CVector* positions,
                 Util::CVector* speeds, bool accumulate, uint32_t positionStride, uint32_t speedStride) const override;
  void integrateSingle(float startDate, float dateStep, uint32_t count, const CPSLocated& target, uint32_t index,
                       Util::CVector* output, bool accumulate, uint32_t stride) const override;
  void setParametricFactor(float factor) { m_parametricFactor = factor; }
  float getParametricFactor() const { return m_parametricFactor; }

  // Builds the path, speed and kick tables from the random generator.
  static void initPrecalc();
  // The path index of a time since the start: the integer part of
  // tau x 8192 x factor reduced to 0..8191 (any date, any factor).
  static uint32_t pathIndex(float tau, float factor);
  static const Util::CVector* pathTable();
  static const Util::CVector* speedTable();
  static const Util::CVector* kickTable();

 protected:
  bool integrableKind() const override { return true; }

 private:
  float m_parametricFactor = 1.0f;
};

}  // namespace FXLIB
