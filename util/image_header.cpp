#include "util/image_header.h"

#include <algorithm>
#include <cstring>

#include "util/format.h"

namespace Util {

namespace {

uint32_t u16At(const uint8_t* b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t u32At(const uint8_t* b, size_t at) { return u16At(b, at) | u16At(b, at + 2) << 16; }

bool isOneOf(uint32_t value, std::initializer_list<uint32_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

std::string sizeRefused(uint64_t width, uint64_t height) {
  return format("image of %llu x %llu is outside the accepted size", (unsigned long long)width,
                (unsigned long long)height);
}

// A TGA 2.0 footer: two 32-bit offsets, then the signature with its zero byte.
constexpr char kTgaSignature[] = "TRUEVISION-XFILE.";
constexpr size_t kTgaSignatureBytes = sizeof kTgaSignature;  // with the zero byte
constexpr size_t kTgaFooterBytes = 8 + kTgaSignatureBytes;
static_assert(kTgaFooterBytes == 26, "a TGA 2.0 footer is 26 bytes");

// The file's bytes before its footers. FreeImage takes any file whose last 18
// bytes are the signature for a TGA 2.0 file, so footers are dropped until the
// rest no longer ends in one; a signature with no room for a footer before it
// leaves nothing.
size_t tgaBytesBeforeFooters(const uint8_t* b, size_t size) {
  while (size >= kTgaSignatureBytes &&
         std::memcmp(b + size - kTgaSignatureBytes, kTgaSignature, kTgaSignatureBytes) == 0)
    size = size >= kTgaFooterBytes ? size - kTgaFooterBytes : 0;
  return size;
}

// Where a TGA's data ends, in the words of the refusals: the end of the
// file, or the footer.
struct CTgaDataEnd {
  const char* runsPast;  // "runs past the end of the file"
  const char* before;    // "" or " before its TGA 2.0 footer"
};

// Run-length TGA pixels: packets of a header byte (bit 7: one value
// repeated, else that many values; bits 0-6: count - 1) and their values.
// FreeImage's decoder writes past its image when the packets do not end
// exactly at the last pixel, and reads past its data when they are cut
// short, so both are refused here.
std::string checkTgaPackets(const uint8_t* data, size_t size, uint64_t pixels, uint64_t pixelBytes,
                            const CTgaDataEnd& end) {
  size_t at = 0;
  for (uint64_t done = 0; done < pixels;) {
    if (at >= size)
      return format("TGA run-length data ends after %llu of %llu pixels%s", (unsigned long long)done,
                    (unsigned long long)pixels, end.before);
    const uint8_t head = data[at++];
    const uint64_t count = (head & 0x7Fu) + 1u;
    const uint64_t values = head & 0x80u ? pixelBytes : count * pixelBytes;
    if (count > pixels - done) return "TGA run-length packet runs past the last pixel";
    if (values > size - at) return format("TGA run-length packet %s", end.runsPast);
    at += size_t(values);
    done += count;
  }
  return std::string();
}

// TGA: 18-byte header (ID length, colour-map type, image type, colour-map
// first entry, length, entry depth, origin, width, height, depth, descriptor),
// the ID field, the colour map, then the pixels; a TGA 2.0 file ends in a
// footer, which the pixels must not run into.
std::string checkTga(const uint8_t* b, size_t fileSize) {
  constexpr size_t kHeader = 18;
  const size_t size = tgaBytesBeforeFooters(b, fileSize);
  const bool footer = size != fileSize;
  const CTgaDataEnd end = footer ? CTgaDataEnd{"runs into its TGA 2.0 footer", " before its TGA 2.0 footer"}
                                 : CTgaDataEnd{"runs past the end of the file", ""};
  if (size < kHeader) return footer ? "TGA header runs into its TGA 2.0 footer" : "TGA header truncated";
  const uint32_t idLength = b[0], mapType = b[1], imageType = b[2];
  const uint32_t mapLength = u16At(b, 5), mapDepth = b[7];
  const uint32_t width = u16At(b, 12), height = u16At(b, 14), depth = b[16];
  const bool mapped = imageType == 1 || imageType == 9;
  const bool rle = imageType >= 9;
  if (!isOneOf(imageType, {1, 2, 3, 9, 10, 11})) return format("TGA image type %u not supported", imageType);
  if (mapType > 1 || (mapped && mapType == 0)) return format("TGA colour map type %u does not fit", mapType);
  if (mapType == 1 && !isOneOf(mapDepth, {15, 16, 24, 32})) return format("TGA colour map depth %u", mapDepth);
  if (!isOneOf(depth, {8, 15, 16, 24, 32})) return format("TGA depth %u not supported", depth);
  if (width == 0 || height == 0 || !imageSizeAllowed(width, height)) return sizeRefused(width, height);
  const uint64_t mapBytes = mapType == 1 ? uint64_t(mapLength) * ((mapDepth + 7) / 8) : 0;
  const uint64_t dataStart = kHeader + idLength + mapBytes;
  const uint64_t pixels = uint64_t(width) * height, pixelBytes = (depth + 7) / 8;
  // Run-length packets hold at most 128 pixels, each at least one pixel value.
  const uint64_t leastData = rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
  if (dataStart > size) return format("TGA ID field or colour map %s", end.runsPast);
  if (leastData > size - dataStart)
    return format("TGA pixel data needs %llu bytes, the file has %llu%s", (unsigned long long)leastData,
                  (unsigned long long)(size - dataStart), end.before);
  if (!rle) return std::string();
  // FreeImage reads run-length data through a cache of (data bytes / rows)
  // bytes and takes a whole pixel value from it at once: a cache no larger
  // than one value is read past its end.
  if ((size - dataStart) / height <= pixelBytes) return "TGA run-length data too short for its number of rows";
  return checkTgaPackets(b + dataStart, size - size_t(dataStart), pixels, pixelBytes, end);
}

// BMP: 14-byte file header ("BM", file size, reserved, pixel data offset),
// an info header of a known size, masks or palette, then the pixel rows.
std::string checkBmp(const uint8_t* b, size_t size) {
  constexpr size_t kFileHeader = 14;
  if (size < kFileHeader + 12 || b[0] != 'B' || b[1] != 'M') return "BMP header truncated or not a BMP file";
  const uint32_t infoSize = u32At(b, 14);
  if (!isOneOf(infoSize, {12, 40, 52, 56, 64, 108, 124})) return format("BMP info header of %u bytes", infoSize);
  if (kFileHeader + infoSize > size) return "BMP info header runs past the end of the file";
  const bool core = infoSize == 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
  const int64_t width = core ? int64_t(u16At(b, 18)) : int64_t(int32_t(u32At(b, 18)));
  const int64_t signedHeight = core ? int64_t(u16At(b, 20)) : int64_t(int32_t(u32At(b, 22)));
  const int64_t height = signedHeight < 0 ? -signedHeight : signedHeight;  // negative: rows top down
  const uint32_t bitCount = u16At(b, core ? 24 : 28);
  const uint32_t compression = core ? 0 : u32At(b, 30);
  const uint32_t usedColours = core ? 0 : u32At(b, 46);
  if (!isOneOf(bitCount, {1, 4, 8, 16, 24, 32})) return format("BMP depth %u not supported", bitCount);
  if (compression > 3) return format("BMP compression %u not supported", compression);
  if (width <= 0 || height == 0 || !imageSizeAllowed(uint64_t(width), uint64_t(height)))
    return format("BMP of %lld x %lld is outside the accepted size", (long long)width, (long long)signedHeight);
  uint64_t paletteBytes = 0;
  if (bitCount <= 8) {
    const uint64_t entries = usedColours ? std::min<uint64_t>(usedColours, 1u << bitCount) : (1u << bitCount);
    paletteBytes = entries * (core ? 3 : 4);
  }
  const uint64_t masksBytes = compression == 3 && infoSize == 40 ? 12 : 0;
  const uint64_t dataStart = std::max<uint64_t>(u32At(b, 10), kFileHeader + infoSize + masksBytes + paletteBytes);
  if (dataStart > size) return "BMP palette or pixel offset runs past the end of the file";
  // Run-length data has no least size beyond its end-of-bitmap code.
  const bool rle = compression == 1 || compression == 2;
  const uint64_t rowBytes = (uint64_t(width) * bitCount + 31) / 32 * 4;
  const uint64_t leastData = rle ? 2 : rowBytes * uint64_t(height);
  if (leastData > size - dataStart)
    return format("BMP pixel data needs %llu bytes, the file has %llu", (unsigned long long)leastData,
                  (unsigned long long)(size - dataStart));
  return std::string();
}

}  // namespace

bool imageSizeAllowed(uint64_t width, uint64_t height) {
  return width <= CImageLimits::kMaxSide && height <= CImageLimits::kMaxSide &&
         width * height * 4 <= CImageLimits::kMaxDecodedBytes;
}

size_t imageBytesToDecode(EImageFileType type, const uint8_t* bytes, size_t size) {
  return type == EImageFileType::TGA ? tgaBytesBeforeFooters(bytes, size) : size;
}

std::string checkImageHeader(EImageFileType type, const uint8_t* bytes, size_t size) {
  switch (type) {
    case EImageFileType::TGA:
      return checkTga(bytes, size);
    case EImageFileType::BMP:
      return checkBmp(bytes, size);
    case EImageFileType::JPEG:
      return std::string();
  }
  return std::string();
}

}  // namespace Util
