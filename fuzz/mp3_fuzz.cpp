// Fuzz target of the MP3 reader (Audio::CMp3Source): the input is an MP3
// stream in memory: the frame-start search that a stream opened at a byte
// offset runs first, then the stream opened with a prescan and decoded to its
// end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/bass.h"
#include "audio/mp3_source.h"
#include "audio/mpeg_sync.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The search finds a real header inside the data, or nothing.
  const size_t start = Audio::findMpegFrameStart(data, size, true);
  if (start > size || (start < size && (start + 4 > size || Audio::mpegFrameLength(data + start) == 0))) std::abort();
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

// Seeds: streams of silent MPEG-1 layer III frames (128 kbit/s, 44.1 kHz,
// 417 bytes each; all-zero side information decodes as silence), in stereo
// and mono, and the stereo one behind an ID3v2 tag.
extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  auto frames = [](uint8_t modeByte, int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) {
      const uint8_t header[4] = {0xFF, 0xFB, 0x90, modeByte};
      out.insert(out.end(), header, header + 4);
      out.resize(out.size() + 417 - 4, 0);
    }
    return out;
  };
  const std::vector<uint8_t> stereo = frames(0x64, 12), mono = frames(0xC4, 12);
  std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  tagged.insert(tagged.end(), stereo.begin(), stereo.end());
  Fuzz::writeSeed(directory, "silent_stereo.mp3", stereo.data(), stereo.size());
  Fuzz::writeSeed(directory, "silent_mono.mp3", mono.data(), mono.size());
  Fuzz::writeSeed(directory, "id3v2_then_silent_stereo.mp3", tagged.data(), tagged.size());
}
