// Finding the first real frame in bytes that start inside an MPEG stream.
#include <gtest/gtest.h>

#include <vector>

#include "audio/mpeg_sync.h"

using Audio::findMpegFrameStart;
using Audio::mpegFrameLength;

namespace {

// Silent MPEG-1 layer III frames: 128 kbit/s, 44.1 kHz, stereo, 417 bytes.
std::vector<uint8_t> frames(int count) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
    out.insert(out.end(), header, header + 4);
    out.resize(out.size() + 417 - 4, 0);
  }
  return out;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(MpegSync, FrameLengthsFollowTheHeader) {
  struct Case {
    uint8_t header[4];
    size_t length;
  };
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, 417},   // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
      {{0xFF, 0xFB, 0x92, 0x64}, 418},   // the same, padded
      {{0xFF, 0xFF, 0xA4, 0x8E}, 320},   // MPEG-1 layer I, 320 kbit/s, 48 kHz
      {{0xFF, 0xF3, 0x80, 0x64}, 208},   // MPEG-2 layer III, 64 kbit/s, 22.05 kHz
      {{0xFF, 0xE4, 0xEA, 0x00}, 2881},  // MPEG-2.5 layer II, 160 kbit/s, 8 kHz, padded
      {{0xFF, 0xEB, 0x90, 0x64}, 0},     // reserved version
      {{0xFF, 0xF9, 0x90, 0x64}, 0},     // reserved layer
      {{0xFF, 0xFB, 0xF0, 0x64}, 0},     // bad bit rate
      {{0xFF, 0xFB, 0x00, 0x64}, 0},     // free format
      {{0xFF, 0xFB, 0x9C, 0x64}, 0},     // reserved sample rate
      {{0xFE, 0xFB, 0x90, 0x64}, 0},     // no sync
  };
  for (const Case& c : cases)
    EXPECT_EQ(mpegFrameLength(c.header), c.length) << int(c.header[1]) << " " << int(c.header[2]);
}

TEST(MpegSync, AFrameStartIsAChainOfAgreeingHeaders) {
  // Frame data as in a real stream: header-like bytes of another layer and
  // rate (a layer I header at 320 kbit/s), then the tail of a frame.
  const std::vector<uint8_t> junk = {0x12, 0xFF, 0xFF, 0xA4, 0x8E, 0xFF, 0xFF, 0xFF, 0xFB, 0x34, 0x87, 0x00};
  const std::vector<uint8_t> lone = {0xFF, 0xFB, 0x90, 0x64, 0x00};  // one header, no frame after it
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    bool endsStream;
    size_t start;
  };
  const Case cases[] = {
      {"at a frame", frames(4), false, 0},
      {"after junk", junk + frames(4), false, junk.size()},
      {"after a lone header", lone + frames(3), false, lone.size()},
      {"two frames ending the stream", junk + frames(2), true, junk.size()},
      {"two frames before more bytes", junk + frames(2), false, junk.size() + 2 * 417},
      {"no frames", junk + junk, true, 2 * junk.size()},
      {"empty", {}, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(findMpegFrameStart(c.data.data(), c.data.size(), c.endsStream), c.start) << c.what;
}
