/*
 * Hands out heap rooms for refused locks, reusing the spare one when it is large enough, and on
 * release keeps the largest as the next spare.
 */
#include "backend_dx9/device/buffer_locks.h"

#include <utility>

namespace Driver3D {

void* CLockScratch::take(uint64_t bytes) {
  if (bytes > TBufferLimits::kMaxScratchBytes) return nullptr;
  if (bytes == 0) bytes = 1;
  if (m_spare.size >= bytes) {
    m_held.push_back(std::move(m_spare));
    m_spare = TRoom();
  } else {
    TRoom room;
    room.bytes.reset(new uint8_t[bytes]);
    room.size = bytes;
    m_held.push_back(std::move(room));
  }
  return m_held.back().bytes.get();
}

void CLockScratch::release() {
  // Rooms of 10, 40 and 20 bytes with no spare leave the 40 as the spare.
  for (TRoom& room : m_held)
    if (room.size > m_spare.size) std::swap(room, m_spare);
  m_held.clear();
}

}  // namespace Driver3D
