// Byte sizes of the backend's buffers and the room a refused lock writes into (plain C++, tested
// natively). Sizes are computed in 64 bits: a count times an element size can pass 4 GB, which no
// device buffer (a 32-bit byte count) holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Driver3D {

// The byte limits of buffers and their locks.
struct TBufferLimits {
  static constexpr uint64_t kMaxDeviceBytes = 0xFFFFFFFFu;  // a device buffer's byte count is 32-bit
  static constexpr uint64_t kMaxScratchBytes = 256u << 20;  // the largest refused lock given room
};

// count elements of elementSize bytes.
inline uint64_t bufferBytes(uint64_t count, uint32_t elementSize) { return count * elementSize; }

// Whether a device buffer can hold `bytes`.
inline bool fitsDeviceBuffer(uint64_t bytes) { return bytes <= TBufferLimits::kMaxDeviceBytes; }

// The size a streamed buffer of `current` bytes is recreated with to take `bytes` more: 1.5 times
// its size or the request, whichever is larger, at least `minimum`, at most what a device buffer
// holds (the request itself must fit).
inline uint64_t grownStreamedSize(uint64_t current, uint64_t bytes, uint64_t minimum) {
  uint64_t size = current + current / 2;
  if (size < bytes) size = bytes;
  if (size < minimum) size = minimum;
  return size < TBufferLimits::kMaxDeviceBytes ? size : TBufferLimits::kMaxDeviceBytes;
}

// Where a buffer's writes go while the device refuses its lock: callers write through the pointer
// at once, so the lock gets room of its own that is thrown away. Each buffer object has one; every
// room taken stays valid until release() (the buffer's unlock), even when the buffer is locked
// again meanwhile.
class CLockScratch {
 public:
  // Room for `bytes` (taken as at least 1); null when bytes exceeds kMaxScratchBytes.
  void* take(uint64_t bytes);
  // The lock ended: every room taken goes (the largest is kept for the next refused lock).
  void release();
  // Rooms taken since the last release.
  size_t held() const { return m_held.size(); }

 private:
  struct TRoom {
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t size = 0;
  };
  std::vector<TRoom> m_held;
  TRoom m_spare;
};

}  // namespace Driver3D
