// The six emitter kinds: where a new element goes and how fast it leaves.
#pragma once

#include "fxlib/emitter.h"
#include "fxlib/mover.h"
#include "fxlib/plane_basis.h"

namespace FXLIB {

// Every kind: the modulation mix-in's owner is the emitter's owner.
class CPSModulatedEmitterKind : public CPSEmitter, public CPSModulatedEmitter {
 public:
  CPSLocated* getModulatedEmitterOwner() const override { return m_owner; }

 protected:
  void newKindElement(const CPSNewElementInfo& info) override { newModulatedElement(info); }
  void deleteKindElement(uint32_t index) override { deleteModulatedElement(index); }
  void resizeKind(uint32_t capacity) override { resizeModulated(capacity); }
  void fitKindAfterRead(uint32_t size, uint32_t capacity) override { resizeModulated(capacity); }
  // The kind's version byte, the emitter form and the modulation.
  void serialKindHeader(Util::IMStream& stream);
};

// Speed v(i) along a random direction.
class CPSEmitterOmni : public CPSModulatedEmitterKind {
 public:
  std::string getClassName() const override { return "CPSEmitterOmni"; }
  void serial(Util::IMStream& stream) override { serialKindHeader(stream); }
  void emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) override;
};

// Speed v(i) along the direction (used as stored).
class CPSEmitterDirectionnal : public CPSModulatedEmitterKind, public CPSDirection {
 public:
  std::string getClassName() const override { return "CPSEmitterDirectionnal"; }
  void serial(Util::IMStream& stream) override;
  void emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) override;
  void setDirection(const Util::CVector& dir) override { m_dir = dir; }
  Util::CVector getDirection() const override { return m_dir; }

 protected:
  Util::CVector m_dir{0.0f, 0.0f, 1.0f};
};

// Speed v(i) in the plane perpendicular to the direction.
class CPSRadialEmitter : public CPSEmitterDirectionnal {
 public:
  std::string getClassName() const override { return "CPSRadialEmitter"; }
  void serial(Util::IMStream& stream) override;
  void emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) override;
};

// Speed v(i) inside a cone around the direction (half opening tangent radius / |direction|).
class CPSEmitterConic : public CPSEmitterDirectionnal {
 public:
  std::string getClassName() const override { return "CPSEmitterConic"; }
  void serial(Util::IMStream& stream) override;
  void emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) override;
  void setRadius(float radius) { m_radius = radius; }
  float getRadius() const { return m_radius; }

 private:
  float m_radius = 1.0f;
};

// From a random point of a sphere of radius(i), outwards.
class CPSSphericalEmitter : public CPSModulatedEmitterKind, public IPSMover {
 public:
  CPSSphericalEmitter() { m_radius.setMaxSize(1); }
  std::string getClassName() const override { return "CPSSphericalEmitter"; }
  void serial(Util::IMStream& stream) override;
  void emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) override;
  CPSAttrib<float>& getRadii() { return m_radius; }

  bool acceptsUniformScale() const override { return true; }
  void setScale(uint32_t index, float scale) override { m_radius[index] = scale; }
  Util::CVector getScale(uint32_t index) const override {
    return Util::CVector(m_radius[index], m_radius[index], m_radius[index]);
  }
  void setMatrix(uint32_t index, const Util::CMatrix34& matrix) override;
  Util::CMatrix34 getMatrix(uint32_t index) const override;

 protected:
  void newKindElement(const CPSNewElementInfo& info) override;
  void deleteKindElement(uint32_t index) override;
  void resizeKind(uint32_t capacity) override;
  void fitKindAfterRead(uint32_t size, uint32_t capacity) override;

 private:
  CPSAttrib<float> m_radius;
};

// From a random point of an element's rectangle, with a speed in its basis.
class CPSEmitterRectangle : public CPSModulatedEmitterKind, public IPSMover, public CPSDirection {
 public:
  CPSEmitterRectangle();
  std::string getClassName() const override { return "CPSEmitterRectangle"; }
  void serial(Util::IMStream& stream) override;
  void emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) override;
  void setDirection(const Util::CVector& dir) override { m_dir = dir; }
  Util::CVector getDirection() const override { return m_dir; }
  CPSAttrib<CPlaneBasis>& getBases() { return m_basis; }
  CPSAttrib<float>& getWidths() { return m_width; }
  CPSAttrib<float>& getHeights() { return m_height; }

  bool acceptsUniformScale() const override { return true; }
  bool acceptsAxisScale() const override { return true; }
  void setScale(uint32_t index, const Util::CVector& scale) override;
  void setScale(uint32_t index, float scale) override;
  Util::CVector getScale(uint32_t index) const override;
  void setMatrix(uint32_t index, const Util::CMatrix34& matrix) override;
  Util::CMatrix34 getMatrix(uint32_t index) const override;

 protected:
  void newKindElement(const CPSNewElementInfo& info) override;
  void deleteKindElement(uint32_t index) override;
  void resizeKind(uint32_t capacity) override;
  void fitKindAfterRead(uint32_t size, uint32_t capacity) override;

 private:
  CPSAttrib<CPlaneBasis> m_basis;
  CPSAttrib<float> m_width;
  CPSAttrib<float> m_height;
  Util::CVector m_dir{0.0f, 0.0f, -1.0f};
};

}  // namespace FXLIB
