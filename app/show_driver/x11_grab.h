// Screen grabs from the X server the show runs on (plain C++ over Xlib; the
// Winelib driver calls it without seeing X's headers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ShowDriver {

// A picture: width x height pixels 0x00RRGGBB, top row first.
struct TFrame {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A rectangle in screen pixels.
struct TRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The part of r on a screen of the given size (width and height 0 when none
// is): the X server refuses to read past the screen's edges.
TRect clipToScreen(const TRect& r, int screenWidth, int screenHeight);

// Reads the rectangle (x, y, width, height) of the root window of $DISPLAY
// into a frame of that size; the pixels past the screen's edges are black.
// False when no part of it is on the screen or the server refuses the read
// (an X error ends nothing here).
bool grabScreen(int x, int y, int width, int height, TFrame& out);

// Writes a 24-bit BMP; reads a BMP's size from its header.
bool saveBmp(const std::string& path, const TFrame& frame);
bool readBmpSize(const std::string& path, int& width, int& height);

// Creates the folder path and its missing parents.
bool makeFolders(const std::string& path);

// Sends this process's standard error (and so that of the programs it
// starts) to the file at path.
bool redirectStandardError(const std::string& path);

}  // namespace ShowDriver
