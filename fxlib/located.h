// The located object: a set of elements (particles, emitter positions, force
// centres, collision shapes) that share per-element attribute arrays, a life
// time and a mass. What the elements do comes from the objects bound to it
// (emitters, particle renderers, zones, forces), which it owns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fxlib/attrib_maker.h"
#include "fxlib/new_element_info.h"
#include "fxlib/process.h"
#include "fxlib/ps_attrib.h"
#include "util/matrix.h"
#include "util/vector.h"

namespace FXLIB {

class CPSLocatedBindable;
class CPSTargetLocatedBindable;
class CPSZone;

// The closed-form motion of one element: where and how fast it started, and when.
struct CPSParametricInfo {
  Util::CVector pos;
  Util::CVector speed;
  float date = 0.0f;
};

// Limits of located objects, in one place.
struct CPSLocatedLimits {
  // Masses are kept at least this far from 0 (with their sign), so that an
  // inverse mass is always finite.
  static constexpr float kMinMass = 1e-6f;
  // Time increment of an element whose life is 0.
  static constexpr float kZeroLifeIncrement = 10000000.0f;
  // Where a capacity may come from a file (parametric records, the collision
  // buffer), room is reserved ahead for at most this many elements beyond the
  // current ones; past it the arrays grow on demand. A capacity read from a
  // damaged file can then not reserve gigabytes.
  static constexpr uint32_t kMaxRoomAhead = 65536;
};

class CPSLocated : public CParticleSystemProcess {
 public:
  // Flag bits.
  enum : uint8_t {
    LimitedByDistance = 1 << 0,
    ParametricMotion = 1 << 1,
    TriggerOnDeath = 1 << 2,
    LastForever = 1 << 3,
  };
  // The trigger identifier by default: 'NONE' (stored as the bytes E, N, O, N).
  static constexpr uint32_t kNoTriggerId = ('N' << 24) | ('O' << 16) | ('N' << 8) | 'E';

  // Empty, capacity 1, lasting for ever.
  CPSLocated();
  // Tells every observer that the located goes away, finalizes and deletes the
  // bound objects, deletes both schemes and the collision buffer.
  ~CPSLocated() override;

  std::string getClassName() const override { return "CPSLocated"; }
  // Version 7 (see the .cpp for the layout of every version).
  void serial(Util::IMStream& stream) override;

  // --- process operations
  void step(uint32_t pass) override;
  // Pass 1 or 2 drawn unseen (CPSParticle::stepUnseen) by the renderers step
  // would reach, with or without elements.
  void drawUnseen(uint32_t pass);
  bool computeBBox(Util::CAABBox& box) override;
  void releaseRefTo(const CParticleSystemProcess* process) override;
  void releaseAllRef() override;
  void setMatrixMode(uint32_t mode) override;
  bool hasParticles() const override;
  bool hasEmitters() const override;
  uint32_t getNumWantedFaces() override;
  bool usesParametricMotion() const override { return (m_flags & ParametricMotion) != 0; }
  void computeParametricMotion(float date) override;
  void systemDateChanged() override;
  bool isLocated() const override { return true; }
  uint32_t getUserMatrixUsageCount() const override;
  void enumTextures(TTextureList& list, Driver3D::IDriver& driver) override;

  // --- bound objects
  // Inserts object before the first bound object of greater or equal priority
  // (so among equal priorities the newest comes first), makes this its owner,
  // sizes it to the capacity and tells it of every existing element. Refused
  // (false, object unbound again, not deleted) when the system is flagged to
  // bypass the integration-step cap and could then no longer finish.
  bool bind(CPSLocatedBindable* object);
  // Clears the owner of bound object index and hands it back undeleted; null
  // for an index out of range.
  CPSLocatedBindable* unbind(uint32_t index);
  // Finalizes and deletes a bound object; false when it is not bound here.
  bool removeBindable(CPSLocatedBindable* object);
  // The index of object among the bound objects, 0 when it is not bound (0 is
  // also a valid index: use isBound or findBindable to test membership).
  uint32_t indexOfBindable(const CPSLocatedBindable* object) const;
  // The index of object, or -1 when it is not bound.
  int32_t findBindable(const CPSLocatedBindable* object) const;
  bool isBound(const CPSLocatedBindable* object) const { return findBindable(object) >= 0; }
  uint32_t getNbBoundObjects() const { return uint32_t(m_bindables.size()); }
  CPSLocatedBindable* getBoundObject(uint32_t index) const { return m_bindables[index]; }

  // --- observers (bound objects of other locateds that target this one) and forces
  void addObserver(CPSLocatedBindable* object) { m_observers.push_back(object); }
  void removeObserver(const CPSLocatedBindable* object);
  uint32_t getNbObservers() const { return uint32_t(m_observers.size()); }
  CPSLocatedBindable* getObserver(uint32_t i) const { return m_observers[i]; }
  void registerIntegrableForce(CPSTargetLocatedBindable* force);
  void unregisterIntegrableForce(CPSTargetLocatedBindable* force);
  void integrableForceBasisChanged(CPSTargetLocatedBindable* force);
  void addNonIntegrableForce();
  void removeNonIntegrableForce();
  uint32_t getNbNonIntegrableForces() const { return m_nbNonIntegrableForces; }
  uint32_t getNbForeignIntegrableForces() const { return m_nbForeignIntegrableForces; }
  bool supportsParametricMotion() const { return m_nbNonIntegrableForces == 0 && m_nbForeignIntegrableForces == 0; }
  void enableParametricMotion();
  void disableParametricMotion();

