// Device textures of every program texture kind on a real device: each is uploaded, sampled
// by a pixel shader at every texel and compared with the bitmap it came from; sharing by name,
// the texture cache's budget and eviction order, DXT5 compression, rows at the lock's pitch.
#define NOMINMAX
#include <windows.h>
#include <d3d9.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "backend_dx9/tests/resource_test_host.h"
#include "driver3d/texture_kinds.h"
#include "util/memory_stream.h"

using namespace Driver3D;
using WineCheck::check;

namespace {

const uint32_t kTarget = 64;  // back buffer side: one sample per pixel

// What one texel read should give.
struct TExpected {
  // The builders below fill in only u, v and w; sampleWorst assigns the pixel.
  WineCheck::TSamplePoint point;
  uint32_t value;
};

// Samples every point (one per pixel of the back buffer) and compares within tolerance.
// Returns the worst channel distance, or 999 when drawing or reading failed.
int sampleWorst(CDX9Resources& res, IDirect3DDevice9* device, IDirect3DBaseTexture9* texture, const char* dcl,
                std::vector<TExpected> expected, bool withAlpha = true) {
  // The back buffer holds 64 x 64 = 4096 samples, and more would need pixels it does not have. An
  // empty list counts as failure, so a bitmap without texels cannot pass. 999 lies above the
  // largest real channel distance, 255.
  if (!texture || expected.empty() || expected.size() > kTarget * kTarget) return 999;
  std::vector<WineCheck::TSamplePoint> points;
  // Sample i goes to pixel (i % 64, i / 64), so sample 70 lands at (6, 1). The list was passed by
  // value, so the caller's copy keeps its own positions. The read loop below must use the same
  // mapping.
  for (size_t i = 0; i < expected.size(); ++i) {
    expected[i].point.x = float(i % kTarget);
    expected[i].point.y = float(i / kTarget);
    points.push_back(expected[i].point);
  }
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
  if (!WineCheck::drawSamplePoints(device, texture, dcl, points)) return 999;
  Util::CBitmap grabbed;
  if (!res.renderTargets.grabBackBuffer(grabbed)) return 999;
  int worst = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const uint32_t got = WineCheck::grabbedPixel(grabbed, uint32_t(i % kTarget), uint32_t(i / kTarget));
    const int d = WineCheck::channelDistance(got, expected[i].value, withAlpha);
    // Only a new worst distance is looked at, and it is printed when it is the first mismatch or
    // above 16. Distances of 1, 3 and 20 print the first and the last, which keeps the output
    // short.
    if (d > worst) {
      if (worst == 0 || d > 16)
        std::printf("  sample %zu at (%g %g %g): got %08x, expected %08x\n", i, expected[i].point.u,
                    expected[i].point.v, expected[i].point.w, got, expected[i].value);
      worst = d;
    }
  }
  return worst;
}

// Every texel of a 2D level at its centre.
std::vector<TExpected> texels2D(const Util::CBitmap::CLevel& level) {
  // The half-texel offset aims at centres: in a level 8 wide, texel 0 is read at u = 0.0625. With
  // point filtering that returns the stored texel without blending.
  std::vector<TExpected> out;
  for (uint32_t y = 0; y < level.height; ++y)
    for (uint32_t x = 0; x < level.width; ++x)
      out.push_back({{0, 0, (x + 0.5f) / level.width, (y + 0.5f) / level.height, 0}, WineCheck::texel(level, x, y)});
  return out;
}

