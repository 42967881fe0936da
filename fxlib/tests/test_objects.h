// Small makers and bound objects for the tests: they record what they are
// told, keep per-element values the way real ones must, and have stored forms.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fxlib/attrib_maker.h"
#include "fxlib/bindable.h"
#include "fxlib/located.h"
#include "fxlib/owned_ref.h"
#include "fxlib/ps_attrib.h"
#include "util/class_registry.h"
#include "util/stream.h"

namespace FXTest {

using namespace FXLIB;

// A maker with a constant value (stored after the common record).
template <class T>
class CConstMaker : public CPSAttribMaker<T> {
 public:
  T value{};
  explicit CConstMaker(T v = T()) : value(v) {}
  // Defined only through the float and CRGBA specialisations below. Another value type needs its
  // own specialisation, or the link fails, and its own line in registerTestClasses.
  std::string getClassName() const override;
  void serial(Util::IMStream& stream) override {
    CPSAttribMaker<T>::serial(stream);
    CPSAttribValueIO<T>::serial(stream, &value, 1);
  }
  CPSAttribMakerBase* clone() const override { return new CConstMaker(*this); }
  T getValue(float) override { return value; }
  T getForNewElement(const CPSNewElementInfo&) override { return value; }
  T getForElement(const CPSLocated&, uint32_t) override { return value; }
  // Writes the value count times, stride bytes apart, leaving the bytes between untouched. There
  // is no array to point into, so the data always goes to dest, and first and the step make no
  // difference.
  void* doMake(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count, bool, uint32_t,
               bool) override {
    uint8_t* out = static_cast<uint8_t*>(dest);
    for (uint32_t k = 0; k < count; ++k) std::memcpy(out + k * stride, &value, sizeof(T));
    return dest;
  }
  void doMake4(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
               uint32_t srcStep) override {
    doMakeN(located, first, dest, stride, count, 4, srcStep);
  }
  void doMakeN(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count, uint32_t n,
               uint32_t srcStep) override {
    // The n copies for an element lie one after another, each stride bytes further on: 3 elements
    // with n = 4 give 12 writes.
    doMake(located, first, dest, stride, count * n, false, srcStep, false);
  }
  T getMinValue() const override { return value; }
  T getMaxValue() const override { return value; }
};
template <>
inline std::string CConstMaker<float>::getClassName() const {
  return "CTestFloatConst";
}
template <>
inline std::string CConstMaker<Util::CRGBA>::getClassName() const {
  return "CTestColorConst";
}

// A memory maker: remembers, per element, the emitting element's time (or -1
// for an element created without emitter), as the per-element memories do.
class CMemoryMaker : public CPSAttribMaker<float> {
 public:
  CPSAttrib<float> values;
  // CTestBindable forwards newElement, deleteElement and resize only to a maker with this flag
  // set; without it values would stay empty.
  CMemoryMaker() { hasMemory = true; }
  std::string getClassName() const override { return "CTestFloatMemory"; }
  CPSAttribMakerBase* clone() const override { return new CMemoryMaker(*this); }
  float getForNewElement(const CPSNewElementInfo& info) override { return info.emitterTime; }
  float getForElement(const CPSLocated&, uint32_t index) override { return values[index]; }
  void* doMake(const CPSLocated&, uint32_t first, void* dest, uint32_t stride, uint32_t count, bool allowNoCopy,
               uint32_t srcStep, bool) override {
    // A step of 0x10000 is exactly one element in 16.16 fixed point. If the caller's stride is
    // also that of a packed float array, the stored values are handed out directly and dest stays
    // unwritten, so callers must use the returned pointer.
    if (allowNoCopy && srcStep == 0x10000 && stride == sizeof(float)) return values.data() + first;
    uint8_t* out = static_cast<uint8_t*>(dest);
    for (uint32_t k = 0; k < count; ++k) {
      // The step scales first as well as k. With step 0x8000, position 5 reads element 2 (5 * 0.5,
      // rounded down). The product needs 64 bits: position 65536 with step 0x10000 already
      // overflows 32.
      const uint32_t src = uint32_t((uint64_t(first + k) * srcStep) >> 16);
      std::memcpy(out + k * stride, &values[src], sizeof(float));
    }
    return dest;
  }
  void doMake4(const CPSLocated& l, uint32_t first, void* dest, uint32_t stride, uint32_t count, uint32_t s) override {}
  void doMakeN(const CPSLocated& l, uint32_t first, void* dest, uint32_t stride, uint32_t count, uint32_t n,
               uint32_t s) override {}
  void newElement(const CPSNewElementInfo& info) override {
    values.insert(info.emitterLocated ? info.emitterTime : -1.0f);
  }
  void deleteElement(uint32_t index) override { values.remove(index); }
  void resize(uint32_t capacity, uint32_t size) override {
    values.setMaxSize(capacity);
    values.reserve(capacity);
    // Gives the array one entry per living element, so that getForElement can index it even if the
    // maker joined after elements were created.
    values.resize(size);
  }
};

// A bound object of a given kind that keeps one value per element (the index
// at which the element was created, so that tests can follow removals) and
// forwards element upkeep to its maker when the maker has memory.
class CTestBindable : public CPSLocatedBindable {
 public:
  uint32_t type = PSParticle;
  uint32_t priority = PSParticlePriority;
  std::vector<int32_t> born;  // per element: the index it was created at
  CPSAttribMaker<float>* maker = nullptr;
  // Not owned; null turns logging off.
  std::vector<std::string>* log = nullptr;
  uint32_t resized = 0;
  bool particles = true;

