#include "util/bitmap.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "util/file_access.h"
#include "util/format.h"
#include "util/image_header.h"
#include "util/log.h"
#include "util/memory_files.h"
#include "util/path.h"
#include "util/stream.h"
#include "util/text_case.h"

namespace Util {

namespace {

constexpr uint32_t kBitmapTag = chunkTag("btmp");
constexpr uint32_t kLevelTag = chunkTag("mpmp");
constexpr const char* kConversionFailed = "Not enough memory while converting bitmap to 32 bit format";

// FreeImage output over a C file opened through Util::openFile, so that
// image paths take the same host-path mapping as every other file.
unsigned DLL_CALLCONV ioRead(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  return unsigned(std::fread(buffer, size, count, static_cast<std::FILE*>(handle)));
}
unsigned DLL_CALLCONV ioWrite(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  return unsigned(std::fwrite(buffer, size, count, static_cast<std::FILE*>(handle)));
}
int DLL_CALLCONV ioSeek(fi_handle handle, long offset, int origin) {
  return std::fseek(static_cast<std::FILE*>(handle), offset, origin);
}
long DLL_CALLCONV ioTell(fi_handle handle) { return std::ftell(static_cast<std::FILE*>(handle)); }

FreeImageIO fileIO() {
  FreeImageIO io;
  io.read_proc = ioRead;
  io.write_proc = ioWrite;
  io.seek_proc = ioSeek;
  io.tell_proc = ioTell;
  return io;
}

using TFilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

struct CDibDeleter {
  void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using TDibPtr = std::unique_ptr<FIBITMAP, CDibDeleter>;

struct CMemoryDeleter {
  void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using TFiMemoryPtr = std::unique_ptr<FIMEMORY, CMemoryDeleter>;

// The image file types the loader reads, by lower-case extension.
struct CImageFileKind {
  const char* extension;
  FREE_IMAGE_FORMAT format;
  EImageFileType type;
};
constexpr CImageFileKind kImageFileKinds[] = {
    {".tga", FIF_TARGA, EImageFileType::TGA},
    {".jpg", FIF_JPEG, EImageFileType::JPEG},
    {".bmp", FIF_BMP, EImageFileType::BMP},
};

// The whole of a disk file, read at once (the decoders seek and read in
// small steps, which costs a system call each on a file). False when it
// cannot be opened (found stays false) or, once opened, cannot be read or is
// larger than any accepted image file (refusal says which).
bool readDiskFile(const std::string& path, std::vector<uint8_t>& bytes, bool& found, std::string& refusal) {
  TFilePtr file(openFile(path, "rb"), std::fclose);
  if (!file) return false;
  found = true;
  log("Opening file : %s", path.c_str());
  refusal = "the file could not be read";
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
  if (uint64_t(size) > CImageLimits::kMaxFileBytes) {
    refusal = format("the file of %ld bytes is larger than any accepted image file", size);
    return false;
  }
  bytes.resize(size_t(size));
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
  refusal.clear();
  return true;
}

// Decodes an image file held in memory. The header is checked against the
// file first, then FreeImage reads the header alone so that the declared
// size is checked before any pixel memory is taken; a TGA's 2.0 footer is
// not handed on. Null on any failure, with its reason in refusal.
TDibPtr decodeBytes(const std::string& path, const CImageFileKind& kind, const uint8_t* data, size_t size,
                    std::string& refusal) {
  refusal = checkImageHeader(kind.type, data, size);
  if (!refusal.empty()) {
    log("Bitmap refused : %s : %s", path.c_str(), refusal.c_str());
    return nullptr;
  }
  const size_t decoded = imageBytesToDecode(kind.type, data, size);
  TFiMemoryPtr memory(FreeImage_OpenMemory(const_cast<BYTE*>(data), DWORD(decoded)));
  refusal = "the decoder could not read its header";
  if (!memory) return nullptr;
  {
    TDibPtr header(FreeImage_LoadFromMemory(kind.format, memory.get(), FIF_LOAD_NOPIXELS));
    if (!header) return nullptr;
    const unsigned width = FreeImage_GetWidth(header.get()), height = FreeImage_GetHeight(header.get());
    if (width == 0 || height == 0 || !imageSizeAllowed(width, height)) {
      refusal = format("image of %u x %u is outside the accepted size", width, height);
      log("Bitmap refused : %s : %s", path.c_str(), refusal.c_str());
      return nullptr;
    }
  }
  FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
  TDibPtr dib(FreeImage_LoadFromMemory(kind.format, memory.get(), 0));
  refusal = dib ? "" : "the decoder could not read its pixels";
  return dib;
}

// Decodes the image of path: its memory file when there is one, else the
// disk. Null on failure: found tells whether there was a file, refusal why it
// was refused.
TDibPtr decodeImage(const std::string& path, const CImageFileKind& kind, bool& found, std::string& refusal) {
  found = false;
  try {
    if (const TMemoryFile* file = findMemoryFile(path)) {
      found = true;
      log("Opening file from memory (bitmap) : %s", path.c_str());
      return decodeBytes(path, kind, file->data(), file->size(), refusal);
    }
    std::vector<uint8_t> bytes;
    if (!readDiskFile(path, bytes, found, refusal)) return nullptr;
    return decodeBytes(path, kind, bytes.data(), bytes.size(), refusal);
  } catch (const std::bad_alloc&) {
    refusal = "not enough memory";
    log("Bitmap refused : %s : %s", path.c_str(), refusal.c_str());
    return nullptr;
  }
}

// The decoded image as one level of 32-bit pixels, row by row (rows of
// FreeImage images are padded to 4 bytes, so each is copied on its own).
CBitmap::CLevel toLevel(FIBITMAP* dib) {
  TDibPtr converted;
  unsigned bpp = FreeImage_GetBPP(dib);
  if (FreeImage_GetImageType(dib) != FIT_BITMAP || (bpp != 24 && bpp != 32)) {
    converted.reset(FreeImage_ConvertTo32Bits(dib));
    if (!converted) throw std::runtime_error(kConversionFailed);
    dib = converted.get();
    bpp = 32;
  }
  CBitmap::CLevel level;
  level.width = FreeImage_GetWidth(dib);
  level.height = FreeImage_GetHeight(dib);
  level.format = CBitmap::FORMAT_RGBA;
  level.bytes.resize(size_t(level.width) * level.height * 4);
  for (uint32_t y = 0; y < level.height; ++y) {
    const uint8_t* src = FreeImage_GetScanLine(dib, int(y));
    uint8_t* dst = level.bytes.data() + size_t(y) * level.width * 4;
    if (bpp == 32) {
      std::memcpy(dst, src, size_t(level.width) * 4);
    } else {
      for (uint32_t x = 0; x < level.width; ++x, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 255;
      }
    }
  }
  return level;
}

void requireHeightImage(const CBitmap& source) {
  if (source.getFormat() != CBitmap::FORMAT_RGBA) throw std::runtime_error("Height image must be a 32-bit bitmap");
}

// Wrap-around access to the red channel of a FORMAT_RGBA level.
struct CHeightLevel {
  const CBitmap::CLevel& level;
  int red(int x, int y) const {
    int w = int(level.width), h = int(level.height);
    x = (x % w + w) % w;
    y = (y % h + h) % h;
    return level.bytes[(size_t(y) * level.width + size_t(x)) * 4 + 2];
  }
};

// Unclamped bump offsets of a height image, and the largest magnitude.
struct COffsets {
  std::vector<int> du, dv;
  int largest = 0;
};

COffsets computeOffsets(const CBitmap::CLevel& level) {
  CHeightLevel h{level};
  COffsets out;
  size_t n = size_t(level.width) * level.height;
  out.du.resize(n);
  out.dv.resize(n);
  for (int y = 0; y < int(level.height); ++y)
    for (int x = 0; x < int(level.width); ++x) {
      size_t i = size_t(y) * level.width + size_t(x);
      out.du[i] = h.red(x + 1, y) - h.red(x - 1, y);
      out.dv[i] = h.red(x, y + 1) - h.red(x, y - 1);
      out.largest = std::max({out.largest, std::abs(out.du[i]), std::abs(out.dv[i])});
    }
  if (out.largest == 0) out.largest = 1;
  return out;
}

// An offset as stored: clamped to a signed byte, scaled first when normalised.
int storedOffset(int d, int largest, bool normalise) {
  if (normalise) d = d * 127 / largest;
  return std::clamp(d, -128, 127);
}

// One level of normals from a FORMAT_RGBA height level.
CBitmap::CLevel normalLevel(const CBitmap::CLevel& source) {
  CHeightLevel h{source};
  CBitmap::CLevel out;
  out.width = source.width;
  out.height = source.height;
  out.format = CBitmap::FORMAT_RGBA;
  out.bytes.resize(source.bytes.size());
  auto H = [&h](int x, int y) { return float(h.red(x, y)) / 255.0f; };
  for (int y = 0; y < int(source.height); ++y)
    for (int x = 0; x < int(source.width); ++x) {
      float sx =
          (H(x - 1, y - 1) + 2 * H(x - 1, y) + H(x - 1, y + 1)) - (H(x + 1, y - 1) + 2 * H(x + 1, y) + H(x + 1, y + 1));
      float sy =
          (H(x - 1, y + 1) + 2 * H(x, y + 1) + H(x + 1, y + 1)) - (H(x - 1, y - 1) + 2 * H(x, y - 1) + H(x + 1, y - 1));
      float len = std::sqrt(sx * sx + sy * sy + 1.0f);
      size_t i = (size_t(y) * source.width + size_t(x)) * 4;
      out.bytes[i + 2] = uint8_t((sx / len + 1.0f) * 127.5f);
      out.bytes[i + 1] = uint8_t((sy / len + 1.0f) * 127.5f);
      out.bytes[i + 0] = uint8_t((1.0f / len + 1.0f) * 127.5f);
      out.bytes[i + 3] = source.bytes[i + 3];
    }
  return out;
}

// The level below `upper` in a mip chain: each byte the average of the bytes
// of the 2 x 2 block (or the 2 pixels of a row or column of a 1-pixel-wide
// or -high upper level). FORMAT_DUDV bytes are averaged as signed values.
CBitmap::CLevel halveLevel(const CBitmap::CLevel& upper) {
  CBitmap::CLevel out;
  out.width = std::max(upper.width / 2, 1u);
  out.height = std::max(upper.height / 2, 1u);
  out.format = upper.format;
  uint32_t bpp = CBitmap::getBytesPerPixel(upper.format);
  out.bytes.assign(size_t(out.width) * out.height * bpp, 0);
  if (upper.format != CBitmap::FORMAT_RGBA && upper.format != CBitmap::FORMAT_DUDV) return out;
  bool isSigned = upper.format == CBitmap::FORMAT_DUDV;
  uint32_t xs = upper.width > 1 ? 2 : 1, ys = upper.height > 1 ? 2 : 1;
  int shift = (xs == 2) + (ys == 2);
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x)
      for (uint32_t b = 0; b < bpp; ++b) {
        int sum = 0;
        for (uint32_t j = 0; j < ys; ++j)
          for (uint32_t i = 0; i < xs; ++i) {
            uint8_t v = upper.bytes[((size_t(y) * ys + j) * upper.width + size_t(x) * xs + i) * bpp + b];
            sum += isSigned ? int(int8_t(v)) : int(v);
          }
        out.bytes[(size_t(y) * out.width + x) * bpp + b] = uint8_t(sum >> shift);
      }
  return out;
}

// Clips one axis of a blit; false when nothing is left to copy.
bool clipAxis(int64_t& src, int64_t& extent, int64_t& dst, int64_t srcSize, int64_t dstSize) {
  if (src < 0) {
    extent += src;
    dst -= src;
    src = 0;
  }
  if (src + extent > srcSize) extent = srcSize - src;
  if (dst < 0) {
    extent += dst;
    src -= dst;
    dst = 0;
  }
  if (dst + extent > dstSize) extent = dstSize - dst;
  return extent > 0;
}

}  // namespace

EBitmapLoadFailed::EBitmapLoadFailed(const std::string& path, bool found, const std::string& reason)
    : std::runtime_error("Bmp file loading failed : " + path), m_found(found), m_reason(reason) {}

void initFreeImage() { FreeImage_Initialise(FALSE); }

uint32_t CBitmap::getBytesPerPixel(uint32_t format) {
  switch (format) {
    case FORMAT_RGBA:
      return 4;
    case FORMAT_DUDV:
      return 2;
    case FORMAT_L8:
    case FORMAT_A8:
      return 1;
    default:
      return 0;
  }
}

uint32_t CBitmap::getMaxMipLevels() const {
  if (m_levels.empty()) return 0;
  uint32_t w = m_levels[0].width, h = m_levels[0].height;
  if (w == 0 || h == 0) return 1;
  return uint32_t(std::min(__builtin_ctz(w), __builtin_ctz(h))) + 1;
}

void CBitmap::create(uint32_t width, uint32_t height, uint32_t format) {
  CLevel level;
  level.width = width;
  level.height = height;
  level.format = format;
  level.bytes.assign(size_t(width) * height * getBytesPerPixel(format), 0);
  m_levels.assign(1, std::move(level));
}

void CBitmap::fill(size_t level, uint32_t value) {
  std::vector<uint8_t>& bytes = m_levels.at(level).bytes;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) std::memcpy(&bytes[i], &value, 4);
}

void CBitmap::blit(const CBitmap& source, int x, int y, int width, int height, int dx, int dy) {
  if (isEmpty() || source.isEmpty()) return;
  const CLevel& src = source.m_levels[0];
  CLevel& dst = m_levels[0];
  if (src.format != dst.format) throw std::runtime_error("blit between bitmaps of different formats");
  const size_t bpp = getBytesPerPixel(dst.format);
  if (bpp == 0) throw std::runtime_error("blit between bitmaps without pixel format");
  int64_t sx = x, sy = y, w = width, h = height, tx = dx, ty = dy;
  if (!clipAxis(sx, w, tx, src.width, dst.width) || !clipAxis(sy, h, ty, src.height, dst.height)) return;
  for (int64_t row = 0; row < h; ++row)
    std::memmove(&dst.bytes[((size_t(ty + row)) * dst.width + size_t(tx)) * bpp],
                 &src.bytes[((size_t(sy + row)) * src.width + size_t(sx)) * bpp], size_t(w) * bpp);
}

void CBitmap::loadFromFile(const std::string& path) {
  const char* extension = getExtension(path.c_str());
  if (!extension) throw std::runtime_error("No extension");
  const std::string ext = toLower(extension);
  const CImageFileKind* kind = nullptr;
  for (const CImageFileKind& k : kImageFileKinds)
    if (ext == k.extension) kind = &k;
  if (!kind) throw std::runtime_error("Bad extension");

  bool found = false;
  std::string refusal;
  TDibPtr dib = decodeImage(path, *kind, found, refusal);
  if (!dib) throw EBitmapLoadFailed(path, found, refusal);
  CLevel level;
  try {
    level = toLevel(dib.get());
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(kConversionFailed);
  }
  m_levels.assign(1, std::move(level));
}

void CBitmap::saveBMP(const std::string& path) const {
  if (isEmpty() || m_levels[0].width == 0 || m_levels[0].height == 0)
    throw std::runtime_error("Bmp file saving failed : " + path);
  const CLevel& level = m_levels[0];
  TDibPtr dib(FreeImage_Allocate(int(level.width), int(level.height), 32));
  if (!dib) throw std::runtime_error("Bmp file saving failed (not enough memory): " + path);
  size_t rowBytes = size_t(level.width) * getBytesPerPixel(level.format);
  for (uint32_t y = 0; y < level.height; ++y)
    std::memcpy(FreeImage_GetScanLine(dib.get(), int(y)), level.bytes.data() + y * rowBytes, rowBytes);
  TFilePtr file(openFile(path, "wb"), std::fclose);
  FreeImageIO io = fileIO();
  bool saved = file && FreeImage_SaveToHandle(FIF_BMP, dib.get(), &io, file.get(), 0);
  if (file && std::fclose(file.release()) != 0) saved = false;
  if (!saved) throw std::runtime_error("Bmp file saving failed : " + path);
}

void CBitmap::removeMipLevels() {
  if (m_levels.size() > 1) m_levels.resize(1);
}

void CBitmap::buildMipLevels() {
  uint32_t count = getMaxMipLevels();
  if (count == 0) return;
  m_levels.resize(1);
  while (m_levels.size() < count) m_levels.push_back(halveLevel(m_levels.back()));
}

namespace {
// One level of heightSource's size in format, whose pixels writePixel(pixel, du, dv) fills from
// the stored bump offsets of the height image.
template <class TWritePixel>
CBitmap::CLevel offsetLevel(const CBitmap& heightSource, uint32_t format, bool normalise, TWritePixel writePixel) {
  requireHeightImage(heightSource);
  const CBitmap::CLevel& src = heightSource.getLevel(0);
  const COffsets d = computeOffsets(src);
  const size_t bytesPerPixel = CBitmap::getBytesPerPixel(format);
  CBitmap::CLevel out;
  out.width = src.width;
  out.height = src.height;
  out.format = format;
  out.bytes.resize(d.du.size() * bytesPerPixel);
  for (size_t i = 0; i < d.du.size(); ++i)
    writePixel(&out.bytes[i * bytesPerPixel], storedOffset(d.du[i], d.largest, normalise),
               storedOffset(d.dv[i], d.largest, normalise));
  return out;
}
}  // namespace

void CBitmap::buildDuDvMap(const CBitmap& heightSource, bool normalise) {
  CLevel out = offsetLevel(heightSource, FORMAT_DUDV, normalise, [](uint8_t* pixel, int du, int dv) {
    pixel[0] = uint8_t(int8_t(du));
    pixel[1] = uint8_t(int8_t(dv));
  });
  m_levels.assign(1, std::move(out));
}

void CBitmap::buildDuDvMapPackedAsRGBA(const CBitmap& heightSource, bool normalise) {
  CLevel out = offsetLevel(heightSource, FORMAT_RGBA, normalise, [](uint8_t* pixel, int du, int dv) {
    pixel[0] = 127;
    pixel[1] = uint8_t(std::clamp(dv + 127, 0, 255));
    pixel[2] = uint8_t(std::clamp(du + 127, 0, 255));
    pixel[3] = 255;
  });
  m_levels.assign(1, std::move(out));
}

void CBitmap::buildNormalMap(const CBitmap& heightSource, bool withMips) {
  requireHeightImage(heightSource);
  CBitmap heights = heightSource;
  if (withMips)
    heights.buildMipLevels();
  else
    heights.removeMipLevels();
  std::vector<CLevel> levels;
  for (const CLevel& level : heights.m_levels) levels.push_back(normalLevel(level));
  m_levels = std::move(levels);
}

void CBitmap::makeDefaultPattern() {
  create(16, 16, FORMAT_RGBA);
  std::vector<uint8_t>& bytes = m_levels[0].bytes;
  for (int i = 0; i < 16; ++i) {
    bytes[(size_t(i) * 16 + size_t(i)) * 4 + 1] = 255;
    bytes[(size_t(i) * 16 + size_t(15 - i)) * 4 + 1] = 255;
  }
}

void CBitmap::makeTwoColourPattern(CRGBA first, CRGBA second) {
  static const char* const kPicture[16] = {
      "________________", "___********_____", "__***____***____", "_**________**___",
      "_**________**___", "_**________**___", "__________**____", "_________**_____",
      "________**______", "_______**_______", "______**________", "______**________",
      "______**________", "________________", "______**________", "______**________",
  };
  create(16, 16, FORMAT_RGBA);
  uint8_t* out = m_levels[0].bytes.data();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x, out += 4) {
      uint32_t value = kPicture[y][x] == '*' ? second.value : first.value;
      std::memcpy(out, &value, 4);
    }
}

