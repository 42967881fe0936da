// The evaluating operations of CPSAttribMakerT: single elements and the bulk
// loops. Included only by the makers' sources, which are compiled with
// -frounding-math -ffp-contract=off and instantiate their templates here.
//
// Bulk evaluation: the input kind and the source step choose a value source
// (random, constant, float array, vector norm, four depth shapes; the arrays
// read every element or step through them in 16.16), the cycle count, the
// clamping flag and whether the source can exceed 1 choose a regime once per
// call, and one loop per source, regime and writer runs with the functor
// inlined: no switch and no virtual call per element.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "fxlib/located.h"
#include "fxlib/maker_fpu.h"
#include "fxlib/maker_t.h"

namespace FXLIB {
namespace MakerLoop {

// --- iterators over a located's array
template <class V>
struct CContiguous {
  const V* p;
  const V& next() { return *p++; }
};
template <class V>
struct CStepped {
  const V* base;
  uint32_t pos;  // 16.16 position of the next output's element
  uint32_t step;
  const V& next() {
    const V& v = base[pos >> 16];
    pos += step;
    return v;
  }
};

// A single element's random input stays in double precision where the
// functor can take it (blends, exact colour blends, gradients); other
// functors receive it rounded to float as the bulk loops do.
template <class F, class = void>
struct CTakesDoubleInput : std::false_type {};
template <class F>
struct CTakesDoubleInput<F, std::void_t<decltype(std::declval<const F&>().atDouble(0.0))>> : std::true_type {};
template <class F>
auto randomValue(const F& functor) {
  if constexpr (CTakesDoubleInput<F>::value)
    return functor.atDouble(MakerFpu::randomInputDouble());
  else
    return functor(MakerFpu::randomInput());
}

// --- value sources: next() gives the input of the next output as a float
struct CRandomSource {
  float next() { return MakerFpu::randomInput(); }
};
struct CConstSource {
  float value;
  float next() { return value; }
};
template <class It>
struct CFloatSource {
  It it;
  float next() { return it.next(); }
};
// Lengths and depths are formed in double and rounded to float once.
template <class It>
struct CNormSource {
  It it;
  float next() {
    const Util::CVector& v = it.next();
    return float(std::sqrt(Util::CVector::dotDouble(v, v)));
  }
};
// Depth shapes of kinds 6 to 9 for d = position . axis + offset.
template <uint32_t Kind>
inline double shapeDepth(double d) {
  if (Kind == CPSAttribMakerInput::inputDistance) return std::min(std::fabs(d), 1.0);
  if (Kind == CPSAttribMakerInput::inputSquareDistance) return std::min(d * d, 1.0);
  if (Kind == CPSAttribMakerInput::inputFrontDistance) return d < 0.0 ? 1.0 : std::min(d, 1.0);
  return d < 0.0 ? 1.0 : std::min(d * d, 1.0);
}
template <uint32_t Kind, class It>
struct CDepthSource {
  It it;
  Util::CVector axis;
  double offset;
  float next() { return float(shapeDepth<Kind>(Util::CVector::dotDouble(it.next(), axis) + offset)); }
};

// --- writers: put(v) stores one element's value and moves on
struct CWrite1 {
  uint8_t* out;
  uint32_t stride;
  template <class T>
  void put(const T& v) {
    std::memcpy(out, &v, sizeof(T));
    out += stride;
  }
};
struct CWrite4 {
  uint8_t* out;
  uint32_t stride;
  template <class T>
  void put(const T& v) {
    for (int k = 0; k < 4; ++k, out += stride) std::memcpy(out, &v, sizeof(T));
  }
};
struct CWriteN {
  uint8_t* out;
  uint32_t stride;
  uint32_t n;
  template <class T>
  void put(const T& v) {
    for (uint32_t k = 0; k < n; ++k, out += stride) std::memcpy(out, &v, sizeof(T));
  }
};

enum TRegime { Plain, Clamp, Wrap };

template <TRegime R, bool Multiply, class F, class Source, class Writer>
void loop(const F& f, double c, Source source, Writer writer, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    float x = source.next();
    if (Multiply) x = float(double(x) * c);
    if (R == Clamp && x > 1.0f) x = 1.0f;
    if (R == Wrap) x = MakerFpu::fraction(x);
    writer.put(f(x));
  }
}

template <TRegime R, class F, class Source, class Writer>
void loopCycles(const F& f, float c, Source source, Writer writer, uint32_t count) {
  uint32_t bits;
  std::memcpy(&bits, &c, sizeof(bits));
  if (bits == 0x3F800000u)  // exactly 1.0: the product is left out
    loop<R, false>(f, c, source, writer, count);
  else
    loop<R, true>(f, c, source, writer, count);
}

// Plain when nothing can exceed 1 (a cycle count above 1, a source that may,
// a forced clamp); else clamp or wrap. A NaN cycle count takes plain.
template <class F, class Source, class Writer>
void runRegime(const F& f, float c, bool clamping, bool mayExceedOne, bool forceClamp, Source source, Writer writer,
               uint32_t count) {
  if (!(c > 1.0f) && !mayExceedOne && !forceClamp)
    loopCycles<Plain>(f, c, source, writer, count);
  else if (clamping || forceClamp)
    loopCycles<Clamp>(f, c, source, writer, count);
  else
    loopCycles<Wrap>(f, c, source, writer, count);
}

}  // namespace MakerLoop

