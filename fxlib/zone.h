// Collision zones: planes, spheres, discs, rectangles and cylinders placed at
// the elements of their owner located. Each step a zone compares every target
// element's move with every zone instance and reports the first crossing to
// the target, which then moves the element to the collision point, gives it
// the reflected speed and, for destroying zones, removes it.
#pragma once

#include <cstdint>
#include <string>

#include "fxlib/bindable.h"
#include "fxlib/mover.h"
#include "fxlib/plane_basis.h"
#include "fxlib/ps_attrib.h"
#include "util/vector.h"

namespace FXLIB {

// Gives every collision shape one interface and one pair of settings, restitution and hit action,
// held in CPSZone. The crossing test is pure virtual there, so each shape supplies its own, taking
// target positions before and after a move. The shapes keep their geometry in attributes addressed
// by index, and newElement, deleteElement and resize are their hooks for changes in the elements.
// Each shape is also an IPSMover, through which the same attributes are read and set as normals,
// scales or matrices. asZone leads from a bound object back to the CPSZone interface.
class CPSLocated;

// A radius and its square (what the crossing tests compare).
struct CPSZoneRadius {
  // Both fields start at 1, which agrees since 1 squared is 1. Change them through set(): writing
  // radius alone would leave radius2 at the old square, and a test on squares would go on using
  // the old size.
  float radius = 1.0f;
  float radius2 = 1.0f;
  // For example, set(3) stores 3 and 9. The square drops the sign, so set(-3) also gives 9 while
  // radius stays -3.
  void set(float r) {
    radius = r;
    radius2 = r * r;
  }
};
// An added field or a virtual method changes the size and stops the build here. Only the size is
// checked, so swapping the two floats would still compile and the order has to be kept by hand.
static_assert(sizeof(CPSZoneRadius) == 8, "stored as its two floats, radius first");

class CPSZone : public CPSTargetLocatedBindable {
 public:
  // These numbers are what serial carries as the i32 hit action, so renumbering them would change
  // the meaning of data already stored.
  enum THitAction : int32_t { bounce = 0, destroy = 1 };

  uint32_t getType() const override { return PSZone; }
  uint32_t getPriority() const override { return PSZonePriority; }
  // Only pass 3 does anything here, and it only draws. Crossings are not tested from this method;
  // they come in through testTargetCrossings, with the moves passed as arguments.
  void step(uint32_t pass) override {
    if (pass == 3) drawToolOverlay();
  }
  void attachTarget(CPSLocated* located) override;
  void releaseTargetData(CPSLocated* located) override;
  // Version 1: version byte, the target part, hit action (i32), restitution (float).
  void serial(Util::IMStream& stream) override;

  // Empty by default, so a shape that doesn't override it draws nothing in pass 3.
  virtual void drawToolOverlay() {}
  // Reports the crossings of target elements [first, size) moving from
  // before[j] to after[j].
  virtual void testTargetCrossings(CPSLocated& target, uint32_t first, const Util::CVector* before,
                                   const Util::CVector* after) = 0;

  void setRestitution(float r) { m_restitution = r; }
  float getRestitution() const { return m_restitution; }
  void setHitAction(int32_t action) { m_hitAction = action; }
  int32_t getHitAction() const { return m_hitAction; }

 protected:
  // The matrix from the owner's basis to target's.
  const Util::CMatrix34& conversion(const CPSLocated& target) const;
  static void removeNonIntegrableForce(CPSLocated* target);

  float m_restitution = 1.0f;
  // Held as a plain int32_t, the width of the stored field, and setHitAction copies its argument
  // unchecked, so code that reads it can't assume one of the two enumerators.
  int32_t m_hitAction = bounce;
};

class CPSZonePlane : public CPSZone, public IPSMover {
 public:
  CPSZonePlane() { m_normal.setMaxSize(1); }
  std::string getClassName() const override { return "CPSZonePlane"; }
  void serial(Util::IMStream& stream) override;
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity) override;
  void testTargetCrossings(CPSLocated& target, uint32_t first, const Util::CVector* before,
                           const Util::CVector* after) override;
  CPSAttrib<Util::CVector>& getNormals() { return m_normal; }

  // The normal is the only orientation stored, so a turn about the normal itself has no place in
  // the plane's data.
  bool keepsNormalOnly() const override { return true; }
  Util::CVector getNormal(uint32_t index) const override { return m_normal[index]; }
  // Stored exactly as given, with no normalization, so the length of n is kept too.
  void setNormal(uint32_t index, const Util::CVector& n) override { m_normal[index] = n; }
  void setMatrix(uint32_t index, const Util::CMatrix34& matrix) override;
  Util::CMatrix34 getMatrix(uint32_t index) const override;

 private:
  CPSAttrib<Util::CVector> m_normal;
};

class CPSZoneSphere : public CPSZone, public IPSMover {
 public:
  CPSZoneSphere() { m_radius.setMaxSize(1); }
  std::string getClassName() const override { return "CPSZoneSphere"; }
  void serial(Util::IMStream& stream) override;
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity) override;
  void testTargetCrossings(CPSLocated& target, uint32_t first, const Util::CVector* before,
                           const Util::CVector* after) override;
  // Gives direct access to the stored pairs; an edit made through it should use CPSZoneRadius::set
  // so that the square follows.
  CPSAttrib<CPSZoneRadius>& getRadii() { return m_radius; }

  bool acceptsUniformScale() const override { return true; }
  // The scale becomes the radius itself rather than multiplying the old one: a sphere of radius 5
  // given scale 2 ends with radius 2 and radius2 4.
  void setScale(uint32_t index, float scale) override { m_radius[index].set(scale); }
  Util::CVector getScale(uint32_t index) const override;
  void setMatrix(uint32_t index, const Util::CMatrix34& matrix) override;
  Util::CMatrix34 getMatrix(uint32_t index) const override;

 private:
  CPSAttrib<CPSZoneRadius> m_radius;
};

