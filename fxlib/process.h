// A process of a particle system: the system's list holds processes, and the
// only kind in this program is the located object. A process knows its owner
// system (not owned, null while detached) and the basis its data lives in.
#pragma once

#include <cstdint>

#include "fxlib/texture_list.h"
#include "util/classable.h"
#include "util/geometry.h"

namespace Driver3D {
class IDriver;
}

namespace FXLIB {

class CParticleSystem;

// The bases a process or a bound object works in.
enum TPSMatrixMode : uint32_t {
  PSFXWorldMatrix = 0,   // the particle system's basis
  PSIdentityMatrix = 1,  // the world
  PSUserMatrix = 2,      // the user matrix's basis
};

class CParticleSystemProcess : public Util::IStreamable {
 public:
  // Recorded by a read session when one is running.
  CParticleSystemProcess();
  CParticleSystemProcess(const CParticleSystemProcess&) = delete;
  CParticleSystemProcess& operator=(const CParticleSystemProcess&) = delete;
  ~CParticleSystemProcess() override;

  // Version 2: version byte, the owner system as a typed reference (its
  // stored form follows directly at its first occurrence), the matrix mode
  // (u32, any value: modes above 2 convert as the identity). Version 1 held
  // one byte: non-zero meant mode 0, zero mode 1; version 0 holds no mode.
  void serial(Util::IMStream& stream) override;

  // One pass of the system's step (the passes are the simulation step's).
  virtual void step(uint32_t pass) {}
  // The box of the process's elements in its own basis; false without one.
  virtual bool computeBBox(Util::CAABBox& box) { return false; }
  // Drops every reference to process (which is leaving the system).
  virtual void releaseRefTo(const CParticleSystemProcess* process) {}
  // Drops every reference to other processes.
  virtual void releaseAllRef() {}
  virtual void setMatrixMode(uint32_t mode) { setMatrixModeValue(mode); }
  virtual bool hasParticles() const { return false; }
  virtual bool hasEmitters() const { return false; }
  virtual uint32_t getNumWantedFaces() { return 0; }
  virtual bool usesParametricMotion() const { return false; }
  virtual void computeParametricMotion(float date) {}
  virtual void systemDateChanged() {}
  virtual bool isLocated() const { return false; }
  // How many users of the user matrix this process brings to its system.
  virtual uint32_t getUserMatrixUsageCount() const { return getMatrixMode() == PSUserMatrix ? 1 : 0; }
  // Appends the textures the process's renderers draw with.
  virtual void enumTextures(TTextureList& list, Driver3D::IDriver& driver) {}

  CParticleSystem* getOwner() const { return m_owner; }
  // Nothing when unchanged; with a null system the process first releases all
  // its references; its user-matrix uses move from the old system to the new.
  void setOwner(CParticleSystem* system);

  uint32_t getMatrixMode() const { return m_matrixMode; }
  // Stores the mode, telling the owner system when it changes.
  void setMatrixModeValue(uint32_t mode);

 protected:
  // The owner system has changed from oldOwner to m_owner.
  virtual void onOwnerChanged(CParticleSystem* oldOwner) {}
  // Cuts every link to other objects without telling them (a failed read).
  virtual void dropLinks() {
    m_owner = nullptr;
    m_held = false;
  }

  friend class CParticleSystem;
  friend class CPSReadScope;
  CParticleSystem* m_owner = nullptr;
  uint32_t m_matrixMode = PSFXWorldMatrix;
  // Held by a system's process list.
  bool m_held = false;
};

}  // namespace FXLIB