void CBitmap::CLevel::serial(IMStream& stream) {
  stream.serialTag(kLevelTag);
  stream.serialVersion(0);
  stream.serial(width);
  stream.serial(height);
  stream.serial(format);
  uint32_t count = uint32_t(bytes.size());
  stream.serial(count);
  if (stream.isReading()) {
    // A level is empty in both directions or in neither, and no larger than
    // a loaded image may be: a level of 0 x 4 billion pixels holds no bytes
    // yet sends every builder through billions of rows.
    if ((width == 0) != (height == 0) || width > CImageLimits::kMaxSide || height > CImageLimits::kMaxSide)
      throw std::runtime_error(Util::format("Bitmap level of %ux%u is outside the accepted size", width, height));
    if (format > FORMAT_A8 || uint64_t(width) * height * getBytesPerPixel(format) != count)
      throw std::runtime_error(
          Util::format("Bitmap level of %ux%u in format %u cannot hold %u bytes", width, height, format, count));
    stream.checkRemaining(count);
    bytes.resize(count);
  }
  if (count) stream.serial(bytes.data(), count);
}

void CBitmap::serial(IMStream& stream) {
  stream.serialTag(kBitmapTag);
  stream.serialVersion(0);
  uint32_t count = uint32_t(m_levels.size());
  // A level takes at least its tag, version and four fields.
  stream.serialCount(count, 21);
  if (!stream.isReading()) {
    for (CLevel& level : m_levels) level.serial(stream);
    return;
  }
  std::vector<CLevel> levels(count);
  for (CLevel& level : levels) level.serial(stream);
  m_levels = std::move(levels);
}

}  // namespace Util
