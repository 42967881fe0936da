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

}  // namespace Util
