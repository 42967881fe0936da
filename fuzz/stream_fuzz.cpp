// The stream reader on arbitrary bytes. The first byte picks what is read
// from the rest: an object graph (a texture reference through the class
// registry), a bitmap's stored form, one stored texture kind read in place,
// or a vertex buffer. A graph or texture read back whole is written again
// and read a second time, so the writer of every stored form is covered too.
#include <cstring>
#include <string>
#include <vector>

#include "driver3d/driver.h"
#include "driver3d/texture_kinds.h"
#include "driver3d/vertex_buffer.h"
#include "fuzz/fuzz_target.h"
#include "util/bitmap.h"
#include "util/memory_stream.h"
#include "util/ref_counter.h"

namespace {

using namespace Driver3D;

enum EKind : uint8_t {
  kGraph,
  kBitmap,
  kTexture2DBitmap,
  kTexture2DFile,
  kCubeComposite,
  kTexture3DBitmap,
  kVertexBuffer,
  kNumKinds
};

// One stored texture read in place, then written to out.
template <class TTexture>
void readAndWrite(Util::IMStream& in, Util::IMStream& out) {
  TTexture texture;
  texture.serial(in);
  texture.serial(out);
}

// Reads one object of the kind from stream; returns it written again
// (empty when the kind is not rewritten).
std::vector<uint8_t> readKind(uint8_t kind, Util::IMStream& stream) {
  Util::CMemoryStream out(true);
  switch (kind) {
    case kGraph: {
      CTexture* texture = nullptr;
      Util::CSmartPtr<CTexture> holder;
      try {
        stream.serialPtr(texture);
      } catch (...) {
        holder = texture;  // the holder owns what reading created
        throw;
      }
      holder = texture;
      out.serialPtr(texture);
      break;
    }
    case kBitmap: {
      Util::CBitmap bitmap;
      bitmap.serial(stream);
      bitmap.serial(out);
      // What a read bitmap goes on to: the derived maps of textures.
      if (bitmap.getFormat() == Util::CBitmap::FORMAT_RGBA) {
        Util::CBitmap derived;
        derived.buildDuDvMap(bitmap, true);
        derived.buildNormalMap(bitmap, false);
        bitmap.buildMipLevels();
      }
      break;
    }
    case kTexture2DBitmap:
      readAndWrite<CTexture2DBitmap>(stream, out);
      break;
    case kTexture2DFile:
      readAndWrite<CTexture2DFile>(stream, out);
      break;
    case kCubeComposite:
      readAndWrite<CCubicTextureComposite>(stream, out);
      break;
    case kTexture3DBitmap:
      readAndWrite<CTexture3DBitmap>(stream, out);
      break;
    case kVertexBuffer: {
      CVertexBuffer buffer;
      buffer.serialize(stream);
      buffer.serialize(out);
      break;
    }
  }
  return out.getBuffer();
}

void readBytes(uint8_t kind, std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  std::vector<uint8_t> again = readKind(kind, stream);
  Util::CMemoryStream second(false);
  second.swapBuffer(again);
  readKind(kind, second);
}

void writeSeed(const char* directory, const std::string& name, uint8_t kind, const std::vector<uint8_t>& bytes) {
  Fuzz::writeSeed(directory, name, bytes.data(), bytes.size(), kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  registerTextureClasses();
  return Fuzz::expectingFailures([&] { readBytes(data[0] % kNumKinds, std::vector<uint8_t>(data + 1, data + size)); });
}

// Every stored form as its own writer stores it.
extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  registerTextureClasses();
  auto written = [](auto& object) {
    Util::CMemoryStream out(true);
    object.serial(out);
    return out.getBuffer();
  };
  Util::CBitmap bitmap;
  bitmap.makeTwoColourPattern(Util::CRGBA(1, 2, 3, 4), Util::CRGBA(250, 128, 7, 255));
  bitmap.buildMipLevels();
  writeSeed(directory, "bitmap", kBitmap, written(bitmap));
  Util::CBitmap dudv;
  dudv.buildDuDvMap(bitmap, true);
  writeSeed(directory, "bitmap_dudv", kBitmap, written(dudv));

  CTexture2DBitmap texBitmap;
  texBitmap.bitmap.create(2, 2, Util::CBitmap::FORMAT_RGBA);
  texBitmap.setAddressUVW(kAddressClamp, kAddressMirror, kAddressWrap);
  writeSeed(directory, "txbm", kTexture2DBitmap, written(texBitmap));
  CTexture2DFile texFile("textures\\wall.tga", kFileNormalMap);
  writeSeed(directory, "tx2f", kTexture2DFile, written(texFile));
  CTexture3DBitmap volume;
  volume.slices.resize(2);
  for (Util::CBitmap& slice : volume.slices) slice.create(2, 2, Util::CBitmap::FORMAT_RGBA);
  writeSeed(directory, "t3bm", kTexture3DBitmap, written(volume));

  // A cube whose faces share one file texture: the graph refers back to it.
  Util::CSmartPtr<CCubicTextureComposite> cube(new CCubicTextureComposite);
  CTexture2DFile* shared = new CTexture2DFile("sky.tga", kFileRGBA);
  cube->setFace(0, shared);
  cube->setFace(1, shared);
  cube->setFace(2, new CTexture2DBitmap);
  writeSeed(directory, "txco", kCubeComposite, written(*cube));
  {
    Util::CMemoryStream out(true);
    CTexture* root = cube.get();
    out.serialPtr(root);
    writeSeed(directory, "graph_cube", kGraph, out.getBuffer());
  }

  CVertexBuffer buffer;
  buffer.init(kFormatPosition | kFormatNormal | texCoordCountFormat(1) | texCoordSetFormat(0, 2),
              IDriver::kUsageManaged, 3, true);
  uint8_t* vertices = buffer.lock(0);
  for (uint32_t i = 0; i < 3 * buffer.getVertexSize(); ++i) vertices[i] = uint8_t(i * 7);
  buffer.unlock();
  Util::CMemoryStream out(true);
  buffer.serialize(out);
  writeSeed(directory, "vertex_buffer", kVertexBuffer, out.getBuffer());
}