// Direction through the centre of texel (x, y) of a cube face of the given size.
void cubeDirection(uint32_t face, uint32_t x, uint32_t y, uint32_t size, float& dx, float& dy, float& dz) {
  // Maps texel centres to the range -1 to 1. With size 4 the columns lie at -0.75, -0.25, 0.25 and
  // 0.75, and t grows downwards with the row.
  const float s = 2.0f * (x + 0.5f) / size - 1.0f, t = 2.0f * (y + 0.5f) / size - 1.0f;
  // One row per face in Direct3D's order, +X, -X, +Y, -Y, +Z, -Z. The component on the face's own
  // axis is 1 or -1, and the signs of s and t follow how each face is laid out. For face 0 the top
  // left texel of a 4 x 4 face gives (1, 0.75, 0.75).
  const float dirs[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
  dx = dirs[face][0];
  dy = dirs[face][1];
  dz = dirs[face][2];
}

// Every texel of six faces (copies of the bitmaps taken before upload).
std::vector<TExpected> texelsCube(const std::vector<Util::CBitmap>& faces) {
  std::vector<TExpected> out;
  for (uint32_t f = 0; f < faces.size(); ++f) {
    const Util::CBitmap::CLevel& level = faces[f].getLevel(0);
    for (uint32_t y = 0; y < level.height; ++y)
      for (uint32_t x = 0; x < level.width; ++x) {
        TExpected e = {{0, 0, 0, 0, 0}, WineCheck::texel(level, x, y)};
        // The width serves for both axes, so the faces have to be square.
        cubeDirection(f, x, y, level.width, e.point.u, e.point.v, e.point.w);
        out.push_back(e);
      }
  }
  return out;
}

// Copies by value, so the expected texels do not depend on what the upload does with the cube's
// own bitmaps. Each of the six faces must have a bitmap, as the pointers are dereferenced
// unchecked.
std::vector<Util::CBitmap> copyFaces(CCubicTexture& cube) {
  std::vector<Util::CBitmap> faces;
  for (uint32_t f = 0; f < 6; ++f) faces.push_back(*cube.getFaceBitmap(f));
  return faces;
}

// Every texel of a volume given as slice copies.
std::vector<TExpected> texelsVolume(const std::vector<Util::CBitmap>& slices) {
  std::vector<TExpected> out;
  // Slices are read at their centres too: with three of them w is 1/6, 1/2 and 5/6.
  const float depth = float(slices.size());
  for (uint32_t k = 0; k < slices.size(); ++k) {
    const Util::CBitmap::CLevel& level = slices[k].getLevel(0);
    for (uint32_t y = 0; y < level.height; ++y)
      for (uint32_t x = 0; x < level.width; ++x)
        out.push_back({{0, 0, (x + 0.5f) / level.width, (y + 0.5f) / level.height, (k + 0.5f) / depth},
                       WineCheck::texel(level, x, y)});
  }
  return out;
}

// Takes a newly made texture into a counted pointer and drops the reference when the enclosing
// block ends, also when an exception leaves it.
template <class T>
struct CHeld {  // a counted texture held for the test's scope
  explicit CHeld(T* t) : p(t) {}
  T* operator->() const { return p.get(); }
  T* get() const { return p.get(); }
  Util::CSmartPtr<T> p;
};

struct CGradient : I2DTexFn {
  // Red follows u and green follows v, so swapped or mirrored axes change the colours; blue and
  // alpha are constant.
  Util::CRGBA evaluate(float u, float v) override { return Util::CRGBA(int(u * 255), int(v * 255), 90, 200); }
};

// A bitmap with a distinct value in every texel.
void fillDistinct(Util::CBitmap& bitmap, uint32_t width, uint32_t height, uint32_t seed) {
  bitmap.create(width, height, Util::CBitmap::FORMAT_RGBA);
  uint8_t* p = bitmap.getLevel(0).bytes.data();
  for (uint32_t i = 0; i < width * height; ++i) {
    // The bytes wrap at 256: texel 40 with seed 1 gets 281 - 256 = 25. Since 7 is odd, this
    // channel alone differs between up to 256 texels, which covers the largest bitmap filled here,
    // 16 x 16. The seed shifts the pattern so that faces and slices differ from each other.
    p[4 * i + 0] = uint8_t(i * 7 + seed);
    p[4 * i + 1] = uint8_t(i * 13 + 2 * seed);
    p[4 * i + 2] = uint8_t(255 - i * 5 - seed);
    p[4 * i + 3] = uint8_t(128 + i);
  }
}

// Must run first on a new host, because the first case expects event counts of exactly one. The
// expected texels are taken from the bitmaps before the upload.
void test2DKinds(WineCheck::CResourceTestHost& host, CDX9Resources& res) {
  IDirect3DDevice9* device = host.dev.device;
  {
    CHeld<CTexture2DBitmap> bitmap(new CTexture2DBitmap);
    fillDistinct(bitmap->bitmap, 8, 6, 1);
    bitmap->mipmaps = false;
    const auto expected = texels2D(bitmap->bitmap.getLevel(0));
    res.textures.upload(bitmap.get());
    // The texture is already uploaded, so getSamplerTexture must return the existing device
    // texture; the event counts below would show a second one.
    check(sampleWorst(res, device, res.getSamplerTexture(bitmap.get()), "dcl_2d", expected) <= 1,
          "bitmap texture: every texel read back");
    check(host.events[kEventTextureCreated] == 1 && host.events[kEventTextureUploaded] == 1,
          "bitmap texture: created and uploaded once");
  }
  {
    CHeld<CTexture2DProc> proc(new CTexture2DProc(new CGradient, 16, 8, "gradient"));
    proc->mipmaps = false;
    const auto expected = texels2D(proc->getBitmap().getLevel(0));
    // There is no explicit upload here: asking for the sampler texture has to make and fill it.
    check(sampleWorst(res, device, res.getSamplerTexture(proc.get()), "dcl_2d", expected) <= 1,
          "procedural texture: every texel read back");
  }
  {
    // An image file; two textures of the same file and kind share one device texture.
    Util::CBitmap image;
    fillDistinct(image, 8, 8, 40);
    for (size_t i = 3; i < image.getLevel(0).bytes.size(); i += 4) image.getLevel(0).bytes[i] = 255;
    image.saveBMP("resource_textures_file.bmp");
    // The expected texels come from the file read back, not from the image written, so the
    // comparison judges the upload and not the file format.
    Util::CBitmap loaded;
    loaded.loadFromFile("resource_textures_file.bmp");
    CHeld<CTexture2DFile> file(new CTexture2DFile("resource_textures_file.bmp"));
    CHeld<CTexture2DFile> twin(new CTexture2DFile("resource_textures_file.bmp"));
    // Mipmaps on (the default): the file's mip chain goes in with it.
    const int createdBefore = host.events[kEventTextureCreated];
    // Counted as a difference, since other device textures may be alive at this point.
    const int liveBefore = CD3D9Texture::liveCount;
    res.textures.upload(file.get());
    res.textures.upload(twin.get());
    check(host.events[kEventTextureCreated] == createdBefore + 1 && CD3D9Texture::liveCount == liveBefore + 1 &&
              res.getSamplerTexture(file.get()) == res.getSamplerTexture(twin.get()),
          "two file textures of one file share one device texture");
    IDirect3DBaseTexture9* shared = res.getSamplerTexture(twin.get());
    // An 8 x 8 image has levels of 8, 4, 2 and 1, hence four. The emptiness test comes first so
    // that getLevel is not asked of an image that failed to load.
    check(!loaded.isEmpty() && shared && shared->GetLevelCount() == 4 &&
              sampleWorst(res, device, shared, "dcl_2d", texels2D(loaded.getLevel(0))) <= 1,
          "file texture with its mip chain: every texel of level 0 read back");
    std::remove("resource_textures_file.bmp");
  }
  {
    // Both have the same size and seed. Device textures are shared by name, so equal content alone
    // must not join them.
    CHeld<CTexture2DBitmap> a(new CTexture2DBitmap), b(new CTexture2DBitmap);
    fillDistinct(a->bitmap, 4, 4, 3);
    fillDistinct(b->bitmap, 4, 4, 3);
    check(res.getSamplerTexture(a.get()) != res.getSamplerTexture(b.get()),
          "two bitmap textures of equal content get two device textures");
  }
  {
    // A stored bitmap whose second level is larger than the first: the level does not fit the
    // device level, so the upload fails instead of writing past it.
    CHeld<CTexture2DBitmap> odd(new CTexture2DBitmap);
    Util::CBitmap first, second;
    fillDistinct(first, 8, 8, 1);
    fillDistinct(second, 16, 16, 2);
    Util::CMemoryStream stored(true);
    // Writes by hand the layout that the bitmap's serial reads: tag, version, level count, then
    // the levels. The order has to match it, or the bitmap would not load with the mismatched
    // levels the case needs.
    stored.serialTag(Util::chunkTag("btmp"));
    stored.serialVersion(0);
    uint32_t levels = 2;
    stored.serial(levels);
    for (Util::CBitmap* bitmap : {&first, &second}) bitmap->getLevel(0).serial(stored);
    std::vector<uint8_t> bytes;
    stored.swapBuffer(bytes);
    Util::CMemoryStream reading(false);
    reading.swapBuffer(bytes);
    odd->bitmap.serial(reading);
    odd->mipmaps = false;
    // The level count shows first that the odd bitmap was really read. getSamplerTexture then
    // triggers the upload, and driverInfo is looked at only after it: a failed upload leaves
    // driver data but no sampler texture.
    check(odd->bitmap.getLevelCount() == 2 && res.getSamplerTexture(odd.get()) == nullptr && odd->driverInfo,
          "a level larger than the device level fails the upload");
  }
  {
    // One-byte texels in a width that is not a multiple of 4: rows follow the lock's pitch.
    CHeld<CTexture2DBitmap> alpha(new CTexture2DBitmap);
    alpha->bitmap.create(5, 3, Util::CBitmap::FORMAT_L8);
    std::vector<TExpected> expected;
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x) {
        // The largest value, at (4, 2), is 20 + 160 + 26 = 206, so nothing wraps. The byte is
        // expected in alpha with black colour, here 0xce000000.
        const uint8_t value = uint8_t(20 + 40 * x + 13 * y);
        // The bitmap's rows are packed at 5 bytes while the locked rows may be longer. Copying the
        // level as one block would shift the rows after the first.
        alpha->bitmap.getLevel(0).bytes[y * 5 + x] = value;
        expected.push_back({{0, 0, (x + 0.5f) / 5, (y + 0.5f) / 3, 0}, uint32_t(value) << 24});
      }
    alpha->mipmaps = false;
    check(sampleWorst(res, device, res.getSamplerTexture(alpha.get()), "dcl_2d", expected) <= 1,
          "one-byte texels of a 5-wide texture read back row by row");
  }
}