  // --- life and mass
  // Sets the last-for-ever flag; refused (false) when the system is flagged to
  // bypass the integration-step cap and could then no longer finish.
  bool setLastForever();
  bool getLastForever() const { return (m_flags & LastForever) != 0; }
  // Stores the life, deletes the life scheme, makes the located mortal and
  // restarts every element's time at 0.
  void setInitialLife(float seconds);
  float getInitialLife() const { return m_initialLife; }
  // Takes the scheme (owned; the old one is deleted) and makes the located mortal.
  void setLifeScheme(CPSAttribMaker<float>* scheme);
  CPSAttribMaker<float>* getLifeScheme() const { return m_lifeScheme; }
  // Stores the mass (kept at least kMinMass away from 0) and deletes the mass scheme.
  void setInitialMass(float mass);
  float getInitialMass() const { return m_initialMass; }
  void setMassScheme(CPSAttribMaker<float>* scheme);
  CPSAttribMaker<float>* getMassScheme() const { return m_massScheme; }
  // -1 when the located lasts for ever, else the largest life it can give.
  float getLongestLife() const;

  // --- elements
  uint32_t getSize() const { return m_size; }
  uint32_t getMaxSize() const { return m_maxSize; }
  // Deletes the elements from the last down to n when n is below the size,
  // then every attribute array and bound object gets room for n.
  void setCapacity(uint32_t n);
  // Creates one element from the record (see the .cpp); its index, or -1 when
  // the located is full.
  int32_t newElement(const CPSNewElementInfo& info, bool emitOnce = false, float stepTime = 0.0f);
  // Every bound object's deleteElement (index), then removeElement (index).
  void deleteElement(uint32_t index);
  // The same, with the time since the element's death for the bound objects.
  void deleteElement(uint32_t index, float timeSinceDeath);
  // Removes the element's data from every array (the last element moves into
  // index) and decreases the size.
  void removeElement(uint32_t index);

  CPSAttrib<float>& getInvMass() { return m_invMass; }
  const CPSAttrib<float>& getInvMass() const { return m_invMass; }
  CPSAttrib<Util::CVector>& getPos() { return m_pos; }
  const CPSAttrib<Util::CVector>& getPos() const { return m_pos; }
  CPSAttrib<Util::CVector>& getSpeed() { return m_speed; }
  const CPSAttrib<Util::CVector>& getSpeed() const { return m_speed; }
  CPSAttrib<float>& getTime() { return m_time; }
  const CPSAttrib<float>& getTime() const { return m_time; }
  CPSAttrib<float>& getTimeIncrement() { return m_timeIncrement; }
  const CPSAttrib<float>& getTimeIncrement() const { return m_timeIncrement; }
  const CPSAttrib<CPSParametricInfo>& getParametricInfos() const { return m_parametricInfos; }
  // The next positions, present while zones need them.
  CPSAttrib<Util::CVector>* getCollisionBuffer() const { return m_collisionBuffer; }
  void addCollisionBufferUser();
  void releaseCollisionBufferUser();
  // Seconds since the birth of element index.
  float getAgeSeconds(uint32_t index) const { return m_time[index] / m_timeIncrement[index]; }

  // --- the simulation step (the system's pass 0 calls these in its order)
  // Queues an emission from element sourceIndex of source into this
  // located's spawn list; dropped silently (see the .cpp for when).
  void postNewElement(const Util::CVector& pos, const Util::CVector& speed, CPSLocated& source, uint32_t sourceIndex,
                      uint32_t speedBasis, float birthOffset);
  // True when further queued emissions would be dropped.
  bool isSpawnListFull() const;
  // Gives the step's scratch arrays room for every element this located can
  // hold (within kMaxRoomAhead of its size), so that warm steps allocate
  // nothing; called when the pass starts.
  void reserveStepRoom() const;
  void createSpawnedElements();
  void integratePositions();
  void updateLife();
  void applyCollisions();
  void deleteMarkedElements();
  void resetCollisionRecords(uint32_t count);
  void testNewElementsWithZones(uint32_t firstNew);
  void emitForElements(uint32_t first, bool areNew);
  void applyNonIntegrableForces();
  void limitElementsByDistance();
  // Called by the zones: keeps the nearest collision of each element.
  void registerCollision(uint32_t index, float dist, const Util::CVector& newPos, const Util::CVector& newSpeed,
                         CPSZone* zone);
  // Positions of element index at count dates from startDate, dateStep apart,
  // written stride bytes apart.
  void integrateSingle(float startDate, float dateStep, uint32_t count, uint32_t index, Util::CVector* output,
                       uint32_t stride) const;
  uint32_t getNbIntegrableForces() const { return uint32_t(m_integrableForces.size()); }
  // Unique for the program's run: tells this located from one that later
  // takes its address.
  uint64_t getSerialNumber() const { return m_serialNumber; }

