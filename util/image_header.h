// Checks of image file headers against the file that holds them, made before
// an image decoder sees the bytes: the decoders trust their headers (a TGA
// whose ID field runs past the end of the file, or a 71-byte file declaring
// two billion pixels) and fail slowly or not at all on such files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Util {

// Largest image the loader accepts. No texture of the system comes near these
// (Direct3D 9 devices stop at 4096 or 8192 texels a side); anything larger is
// a damaged or hostile file.
struct CImageLimits {
  static constexpr uint32_t kMaxSide = 16384;                 // texels, width or height
  static constexpr uint64_t kMaxDecodedBytes = 256ull << 20;  // width x height x 4
  static constexpr uint64_t kMaxFileBytes = kMaxDecodedBytes + (1ull << 20);
};

// True when an image of width x height fits the limits above.
bool imageSizeAllowed(uint64_t width, uint64_t height);

enum class EImageFileType { TGA, BMP, JPEG };

// How many of a file's `size` bytes the decoder is given: a TGA file ending
// in TGA 2.0 footers (26 bytes each: extension-area offset, developer-area
// offset, "TRUEVISION-XFILE." and a zero byte) loses them, every other file
// keeps all its bytes. FreeImage follows the footer's extension offset and
// the postage stamp offset found there without checking either against the
// file, and reads past the end of both; the loader uses neither area, and the
// image itself never depends on them.
size_t imageBytesToDecode(EImageFileType type, const uint8_t* bytes, size_t size);

// The reason the header of a file of `size` bytes cannot hold the image it
// declares (a text for the log), or an empty string when it can. TGA and BMP
// headers are read field by field: sizes, depth, colour map and the least
// pixel data the declared size needs (a TGA's data ends where its footer
// starts, see imageBytesToDecode); JPEG headers are left to the decoder's
// header-only pass.
std::string checkImageHeader(EImageFileType type, const uint8_t* bytes, size_t size);

}  // namespace Util