void testCubesAndVolumes(WineCheck::CResourceTestHost& host, CDX9Resources& res) {
  IDirect3DDevice9* device = host.dev.device;
  {
    CCubicTextureComposite* composite = new CCubicTextureComposite;
    CHeld<CCubicTextureComposite> cube(composite);
    for (uint32_t f = 0; f < 6; ++f) {
      CTexture2DBitmap* face = new CTexture2DBitmap;
      // The seeds 0, 30, up to 150 give the faces different texels, so two faces exchanged during
      // the upload would be noticed.
      fillDistinct(face->bitmap, 4, 4, 30 * f);
      composite->setFace(f, face);
    }
    const auto faces = copyFaces(*composite);
    const int uploaded = host.events[kEventCubeTextureUploaded];
    // Sampling comes first in the condition because it triggers the upload; the count read after
    // it must show one event for the whole cube, not one per face.
    check(sampleWorst(res, device, res.getSamplerTexture(composite), "dcl_cube", texelsCube(faces)) <= 1 &&
              host.events[kEventCubeTextureUploaded] == uploaded + 1,
          "composite cube: every texel of every face read back");
  }
  {
    CHeld<CCubicTextureProc> normaliser(createNormalizerCubeMap(8));
    normaliser->mipmaps = false;
    const auto faces = copyFaces(*normaliser.get());
    check(sampleWorst(res, device, res.getSamplerTexture(normaliser.get()), "dcl_cube", texelsCube(faces)) <= 1,
          "normaliser cube: every texel read back");
  }
  {
    CHeld<CCubicTextureProc> fresnel(createFresnelCubeMap(8));
    fresnel->mipmaps = false;
    const auto faces = copyFaces(*fresnel.get());
    check(sampleWorst(res, device, res.getSamplerTexture(fresnel.get()), "dcl_cube", texelsCube(faces)) <= 1,
          "Fresnel cube: every texel read back");
  }
  {
    CCubicTextureComposite* composite = new CCubicTextureComposite;
    CHeld<CCubicTextureComposite> cube(composite);
    // Face 3 is 8 x 4 while the others are 8 x 8, and a cube texture needs equal square faces.
    for (uint32_t f = 0; f < 6; ++f) {
      CTexture2DBitmap* face = new CTexture2DBitmap;
      fillDistinct(face->bitmap, 8, f == 3 ? 4 : 8, f);
      composite->setFace(f, face);
    }
    check(res.getSamplerTexture(composite) == nullptr && composite->driverInfo,
          "a cube with a face of another size gets driver data without a device texture");
  }
  {
    // Faces of different bitmap formats: the device format follows face 0, so the colour face
    // cannot go in; the upload fails instead of writing 4-byte rows into 1-byte ones.
    CCubicTextureComposite* composite = new CCubicTextureComposite;
    CHeld<CCubicTextureComposite> cube(composite);
    for (uint32_t f = 0; f < 6; ++f) {
      CTexture2DBitmap* face = new CTexture2DBitmap;
      if (f == 0)
        face->bitmap.create(8, 8, Util::CBitmap::FORMAT_L8);
      else
        fillDistinct(face->bitmap, 8, 8, f);
      composite->setFace(f, face);
    }
    // A failed upload must not be announced, so the event count has to stay as it is. Face 1
    // stands for the colour faces whose bitmaps must survive.
    const int uploaded = host.events[kEventCubeTextureUploaded];
    check(res.getSamplerTexture(composite) == nullptr && host.events[kEventCubeTextureUploaded] == uploaded &&
              composite->getFaceBitmap(1) && !composite->getFaceBitmap(1)->isEmpty(),
          "faces of mixed formats fail the upload and keep their bitmaps");
  }
  {
    CHeld<CTexture3DProc> atten(createAttenuationMap(8));
    atten->mipmaps = false;
    std::vector<Util::CBitmap> slices;
    for (uint32_t k = 0; k < 8; ++k) slices.push_back(*atten->getSlice(k));
    check(sampleWorst(res, device, res.getSamplerTexture(atten.get()), "dcl_volume", texelsVolume(slices)) <= 1,
          "attenuation volume: every texel read back");
  }
  {
    CHeld<CTexture3DBitmap> volume(new CTexture3DBitmap);
    volume->slices.resize(3);
    // Seeds 0, 50 and 100 keep the slices apart, so reading a neighbouring slice fails the
    // comparison.
    for (uint32_t k = 0; k < 3; ++k) fillDistinct(volume->slices[k], 4, 2, 50 * k);
    const auto expected = texelsVolume(volume->slices);
    check(sampleWorst(res, device, res.getSamplerTexture(volume.get()), "dcl_volume", expected) <= 1,
          "bitmap volume: every texel of every slice read back");
  }
}

