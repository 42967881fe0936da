// Emitters: the bound objects that create elements in another located, their
// emitted type. Every element of the emitter's own located is one emission
// source with its own phase and, when a maximum is set, its own count of
// emissions. The base owns the timing, the five kinds of emission and the
// speed rules; a kind only says where a new element goes and how fast (emit).
#pragma once

#include <cstdint>
#include <string>

#include "fxlib/attrib_maker.h"
#include "fxlib/bindable.h"
#include "fxlib/ps_attrib.h"
#include "util/vector.h"

namespace FXLIB {

class CPSLocated;

class CPSEmitter : public CPSLocatedBindable {
 public:
  enum TEmissionType : uint32_t { regular = 0, onDeath = 1, once = 2, onBounce = 3, externEmit = 4 };
  // Flag bits.
  enum : uint8_t {
    SpeedBasisEmission = 1 << 0,
    ConsistentEmission = 1 << 1,
    BypassAutoLOD = 1 << 2,
    UserMatrixModeForDirection = 1 << 3,
    EmitTriggered = 1 << 4,
  };
  static constexpr int kVersion = 6;

  CPSEmitter();
  // Deletes both schemes and leaves the emitted type's observer list.
  ~CPSEmitter() override;

  void serial(Util::IMStream& stream) override;

  uint32_t getType() const override { return PSEmitter; }
  uint32_t getPriority() const override { return PSEmitterPriority; }
  void step(uint32_t pass) override;
  void notifyTargetRemoved(CPSLocated* located) override;
  void releaseRefTo(const CParticleSystemProcess* process) override;
  void releaseAllRef() override;
  bool hasEmitters() const override;
  uint8_t getUserMatrixUsageCount() const override;
  void listObserved(std::vector<const CPSLocated*>& out) const override {
    if (m_emittedType) out.push_back(m_emittedType);
  }
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void deleteElement(uint32_t index, float timeSinceDeath) override;
  void resize(uint32_t capacity) override;
  void bounceOccurred(uint32_t index, float timeSinceCollision) override;
  void setOwner(CPSLocated* located) override;
  // Phases and emission counts (while a maximum is set), the schemes' memory
  // and the kind's arrays: one entry per owner element, the owner's capacity
  // as maximum size.
  void fitElementsAfterRead() override;

  virtual void drawToolOverlay() {}
  // Where element index of the owner, at sourcePos, emits a new element, and how fast.
  virtual void emit(const Util::CVector& sourcePos, uint32_t index, Util::CVector& pos, Util::CVector& speed) = 0;

  // --- settings
  bool setEmittedType(CPSLocated* located);
  CPSLocated* getEmittedType() const { return m_emittedType; }
  bool setEmissionType(uint32_t type);
  uint32_t getEmissionType() const { return m_emissionType; }
  bool setMaxEmissionCount(uint8_t count);
  uint8_t getMaxEmissionCount() const { return m_maxEmissionCount; }
  void setPeriod(float period);
  float getPeriod() const { return m_period; }
  void setPeriodScheme(CPSAttribMaker<float>* scheme);
  CPSAttribMaker<float>* getPeriodScheme() const { return m_periodScheme; }
  void setGenNb(uint32_t count);
  uint32_t getGenNb() const { return m_genNb; }
  void setGenNbScheme(CPSAttribMaker<uint32_t>* scheme);
  CPSAttribMaker<uint32_t>* getGenNbScheme() const { return m_genNbScheme; }
  void setEmitDelay(float seconds);
  float getEmitDelay() const { return m_emitDelay; }
  void setSpeedInheritanceFactor(float factor) { m_speedInheritanceFactor = factor; }
  float getSpeedInheritanceFactor() const { return m_speedInheritanceFactor; }
  void enableSpeedBasisEmission(bool on);
  void enableUserMatrixModeForEmissionDirection(bool on);
  void setUserMatrixModeForEmissionDirection(uint32_t mode);
  uint32_t getUserMatrixModeForEmissionDirection() const { return m_userDirectionMatrixMode; }
  void enableConsistenEmission(bool on) { setFlag(ConsistentEmission, on); }
  void setBypassAutoLOD(bool on) { setFlag(BypassAutoLOD, on); }
  uint8_t getFlags() const { return m_flags; }

  const CPSAttrib<float>& getPhases() const { return m_phase; }
  const CPSAttrib<uint8_t>& getEmissionCounts() const { return m_numEmission; }

  // --- queries
  bool testEmitForever() const;
  bool hasEmissionLoop() const;

  // --- driven by the located's step
  // A located with the trigger-on-death flag lost an element: the next
  // emission step performs a triggered emission.
  void setEmitTrigger() { m_flags |= EmitTriggered; }
  // Triggered, regular and creation emissions of one step (emitForElements).
  void emitForElements(uint32_t first, bool areNew);
  // An element of the owner was just created inside the step at birth offset
  // t: its phase loses the part of the step before its birth.
  void cutNewElementPhase(uint32_t index, float amount) { m_phase[index] -= amount; }
  // Immediate emission of quantity times the generation count from element index.
  void emitBurst(uint32_t index, uint32_t quantity);

