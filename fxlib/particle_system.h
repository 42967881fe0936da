// One complete particle effect: an ordered list of processes (located
// objects) and what they share: the matrices that place the effect, the
// simulation date, the integration settings, distance-based level of detail,
// four user parameters, a global colour, a bounding box and the table of bound
// objects by external identifier.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fxlib/attrib_maker.h"
#include "fxlib/process.h"
#include "fxlib/texture_list.h"
#include "util/color.h"
#include "util/geometry.h"
#include "util/matrix.h"
#include "util/ref_counter.h"

namespace Driver3D {
class IDriver;
}

namespace FXLIB {

class CPSLocated;
class CPSLocatedBindable;
class CParticleSystemShape;

// Defaults and limits of particle systems, in one place.
struct CPSSystemDefaults {
  static constexpr float kIntegrationTimeThreshold = 0.15f;
  static constexpr uint32_t kMaxIntegrationSteps = 2;
  static constexpr float kLODRatio = 0.5f;
  static constexpr float kMaxViewDist = 300.0f;
  static constexpr float kMinAutoLODRatio = 0.05f;
  static constexpr float kAutoLODStart = 0.1f;
  static constexpr uint8_t kAutoLODExponent = 1;
  static constexpr uint32_t kAnimType = 1;
  static constexpr uint32_t kPreset = 5;  // user settings
  static constexpr uint32_t kNumUserParams = 4;
  static constexpr int kVersion = 19;
};

class CParticleSystem : public Util::CRefCounter {
 public:
  // Flags A.
  enum : uint8_t {
    AutoComputeBBox = 1 << 0,
    BBoxOutOfDate = 1 << 1,
    AccurateIntegration = 1 << 2,
    CanSlowDown = 1 << 3,
    PresetFlag4 = 1 << 4,
    PresetFlag5 = 1 << 5,
    ComputeDistanceRatioInDraw = 1 << 6,
    AutoLOD = 1 << 7,
  };
  // Flags B.
  enum : uint8_t {
    KeepEllapsedTimeForLife = 1 << 0,
    AutoLODSecondFlag = 1 << 1,
    FaceBudgetFlag = 1 << 2,
    EmitThreshold = 1 << 3,
    BypassMaxNumSteps = 1 << 4,
    GlobalColorLighting = 1 << 5,
    AutoComputeDelayBeforeDeathTest = 1 << 6,
  };
  // Flags P.
  enum : uint8_t {
    PositionNotSet = 1 << 0,
    FirstSimulation = 1 << 1,
  };
  // Destroy conditions.
  enum TDieCondition : uint32_t { none = 0, noMoreParticles = 1, noMoreParticlesAndEmitters = 2 };

  CParticleSystem();
  // Deletes every process, the colour scheme, the user-parameter bindings and
  // the user-matrix record.
  ~CParticleSystem() override;

  // One pass: 0 simulates elapsedTime seconds in integration steps, 1 and 2
  // draw the opaque and the transparent faces, 3 the tool display. order is
  // the process order shared by the systems of one effect shape: filled on
  // the first simulation when empty, never recomputed (null: computed for
  // this pass only).
  virtual void step(uint32_t pass, float elapsedTime, std::vector<uint32_t>* order);
  // Drawing pass 1 or 2 with geometry that covers no pixel, every renderer
  // the pass reaches drawing, elements or none (CPSLocated::drawUnseen):
  // what its first draw costs the device is paid when this runs.
  void drawUnseen(uint32_t pass);
  // Orders the processes so that a located comes after every located that
  // emits into it; processes in an emission cycle are left out.
  void computeProcessOrder(std::vector<uint32_t>& order) const;

  // Version 19 (see the .cpp for the layout of every version).
  void serial(Util::IMStream& stream);

