// Animated slots: the values an animated object exposes for tracks to write.
// A slot knows the type of its value by code, so whoever binds a track to a
// slot can refuse a track of another type.
#pragma once

#include "util/quat.h"
#include "util/vector.h"

namespace Anim {

// Value type codes of tracks and slots.
enum TValueType : int { ValueFloat = 1, ValueVector = 2, ValueQuat = 3 };

template <class T>
struct TValueTypeOf;
template <>
struct TValueTypeOf<float> {
  static constexpr int code = ValueFloat;
};
template <>
struct TValueTypeOf<Util::CVector> {
  static constexpr int code = ValueVector;
};
template <>
struct TValueTypeOf<Util::CQuat> {
  static constexpr int code = ValueQuat;
};

class CAnimed {
 public:
  virtual int getValueType() const = 0;
  virtual ~CAnimed() = default;
};

template <class T>
class CAnimedT : public CAnimed {
 public:
  CAnimedT() = default;
  explicit CAnimedT(const T& v) : value(v) {}
  int getValueType() const override { return TValueTypeOf<T>::code; }

  T value{};
};

class CAnimedFloat final : public CAnimedT<float> {
 public:
  using CAnimedT::CAnimedT;
};
class CAnimedVector final : public CAnimedT<Util::CVector> {
 public:
  using CAnimedT::CAnimedT;
};
class CAnimedQuat final : public CAnimedT<Util::CQuat> {
 public:
  using CAnimedT::CAnimedT;
};

}  // namespace Anim