 protected:
  // The kind's own per-element upkeep.
  virtual void newKindElement(const CPSNewElementInfo& info) {}
  virtual void deleteKindElement(uint32_t index) {}
  virtual void resizeKind(uint32_t capacity) {}
  // The kind's per-element data after a read: size entries, capacity at most.
  virtual void fitKindAfterRead(uint32_t size, uint32_t capacity) {}
  // The generation count of element index (cut to what the emitted type can hold).
  uint32_t genNbFor(uint32_t index);

 private:
  void setFlag(uint8_t bit, bool on) { m_flags = on ? uint8_t(m_flags | bit) : uint8_t(m_flags & ~bit); }
  bool usesUserMatrix() const;
  void changeUserMatrixUse(bool before);
  void resetEndDelay();
  void resetEmissionCounts();
  void removeElementData(uint32_t index);
  // The emission builders (see the .cpp).
  void processEmit(uint32_t index, uint32_t count);
  void processEmitConsistent(const Util::CVector& pos, uint32_t index, uint32_t count, float birthOffset);
  void processEmitNow(uint32_t index, uint32_t count);
  // The new element's position, speed and speed basis from emit.
  uint32_t buildEmission(const Util::CVector& srcPos, uint32_t index, Util::CVector& pos, Util::CVector& speed);
  float lodRatio() const;
  void triggeredEmission();
  void regularEmission(uint32_t first);
  void creationEmission(uint32_t first);
  // Periods of the batch [first, first + count) (a pointer with stride 4).
  const float* periodsFor(uint32_t first, uint32_t count, float* buffer);
  void emitterPositions(uint32_t index, uint32_t n, float offset, float spacing);
  void simpleEmission(uint32_t first, float r);
  void accurateEmission(uint32_t first, float r);
  // Calls visit (element, period) for the elements from first, the periods
  // computed in batches with the zero-period guard applied.
  template <class F>
  void forEachPeriod(uint32_t first, F visit);
  // True when element index may emit no more under ratio r.
  bool emissionsDone(uint32_t index, float r);
  // Advances an element's phase by the step under ratio r; false while it
  // still waits for its delay.
  bool advancePhase(float& phase, float dt, float r) const;
  // Elements one emission of element index creates under ratio r.
  uint32_t emittedCount(uint32_t index, float r);

  CPSLocated* m_emittedType = nullptr;
  CPSAttrib<float> m_phase;
  CPSAttrib<uint8_t> m_numEmission;
  float m_speedInheritanceFactor = 0.0f;
  uint32_t m_emissionType = regular;
  float m_period = 0.02f;
  CPSAttribMaker<float>* m_periodScheme = nullptr;
  uint32_t m_genNb = 1;
  CPSAttribMaker<uint32_t>* m_genNbScheme = nullptr;
  float m_emitDelay = 0.0f;
  uint8_t m_maxEmissionCount = 0;
  uint8_t m_flags = ConsistentEmission;
  uint32_t m_userDirectionMatrixMode = 0;
};

// The speed-magnitude mix-in of every emitter kind: a value, or a scheme that
// gives one per element of the owner.
class CPSModulatedEmitter {
 public:
  virtual ~CPSModulatedEmitter() { delete m_emitteeSpeedScheme; }
  virtual CPSLocated* getModulatedEmitterOwner() const = 0;

  void setEmitteeSpeed(float speed);
  float getEmitteeSpeed() const { return m_emitteeSpeed; }
  void setEmitteeSpeedScheme(CPSAttribMaker<float>* scheme);
  CPSAttribMaker<float>* getEmitteeSpeedScheme() const { return m_emitteeSpeedScheme; }

 protected:
  float speedFor(uint32_t index);
  void newModulatedElement(const CPSNewElementInfo& info);
  void deleteModulatedElement(uint32_t index);
  void resizeModulated(uint32_t capacity);
  // One byte, 1: the scheme follows as an object reference; 0: the value (float).
  void serialModulation(Util::IMStream& stream);

  float m_emitteeSpeed = 1.0f;
  CPSAttribMaker<float>* m_emitteeSpeedScheme = nullptr;
};

// A direction (emitters use it as stored; two forces can bind it to a named
// global vector).
class CPSDirection {
 public:
  virtual ~CPSDirection() = default;
  virtual void setDirection(const Util::CVector& dir) = 0;
  virtual Util::CVector getDirection() const = 0;
  virtual bool supportsGlobalDirection() const { return false; }
  virtual void bindGlobalDirection(const std::string& name) {}
  virtual std::string getGlobalDirectionName() const { return std::string(); }
};

// The emitter behind a bound object of the emitter type (null for others).
inline CPSEmitter* asEmitter(CPSLocatedBindable* object) {
  return object && object->getType() == PSEmitter ? dynamic_cast<CPSEmitter*>(object) : nullptr;
}
inline const CPSEmitter* asEmitter(const CPSLocatedBindable* object) {
  return object && object->getType() == PSEmitter ? dynamic_cast<const CPSEmitter*>(object) : nullptr;
}

}  // namespace FXLIB
