// Binary-operation makers: two owned argument makers of one value type
// combined by an operator (first, second, product, sum, difference). Single
// values ask the second argument, then the first; bulk values ask both for
// chunks of at most CPSMakerLimits::kBinOpChunk values into stack buffers
// (with the no-copy flag, so memories hand out their own arrays) and combine
// them, so a call allocates nothing. One template for every value type; the
// arithmetic is the type's (CPSBinOpArith).
#pragma once

#include <memory>

#include "fxlib/maker_tree.h"
#include "fxlib/plane_basis.h"

namespace FXLIB {

enum BinaryOperator : uint32_t {
  selectFirst = 0,
  selectSecond = 1,
  modulate = 2,  // product
  add = 3,       // sum
  subtract = 4,  // difference, first minus second
};

// b's axes expressed in the frame of a (X, Y, X x Y); an identity a gives b.
CPlaneBasis composePlaneBases(const CPlaneBasis& a, const CPlaneBasis& b);

// Per-type arithmetic of the operators 2 to 4: single(op, a, b, out) gives
// false for an unknown operator; run(op, a, b, n, out, stride, repeat) writes
// each of n results repeat times at stride bytes (nothing for an unknown
// operator); bounds(op, ...) the least and greatest result.
template <class T>
struct CPSBinOpArith;

template <class T>
class CPSAttribMakerBinOp : public CPSAttribMaker<T> {
 public:
  CPSAttribMakerBinOp() { this->hasMemory = true; }
  // A deep copy: both arguments cloned (missing ones stay missing).
  CPSAttribMakerBinOp(const CPSAttribMakerBinOp& other)
      : CPSAttribMaker<T>(other),
        operatorKind(other.operatorKind),
        elementCount(other.elementCount),
        elementCapacity(other.elementCapacity) {
    // The first argument's clone is freed when the second's fails.
    std::unique_ptr<CPSAttribMaker<T>> first(cloneMaker(other.firstArg));
    secondArg = cloneMaker(other.secondArg);
    firstArg = first.release();
  }
  CPSAttribMakerBinOp& operator=(const CPSAttribMakerBinOp&) = delete;
  ~CPSAttribMakerBinOp() override {
    delete firstArg;
    delete secondArg;
  }

  // Version 1: version byte, operator (u32), both arguments (object
  // references), element count, capacity; no common record. Colours are
  // stored in order 0.
  void serial(Util::IMStream& stream) override;

  T getForNewElement(const CPSNewElementInfo& info) override;
  T getForElement(const CPSLocated& located, uint32_t index) override;
  void* doMake(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count, bool allowNoCopy,
               uint32_t srcStep, bool forceClamp) override;
  void doMake4(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
               uint32_t srcStep) override;
  void doMakeN(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride, uint32_t count,
               uint32_t nbReplicate, uint32_t srcStep) override;
  // Bounds from the arguments' bounds (scalars; other types have none).
  T getMinValue() const override { return bound(false); }
  T getMaxValue() const override { return bound(true); }

  // Passed on to the arguments that have memory, first then second.
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity, uint32_t size) override;
  // Passed on to both arguments (colour makers act on it).
  void setColorOrder(int32_t order) override {
    if (firstArg) firstArg->setColorOrder(order);
    if (secondArg) secondArg->setColorOrder(order);
  }

  // Takes ownership of the argument (0 first, 1 second); the previous one is deleted.
  void setArg(uint32_t which, CPSAttribMaker<T>* arg) {
    CPSAttribMaker<T>*& slot = which == 0 ? firstArg : secondArg;
    if (slot == arg) return;
    delete slot;
    slot = arg;
  }
  CPSAttribMaker<T>* getArg(uint32_t which) const { return which == 0 ? firstArg : secondArg; }

  uint32_t operatorKind = selectFirst;
  CPSAttribMaker<T>* firstArg = nullptr;
  CPSAttribMaker<T>* secondArg = nullptr;
  uint32_t elementCount = 0;
  uint32_t elementCapacity = 0;

 private:
  // One value: the selected argument's, or both combined (second asked
  // first); a missing argument or an unknown operator gives the zero of T.
  template <class Ask>
  T single(Ask ask);
  T bound(bool upper) const;
  // The bulk operations: repeat copies of each value.
  void run(const CPSLocated& located, uint32_t first, uint8_t* out, uint32_t stride, uint32_t count, uint32_t repeat,
           uint32_t srcStep, bool forceClamp);
};

extern template class CPSAttribMakerBinOp<float>;
extern template class CPSAttribMakerBinOp<int32_t>;
extern template class CPSAttribMakerBinOp<uint32_t>;
extern template class CPSAttribMakerBinOp<Util::CRGBA>;
extern template class CPSAttribMakerBinOp<CPlaneBasis>;

#define FXLIB_BINOP_CLASS(Name, T)                                         \
  class Name : public CPSAttribMakerBinOp<T> {                             \
   public:                                                                 \
    std::string getClassName() const override { return #Name; }            \
    CPSAttribMakerBase* clone() const override { return new Name(*this); } \
  };
FXLIB_BINOP_CLASS(CPSIntBinOp, int32_t)
FXLIB_BINOP_CLASS(CPSUIntBinOp, uint32_t)
FXLIB_BINOP_CLASS(CPSFloatBinOp, float)
FXLIB_BINOP_CLASS(CPSColorBinOp, Util::CRGBA)
FXLIB_BINOP_CLASS(CPSPlaneBasisBinOp, CPlaneBasis)
#undef FXLIB_BINOP_CLASS

}  // namespace FXLIB