void testCompression(WineCheck::CResourceTestHost& host, CDX9Resources& res) {
  IDirect3DDevice9* device = host.dev.device;
  Util::CBitmap smallImage, largeImage;
  fillDistinct(smallImage, 16, 16, 0);
  largeImage.create(32, 32, Util::CBitmap::FORMAT_RGBA);
  // DXT5 stores two end values per 4 x 4 block and interpolates between them, so even ramps
  // survive it well. Nothing wraps: at x = 31 the colour bytes are 248, 7 and 188, and alpha falls
  // only to 131 at y = 31.
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      uint8_t* p = largeImage.getLevel(0).bytes.data() + 4 * (y * 32 + x);
      p[0] = uint8_t(x * 8);  // colour ramps along x, on one line of colour space
      p[1] = uint8_t(255 - x * 8);
      p[2] = uint8_t(64 + x * 4);
      p[3] = uint8_t(255 - y * 4);
    }
  // The three checks vary one condition at a time: too small, not permitted, and finally large
  // enough and permitted.
  check(res.textures.chooseFormat(smallImage, true, D3DRTYPE_TEXTURE).format == D3DFMT_A8R8G8B8,
        "a compressible 16 x 16 texture stays A8R8G8B8");
  check(res.textures.chooseFormat(largeImage, false, D3DRTYPE_TEXTURE).format == D3DFMT_A8R8G8B8,
        "a 32 x 32 texture that may not be compressed stays A8R8G8B8");
  check(host.adapterFormat == D3DFMT_X8R8G8B8 &&
            res.textures.chooseFormat(largeImage, true, D3DRTYPE_TEXTURE).format == D3DFMT_DXT5,
        "a compressible 32 x 32 texture is DXT5 against the adapter format X8R8G8B8");

  CHeld<CTexture2DBitmap> texture(new CTexture2DBitmap);
  texture->bitmap = largeImage;
  texture->bitmap.buildMipLevels();  // 32 down to 1: block rows of 2 x 2 and 1 x 1 levels too
  const auto expected = texels2D(largeImage.getLevel(0));
  CD3D9Texture* deviceTexture = res.textures.makeSure(*texture.get());
  // The limit checked below is 8 instead of 1, because DXT5 keeps its end colours with 5 or 6 bits
  // per channel and a 5-bit step is about 8. The six levels are 32, 16, 8, 4, 2 and 1.
  const int worst = sampleWorst(res, device, deviceTexture->texture, "dcl_2d", expected);
  check(deviceTexture->format == D3DFMT_DXT5 && deviceTexture->texture &&
            deviceTexture->texture->GetLevelCount() == 6 && worst <= 8,
        "DXT5 upload reads back within DXT tolerance (worst channel " + std::to_string(worst) + ")");
}