class CPSZoneDisc : public CPSZone, public IPSMover {
 public:
  CPSZoneDisc() {
    m_normal.setMaxSize(1);
    m_radius.setMaxSize(1);
  }
  std::string getClassName() const override { return "CPSZoneDisc"; }
  void serial(Util::IMStream& stream) override;
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity) override;
  void testTargetCrossings(CPSLocated& target, uint32_t first, const Util::CVector* before,
                           const Util::CVector* after) override;
  CPSAttrib<Util::CVector>& getNormals() { return m_normal; }
  CPSAttrib<CPSZoneRadius>& getRadii() { return m_radius; }

  bool acceptsUniformScale() const override { return true; }
  void setScale(uint32_t index, float scale) override { m_radius[index].set(scale); }
  Util::CVector getScale(uint32_t index) const override;
  bool keepsNormalOnly() const override { return true; }
  Util::CVector getNormal(uint32_t index) const override { return m_normal[index]; }
  void setNormal(uint32_t index, const Util::CVector& n) override { m_normal[index] = n; }
  void setMatrix(uint32_t index, const Util::CMatrix34& matrix) override;
  Util::CMatrix34 getMatrix(uint32_t index) const override;

 private:
  // The same index addresses one disc in both attributes, so an element added to or removed from
  // one must be added to or removed from the other.
  CPSAttrib<Util::CVector> m_normal;
  CPSAttrib<CPSZoneRadius> m_radius;
};

class CPSZoneRectangle : public CPSZone, public IPSMover {
 public:
  CPSZoneRectangle() {
    m_basis.setMaxSize(1);
    m_width.setMaxSize(1);
    m_height.setMaxSize(1);
  }
  std::string getClassName() const override { return "CPSZoneRectangle"; }
  void serial(Util::IMStream& stream) override;
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity) override;
  void testTargetCrossings(CPSLocated& target, uint32_t first, const Util::CVector* before,
                           const Util::CVector* after) override;
  CPSAttrib<CPlaneBasis>& getBases() { return m_basis; }
  CPSAttrib<float>& getWidths() { return m_width; }
  CPSAttrib<float>& getHeights() { return m_height; }

  bool acceptsUniformScale() const override { return true; }
  bool acceptsAxisScale() const override { return true; }
  // Both overloads are overridden because the rectangle takes a scale per axis as well as a
  // uniform one; in C++, overriding just one would hide the other from calls made on this class.
  void setScale(uint32_t index, const Util::CVector& scale) override;
  void setScale(uint32_t index, float scale) override;
  Util::CVector getScale(uint32_t index) const override;
  void setMatrix(uint32_t index, const Util::CMatrix34& matrix) override;
  Util::CMatrix34 getMatrix(uint32_t index) const override;

 private:
  // Basis, width and height of one rectangle share an index across three attributes, which must
  // therefore grow, shrink and reorder together.
  CPSAttrib<CPlaneBasis> m_basis;
  CPSAttrib<float> m_width;
  CPSAttrib<float> m_height;
};

class CPSZoneCylinder : public CPSZone, public IPSMover {
 public:
  CPSZoneCylinder() {
    m_basis.setMaxSize(1);
    m_dim.setMaxSize(1);
  }
  std::string getClassName() const override { return "CPSZoneCylinder"; }
  void serial(Util::IMStream& stream) override;
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity) override;
  void testTargetCrossings(CPSLocated& target, uint32_t first, const Util::CVector* before,
                           const Util::CVector* after) override;
  CPSAttrib<CPlaneBasis>& getBases() { return m_basis; }
  CPSAttrib<Util::CVector>& getDimensions() { return m_dim; }

  bool acceptsUniformScale() const override { return true; }
  bool acceptsAxisScale() const override { return true; }
  void setScale(uint32_t index, const Util::CVector& scale) override { m_dim[index] = scale; }
  // A uniform scale fills all three components, so 2 is stored as (2, 2, 2) and replaces any
  // earlier per-axis dimensions. getScale then returns that vector unchanged.
  void setScale(uint32_t index, float scale) override { m_dim[index] = Util::CVector(scale, scale, scale); }
  Util::CVector getScale(uint32_t index) const override { return m_dim[index]; }
  void setMatrix(uint32_t index, const Util::CMatrix34& matrix) override;
  Util::CMatrix34 getMatrix(uint32_t index) const override;

 private:
  CPSAttrib<CPlaneBasis> m_basis;
  CPSAttrib<Util::CVector> m_dim;
};

// The zone behind a bound object of the zone type (null for others).
inline CPSZone* asZone(CPSLocatedBindable* object) {
  // The null test comes first, so getType is never called through a null pointer. The cast is
  // checked as well: an object that reports PSZone but isn't a CPSZone gives null, and callers
  // must test the result.
  return object && object->getType() == PSZone ? dynamic_cast<CPSZone*>(object) : nullptr;
}

}  // namespace FXLIB
