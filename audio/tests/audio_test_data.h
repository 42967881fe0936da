// The test MP3s (made by make_test_mp3s.sh) and helpers shared by the audio tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/bass.h"

namespace AudioTest {

using Samples = std::vector<int16_t>;

inline Samples readRaw(const std::string& path) {
  Samples out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    int16_t block[4096];
    size_t n;
    while ((n = std::fread(block, sizeof(int16_t), 4096, f)) > 0) out.insert(out.end(), block, block + n);
    std::fclose(f);
  }
  return out;
}

// Every sample of a decoding stream.
inline Samples decodeAll(HSTREAM stream) {
  Samples out;
  int16_t block[8192];
  for (;;) {
    DWORD got = BASS_ChannelGetData(stream, block, sizeof(block));
    if (got == ~DWORD(0) || got == 0) break;
    out.insert(out.end(), block, block + got / sizeof(int16_t));
  }
  return out;
}

// How well b matches a when b's frame i is compared with a's frame i + shift.
struct Alignment {
  long shift = 0;
  int maxDiff = 1 << 30;
  size_t overlap = 0;  // frames compared
};

// The shift (in frames, within center +- range) where b matches a best.
inline Alignment align(const Samples& a, const Samples& b, int channels, long center, long range) {
  Alignment best;
  const long fa = static_cast<long>(a.size()) / channels, fb = static_cast<long>(b.size()) / channels;
  for (long shift = center - range; shift <= center + range; ++shift) {
    const long from = std::max(0L, -shift), to = std::min(fb, fa - shift);
    if (to - from < 1000) continue;
    int worst = 0;
    for (long i = from; i < to && worst < best.maxDiff; ++i)
      for (int c = 0; c < channels; ++c)
        worst = std::max(worst, std::abs(a[(i + shift) * channels + c] - b[i * channels + c]));
    if (worst < best.maxDiff) best = {shift, worst, static_cast<size_t>(to - from)};
  }
  return best;
}

}  // namespace AudioTest
