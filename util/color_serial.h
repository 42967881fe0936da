// Colours in stored data: four bytes red, green, blue, alpha, whatever the
// order of the bytes in memory.
#pragma once

#include "util/color.h"
#include "util/stream.h"

namespace Util {

// Moves one colour in the stream's direction as the bytes R, G, B, A.
inline void serialColor(IMStream& stream, CRGBA& color) {
  uint8_t r = color.getR(), g = color.getG(), b = color.getB(), a = color.getA();
  stream.serial(r);
  stream.serial(g);
  stream.serial(b);
  stream.serial(a);
  if (stream.isReading()) color.set(r, g, b, a);
}

}  // namespace Util
