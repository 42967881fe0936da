// Colour makers. Colours blend channel by channel with Util::CRGBA::blend
// (integer weights 0 to 256). Every colour functor keeps its colours in a
// colour order: 0, the memory order of Util::CRGBA, or 1, red and blue
// exchanged (vertex formats that want R, G, B, A in memory). Only the stored
// form fixes it: every colour maker sets order 0 before it reads or writes, so
// stored colours and derived tables are always built in order 0, and a
// setColorOrder(1) afterwards exchanges red and blue in place.
#pragma once

#include "fxlib/maker_blend.h"
#include "fxlib/maker_gradient.h"
#include "util/color_serial.h"

namespace FXLIB {

// A colour in the given order (1 exchanges red and blue).
inline Util::CRGBA inColorOrder(Util::CRGBA c, int32_t order) {
  if (order == 1) c.swapRedBlue();
  return c;
}
// Opaque white and black, the colour makers' defaults.
inline constexpr Util::CRGBA kOpaqueWhite(255, 255, 255, 255);
inline constexpr Util::CRGBA kOpaqueBlack(0, 0, 0, 255);

// The exact colour blend: F(x) = blend(start, end, w), w = x x 256 truncated
// toward zero (not clamped: weights outside 0..256 wrap per channel).
template <>
class CPSValueBlendFunc<Util::CRGBA> : public CPSValueBlendFuncBase<Util::CRGBA> {
 public:
  Util::CRGBA operator()(float x) const { return atDouble(x); }
  Util::CRGBA atDouble(double x) const {
    Util::CRGBA c;
    c.blend(startValue, endValue, MakerFpu::truncToInt32(x * 256.0));
    return c;
  }
  void getValues(Util::CRGBA& start, Util::CRGBA& end) const override {
    start = startValue;
    end = endValue;
  }
  void setValues(Util::CRGBA start, Util::CRGBA end) override {
    startValue = start;
    endValue = end;
  }
  // Version byte 1, start and end as R, G, B, A bytes.
  void serial(Util::IMStream& stream) {
    stream.serialVersion(1);
    Util::serialColor(stream, startValue);
    Util::serialColor(stream, endValue);
  }

  Util::CRGBA startValue;
  Util::CRGBA endValue;
};

// The exact blend with its colour order; getValues and setValues exchange
// colours in order 0.
class CPSValueBlendFuncRGBA : public CPSValueBlendFunc<Util::CRGBA> {
 public:
  void getValues(Util::CRGBA& start, Util::CRGBA& end) const override {
    start = inColorOrder(startValue, colorOrder);
    end = inColorOrder(endValue, colorOrder);
  }
  void setValues(Util::CRGBA start, Util::CRGBA end) override {
    startValue = inColorOrder(start, colorOrder);
    endValue = inColorOrder(end, colorOrder);
  }
  void setColorOrder(int32_t order) {
    if (order == colorOrder) return;
    startValue.swapRedBlue();
    endValue.swapRedBlue();
    colorOrder = order;
  }
  void serial(Util::IMStream& stream) {
    setColorOrder(0);
    CPSValueBlendFunc<Util::CRGBA>::serial(stream);
  }
  int32_t colorOrder = 0;
};

// The sampled blend: 65 entries, entry i = blend(start, end, 4 i) for i < 64
// and entry 64 the end colour; F(x) = entry floor(64 x), clamped to the table.
class CPSValueBlendSampleFuncRGBA : public CPSValueBlendFuncBase<Util::CRGBA> {
 public:
  static constexpr uint32_t kSteps = 64;

  Util::CRGBA operator()(float x) const { return samples[MakerFpu::tableIndex(x, kSteps)]; }
  void getValues(Util::CRGBA& start, Util::CRGBA& end) const override {
    start = inColorOrder(samples[0], colorOrder);
    end = inColorOrder(samples[kSteps], colorOrder);
  }
  void setValues(Util::CRGBA start, Util::CRGBA end) override;
  void setColorOrder(int32_t order);
  // Version byte 1, start and end as R, G, B, A bytes; reading rebuilds the
  // table once both colours are read.
  void serial(Util::IMStream& stream);