// A shareable procedural texture with a name.
CTexture2DProc* named(const char* name) {
  // The reference is taken by hand and the caller must release it. testCache needs this to decide
  // the exact order in which textures go.
  CTexture2DProc* t = new CTexture2DProc(new CGradient, 4, 4, name);
  t->addRef();
  return t;
}

// Follows the device textures through live, cached and evicted. Each check relies on the releases
// before it, and the live counts are measured against the moment when all three textures are
// uploaded.
void testCache(WineCheck::CResourceTestHost& host, CDX9Resources& res) {
  const auto& manager = res.textures.getManager();
  res.textures.setBudget(2);
  CTexture2DProc* a = named("cache-a");
  CTexture2DProc* b = named("cache-b");
  CTexture2DProc* c = named("cache-c");
  for (CTexture2DProc* t : {a, b, c}) res.textures.upload(t);
  const int live = CD3D9Texture::liveCount;
  // The release order decides the eviction order. With room for two, releasing c pushes out a, the
  // oldest, and leaves b and c cached.
  a->release();
  b->release();
  c->release();
  check(!manager.isCached("cache-a") && manager.isCached("cache-b") && manager.isCached("cache-c") &&
            CD3D9Texture::liveCount == live - 1,
        "beyond the budget the least recently released device texture is evicted");
  const int created = host.events[kEventTextureCreated];
  CTexture2DProc* again = named("cache-b");
  res.textures.upload(again);
  // No creation event may occur. The entry moves from cached to live, so a later eviction cannot
  // take it while the texture uses it.
  check(host.events[kEventTextureCreated] == created && manager.isLive("cache-b") && !manager.isCached("cache-b"),
        "a texture of a cached name takes the cached device texture back");
  // Only c is waiting in the cache now. The device texture of cache-b is in use again and must
  // survive the lower budget.
  res.textures.setBudget(0);
  check(!manager.isCached("cache-c") && CD3D9Texture::liveCount == live - 2, "lowering the budget evicts at once");
  again->release();
  check(CD3D9Texture::liveCount == live - 3, "with budget 0 the last texture of a name takes its device texture along");
  CTexture2DProc* fresh = named("cache-b");
  res.textures.upload(fresh);
  check(host.events[kEventTextureCreated] == created + 1, "a new texture of that name builds a new one");
  // The budget stays at 0 for the steps main runs after this one.
  fresh->release();
}

