// Mixes every playing stream of the device into 16-bit stereo: the sum of the
// streams' samples (mono streams on both sides), clipped to 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/mp3_source.h"

namespace Audio {

class CMixer {
 public:
  // Takes a stream under handle (not playing).
  void add(uint32_t handle, std::unique_ptr<CMp3Source> source, bool decodeOnly);
  bool remove(uint32_t handle);
  bool contains(uint32_t handle) const;

  // Results of the channel operations.
  enum class Result { ok, unknown, decodeOnly };
  Result play(uint32_t handle, bool restart);
  Result stop(uint32_t handle);
  void stopAll();
  bool isPlaying(uint32_t handle) const;
  // Length and position in sample frames, channel count; false for an unknown handle.
  bool describe(uint32_t handle, uint64_t& length, uint64_t& position, int& channels) const;
  // Reads a decoding channel's samples (interleaved, its own channels).
  Result readDecoded(uint32_t handle, int16_t* out, size_t frames, size_t& done);

  // Renders frames of stereo output; a stream that reaches its end stops.
  // Returns whether any stream contributed (false: out is silence).
  bool render(int16_t* out, size_t frames);

 private:
  struct Channel {
    std::unique_ptr<CMp3Source> source;
    bool decodeOnly = false;
    bool playing = false;
  };
  Channel* find(uint32_t handle);
  const Channel* find(uint32_t handle) const;

  mutable std::mutex m_lock;
  std::map<uint32_t, Channel> m_channels;
  std::vector<int32_t> m_sum;
  std::vector<int16_t> m_block;
};

}  // namespace Audio
