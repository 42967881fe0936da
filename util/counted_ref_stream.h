// Object references held by counting smart pointers on a stream: the
// reference is read or written like a raw one (IMStream::serialPtr), and
// whatever reading created belongs to the smart pointer, also when reading
// its data fails part way.
#pragma once

#include "util/ref_counter.h"
#include "util/stream.h"

namespace Util {

template <class T>
void serialCountedPtr(IMStream& stream, CSmartPtr<T>& pointer) {
  T* raw = pointer.get();
  try {
    stream.serialPtr(raw);
  } catch (...) {
    pointer = raw;
    throw;
  }
  pointer = raw;
}

// The same for a reference without class name to an object of one fixed
// type (IMStream::serialTypedPtr): body(stream, object) stores its data.
template <class T, class Body>
void serialCountedTypedPtr(IMStream& stream, CSmartPtr<T>& pointer, Body body) {
  T* raw = pointer.get();
  try {
    stream.serialTypedPtr(raw, body);
  } catch (...) {
    pointer = raw;
    throw;
  }
  pointer = raw;
}

template <class T>
void serialCountedTypedPtr(IMStream& stream, CSmartPtr<T>& pointer) {
  serialCountedTypedPtr(stream, pointer, [](IMStream& s, T& object) { object.serial(s); });
}

}  // namespace Util
