// Trails: for every element a short history of where it has been, turned
// when drawing into a polyline of evenly spaced points from its current
// position back along its path. Sampled by the element's age (each element
// its own samples) or by the system date (one list of dates for all).
#pragma once

#include <cstdint>
#include <vector>

#include "fxlib/particle.h"
#include "util/vector.h"

namespace FXLIB {

// What every trail renderer offers.
class CPSTailParticle {
 public:
  virtual ~CPSTailParticle() = default;
  virtual void setTrailFading(bool on) = 0;
  virtual bool hasTrailFading() const = 0;
  virtual void setTrailSegmentCount(uint32_t count) = 0;
  virtual uint32_t getTrailSegmentCount() const = 0;
};

// Sampling by age: the four latest positions with their ages, oldest first.
struct CPSTrailAgeRecord {
  struct CEntry {
    Util::CVector pos;
    float date = 0.0f;
  };
  CEntry history[4];
  uint32_t sampleIndex = 0;
  float fraction = 0.0f;
};

class CPSRibbonBase : public CPSParticle, public CPSTailParticle {
 public:
  enum TSpacing : uint32_t { spacingByTime = 0, spacingByLength = 1 };
  enum TInterpolation : uint32_t { linearInterpolation = 0, hermiteInterpolation = 1 };

  CPSRibbonBase();
  ~CPSRibbonBase() override;

  // The particle header, version byte 3, sampleByAge (from 3), spacing,
  // interpolation, segment count, segment duration, the trail length when
  // spaced by length, farDetailShare (from 1), trailMatrixMode (from 2).
  // Counts and durations read are brought into the limits of particle_limits.h.
  void serial(Util::IMStream& stream) override;

  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity) override;
  void onParametricMotionChanged(bool on) override;
  void systemDateChanged() override;

  // Brought into [1, kMaxTrailSegments].
  void setTrailSegmentCount(uint32_t count) override;
  uint32_t getTrailSegmentCount() const override { return m_segmentCount; }

  void setTrailLength(float length);
  float getTrailLength() const { return m_trailLength; }
  void setSpacingMode(uint32_t mode) { m_spacingMode = mode; }
  void setInterpolationMode(uint32_t mode) { m_interpolationMode = mode; }
  // At least kMinSegmentDuration.
  void setSegmentDuration(float seconds);
  float getSegmentDuration() const { return m_segmentDuration; }
  void setTrailMatrixMode(uint32_t mode);
  uint32_t getTrailMatrixMode() const { return m_trailMatrixMode; }
  // Switching to date sampling refills the date list with zeros.
  void setSampleByAge(bool on);
  bool getSampleByAge() const { return m_sampleByAge; }
  void setFarDetailShare(float share) { m_farDetailShare = share; }
  bool getParametricMotion() const { return m_parametricMotion; }

  // Once per simulation pass (pass 0), realElapsed the seconds the date advances.
  void updateTrails(float realElapsed);
  // Drawn segment count, duration and length at the system's distance.
  void refreshDetailLevel();
  // drawnSegmentCount + 1 points of element i's trail, stride bytes apart.
  void computeTrail(uint32_t i, Util::CVector* out, uint32_t stride) const;
  float getTrailFraction(uint32_t i) const { return i < m_ageRecords.size() ? m_ageRecords[i].fraction : 0.0f; }
  uint32_t getDrawnSegmentCount() const { return m_drawnSegmentCount; }
  const std::vector<float>& getSampleDates() const { return m_sampleDates; }
  // Slot k of element i's trail.
  const Util::CVector& getSample(uint32_t i, uint32_t k) const { return m_samples[size_t(i) * slotsPerTrail() + k]; }

 protected:
  uint32_t slotsPerTrail() const { return m_segmentCount + (m_sampleByAge ? 1 : 2); }
  // The trail basis from the owner's (the matrix when they differ, else null).
  const Util::CMatrix34* toTrailBasis() const;
  uint32_t trailMode() const;
  // A fresh trail for element i at position P (owner's basis), origin O, age c.
  void resetTrail(uint32_t i, const Util::CVector& P, const Util::CVector& O, float age);
  void resetAllTrails();
  // Room for at least n trails.
  void reserveTrails(uint32_t n);
  void refillDates();

  uint32_t m_segmentCount = 8;
  float m_segmentDuration = 0.02f;
  bool m_parametricMotion = false;
  uint32_t m_drawnSegmentCount = 8;
  float m_drawnSegmentDuration = 0.02f;
  float m_drawnSegmentLength = 0.125f;
  std::vector<CPSTrailAgeRecord> m_ageRecords;
  std::vector<float> m_sampleDates;
  uint32_t m_ringIndex = 0;
  float m_lastSampleDate = 0.0f;
  uint32_t m_trailMatrixMode = 3;
  std::vector<Util::CVector> m_samples;
  uint32_t m_spacingMode = spacingByTime;
  uint32_t m_interpolationMode = hermiteInterpolation;
  float m_trailLength = 1.0f;
  float m_segmentLength = 0.125f;
  float m_farDetailShare = 1.0f;
  bool m_sampleByAge = true;
  // Trails the sample array holds room for.
  uint32_t m_trailRoom = 0;
};

}  // namespace FXLIB
