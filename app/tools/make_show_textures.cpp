// Writes the sample show's textures into a folder: "ball.tga", the particles'
// soft round spot (64 x 64, 32-bit, a warm glow, dim enough that a few
// overlapping sparks add up to white; alpha falls to 0 at the edge).
//   make_show_textures FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "util/tool_args.h"

namespace {

const char* const kUsage = "usage: make_show_textures FOLDER\n  writes the sample show's textures into FOLDER\n";

constexpr int kBallSize = 64;

// An uncompressed 32-bit TGA, top row first (descriptor: 8 alpha bits, top-left
// origin); pixels are 0xAARRGGBB.
bool saveTga(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> bytes(18, 0);
  bytes[2] = 2;  // uncompressed true colour
  bytes[12] = uint8_t(width & 0xff);
  bytes[13] = uint8_t(width >> 8);
  bytes[14] = uint8_t(height & 0xff);
  bytes[15] = uint8_t(height >> 8);
  bytes[16] = 32;
  bytes[17] = 0x28;
  for (uint32_t p : pixels)
    for (int shift : {0, 8, 16, 24}) bytes.push_back(uint8_t(p >> shift));  // B, G, R, A
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

uint8_t unit(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

std::vector<uint32_t> ball() {
  std::vector<uint32_t> pixels(size_t(kBallSize) * kBallSize);
  const float centre = (kBallSize - 1) * 0.5f;
  for (int y = 0; y < kBallSize; ++y)
    for (int x = 0; x < kBallSize; ++x) {
      const float d = std::hypot(x - centre, y - centre) / (kBallSize * 0.5f);  // 0 centre, 1 edge
      const float fall = std::clamp(1.0f - d, 0.0f, 1.0f);
      const float glow = fall * fall * (3.0f - 2.0f * fall);
      const uint32_t a = unit(glow), r = unit(glow * 0.6f), g = unit(glow * 0.45f), b = unit(glow * 0.25f);
      pixels[size_t(y) * kBallSize + x] = a << 24 | r << 16 | g << 8 | b;
    }
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  const Util::TToolArgs args = Util::parseToolArgs(argc, argv, {});
  if (const auto answered = Util::answerToolArgs(args, kUsage)) return *answered;
  if (args.operands.size() != 1) return Util::refuseToolOperands(kUsage);
  const std::string path = args.operands[0] + "/ball.tga";
  if (!saveTga(path, kBallSize, kBallSize, ball())) {
    std::fprintf(stderr, "make_show_textures: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
