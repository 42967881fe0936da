// Blenders: the value moves along a straight line from a start value at input
// 0 to an end value at input 1. F(x) = start (1 - x) + end x with double
// intermediates, converted to T as maker_fpu.h says (never start + (end -
// start) x, so F(0) and F(1) are exact).
#pragma once

#include "fxlib/maker_fpu.h"
#include "fxlib/maker_t.h"

namespace FXLIB {

// The blend functors' common operations: the values at 0 and 1, and setting them.
template <class T>
class CPSValueBlendFuncBase {
 public:
  virtual void getValues(T& start, T& end) const = 0;
  virtual void setValues(T start, T end) = 0;

 protected:
  ~CPSValueBlendFuncBase() = default;
};

// The linear blend of a scalar (float, int, unsigned int); colours and plane
// bases specialise it.
template <class T>
class CPSValueBlendFunc : public CPSValueBlendFuncBase<T> {
 public:
  CPSValueBlendFunc() = default;
  CPSValueBlendFunc(const CPSValueBlendFunc&) = default;
  CPSValueBlendFunc& operator=(const CPSValueBlendFunc&) = default;

  T operator()(float x) const { return atDouble(x); }
  // The blend of an input kept in double (a single element's random input).
  T atDouble(double x) const {
    const double u = 1.0 - x;
    return CPSScalarConvert<T>::fromDouble(double(startValue) * u + double(endValue) * x);
  }
  void getValues(T& start, T& end) const override {
    start = startValue;
    end = endValue;
  }
  void setValues(T start, T end) override {
    startValue = start;
    endValue = end;
  }
  // Version byte 1, the start value, the end value (4 bytes each).
  void serial(Util::IMStream& stream) {
    stream.serialVersion(1);
    stream.serial(startValue);
    stream.serial(endValue);
  }

  T startValue{};
  T endValue{};
};

// A blender: the template over the blend functor, with the smaller and the
// larger end as its bounds.
template <class T>
class CPSValueBlender : public CPSAttribMakerT<T, CPSValueBlendFunc<T>> {
 public:
  CPSValueBlender(T start, T end, float cycles) : CPSAttribMakerT<T, CPSValueBlendFunc<T>>(cycles) {
    this->functor.setValues(start, end);
  }
  T getMinValue() const override {
    T a, b;
    this->functor.getValues(a, b);
    return b < a ? b : a;
  }
  T getMaxValue() const override {
    T a, b;
    this->functor.getValues(a, b);
    return a < b ? b : a;
  }
};

extern template class CPSAttribMakerT<float, CPSValueBlendFunc<float>>;
extern template class CPSAttribMakerT<int32_t, CPSValueBlendFunc<int32_t>>;
extern template class CPSAttribMakerT<uint32_t, CPSValueBlendFunc<uint32_t>>;

// Registered blenders. Defaults: float 0.1 to 1.0, int and unsigned 0 to 10.
class CPSFloatBlender : public CPSValueBlender<float> {
 public:
  explicit CPSFloatBlender(float start = 0.1f, float end = 1.0f, float cycles = 1.0f)
      : CPSValueBlender(start, end, cycles) {}
  std::string getClassName() const override { return "CPSFloatBlender"; }
  CPSAttribMakerBase* clone() const override { return new CPSFloatBlender(*this); }
};
class CPSIntBlender : public CPSValueBlender<int32_t> {
 public:
  explicit CPSIntBlender(int32_t start = 0, int32_t end = 10, float cycles = 1.0f)
      : CPSValueBlender(start, end, cycles) {}
  std::string getClassName() const override { return "CPSIntBlender"; }
  CPSAttribMakerBase* clone() const override { return new CPSIntBlender(*this); }
};
class CPSUIntBlender : public CPSValueBlender<uint32_t> {
 public:
  explicit CPSUIntBlender(uint32_t start = 0, uint32_t end = 10, float cycles = 1.0f)
      : CPSValueBlender(start, end, cycles) {}
  std::string getClassName() const override { return "CPSUIntBlender"; }
  CPSAttribMakerBase* clone() const override { return new CPSUIntBlender(*this); }
};

}  // namespace FXLIB
