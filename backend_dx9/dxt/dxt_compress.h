// DXT5 compression of 32-bit colour images (libsquish, cluster fit): the device's DXT5
// textures are filled with these blocks. Core world.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Driver3D {

// Bytes of one DXT5 block (4 x 4 texels).
inline constexpr uint32_t kDxt5BlockBytes = 16;

// Compresses width x height texels of 4 bytes (blue, green, red, alpha, rows packed) into
// DXT5 blocks, one row of ceil(width / 4) blocks per 4 texel rows, written to `blocks`.
void compressDxt5(const uint8_t* bgra, uint32_t width, uint32_t height, std::vector<uint8_t>& blocks);

// Bytes of one row of blocks, and the number of block rows.
inline uint32_t dxt5RowBytes(uint32_t width) { return (width + 3) / 4 * kDxt5BlockBytes; }
inline uint32_t dxt5Rows(uint32_t height) { return (height + 3) / 4; }

// The inverse, for tests: blocks back to blue, green, red, alpha texels.
void decompressDxt5(const std::vector<uint8_t>& blocks, uint32_t width, uint32_t height, std::vector<uint8_t>& bgra);

}  // namespace Driver3D
