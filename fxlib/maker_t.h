// The input-driven maker: a functor F maps an input x of each element (its
// age, the length of its position or speed, its inverse mass, a random
// number, a user parameter, its depth in front of the viewer) to a value of
// T, after the input is multiplied by the cycle count and clamped or wrapped
// into [0, 1]. One template serves every value type (4-byte scalars and
// colours, 24-byte plane bases) and every functor.
//
// A functor F provides: T operator()(float x) const, evaluated inside the
// makers' floating-point mode (maker_fpu.h) and defined for every x (tables
// clamp to their ends); void serial(Util::IMStream&); and copying.
//
// The evaluating operations are defined in maker_t_impl.h, which only the
// makers' own sources include (they are compiled for the rounding mode);
// each registered maker instantiates its template there.
#pragma once

#include "fxlib/attrib_maker.h"

namespace FXLIB {

template <class T, class F>
class CPSAttribMakerT : public CPSAttribMaker<T> {
 public:
  typedef F functor_type;

  explicit CPSAttribMakerT(float cycles = 1.0f) : CPSAttribMaker<T>(cycles) {}

  // Version 2: version byte, the common record (version 1, cycle count), the
  // functor's record, the input (version 1: the kind alone; version 0: none,
  // the input is kept), the clamping byte.
  void serial(Util::IMStream& stream) override;

  // F(x) under the makers' mode: no cycle count, clamping or wrapping.
  T getValue(float x) override;
  T getForNewElement(const CPSNewElementInfo& info) override;
  T getForElement(const CPSLocated& located, uint32_t index) override;
  void* doMake(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count, bool allowNoCopy,
               uint32_t srcStep, bool forceClamp) override;
  void doMake4(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
               uint32_t srcStep) override;
  void doMakeN(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
               uint32_t nbReplicate, uint32_t srcStep) override;

  bool hasCustomInput() override { return true; }
  void setInput(const CPSAttribMakerInput& in) override { input = in; }
  CPSAttribMakerInput getInput() override { return input; }
  bool isClampingSupported() const override { return true; }
  void setClamping(bool enable) override { clamping = enable; }
  bool getClamping() const override { return clamping; }

  // x times the cycle count, rounded to float; clamped at 1 with clamping
  // (no lower bound), else exactly 1 gives F(1) and anything else
  // F(fraction). Runs in the caller's mode (the single-element operations).
  virtual T getValueWithCycles(float x);

  F functor;
  CPSAttribMakerInput input;
  bool clamping = false;

 private:
  // The clamp or wrap step of the single-element operations on a value that
  // already holds the cycle count.
  T reduced(float y) const;
  // The single-element value of the distance kinds for depth d.
  T fromDepth(uint32_t kind, double d);
  template <class Writer>
  void run(const CPSLocated& located, uint32_t first, Writer writer, uint32_t count, uint32_t srcStep, bool forceClamp);
};

}  // namespace FXLIB
