#include "backend_dx9/dxt/dxt_compress.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Driver3D;

// Colour ramps along x (on one line of colour space, as a DXT block can hold) and an alpha
// ramp along y; `twoWay` adds a green ramp along y, which a block can only approximate.
std::vector<uint8_t> gradient(uint32_t width, uint32_t height, bool twoWay) {
  std::vector<uint8_t> texels(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &texels[(size_t(y) * width + x) * 4];
      const uint32_t u = x % 32;
      p[0] = uint8_t(u * 8);
      p[1] = uint8_t(twoWay ? (y % 32) * 8 : 255 - u * 8);
      p[2] = uint8_t(64 + u * 4);
      p[3] = uint8_t(255 - (y % 32) * 4);
    }
  return texels;
}

TEST(DxtCompress, RoundTripStaysWithinBlockTolerance) {
  struct {
    uint32_t width, height;
    bool twoWay;
    int tolerance;
  } cases[] = {{32, 32, false, 8}, {64, 20, false, 8}, {4, 4, false, 8}, {32, 32, true, 20}};
  for (const auto& c : cases) {
    const auto texels = gradient(c.width, c.height, c.twoWay);
    std::vector<uint8_t> blocks, back;
    compressDxt5(texels.data(), c.width, c.height, blocks);
    EXPECT_EQ(size_t(c.width / 4) * (c.height / 4) * kDxt5BlockBytes, blocks.size());
    decompressDxt5(blocks, c.width, c.height, back);
    int worst = 0;
    for (size_t i = 0; i < texels.size(); ++i) worst = std::max(worst, std::abs(int(texels[i]) - int(back[i])));
    EXPECT_LE(worst, c.tolerance) << c.width << " x " << c.height << (c.twoWay ? " two-way" : "");
  }
}

TEST(DxtCompress, ChannelsKeepTheirPlaces) {
  // One pure colour per channel: blue, green, red and alpha come back where they were.
  const uint8_t colours[][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 100}};
  for (const auto& c : colours) {
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = c[i % 4];
    std::vector<uint8_t> blocks, back;
    compressDxt5(texels.data(), 4, 4, blocks);
    decompressDxt5(blocks, 4, 4, back);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c[k], back[k], 4) << k;
  }
}
