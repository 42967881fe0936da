// Whether a first draw in the show stalled it: the longer of its frame and the next (the device
// may finish the work then) against the frames before them, as the backend's first-drawn line
// gives them (driver3d/device_made_line.h); and, over a run and its rerun, which stalls fail the
// show: those of a draw that stalled both runs. Plain C++, tested natively.
#pragma once

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "driver3d/device_made_line.h"

namespace ShowDriver {

// The limits of an ordinary frame, measured against the frames before a first draw.
struct TFirstDrawLimits {
  static constexpr int kMinFramesBefore = Driver3D::kFirstDrawnJudgedFramesBefore;  // fewer: not judged
  static constexpr double kMedianFactor = 4.0;   // a stall passes this many medians ...
  static constexpr double kMarginMs = 10.0;      // ... plus this margin
  static constexpr double kLongestFactor = 1.5;  // and this many times the longest frame before
};

// A first draw that stalled a run: the draw as its line names it (a texture, or the programs
// and the kinds of image they sampled: the same words in every run of the show) and the
// stall's text ("texture 'big.tga' 2048 x 2048 took 28.0 ms against a median of 3.6 ms ...").
struct TFirstDrawStall {
  std::string draw;
  std::string text;
};

// The stall of a first-drawn line; none when its first draw did not stall its frame or the
// next, or when the line cannot be judged.
inline std::optional<TFirstDrawStall> judgeFirstDrawn(const std::string& line) {
  Driver3D::TFirstDrawnTimes t;
  if (!Driver3D::parseFirstDrawnTimes(line, t) || t.framesBefore < TFirstDrawLimits::kMinFramesBefore)
    return std::nullopt;
  const double stall = std::max(t.frameMs, t.nextMs);
  if (stall <= TFirstDrawLimits::kMedianFactor * t.medianMs + TFirstDrawLimits::kMarginMs ||
      stall <= TFirstDrawLimits::kLongestFactor * t.longestMs)
    return std::nullopt;
  const size_t start = line.find(Driver3D::kDeviceObjectFirstDrawnLine);
  const size_t from =
      start == std::string::npos ? 0 : start + std::string(Driver3D::kDeviceObjectFirstDrawnLine).size();
  TFirstDrawStall found;
  found.draw = line.substr(from, line.rfind(" in a frame of ") - from);
  char text[200];
  std::snprintf(text, sizeof(text), " took %.1f ms against a median of %.1f ms and a longest of %.1f ms", stall,
                t.medianMs, t.longestMs);
  found.text = found.draw + text;
  return found;
}

// The stall's text when the line's first draw stalled its frame; "" when it did not.
inline std::string firstDrawStall(const std::string& line) {
  const std::optional<TFirstDrawStall> stall = judgeFirstDrawn(line);
  return stall ? stall->text : std::string();
}

// A stall that a first draw causes comes back at that draw in every run, while a frame held up
// by other processes seldom falls on the same draw twice: of a rerun's stalls, those whose draw
// stalled the first run too fail the show, matched by the draw (frames differ between runs).
inline std::vector<TFirstDrawStall> stallsOfBothRuns(const std::vector<TFirstDrawStall>& first,
                                                     const std::vector<TFirstDrawStall>& second) {
  std::vector<TFirstDrawStall> both;
  for (const TFirstDrawStall& stall : second)
    if (std::any_of(first.begin(), first.end(), [&](const TFirstDrawStall& f) { return f.draw == stall.draw; }) &&
        std::none_of(both.begin(), both.end(), [&](const TFirstDrawStall& b) { return b.draw == stall.draw; }))
      both.push_back(stall);
  return both;
}

}  // namespace ShowDriver
