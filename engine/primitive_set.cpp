/*
 * Reads, checks and draws indexed triangles. Stored data passes through the validity check as it
 * is read, is then copied into a device index buffer, and is drawn range by range from there. The
 * drawing side does no range checks of its own, so sets built in memory should pass the same check
 * before upload. Ownership of the device buffer follows a flag that moves along with the pointer.
 */
#include "engine/primitive_set.h"

#include <cstring>
#include <stdexcept>

#include "driver3d/driver.h"
#include "util/stream.h"

namespace Engine {

namespace {

void serialRanges(Util::IMStream& stream, std::vector<TPrimitiveRange>& ranges) {
  static_assert(sizeof(TPrimitiveRange) == 8, "a range is stored as two u32");
  stream.serialVector(ranges);
}

}  // namespace

void CPrimitiveSet::serial(Util::IMStream& stream, uint32_t vertexCount) {
  stream.serialTag(Util::chunkTag("prms"));
  serialRanges(stream, strips);
  serialRanges(stream, lists);
  stream.serialVector(indices);
  // The check waits until all three arrays are in, because the ranges are measured against the
  // index count.
  const char* why = nullptr;
  if (stream.isReading() && !isValid(vertexCount, &why)) throw std::runtime_error(why);
}

bool CPrimitiveSet::isValid(uint32_t vertexCount, const char** why) const {
  for (uint16_t index : indices) {
    if (index >= vertexCount) {
      if (why) *why = "Primitive set index at or past the mesh's vertex count";
      return false;
    }
  }
  const uint64_t count = indices.size();
  for (const TPrimitiveRange& range : lists) {
    // The sum is 64-bit because 3 * 0x55555556 would wrap to 2 in 32 bits and let a huge range
    // pass. A range with first 3 and 2 triangles needs 9 indices.
    if (uint64_t(range.first) + 3 * uint64_t(range.triangles) > count) {
      if (why) *why = "Triangle list range past the primitive set's indices";
      return false;
    }
  }
  for (const TPrimitiveRange& range : strips) {
    // An empty strip is exempt, as the two extra indices would otherwise be demanded of it; draw
    // skips it.
    if (range.triangles && uint64_t(range.first) + uint64_t(range.triangles) + 2 > count) {
      if (why) *why = "Triangle strip range past the primitive set's indices";
      return false;
    }
  }
  return true;
}

CDrawablePrimitiveSet::~CDrawablePrimitiveSet() {
  if (ownsIndexBuffer) delete indexBuffer;
}

CDrawablePrimitiveSet& CDrawablePrimitiveSet::operator=(CDrawablePrimitiveSet&& other) noexcept {
  // Without this test a self-move would delete the buffer it is about to keep.
  if (this == &other) return *this;
  if (ownsIndexBuffer) delete indexBuffer;
  strips = std::move(other.strips);
  lists = std::move(other.lists);
  indexBuffer = other.indexBuffer;
  ownsIndexBuffer = other.ownsIndexBuffer;
  // The source must let go of the buffer, or its destructor would delete it a second time.
  other.indexBuffer = nullptr;
  other.ownsIndexBuffer = false;
  return *this;
}

void CDrawablePrimitiveSet::upload(Driver3D::IDriver& driver, const CPrimitiveSet& set) {
  strips = set.strips;
  lists = set.lists;
  if (set.indices.empty()) return;
  indexBuffer = driver.createIndexBuffer(uint32_t(set.indices.size()), Driver3D::IDriver::kUsageManaged);
  ownsIndexBuffer = true;
  if (uint16_t* target = indexBuffer->lock(0)) {
    std::memcpy(target, set.indices.data(), set.indices.size() * sizeof(uint16_t));
    indexBuffer->unlock();
  }
}

void CDrawablePrimitiveSet::draw(Driver3D::IDriver& driver, uint32_t baseVertex) const {
  if (!indexBuffer) return;
  for (const TPrimitiveRange& range : lists)
    if (range.triangles) driver.drawIndexedTriangles(indexBuffer, range.first, range.triangles, baseVertex);
  for (const TPrimitiveRange& range : strips)
    if (range.triangles) driver.drawIndexedTriangleStrip(indexBuffer, range.first, range.triangles, baseVertex);
}

}  // namespace Engine
