// One pixel of what the X server shows (the root window), read by a plain
// Xlib call: what reached the screen, where back-buffer readback only sees
// what the device drew. Kept free of X11 headers so Wine sources can use it.
#pragma once

#include <cstdint>

namespace ScreenGrab {

// The 0xRRGGBB pixel at (x, y) of the screen of $DISPLAY; false when it
// cannot be read.
bool screenPixel(int x, int y, uint32_t& rgb);

}  // namespace ScreenGrab
