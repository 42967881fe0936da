#include "driver3d/vertex_format.h"

#include <stdexcept>

#include "util/format.h"

namespace Driver3D {

namespace {
// Byte sizes of the fixed elements 0-6.
const uint32_t kFixedElementSizes[kElementTexCoord0] = {12, 16, 4, 12, 12, 4, 4};
}  // namespace

uint32_t computeVertexLayout(TVertexFormat format, int32_t* offsets, uint32_t* sizes) {
  const uint32_t numSets = getNumTexCoordSets(format);
  if (numSets > kMaxTexCoordSets)
    throw std::invalid_argument(Util::format("Vertex format 0x%x has %u texture coordinate sets (at most %u)", format,
                                             numSets, kMaxTexCoordSets));
  for (uint32_t i = 0; i < kNumVertexElements; ++i) {
    offsets[i] = -1;
    if (sizes) sizes[i] = 0;
  }
  uint32_t offset = 0;
  auto place = [&](uint32_t element, uint32_t size) {
    offsets[element] = int32_t(offset);
    if (sizes) sizes[element] = size;
    offset += size;
  };
  for (uint32_t e = 0; e < kElementTexCoord0; ++e)
    if (format & (1u << e)) place(e, kFixedElementSizes[e]);
  for (uint32_t set = 0; set < numSets; ++set) place(kElementTexCoord0 + set, 4 * getTexCoordSetSize(set, format));
  return offset;
}

uint32_t getVertexSize(TVertexFormat format) {
  int32_t offsets[kNumVertexElements];
  return computeVertexLayout(format, offsets);
}

int32_t getVertexElementOffset(uint32_t element, TVertexFormat format) {
  if (element >= kNumVertexElements) return -1;
  int32_t offsets[kNumVertexElements];
  computeVertexLayout(format, offsets);
  return offsets[element];
}

}  // namespace Driver3D