template <class T, class F>
template <class Writer>
void CPSAttribMakerT<T, F>::run(const CPSLocated& located, uint32_t first, Writer writer, uint32_t count,
                                uint32_t srcStep, bool forceClamp) {
  using namespace MakerLoop;
  typedef CPSAttribMakerInput In;
  CPSRoundingGuard guard;
  const float c = this->cycleCount;
  const bool contiguous = srcStep == 0x10000;
  const uint32_t startPos = first * srcStep;  // 32-bit product, wraps
  // An array source over every element or stepped through the array.
  auto overArray = [&](auto* values, auto makeSource, bool mayExceedOne) {
    typedef std::remove_const_t<std::remove_pointer_t<decltype(values)>> V;
    if (contiguous)
      runRegime(functor, c, clamping, mayExceedOne, forceClamp, makeSource(CContiguous<V>{values + first}), writer,
                count);
    else
      runRegime(functor, c, clamping, mayExceedOne, forceClamp, makeSource(CStepped<V>{values, startPos, srcStep}),
                writer, count);
  };
  auto floats = [](auto it) { return CFloatSource<decltype(it)>{it}; };
  auto norms = [](auto it) { return CNormSource<decltype(it)>{it}; };
  Util::CVector axis;
  float offset = 0.0f;
  auto depth = [&](auto kindTag) {
    constexpr uint32_t kKind = decltype(kindTag)::value;
    overArray(
        located.getPos().data(),
        [&](auto it) {
          return CDepthSource<kKind, decltype(it)>{it, axis, double(offset)};
        },
        false);
  };
  const uint32_t kind = input.kind;
  if (kind >= In::inputDistance && kind <= In::inputSquareFrontDistance)
    located.getLODVect(axis, offset, located.getMatrixMode());
  switch (kind) {
    case In::inputAge:
      overArray(located.getTime().data(), floats, located.getLastForever());
      break;
    case In::inputPositionNorm:
      overArray(located.getPos().data(), norms, true);
      break;
    case In::inputInverseMass:
      overArray(located.getInvMass().data(), floats, true);
      break;
    case In::inputSpeedNorm:
      overArray(located.getSpeed().data(), norms, true);
      break;
    case In::inputRandom:
      runRegime(functor, c, clamping, true, forceClamp, CRandomSource{}, writer, count);
      break;
    case In::inputUserParam:
      runRegime(functor, c, clamping, false, forceClamp, CConstSource{located.getUserParam(input.userParamIndex)},
                writer, count);
      break;
    case In::inputDistance:
      depth(std::integral_constant<uint32_t, In::inputDistance>());
      break;
    case In::inputSquareDistance:
      depth(std::integral_constant<uint32_t, In::inputSquareDistance>());
      break;
    case In::inputFrontDistance:
      depth(std::integral_constant<uint32_t, In::inputFrontDistance>());
      break;
    case In::inputSquareFrontDistance:
      depth(std::integral_constant<uint32_t, In::inputSquareFrontDistance>());
      break;
    default:  // a kind only a damaged file can bring: nothing is written
      break;
  }
}

template <class T, class F>
void* CPSAttribMakerT<T, F>::doMake(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride,
                                    uint32_t count, bool, uint32_t srcStep, bool forceClamp) {
  run(located, first, MakerLoop::CWrite1{static_cast<uint8_t*>(dest), stride}, count, srcStep, forceClamp);
  return dest;
}

template <class T, class F>
void CPSAttribMakerT<T, F>::doMake4(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride,
                                    uint32_t count, uint32_t srcStep) {
  run(located, first, MakerLoop::CWrite4{static_cast<uint8_t*>(dest), stride}, count, srcStep, false);
}

template <class T, class F>
void CPSAttribMakerT<T, F>::doMakeN(const CPSLocated& located, uint32_t first, void* dest, uint32_t stride,
                                    uint32_t count, uint32_t nbReplicate, uint32_t srcStep) {
  run(located, first, MakerLoop::CWriteN{static_cast<uint8_t*>(dest), stride, nbReplicate}, count, srcStep, false);
}

