// The end-to-end driver's music check on a capture shaped like the device's: a second of
// silence before the music, ten seconds of tones with the device running dry twice, and a
// second of silence after; checked against its own music (a match) and against other music (a
// mismatch), in ms per check.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/show_driver/music_match.h"
#include "bench/bench_timing.h"

namespace {

constexpr size_t kRate = 44100;
using Samples = std::vector<int16_t>;

// Tones of a quarter second each, the pitches in turn, after 500 frames of (near) silence.
Samples music(const std::vector<double>& pitches, size_t frames) {
  Samples s(2 * frames, 0);
  for (size_t f = 500; f < frames; ++f) {
    const double t = double(f) / kRate, pitch = pitches[(f / (kRate / 4)) % pitches.size()];
    s[2 * f] = int16_t(std::lround(8000 * std::sin(2 * M_PI * pitch * t)));
    s[2 * f + 1] = int16_t(std::lround(6000 * std::sin(2 * M_PI * pitch * 1.5 * t)));
  }
  return s;
}

void append(Samples& to, const Samples& from, size_t first, size_t last) {
  to.insert(to.end(), from.begin() + 2 * first, from.begin() + 2 * last);
}

}  // namespace

int main() {
  const size_t frames = 10 * kRate;
  const Samples played = music({440, 523.25, 659.25, 392, 587.33}, frames);
  const Samples other = music({300, 350, 410, 470}, frames);
  Samples capture(2 * kRate, 0);
  append(capture, played, 0, frames / 3);
  capture.resize(capture.size() + kRate / 5, 0);  // the device ran dry
  append(capture, played, frames / 3, 2 * frames / 3);
  capture.resize(capture.size() + kRate / 5, 0);
  append(capture, played, 2 * frames / 3, frames);
  capture.resize(capture.size() + 2 * kRate, 0);

  ShowDriver::TMusicMatch match, mismatch;
  const Bench::TPair t = Bench::alternate(
      5, [&] { match = ShowDriver::matchMusic(capture, played); },
      [&] { mismatch = ShowDriver::matchMusic(capture, other); });
  std::printf("match: started %d, %zu of %zu frames; mismatch: started %d\n", match.started, match.found, frames,
              mismatch.started);
  Bench::report("music_match", t.a * 1e3, "ms");
  Bench::report("music_mismatch", t.b * 1e3, "ms");
  return 0;
}