  CTestBindable() = default;
  CTestBindable(uint32_t t, uint32_t p) : type(t), priority(p) {}
  // The maker belongs to this object, so it must come from new and must not be shared with another
  // owner.
  ~CTestBindable() override { delete maker; }
  std::string getClassName() const override { return "CTestBindable"; }
  void serial(Util::IMStream& stream) override {
    stream.serialVersion(1);
    CPSLocatedBindable::serial(stream);
    stream.serial(type);
    stream.serial(priority);
    // A read replaces the maker, so the old one is freed first. Clearing the pointer matters if
    // serialOwnedPtr throws: the destructor would otherwise free the old maker a second time.
    if (stream.isReading()) {
      delete maker;
      maker = nullptr;
    }
    serialOwnedPtr(stream, maker);
  }
  uint32_t getType() const override { return type; }
  uint32_t getPriority() const override { return priority; }
  void step(uint32_t) override {}
  bool hasParticles() const override { return particles && getOwner() && getOwner()->getSize() > 0; }
  bool hasEmitters() const override { return type == PSEmitter; }
  void newElement(const CPSNewElementInfo& info) override {
    // The owner's size is the new element's index as long as the owner calls this before counting
    // the element: with 3 elements present, 3 is recorded.
    born.push_back(int32_t(getOwner()->getSize()));
    if (maker && maker->hasMemory) maker->newElement(info);
    if (log) log->push_back("new " + std::to_string(getOwner()->getSize()));
  }
  void deleteElement(uint32_t index) override {
    // The last entry fills the gap, so order is not kept: removing index 1 from {0, 1, 2, 3}
    // leaves {0, 3, 2}. The index must be below born's size.
    born[index] = born.back();
    born.pop_back();
    if (maker && maker->hasMemory) maker->deleteElement(index);
    if (log) log->push_back("delete " + std::to_string(index));
  }
  void deleteElement(uint32_t index, float timeSinceDeath) override {
    if (log) log->push_back("death " + std::to_string(index));
    // Runs the plain removal too, so a death logs two lines, "death i" and then "delete i".
    deleteElement(index);
  }
  void resize(uint32_t capacity) override {
    resized = capacity;
    // With a memory maker this object must already be bound, as the element count comes from the
    // owner.
    if (maker && maker->hasMemory) maker->resize(capacity, getOwner()->getSize());
  }
};

// A force-like object that targets other locateds.
class CTestTarget : public CPSTargetLocatedBindable {
 public:
  std::string getClassName() const override { return "CTestTarget"; }
  uint32_t getType() const override { return PSForce; }
  uint32_t getPriority() const override { return PSForcePriority; }
  bool contributesToBBox() const override { return false; }
  void step(uint32_t) override {}
  // No per-element data is kept here, so element upkeep has nothing to do.
  void newElement(const CPSNewElementInfo&) override {}
  void deleteElement(uint32_t) override {}
  void resize(uint32_t) override {}
};

// The tolerance is absolute, per component. From 128 upwards neighbouring floats lie more than
// 1e-5 apart, so there the values must be equal.
inline void expectNear(const Util::CVector& a, const Util::CVector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Must run before a stored form with these classes is read, since objects are created from the
// class name in the data. Each name here has to match what the class's getClassName returns.
inline void registerTestClasses() {
  Util::registerClass<CConstMaker<float>>("CTestFloatConst");
  Util::registerClass<CConstMaker<Util::CRGBA>>("CTestColorConst");
  Util::registerClass<CMemoryMaker>("CTestFloatMemory");
  Util::registerClass<CTestBindable>("CTestBindable");
  Util::registerClass<CTestTarget>("CTestTarget");
}

}  // namespace FXTest
