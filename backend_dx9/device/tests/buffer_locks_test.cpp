#include "backend_dx9/device/buffer_locks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Driver3D {
namespace {

// Two buffers refused overlapping locks of growing size, and one buffer locked again before its
// unlock: every room stays writable until its own unlock (AddressSanitizer reports any write
// into freed room).
TEST(LockScratch, RoomsStayValidUntilTheirUnlock) {
  CLockScratch first, second;
  uint8_t* a = static_cast<uint8_t*>(first.take(100));
  std::memset(a, 0xA1, 100);
  uint8_t* b = static_cast<uint8_t*>(second.take(100000));
  std::memset(b, 0xB2, 100000);
  uint8_t* c = static_cast<uint8_t*>(first.take(1000000));  // the first buffer again, larger
  std::memset(c, 0xC3, 1000000);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0xA1, a[i]) << i;
  EXPECT_EQ(2u, first.held());
  first.release();
  EXPECT_EQ(0u, first.held());
  for (int i = 0; i < 100000; i += 997) ASSERT_EQ(0xB2, b[i]) << i;
  second.release();
  // The largest room is reused by the next refused lock that fits it.
  EXPECT_EQ(c, first.take(5000));
  first.release();
}

TEST(LockScratch, EmptyAndOversizedLocks) {
  CLockScratch scratch;
  EXPECT_NE(nullptr, scratch.take(0));
  EXPECT_NE(nullptr, scratch.take(TBufferLimits::kMaxScratchBytes));
  EXPECT_EQ(nullptr, scratch.take(TBufferLimits::kMaxScratchBytes + 1));
  scratch.release();
}

// Sizes that wrapped in 32 bits: 214,748,365 vertices of 20 bytes, 2,147,483,650 indices of 2.
TEST(BufferSizes, SixtyFourBitsAndTheDeviceLimit) {
  EXPECT_EQ(4294967300ull, bufferBytes(214748365u, 20));
  EXPECT_FALSE(fitsDeviceBuffer(bufferBytes(214748365u, 20)));
  EXPECT_EQ(4294967300ull, bufferBytes(2147483650u, 2));
  EXPECT_FALSE(fitsDeviceBuffer(bufferBytes(2147483650u, 2)));
  EXPECT_TRUE(fitsDeviceBuffer(0xFFFFFFFFull));
  EXPECT_TRUE(fitsDeviceBuffer(bufferBytes(1000, 20)));
}

TEST(BufferSizes, StreamedGrowth) {
  const uint64_t minimum = 2000000;
  EXPECT_EQ(3000000u, grownStreamedSize(2000000, 3000000, minimum));
  EXPECT_EQ(3000000u, grownStreamedSize(2000000, 2500000, minimum));  // 1.5 x
  EXPECT_EQ(minimum, grownStreamedSize(0, 10, minimum));
  // 1.5 x a 3 GB buffer passes 4 GB: the growth stops at what a device buffer holds.
  EXPECT_EQ(TBufferLimits::kMaxDeviceBytes, grownStreamedSize(3000000000u, 3100000000u, minimum));
}

}  // namespace
}  // namespace Driver3D
