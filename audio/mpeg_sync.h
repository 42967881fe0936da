// Finding where MPEG audio frames really begin in bytes that start at an
// arbitrary position (a stream opened at a byte offset). Frame data holds
// many byte pairs that look like a frame header; a position counts as a
// frame start only when the headers of the following frames stand where
// each frame's length puts them and agree with it (version, layer, rate).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Audio {

struct TMpegSyncLimits {
  size_t chainFrames;   // consecutive agreeing headers that make a frame start
  size_t searchBytes;   // how far from the window's start a frame start is looked for
  size_t longestFrame;  // bytes: MPEG-2.5 layer II at 160 kbit/s and 8 kHz, padded
};
constexpr TMpegSyncLimits kMpegSync = {3, 64 * 1024, 2881};

// The frame length in bytes of the MPEG audio header at data (4 bytes), or 0
// when the bytes are no usable header (no sync, a reserved field, free or bad
// bit rate).
size_t mpegFrameLength(const uint8_t* data);

// The first position in data[0, size) that starts kMpegSync.chainFrames
// agreeing frames; a chain that ends exactly at size counts when
// dataEndsStream (the stream has no bytes after it). Returns size when no
// position within the first kMpegSync.searchBytes does.
size_t findMpegFrameStart(const uint8_t* data, size_t size, bool dataEndsStream);

}  // namespace Audio
