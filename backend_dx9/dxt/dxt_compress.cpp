// DXT5 blocks through libsquish, which takes and gives red, green, blue, alpha.
#include "backend_dx9/dxt/dxt_compress.h"

#include <squish.h>

#include <cstddef>
#include <utility>

namespace Driver3D {
namespace {

// Exchanges the first and third byte of every texel (BGRA <-> RGBA).
void swapRedBlue(std::vector<uint8_t>& texels) {
  for (size_t i = 0; i + 3 < texels.size(); i += 4) std::swap(texels[i], texels[i + 2]);
}

const int kFlags = squish::kDxt5 | squish::kColourClusterFit;

}  // namespace

void compressDxt5(const uint8_t* bgra, uint32_t width, uint32_t height, std::vector<uint8_t>& blocks) {
  std::vector<uint8_t> rgba(bgra, bgra + size_t(width) * height * 4);
  swapRedBlue(rgba);
  blocks.assign(size_t(dxt5RowBytes(width)) * dxt5Rows(height), 0);
  squish::CompressImage(rgba.data(), int(width), int(height), blocks.data(), kFlags);
}

void decompressDxt5(const std::vector<uint8_t>& blocks, uint32_t width, uint32_t height, std::vector<uint8_t>& bgra) {
  bgra.assign(size_t(width) * height * 4, 0);
  squish::DecompressImage(bgra.data(), int(width), int(height), blocks.data(), kFlags);
  swapRedBlue(bgra);
}

}  // namespace Driver3D
