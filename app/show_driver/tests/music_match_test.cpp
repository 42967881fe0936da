// The driver's music check on made-up music: a capture that holds the
// reference (after silence, with the device running dry between buffers,
// within 1 of it) is found whole; a capture of other music, of silence, or
// of the music cut short is not, and one that departs is found up to there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/show_driver/music_match.h"

namespace {

using ShowDriver::matchMusic;
using ShowDriver::TMusicMatch;
using Samples = std::vector<int16_t>;

constexpr size_t kRate = 44100;

// Music as a decoder gives it: 300 silent frames, 200 frames within 1 of
// silence, then one tone a quarter second (left and right at their own
// pitch), frequencies from the list in turn.
Samples music(const std::vector<double>& pitches, size_t frames) {
  Samples s;
  for (size_t f = 0; f < frames; ++f) {
    int16_t l = 0, r = 0;
    if (f >= 300 && f < 500) {
      l = int16_t(f % 3) - 1;
      r = int16_t(f % 2);
    } else if (f >= 500) {
      const double t = double(f) / kRate, pitch = pitches[(f / (kRate / 4)) % pitches.size()];
      l = int16_t(std::lround(8000 * std::sin(2 * M_PI * pitch * t)));
      r = int16_t(std::lround(6000 * std::sin(2 * M_PI * pitch * 1.5 * t)));
    }
    s.push_back(l);
    s.push_back(r);
  }
  return s;
}

Samples silence(size_t frames) { return Samples(2 * frames, 0); }

Samples part(const Samples& s, size_t from, size_t to) { return Samples(s.begin() + 2 * from, s.begin() + 2 * to); }

Samples join(std::initializer_list<Samples> parts) {
  Samples all;
  for (const Samples& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Every sample moved by 1, up and down in turn (a decoder's rounding).
Samples within1(Samples s) {
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(std::clamp(s[i] + (i % 2 ? 1 : -1), -32768, 32767));
  return s;
}

TEST(MusicMatch, FindsTheMusicAsPlayedAndWhereItDeparts) {
  const size_t frames = kRate;  // one second
  const Samples reference = music({440, 523.25, 659.25, 392}, frames);
  const Samples other = music({300, 350, 410, 470}, frames);
  struct TCase {
    const char* what;
    Samples capture;
    TMusicMatch want;
  };
  const TCase cases[] = {
      {"after silence", join({silence(20000), reference, silence(3000)}), {true, 20000, frames}},
      {"from the capture's first frame", reference, {true, 0, frames}},
      {"the device ran dry twice",
       join({silence(7), part(reference, 0, 9000), silence(5000), part(reference, 9000, 30000), silence(1),
             part(reference, 30000, frames)}),
       {true, 7, frames}},
      {"within 1", join({silence(100), within1(reference)}), {true, 100, frames}},
      {"departs at frame 30000",
       join({silence(50), part(reference, 0, 30000), part(other, 30000, frames)}),
       {true, 50, 30000}},
      {"the capture ends early", join({silence(50), part(reference, 0, 12345)}), {true, 50, 12345}},
      {"other music, after ten seconds of silence", join({silence(10 * kRate), other}), {false, 0, 0}},
      {"other music, dry between buffers",
       join({part(other, 0, 20000), silence(kRate), part(other, 20000, frames)}),
       {false, 0, 0}},
      {"silence only", silence(2 * kRate), {false, 0, 0}},
      {"less than the music's first tenth of a second",
       join({silence(10), part(reference, 0, 4000), silence(kRate)}),
       {false, 0, 0}},
      {"nothing", {}, {false, 0, 0}},
  };
  for (const TCase& c : cases) {
    const TMusicMatch got = matchMusic(c.capture, reference);
    EXPECT_EQ(got.started, c.want.started) << c.what;
    EXPECT_EQ(got.start, c.want.start) << c.what;
    EXPECT_EQ(got.found, c.want.found) << c.what;
  }
}

TEST(MusicMatch, AnEmptyReferenceIsNeverFound) { EXPECT_FALSE(matchMusic(silence(100), {}).started); }

}  // namespace