  // --- flags and names
  uint8_t getFlags() const { return m_flags; }
  void setFlag(uint8_t bit, bool on) { m_flags = on ? uint8_t(m_flags | bit) : uint8_t(m_flags & ~bit); }
  uint32_t getTriggerId() const { return m_triggerId; }
  void setTriggerId(uint32_t id) { m_triggerId = id; }
  const std::string& getName() const { return m_name; }
  void setName(const std::string& name) { m_name = name; }
  uint32_t getIndex() const { return m_processIndex; }
  void setIndex(uint32_t index) { m_processIndex = index; }

  // --- what bound objects and makers read of the system
  // User parameter index (0 to 3, not checked) of the owning system.
  float getUserParam(uint32_t index) const;
  // The system's level-of-detail axis and offset in the basis of mode; other
  // modes write nothing. The located must belong to a system.
  void getLODVect(Util::CVector& axis, float& offset, uint32_t mode) const;
  // The same in the located's own basis.
  void getLODVect(Util::CVector& axis, float& offset) const { getLODVect(axis, offset, getMatrixMode()); }
  // Matrices of the owner (identity without one).
  const Util::CMatrix34& getSysMat() const;
  const Util::CMatrix34& getInvertedSysMat() const;
  const Util::CMatrix34& getViewMat() const;
  const Util::CMatrix34& getInvertedViewMat() const;
  // The matrix of the located's basis to the world, and back.
  const Util::CMatrix34& getLocalToWorldMatrix() const;
  const Util::CMatrix34& getWorldToLocalMatrix() const;
  // Camera axes brought into the located's basis, scaled by the system scale.
  Util::CVector getViewRightAxis() const;
  Util::CVector getViewForwardAxis() const;
  Util::CVector getViewUpAxis() const;
  Util::CVector getWorldUpAxis() const;
  // The camera's first axis with its z set to 0, normalised, then as above.
  Util::CVector getViewRightAxisFlat() const;
  // Gives the system's driver the matrix of the located's basis in the
  // engine's axes (y and z exchanged); nothing without a system or driver.
  void setDriverWorldMatrix() const;

 protected:
  void onOwnerChanged(CParticleSystem* oldOwner) override;
  void dropLinks() override;

 private:
  // The level of detail a pass draws (0: the simulation pass, every level).
  uint32_t levelOfPass(uint32_t pass) const;
  friend class CParticleSystem;

  // Puts element index on the step's deletion list.
  void markForDeletion(uint32_t index);
  // Seconds between element index's collision and the end of the step.
  float timeSinceCollision(uint32_t index, float age) const;
  // Each bound object's resize to the capacity.
  void resizeBindables();
  // The room to reserve for a capacity of n (see kMaxRoomAhead).
  uint32_t roomFor(uint32_t n) const;
  // The system's delay before the end test is reset when it computes it itself.
  void resetSystemEndDelay();
  // True when the system bypasses the step cap and could no longer finish.
  bool systemWouldLastForever() const;
  // An axis brought into the located's basis and scaled (camera axes).
  Util::CVector toLocalAxis(const Util::CVector& axis) const;
  void countForeignForce(CPSTargetLocatedBindable* force, int delta);
  // The stored data must describe one consistent located; throws otherwise.
  void checkReadConsistency();
  // Every attribute array (and the collision buffer) takes the capacity as
  // its maximum size.
  void applyCapacityToArrays();

  uint64_t m_serialNumber;
  uint32_t m_processIndex = 0;
  uint32_t m_size = 0;
  uint32_t m_maxSize = 1;
  uint32_t m_collisionBufferUsers = 0;
  CPSAttrib<Util::CVector>* m_collisionBuffer = nullptr;
  float m_initialLife = 1.0f;
  CPSAttribMaker<float>* m_lifeScheme = nullptr;
  float m_initialMass = 1.0f;
  CPSAttribMaker<float>* m_massScheme = nullptr;
  uint8_t m_flags = LastForever;
  uint32_t m_triggerId = kNoTriggerId;
  uint16_t m_nbNonIntegrableForces = 0;
  uint16_t m_nbForeignIntegrableForces = 0;
  std::string m_name;
  std::vector<CPSLocatedBindable*> m_bindables;
  CPSAttrib<float> m_invMass;
  CPSAttrib<Util::CVector> m_pos;
  CPSAttrib<Util::CVector> m_speed;
  CPSAttrib<float> m_time;
  CPSAttrib<float> m_timeIncrement;
  CPSAttrib<CPSParametricInfo> m_parametricInfos;
  std::vector<CPSLocatedBindable*> m_observers;
  std::vector<CPSTargetLocatedBindable*> m_integrableForces;
};

// A matrix of the particle library's axes in the engine's (y and z exchanged).
Util::CMatrix34 toEngineAxes(const Util::CMatrix34& local);

// A mass kept at least CPSLocatedLimits::kMinMass away from 0 with its sign;
// NaN gives 1.
float clampMass(float mass);

}  // namespace FXLIB
