// The two-way serialisation stream. A stream has a direction fixed when it is
// opened; its one transfer operation, serial(buffer, n), fills the buffer when
// the stream reads and emits it when it writes. So each storable class has a
// single serialise routine that both reads and writes its fields in a fixed
// order. On top of it: primitive values (little-endian, as the processor
// stores them), strings, version bytes, chunk tags, vectors of plain values and
// object references (written once in full, then referred to by identifier).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "util/class_registry.h"

namespace Util {

// Thrown by IMStream::serialVersion when a file is newer than the reader.
class EVersionException : public std::runtime_error {
 public:
  explicit EVersionException(const std::string& message) : std::runtime_error(message) {}
};

// A four-character chunk tag as a 32-bit value whose most significant byte is
// the first character: chunkTag("scne") is stored as the bytes e, n, c, s.
constexpr uint32_t chunkTag(const char (&name)[5]) {
  return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) | (uint32_t(uint8_t(name[2])) << 8) |
         uint32_t(uint8_t(name[3]));
}

// The name of a C++ type for messages (demangled where the compiler allows).
std::string typeName(const std::type_info& type);

// One entry of a stream's object-identifier map: the object recorded for an
// identifier. `object` is the address as the C++ type `type`; `streamable` is
// the same object's IStreamable part when it has one (null otherwise).
struct CStreamObject {
  void* object = nullptr;
  const std::type_info* type = nullptr;
  IStreamable* streamable = nullptr;

  template <class T>
  void set(T* p);
  // The object as a T; throws std::runtime_error when it is not a T.
  template <class T>
  T* get() const;
};

class IMStream {
 public:
  IMStream() = default;
  IMStream(const IMStream&) = delete;
  IMStream& operator=(const IMStream&) = delete;
  virtual ~IMStream() = default;

  // Moves n bytes between buffer and stream in the stream's direction.
  // Failures (end of data, full disk) throw std::runtime_error.
  virtual void serial(void* buffer, size_t n) = 0;
  // Current position in bytes (meaning per stream).
  virtual size_t getPos() { return 0; }
  // Bytes left to read; SIZE_MAX when writing or unknown. Used to reject
  // lengths in corrupt data before anything is allocated for them.
  virtual size_t getRemaining() { return SIZE_MAX; }

  bool isReading() const { return m_reading; }

  // One primitive value (integer, float, bool, enumeration): sizeof(T) bytes.
  // Stored data uses fixed-width types (int32_t, uint32_t, uint8_t, float).
  // A bool is one byte, 0 or 1; reading takes any non-zero byte as true.
  template <class T>
  std::enable_if_t<std::is_arithmetic<T>::value || std::is_enum<T>::value> serial(T& value) {
    if constexpr (std::is_same<T, bool>::value) {
      uint8_t byte = !m_reading && value ? 1 : 0;
      serial(&byte, 1);
      value = byte != 0;
    } else {
      serial(&value, sizeof(T));
    }
  }

  // One version byte. Writing stores maxVersion (0..255) and returns it;
  // reading returns the stored byte and throws EVersionException "Version in
  // file greater than max supported version" when it exceeds maxVersion.
  int serialVersion(int maxVersion);

  // A chunk tag: written as is; on reading, the stored tag is read into a
  // scratch value and not compared (tags only mark the layout).
  void serialTag(uint32_t tag);

  // u32 length, then the characters without terminator. A stored length
  // beyond the remaining bytes throws without allocating.
  void serialString(std::string& text);

  // u32 count, then the elements as one block of bytes (T trivially copyable).
  template <class T>
  void serialVector(std::vector<T>& values);

  // A u32 element count; on reading it is checked against the remaining bytes
  // for at least minBytesPerElement each, so a corrupt count cannot make the
  // caller allocate gigabytes.
  void serialCount(uint32_t& count, size_t minBytesPerElement = 1);

  // On reading, throws std::runtime_error when fewer than n bytes remain.
  void checkRemaining(uint64_t n);

  // Object reference to a polymorphic object of a registered class (T derives
  // from IStreamable): an 8-byte identifier, 0 for null. At its first
  // occurrence the class name and the object's own serial follow; later
  // occurrences are the identifier alone. Reading creates the object through
  // the class registry and records it before it reads its own data, so
  // references back to it resolve. The pointer receives the object before its
  // data is read: the holder owns whatever reading created, also when it
  // throws. A class that is not a T throws std::runtime_error.
  template <class T>
  void serialPtr(T*& p);
  // As serialPtr; id receives the identifier (0 for null). True when the
  // object's data followed the identifier (written in full, or created by
  // reading); false for null and for an identifier met before.
  template <class T>
  bool serialPtr(T*& p, uint64_t& id);

  // An identifier for an object whose data the caller stores itself: writing
  // stores p's identifier and records p under it; reading reads an
  // identifier and records p under it. False (nothing recorded) when the
  // identifier is already in use; an identifier of 0 records nothing.
  template <class T>
  bool serialObjectIdOf(T* p);

  // Object reference to an object of one fixed type, without class name:
  // the identifier, then at the first occurrence the object's data written by
  // body(stream, object) (by default object->serial(stream)). Reading creates
  // new objects with T's default constructor.
  template <class T>
  void serialTypedPtr(T*& p);
  template <class T, class Body>
  void serialTypedPtr(T*& p, Body body);

  // The stream's object-identifier map (kept for the stream's whole use).
  // findObjectById: the entry of id, or null. lookupObjectId: the entry of id,
  // inserted empty when missing (inserted tells which).
  const CStreamObject* findObjectById(uint64_t id) const;
  CStreamObject& lookupObjectId(uint64_t id, bool& inserted);
  void clearObjectIds() {
    m_objects.clear();
    m_writtenIds.clear();
  }

