// The image loader on arbitrary files: the first byte picks the file type
// (TGA, BMP, JPEG), the rest is the file, loaded as a memory file. A loaded
// image small enough goes on through the derived-map builders.
#include <FreeImage.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "util/bitmap.h"
#include "util/memory_files.h"

namespace {
const char* const kNames[] = {"fuzz.tga", "fuzz.bmp", "fuzz.jpg"};

void init() {
  static bool done = false;
  if (!done) Util::initFreeImage();
  done = true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  init();
  static Util::TMemoryFile file;
  file.assign(data + 1, data + size);
  const std::string name = kNames[data[0] % 3];
  Util::registerMemoryFile(name, &file);
  return Fuzz::expectingFailures([&] {
    Util::CBitmap bitmap;
    bitmap.loadFromFile(name);
    if (uint64_t(bitmap.getWidth()) * bitmap.getHeight() > 64 * 64) return;
    Util::CBitmap derived;
    derived.buildDuDvMap(bitmap, true);
    derived.buildNormalMap(bitmap, true);
    bitmap.buildMipLevels();
  });
}

// Images written by FreeImage (the library the loader reads with) and by the
// bitmap's own BMP writer, in every depth and layout the loader handles.
extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  init();
  struct CSeed {
    const char* name;
    FREE_IMAGE_FORMAT format;
    int bpp, flags;
    uint8_t kind;
  };
  const CSeed seeds[] = {
      {"plain24.tga", FIF_TARGA, 24, TARGA_DEFAULT, 0}, {"rle32.tga", FIF_TARGA, 32, TARGA_SAVE_RLE, 0},
      {"rle24.tga", FIF_TARGA, 24, TARGA_SAVE_RLE, 0},  {"grey8.tga", FIF_TARGA, 8, TARGA_DEFAULT, 0},
      {"plain24.bmp", FIF_BMP, 24, BMP_DEFAULT, 1},     {"rle8.bmp", FIF_BMP, 8, BMP_SAVE_RLE, 1},
      {"grey8.bmp", FIF_BMP, 8, BMP_DEFAULT, 1},        {"q90.jpg", FIF_JPEG, 24, JPEG_QUALITYGOOD, 2},
      {"grey.jpg", FIF_JPEG, 8, JPEG_DEFAULT, 2},       {"prog.jpg", FIF_JPEG, 24, JPEG_PROGRESSIVE, 2},
  };
  for (const CSeed& s : seeds) {
    FIBITMAP* dib = FreeImage_Allocate(7, 5, s.bpp);
    if (s.bpp == 8) {
      RGBQUAD* palette = FreeImage_GetPalette(dib);
      for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    for (int y = 0; y < 5; ++y) {
      BYTE* line = FreeImage_GetScanLine(dib, y);
      for (unsigned i = 0; i < FreeImage_GetLine(dib); ++i) line[i] = BYTE((i / 3) * 40 + y * 17);
    }
    FIMEMORY* memory = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(s.format, dib, memory, s.flags);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &bytes, &size);
    Fuzz::writeSeed(directory, s.name, bytes, size, s.kind);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(dib);
  }
  Util::CBitmap pattern;
  pattern.makeTwoColourPattern(Util::CRGBA(10, 20, 30, 40), Util::CRGBA(200, 100, 50, 255));
  const Fuzz::CScratchFolder scratch("bitmap_seeds");
  const std::string saved = (scratch.path() / "pattern.bmp").string();
  pattern.saveBMP(saved);
  std::ifstream in(saved, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Fuzz::writeSeed(directory, "pattern.bmp", bytes.data(), bytes.size(), 1);
}
