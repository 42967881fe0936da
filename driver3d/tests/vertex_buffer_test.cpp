/*
 * Checks the vertex format arithmetic, the vertex and index buffer classes, and the pair that
 * releases one of each, all against a recording driver instead of a real device. Data is written
 * to a CPU copy through a lock; bind then creates the device buffer if needed and uploads, and the
 * tests compare the exact list of driver calls. The usage and the keep flag decide whether a later
 * bind uploads again and where a later lock goes. Each test declares its driver before the buffer,
 * so the driver outlives the buffer whose destruction deletes the device buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "driver3d/vertex_buffer.h"
#include "recording_driver.h"
#include "util/memory_stream.h"

using namespace Driver3D;
using Driver3DTest::CFakeIndexBuffer;
using Driver3DTest::CFakeVertexBuffer;
using Driver3DTest::CRecordingDriver;

namespace {

// One format word with the layout expected of it. Elements 0 to 6 are the fixed ones and element 7
// is the first texture coordinate set, so set 7 is element 14.
struct TLayoutCase {
  TVertexFormat format;
  uint32_t size;
  uint32_t numSets;
  std::vector<std::pair<uint32_t, int32_t>> offsets;  // element -> offset; every other element -1
};

TEST(VertexFormat, LayoutTable) {
  // The raw words show the packing: the set count starts at bit 23 and each set has two bits from
  // bit 7 on, where 0 means one float and 1 means two. In 0x280aa81 the count is 5 and 0xaa80
  // gives five sets of two floats, hence 12 + 5 * 8 = 52 bytes.
  const TLayoutCase cases[] = {
      {0x11, 24, 0, {{kElementPosition, 0}, {kElementNormal, 12}}},
      {kFormatPosition | kFormatColor0 | texCoordCountFormat(1) | texCoordSetFormat(0, 2),
       24,
       1,
       {{kElementPosition, 0}, {kElementColor0, 12}, {kElementTexCoord0, 16}}},
      {0x1, 12, 0, {{kElementPosition, 0}}},
      {0x800081, 20, 1, {{kElementPosition, 0}, {kElementTexCoord0, 12}}},
      {0x280aa81, 52, 5, {{kElementPosition, 0}, {7, 12}, {8, 20}, {9, 28}, {10, 36}, {11, 44}}},
      // Every fixed element: 12 + 16 + 4 + 12 + 12 + 4 + 4.
      {0x7f, 64, 0, {{0, 0}, {1, 12}, {2, 28}, {3, 32}, {4, 44}, {5, 56}, {6, 60}}},
      // Sets of 1, 3 and 4 floats after a transformed position.
      {kFormatTransformedPosition | texCoordCountFormat(3) | texCoordSetFormat(0, 1) | texCoordSetFormat(1, 3) |
           texCoordSetFormat(2, 4),
       48,
       3,
       {{1, 0}, {7, 16}, {8, 20}, {9, 32}}},
      // Eight sets of one float: the largest table.
      {kFormatPosition | texCoordCountFormat(8),
       44,
       8,
       {{0, 0}, {7, 12}, {8, 16}, {9, 20}, {10, 24}, {11, 28}, {12, 32}, {13, 36}, {14, 40}}},
  };
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << c.format);
    int32_t offsets[kNumVertexElements];
    uint32_t sizes[kNumVertexElements];
    EXPECT_EQ(computeVertexLayout(c.format, offsets, sizes), c.size);
    EXPECT_EQ(getVertexSize(c.format), c.size);
    EXPECT_EQ(getNumTexCoordSets(c.format), c.numSets);
    int32_t expected[kNumVertexElements];
    // Elements the case does not list must be reported as absent, so the table also catches an
    // element that appears by mistake.
    for (int32_t& e : expected) e = -1;
    for (auto& o : c.offsets) expected[o.first] = o.second;
    uint32_t sizeSum = 0;
    for (uint32_t e = 0; e < kNumVertexElements; ++e) {
      EXPECT_EQ(offsets[e], expected[e]) << "element " << e;
      EXPECT_EQ(getVertexElementOffset(e, c.format), expected[e]) << "element " << e;
      // Size and offset must agree: an element has size 0 exactly when its offset is -1.
      EXPECT_EQ(sizes[e] == 0, expected[e] == -1) << "element " << e;
      sizeSum += sizes[e];
    }
    // Elements are packed without padding, so their sizes add up to the vertex size.
    EXPECT_EQ(sizeSum, c.size);
  }
  EXPECT_EQ(getTexCoordSetSize(0, 0x800081), 2u);
  EXPECT_EQ(getTexCoordSetSize(2, texCoordSetFormat(2, 4)), 4u);
  // Sets 8 to 15 do not exist (their bits would overlap the set count or lie
  // past the word): size 0, and no bits.
  for (uint32_t set : {8u, 13u, 15u}) {
    // With all bits set, a missing range check would read a nonzero size out of neighbouring bits,
    // so this input exposes it.
    EXPECT_EQ(getTexCoordSetSize(set, ~0u), 0u) << "set " << set;
    EXPECT_EQ(texCoordSetFormat(set, 4), 0u) << "set " << set;
  }
  // Element 15 lies just past the last texture coordinate set (element 14); asking for it gives -1
  // instead of reading beyond the table.
  EXPECT_EQ(getVertexElementOffset(15, 0x11), -1);
}

// The count field can hold 9 and 15 although only eight sets exist. Every entry point that
// computes a layout must throw, since more sets would run past the element arrays.
TEST(VertexFormat, MoreThanEightSetsAreRefused) {
  int32_t offsets[kNumVertexElements];
  for (uint32_t sets : {9u, 15u}) {
    const TVertexFormat format = kFormatPosition | texCoordCountFormat(sets);
    EXPECT_THROW(computeVertexLayout(format, offsets), std::invalid_argument);
    EXPECT_THROW(getVertexSize(format), std::invalid_argument);
    CVertexBuffer buffer;
    EXPECT_THROW(buffer.init(format, 2, 4, true), std::invalid_argument);
  }
}

// Fills a buffer's CPU copy with bytes 0, 1, 2, ...
void fillSequence(CVertexBuffer& buffer) {
  // Must run before the first bind of a buffer without keep, because the lock then still reaches
  // the CPU copy. Values wrap after 255, but the callers here fill at most 72 bytes, so each byte
  // is distinct.
  uint8_t* data = buffer.lock(0);
  for (uint32_t i = 0; i < buffer.getNumVertices() * buffer.getVertexSize(); ++i) data[i] = uint8_t(i);
  buffer.unlock();
}

TEST(VertexBuffer, ManagedWithoutKeepUploadsOnceAndThenLocksTheDevice) {
  CRecordingDriver driver;
  CVertexBuffer buffer;
  buffer.init(0x11, IDriver::kUsageManaged, 3, false);
  EXPECT_EQ(buffer.getVertexSize(), 24u);
  EXPECT_EQ(buffer.getElementOffset(kElementNormal), 12);
  fillSequence(buffer);
  // Filling touches only the CPU copy; no driver is known until bind.
  EXPECT_TRUE(driver.calls.empty());

  IVertexBuffer* device = buffer.bind(driver);
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"createVertexBuffer(0x11,3,2)", "vb1.lock(0)", "vb1.unlock",
                                                    "setVertexBuffer(vb1)"}));
  auto* fake = static_cast<CFakeVertexBuffer*>(device);
  // 3 vertices of 24 bytes make 72 bytes. Once they are uploaded, a buffer without keep drops its
  // copy, which the next check confirms.
  for (uint32_t i = 0; i < 72; ++i) ASSERT_EQ(fake->storage[i], uint8_t(i));
  EXPECT_TRUE(buffer.getData().empty());

  driver.calls.clear();
  buffer.bind(driver);
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"setVertexBuffer(vb1)"}));

  // Later locks go to the device buffer.
  driver.calls.clear();
  buffer.lock(1);
  EXPECT_TRUE(buffer.isLocked());
  buffer.unlock();
  EXPECT_FALSE(buffer.isLocked());
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"vb1.lock(1)", "vb1.unlock"}));
}

// With keep, the CPU copy stays the source and each bind sends it again, while the device buffer
// is created only once. A streamed buffer is created with a count of 0 and gets its room from
// lockDynamic at upload; the other usage is created at full size and locked at offset 0.
TEST(VertexBuffer, KeptBuffersUploadOnEveryBind) {
  struct TCase {
    uint32_t usage;
    std::vector<std::string> firstBind, secondBind;
  };
  const TCase cases[] = {
      {IDriver::kUsageStreamed,
       {"createVertexBuffer(0x1,0,3)", "vb1.lockDynamic(2)", "vb1.unlock", "setVertexBuffer(vb1)"},
       {"vb1.lockDynamic(2)", "vb1.unlock", "setVertexBuffer(vb1)"}},
      {IDriver::kUsageDynamicDefault,
       {"createVertexBuffer(0x1,2,1)", "vb1.lock(0)", "vb1.unlock", "setVertexBuffer(vb1)"},
       {"vb1.lock(0)", "vb1.unlock", "setVertexBuffer(vb1)"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.usage);
    CRecordingDriver driver;
    CVertexBuffer buffer;
    buffer.init(kFormatPosition, c.usage, 2, true);
    fillSequence(buffer);
    buffer.bind(driver);
    EXPECT_EQ(driver.calls, c.firstBind);
    driver.calls.clear();
    // The CPU copy survives, and locks keep going to it.
    buffer.lock(0)[0] = 99;
    buffer.unlock();
    buffer.bind(driver);
    EXPECT_EQ(driver.calls, c.secondBind);
    auto* fake = driver.vertexBuffers[0];
    // The fake holds data from lockDynamic in stream and data from lock in storage, so the place
    // to look depends on the usage.
    const std::vector<uint8_t>& uploaded = c.usage == IDriver::kUsageStreamed ? fake->stream : fake->storage;
    EXPECT_EQ(uploaded[0], 99);
    // Byte 23 is the last of 2 * 12 bytes; it shows that the rest of the copy was sent along with
    // the changed byte 0.
    EXPECT_EQ(uploaded[23], 23);
  }
}

// Without keep there is nothing left to send after the first upload, so the second bind only sets
// the buffer, even for streamed usage.
TEST(VertexBuffer, StreamedWithoutKeepUploadsOnlyOnCreation) {
  CRecordingDriver driver;
  CVertexBuffer buffer;
  buffer.init(kFormatPosition, IDriver::kUsageStreamed, 4, false);
  EXPECT_TRUE(buffer.getData().empty());  // no copy until written
  buffer.lockDynamic(4);
  buffer.unlock();
  buffer.bind(driver);
  buffer.bind(driver);
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"createVertexBuffer(0x1,0,3)", "vb1.lockDynamic(4)", "vb1.unlock",
                                                    "setVertexBuffer(vb1)", "setVertexBuffer(vb1)"}));
}

TEST(VertexBuffer, StreamedUploadCopiesAtMostTheCpuCopy) {
  // A streamed buffer without keep whose copy holds 2 of its 8 vertices: the
  // upload takes room for 8 and copies the 24 bytes there are, no more.
  CRecordingDriver driver;
  CVertexBuffer buffer;
  buffer.init(kFormatPosition, IDriver::kUsageStreamed, 2, false);
  uint8_t* data = buffer.lockDynamic(2);
  std::memset(data, 0x11, 24);
  buffer.unlock();
  // Grow the count only (as a caller that reuses the buffer object would).
  buffer.init(kFormatPosition, IDriver::kUsageStreamed, 8, false);
  buffer.bind(driver);
  const std::vector<uint8_t>& room = driver.vertexBuffers[0]->stream;
  // The room is 8 * 12 = 96 bytes. This assertion stops the test before the indexing below if the
  // room is smaller.
  ASSERT_EQ(room.size(), 96u);
  EXPECT_EQ(room[23], 0x11);
  EXPECT_EQ(room[24], 0xCD);  // untouched
}

// The opposite mismatch: the copy holds 10 * 12 = 120 bytes but the count is 2, so the device
// buffer has 24 bytes. The upload has to be limited by the count, not by the size of the copy.
TEST(VertexBuffer, UploadNeverWritesPastTheDeviceBuffer) {
  CRecordingDriver driver;
  CVertexBuffer buffer;
  buffer.init(kFormatPosition, IDriver::kUsageManaged, 2, false);
  buffer.lockDynamic(10);  // copy of 10 vertices
  buffer.unlock();
  buffer.lockDynamic(2);  // count back to 2, copy not shrunk
  buffer.unlock();
  EXPECT_EQ(buffer.getData().size(), 120u);
  buffer.bind(driver);
  EXPECT_EQ(driver.vertexBuffers[0]->storage.size(), 24u);
}

// The count follows the last request while the copy keeps its largest size: 10 * 24 = 240 bytes
// stay after the count drops to 3. Code that needs the valid length must therefore use the count.
TEST(VertexBuffer, LockDynamicGrowsButNeverShrinksTheCopy) {
  CVertexBuffer buffer;
  buffer.init(0x11, IDriver::kUsageManaged, 4, false);
  buffer.lockDynamic(10);
  buffer.unlock();
  EXPECT_EQ(buffer.getData().size(), 240u);
  EXPECT_EQ(buffer.getNumVertices(), 10u);
  buffer.lockDynamic(3);
  buffer.unlock();
  EXPECT_EQ(buffer.getData().size(), 240u);
  EXPECT_EQ(buffer.getNumVertices(), 3u);
}

TEST(VertexBuffer, DestructionDeletesTheDeviceBuffer) {
  CRecordingDriver driver;
  {
    // The inner scope ends the buffer's life while the driver still exists, so its live count can
    // be read afterwards.
    CVertexBuffer buffer;
    buffer.init(kFormatPosition, IDriver::kUsageManaged, 1, false);
    buffer.bind(driver);
    EXPECT_EQ(driver.liveVertexBuffers, 1);
  }
  EXPECT_EQ(driver.liveVertexBuffers, 0);
}

// A driver that returns no buffer must surface as an exception from bind, not as a null pointer
// that the caller would use.
TEST(VertexBuffer, RefusedDeviceBufferThrows) {
  CRecordingDriver driver;
  driver.refuseVertexBuffers = true;
  CVertexBuffer buffer;
  buffer.init(kFormatPosition, IDriver::kUsageManaged, 1, false);
  EXPECT_THROW(buffer.bind(driver), std::runtime_error);
}

// Serializes into a fresh writing stream and returns the bytes. The same serialize call reads when
// it is given a reading stream.
std::vector<uint8_t> writeBuffer(CVertexBuffer& buffer) {
  Util::CMemoryStream stream(true);
  buffer.serialize(stream);
  return stream.getBuffer();
}

TEST(VertexBuffer, StoredFormRoundTrips) {
  CVertexBuffer buffer;
  const TVertexFormat format = kFormatPosition | kFormatColor0 | texCoordCountFormat(1) | texCoordSetFormat(0, 2);
  buffer.init(format, IDriver::kUsageManaged, 3, true);
  fillSequence(buffer);
  std::vector<uint8_t> bytes = writeBuffer(buffer);
  // The stored form is format (4), keep (1), count (4), usage (4) and then the vertex bytes, so
  // data starts at byte 13. Here 3 vertices of 12 + 4 + 8 = 24 bytes make 72.
  ASSERT_EQ(bytes.size(), 4 + 1 + 4 + 4 + 72u);
  uint32_t header[1];
  std::memcpy(header, bytes.data(), 4);
  EXPECT_EQ(header[0], format);
  EXPECT_EQ(bytes[4], 1);  // keep
  EXPECT_EQ(bytes[5], 3);  // count
  EXPECT_EQ(bytes[9], 2);  // usage
  EXPECT_EQ(bytes[13 + 71], 71);

  Util::CMemoryStream in(false);
  // The stream gets a copy because bytes is compared again at the end.
  std::vector<uint8_t> copy = bytes;
  in.swapBuffer(copy);
  CVertexBuffer read;
  read.serialize(in);
  EXPECT_EQ(read.getFormat(), format);
  EXPECT_EQ(read.getNumVertices(), 3u);
  EXPECT_EQ(read.getUsage(), 2u);
  EXPECT_TRUE(read.keepsData());
  // Offsets are not stored; reading has to derive them from the format. Position takes 12 bytes
  // and the colour 4, which puts the first texture coordinate at 16.
  EXPECT_EQ(read.getElementOffset(kElementTexCoord0), 16);
  EXPECT_FALSE(read.isLocked());
  EXPECT_EQ(writeBuffer(read), bytes);
}

TEST(VertexBuffer, WritingAfterTheCopyWentToTheDeviceIsRefused) {
  // The device buffers are write-only: their data cannot be read back.
  CRecordingDriver driver;
  CVertexBuffer buffer;
  buffer.init(kFormatPosition, IDriver::kUsageManaged, 2, false);
  fillSequence(buffer);
  buffer.bind(driver);
  driver.calls.clear();
  Util::CMemoryStream stream(true);
  // The CPU copy is gone after the upload, so writing has to fail before it tries a device lock.
  EXPECT_THROW(buffer.serialize(stream), std::runtime_error);
  EXPECT_TRUE(driver.calls.empty());  // the device buffer was not locked
}

// Never filled is different from already uploaded: the count of 2 is still written, followed by 24
// zero bytes, and nothing is thrown.
TEST(VertexBuffer, UnfilledBufferIsWrittenAsZeroVertices) {
  CVertexBuffer buffer;
  buffer.init(kFormatPosition, IDriver::kUsageManaged, 2, false);
  std::vector<uint8_t> bytes = writeBuffer(buffer);
  ASSERT_EQ(bytes.size(), 13 + 24u);
  for (size_t i = 13; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0);
}

TEST(VertexBuffer, TruncatedStoredFormThrowsBeforeAllocating) {
  // Format 1, no keep, count 0x7fffffff, usage 2 and no vertex data. At 12 bytes a vertex the
  // count claims about 25 GB. A failed allocation would throw std::bad_alloc, which is not a
  // std::runtime_error, so the check passes only if the length is tested first.
  std::vector<uint8_t> bytes = {1, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 2, 0, 0, 0};
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  CVertexBuffer read;
  EXPECT_THROW(read.serialize(in), std::runtime_error);
}

TEST(IndexBuffer, CpuLockNeverUnlocksTheDeviceBuffer) {
  CRecordingDriver driver;
  CIndexBuffer buffer;
  buffer.init(IDriver::kUsageStreamed, 3, true);
  uint16_t* indices = buffer.lock(0);
  indices[0] = 7;
  indices[2] = 9;
  buffer.unlock();
  IIndexBuffer* device = buffer.bind(driver);
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"createIndexBuffer(0,3)", "ib1.lockDynamic(3)", "ib1.unlock"}));
  // Index 1 was never written and arrives as 0, so a new CPU copy starts out zeroed.
  EXPECT_EQ(static_cast<CFakeIndexBuffer*>(device)->stream, (std::vector<uint16_t>{7, 0, 9}));
  // With keep, later locks go to the CPU copy: the device buffer stays alone.
  driver.calls.clear();
  buffer.lock(0);
  buffer.unlock();
  EXPECT_TRUE(driver.calls.empty());
}

TEST(IndexBuffer, WithoutKeepUploadsOnceThenLocksTheDevice) {
  CRecordingDriver driver;
  CIndexBuffer buffer;
  buffer.init(IDriver::kUsageManaged, 4, false);
  // lockDynamic raises the count from 4 to 6, and the device buffer is later created for 6.
  uint16_t* indices = buffer.lockDynamic(6);
  for (uint16_t i = 0; i < 6; ++i) indices[i] = i;
  buffer.unlock();
  buffer.bind(driver);
  buffer.bind(driver);
  EXPECT_EQ(buffer.getNumIndices(), 6u);
  EXPECT_TRUE(buffer.getIndices().empty());
  buffer.lock(0);
  buffer.unlock();
  // The first lock is the upload and the second is the explicit lock after the copy was dropped.
  // The second bind leaves no entry at all.
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"createIndexBuffer(6,2)", "ib1.lock(0)", "ib1.unlock",
                                                    "ib1.lock(0)", "ib1.unlock"}));
}

TEST(IndexBuffer, StreamedUploadNeverExceedsTheLockedRoom) {
  CRecordingDriver driver;
  CIndexBuffer buffer;
  buffer.init(IDriver::kUsageStreamed, 0, true);
  buffer.lockDynamic(8);
  buffer.unlock();
  uint16_t* indices = buffer.lockDynamic(2);  // copy keeps 8, count 2
  indices[0] = 1;
  indices[1] = 2;
  buffer.unlock();
  IIndexBuffer* device = buffer.bind(driver);
  // Only the 2 counted indices may be sent, though the copy still has room for 8.
  EXPECT_EQ(static_cast<CFakeIndexBuffer*>(device)->stream, (std::vector<uint16_t>{1, 2}));
}

TEST(DriverBufferPair, ReleaseDeletesBothBuffersOnce) {
  CRecordingDriver driver;
  {
    CDriverBufferPair pair;
    pair.vertexBuffer = driver.createVertexBuffer(kFormatPosition, 4, 2);
    pair.indexBuffer = driver.createIndexBuffer(6, 2);
    pair.valid = true;
    pair.driver = &driver;
    pair.release();
    EXPECT_FALSE(pair.valid);
    EXPECT_EQ(pair.vertexBuffer, nullptr);
    EXPECT_EQ(driver.liveVertexBuffers + driver.liveIndexBuffers, 0);
    // Releasing again must be harmless: the first call has cleared the pointers, so there is
    // nothing left to delete.
    pair.release();
  }
  // Creation entries start with "create", so this counts only calls on the buffers themselves: two
  // in total, with none added by the second release or the end of the scope.
  EXPECT_EQ(driver.callsStartingWith("vb").size() + driver.callsStartingWith("ib").size(), 2u);
}

}  // namespace