  // Writing: identifiers are the objects' addresses, or, with sequential ids
  // on, 1, 2, 3... in order of first occurrence, which makes the bytes of a
  // stored structure independent of where its objects live.
  void setSequentialIds(bool on) { m_sequentialIds = on; }
  // The identifier under which this stream writes p (0 for null).
  template <class T>
  uint64_t writtenIdOf(const T* p) {
    return p ? writtenId(objectId(p)) : 0;
  }

  // The identifier under which an object is written: its address (of the
  // complete object for polymorphic types), widened to 64 bits; 0 for null.
  template <class T>
  static uint64_t objectId(const T* p);

 protected:
  bool m_reading = false;

 private:
  // Reads or writes an identifier; true when the object's data follows (a
  // written object seen for the first time, or a read identifier not yet
  // known). Reading a known identifier stores its object in p.
  template <class T>
  bool serialObjectId(T*& p, uint64_t& id);

  uint64_t writtenId(uint64_t address);

  std::map<uint64_t, CStreamObject> m_objects;
  bool m_sequentialIds = false;
  std::map<uint64_t, uint64_t> m_writtenIds;  // address -> sequential id
};

// ---------------------------------------------------------------------------

namespace StreamDetail {
// Throws std::runtime_error: an object reference names an object of class
// storedName where the reading code expects a wanted.
[[noreturn]] void throwWrongType(const std::string& storedName, const std::type_info& wanted);
}  // namespace StreamDetail

template <class T>
void CStreamObject::set(T* p) {
  object = p;
  type = &typeid(T);
  if constexpr (std::is_base_of<IStreamable, T>::value) {
    streamable = p;
  } else if constexpr (std::is_polymorphic<T>::value) {
    streamable = dynamic_cast<IStreamable*>(p);
  } else {
    streamable = nullptr;
  }
}

template <class T>
T* CStreamObject::get() const {
  if (!object) return nullptr;
  if (*type == typeid(T)) return static_cast<T*>(object);
  if constexpr (std::is_polymorphic<T>::value) {
    if (streamable) {
      if (T* p = dynamic_cast<T*>(streamable)) return p;
    }
  }
  std::string name = streamable ? streamable->getClassName() : std::string();
  if (name.empty()) name = typeName(streamable ? typeid(*streamable) : *type);
  StreamDetail::throwWrongType(name, typeid(T));
}

template <class T>
uint64_t IMStream::objectId(const T* p) {
  if (!p) return 0;
  const void* address;
  if constexpr (std::is_polymorphic<T>::value) {
    address = dynamic_cast<const void*>(p);
  } else {
    address = p;
  }
  return uint64_t(int64_t(reinterpret_cast<intptr_t>(address)));
}

template <class T>
bool IMStream::serialObjectId(T*& p, uint64_t& id) {
  if (!m_reading) {
    id = writtenIdOf(p);
    serial(&id, sizeof(id));
    if (id == 0) return false;
    bool inserted;
    CStreamObject& entry = lookupObjectId(id, inserted);
    if (inserted) entry.set(p);
    return inserted;
  }
  id = 0;
  serial(&id, sizeof(id));
  if (id == 0) {
    p = nullptr;
    return false;
  }
  if (const CStreamObject* entry = findObjectById(id)) {
    p = entry->get<T>();
    return false;
  }
  return true;
}

template <class T>
void IMStream::serialPtr(T*& p) {
  uint64_t id;
  serialPtr(p, id);
}

template <class T>
bool IMStream::serialObjectIdOf(T* p) {
  uint64_t id = m_reading ? 0 : writtenIdOf(p);
  serial(&id, sizeof(id));
  if (id == 0) return true;
  bool inserted;
  CStreamObject& entry = lookupObjectId(id, inserted);
  if (inserted) entry.set(p);
  return inserted;
}

template <class T>
bool IMStream::serialPtr(T*& p, uint64_t& id) {
  static_assert(std::is_base_of<IStreamable, T>::value, "serialPtr needs a streamable class");
  if (!serialObjectId(p, id)) return false;
  if (!m_reading) {
    std::string className = p->getClassName();
    serialString(className);
    static_cast<IStreamable*>(p)->serial(*this);
    return true;
  }
  std::string className;
  serialString(className);
  IStreamable* created = createClassInstance(className);
  T* object = dynamic_cast<T*>(created);
  if (!object) {
    delete created;
    StreamDetail::throwWrongType(className, typeid(T));
  }
  bool inserted;
  lookupObjectId(id, inserted).set(object);
  p = object;
  static_cast<IStreamable*>(object)->serial(*this);
  return true;
}

template <class T, class Body>
void IMStream::serialTypedPtr(T*& p, Body body) {
  uint64_t id;
  if (!serialObjectId(p, id)) return;
  if (m_reading) {
    T* object = new T();
    bool inserted;
    lookupObjectId(id, inserted).set(object);
    p = object;
  }
  body(*this, *p);
}

template <class T>
void IMStream::serialTypedPtr(T*& p) {
  serialTypedPtr(p, [](IMStream& stream, T& object) { object.serial(stream); });
}

template <class T>
void IMStream::serialVector(std::vector<T>& values) {
  static_assert(std::is_trivially_copyable<T>::value, "serialVector moves plain values as bytes");
  uint32_t count = uint32_t(values.size());
  if (!m_reading && values.size() != count) throw std::length_error("vector too long for a stream");
  serialCount(count, sizeof(T));
  if (m_reading) values.resize(count);
  if (count) serial(values.data(), size_t(count) * sizeof(T));
}

}  // namespace Util
