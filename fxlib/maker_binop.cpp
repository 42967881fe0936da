// Binary-operation makers: per-type arithmetic, chunked bulk evaluation,
// element upkeep and stored form.
#include "fxlib/maker_binop.h"

#include <algorithm>

namespace FXLIB {

// Evaluates makers that either pass one argument's values through or combine two arguments' values
// by a per-type rule. A single request fetches both operands and combines them once. A bulk
// request goes straight to the selected argument, or through one chunked loop that fetches operand
// arrays and writes each result as often as asked. Upkeep calls reach only arguments with memory,
// while the maker keeps its own count and capacity beside them. Either argument may be missing,
// and an evaluation that needs it yields the zero value.
CPlaneBasis composePlaneBases(const CPlaneBasis& a, const CPlaneBasis& b) {
  // The third axis is not normalised here, so it has unit length only if a.X and a.Y are
  // perpendicular unit vectors.
  const Util::CVector n = Util::CVector::cross(a.X, a.Y);
  // Weighs a.X, a.Y and n by v's components, summing in double and rounding to float once per
  // component. With a.X = (0, 1, 0) and a.Y = (-1, 0, 0), n is (0, 0, 1) and v = (1, 0, 0) becomes
  // (0, 1, 0).
  auto express = [&](const Util::CVector& v) {
    return Util::CVector(float(double(v.z) * n.x + double(v.y) * a.Y.x + double(v.x) * a.X.x),
                         float(double(v.z) * n.y + double(v.y) * a.Y.y + double(v.x) * a.X.y),
                         float(double(v.z) * n.z + double(v.y) * a.Y.z + double(v.x) * a.X.z));
  };
  return CPlaneBasis(express(b.X), express(b.Y));
}

namespace {

// Writes v repeat times from out on, stride bytes apart.
template <class T>
uint8_t* put(uint8_t* out, uint32_t stride, uint32_t repeat, const T& v) {
  // memcpy because out moves by an arbitrary byte stride and need not be aligned for T. The
  // returned pointer is where the next value starts: stride 16 and repeat 4 put it 64 bytes on.
  for (uint32_t r = 0; r < repeat; ++r, out += stride) std::memcpy(out, &v, sizeof(T));
  return out;
}

// The operators 2 to 4 element by element (scalars and plane bases).
template <class T, class Combine>
void runEach(const T* a, const T* b, uint32_t n, uint8_t* out, uint32_t stride, uint32_t repeat, Combine combine) {
  for (uint32_t i = 0; i < n; ++i) out = put(out, stride, repeat, combine(a[i], b[i]));
}

}  // namespace

// Scalars: float in single precision; int wrapping; unsigned modulo 2^32
// with the difference clamped at 0.
template <class T>
struct CPSScalarBinOp {
  static bool single(uint32_t op, const T& a, const T& b, T& out) {
    switch (op) {
      case modulate:
        out = mul(a, b);
        return true;
      case add:
        out = sum(a, b);
        return true;
      case subtract:
        out = diff(a, b);
        return true;
      default:
        // out keeps its old value here, so the caller has to initialise it.
        return false;
    }
  }
  static void run(uint32_t op, const T* a, const T* b, uint32_t n, uint8_t* out, uint32_t stride, uint32_t repeat) {
    if (op == modulate) runEach(a, b, n, out, stride, repeat, mul);
    if (op == add) runEach(a, b, n, out, stride, repeat, sum);
    if (op == subtract) runEach(a, b, n, out, stride, repeat, diff);
  }
  static void bounds(uint32_t op, T minA, T maxA, T minB, T maxB, T& lo, T& hi) {
    lo = hi = T();
    switch (op) {
      case modulate:
        if (std::is_same<T, uint32_t>::value) {
          lo = mul(minA, minB);
          hi = mul(maxA, maxB);
        } else {
          // A negative factor reverses the order, so any corner can be the extreme: [-2, 3] times
          // [-5, 4] gives 10, -8, -15 and 12, hence -15 to 12.
          const T p[4] = {mul(minA, minB), mul(minA, maxB), mul(maxA, minB), mul(maxA, maxB)};
          lo = *std::min_element(p, p + 4);
          hi = *std::max_element(p, p + 4);
        }
        break;
      case add:
        lo = sum(minA, minB);
        hi = sum(maxA, maxB);
        break;
      case subtract:
        // The least difference pairs the smallest a with the largest b: 5..8 minus 1..3 gives
        // 2..7.
        lo = diff(minA, maxB);
        hi = diff(maxA, minB);
        break;
      default:
        break;
    }
  }
  static T mul(T a, T b) {
    // Multiplied as unsigned because signed overflow is undefined in C++; 65536 x 65536 wraps to
    // 0. The sum and the signed difference take the same detour.
    if constexpr (std::is_integral<T>::value) return T(uint32_t(a) * uint32_t(b));
    return a * b;
  }
  static T sum(T a, T b) {
    if constexpr (std::is_integral<T>::value) return T(uint32_t(a) + uint32_t(b));
    return a + b;
  }
  static T diff(T a, T b) {
    // Tested before the general integer case, which would wrap: 3 - 5 gives 0 here, not
    // 4294967294.
    if constexpr (std::is_same<T, uint32_t>::value) return a >= b ? a - b : 0u;
    if constexpr (std::is_integral<T>::value) return T(uint32_t(a) - uint32_t(b));
    return a - b;
  }
};
template <>
struct CPSBinOpArith<float> : CPSScalarBinOp<float> {};
template <>
struct CPSBinOpArith<int32_t> : CPSScalarBinOp<int32_t> {};
template <>
struct CPSBinOpArith<uint32_t> : CPSScalarBinOp<uint32_t> {};

// Colours channel by channel, alpha included: the single product is
// ((a + 1) b) >> 8 (255 x 255 gives 255), the bulk one (a b) >> 8 (254);
// sums and differences saturate. No bounds (colours have no order).
template <>
struct CPSBinOpArith<Util::CRGBA> {
  static bool single(uint32_t op, const Util::CRGBA& a, const Util::CRGBA& b, Util::CRGBA& out) {
    switch (op) {
      case modulate:
        out.modulate(a, b);
        return true;
      case add:
        // One value, 4 bytes from source to source and from copy to copy, written once; run passes
        // its own count, stride and repeat in the same positions.
        Util::addRGBASaturated(&out, &a, &b, 1, 4, 4, 1);
        return true;
      case subtract:
        Util::subtractRGBASaturated(&out, &a, &b, 1, 4, 4, 1);
        return true;
      default:
        return false;
    }
  }
  static void run(uint32_t op, const Util::CRGBA* a, const Util::CRGBA* b, uint32_t n, uint8_t* out, uint32_t stride,
                  uint32_t repeat) {
    if (op == modulate) Util::modulateRGBA(out, a, b, n, 4, stride, repeat);
    if (op == add) Util::addRGBASaturated(out, a, b, n, 4, stride, repeat);
    if (op == subtract) Util::subtractRGBASaturated(out, a, b, n, 4, stride, repeat);
  }
  static void bounds(uint32_t, Util::CRGBA, Util::CRGBA, Util::CRGBA, Util::CRGBA, Util::CRGBA& lo, Util::CRGBA& hi) {
    lo = hi = Util::CRGBA();
  }
};

// Plane bases: the product composes, sum and difference give the zero basis.
template <>
struct CPSBinOpArith<CPlaneBasis> {
  static CPlaneBasis combine(uint32_t op, const CPlaneBasis& a, const CPlaneBasis& b) {
    return op == modulate ? composePlaneBases(a, b) : CPlaneBasis();
  }
  static bool single(uint32_t op, const CPlaneBasis& a, const CPlaneBasis& b, CPlaneBasis& out) {
    // combine treats everything but modulate as a sum or difference, so unknown operators have to
    // be turned away before it is called; run does the same.
    if (op != modulate && op != add && op != subtract) return false;
    out = combine(op, a, b);
    return true;
  }
  static void run(uint32_t op, const CPlaneBasis* a, const CPlaneBasis* b, uint32_t n, uint8_t* out, uint32_t stride,
                  uint32_t repeat) {
    if (op != modulate && op != add && op != subtract) return;
    runEach(a, b, n, out, stride, repeat,
            [op](const CPlaneBasis& x, const CPlaneBasis& y) { return combine(op, x, y); });
  }
  static void bounds(uint32_t, const CPlaneBasis&, const CPlaneBasis&, const CPlaneBasis&, const CPlaneBasis&,
                     CPlaneBasis& lo, CPlaneBasis& hi) {
    lo = hi = CPlaneBasis();
  }
};

// The argument an operator selects (null for the combining operators).
template <class T>
CPSAttribMaker<T>* selectedArg(uint32_t op, CPSAttribMaker<T>* first, CPSAttribMaker<T>* second) {
  // Null also results when the selected argument is missing. The bulk methods then fall through to
  // run, which writes zeros for a missing argument.
  return op == selectFirst ? first : op == selectSecond ? second : nullptr;
}

template <class T>
template <class Ask>
T CPSAttribMakerBinOp<T>::single(Ask ask) {
  if (operatorKind == selectFirst) return firstArg ? ask(firstArg) : T();
  if (operatorKind == selectSecond) return secondArg ? ask(secondArg) : T();
  if (!firstArg || !secondArg || operatorKind > subtract) return T();
  // Separate statements fix the order, second before first; as arguments of one call they could be
  // evaluated in either order. It matters when asking changes state that both arguments use.
  const T b = ask(secondArg);
  const T a = ask(firstArg);
  T out{};
  CPSBinOpArith<T>::single(operatorKind, a, b, out);
  return out;
}

template <class T>
T CPSAttribMakerBinOp<T>::getForNewElement(const CPSNewElementInfo& info) {
  return single([&](CPSAttribMaker<T>* m) { return m->getForNewElement(info); });
}

template <class T>
T CPSAttribMakerBinOp<T>::getForElement(const CPSLocated& located, uint32_t index) {
  return single([&](CPSAttribMaker<T>* m) { return m->getForElement(located, index); });
}

template <class T>
void CPSAttribMakerBinOp<T>::run(const CPSLocated& located, uint32_t first, uint8_t* out, uint32_t stride,
                                 uint32_t count, uint32_t repeat, uint32_t srcStep, bool forceClamp) {
  if (!firstArg || !secondArg) {  // a missing argument: zeros
    const T zero{};
    for (uint32_t k = 0; k < count; ++k) out = put(out, stride, repeat, zero);
    return;
  }
  // Both buffers live on the stack, so their size grows with the chunk length and sizeof(T).
  constexpr uint32_t kChunk = CPSMakerLimits::kBinOpChunk;
  alignas(T) uint8_t scratch1[kChunk * sizeof(T)];
  alignas(T) uint8_t scratch2[kChunk * sizeof(T)];
  // Relies on the enumerators' numbering: the two selecting operators lie below modulate and
  // unknown values above subtract.
  const bool known = operatorKind >= modulate && operatorKind <= subtract;
  for (uint32_t done = 0; done < count;) {
    // The last pass takes the remainder: with chunks of 64, a count of 150 runs as 64, 64 and 22.
    const uint32_t n = std::min(count - done, kChunk);
    // Read the operands through the returned pointer, not the scratch buffer, which may stay
    // unwritten when the argument hands out its own array. The stride is sizeof(T) because the
    // arithmetic indexes a[i] and b[i] as packed arrays. Here the first argument is asked before
    // the second, the reverse of single.
    const T* a =
        static_cast<const T*>(firstArg->make(located, first + done, scratch1, sizeof(T), n, true, srcStep, forceClamp));
    const T* b = static_cast<const T*>(
        secondArg->make(located, first + done, scratch2, sizeof(T), n, true, srcStep, forceClamp));
    if (known) CPSBinOpArith<T>::run(operatorKind, a, b, n, out, stride, repeat);
    // Widened to size_t before multiplying so that the byte offset is not computed in 32 bits.
    out += size_t(n) * repeat * stride;
    done += n;
  }
}

template <class T>
void* CPSAttribMakerBinOp<T>::doMake(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride,
                                     uint32_t count, bool allowNoCopy, uint32_t srcStep, bool forceClamp) {
  CPSAttribMaker<T>* selected = selectedArg(operatorKind, firstArg, secondArg);
  // allowNoCopy is passed on, so the result may be the argument's own array and dest may stay
  // unwritten; callers have to use the returned pointer. The combining path always returns dest.
  if (selected) return selected->make(located, first, dest, stride, count, allowNoCopy, srcStep, forceClamp);
  run(located, first, static_cast<uint8_t*>(dest), stride, count, 1, srcStep, forceClamp);
  return dest;
}

template <class T>
void CPSAttribMakerBinOp<T>::doMake4(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride,
                                     uint32_t count, uint32_t srcStep) {
  CPSAttribMaker<T>* selected = selectedArg(operatorKind, firstArg, secondArg);
  if (selected) return selected->make4(located, first, dest, stride, count, srcStep);
  // Each value is written four times in a row, stride bytes apart, so one element takes 4 x stride
  // bytes. This request carries no clamp flag, hence false.
  run(located, first, static_cast<uint8_t*>(dest), stride, count, 4, srcStep, false);
}

template <class T>
void CPSAttribMakerBinOp<T>::doMakeN(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride,
                                     uint32_t count, uint32_t nbReplicate, uint32_t srcStep) {
  CPSAttribMaker<T>* selected = selectedArg(operatorKind, firstArg, secondArg);
  if (selected) return selected->makeN(located, first, dest, stride, count, nbReplicate, srcStep);
  run(located, first, static_cast<uint8_t*>(dest), stride, count, nbReplicate, srcStep, false);
}

template <class T>
T CPSAttribMakerBinOp<T>::bound(bool upper) const {
  if (operatorKind <= selectSecond) {
    const CPSAttribMaker<T>* m = operatorKind == selectFirst ? firstArg : secondArg;
    return !m ? T() : upper ? m->getMaxValue() : m->getMinValue();
  }
  if (!firstArg || !secondArg) return T();
  // Left uninitialised, so each bounds function has to set both for every operator, unknown ones
  // included.
  T lo, hi;
  CPSBinOpArith<T>::bounds(operatorKind, firstArg->getMinValue(), firstArg->getMaxValue(), secondArg->getMinValue(),
                           secondArg->getMaxValue(), lo, hi);
  return upper ? hi : lo;
}

template <class T>
void CPSAttribMakerBinOp<T>::newElement(const CPSNewElementInfo& info) {
  for (CPSAttribMaker<T>* arg : {firstArg, secondArg})
    if (arg && arg->hasMemory) arg->newElement(info);
  // The count stops at the capacity, though the arguments have already been told of the element;
  // deleteElement likewise stops at 0.
  if (elementCount != elementCapacity) ++elementCount;
}

template <class T>
void CPSAttribMakerBinOp<T>::deleteElement(uint32_t index) {
  for (CPSAttribMaker<T>* arg : {firstArg, secondArg})
    if (arg && arg->hasMemory) arg->deleteElement(index);
  if (elementCount) --elementCount;
}

template <class T>
void CPSAttribMakerBinOp<T>::resize(uint32_t capacity, uint32_t size) {
  // The new size is taken over as the count, and arguments with memory get the same pair.
  elementCapacity = capacity;
  elementCount = size;
  for (CPSAttribMaker<T>* arg : {firstArg, secondArg})
    if (arg && arg->hasMemory) arg->resize(capacity, size);
}

template <class T>
void CPSAttribMakerBinOp<T>::serial(Util::IMStream& stream) {
  // Has to precede the writing of the arguments, since it switches their colours to the stored
  // order.
  setColorOrder(0);
  // A named local, so it lives until both arguments, which may be operator makers themselves, have
  // been read.
  CPSMakerReadDepth depth(stream.isReading());
  if (stream.isReading()) {
    // Both arguments go first: a read that fails part way leaves none of the old ones.
    delete firstArg;
    // Cleared at once because the destructor deletes both pointers; a read that throws later would
    // otherwise free the argument twice.
    firstArg = nullptr;
    delete secondArg;
    secondArg = nullptr;
  }
  stream.serialVersion(1);
  // The sequence of these calls is the stored layout, for reading and writing alike, so reordering
  // them breaks existing data.
  stream.serial(operatorKind);
  serialOwnedMaker(stream, firstArg);
  serialOwnedMaker(stream, secondArg);
  stream.serial(elementCount);
  stream.serial(elementCapacity);
}

// The header declares these extern, so the member code is emitted here. A new value type needs a
// CPSBinOpArith specialisation above, a line here and its extern counterpart.
template class CPSAttribMakerBinOp<float>;
template class CPSAttribMakerBinOp<int32_t>;
template class CPSAttribMakerBinOp<uint32_t>;
template class CPSAttribMakerBinOp<Util::CRGBA>;
template class CPSAttribMakerBinOp<CPlaneBasis>;

}  // namespace FXLIB
