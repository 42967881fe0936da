// Memory makers: one value per element of the owner's located, fixed when the
// element is born (the scheme's value for an element an emitter creates, the
// default value otherwise) and kept until it dies. Births, deaths and resizes
// come through newElement, deleteElement and resize (the memory flag is set),
// so the values stay aligned with the located's elements. One template for
// every value type; scalar memories also track the least and greatest value
// stored, the colour memory keeps its values in its colour order.
#pragma once

#include <type_traits>

#include "fxlib/maker_tree.h"
#include "fxlib/ps_attrib.h"

namespace FXLIB {

template <class T>
class CPSAttribMakerMemoryBase : public CPSAttribMaker<T> {
 public:
  explicit CPSAttribMakerMemoryBase(const T& defaultV = T()) : defaultValue(defaultV) { this->hasMemory = true; }
  // A deep copy: the scheme is cloned (a missing one stays missing).
  CPSAttribMakerMemoryBase(const CPSAttribMakerMemoryBase& other)
      : CPSAttribMaker<T>(other),
        storedValues(other.storedValues),
        defaultValue(other.defaultValue),
        scheme(cloneMaker(other.scheme)),
        colorOrder(other.colorOrder) {}
  CPSAttribMakerMemoryBase& operator=(const CPSAttribMakerMemoryBase&) = delete;
  ~CPSAttribMakerMemoryBase() override { delete scheme; }

  // Version 1: version byte, the common record (1, cycle count), the scheme
  // (object reference), the values (attribute array), the default value.
  // Colours are stored in order 0.
  void serial(Util::IMStream& stream) override;

  // The default value (the record is not read).
  T getForNewElement(const CPSNewElementInfo&) override { return defaultValue; }
  // The stored value, or the default past the stored values.
  T getForElement(const CPSLocated&, uint32_t index) override {
    return index < storedValues.getSize() ? storedValues[index] : defaultValue;
  }
  // The stored values (no input, no rounding mode). With allowNoCopy, the unit
  // step and a stride of one value: a pointer into the stored values.
  void* doMake(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count, bool allowNoCopy,
               uint32_t srcStep, bool forceClamp) override;
  void doMake4(const CPSLocated&, uint32_t first, void* dest, uint32_t stride, uint32_t count,
               uint32_t srcStep) override {
    copyValues(storedValues.data(), first, static_cast<uint8_t*>(dest), stride, count, 4, srcStep);
  }
  void doMakeN(const CPSLocated&, uint32_t first, void* dest, uint32_t stride, uint32_t count, uint32_t nbReplicate,
               uint32_t srcStep) override {
    copyValues(storedValues.data(), first, static_cast<uint8_t*>(dest), stride, count, nbReplicate, srcStep);
  }

  // The scheme is told first (when it has memory), then the value appended
  // (nothing when the array is full).
  void newElement(const CPSNewElementInfo& info) override;
  // The value removed (the last moves into index), then the scheme told.
  void deleteElement(uint32_t index) override {
    storedValues.remove(index);
    if (scheme && scheme->hasMemory) scheme->deleteElement(index);
  }
  // Room and maximum size for capacity; the default appended up to size
  // (stopping when the array refuses) or values dropped down to it; then
  // the scheme told.
  void resize(uint32_t capacity, uint32_t size) override;
  // Colour memories: values and default exchange red and blue when the
  // order changes; the scheme is told in every case.
  void setColorOrder(int32_t order) override;

  // Values exchanged in canonical colour order.
  virtual void setDefaultValue(const T& value) { defaultValue = CPSColorOrderOf<T>::apply(value, colorOrder); }
  virtual T getDefaultValue() const { return CPSColorOrderOf<T>::apply(defaultValue, colorOrder); }

  // Takes ownership of scheme (the previous one is deleted).
  void setScheme(CPSAttribMaker<T>* newScheme) {
    if (newScheme == scheme) return;
    delete scheme;
    scheme = newScheme;
  }
  CPSAttribMaker<T>* getScheme() const { return scheme; }

  CPSAttrib<T> storedValues;
  T defaultValue;
  CPSAttribMaker<T>* scheme = nullptr;
  int32_t colorOrder = 0;  // colour memories only
};

// The memory with bounds: scalars track the least and greatest stored value
// (reset when the array goes from empty to one value); other types add nothing.
template <class T>
class CPSAttribMakerMemory : public CPSAttribMakerMemoryBase<T> {
 public:
  static constexpr bool kTracksBounds = std::is_arithmetic<T>::value;
  using CPSAttribMakerMemoryBase<T>::CPSAttribMakerMemoryBase;

  void newElement(const CPSNewElementInfo& info) override {
    CPSAttribMakerMemoryBase<T>::newElement(info);
    if constexpr (kTracksBounds) {
      const CPSAttrib<T>& v = this->storedValues;
      if (v.getSize() <= 1) {
        if (v.getSize() == 1) minValue = maxValue = v[0];
      } else {
        widen(v[v.getSize() - 1]);
      }
    }
  }
  void serial(Util::IMStream& stream) override {
    CPSAttribMakerMemoryBase<T>::serial(stream);
    if constexpr (kTracksBounds) {
      const CPSAttrib<T>& v = this->storedValues;
      if (stream.isReading() && v.getSize() > 0) {
        minValue = maxValue = v[0];
        for (const T& x : v) widen(x);
      }
    }
  }
  T getMinValue() const override { return kTracksBounds ? minValue : T(); }
  T getMaxValue() const override { return kTracksBounds ? maxValue : T(); }

  T minValue{};
  T maxValue{};

 private:
  void widen(const T& x) {
    if (x < minValue) minValue = x;
    if (maxValue < x) maxValue = x;
  }
};

extern template class CPSAttribMakerMemoryBase<float>;
extern template class CPSAttribMakerMemoryBase<int32_t>;
extern template class CPSAttribMakerMemoryBase<uint32_t>;
extern template class CPSAttribMakerMemoryBase<Util::CRGBA>;
extern template class CPSAttribMakerMemoryBase<CPlaneBasis>;

// Registered memories; defaults 0, opaque white, the basis of the normal (0, 0, 1).
#define FXLIB_MEMORY_CLASS(Name, T, defaultValue)                          \
  class Name : public CPSAttribMakerMemory<T> {                            \
   public:                                                                 \
    Name() : CPSAttribMakerMemory<T>(defaultValue) {}                      \
    std::string getClassName() const override { return #Name; }            \
    CPSAttribMakerBase* clone() const override { return new Name(*this); } \
  };
FXLIB_MEMORY_CLASS(CPSIntMemory, int32_t, 0)
FXLIB_MEMORY_CLASS(CPSUIntMemory, uint32_t, 0u)
FXLIB_MEMORY_CLASS(CPSFloatMemory, float, 0.0f)
FXLIB_MEMORY_CLASS(CPSColorMemory, Util::CRGBA, Util::CRGBA(255, 255, 255, 255))
FXLIB_MEMORY_CLASS(CPSPlaneBasisMemory, CPlaneBasis, CPlaneBasis(Util::CVector(0, 0, 1)))
#undef FXLIB_MEMORY_CLASS

}  // namespace FXLIB
