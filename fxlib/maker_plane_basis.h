// Plane-basis makers: a blender of normals, a gradient of key bases, a
// spinner turning a basis about an axis in precomputed steps, and a maker that
// orients each element along its speed.
#pragma once

#include <algorithm>
#include <vector>

#include "fxlib/maker_blend.h"
#include "fxlib/maker_gradient.h"
#include "fxlib/maker_limits.h"

namespace FXLIB {

// The order of bases for bounds: X by the vector order, then Y.
inline bool operator<(const CPlaneBasis& a, const CPlaneBasis& b) {
  if (a.X != b.X) return Util::CVector::lessThan(a.X, b.X);
  return Util::CVector::lessThan(a.Y, b.Y);
}

// The basis built from (1 - x) nS + x nE, nS and nE the normals (X x Y) of
// start and end, not normalised: only the normals of the two bases count, and
// the in-plane axes come from the basis-from-normal construction.
CPlaneBasis blendPlaneBasis(const CPlaneBasis& start, const CPlaneBasis& end, float x);

template <>
class CPSValueBlendFunc<CPlaneBasis> : public CPSValueBlendFuncBase<CPlaneBasis> {
 public:
  CPlaneBasis operator()(float x) const { return blendPlaneBasis(startValue, endValue, x); }
  // The bases rebuilt from the normals at 0 and 1 (not the stored ones).
  void getValues(CPlaneBasis& start, CPlaneBasis& end) const override {
    start = blendPlaneBasis(startValue, endValue, 0.0f);
    end = blendPlaneBasis(startValue, endValue, 1.0f);
  }
  void setValues(CPlaneBasis start, CPlaneBasis end) override {
    startValue = start;
    endValue = end;
  }
  // Version byte 1, start X, start Y, end X, end Y as floats.
  void serial(Util::IMStream& stream) {
    stream.serialVersion(1);
    CPSAttribValueIO<CPlaneBasis>::serial(stream, &startValue, 1);
    CPSAttribValueIO<CPlaneBasis>::serial(stream, &endValue, 1);
  }
  CPlaneBasis startValue;
  CPlaneBasis endValue;
};

// Plane-basis gradient samples: the basis of the blended normals; bounds from
// keys 0 to n - 2, an unpacked table's from its first sample.
template <>
struct CPSGradientSample<CPlaneBasis> {
  static CPlaneBasis sample(const CPlaneBasis& a, const CPlaneBasis& b, uint32_t, uint32_t, float t);
  static bool less(const CPlaneBasis& a, const CPlaneBasis& b) { return a < b; }
  static constexpr bool kCompareKeys = true;
  static constexpr bool kCompareAll = false;
};

// The spinner's table: N + 1 bases, entry i the frame of the axis turned by
// i / N of a full turn (positive about the normalised axis); F(x) = entry
// floor(N x), clamped to the table; an empty table gives the zero basis.
// N = 0 keeps a table built before, and every lookup then reads its entry 0.
class CSpinnerFunctor {
 public:
  CSpinnerFunctor() = default;
  CPlaneBasis operator()(float x) const {
    if (samples.empty()) return CPlaneBasis();
    const uint32_t last = std::min(m_numSamples, uint32_t(samples.size() - 1));
    return samples[MakerFpu::tableIndex(x, last)];
  }
  // Stores the axis (as given) and rebuilds.
  void setAxis(const Util::CVector& axis);
  const Util::CVector& getAxis() const { return m_axis; }
  // Stores N and rebuilds; an N above CPSMakerLimits::kMaxSpinnerSamples is ignored.
  void setNumSamples(uint32_t n);
  uint32_t getNumSamples() const { return m_numSamples; }
  // Rebuilds the table (nothing when N is 0).
  void updateSamples();
  // Version byte 1, the axis (3 floats), N (u32); reading refuses an N above
  // the limit and rebuilds.
  void serial(Util::IMStream& stream);

  std::vector<CPlaneBasis> samples;

 private:
  uint32_t m_numSamples = 0;
  Util::CVector m_axis{0, 0, 1};
};

extern template class CPSAttribMakerT<CPlaneBasis, CPSValueBlendFunc<CPlaneBasis>>;
extern template class CPSValueGradientFunc<CPlaneBasis>;
extern template class CPSAttribMakerT<CPlaneBasis, CPSValueGradientFunc<CPlaneBasis>>;
extern template class CPSAttribMakerT<CPlaneBasis, CSpinnerFunctor>;

// Defaults: the bases built from the normals (1, 0, 0) and (0, 1, 0).
namespace MakerDefaults {
const CPlaneBasis& basisAlongX();
const CPlaneBasis& basisAlongY();
inline constexpr uint32_t kPlaneBasisGradientStages = 16;
}  // namespace MakerDefaults

class CPSPlaneBasisBlender : public CPSValueBlender<CPlaneBasis> {
 public:
  CPSPlaneBasisBlender() : CPSValueBlender(MakerDefaults::basisAlongX(), MakerDefaults::basisAlongY(), 1.0f) {}
  CPSPlaneBasisBlender(const CPlaneBasis& start, const CPlaneBasis& end, float cycles = 1.0f)
      : CPSValueBlender(start, end, cycles) {}
  std::string getClassName() const override { return "CPSPlaneBasisBlender"; }
  CPSAttribMakerBase* clone() const override { return new CPSPlaneBasisBlender(*this); }
};

class CPSPlaneBasisGradient : public CPSValueGradient<CPlaneBasis> {
 public:
  CPSPlaneBasisGradient();
  CPSPlaneBasisGradient(const CPlaneBasis* keys, uint32_t numValues, uint32_t stages, float cycles = 1.0f)
      : CPSValueGradient(keys, numValues, stages, cycles) {}
  std::string getClassName() const override { return "CPSPlaneBasisGradient"; }
  CPSAttribMakerBase* clone() const override { return new CPSPlaneBasisGradient(*this); }
};

class CPSBasisSpinner : public CPSAttribMakerT<CPlaneBasis, CSpinnerFunctor> {
 public:
  std::string getClassName() const override { return "CPSBasisSpinner"; }
  CPSAttribMakerBase* clone() const override { return new CPSBasisSpinner(*this); }
};

// Each element's plane faces along its speed: make builds the basis of the
// projection mode (0 the basis whose normal is the speed; 1, 2, 3 the XY, XZ
// or YZ plane with X along the speed's projection); make4, makeN and the
// single values always build the 3D basis. No input, cycles or clamping.
class CPSPlaneBasisFollowSpeed : public CPSAttribMaker<CPlaneBasis> {
 public:
  enum TProjection : uint32_t { ProjectNone = 0, ProjectXY, ProjectXZ, ProjectYZ };

  std::string getClassName() const override { return "CPSPlaneBasisFollowSpeed"; }
  CPSAttribMakerBase* clone() const override { return new CPSPlaneBasisFollowSpeed(*this); }
  // Version byte 2, then the projection mode (u32); version 0 or 1 reads as mode 0.
  void serial(Util::IMStream& stream) override;

  CPlaneBasis getForNewElement(const CPSNewElementInfo& info) override;
  CPlaneBasis getForElement(const CPSLocated& located, uint32_t index) override;
  void* doMake(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count, bool allowNoCopy,
               uint32_t srcStep, bool forceClamp) override;
  void doMake4(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
               uint32_t srcStep) override;
  void doMakeN(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
               uint32_t nbReplicate, uint32_t srcStep) override;

  uint32_t projectionMode = ProjectNone;
};

}  // namespace FXLIB