  // --- processes
  // Appends the process, makes this its owner and numbers it. Refused (false,
  // the process is removed and deleted) when bypass is set and the system
  // could then no longer finish.
  bool attach(CParticleSystemProcess* process);
  // Moves every process of other (a system instantiated from an effect shape,
  // owned by the caller until now) into this one, then deletes other. Refused
  // (false, message logged, this system unchanged, other deleted with its
  // processes) when bypass is set and this system could then no longer finish.
  bool merge(CParticleSystem* other);
  // merge of a new system instantiated from shape (read errors throw, this
  // system unchanged); defined beside the shape.
  bool merge(CParticleSystemShape& shape);
  // Removes and deletes the process, renumbers the rest; false when it is not here.
  bool removeProcess(CParticleSystemProcess* process);
  // Tells every process to drop its references to process index, removes it
  // and hands it back undeleted (null for an index out of range). The others
  // keep their numbers; processIndexOf gives each one's place in the list.
  CParticleSystemProcess* detachProcess(uint32_t index);
  uint32_t getNbProcess() const { return uint32_t(m_processes.size()); }
  CParticleSystemProcess* getProcess(uint32_t index) const { return m_processes[index]; }
  // The position of process in the list, or -1.
  int32_t processIndexOf(const CParticleSystemProcess* process) const;
  bool hasEmitters() const;
  bool hasParticles() const;
  // Whether a particle renderer draws opaque (alpha-tested) or transparent faces.
  bool hasOpaqueObjects() const;
  bool hasTransparentObjects() const;
  // Flag B5, or a renderer that requires or uses global colour lighting.
  bool usesGlobalColorLighting() const;
  // Appends every texture the renderers draw with.
  void enumTextures(TTextureList& list, Driver3D::IDriver& driver);
  bool hasActiveEmitters() const;
  void activateEmitters(bool active);
  // Element counts (and capacities) summed once per particle object.
  uint32_t getCurrNumParticles() const;
  uint32_t getMaxNumParticles() const;
  // Every located's capacity becomes its current element count.
  void fitCapacities();
  // False (with the first culprit) when the system could run for ever.
  bool hasFiniteDuration(CPSLocatedBindable** culprit = nullptr) const;

  // --- matrices
  // The matrix is the caller's; null reads as identity.
  void setSystemMatrix(const Util::CMatrix34* matrix);
  const Util::CMatrix34& getSysMat() const { return m_sysMat ? *m_sysMat : s_identity; }
  const Util::CMatrix34& getInvertedSysMat() const { return m_invSysMat; }
  // Only while the user-matrix record exists.
  void setUserMatrix(const Util::CMatrix34* matrix);
  const Util::CMatrix34* getUserMatrix() const { return m_userCoord ? m_userCoord->userMat : nullptr; }
  bool hasUserMatrixRecord() const { return m_userCoord != nullptr; }
  uint32_t getUserMatrixUsers() const { return m_userCoord ? m_userCoord->users : 0; }
  void setViewMatrix(const Util::CMatrix34& matrix);
  const Util::CMatrix34& getViewMat() const { return m_viewMat; }
  const Util::CMatrix34& getInvertedViewMat() const { return m_invViewMat; }
  // Converts from basis `from` to basis `to` (0 system, 1 world, 2 user).
  const Util::CMatrix34& matrixBetweenModes(uint32_t to, uint32_t from) const;
  void addUserMatrixUsers(uint32_t n);
  void releaseUserMatrixUsers(uint32_t n);
  void matrixModeChanged(CParticleSystemProcess* process, uint32_t oldMode, uint32_t newMode);

  // --- level of detail
  float distanceToViewer() const;
  float refreshDistanceRatio();
  float getDistanceRatio() const { return m_distanceRatio; }
  // The linear function mapping a position in basis mode to its depth along
  // the view axis in units of the maximum view distance; other modes write nothing.
  void getLODVect(Util::CVector& axis, float& offset, uint32_t mode) const;
  uint32_t currentLODLevel() const;
  void setMaxViewDist(float distance);
  float getMaxViewDist() const { return m_maxViewDist; }
  void setLODRatio(float ratio) { m_lodRatio = ratio; }
  float getLODRatio() const { return m_lodRatio; }
  void setMinAutoLODRatio(float ratio);
  float getMinAutoLODRatio() const { return m_minAutoLODRatio; }
  void setAutoLOD(bool on) { setFlagA(AutoLOD, on); }
  float getAutoLODRatio() const { return m_autoLODRatio; }
  void setAutoLODStart(float start) { m_autoLODStart = start; }
  void setAutoLODExponent(uint8_t exponent) { m_autoLODExponent = exponent; }
  // How far the basis of mode (0 system, 2 user; 1 world: none) was, in the
  // world, birthOffset seconds before the end of the current step from where
  // the simulation pass interpolates it.
  Util::CVector positionDelta(uint32_t mode, float birthOffset) const;
  // The auto-LOD curve: the start (fraction of the maximum view distance) and the exponent.
  void setupAutoLOD(float start, uint8_t exponent) {
    m_autoLODStart = start;
    m_autoLODExponent = exponent;
  }
  float getAutoLODStart() const { return m_autoLODStart; }
  uint8_t getAutoLODExponent() const { return m_autoLODExponent; }