  Util::CRGBA samples[kSteps + 1];
  int32_t colorOrder = 0;
};

// Colour gradient samples: weight floor(256 j / s) (j / s as a float, times
// 256, truncated) between two keys; colours have no order, so the bounds are
// the first key.
template <>
struct CPSGradientSample<Util::CRGBA> {
  static Util::CRGBA sample(const Util::CRGBA& a, const Util::CRGBA& b, uint32_t j, uint32_t s, float) {
    Util::CRGBA c;
    c.blend(a, b, MakerFpu::truncToInt32(double(float(j) / float(s)) * 256.0));
    return c;
  }
  static bool less(const Util::CRGBA&, const Util::CRGBA&) { return false; }
  static constexpr bool kCompareKeys = false;
  static constexpr bool kCompareAll = false;
};

// The colour gradient functor with its colour order: keys go in and out in
// order 0, the table is held in the functor's order.
class CPSValueGradientFuncRGBA : public CPSValueGradientFunc<Util::CRGBA> {
 public:
  void getValues(Util::CRGBA* dest) const override;
  Util::CRGBA getKey(uint32_t index) const override {
    return inColorOrder(CPSValueGradientFunc<Util::CRGBA>::getKey(index), colorOrder);
  }
  void setValues(const Util::CRGBA* values, uint32_t numValues, uint32_t stages) override;
  void setValuesUnpacked(const Util::CRGBA* samples, uint32_t numValues, uint32_t stages) override;
  void serial(Util::IMStream& stream) override {
    setColorOrder(0);
    CPSValueGradientFunc<Util::CRGBA>::serial(stream);
  }
  void setColorOrder(int32_t order);

  int32_t colorOrder = 0;
};

// The colour layer over the template: stored in order 0, setColorOrder
// reaches the functor.
template <class F>
class CPSAttribMakerRGBA : public CPSAttribMakerT<Util::CRGBA, F> {
 public:
  using CPSAttribMakerT<Util::CRGBA, F>::CPSAttribMakerT;
  void serial(Util::IMStream& stream) override {
    setColorOrder(0);
    CPSAttribMakerT<Util::CRGBA, F>::serial(stream);
  }
  void setColorOrder(int32_t order) override { this->functor.setColorOrder(order); }
};

extern template class CPSAttribMakerT<Util::CRGBA, CPSValueBlendFuncRGBA>;
extern template class CPSAttribMakerT<Util::CRGBA, CPSValueBlendSampleFuncRGBA>;
extern template class CPSValueGradientFunc<Util::CRGBA>;
extern template class CPSAttribMakerT<Util::CRGBA, CPSValueGradientFuncRGBA>;

class CPSColorBlenderExact : public CPSAttribMakerRGBA<CPSValueBlendFuncRGBA> {
 public:
  explicit CPSColorBlenderExact(Util::CRGBA start = kOpaqueWhite, Util::CRGBA end = kOpaqueBlack, float cycles = 1.0f)
      : CPSAttribMakerRGBA(cycles) {
    functor.setValues(start, end);
  }
  std::string getClassName() const override { return "CPSColorBlenderExact"; }
  CPSAttribMakerBase* clone() const override { return new CPSColorBlenderExact(*this); }
};

class CPSColorBlender : public CPSAttribMakerRGBA<CPSValueBlendSampleFuncRGBA> {
 public:
  explicit CPSColorBlender(Util::CRGBA start = kOpaqueWhite, Util::CRGBA end = kOpaqueBlack, float cycles = 1.0f)
      : CPSAttribMakerRGBA(cycles) {
    functor.setValues(start, end);
  }
  std::string getClassName() const override { return "CPSColorBlender"; }
  CPSAttribMakerBase* clone() const override { return new CPSColorBlender(*this); }
};

// Created empty (keys come from a file or setValues).
class CPSColorGradient : public CPSAttribMakerRGBA<CPSValueGradientFuncRGBA> {
 public:
  CPSColorGradient() = default;
  CPSColorGradient(const Util::CRGBA* keys, uint32_t numValues, uint32_t stages, float cycles = 1.0f)
      : CPSAttribMakerRGBA(cycles) {
    functor.setValues(keys, numValues, stages);
  }
  std::string getClassName() const override { return "CPSColorGradient"; }
  CPSAttribMakerBase* clone() const override { return new CPSColorGradient(*this); }
};

}  // namespace FXLIB
