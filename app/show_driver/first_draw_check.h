// Whether a texture's first draw in the show stalled it: the longer of its frame and the next
// (the device may finish the work then) against the frames before them, as the backend's
// first-drawn line gives them (driver3d/device_made_line.h). Plain C++, tested natively.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

#include "driver3d/device_made_line.h"

namespace ShowDriver {

// The limits of an ordinary frame, measured against the frames before a first draw.
struct TFirstDrawLimits {
  static constexpr int kMinFramesBefore = Driver3D::kFirstDrawnJudgedFramesBefore;  // fewer: not judged
  static constexpr double kMedianFactor = 4.0;   // a stall passes this many medians ...
  static constexpr double kMarginMs = 10.0;      // ... plus this margin
  static constexpr double kLongestFactor = 1.5;  // and this many times the longest frame before
};

// The stall's text ("2048 x 2048 ... took 28.0 ms against a median of 3.6 ms") when the line's
// first draw stalled its frame; "" when it did not, or when the line cannot be judged.
inline std::string firstDrawStall(const std::string& line) {
  Driver3D::TFirstDrawnTimes t;
  if (!Driver3D::parseFirstDrawnTimes(line, t) || t.framesBefore < TFirstDrawLimits::kMinFramesBefore) return "";
  const double stall = std::max(t.frameMs, t.nextMs);
  if (stall <= TFirstDrawLimits::kMedianFactor * t.medianMs + TFirstDrawLimits::kMarginMs ||
      stall <= TFirstDrawLimits::kLongestFactor * t.longestMs)
    return "";
  const size_t start = line.find(Driver3D::kDeviceObjectFirstDrawnLine);
  const size_t from =
      start == std::string::npos ? 0 : start + std::string(Driver3D::kDeviceObjectFirstDrawnLine).size();
  const std::string what = line.substr(from, line.rfind(" in a frame of ") - from);
  char text[200];
  std::snprintf(text, sizeof(text), " took %.1f ms against a median of %.1f ms and a longest of %.1f ms", stall,
                t.medianMs, t.longestMs);
  return what + text;
}

}  // namespace ShowDriver
