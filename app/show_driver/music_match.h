// The music as played, found in a capture of the sound device (plain C++;
// the end-to-end driver reports the result). Both are raw 16-bit stereo
// frames: the reference a decode of the music, the capture what the device
// received.
//
// Every reference frame must follow in the capture, in order and within 1 of
// it. The device may run dry before the first play or between two buffers:
// silent capture frames that the reference does not have are skipped. The
// start is the first capture frame from which the reference's first
// kMusicMatch.headFrames follow; it is looked for only within
// kMusicMatch.startWindow frames of where the capture's first sound puts the
// reference's first sound (what comes before is silence the device played
// while it waited), so a mismatch costs as little as a match: the search
// tries at most 2 x startWindow + 1 starts, and each walk skips a silent
// stretch in one step, so it compares at most 2 x headFrames + 1 frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ShowDriver {

struct TMusicMatchLimits {
  size_t headFrames;   // frames that must follow from the start (0.1 s at 44.1 kHz)
  size_t startWindow;  // frames on either side of the expected start that are tried
};
inline constexpr TMusicMatchLimits kMusicMatch = {4410, 4410};

struct TMusicMatch {
  bool started = false;  // the reference's first frames were found
  size_t start = 0;      // the capture frame of the reference's first frame
  size_t found = 0;      // reference frames that follow in order from the start
};

// Samples interleaved left, right; an odd last sample is ignored.
TMusicMatch matchMusic(const std::vector<int16_t>& capture, const std::vector<int16_t>& reference);

}  // namespace ShowDriver
