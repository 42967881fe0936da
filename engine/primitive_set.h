// The indexed triangles of one material group: strips and lists addressing
// one array of 16-bit indices. CPrimitiveSet is the stored form ('prms') and
// the CPU copy; CDrawablePrimitiveSet is what the draw calls use once the
// indices live in a device index buffer.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Util {
class IMStream;
}

namespace Driver3D {
class IDriver;
class IIndexBuffer;
}  // namespace Driver3D

namespace Engine {

// A range of the index array: its first index and its triangle count.
struct TPrimitiveRange {
  uint32_t first = 0;
  uint32_t triangles = 0;
};

class CPrimitiveSet {
 public:
  // 'prms': tag, u32 strip count and the (first, triangles) pairs, the same
  // for the lists, u32 index count and the indices. Reading refuses
  // (std::runtime_error) indices at or past vertexCount and ranges past the
  // index array (3n indices for a list of n triangles, n + 2 for a strip).
  void serial(Util::IMStream& stream, uint32_t vertexCount);
  // The same checks on data built in memory; false names the fault in why.
  bool isValid(uint32_t vertexCount, const char** why = nullptr) const;

  std::vector<TPrimitiveRange> strips;
  std::vector<TPrimitiveRange> lists;
  std::vector<uint16_t> indices;
};

class CDrawablePrimitiveSet {
 public:
  CDrawablePrimitiveSet() = default;
  CDrawablePrimitiveSet(const CDrawablePrimitiveSet&) = delete;
  CDrawablePrimitiveSet& operator=(const CDrawablePrimitiveSet&) = delete;
  // Moving hands the buffer (and its ownership) over.
  CDrawablePrimitiveSet(CDrawablePrimitiveSet&& other) noexcept { *this = std::move(other); }
  CDrawablePrimitiveSet& operator=(CDrawablePrimitiveSet&& other) noexcept;
  // Deletes the index buffer when the set owns it.
  ~CDrawablePrimitiveSet();

  // Takes the ranges of a set and a managed (usage 2) device buffer with its
  // indices (none for a set without indices); the set owns the buffer.
  void upload(Driver3D::IDriver& driver, const CPrimitiveSet& set);
  // Every list range, then every strip range, from the current vertex
  // buffer with that base vertex; ranges of no triangles draw nothing.
  void draw(Driver3D::IDriver& driver, uint32_t baseVertex) const;

  std::vector<TPrimitiveRange> strips;
  std::vector<TPrimitiveRange> lists;
  Driver3D::IIndexBuffer* indexBuffer = nullptr;
  bool ownsIndexBuffer = false;
};

}  // namespace Engine
