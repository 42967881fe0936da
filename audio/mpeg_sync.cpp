#include "audio/mpeg_sync.h"

namespace Audio {

namespace {

// Bit rates in kbit/s by bit-rate index, for MPEG-1 layers I, II, III and
// MPEG-2/2.5 layer I, layers II and III (index 0 is free format, 15 bad).
constexpr uint16_t kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// MPEG-1 sample rates by rate index; MPEG-2 halves them, MPEG-2.5 quarters.
constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};

// Version bits: 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1. Layer bits: 0
// reserved, 1 layer III, 2 layer II, 3 layer I.
struct THeader {
  unsigned version, layer, bitRateIndex, rateIndex, padding;
};

bool readHeader(const uint8_t* h, THeader& out) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  out.version = (h[1] >> 3) & 3;
  out.layer = (h[1] >> 1) & 3;
  out.bitRateIndex = h[2] >> 4;
  out.rateIndex = (h[2] >> 2) & 3;
  out.padding = (h[2] >> 1) & 1;
  return out.version != 1 && out.layer != 0 && out.rateIndex != 3 && out.bitRateIndex != 0 && out.bitRateIndex != 15;
}

// Headers of one stream keep their version, layer and sample rate.
bool agree(const uint8_t* a, const uint8_t* b) { return a[1] == b[1] && ((a[2] ^ b[2]) & 0x0C) == 0; }

}  // namespace

size_t mpegFrameLength(const uint8_t* data) {
  THeader h;
  if (!readHeader(data, h)) return 0;
  const bool mpeg1 = h.version == 3;
  const unsigned table = mpeg1 ? 3 - h.layer : (h.layer == 3 ? 3 : 4);
  const uint32_t bitRate = kBitRates[table][h.bitRateIndex] * 1000u;
  const uint32_t rate = kSampleRates[h.rateIndex] >> (mpeg1 ? 0 : h.version == 2 ? 1 : 2);
  if (h.layer == 3) return (12 * bitRate / rate + h.padding) * 4;
  // Layer III of MPEG-2/2.5 has 576 samples a frame, the others 1152.
  const uint32_t perFrame = (h.layer == 1 && !mpeg1) ? 72 : 144;
  return perFrame * bitRate / rate + h.padding;
}

size_t findMpegFrameStart(const uint8_t* data, size_t size, bool dataEndsStream) {
  const size_t last = size < kMpegSync.searchBytes ? size : kMpegSync.searchBytes;
  for (size_t start = 0; start + 4 <= last; ++start) {
    size_t at = start, found = 0;
    while (found < kMpegSync.chainFrames && at + 4 <= size && mpegFrameLength(data + at) != 0 &&
           agree(data + start, data + at)) {
      at += mpegFrameLength(data + at);
      ++found;
    }
    if (found == kMpegSync.chainFrames || (found > 0 && dataEndsStream && at == size)) return start;
  }
  return size;
}

}  // namespace Audio