template <class T, class F>
T CPSAttribMakerT<T, F>::getValue(float x) {
  CPSRoundingGuard guard;
  return functor(x);
}

template <class T, class F>
T CPSAttribMakerT<T, F>::reduced(float y) const {
  if (clamping) return y < 1.0f ? functor(y) : functor(1.0f);
  if (y == 1.0f) return functor(1.0f);
  return functor(MakerFpu::fraction(y));
}

template <class T, class F>
T CPSAttribMakerT<T, F>::getValueWithCycles(float x) {
  return reduced(float(double(x) * this->cycleCount));
}

template <class T, class F>
T CPSAttribMakerT<T, F>::fromDepth(uint32_t kind, double depth) {
  typedef CPSAttribMakerInput In;
  const float d = float(depth);
  const double c = this->cycleCount;
  float v;
  switch (kind) {
    case In::inputDistance:
      v = float(std::min(std::fabs(d), 1.0f) * c);
      break;
    case In::inputSquareDistance:  // the bound tests d, not d x d
      v = float((d > 1.0f ? 1.0f : float(double(d) * d)) * c);
      break;
    case In::inputFrontDistance:
      if (d < 0.0f) return functor(1.0f);
      v = float(std::min(d, 1.0f) * c);
      break;
    default:  // inputSquareFrontDistance
      if (d < 0.0f) return functor(1.0f);
      v = float((d > 1.0f ? 1.0f : float(double(d) * d)) * c);
      break;
  }
  return reduced(v);
}

namespace MakerLoop {
inline float norm(const Util::CVector& v) { return float(std::sqrt(Util::CVector::dotDouble(v, v))); }
// The depth of p in front of the viewer of located's system (0 without one).
inline double depthOf(const CPSLocated* located, const Util::CVector& p) {
  if (!located) return 0.0;
  Util::CVector axis;
  float offset = 0.0f;
  located->getLODVect(axis, offset, located->getMatrixMode());
  return Util::CVector::dotDouble(p, axis) + offset;
}
}  // namespace MakerLoop

template <class T, class F>
T CPSAttribMakerT<T, F>::getForElement(const CPSLocated& located, uint32_t index) {
  typedef CPSAttribMakerInput In;
  CPSRoundingGuard guard;
  switch (input.kind) {
    case In::inputAge:
      return getValueWithCycles(located.getTime()[index]);
    case In::inputPositionNorm:
      return getValueWithCycles(MakerLoop::norm(located.getPos()[index]));
    case In::inputInverseMass:
      return getValueWithCycles(located.getInvMass()[index]);
    case In::inputSpeedNorm:
      return getValueWithCycles(MakerLoop::norm(located.getSpeed()[index]));
    case In::inputRandom:
      return MakerLoop::randomValue(functor);
    case In::inputUserParam:
      return getValueWithCycles(located.getUserParam(input.userParamIndex));
    case In::inputDistance:
    case In::inputSquareDistance:
    case In::inputFrontDistance:
    case In::inputSquareFrontDistance:
      return fromDepth(input.kind, MakerLoop::depthOf(&located, located.getPos()[index]));
    default:
      return T();
  }
}

// The emitting element's inputs. Without an emitting located (which callers
// do not pass) the user parameter reads 0 and the depth is 0.
template <class T, class F>
T CPSAttribMakerT<T, F>::getForNewElement(const CPSNewElementInfo& info) {
  typedef CPSAttribMakerInput In;
  CPSRoundingGuard guard;
  switch (input.kind) {
    case In::inputAge:
      return getValueWithCycles(info.emitterTime);
    case In::inputPositionNorm:
      return getValueWithCycles(MakerLoop::norm(info.emitterPosition));
    case In::inputInverseMass:
      return getValueWithCycles(info.emitterInvMass);
    case In::inputSpeedNorm:
      return getValueWithCycles(MakerLoop::norm(info.emitterSpeed));
    case In::inputRandom:
      return MakerLoop::randomValue(functor);
    case In::inputUserParam:
      return getValueWithCycles(info.emitterLocated ? info.emitterLocated->getUserParam(input.userParamIndex) : 0.0f);
    case In::inputDistance:
    case In::inputSquareDistance:
    case In::inputFrontDistance:
    case In::inputSquareFrontDistance:
      return fromDepth(input.kind, MakerLoop::depthOf(info.emitterLocated, info.emitterPosition));
    default:
      return T();
  }
}

template <class T, class F>
void CPSAttribMakerT<T, F>::serial(Util::IMStream& stream) {
  const int version = stream.serialVersion(2);
  CPSAttribMaker<T>::serial(stream);
  functor.serial(stream);
  if (version >= 2)
    input.serial(stream);
  else if (version == 1)
    stream.serial(input.kind);
  stream.serial(clamping);
}

}  // namespace FXLIB