  // --- colour
  // Takes the scheme (owned; the old one is deleted).
  void setColorScheme(CPSAttribMaker<Util::CRGBA>* scheme);
  CPSAttribMaker<Util::CRGBA>* getColorScheme() const { return m_colorScheme; }
  void refreshGlobalColor(float distance);
  Util::CRGBA getGlobalColor() const { return m_globalColor; }
  Util::CRGBA getGlobalColorLighted() const { return m_globalColorLighted; }
  void setLightingColor(Util::CRGBA color) { m_lightingColor = color; }
  void setUserColor(Util::CRGBA color) { m_userColor = color; }
  Util::CRGBA getUserColor() const { return m_userColor; }
  // A colour scheme or a user colour other than opaque white modulates the global colour.
  bool hasGlobalColorModulation() const {
    return m_colorScheme != nullptr || m_userColor != Util::CRGBA(255, 255, 255, 255);
  }

  // --- user parameters and global values
  // Parameters 0 to 3; another index sets nothing and reads 0.
  void setUserParam(uint32_t index, float value) {
    if (index < CPSSystemDefaults::kNumUserParams) m_userParams[index] = value;
  }
  float getUserParam(uint32_t index) const {
    return index < CPSSystemDefaults::kNumUserParams ? m_userParams[index] : 0.0f;
  }
  // An empty name removes the binding of parameter index.
  void bindUserParam(const std::string& name, uint32_t index);
  // A parameter set explicitly no longer follows its global value.
  void setUserParamExplicit(uint32_t index, bool on);
  // Every bound parameter that is not explicit takes its global value.
  void refreshUserParamsFromGlobals();
  std::string getUserParamName(uint32_t index) const;
  static void setGlobalValue(const std::string& name, float value);
  static float getGlobalValue(const std::string& name);
  static void setGlobalVectorValue(const std::string& name, const Util::CVector& value);
  static Util::CVector getGlobalVectorValue(const std::string& name);
  // The entry of name (created as zero): its name and a pointer to its value.
  struct CGlobalVectorValueHandle {
    const std::string* name = nullptr;
    Util::CVector* value = nullptr;
  };
  static CGlobalVectorValueHandle getGlobalVectorHandle(const std::string& name);

  // --- identifiers of bound objects
  void registerBindableId(uint32_t id, CPSLocatedBindable* object);
  void unregisterBindableId(CPSLocatedBindable* object);
  uint32_t countBindablesWithId(uint32_t id) const;
  CPSLocatedBindable* getBindableWithId(uint32_t id, uint32_t n) const;
  uint32_t getIdCount() const { return uint32_t(m_ids.size()); }
  // The identifier of entry n of the table in order, 0 past the end.
  uint32_t getId(uint32_t n) const;
  void listIds(std::vector<uint32_t>& ids) const;

  // --- date, settings, presets, end test
  void setDate(float date);
  float getSystemDate() const { return m_date; }
  void setAutoDelayBeforeEndTest(bool on);
  void setDelayBeforeEndTest(float delay) { m_delayBeforeEndTest = delay; }
  float getDelayBeforeEndTest() const { return m_delayBeforeEndTest; }
  void setFaceBudgetFlag(bool on) { setFlagB(FaceBudgetFlag, on); }
  bool setBypassMaxNumIntegrationSteps(bool on);
  void applyPreset(uint32_t preset);
  uint32_t getPreset() const { return m_preset; }
  void setDestroyCondition(uint32_t condition) { m_dieCondition = condition; }
  uint32_t getDestroyCondition() const { return m_dieCondition; }
  uint32_t getAnimType() const { return m_animType; }
  void setAnimType(uint32_t type) { m_animType = type; }
  void setAccurateIntegration(bool on) { setFlagA(AccurateIntegration, on); }
  void setTimeThreshold(float seconds, uint32_t maxSteps, bool canSlowDown);
  float getTimeThreshold() const { return m_timeThreshold; }
  uint32_t getMaxNbIntegrations() const { return m_maxNbIntegrations; }
  // The delay after which the end test may succeed (see the .cpp).
  float computeEndDelay() const;
  bool isEndConditionMet();

  // --- bounding box
  // Recomputed when automatic and out of date; the stored box in every case.
  void getBBox(Util::CAABBox& box);
  void setBBox(const Util::CAABBox& box) { m_bbox = box; }
  void setAutoComputeBBox(bool on) { setFlagA(AutoComputeBBox, on); }

