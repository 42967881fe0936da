#include "app/show_driver/music_match.h"

#include <algorithm>
#include <cstdlib>

namespace ShowDriver {

TMusicMatch matchMusic(const std::vector<int16_t>& capture, const std::vector<int16_t>& reference) {
  TMusicMatch result;
  const size_t frames = capture.size() / 2, wanted = reference.size() / 2;
  if (wanted == 0) return result;
  const auto matches = [&](size_t j, size_t i) {
    return std::abs(capture[2 * j] - reference[2 * i]) <= 1 && std::abs(capture[2 * j + 1] - reference[2 * i + 1]) <= 1;
  };
  const auto silent = [&](size_t j) { return capture[2 * j] == 0 && capture[2 * j + 1] == 0; };
  // A sound: a frame that no frame within 1 of silence stands for.
  const auto sound = [](const std::vector<int16_t>& s, size_t f) {
    return std::abs(s[2 * f]) > 1 || std::abs(s[2 * f + 1]) > 1;
  };
  // nextSound[j]: the first capture frame from j on that is not silent (frames: none).
  std::vector<size_t> nextSound(frames + 1, frames);
  for (size_t j = frames; j-- > 0;) nextSound[j] = silent(j) ? nextSound[j + 1] : j;
  // The reference frames found from capture frame j and reference frame i on,
  // silent capture frames skipped; a silent stretch that does not stand for
  // reference frame i is skipped whole (every frame of it is the same).
  const auto follow = [&](size_t j, size_t i, size_t limit) {
    while (i < limit && j < frames) {
      if (matches(j, i)) {
        ++i;
        ++j;
      } else if (silent(j)) {
        j = nextSound[j];
      } else {
        break;
      }
    }
    return i;
  };

  size_t firstCaptured = 0;
  while (firstCaptured < frames && !sound(capture, firstCaptured)) ++firstCaptured;
  if (firstCaptured == frames) return result;
  size_t firstPlayed = 0;
  while (firstPlayed < wanted && !sound(reference, firstPlayed)) ++firstPlayed;
  if (firstPlayed == wanted) firstPlayed = 0;
  // Where the reference would start if its first sound were the capture's.
  const int64_t expected = int64_t(firstCaptured) - int64_t(firstPlayed);
  const int64_t window = int64_t(kMusicMatch.startWindow);
  const size_t head = std::min(wanted, kMusicMatch.headFrames);
  const int64_t last = std::min(expected + window, int64_t(frames) - 1);
  for (int64_t j = std::max<int64_t>(expected - window, 0); j <= last; ++j) {
    if (follow(size_t(j), 0, head) == head) {
      result.started = true;
      result.start = size_t(j);
      result.found = follow(result.start, 0, wanted);
      break;
    }
  }
  return result;
}

}  // namespace ShowDriver
