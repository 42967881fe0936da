// The attribute-maker interface: a maker computes one value of type T per
// element of a located object (a size, an angle, a colour, an orientation, a
// count). Particle objects own their makers and reach them only through these
// virtual operations, in this slot order.
//
// The caller contract (what the particle objects promise and rely on):
// - newElement, deleteElement and resize reach a maker only when its
//   hasMemory flag is set. newElement comes before the located increments its
//   size (the new index equals the old size); deleteElement(i) comes before
//   the located moves its last element into place i, and a maker with
//   per-element values removes i the same way; resize passes (new capacity,
//   current size).
// - getForNewElement is called only with a record whose emitterLocated is set.
// - make/make4/makeN: output k is the value of source element
//   ((first + k) * srcStep) >> 16 (srcStep is 16.16 fixed point, 0x10000 takes
//   every element, larger steps sub-sample); values are written stride bytes
//   apart from dest. make returns the pointer the caller must read from: dest,
//   or, with allowNoCopy, possibly the maker's own storage, which the caller
//   never writes through. forceClamp computes as if clamping were on. Indices,
//   counts and room in dest are the caller's limits; makers check none.
#pragma once

#include <cstdint>
#include <string>

#include "fxlib/new_element_info.h"
#include "fxlib/plane_basis.h"
#include "util/classable.h"
#include "util/color.h"
#include "util/stream.h"

namespace FXLIB {

class CPSLocated;

// The input of a maker whose value depends on an element: its kind and, for
// kind 5, the number (0 to 3) of the system's user parameter. The kinds are
// the numbers stored in files. Other names of the same kinds: Age,
// PositionNorm, InverseMass, SpeedNorm, Random, UserParam, ViewDistance,
// ViewDistanceSquared, ViewDepth, ViewDepthSquared.
struct CPSAttribMakerInput {
  enum TInputType : uint32_t {
    inputAge = 0,                  // the element's time
    inputPositionNorm = 1,         // length of its position
    inputInverseMass = 2,          // its inverse mass
    inputSpeedNorm = 3,            // length of its speed
    inputRandom = 4,               // a random number in [0, 1)
    inputUserParam = 5,            // a user parameter of the system
    inputDistance = 6,             // |d|, d its depth along the view axis
    inputSquareDistance = 7,       // d x d
    inputFrontDistance = 8,        // d, 1 behind the viewer
    inputSquareFrontDistance = 9,  // d x d, 1 behind the viewer
  };
  uint32_t kind = inputAge;
  uint32_t userParamIndex = 0;

  // The kind (u32), then the parameter number (u32) only when the kind is 5.
  // No version byte; the kind's range is not checked.
  void serial(Util::IMStream& stream) {
    stream.serial(kind);
    if (kind == inputUserParam) stream.serial(userParamIndex);
  }
};

// Name of each value type as makers report it.
template <class T>
struct CPSAttribTypeName;
template <>
struct CPSAttribTypeName<float> {
  static constexpr const char* kName = "float";
};
template <>
struct CPSAttribTypeName<int32_t> {
  static constexpr const char* kName = "UNKNOWN";
};
template <>
struct CPSAttribTypeName<uint32_t> {
  static constexpr const char* kName = "int32";
};
template <>
struct CPSAttribTypeName<Util::CRGBA> {
  static constexpr const char* kName = "CRGBA";
};
template <>
struct CPSAttribTypeName<CPlaneBasis> {
  static constexpr const char* kName = "CPlaneBasis";
};

// The root of every maker; no data.
class CPSAttribMakerBase : public Util::IStreamable {
 public:
  CPSAttribMakerBase() = default;
  ~CPSAttribMakerBase() override = default;
  // getClassName and serial come from IStreamable.
  virtual const char* getTypeName() const = 0;
  // A deep copy of the same class, owned by the caller.
  virtual CPSAttribMakerBase* clone() const = 0;
};

template <class T>
class CPSAttribMaker : public CPSAttribMakerBase {
 public:
  typedef T value_type;

  explicit CPSAttribMaker(float cycles = 1.0f) : cycleCount(cycles) {}

  // Version byte 1, then the cycle count (float).
  void serial(Util::IMStream& stream) override {
    stream.serialVersion(1);
    stream.serial(cycleCount);
  }
  const char* getTypeName() const override { return CPSAttribTypeName<T>::kName; }

  // The value at input x in [0, 1] (no cycles, no clamping).
  virtual T getValue(float x) { return T(); }
  // The value for an element being created by the element the record names.
  virtual T getForNewElement(const CPSNewElementInfo& info) = 0;
  // The value for existing element index of located.
  virtual T getForElement(const CPSLocated& located, uint32_t index) = 0;
  // Values of count elements from first (see the contract above).
  void* make(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
             bool allowNoCopy = false, uint32_t srcStep = 0x10000, bool forceClamp = false) {
    return doMake(located, first, dest, stride, count, allowNoCopy, srcStep, forceClamp);
  }
  // As make, each value written into 4 consecutive vertices.
  void make4(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
             uint32_t srcStep = 0x10000) {
    doMake4(located, first, dest, stride, count, srcStep);
  }
  // As make, each value written nbReplicate (at least 2) times.
  void makeN(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
             uint32_t nbReplicate, uint32_t srcStep = 0x10000) {
    doMakeN(located, first, dest, stride, count, nbReplicate, srcStep);
  }
  // What make, make4 and makeN run: the makers override these. The default arguments live on the
  // three calls above only, since a default is taken from the type a call is made through.
  virtual void* doMake(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
                       bool allowNoCopy, uint32_t srcStep, bool forceClamp) = 0;
  virtual void doMake4(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
                       uint32_t srcStep) = 0;
  virtual void doMakeN(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
                       uint32_t nbReplicate, uint32_t srcStep) = 0;
  // Bounds of every value the maker can produce.
  virtual T getMinValue() const { return T(); }
  virtual T getMaxValue() const { return T(); }
  // Input selection and clamping, for whoever configures a maker.
  virtual bool hasCustomInput() { return false; }
  virtual void setInput(const CPSAttribMakerInput& input) {}
  virtual CPSAttribMakerInput getInput() { return CPSAttribMakerInput(); }
  virtual bool isClampingSupported() const { return false; }
  virtual void setClamping(bool enable) {}
  virtual bool getClamping() const { return false; }
  // Per-element upkeep of makers with hasMemory set.
  virtual void deleteElement(uint32_t index) {}
  virtual void newElement(const CPSNewElementInfo& info) {}
  virtual void resize(uint32_t capacity, uint32_t size) {}
  // Colour makers: the byte order of vertex colours (0 or 1).
  virtual void setColorOrder(int32_t order) {}

  // How many times the value function runs through its range while the input
  // runs from 0 to 1.
  float cycleCount;
  // Set by the constructors of makers that keep one value per element; copied
  // by clone, never stored. Holders read it before forwarding newElement,
  // deleteElement and resize.
  bool hasMemory = false;
};

// The holder's side of the per-element upkeep: each call reaches the scheme
// only when there is one and it keeps per-element memory.
template <class M>
void makerNewElement(M* maker, const CPSNewElementInfo& info) {
  if (maker && maker->hasMemory) maker->newElement(info);
}
template <class M>
void makerDeleteElement(M* maker, uint32_t index) {
  if (maker && maker->hasMemory) maker->deleteElement(index);
}
template <class M>
void makerResize(M* maker, uint32_t capacity, uint32_t size) {
  if (maker && maker->hasMemory) maker->resize(capacity, size);
}

}  // namespace FXLIB
