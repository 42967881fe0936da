#include "util/bitmap.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/image_header.h"
#include "util/text_case.h"
#include "util/memory_files.h"
#include "util/memory_stream.h"

namespace {

namespace fs = std::filesystem;
using Util::CBitmap;
using Util::CRGBA;
using TBytes = std::vector<uint8_t>;

class BitmapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Util::initFreeImage(); }
  void SetUp() override {
    m_dir = fs::path(MORVANE_TEST_TMP_DIR) / "bitmap";
    fs::create_directories(m_dir);
  }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  fs::path m_dir;
};

// Expected level bytes of a picture of w x h pixels given as B, G, R, A.
using TPixelFn = std::function<CRGBA(int x, int y)>;

// Writes a w x h image of bpp bits in FreeImage format fif with colours from
// pixel (8 bits: a grey palette indexed by the red channel), and returns the
// bytes the loaded level should hold.
TBytes writeImage(const std::string& file, FREE_IMAGE_FORMAT fif, int bpp, int w, int h, const TPixelFn& pixel) {
  FIBITMAP* dib = FreeImage_Allocate(w, h, bpp);
  if (bpp == 8) {
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  }
  TBytes expected;
  for (int y = 0; y < h; ++y) {
    BYTE* line = FreeImage_GetScanLine(dib, y);
    for (int x = 0; x < w; ++x) {
      CRGBA c = pixel(x, y);
      if (bpp == 8) {
        line[x] = c.getR();
        c = CRGBA(c.getR(), c.getR(), c.getR(), 255);
      } else {
        BYTE* p = line + x * (bpp / 8);
        p[0] = c.getB();
        p[1] = c.getG();
        p[2] = c.getR();
        if (bpp == 32)
          p[3] = c.getA();
        else
          c.setA(255);
      }
      uint32_t v = c.value;
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
      expected.insert(expected.end(), b, b + 4);
    }
  }
  EXPECT_TRUE(FreeImage_Save(fif, dib, file.c_str(), fif == FIF_JPEG ? JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_444 : 0))
      << file;
  FreeImage_Unload(dib);
  return expected;
}

CRGBA gradient(int x, int y) { return CRGBA(20 + 40 * x, 200 - 50 * y, 7 * x + 3 * y, 100 + x + y); }