// A texture function that fails once it has given `limit` texels: the device texture is made
// from the first bitmap, and making the bitmap again for the upload throws.
struct CFailingFunction : I2DTexFn {
  explicit CFailingFunction(int limit) : left(limit) {}
  Util::CRGBA evaluate(float, float) override {
    // With a limit of 16, calls 1 to 16 return a colour and call 17 throws.
    if (left-- <= 0) throw std::runtime_error("texture function failed");
    return Util::CRGBA(1, 2, 3, 4);
  }
  int left;
};

void testFailingUpload(WineCheck::CResourceTestHost& host, CDX9Resources& res) {
  IDirect3DDevice9* device = host.getD3DDevice();
  // Release returns the count that remains, so this pair reads it without changing it. Direct3D 9
  // resources hold a reference to their device, so a forgotten texture would show as a higher
  // count.
  device->AddRef();
  const ULONG references = device->Release();
  const int live = CD3D9Texture::liveCount;
  // The limit equals the 4 x 4 texels of one bitmap, so the failure comes only when the bitmap is
  // made a second time, after the device texture exists.
  CHeld<CTexture2DProc> texture(new CTexture2DProc(new CFailingFunction(16), 4, 4, "failing"));
  bool thrown = false;
  try {
    res.textures.upload(texture.get());
  } catch (const std::runtime_error&) {
    thrown = true;
  }
  device->AddRef();
  check(thrown && device->Release() == references && CD3D9Texture::liveCount == live && !texture->driverInfo,
        "an upload that throws leaves no device texture behind");
}

}  // namespace

// All tests share one device and one set of resources. test2DKinds comes first for its absolute
// event counts, and the check of close comes last because nothing can be uploaded afterwards.
int main() {
  WineCheck::CResourceTestHost host;
  if (!check(host.open(kTarget, kTarget), "device")) return WineCheck::finish();
  {
    CDX9Resources res(host);
    test2DKinds(host, res);
    testCubesAndVolumes(host, res);
    testCompression(host, res);
    testCache(host, res);
    testFailingUpload(host, res);
    // Close deletes the driver data of textures that are still alive.
    CTexture2DBitmap* survivor = new CTexture2DBitmap;
    // This reference keeps the texture alive across close, so its driver data must be removed by
    // close and not by the texture's own end.
    survivor->addRef();
    fillDistinct(survivor->bitmap, 4, 4, 9);
    res.textures.upload(survivor);
    res.close();
    // The live counts are totals for the whole program, so zero also shows that the tests above
    // left nothing behind.
    check(!survivor->driverInfo && CTextureDrvInfoD3D9::liveCount == 0 && CD3D9Texture::liveCount == 0,
          "close deletes every driver data and empties the cache");
    // The texture goes after close, when its driver data is already gone.
    survivor->release();
  }
  return WineCheck::finish();
}
