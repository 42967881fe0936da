// Owning references to attribute makers in stored effects. A maker has
// exactly one holder and is never referred to from anywhere else, so its
// identifier occurs once in a stream: a second reference to it would give it
// two holders that both delete it.
#pragma once

#include <stdexcept>
#include <string>
#include <typeinfo>

#include "util/class_registry.h"
#include "util/stream.h"

namespace FXLIB {

// Written as IMStream::serialPtr writes. Reading refuses (std::runtime_error)
// an identifier the stream knows already; otherwise it creates the object by
// class name and hands it to p before the object reads its own data, so p owns
// it also when that reading throws. The holder deletes what p held before.
template <class T>
void serialOwnedPtr(Util::IMStream& stream, T*& p) {
  if (!stream.isReading()) {
    stream.serialPtr(p);
    return;
  }
  uint64_t id = 0;
  stream.serial(&id, sizeof(id));
  p = nullptr;
  if (id == 0) return;
  if (stream.findObjectById(id)) throw std::runtime_error("Owned object referenced twice in a stream");
  std::string className;
  stream.serialString(className);
  Util::IStreamable* created = Util::createClassInstance(className);
  T* object = dynamic_cast<T*>(created);
  if (!object) {
    delete created;
    Util::StreamDetail::throwWrongType(className, typeid(T));
  }
  bool inserted;
  stream.lookupObjectId(id, inserted).set(object);
  p = object;
  static_cast<Util::IStreamable*>(object)->serial(stream);
}

// A scheme or, without one, a plain value, behind a presence byte that is
// schemeByte when the scheme follows (as an owned reference) and the other
// value when the plain value follows. Reading deletes the old scheme first.
template <class M, class V>
void serialSchemeOrValue(Util::IMStream& stream, M*& scheme, V& value, bool schemeByte = true) {
  bool flag = (scheme != nullptr) == schemeByte;
  stream.serial(flag);
  if (stream.isReading()) {
    delete scheme;
    scheme = nullptr;
  }
  if (flag == schemeByte)
    serialOwnedPtr(stream, scheme);
  else
    stream.serial(value);
}

}  // namespace FXLIB
