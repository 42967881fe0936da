// Writes the program's resource pictures into a folder: the launcher's
// background (a 32-bit BMP whose alpha channel shapes the launcher window)
// and the big and small icons (32-bit ICO files).
//   make_resource_pictures FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "util/tool_args.h"

namespace {

const char* const kUsage =
    "usage: make_resource_pictures FOLDER\n  writes the program's launcher picture and icons into FOLDER\n";

struct Image {
  int width, height;
  std::vector<uint32_t> pixels;  // top row first, 0xAARRGGBB
  Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
  uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xff);
  b.push_back((v >> 8) & 0xff);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// BITMAPINFOHEADER of a 32-bit bottom-up image of the given stored height.
void putInfoHeader(std::vector<uint8_t>& b, int width, int storedHeight, uint32_t imageBytes) {
  put32(b, 40);
  put32(b, static_cast<uint32_t>(width));
  put32(b, static_cast<uint32_t>(storedHeight));
  put16(b, 1);
  put16(b, 32);
  put32(b, 0);  // BI_RGB: the fourth byte of every pixel is its alpha
  put32(b, imageBytes);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
}

void putPixelsBottomUp(std::vector<uint8_t>& b, Image& img) {
  for (int y = img.height - 1; y >= 0; --y)
    for (int x = 0; x < img.width; ++x) put32(b, img.at(x, y));
}

bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

uint32_t rgba(double r, double g, double b, uint32_t a) {
  auto c = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
  return (a << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

// A rounded panel: a dark blue-violet gradient with a lighter frame, a
// title band and rings, opaque inside the rounded outline, clear outside.
Image launcherPicture(int w, int h) {
  Image img(w, h);
  const double radius = 36;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Distance outside the rounded rectangle (0 inside).
      const double cx = std::clamp<double>(x + 0.5, radius, w - radius),
                   cy = std::clamp<double>(y + 0.5, radius, h - radius);
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;
      if (d > 0) continue;  // clear
      const double t = static_cast<double>(y) / h;
      double r = 0.08 + 0.10 * t, g = 0.06 + 0.05 * t, b = 0.22 + 0.25 * t;
      if (d > -6) r += 0.35, g += 0.30, b += 0.35;                // frame
      if (y >= 10 && y < 32 && x >= 130 && x < w - 40) b += 0.2;  // drag strip
      const double ring = std::fmod(std::hypot(x - w * 0.3, y - h * 0.4), 48.0);
      if (ring < 3) r += 0.25, b += 0.15;
      img.at(x, y) = rgba(r, g, b, 255);
    }
  return img;
}

std::vector<uint8_t> bmpFile(Image& img) {
  const uint32_t imageBytes = static_cast<uint32_t>(img.pixels.size() * 4);
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  put32(b, 14 + 40 + imageBytes);
  put32(b, 0);
  put32(b, 14 + 40);
  putInfoHeader(b, img.width, img.height, imageBytes);
  putPixelsBottomUp(b, img);
  return b;
}

// A square icon: a violet disc with a light "M"-like zigzag.
Image iconPicture(int size) {
  Image img(size, size);
  const double c = size / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
      if (d > c - 0.5) continue;
      const double u = (x + 0.5) / size, v = (y + 0.5) / size;
      const double zig = 0.75 - 0.5 * std::fabs(std::fmod(u * 4.0, 2.0) - 1.0);
      const bool stroke = u > 0.2 && u < 0.8 && std::fabs(v - zig) < 0.09;
      img.at(x, y) = stroke ? rgba(0.95, 0.9, 1.0, 255) : rgba(0.35, 0.15, 0.6, 255);
    }
  return img;
}

std::vector<uint8_t> icoFile(Image& img) {
  const uint32_t maskRow = ((img.width + 31) / 32) * 4;
  const uint32_t dataBytes = 40 + static_cast<uint32_t>(img.pixels.size() * 4) + maskRow * img.height;
  std::vector<uint8_t> b;
  put16(b, 0);
  put16(b, 1);  // icon
  put16(b, 1);  // one image
  b.push_back(static_cast<uint8_t>(img.width));
  b.push_back(static_cast<uint8_t>(img.height));
  b.push_back(0);
  b.push_back(0);
  put16(b, 1);
  put16(b, 32);
  put32(b, dataBytes);
  put32(b, 6 + 16);
  putInfoHeader(b, img.width, img.height * 2, 0);
  putPixelsBottomUp(b, img);
  for (int y = img.height - 1; y >= 0; --y) {  // AND mask: set where clear
    std::vector<uint8_t> row(maskRow, 0);
    for (int x = 0; x < img.width; ++x)
      if ((img.at(x, y) >> 24) == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const Util::TToolArgs args = Util::parseToolArgs(argc, argv, {});
  if (const auto answered = Util::answerToolArgs(args, kUsage)) return *answered;
  if (args.operands.size() != 1) return Util::refuseToolOperands(kUsage);
  const std::string dir = args.operands[0];
  Image launcher = launcherPicture(586, 486);
  Image big = iconPicture(32), small = iconPicture(16);
  if (!save(dir + "/launcher.bmp", bmpFile(launcher)) || !save(dir + "/morvane_big.ico", icoFile(big)) ||
      !save(dir + "/morvane_small.ico", icoFile(small))) {
    std::fprintf(stderr, "make_resource_pictures: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
