// The per-element attribute array of a located object: values lie contiguously
// in element order, and a maximum size (the located's capacity) bounds how many
// insert accepts. Removal moves the last value into the hole, so every array of
// a located stays aligned when each removes the same index.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "util/color.h"
#include "util/color_serial.h"
#include "util/stream.h"

namespace FXLIB {

// Colours move as the bytes red, green, blue, alpha.
using Util::serialColor;

// How the values of an attribute array travel in a stream. By default a value
// is stored exactly as it lies in memory (floats and 32-bit integers as 4
// little-endian bytes, a vector as x, y, z, a plane basis as X then Y), so a
// run of values moves as one block.
template <class T>
struct CPSAttribValueIO {
  static_assert(std::is_trivially_copyable<T>::value, "attribute values move as bytes");
  static constexpr size_t kStoredSize = sizeof(T);
  static void serial(Util::IMStream& stream, T* values, size_t count) {
    if (count) stream.serial(values, count * sizeof(T));
  }
};

// Colours are stored as red, green, blue, alpha bytes.
template <>
struct CPSAttribValueIO<Util::CRGBA> {
  static constexpr size_t kStoredSize = 4;
  static void serial(Util::IMStream& stream, Util::CRGBA* values, size_t count) {
    for (size_t i = 0; i < count; ++i) serialColor(stream, values[i]);
  }
};

template <class T>
class CPSAttrib {
 public:
  typedef T value_type;
  typedef typename std::vector<T>::iterator iterator;
  typedef typename std::vector<T>::const_iterator const_iterator;

  // Appends value and returns its index; returns -1 and stores nothing when
  // the size equals the maximum size and is at least 2 (so a maximum size of
  // 0 or 1 never refuses).
  int32_t insert(const T& value) {
    const size_t n = m_values.size();
    if (n == m_maxSize && n > 1) return -1;
    m_values.push_back(value);
    return int32_t(n);
  }
  // Copies the last value into index (unless index is the last) and shrinks
  // by one. index must be below the size.
  void remove(uint32_t index) {
    if (index + 1 != m_values.size()) m_values[index] = m_values.back();
    m_values.pop_back();
  }

  // Grows the storage to room for at least n values; never shrinks it.
  void reserve(uint32_t n) { m_values.reserve(n); }
  // n values; new ones are value-initialised.
  void resize(uint32_t n) { m_values.resize(n); }
  // n values, appended ones equal to fill, and maximum size maxSize.
  void fit(uint32_t n, uint32_t maxSize, const T& fill) {
    m_values.resize(n, fill);
    m_maxSize = maxSize;
  }
  void clear() { m_values.clear(); }
  // Releases the storage of the values (size 0, no room kept).
  void release() { std::vector<T>().swap(m_values); }
  void swap(CPSAttrib& other) {
    m_values.swap(other.m_values);
    std::swap(m_maxSize, other.m_maxSize);
  }

  void setMaxSize(uint32_t n) { m_maxSize = n; }
  uint32_t getMaxSize() const { return m_maxSize; }
  uint32_t getSize() const { return uint32_t(m_values.size()); }
  uint32_t size() const { return uint32_t(m_values.size()); }
  bool empty() const { return m_values.empty(); }
  size_t capacity() const { return m_values.capacity(); }

  T& operator[](uint32_t i) { return m_values[i]; }
  const T& operator[](uint32_t i) const { return m_values[i]; }
  T* data() { return m_values.data(); }
  const T* data() const { return m_values.data(); }
  iterator begin() { return m_values.begin(); }
  iterator end() { return m_values.end(); }
  const_iterator begin() const { return m_values.begin(); }
  const_iterator end() const { return m_values.end(); }

  // Version 5: version byte, maximum size (u32), size (u32), the values.
  // Reading also takes version 1 (an ignored u32, maximum size, count, count
  // values appended to the contents), version 3 (maximum size, count, a stored
  // capacity c), version 4 (maximum size, count, c = the maximum size): there
  // the first min (count, c) values are kept and the others read and dropped;
  // versions 0 and 2 hold nothing more. Versions 3 to 5 replace the contents.
  // Counts are checked against the bytes that remain before anything is
  // allocated, and the room reserved for the maximum size is at most what the
  // remaining bytes could fill plus kReadReserveSlack bytes (a corrupt maximum
  // size cannot reserve gigabytes; the array still grows on demand).
  void serial(Util::IMStream& stream);

 private:
  typedef CPSAttribValueIO<T> IO;

  static constexpr size_t kReadReserveSlack = 64 * 1024;

  void reserveForReading(Util::IMStream& stream) {
    const size_t remaining = std::min<size_t>(stream.getRemaining(), SIZE_MAX / 2);
    const size_t fillable = remaining / IO::kStoredSize + kReadReserveSlack / sizeof(T) + m_values.size();
    m_values.reserve(size_t(std::min<uint64_t>(m_maxSize, fillable)));
  }
  // Reads count values and appends the first keep of them.
  void readValues(Util::IMStream& stream, uint32_t count, uint32_t keep);

  std::vector<T> m_values;
  uint32_t m_maxSize = 1;
};

template <class T>
void CPSAttrib<T>::readValues(Util::IMStream& stream, uint32_t count, uint32_t keep) {
  keep = std::min(keep, count);
  const size_t start = m_values.size();
  m_values.resize(start + keep);
  IO::serial(stream, m_values.data() + start, keep);
  T scratch[64];
  for (uint32_t left = count - keep; left;) {
    const uint32_t n = std::min<uint32_t>(left, 64);
    IO::serial(stream, scratch, n);
    left -= n;
  }
}

template <class T>
void CPSAttrib<T>::serial(Util::IMStream& stream) {
  const int version = stream.serialVersion(5);
  if (!stream.isReading()) {
    uint32_t size = getSize();
    stream.serial(m_maxSize);
    stream.serial(size);
    IO::serial(stream, m_values.data(), size);
    return;
  }
  uint32_t count = 0;
  switch (version) {
    case 1: {
      uint32_t ignored;
      stream.serial(ignored);
      stream.serial(m_maxSize);
      reserveForReading(stream);
      stream.serialCount(count, IO::kStoredSize);
      readValues(stream, count, count);
      return;
    }
    case 3:
    case 4: {
      stream.serial(m_maxSize);
      reserveForReading(stream);
      stream.serialCount(count, IO::kStoredSize);
      uint32_t stored = m_maxSize;
      if (version == 3) stream.serial(stored);
      m_values.clear();
      readValues(stream, count, stored);
      return;
    }
    case 5:
      stream.serial(m_maxSize);
      reserveForReading(stream);
      stream.serialCount(count, IO::kStoredSize);
      m_values.clear();
      readValues(stream, count, count);
      return;
    default:  // 0 and 2: nothing follows
      return;
  }
}

}  // namespace FXLIB