  // --- misc
  const std::string& getName() const { return m_name; }
  void setName(const std::string& name) { m_name = name; }
  Driver3D::IDriver* getDriver() const { return m_driver; }
  void setDriver(Driver3D::IDriver* driver) { m_driver = driver; }
  uint64_t getDrawCounter() const { return m_drawCounter; }
  uint32_t getWantedFaces() const { return m_wantedFaces; }
  uint8_t getFlagsA() const { return m_flagsA; }
  uint8_t getFlagsB() const { return m_flagsB; }
  uint8_t getFlagsP() const { return m_flagsP; }
  void setFlagA(uint8_t bit, bool on) { m_flagsA = on ? uint8_t(m_flagsA | bit) : uint8_t(m_flagsA & ~bit); }
  void setFlagB(uint8_t bit, bool on) { m_flagsB = on ? uint8_t(m_flagsB | bit) : uint8_t(m_flagsB & ~bit); }
  void setFlagP(uint8_t bit, bool on) { m_flagsP = on ? uint8_t(m_flagsP | bit) : uint8_t(m_flagsP & ~bit); }

 private:
  friend class CPSReadScope;
  struct CUserCoord {
    const Util::CMatrix34* userMat = nullptr;
    Util::CMatrix34 invUserMat;
    Util::CVector oldUserPos;
    Util::CVector userPosDelta;
    Util::CMatrix34 userToSys;
    Util::CMatrix34 sysToUser;
    uint32_t users = 0;
  };

  // Resets the delay before the end test when the system computes it itself.
  void resetDelayIfAuto();
  void renumberProcesses();
  // The work of pass 0 (elapsedTime > 0 and finite).
  void simulate(float elapsedTime, std::vector<uint32_t>* order);
  void stepLocated(CPSLocated& located);
  // Appends process without the finite-duration check.
  void attachUnchecked(CParticleSystemProcess* process);
  // Calls visit (located, object) for every object bound to a located, in
  // order, until it returns false; false when it stopped.
  template <class F>
  bool forEachBoundObject(F visit) const;
  // The sum of count() of the locateds, once per particle object.
  uint32_t countParticles(uint32_t (CPSLocated::*count)() const) const;
  void deleteProcesses();
  void refreshUserMatrices();
  void serialProcesses(Util::IMStream& stream);
  // Cuts every link to other objects without telling them (a failed read).
  void dropLinks();

  static const Util::CMatrix34 s_identity;

  Util::CAABBox m_bbox;
  Driver3D::IDriver* m_driver = nullptr;
  std::vector<CParticleSystemProcess*> m_processes;
  const Util::CMatrix34* m_sysMat = nullptr;
  Util::CMatrix34 m_invSysMat;
  Util::CVector m_oldSysPos;
  Util::CVector m_sysPosDelta;
  std::unique_ptr<CUserCoord> m_userCoord;
  Util::CMatrix34 m_viewMat;
  Util::CMatrix34 m_invViewMat;
  uint64_t m_drawCounter = 0;
  std::string m_name;
  float m_timeThreshold = CPSSystemDefaults::kIntegrationTimeThreshold;
  float m_date = 0.0f;
  uint32_t m_maxNbIntegrations = CPSSystemDefaults::kMaxIntegrationSteps;
  float m_lodRatio = CPSSystemDefaults::kLODRatio;
  float m_distanceRatio = 0.0f;
  float m_maxViewDist = CPSSystemDefaults::kMaxViewDist;
  float m_minAutoLODRatio = CPSSystemDefaults::kMinAutoLODRatio;
  float m_invMaxViewDist = 1.0f / CPSSystemDefaults::kMaxViewDist;
  float m_invCurrViewDist = 1.0f / CPSSystemDefaults::kMaxViewDist;
  float m_autoLODRatio = 0.0f;
  uint32_t m_dieCondition = none;
  float m_delayBeforeEndTest = -1.0f;
  uint32_t m_wantedFaces = 0;
  uint32_t m_animType = CPSSystemDefaults::kAnimType;
  float m_userParams[CPSSystemDefaults::kNumUserParams] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Binding i points at the entry of its name in the global float map.
  std::unique_ptr<std::pair<const std::string, float>*[]> m_userParamBindings;
  uint8_t m_explicitUserParams = 0;
  uint32_t m_preset = CPSSystemDefaults::kPreset;
  std::multimap<uint32_t, CPSLocatedBindable*> m_ids;
  float m_autoLODStart = CPSSystemDefaults::kAutoLODStart;
  uint8_t m_autoLODExponent = CPSSystemDefaults::kAutoLODExponent;
  CPSAttribMaker<Util::CRGBA>* m_colorScheme = nullptr;
  Util::CRGBA m_globalColor{255, 255, 255, 255};
  Util::CRGBA m_globalColorLighted{255, 255, 255, 255};
  Util::CRGBA m_lightingColor{255, 255, 255, 255};
  Util::CRGBA m_userColor{255, 255, 255, 255};
  uint8_t m_flagsA = 0x0F;
  uint8_t m_flagsB = 0x4C;
  uint8_t m_flagsP = PositionNotSet | FirstSimulation;
};

}  // namespace FXLIB