TEST_F(BitmapTest, LoadsEveryTypeAndDepthRowByRow) {
  struct CCase {
    const char* file;
    FREE_IMAGE_FORMAT fif;
    int bpp;
    int tolerance;  // JPEG is lossy
  };
  const CCase cases[] = {
      {"g8.bmp", FIF_BMP, 8, 0},   {"g24.bmp", FIF_BMP, 24, 0},   {"g32.bmp", FIF_BMP, 32, 0},
      {"g8.tga", FIF_TARGA, 8, 0}, {"g24.tga", FIF_TARGA, 24, 0}, {"g32.tga", FIF_TARGA, 32, 0},
      {"g8.jpg", FIF_JPEG, 8, 8},  {"g24.jpg", FIF_JPEG, 24, 8},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.file);
    // 5 pixels wide: 24-bit rows are padded to 16 bytes, so a loader that
    // ignores the pitch skews every row after the first.
    // JPEG gets flat 16 x 16 blocks, which it keeps nearly exact.
    const bool jpeg = c.fif == FIF_JPEG;
    const int w = jpeg ? 37 : 5, h = jpeg ? 32 : 3;
    TBytes expected = writeImage(
        path(c.file), c.fif, c.bpp, w, h,
        jpeg ? [](int x, int y) { return CRGBA(x < 16 ? 230 : 20, y < 16 ? 200 : 40, 90, 255); } : TPixelFn(gradient));
    CBitmap bitmap;
    bitmap.loadFromFile(path(c.file));
    ASSERT_EQ(bitmap.getLevelCount(), 1u);
    EXPECT_EQ(bitmap.getWidth(), uint32_t(w));
    EXPECT_EQ(bitmap.getHeight(), uint32_t(h));
    EXPECT_EQ(bitmap.getFormat(), CBitmap::FORMAT_RGBA);
    const TBytes& got = bitmap.getLevel(0).bytes;
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST_F(BitmapTest, ExtensionTableAndLoadFailures) {
  writeImage(path("Mixed.Tga"), FIF_TARGA, 24, 4, 4, gradient);
  writeImage(path("bmpdata.jpg"), FIF_BMP, 24, 4, 4, gradient);
  CBitmap bitmap;
  bitmap.loadFromFile(path("Mixed.Tga"));
  EXPECT_EQ(bitmap.getWidth(), 4u);
  const TBytes before = bitmap.getLevel(0).bytes;

  struct CCase {
    std::string file;
    std::string message;
  };
  const CCase failures[] = {
      {path("picture.png"), "Bad extension"},
      {"noextension", "No extension"},
      {path("missing.bmp"), "Bmp file loading failed : " + path("missing.bmp")},
      {path("bmpdata.jpg"), "Bmp file loading failed : " + path("bmpdata.jpg")},
  };
  for (const CCase& c : failures) {
    try {
      bitmap.loadFromFile(c.file);
      ADD_FAILURE() << c.file << " loaded";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(bitmap.getLevel(0).bytes, before) << "a failed load changed the bitmap";
  }
}

TEST_F(BitmapTest, MemoryFileWinsOverTheDisk) {
  writeImage(path("shared_pic.bmp"), FIF_BMP, 24, 2, 2, [](int, int) { return CRGBA(255, 0, 0, 255); });
  writeImage(path("memory_src.bmp"), FIF_BMP, 24, 2, 2, [](int, int) { return CRGBA(0, 0, 255, 255); });
  std::ifstream in(path("memory_src.bmp"), std::ios::binary);
  static TBytes memory((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Util::registerMemoryFile("data\\Shared_Pic.BMP", &memory);

  ::testing::internal::CaptureStderr();
  CBitmap bitmap;
  bitmap.loadFromFile(path("shared_pic.bmp"));
  std::string log = ::testing::internal::GetCapturedStderr();
  Util::g_memoryFiles.erase("shared_pic.bmp");

  EXPECT_EQ(log, "Opening file from memory (bitmap) : " + path("shared_pic.bmp") + "\n");
  CRGBA first;
  std::memcpy(&first.value, bitmap.getLevel(0).bytes.data(), 4);
  EXPECT_EQ(first.value, CRGBA(0, 0, 255, 255).value);

  ::testing::internal::CaptureStderr();
  bitmap.loadFromFile(path("shared_pic.bmp"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Opening file : " + path("shared_pic.bmp") + "\n");
  std::memcpy(&first.value, bitmap.getLevel(0).bytes.data(), 4);
  EXPECT_EQ(first.value, CRGBA(255, 0, 0, 255).value);
}

TEST_F(BitmapTest, SaveAndLoadRoundTrip) {
  CBitmap bitmap;
  bitmap.create(7, 3, CBitmap::FORMAT_RGBA);
  for (size_t i = 0; i < bitmap.getLevel(0).bytes.size(); ++i) bitmap.getLevel(0).bytes[i] = uint8_t(i * 11 + 5);
  bitmap.saveBMP(path("round.bmp"));
  CBitmap loaded;
  loaded.loadFromFile(path("round.bmp"));
  EXPECT_EQ(loaded.getWidth(), 7u);
  EXPECT_EQ(loaded.getHeight(), 3u);
  EXPECT_EQ(loaded.getLevel(0).bytes, bitmap.getLevel(0).bytes);

  EXPECT_THROW(bitmap.saveBMP(path("no_such_dir/x.bmp")), std::runtime_error);
}

// A bitmap whose 32-bit pixel (x, y) is 1000 y + x + 1.
CBitmap numbered(uint32_t w, uint32_t h) {
  CBitmap b;
  b.create(w, h, CBitmap::FORMAT_RGBA);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = 1000 * y + x + 1;
      std::memcpy(&b.getLevel(0).bytes[(y * w + x) * 4], &v, 4);
    }
  return b;
}

uint32_t pixelAt(const CBitmap& b, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, &b.getLevel(0).bytes[(y * b.getWidth() + x) * 4], 4);
  return v;
}

// Little-endian fields written into a byte buffer.
void put16(TBytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(TBytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// An 18-byte TGA header: image type, width, height, depth, ID length; no colour map.
TBytes tgaHeader(uint8_t type, uint32_t w, uint32_t h, uint8_t depth, uint8_t idLength = 0) {
  TBytes b(18, 0);
  b[0] = idLength;
  b[2] = type;
  put16(b, 12, w);
  put16(b, 14, h);
  b[16] = depth;
  return b;
}

// A 54-byte BMP header (40-byte info header) of w x h at bpp bits, pixels at offset 54.
TBytes bmpHeader(int32_t w, int32_t h, uint32_t bpp, uint32_t compression = 0) {
  TBytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 10, 54);
  put32(b, 14, 40);
  put32(b, 18, uint32_t(w));
  put32(b, 22, uint32_t(h));
  put16(b, 26, 1);
  put16(b, 28, bpp);
  put32(b, 30, compression);
  return b;
}

TBytes withTail(TBytes b, size_t tail, uint8_t fill = 0x55) {
  b.insert(b.end(), tail, fill);
  return b;
}

TBytes cut(TBytes b, size_t size) {
  b.resize(size);
  return b;
}

TBytes fileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return TBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Damaged and hostile image files are refused with the loader's one failure
// text, from a memory file and from the disk alike, quickly, and leave the
// bitmap as it was.
TEST_F(BitmapTest, HeadersThatDoNotFitTheFileAreRefused) {
  // A real JPEG whose frame header declares 20000 x 20000: only the
  // header-only pass sees that size before the pixels are allocated.
  writeImage(path("small.jpg"), FIF_JPEG, 24, 16, 16, gradient);
  TBytes hugeJpeg = fileBytes(path("small.jpg"));
  for (size_t i = 2; i + 8 < hugeJpeg.size(); ++i)
    if (hugeJpeg[i] == 0xFF && (hugeJpeg[i + 1] == 0xC0 || hugeJpeg[i + 1] == 0xC2)) {
      hugeJpeg[i + 5] = 20000 >> 8;
      hugeJpeg[i + 6] = 20000 & 0xFF;
      hugeJpeg[i + 7] = 20000 >> 8;
      hugeJpeg[i + 8] = 20000 & 0xFF;
      break;
    }
  TBytes mapPastEnd = tgaHeader(1, 2, 2, 8);
  mapPastEnd[1] = 1;
  put16(mapPastEnd, 5, 256);
  mapPastEnd[7] = 24;
  TBytes bmpOffsetPastEnd = withTail(bmpHeader(2, 2, 24), 16);
  put32(bmpOffsetPastEnd, 10, 4000);
  TBytes bmpBadInfo = withTail(bmpHeader(2, 2, 24), 16);
  put32(bmpBadInfo, 14, 41);

  struct CCase {
    const char* name;
    const char* file;
    TBytes bytes;
  };
  const CCase cases[] = {
      // FreeImage frees this image and still returns it.
      {"RLE TGA whose ID runs past the end",
       "id.tga",
       {0x02, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x18, 0x00}},
      // 71 bytes declaring 63501 x 32774 pixels (22 GB and minutes before).
      {"huge RLE TGA", "huge.tga", withTail(tgaHeader(10, 63501, 32774, 32), 53)},
      {"huge TGA", "huge2.tga", withTail(tgaHeader(2, 63501, 32774, 32), 53)},
      // 78 bytes declaring 33554445 x 7 pixels (2.7 GB before).
      {"huge BMP", "huge.bmp", withTail(bmpHeader(33554445, 7, 24), 24)},
      {"BMP wider than the side limit", "wide.bmp", withTail(bmpHeader(20000, 1, 24), 60000)},
      {"huge JPEG", "huge.jpg", hugeJpeg},
      {"TGA header cut short", "short.tga", cut(tgaHeader(2, 1, 1, 24), 12)},
      {"TGA pixels cut short", "cut.tga", withTail(tgaHeader(2, 4, 4, 24), 47)},
      // FreeImage writes past its image for a run beyond the last pixel and
      // reads past its data for packets cut short.
      {"TGA run past the last pixel", "run.tga", withTail(withTail(tgaHeader(10, 2, 2, 24), 1, 0x84), 3)},
      {"TGA raw packet past the last pixel", "raw.tga", withTail(withTail(tgaHeader(10, 1, 2, 24), 1, 0x02), 9)},
      {"TGA packets cut short", "packets.tga", withTail(withTail(tgaHeader(10, 4, 2, 24), 1, 0x07), 12)},
      // A valid run over four rows, but fewer data bytes per row than a pixel
      // value: FreeImage's line cache is read past its end.
      {"TGA run-length rows shorter than a value", "rows.tga", withTail(withTail(tgaHeader(10, 1, 4, 24), 1, 0x83), 3)},
      {"TGA colour map past the end", "map.tga", withTail(mapPastEnd, 4)},
      {"TGA without image data", "none.tga", withTail(tgaHeader(0, 1, 1, 24), 3)},
      {"TGA of depth 7", "depth.tga", withTail(tgaHeader(2, 1, 1, 7), 3)},
      {"TGA of width 0", "zero.tga", withTail(tgaHeader(2, 0, 5, 24), 30)},
      {"BMP pixels cut short", "cut.bmp", withTail(bmpHeader(4, 4, 24), 47)},
      {"BMP pixel offset past the end", "offset.bmp", bmpOffsetPastEnd},
      {"BMP info header of an unknown size", "info.bmp", bmpBadInfo},
      {"BMP of height 0", "flat.bmp", withTail(bmpHeader(4, 0, 24), 64)},
      {"BMP of negative width", "negative.bmp", withTail(bmpHeader(-4, 1, 24), 64)},
      {"BMP of depth 7", "depth.bmp", withTail(bmpHeader(1, 1, 7), 64)},
      {"BMP with unknown compression", "comp.bmp", withTail(bmpHeader(1, 1, 24, 9), 64)},
      {"BMP header cut short", "short.bmp", cut(bmpHeader(1, 1, 24), 20)},
  };
  CBitmap bitmap = numbered(2, 2);
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    static TBytes memory;
    memory = c.bytes;
    const std::string onDisk = path(std::string("disk_") + c.file), inMemory = std::string("mem_") + c.file;
    std::ofstream(onDisk, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    Util::registerMemoryFile(inMemory, &memory);
    for (const std::string& file : {onDisk, inMemory}) {
      ::testing::internal::CaptureStderr();
      const auto start = std::chrono::steady_clock::now();
      try {
        bitmap.loadFromFile(file);
        ADD_FAILURE() << file << " loaded";
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Bmp file loading failed : " + file);
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_LT(seconds, 1.0) << file;
      EXPECT_NE(log.find("Bitmap refused : " + file + " : "), std::string::npos) << log;
      EXPECT_EQ(pixelAt(bitmap, 1, 1), 1002u);
    }
    Util::g_memoryFiles.erase(Util::toLower(inMemory));
  }
}

// Files the checks let through must still load: every writer's output at the
// edges of the checks (odd row padding, colour maps, run-length data, top-down
// rows) reads back.
TEST_F(BitmapTest, HeaderChecksAcceptRealFiles) {
  TBytes rle = tgaHeader(10, 3, 2, 24);
  const uint8_t packets[] = {0x82, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // run of 3, then 3 raw
  rle.insert(rle.end(), packets, packets + sizeof packets);
  TBytes mapped = tgaHeader(1, 2, 1, 8);
  mapped[1] = 1;
  put16(mapped, 5, 2);
  mapped[7] = 24;
  const uint8_t mapAndPixels[] = {10, 20, 30, 40, 50, 60, 1, 0};
  mapped.insert(mapped.end(), mapAndPixels, mapAndPixels + sizeof mapAndPixels);
  TBytes topDown = bmpHeader(1, -2, 24);
  const uint8_t rows[] = {1, 2, 3, 0, 4, 5, 6, 0};
  topDown.insert(topDown.end(), rows, rows + sizeof rows);

  struct CCase {
    const char* file;
    TBytes bytes;
    uint32_t w, h;
    TBytes expected;
  };
  const CCase cases[] = {
      {"rle.tga", rle, 3, 2, {1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
      {"mapped.tga", mapped, 2, 1, {40, 50, 60, 255, 10, 20, 30, 255}},
      {"topdown.bmp", topDown, 1, 2, {4, 5, 6, 255, 1, 2, 3, 255}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::ofstream(path(c.file), std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    CBitmap bitmap;
    bitmap.loadFromFile(path(c.file));
    EXPECT_EQ(bitmap.getWidth(), c.w);
    EXPECT_EQ(bitmap.getHeight(), c.h);
    EXPECT_EQ(bitmap.getLevel(0).bytes, c.expected);
  }
}

// A TGA 2.0 footer: extension-area and developer-area offsets, then the signature.
TBytes withTgaFooter(TBytes b, uint32_t extensionOffset, uint32_t developerOffset = 0) {
  const size_t at = b.size();
  b.resize(at + 8);
  put32(b, at, extensionOffset);
  put32(b, at + 4, developerOffset);
  const char signature[] = "TRUEVISION-XFILE.";
  b.insert(b.end(), signature, signature + sizeof signature);
  return b;
}

// A 495-byte TGA 2.0 extension area whose postage stamp is at stampOffset.
TBytes withTgaExtensionArea(TBytes b, uint32_t stampOffset) {
  const size_t at = b.size();
  b.resize(at + 495);
  put16(b, at, 495);
  put32(b, at + 486, stampOffset);
  return b;
}

// FreeImage follows a TGA 2.0 footer to the extension area and from there to
// the postage stamp without checking either offset against the file (an
// extension area past the end leaves the stamp's offset unread, a stamp of
// 255 x 255 pixels in a small file is copied from far past its data), so the
// decoder is given the file without its footer: the image loads as it is.
// Pixels that run into the footer are refused.
TEST_F(BitmapTest, TgaFootersAreNotDecoded) {
  TBytes image = tgaHeader(2, 7, 4, 24);
  TBytes expected;
  for (int i = 0; i < 7 * 4; ++i) {
    const uint8_t pixel[3] = {uint8_t(i * 9), uint8_t(255 - i), uint8_t(i * 5 + 1)};
    image.insert(image.end(), pixel, pixel + 3);
    expected.insert(expected.end(), pixel, pixel + 3);
    expected.push_back(255);
  }
  // The first pixel's bytes double as the size of a 255 x 255 postage stamp.
  image[18] = image[19] = expected[0] = expected[1] = 255;
  const size_t imageBytes = image.size();
  TBytes wellFormed = withTgaExtensionArea(image, uint32_t(imageBytes + 495));
  const uint8_t stamp[] = {2, 1, 7, 8, 9, 10, 11, 12};  // 2 x 1 pixels
  wellFormed.insert(wellFormed.end(), stamp, stamp + sizeof stamp);
  TBytes signatureOnly(3, 0);  // a signature with no room for a footer before it
  const char signature[] = "TRUEVISION-XFILE.";
  signatureOnly.insert(signatureOnly.end(), signature, signature + sizeof signature);

  struct CCase {
    const char* name;
    TBytes bytes;
    size_t decoded;       // bytes the decoder is given; 0: refused
    const char* refusal;  // the reason in the log
  };
  const CCase cases[] = {
      {"extension area past the end", withTgaFooter(image, 0x009F9F9F), imageBytes, nullptr},
      {"extension area in the header", withTgaFooter(image, 1), imageBytes, nullptr},
      {"postage stamp larger than the file", withTgaFooter(withTgaExtensionArea(image, 18), uint32_t(imageBytes)),
       imageBytes + 495, nullptr},
      {"two footers", withTgaFooter(withTgaFooter(image, 0x009F9F9F), 0x009F9F9F), imageBytes, nullptr},
      {"well-formed extension area, stamp and developer offset", withTgaFooter(wellFormed, uint32_t(imageBytes), 20),
       wellFormed.size(), nullptr},
      {"pixels running into the footer", withTgaFooter(cut(image, imageBytes - 1), 0x009F9F9F), 0,
       "TGA pixel data needs 84 bytes, the file has 83 before its TGA 2.0 footer"},
      {"signature inside the header", signatureOnly, 0, "TGA header runs into its TGA 2.0 footer"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    static TBytes memory;
    memory = c.bytes;
    Util::registerMemoryFile("footer.tga", &memory);
    if (c.decoded)
      EXPECT_EQ(Util::imageBytesToDecode(Util::EImageFileType::TGA, memory.data(), memory.size()), c.decoded);
    CBitmap bitmap;
    ::testing::internal::CaptureStderr();
    try {
      bitmap.loadFromFile("footer.tga");
      EXPECT_EQ(c.refusal, nullptr) << "loaded";
      EXPECT_EQ(bitmap.getLevel(0).bytes, expected);
    } catch (const std::exception& e) {
      EXPECT_NE(c.refusal, nullptr) << e.what();
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (c.refusal)
      EXPECT_NE(log.find(std::string("Bitmap refused : footer.tga : ") + c.refusal), std::string::npos) << log;
    Util::g_memoryFiles.erase("footer.tga");
  }
}

TEST_F(BitmapTest, ImageLimitsAreDocumentedFigures) {
  EXPECT_TRUE(Util::imageSizeAllowed(8192, 8192));
  EXPECT_TRUE(Util::imageSizeAllowed(16384, 4096));
  EXPECT_FALSE(Util::imageSizeAllowed(16385, 1));
  EXPECT_FALSE(Util::imageSizeAllowed(1, 16385));
  EXPECT_FALSE(Util::imageSizeAllowed(16384, 8192));  // 512 MB of pixels
}

TEST_F(BitmapTest, BlitClipsAgainstBothBitmaps) {
  struct CCase {
    int x, y, w, h, dx, dy;
  };
  const CCase cases[] = {
      {0, 0, 4, 3, 0, 0}, {1, 1, 2, 2, 3, 1}, {0, 0, 4, 3, -2, 0}, {-1, 0, 2, 1, 0, 0},   {2, 1, 10, 10, 0, 0},
      {0, 0, 4, 3, 3, 2}, {0, 0, 4, 3, 5, 0}, {0, 0, 4, 3, 0, -3}, {-3, -2, 9, 9, -1, 1}, {0, 0, 0, 3, 0, 0},
  };
  const CBitmap source = numbered(4, 3);
  for (const CCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " to " << c.dx << ","
                                      << c.dy);
    CBitmap target;
    target.create(5, 4, CBitmap::FORMAT_RGBA);
    target.fill(0, 0xDEADBEEF);
    target.blit(source, c.x, c.y, c.w, c.h, c.dx, c.dy);
    for (int ty = 0; ty < 4; ++ty)
      for (int tx = 0; tx < 5; ++tx) {
        // A target pixel receives the source pixel it lies over when both lie
        // inside the rectangle and the source.
        int rx = tx - c.dx, ry = ty - c.dy, sx = c.x + rx, sy = c.y + ry;
        bool copied = rx >= 0 && rx < c.w && ry >= 0 && ry < c.h && sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
        EXPECT_EQ(pixelAt(target, tx, ty), copied ? 1000u * sy + sx + 1 : 0xDEADBEEFu) << tx << "," << ty;
      }
  }
  // Bitmaps without pixel format hold no bytes to copy between.
  CBitmap none, other;
  none.create(4, 4, CBitmap::FORMAT_NONE);
  other.create(4, 4, CBitmap::FORMAT_NONE);
  EXPECT_THROW(none.blit(other, 0, 0, 4, 4, 0, 0), std::runtime_error);
}

TEST_F(BitmapTest, MipChains) {
  CBitmap one;
  one.create(1, 1, CBitmap::FORMAT_RGBA);
  one.buildMipLevels();
  EXPECT_EQ(one.getLevelCount(), 1u);
  EXPECT_FALSE(one.hasMipLevels());

  CBitmap big;
  big.create(256, 64, CBitmap::FORMAT_RGBA);
  EXPECT_EQ(big.getMaxMipLevels(), 7u);
  big.create(12, 8, CBitmap::FORMAT_RGBA);
  EXPECT_EQ(big.getMaxMipLevels(), 3u);  // 12 x 8, 6 x 4, 3 x 2

  // 8 x 2: bytes of pixel x in row y are (4x + y, 2x, 100, 255 - x); the 4 x 1
  // level averages each 2 x 2 block.
  CBitmap b;
  b.create(8, 2, CBitmap::FORMAT_RGBA);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      uint8_t* p = &b.getLevel(0).bytes[(y * 8 + x) * 4];
      p[0] = uint8_t(4 * x + y);
      p[1] = uint8_t(2 * x);
      p[2] = 100;
      p[3] = uint8_t(255 - x);
    }
  b.buildMipLevels();
  ASSERT_EQ(b.getLevelCount(), 2u);
  EXPECT_EQ(b.getWidth(1), 4u);
  EXPECT_EQ(b.getHeight(1), 1u);
  // Pixel 1 averages x = 2, 3: (8+9+12+13)/4 = 10, (4+4+6+6)/4 = 5, 100,
  // (253+253+252+252)/4 = 252 (252.5 shifted down).
  const uint8_t* p1 = &b.getLevel(1).bytes[4];
  EXPECT_EQ(TBytes(p1, p1 + 4), TBytes({10, 5, 100, 252}));
  b.removeMipLevels();
  EXPECT_EQ(b.getLevelCount(), 1u);

  // Signed averages of du/dv: (-3 - 2 + 1 + 1) >> 2 = -1, (-8 + 0 + 0 + 0) >> 2 = -2.
  CBitmap d;
  d.create(2, 2, CBitmap::FORMAT_DUDV);
  const int8_t values[8] = {-3, -8, -2, 0, 1, 0, 1, 0};
  std::memcpy(d.getLevel(0).bytes.data(), values, 8);
  d.buildMipLevels();
  ASSERT_EQ(d.getLevelCount(), 2u);
  EXPECT_EQ(int8_t(d.getLevel(1).bytes[0]), -1);
  EXPECT_EQ(int8_t(d.getLevel(1).bytes[1]), -2);
}

// A FORMAT_RGBA height image of w x h from red values (row 0 first) and alphas.
CBitmap heights(uint32_t w, uint32_t h, std::vector<int> reds, std::vector<int> alphas = {}) {
  CBitmap b;
  b.create(w, h, CBitmap::FORMAT_RGBA);
  for (size_t i = 0; i < reds.size(); ++i) {
    b.getLevel(0).bytes[i * 4 + 2] = uint8_t(reds[i]);
    b.getLevel(0).bytes[i * 4 + 3] = uint8_t(alphas.empty() ? 255 : alphas[i]);
  }
  return b;
}

// du, dv pairs of a FORMAT_DUDV level.
std::vector<int> offsets(const CBitmap& b) {
  std::vector<int> out;
  for (uint8_t v : b.getLevel(0).bytes) out.push_back(int8_t(v));
  return out;
}

TEST_F(BitmapTest, DuDvMapsByHand) {
  // Reds 0, 255, 0, 0 in one row: du = 255 - 0, 0 - 0, 0 - 255, 0 - 0 must
  // clamp to 127 and -128 (an 8-bit difference would wrap 255 to -1).
  const CBitmap ridge = heights(4, 1, {0, 255, 0, 0});
  CBitmap d;
  d.buildDuDvMap(ridge, false);
  EXPECT_EQ(d.getFormat(), CBitmap::FORMAT_DUDV);
  EXPECT_EQ(offsets(d), std::vector<int>({127, 0, 0, 0, -128, 0, 0, 0}));
  d.buildDuDvMap(ridge, true);  // largest 255: 255 * 127 / 255
  EXPECT_EQ(offsets(d), std::vector<int>({127, 0, 0, 0, -127, 0, 0, 0}));

  // One column of reds 10, 20, 40: dv = 20 - 40, 40 - 10, 10 - 20 (wrapping).
  const CBitmap column = heights(1, 3, {10, 20, 40});
  d.buildDuDvMap(column, false);
  EXPECT_EQ(offsets(d), std::vector<int>({0, -20, 0, 30, 0, -10}));
  d.buildDuDvMap(column, true);  // times 127 / 30, toward zero
  EXPECT_EQ(offsets(d), std::vector<int>({0, -84, 0, 127, 0, -42}));

  const CBitmap flat = heights(3, 2, {77, 77, 77, 77, 77, 77});
  for (bool normalise : {false, true}) {
    d.buildDuDvMap(flat, normalise);
    EXPECT_EQ(offsets(d), std::vector<int>(12, 0));
  }

  // Packed as colours: red du + 127, green dv + 127, blue 127, alpha 255.
  d.buildDuDvMapPackedAsRGBA(ridge, false);
  EXPECT_EQ(d.getLevel(0).bytes,
            TBytes({127, 127, 254, 255, 127, 127, 127, 255, 127, 127, 0, 255, 127, 127, 127, 255}));
  d.buildDuDvMapPackedAsRGBA(column, true);
  EXPECT_EQ(d.getLevel(0).bytes, TBytes({127, 43, 127, 255, 127, 254, 127, 255, 127, 85, 127, 255}));

  // The source may be the bitmap itself.
  CBitmap self = column;
  self.buildDuDvMap(self, false);
  EXPECT_EQ(offsets(self), std::vector<int>({0, -20, 0, 30, 0, -10}));

  CBitmap notHeights;
  notHeights.create(2, 2, CBitmap::FORMAT_DUDV);
  EXPECT_THROW(d.buildDuDvMap(notHeights, false), std::runtime_error);
}

TEST_F(BitmapTest, NormalMapsByHand) {
  // Reds 0, 255, 0 in one row: the slope at x = 0 is sx = 0 - 4 (the right
  // neighbour is high), so n = (-4, 0, 1) / sqrt(17): red (1 - 0.970) 127.5 =
  // 3, blue (1 + 0.243) 127.5 = 158; x = 2 mirrors it; x = 1 is flat.
  CBitmap n;
  n.buildNormalMap(heights(3, 1, {0, 255, 0}, {10, 20, 30}), false);
  EXPECT_EQ(n.getLevelCount(), 1u);
  EXPECT_EQ(n.getLevel(0).bytes, TBytes({158, 127, 3, 10, 255, 127, 127, 20, 158, 127, 251, 30}));

  CBitmap bumps = heights(4, 4, {0, 50, 200, 10, 30, 90, 0, 0, 255, 0, 60, 0, 5, 5, 5, 5});
  n.buildNormalMap(bumps, true);
  ASSERT_EQ(n.getLevelCount(), 3u);
  EXPECT_EQ(n.getWidth(1), 2u);
  EXPECT_EQ(n.getWidth(2), 1u);
  EXPECT_EQ(n.getLevel(2).bytes, TBytes({255, 127, 127, n.getLevel(2).bytes[3]}));  // 1 x 1 is flat
  EXPECT_FALSE(bumps.hasMipLevels());                                               // the source is left as it was
}

TEST_F(BitmapTest, Patterns) {
  CBitmap b;
  b.makeDefaultPattern();
  ASSERT_EQ(b.getWidth(), 16u);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      EXPECT_EQ(pixelAt(b, x, y), (x == y || x == 15 - y) ? 0x0000FF00u : 0u) << x << "," << y;

  const CRGBA a(1, 2, 3, 4), s(200, 100, 50, 255);
  b.makeTwoColourPattern(a, s);
  std::string row1, total;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      char c = pixelAt(b, x, y) == s.value ? '*' : (pixelAt(b, x, y) == a.value ? '_' : '?');
      total += c;
      if (y == 1) row1 += c;
    }
  EXPECT_EQ(row1, "___********_____");
  EXPECT_EQ(std::count(total.begin(), total.end(), '*'), 44);
  EXPECT_EQ(std::count(total.begin(), total.end(), '?'), 0);
}

TEST_F(BitmapTest, StoredFormRoundTripAndChecks) {
  CBitmap b = numbered(4, 2);
  b.buildMipLevels();
  ASSERT_EQ(b.getLevelCount(), 2u);
  Util::CMemoryStream out(true);
  b.serial(out);
  std::vector<uint8_t> bytes = out.getBuffer();
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "pmtb");
  EXPECT_EQ(bytes[4], 0);  // version

  CBitmap back;
  Util::CMemoryStream in(false);
  std::vector<uint8_t> copy = bytes;
  in.swapBuffer(copy);
  back.serial(in);
  ASSERT_EQ(back.getLevelCount(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.getWidth(i), b.getWidth(i));
    EXPECT_EQ(back.getHeight(i), b.getHeight(i));
    EXPECT_EQ(back.getLevel(i).format, b.getLevel(i).format);
    EXPECT_EQ(back.getLevel(i).bytes, b.getLevel(i).bytes);
  }

  // Level 0 header after "pmtb", version, count: "pmpm", version, then
  // width (offset 14), height, format (offset 22), byte count (offset 26).
  ASSERT_EQ(std::string(bytes.begin() + 9, bytes.begin() + 13), "pmpm");
  // A level of width 0 holds no bytes whatever its height, but a builder
  // would walk billions of empty rows. A level of 0 x 0 is a valid empty level.
  CBitmap empty;
  empty.create(0, 0, CBitmap::FORMAT_RGBA);
  Util::CMemoryStream emptyOut(true);
  empty.serial(emptyOut);
  const std::vector<uint8_t> emptyBytes = emptyOut.getBuffer();

  struct CCase {
    const char* name;
    const std::vector<uint8_t>* stored;
    size_t offset;
    uint32_t value;
  };
  const CCase corrupt[] = {
      {"byte count too small", &bytes, 26, 31},     {"byte count too large", &bytes, 26, 1u << 30},
      {"width too large", &bytes, 14, 5},           {"unknown format", &bytes, 22, 9},
      {"format without pixels", &bytes, 22, 0},     {"height without width", &emptyBytes, 18, 0xFFFFFFF0u},
      {"width without height", &emptyBytes, 14, 7},
  };
  for (const CCase& c : corrupt) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> damaged = *c.stored;
    std::memcpy(&damaged[c.offset], &c.value, 4);
    Util::CMemoryStream bad(false);
    bad.swapBuffer(damaged);
    CBitmap target = numbered(1, 1);
    EXPECT_THROW(target.serial(bad), std::runtime_error);
    EXPECT_EQ(target.getLevelCount(), 1u);
    EXPECT_EQ(pixelAt(target, 0, 0), 1u);
  }
  std::vector<uint8_t> copyOfEmpty = emptyBytes;
  Util::CMemoryStream emptyIn(false);
  emptyIn.swapBuffer(copyOfEmpty);
  CBitmap readEmpty;
  readEmpty.serial(emptyIn);
  EXPECT_EQ(readEmpty.getWidth(), 0u);
  EXPECT_EQ(readEmpty.getHeight(), 0u);
}

}  // namespace
