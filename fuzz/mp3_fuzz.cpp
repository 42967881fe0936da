// Fuzz target of the MP3 reader (Audio::CMp3Source): the input is an MP3
// stream in memory, opened with a prescan and decoded to its end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/bass.h"
#include "audio/mp3_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Audio::Mp3Origin origin;
  origin.inMemory = true;
  origin.memory = data;
  origin.length = size;
  int error = BASS_OK;
  auto source = Audio::CMp3Source::open(origin, 44100, true, error);
  if (!source) {
    // A refused stream always says why.
    if (error == BASS_OK) std::abort();
    return 0;
  }
  if (source->channels() != 1 && source->channels() != 2) std::abort();
  // Decoding ends: every MPEG frame takes at least a header's bytes and gives
  // at most 1152 frames, resampled to at most 44100 / 8000 times as many.
  const uint64_t bound = (size / 4 + 2) * 1152 * 6;
  std::vector<int16_t> block(4096 * 2);
  uint64_t total = 0;
  while (size_t got = source->read(block.data(), 4096)) {
    total += got;
    if (total > bound || source->positionFrames() != total) std::abort();
  }
  if (!source->ended()) std::abort();
  return 0;
}
