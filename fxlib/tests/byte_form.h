// Builds the stored forms of particle objects by hand, byte by byte (little
// endian), for the tests of older and damaged forms.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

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

}  // namespace FXTest
