// Makers that own makers (memories hold a scheme, binary operations two
// arguments) form trees in stored effects. Reading one checks what the file
// claims: the owned maker must be of the owner's value type, an identifier
// must not name a maker already read in the stream (a shared or cyclic
// reference would give a maker two owners), and the tree is at most
// CPSMakerLimits::kMaxTreeDepth deep (each level of a plane-basis binary
// operation takes about 48 KB of stack while it evaluates).
#pragma once

#include <cstring>

#include "fxlib/attrib_maker.h"
#include "fxlib/maker_limits.h"
#include "fxlib/owned_ref.h"

namespace FXLIB {

// Counts the owning makers being read; throws std::runtime_error when a file
// nests them deeper than the limit. Writing counts nothing.
class CPSMakerReadDepth {
 public:
  explicit CPSMakerReadDepth(bool reading);
  ~CPSMakerReadDepth();
  CPSMakerReadDepth(const CPSMakerReadDepth&) = delete;
  CPSMakerReadDepth& operator=(const CPSMakerReadDepth&) = delete;

 private:
  bool m_counted;
};

// An owned maker reference: on reading, the maker held before is deleted and
// the stored one read with the checks above (a null reference gives null).
template <class T>
void serialOwnedMaker(Util::IMStream& stream, CPSAttribMaker<T>*& maker) {
  if (stream.isReading()) {
    delete maker;
    maker = nullptr;
  }
  serialOwnedPtr(stream, maker);
}

// The deep copy of an owned maker (null stays null).
template <class T>
CPSAttribMaker<T>* cloneMaker(const CPSAttribMaker<T>* maker) {
  return maker ? static_cast<CPSAttribMaker<T>*>(maker->clone()) : nullptr;
}

// Colours held in a colour order (see maker_color.h); other types have none.
template <class T>
struct CPSColorOrderOf {
  static T apply(const T& v, int32_t) { return v; }
};
template <>
struct CPSColorOrderOf<Util::CRGBA> {
  static Util::CRGBA apply(Util::CRGBA c, int32_t order) {
    if (order == 1) c.swapRedBlue();
    return c;
  }
};

// Writes each of count values of the array at values (srcStep 0x10000 reads
// from first on, any other step the 16.16 positions (first + k) x srcStep)
// repeat times at stride bytes.
template <class T>
void copyValues(const T* values, uint32_t first, uint8_t* out, uint32_t stride, uint32_t count, uint32_t repeat,
                uint32_t srcStep) {
  uint32_t pos = first * srcStep;
  for (uint32_t k = 0; k < count; ++k) {
    const T& v = srcStep == 0x10000 ? values[first + k] : values[pos >> 16];
    pos += srcStep;
    for (uint32_t r = 0; r < repeat; ++r, out += stride) std::memcpy(out, &v, sizeof(T));
  }
}

}  // namespace FXLIB
