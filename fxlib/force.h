// Forces: bound objects that change the speeds of the elements of their
// target locateds, once per element of their owner (each owner element is one
// instance of the force). Gravity and the Brownian force can also give the
// positions of parametric targets in closed form (integrable forces).
#pragma once

#include <cstdint>

#include "fxlib/attrib_maker.h"
#include "fxlib/bindable.h"
#include "util/matrix.h"
#include "util/vector.h"

namespace FXLIB {

class CPSLocated;

class CPSForce : public CPSTargetLocatedBindable {
 public:
  uint32_t getType() const override { return PSForce; }
  uint32_t getPriority() const override { return PSForcePriority; }
  void step(uint32_t pass) override {
    if (pass == 3) drawToolOverlay();
  }
  bool contributesToBBox() const override { return false; }
  void onMatrixModeChanged(uint32_t mode) override;
  void attachTarget(CPSLocated* located) override;
  void releaseTargetData(CPSLocated* located) override;
  // Version 1: version byte, the targets, the bound object.
  void serial(Util::IMStream& stream) override;

  // Applies the force to every element of target for one step.
  virtual void computeForces(CPSLocated& target) = 0;
  virtual void drawToolOverlay() {}
  virtual bool isIntegrable() const { return false; }
  // Positions and speeds of target elements [first, first + count) at date
  // (written, or added to what earlier forces wrote); null outputs are skipped.
  virtual void integrate(float date, const CPSLocated& target, uint32_t first, uint32_t count, Util::CVector* positions,
                         Util::CVector* speeds, bool accumulate, uint32_t positionStride, uint32_t speedStride) const {}
  // Positions of one element at count dates from startDate, dateStep apart.
  virtual void integrateSingle(float startDate, float dateStep, uint32_t count, const CPSLocated& target,
                               uint32_t index, Util::CVector* output, bool accumulate, uint32_t stride) const {}

 protected:
  // Each target counts this force again (after reading).
  void registerToTargets();
  // The matrix from the owner's basis to target's.
  const Util::CMatrix34& conversion(const CPSLocated& target) const;
};

// The intensity mix-in: a value, or a scheme giving one per owner element.
class CPSForceIntensity {
 public:
  virtual ~CPSForceIntensity() { delete m_intensityScheme; }
  virtual void setIntensity(float value);
  virtual void setIntensityScheme(CPSAttribMaker<float>* scheme);
  virtual void setupForElement(uint32_t index) {}
  virtual CPSLocated* getForceIntensityOwner() const = 0;

  float getIntensity() const { return m_intensity; }
  CPSAttribMaker<float>* getIntensityScheme() const { return m_intensityScheme; }

 protected:
  float intensityFor(uint32_t index) const;
  // Version byte 1; byte 1: the value follows (float); 0: the scheme (object reference).
  void serialIntensity(Util::IMStream& stream);
  void newIntensityElement(const CPSNewElementInfo& info);
  void deleteIntensityElement(uint32_t index);
  void resizeIntensity(uint32_t capacity);

  float m_intensity = 1.0f;
  CPSAttribMaker<float>* m_intensityScheme = nullptr;
};

// A force with an intensity; gravity and the Brownian force are integrable
// exactly while they have no intensity scheme.
class CPSForceIntensityHelper : public CPSForce, public CPSForceIntensity {
 public:
  CPSLocated* getForceIntensityOwner() const override { return m_owner; }
  void newElement(const CPSNewElementInfo& info) override { newIntensityElement(info); }
  void deleteElement(uint32_t index) override { deleteIntensityElement(index); }
  void resize(uint32_t capacity) override { resizeIntensity(capacity); }
  void setIntensity(float value) override;
  void setIntensityScheme(CPSAttribMaker<float>* scheme) override;
  // Version 1: version byte, the force form's version byte, targets, bound
  // object, intensity; then every target counts the force again.
  void serial(Util::IMStream& stream) override;

 protected:
  // The form of a kind with version 1 and no data of its own: its version
  // byte, then the force part.
  void serialPlainKind(Util::IMStream& stream);
  // True for the kinds that are integrable without a scheme.
  virtual bool integrableKind() const { return false; }
  // The targets in the owner's basis move between the integrable and the
  // non-integrable bookkeeping when integrability changes.
  void integrabilityChanged(bool before);
};

// A force whose action on each target element is the functor F alone.
template <class F>
class CIsotropicForceT : public CPSForce, public CPSForceIntensity {
 public:
  CPSLocated* getForceIntensityOwner() const override { return m_owner; }
  void newElement(const CPSNewElementInfo& info) override { newIntensityElement(info); }
  void deleteElement(uint32_t index) override { deleteIntensityElement(index); }
  void resize(uint32_t capacity) override { resizeIntensity(capacity); }
  void setupForElement(uint32_t index) override { functor.setIntensity(intensityFor(index)); }
  void computeForces(CPSLocated& target) override;
  // Version 1: version byte, the force form, the functor, the intensity.
  void serial(Util::IMStream& stream) override;

  F functor;
};

// The force behind a bound object (null for others).
inline CPSForce* asForce(CPSLocatedBindable* object) { return dynamic_cast<CPSForce*>(object); }

}  // namespace FXLIB
