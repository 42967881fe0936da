// Images in memory: a chain of levels (the image and optionally its mip
// levels) of raw pixel bytes, loaded and saved through FreeImage, with the
// derived maps that textures compute from height images.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/color.h"

namespace Util {

class IMStream;

// The failure "Bmp file loading failed : <path>" of a file that is missing
// (found false) or that was found and refused (found true, reason says why),
// so that a caller can tell the two apart in what it reports.
class EBitmapLoadFailed : public std::runtime_error {
 public:
  EBitmapLoadFailed(const std::string& path, bool found, const std::string& reason);
  bool found() const { return m_found; }
  const std::string& reason() const { return m_reason; }

 private:
  bool m_found;
  std::string m_reason;
};

// Initialises FreeImage; called once before the first image is loaded.
void initFreeImage();

class CBitmap {
 public:
  // Pixel formats of a level.
  enum EFormat : uint32_t {
    FORMAT_NONE = 0,  // no pixel data
    FORMAT_RGBA = 1,  // 4 bytes: blue, green, red, alpha (the memory order of CRGBA)
    FORMAT_DUDV = 2,  // 2 bytes: du, dv, both signed 8-bit
    FORMAT_L8 = 3,    // 1 byte
    FORMAT_A8 = 4,    // 1 byte
  };

  // One level: width x height pixels, rows one after the other without
  // padding. Images decoded by FreeImage keep its row order (the first row in
  // memory is the image's bottom row).
  struct CLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = FORMAT_NONE;
    std::vector<uint8_t> bytes;

    void serial(IMStream& stream);
  };

  // Bytes per pixel of a format; 0 for FORMAT_NONE and unknown formats.
  static uint32_t getBytesPerPixel(uint32_t format);

  bool isEmpty() const { return m_levels.empty(); }
  bool hasMipLevels() const { return m_levels.size() > 1; }
  // Format of level 0; FORMAT_NONE when empty.
  uint32_t getFormat() const { return m_levels.empty() ? uint32_t(FORMAT_NONE) : m_levels[0].format; }
  // Level accessors; a level that does not exist throws std::out_of_range.
  uint32_t getWidth(size_t level = 0) const { return m_levels.at(level).width; }
  uint32_t getHeight(size_t level = 0) const { return m_levels.at(level).height; }
  size_t getLevelCount() const { return m_levels.size(); }
  CLevel& getLevel(size_t level) { return m_levels.at(level); }
  const CLevel& getLevel(size_t level) const { return m_levels.at(level); }
  // Level count of a full mip chain of level 0: min(trailing zero bits of
  // width, of height) + 1 (256 x 64 gives 7); 0 when empty.
  uint32_t getMaxMipLevels() const;

  // One level of that size and format, all bytes zero.
  void create(uint32_t width, uint32_t height, uint32_t format);
  // Drops all levels.
  void clear() { m_levels.clear(); }
  // Every 32-bit word of the level's bytes becomes value.
  void fill(size_t level, uint32_t value);
  // Copies the rectangle (x, y, width, height) of source's level 0 to
  // (dx, dy) of level 0, clipped against both bitmaps; a rectangle that
  // clips away copies nothing. Both bitmaps must have the same format, one
  // with pixels (FORMAT_NONE throws).
  void blit(const CBitmap& source, int x, int y, int width, int height, int dx, int dy);

  // Loads a ".tga", ".jpg" or ".bmp" file (extension in any case) into one
  // level of FORMAT_RGBA; a memory file of that name wins over the disk (a
  // disk file is read whole, then decoded from memory). TGA and BMP headers
  // are checked against the file's size, and every image's size is read
  // from its header before its pixels: sizes beyond CImageLimits
  // (util/image_header.h) are refused with the reason in the log. A TGA 2.0
  // file is decoded without its footer (its extension area and postage
  // stamp are not read).
  // Throws "No extension", "Bad extension", EBitmapLoadFailed "Bmp file
  // loading failed : <path>" (also when memory runs out while decoding) or
  // "Not enough memory while
  // converting bitmap to 32 bit format"; a failed load leaves the bitmap
  // unchanged.
  void loadFromFile(const std::string& path);
  // Writes level 0 as a 32-bit BMP file. Throws "Bmp file saving failed
  // (not enough memory): <path>" or "Bmp file saving failed : <path>".
  void saveBMP(const std::string& path) const;

  // Keeps only level 0.
  void removeMipLevels();
  // Rebuilds the mip chain from level 0 (getMaxMipLevels levels): each byte
  // the average of the 2 x 2 block below it (signed for FORMAT_DUDV); levels
  // of the one-byte formats stay zero.
  void buildMipLevels();

  // Bump offsets from the red channel H of a FORMAT_RGBA height image, with
  // wrap-around neighbours: du = H(x+1, y) - H(x-1, y), dv = H(x, y+1) -
  // H(x, y-1), clamped to [-128, 127]. With normalise every offset is scaled
  // by 127 / (largest |du| or |dv|), truncated toward zero.
  void buildDuDvMap(const CBitmap& heightSource, bool normalise);
  // The same offsets as FORMAT_RGBA: red du + 127, green dv + 127 (clamped
  // to 0..255), blue 127, alpha 255.
  void buildDuDvMapPackedAsRGBA(const CBitmap& heightSource, bool normalise);
  // Tangent-space normals (Sobel slopes of red / 255, z = 1) as FORMAT_RGBA,
  // alpha kept from the source; withMips computes a mip chain of normals,
  // each level from the source's level of the same index.
  void buildNormalMap(const CBitmap& heightSource, bool withMips);

  // 16 x 16 black with green diagonals: the texture of a missing file.
  void makeDefaultPattern();
  // 16 x 16 question mark: '*' pixels in second, the rest in first.
  void makeTwoColourPattern(CRGBA first, CRGBA second);

  // Stored form: tag "btmp", version 0, u32 level count, then each level
  // (tag "mpmp", version 0, u32 width, height, format, byte count, bytes).
  // Reading checks every level's byte count against its size and format, and
  // refuses a level empty in one direction only or with a side beyond
  // CImageLimits::kMaxSide.
  void serial(IMStream& stream);

 private:
  std::vector<CLevel> m_levels;
};

}  // namespace Util
