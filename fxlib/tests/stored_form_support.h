// Stored forms in the particle tests: systems written and read whole, object
// identifiers made comparable, and forms built by hand, byte by byte (little
// endian), for older and damaged forms.
#pragma once

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fxlib/particle_system.h"
#include "util/memory_stream.h"
#include "util/ref_counter.h"

namespace FXTest {

typedef std::vector<uint8_t> TBytes;

struct CBytes {
  TBytes b;
  CBytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  CBytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  CBytes& u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  CBytes& f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(v);
  }
  CBytes& str(const std::string& s) {
    u32(uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  CBytes& floats(std::initializer_list<float> fs) {
    for (float f : fs) f32(f);
    return *this;
  }
  // A bound object without owner, name or identifier.
  CBytes& bindable() { return u8(4).u64(0).u32(0).str("").u32(0); }
  // A target part without owner and targets.
  CBytes& targets() { return u8(1).u64(0).str("").u32(0); }
  // An empty float attribute array.
  CBytes& emptyFloats() { return u8(5).u32(1).u32(0); }
  // A force intensity: version byte 1, then the plain value.
  CBytes& intensity(float v) { return u8(1).u8(1).f32(v); }
};

inline TBytes writeSystem(FXLIB::CParticleSystem* system) {
  Util::CMemoryStream s(true);
  s.serialTypedPtr(system);
  TBytes out;
  s.swapBuffer(out);
  return out;
}

// The caller owns the system whatever happens; a failed read throws (the
// emptied root is released).
inline Util::CSmartPtr<FXLIB::CParticleSystem> readSystem(const TBytes& bytes) {
  Util::CMemoryStream s(false);
  TBytes copy = bytes;
  s.swapBuffer(copy);
  FXLIB::CParticleSystem* raw = nullptr;
  try {
    s.serialTypedPtr(raw);
  } catch (...) {
    Util::CSmartPtr<FXLIB::CParticleSystem> release(raw);
    throw;
  }
  return Util::CSmartPtr<FXLIB::CParticleSystem>(raw);
}

// Object identifiers are addresses: to compare two stored forms, each of the
// given identifiers is replaced by its order of appearance.
inline TBytes normaliseIds(TBytes bytes, const std::vector<uint64_t>& ids) {
  std::vector<uint64_t> seen;
  for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
    uint64_t v;
    std::memcpy(&v, &bytes[i], 8);
    if (v == 0 || std::find(ids.begin(), ids.end(), v) == ids.end()) continue;
    auto it = std::find(seen.begin(), seen.end(), v);
    const uint64_t number = uint64_t(it - seen.begin()) + 1;
    if (it == seen.end()) seen.push_back(v);
    std::memcpy(&bytes[i], &number, 8);
    i += 7;
  }
  return bytes;
}

}  // namespace FXTest
