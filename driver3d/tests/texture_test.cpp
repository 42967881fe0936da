/*
 * Checks the texture classes and shader objects by building small objects and comparing their
 * pixels, names and stored bytes with values worked out by hand. Stored forms go out through
 * write() and back through read(), which also demands that the whole buffer is consumed; most of
 * these tests then write the copy again and compare. Functors passed to procedural textures record
 * or encode the coordinates they receive, so a wrong sampling position shows up as a wrong colour.
 * Bitmaps are requested lazily, released and requested again to pin down what is cached, rebuilt
 * or reloaded. The file tests share one BMP that their fixture writes before the first of them
 * runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "driver3d/shader.h"
#include "driver3d/texture_kinds.h"
#include "util/class_registry.h"
#include "util/memory_stream.h"

using namespace Driver3D;

namespace {

// Texel (column j, row i) of level 0, as 0xAARRGGBB.
uint32_t texel(const Util::CBitmap& bitmap, uint32_t j, uint32_t i) {
  uint32_t value;
  // Rows are stored one after another with 4 bytes per texel: in a bitmap 4 wide, texel (3, 1)
  // starts at byte 4 * (1 * 4 + 3) = 28. The copy avoids reading the byte array through a uint32_t
  // pointer. The caller must keep j and i inside level 0.
  std::memcpy(&value, bitmap.getLevel(0).bytes.data() + 4 * (i * bitmap.getWidth(0) + j), 4);
  return value;
}

// The same serial() call stores and loads; the flag given to the stream picks the direction, true
// here for storing.
std::vector<uint8_t> write(Util::IStreamable& object) {
  Util::CMemoryStream stream(true);
  object.serial(stream);
  return stream.getBuffer();
}

// The bytes are taken by value because swapBuffer works on this vector, so the caller can still
// compare its own with a second write(). The position check catches a reader that stops short of
// what the writer stored.
void read(Util::IStreamable& object, std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  object.serial(stream);
  EXPECT_EQ(stream.getPos(), stream.getBuffer().size());
}

// The length is given explicitly because a tag in the stream has no terminating zero. At least
// four bytes must follow pos.
std::string tagAt(const std::vector<uint8_t>& bytes, size_t pos) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + pos), 4);
}

// Records the (u, v) it is asked for and answers a colour made from them.
struct CRecordingFn : I2DTexFn {
  explicit CRecordingFn(std::vector<std::pair<float, float>>* asked) : asked(asked) {}
  Util::CRGBA evaluate(float u, float v) override {
    asked->push_back({u, v});
    // Hundredths keep the coordinates readable in the texel: (0.75, 0.5) becomes red 75, green 50.
    return Util::CRGBA(int(u * 100), int(v * 100), 7, 255);
  }
  // Not owned: the vector has to outlive the functor, so tests declare it before the texture that
  // holds the functor.
  std::vector<std::pair<float, float>>* asked;
};

struct CDirectionFn : ICubicTextureFn {
  Util::CRGBA evaluate(const Util::CVector& d) override {
    // Moves -1..1 into 50..150 so that negative components survive as colours: -1 gives 50, 0
    // gives 100 and 1 gives 150.
    return Util::CRGBA(int(d.x * 50 + 100), int(d.y * 50 + 100), int(d.z * 50 + 100), 255);
  }
};

// The common block takes 32 bytes: a 4-byte tag, a version byte, six 4-byte codes and three flag
// bytes. The data of the concrete class follows at byte 32, which the other stored-form tests rely
// on.
TEST(Texture, BaseBlockDefaultsAndStoredForm) {
  CTexture2DBitmap texture;
  EXPECT_EQ(texture.getRefCount(), 0);
  EXPECT_EQ(texture.minFilter, kFilterLinear);
  EXPECT_EQ(texture.addressW, kAddressWrap);
  EXPECT_TRUE(texture.mipmaps);
  EXPECT_TRUE(texture.compressible);
  EXPECT_FALSE(texture.projected);
  EXPECT_EQ(texture.getBufferType(), uint32_t(CTexture::ARGB32));

  texture.setAddressUVW(kAddressClamp, kAddressMirror, kAddressMirrorOnce);
  texture.setPointNoMipmap();
  EXPECT_EQ(texture.addressU, kAddressClamp);  // untouched by setPointNoMipmap
  EXPECT_EQ(texture.minFilter, kFilterPoint);
  EXPECT_EQ(texture.magFilter, kFilterPoint);
  EXPECT_EQ(texture.mipFilter, kFilterPoint);
  EXPECT_FALSE(texture.mipmaps);
  texture.setCompressible(false);
  texture.projected = true;

  const std::vector<uint8_t> bytes = write(texture);
  ASSERT_GE(bytes.size(), 32u);
  EXPECT_EQ(tagAt(bytes, 0), "txet");  // "text", most significant byte first in the constant
  EXPECT_EQ(bytes[4], 0);              // version
  const uint32_t codes[6] = {0, 0, 0, 0, 2, 3};
  // The codes fill bytes 5 to 28. The three point filters and the clamp mode are stored as 0, the
  // other two address modes as 2 and 3; comparing raw memory makes their order count as well.
  EXPECT_EQ(std::memcmp(bytes.data() + 5, codes, 24), 0);
  EXPECT_EQ(bytes[29], 1);  // projected
  EXPECT_EQ(bytes[30], 0);  // mipmaps
  EXPECT_EQ(bytes[31], 0);  // compressible
  EXPECT_EQ(tagAt(bytes, 32), "mbxt");

  CTexture2DBitmap copy;
  // Cleared first, so that finding them set afterwards proves that reading raised them and not the
  // constructor.
  copy.filtersChanged = copy.addressChanged = false;
  read(copy, bytes);
  EXPECT_TRUE(copy.filtersChanged);
  EXPECT_TRUE(copy.addressChanged);
  EXPECT_EQ(copy.addressV, kAddressMirror);
  EXPECT_TRUE(copy.projected);
  EXPECT_FALSE(copy.compressible);
  // Storing the copy again covers the fields that have no check of their own.
  EXPECT_EQ(write(copy), bytes);
}

TEST(Texture, NewerVersionIsRefused) {
  CTexture2DBitmap texture;
  std::vector<uint8_t> bytes = write(texture);
  // Byte 4 is the version, right after the tag. It was written as 0, so 1 stands for a newer
  // format that must be refused rather than misread.
  bytes[4] = 1;
  CTexture2DBitmap copy;
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  EXPECT_THROW(copy.serial(stream), Util::EVersionException);
}

TEST(Texture, BufferTypeNames) {
  EXPECT_STREQ(bufferTypeToString(0), "DepthStencilBuffer");
  EXPECT_STREQ(bufferTypeToString(1), "ColorBuffer");
  EXPECT_STREQ(bufferTypeToString(2), "ColorBufferFP16");
  EXPECT_STREQ(bufferTypeToString(3), "PBuffer");
  EXPECT_STREQ(bufferTypeToString(4), "unknown CTexture::TBufferType value");
  // Type 0 is the depth buffer and 4 has no name; the remaining types below kNumBufferTypes,
  // including those past 4, have to count as colour buffers.
  for (uint32_t type = 0; type < CTexture::kNumBufferTypes; ++type)
    EXPECT_EQ(isColorBufferType(type), type != 0 && type != 4) << type;
}

TEST(Texture, DestroyingATextureDeletesItsDriverInfo) {
  CTextureDrvInfo* info = new CTextureDrvInfo;
  // An observing pointer does not keep the object alive and reads as null once it is deleted,
  // which makes the deletion visible without touching freed memory.
  Util::CObsPtr<CTextureDrvInfo> watch(info);
  {
    // This is the sole owning reference, so the end of the block destroys the texture and, with
    // it, the driver info.
    Util::CSmartPtr<CTexture> texture(new CTexture2DBitmap);
    texture->driverInfo = info;
  }
  EXPECT_FALSE(watch);
}

TEST(ShaderObjects, VertexShaderOwnsItsDriverInfoPixelShaderDoesNot) {
  auto* vertexInfo = new CVertexShaderDrvInfo;
  Util::CObsPtr<CVertexShaderDrvInfo> watchVertex(vertexInfo);
  {
    CVertexShader shader("vs.1.1\nmov oPos, v0\n");
    EXPECT_FALSE(shader.fromFile);
    // From here the shader is responsible for the info; deleting it in the test as well would free
    // it twice.
    shader.driverInfo = vertexInfo;
  }
  EXPECT_FALSE(watchVertex);

  auto* pixelInfo = new CPixelShaderDrvInfo;
  Util::CObsPtr<CPixelShaderDrvInfo> watchPixel(pixelInfo);
  {
    Util::CSmartPtr<CPixelShader> shader(new CPixelShader("shader.psh", true));
    EXPECT_TRUE(shader->fromFile);
    shader->driverInfo = pixelInfo;
  }
  EXPECT_TRUE(watchPixel);  // the driver owns it
  // The shader left it alive, so the test stands in for the driver and frees it.
  delete pixelInfo;

  // A driver info deleted by the driver reads as none.
  CVertexShader shader("vs.1.1");
  // The shader is still alive when its info goes. Its destructor must then find an empty pointer,
  // or the info would be deleted a second time at the end of the test.
  shader.driverInfo = new CVertexShaderDrvInfo;
  delete shader.driverInfo.get();
  EXPECT_FALSE(shader.driverInfo);
}

TEST(TextureKinds, KindTable) {
  struct TRow {
    CTexture* texture;
    bool shareable;
    uint32_t type, dimension;
    const char* className;
  };
  CTexture2DBitmap bitmap;
  CTexture2DFile file("a.bmp", kFileRGBA);
  std::vector<std::pair<float, float>> asked;  // the functor records into it, the texture owns the functor
  CTexture2DProc proc2D(new CRecordingFn(&asked), 2, 2, "p2");
  CCubicTextureProc procCube(new CDirectionFn, 2, "pc");
  CCubicTextureComposite composite;
  CTexture3DBitmap bitmap3D;
  CTexture3DProc proc3D(new CAttenFn(4), 4, "p3");
  // Types are 0 for 2D, 1 for volume and 2 for cube textures, and the dimension is the number of
  // texture coordinates. Plain bitmaps cannot be shared, since they have no name to tell them
  // apart. The procedural kinds report an empty class name. A composite without faces counts as
  // shareable.
  const TRow rows[] = {
      {&bitmap, false, 0, 2, "CTexture2DBitmap"},
      {&file, true, 0, 2, "CTexture2DFile"},
      {&proc2D, true, 0, 2, ""},
      {&procCube, true, 2, 3, ""},
      {&composite, true, 2, 3, "CCubicTextureComposite"},
      {&bitmap3D, false, 1, 3, "CTexture3DBitmap"},
      {&proc3D, true, 1, 3, ""},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(row.texture->isShareable(), row.shareable);
    EXPECT_EQ(row.texture->getType(), row.type);
    EXPECT_EQ(row.texture->getTexCoordDimension(), row.dimension);
    EXPECT_EQ(row.texture->getClassName(), row.className);
    // 6 is CTexture::ARGB32, the value the bitmap texture also reports in
    // BaseBlockDefaultsAndStoredForm.
    EXPECT_EQ(row.texture->getBufferType(), 6u);
    EXPECT_TRUE(row.texture->isPlainTexture());
    EXPECT_FALSE(row.texture->needsReupload());
    EXPECT_FALSE(row.texture->testAndClearRecreated(true));
  }
  EXPECT_EQ(&bitmap.getName(), &bitmap3D.getName());  // one shared empty name
  EXPECT_EQ(proc3D.getName(), "p3");
}

TEST(TextureKinds, Procedural2DEvaluatesAtTexelCorners) {
  std::vector<std::pair<float, float>> asked;
  CTexture2DProc texture(new CRecordingFn(&asked), 4, 2, "proc");
  texture.mipmaps = false;
  const Util::CBitmap& bitmap = texture.getBitmap();
  // One call for each of the 4 x 2 texels, made row by row, which is why the loop below can index
  // with i * 4 + j. Asserted because the loop would otherwise read past the end.
  ASSERT_EQ(asked.size(), 8u);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(asked[i * 4 + j].first, j * 0.25f);
      EXPECT_EQ(asked[i * 4 + j].second, i * 0.5f);
    }
  // Texel (3, 1) is sampled at u = 3 / 4 and v = 1 / 2, its corner and not its centre, hence 75
  // and 50.
  EXPECT_EQ(texel(bitmap, 3, 1), Util::CRGBA(75, 50, 7, 255).value);
  EXPECT_EQ(bitmap.getLevelCount(), 1u);
  // Evaluated again on every request; with mipmaps the chain is built.
  texture.mipmaps = true;
  // The second level is 2 x 1. No third one is expected, although the longer side could still be
  // halved.
  EXPECT_EQ(texture.getBitmap().getLevelCount(), 2u);
  // Two requests of 8 evaluations each: unlike the cube faces further down, the 2D image is not
  // cached.
  EXPECT_EQ(asked.size(), 16u);
  texture.releaseBitmaps();
  EXPECT_EQ(texture.getBitmap().getWidth(0), 4u);
}

TEST(TextureKinds, ProceduralCubeFollowsTheFaceLayout) {
  CCubicTextureProc texture(new CDirectionFn, 2, "cube");
  texture.mipmaps = false;
  // Texel (j, i) of a face of size 2 is at corner + j right + i down.
  const Util::CVector frames[6][3] = {
      {{1, 1, 1}, {0, 0, -1}, {0, -1, 0}},  {{-1, 1, -1}, {0, 0, 1}, {0, -1, 0}}, {{-1, 1, -1}, {1, 0, 0}, {0, 0, 1}},
      {{-1, -1, 1}, {1, 0, 0}, {0, 0, -1}}, {{-1, 1, 1}, {1, 0, 0}, {0, -1, 0}},  {{1, 1, -1}, {-1, 0, 0}, {0, -1, 0}},
  };
  // A second instance, because the texture owns the one passed to it. The functor has no state, so
  // both give the same answers.
  CDirectionFn fn;
  for (uint32_t face = 0; face < 6; ++face) {
    const Util::CBitmap* bitmap = texture.getFaceBitmap(face);
    ASSERT_NE(bitmap, nullptr);
    // With size 2 a step is one unit long, so samples start at the corner and stop at the middle
    // of the face. Texel (1, 0) of face 0 is (1, 1, 1) + (0, 0, -1) = (1, 1, 0), which is colour
    // (150, 150, 100). The faces run +X, -X, +Y, -Y, +Z, -Z.
    for (uint32_t i = 0; i < 2; ++i)
      for (uint32_t j = 0; j < 2; ++j)
        EXPECT_EQ(texel(*bitmap, j, i),
                  fn.evaluate(frames[face][0] + frames[face][1] * float(j) + frames[face][2] * float(i)).value)
            << "face " << face << " texel " << j << "," << i;
  }
  // A face index past the sixth answers null instead of throwing.
  EXPECT_EQ(texture.getFaceBitmap(6), nullptr);
  texture.releaseBitmaps();
}

// The driver asks for each face when it makes the device texture and again
// when it fills it: a face is computed once until its bitmaps are released.
TEST(TextureKinds, ProceduralCubeFaceIsComputedOnceUntilReleased) {
  struct CCountingFn : ICubicTextureFn {
    uint32_t* calls;
    explicit CCountingFn(uint32_t* counter) : calls(counter) {}
    // The running count goes into the red channel, and the counter lives in the test so that it
    // can be read while the texture owns the functor.
    Util::CRGBA evaluate(const Util::CVector&) override { return Util::CRGBA(++*calls, 0, 0, 255); }
  };
  uint32_t calls = 0;
  CCubicTextureProc texture(new CCountingFn(&calls), 4, "counted");
  const Util::CBitmap* first = texture.getFaceBitmap(2);
  const uint32_t once = calls;
  // A 4 x 4 face takes 16 evaluations although it has several levels: the smaller ones are derived
  // from level 0 and do not call the functor.
  EXPECT_EQ(once, 16u);
  EXPECT_GT(first->getLevelCount(), 1u);
  EXPECT_EQ(texture.getFaceBitmap(2), first);
  EXPECT_EQ(calls, once);
  texture.releaseBitmaps();
  // Changed after the release, so the face has to be rebuilt and the new setting shows in its
  // level count. The pointer in first is not used past this point.
  texture.mipmaps = false;
  EXPECT_EQ(texture.getFaceBitmap(2)->getLevelCount(), 1u);
  EXPECT_EQ(calls, 2 * once);
}

TEST(TextureKinds, BuiltInMaps) {
  CCubicTextureProc* normalizer = createNormalizerCubeMap(16);
  // New textures start with a reference count of 0, so the smart pointer becomes the owner, while
  // the raw pointer keeps the concrete type for the calls below.
  Util::CSmartPtr<CTexture> keep1(normalizer);
  EXPECT_EQ(normalizer->getName(), "normalizerCubeMap:16");
  EXPECT_FALSE(normalizer->compressible);
  EXPECT_EQ(normalizer->addressW, kAddressClamp);
  EXPECT_TRUE(normalizer->addressChanged);
  // The expected values fit 127 + 127 * component of the normalized vector: 1 gives 254, 0 gives
  // 127 and -1 gives 0. (0, 0, -3) therefore matches (0, 0, -1), and the zero vector must come out
  // as the neutral 127 without a division by its length.
  CNormalizerCubeMapFunctor n;
  EXPECT_EQ(n.evaluate(Util::CVector(1, 0, 0)).value, Util::CRGBA(254, 127, 127, 255).value);
  EXPECT_EQ(n.evaluate(Util::CVector(0, 0, -3)).value, Util::CRGBA(127, 127, 0, 255).value);
  EXPECT_EQ(n.evaluate(Util::CVector(0, 0, 0)).value, Util::CRGBA(127, 127, 127, 255).value);
  // Texel (0, 0) of face +X points to (1, 1, 1).
  EXPECT_EQ(texel(*normalizer->getFaceBitmap(0), 0, 0), n.evaluate(Util::CVector(1, 1, 1)).value);

  CCubicTextureProc* fresnel = createFresnelCubeMap(8);
  Util::CSmartPtr<CTexture> keep2(fresnel);
  EXPECT_EQ(fresnel->getName(), "fresnelCubeMap:8");
  EXPECT_TRUE(fresnel->compressible);
  EXPECT_EQ(fresnel->addressU, kAddressClamp);
  // The expected values follow (1 - z) squared in all four channels. x and y do not matter and the
  // vector is not normalized: (5, 5, 0.5) gives 0.25, and z = -0.5 gives 2.25, which saturates to
  // white.
  CFresnelCubeMapFunctor f;
  EXPECT_EQ(f.evaluate(Util::CVector(0, 0, -0.5f)).value, 0xFFFFFFFFu);
  EXPECT_EQ(f.evaluate(Util::CVector(0, 0, 0)).value, 0xFFFFFFFFu);
  EXPECT_EQ(f.evaluate(Util::CVector(5, 5, 0.5f)).value, 0x3F3F3F3Fu);  // 0.25 x 255 = 63
  EXPECT_EQ(f.evaluate(Util::CVector(0, 0, 1)).value, 0u);
  EXPECT_EQ(f.evaluate(Util::CVector(0, 0, 3)).value, 0xFFFFFFFFu);  // 4 x 255 saturates

  CTexture3DProc* atten = createAttenuationMap(32);
  Util::CSmartPtr<CTexture> keep3(atten);
  EXPECT_EQ(atten->getName(), "AttenMap32");
  EXPECT_EQ(atten->addressV, kAddressClamp);
  EXPECT_EQ(atten->getDepth(), 32u);
  // For size 32 the light ends at radius 1 - 2 / 32 = 0.9375. With d = |p| / 0.9375 the value is
  // 255 * (1 - d * d), so it reaches 0 exactly at that radius and must stay 0 beyond it instead of
  // wrapping round.
  CAttenFn a(32);
  EXPECT_EQ(a.evaluate(Util::CVector(0, 0, 0)).value, 0xFFFFFFFFu);
  EXPECT_EQ(a.evaluate(Util::CVector(0.9375f, 0, 0)).value, 0u);
  EXPECT_EQ(a.evaluate(Util::CVector(0, 0.6f, 0.8f)).value, 0u);
  // |p| = 0.46875 gives d = 0.5: 255 - 63.75 = 191.
  EXPECT_EQ(a.evaluate(Util::CVector(0, 0, 0.46875f)).value, 0xBFBFBFBFu);
  // Slice k, texel (j, i) is at (2j / 32 - 1, 2i / 32 - 1, 2k / 32 - 1): the
  // centre texel of the middle slice is the origin.
  const Util::CBitmap* middle = atten->getSlice(16);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->getLevelCount(), 1u);
  EXPECT_EQ(texel(*middle, 16, 16), 0xFFFFFFFFu);
  EXPECT_EQ(texel(*middle, 0, 16), 0u);
  for (uint32_t k = 0; k < 32; ++k)
    for (uint32_t i = 0; i < 32; ++i)
      for (uint32_t j = 0; j < 32; j += 31) {
        const Util::CVector p(2.0f * j / 32 - 1, 2.0f * i / 32 - 1, 2.0f * k / 32 - 1);
        // The step of 31 visits just columns 0 and 31, where x is -1 and 0.9375. The length is
        // thus at least 0.9375 for all texels visited, and both outer columns of each slice must
        // be black.
        if (p.norm() >= 0.9375f) {
          ASSERT_EQ(texel(*atten->getSlice(k), j, i), 0u);
        }
      }
  // Slices are released one at a time, by index; an index equal to the depth answers null.
  atten->releaseSlice(16);
  EXPECT_EQ(atten->getSlice(32), nullptr);
  // Sizes 1 and 2 leave no room inside the border (1 - 2 / size <= 0): every
  // texel is 0, the centre of size 2 (0 / 0) included.
  for (uint32_t size : {1u, 2u}) {
    // For size 2 the samples lie at -1 and 0, so texel (1, 1, 1) is the origin: distance 0 over
    // radius 0. Converting that undefined quotient to a colour must not leave a lit texel.
    Util::CSmartPtr<CTexture> tiny(createAttenuationMap(size));
    auto* map = static_cast<CTexture3DProc*>(tiny.get());
    for (uint32_t k = 0; k < size; ++k)
      for (uint32_t i = 0; i < size; ++i)
        for (uint32_t j = 0; j < size; ++j)
          EXPECT_EQ(texel(*map->getSlice(k), j, i), 0u) << "size " << size << " texel " << j << "," << i << "," << k;
  }
}

TEST(TextureKinds, BitmapTextureBuildsAndReleasesMipLevels) {
  CTexture2DBitmap texture;
  texture.bitmap.create(4, 4, Util::CBitmap::FORMAT_RGBA);
  texture.bitmap.fill(0, 0xFF102030);
  // Asking for the bitmap adds the 2 x 2 and 1 x 1 levels to the texture's own public bitmap,
  // where the checks below look at it directly.
  EXPECT_EQ(texture.getBitmap().getLevelCount(), 3u);
  texture.releaseBitmaps();
  // Releasing drops the derived levels but keeps level 0: these pixels were put in by the caller
  // and could not be produced again, unlike those of a file or a functor.
  EXPECT_EQ(texture.bitmap.getLevelCount(), 1u);
  EXPECT_EQ(texture.bitmap.getWidth(0), 4u);
  texture.mipmaps = false;
  EXPECT_EQ(texture.getBitmap().getLevelCount(), 1u);
  // Mipmaps are on by default, so this request also has to cope with a bitmap that has no level to
  // start from.
  CTexture2DBitmap empty;
  EXPECT_TRUE(empty.getBitmap().isEmpty());
}

class FileTexture : public testing::Test {
 protected:
  // Runs once before the first test of this fixture. The loading tests need both the library set
  // up here and the image file.
  static void SetUpTestSuite() {
    Util::initFreeImage();
    Util::CBitmap image;
    image.create(8, 8, Util::CBitmap::FORMAT_RGBA);
    for (uint32_t i = 0; i < 64; ++i) {
      // Red and blue rise by 30 per column, green stays 0 and alpha is 255: column 7 holds 210, or
      // 0xFFD200D2.
      const uint32_t value = (i % 8) * 30 | 0xFF000000u | ((i % 8) * 30) << 16;
      std::memcpy(image.getLevel(0).bytes.data() + 4 * i, &value, 4);
    }
    image.saveBMP(path());
  }
  static std::string path() { return std::string(MORVANE_TEST_TMP_DIR) + "/ramp.bmp"; }
};

TEST_F(FileTexture, NamesByKind) {
  const char* prefixes[] = {"@fileTexRGBA@:",      "@fileTexDUDV@:",           "@fileTexDUDVPackedAsRGBA@:",
                            "@fileTexNormalMap@:", "@fileTexDUDVNormalized@:", "@fileTexDUDVPackedAsRGBANormalized@:"};
  // The name joins a prefix for the kind with the file name exactly as given, so one image loaded
  // as two kinds yields two different keys.
  for (uint32_t kind = 0; kind < 6; ++kind) {
    CTexture2DFile texture("dir\\x.tga", kind);
    EXPECT_EQ(texture.getName(), std::string(prefixes[kind]) + "dir\\x.tga");
  }
  // 6 is one past the last kind: the texture gets an empty name and an empty bitmap, not an
  // exception.
  CTexture2DFile unknown("x.tga", 6);
  EXPECT_EQ(unknown.getName(), "");
  EXPECT_TRUE(unknown.getBitmap().isEmpty());
}

TEST_F(FileTexture, LoadsConvertsAndReloadsAfterRelease) {
  CTexture2DFile plain(path(), kFileRGBA);
  const Util::CBitmap& image = plain.getBitmap();
  ASSERT_EQ(image.getWidth(0), 8u);
  EXPECT_EQ(image.getLevelCount(), 4u);  // 8, 4, 2, 1
  EXPECT_EQ(image.getFormat(), uint32_t(Util::CBitmap::FORMAT_RGBA));
  plain.releaseBitmaps();
  EXPECT_EQ(plain.getBitmap().getWidth(0), 8u);  // loaded again

  CTexture2DFile dudv(path(), kFileDuDv);
  EXPECT_EQ(dudv.getBitmap().getFormat(), uint32_t(Util::CBitmap::FORMAT_DUDV));
  EXPECT_EQ(dudv.getBitmap().getLevelCount(), 4u);

  // The normal map builds its own levels; they are not built a second time.
  CTexture2DFile normals(path(), kFileNormalMap);
  EXPECT_EQ(normals.getBitmap().getLevelCount(), 4u);
  // The switch is read when the image is built, so the levels already made have to be released
  // before it can show.
  normals.mipmaps = false;
  normals.releaseBitmaps();
  EXPECT_EQ(normals.getBitmap().getLevelCount(), 1u);
}

// A file that does not load becomes the default pattern; the log tells a
// missing file from one that was found and refused, with the reason.
TEST_F(FileTexture, FileThatDoesNotLoadBecomesTheDefaultPatternAndTheLogSaysWhy) {
  const std::string dir = MORVANE_TEST_TMP_DIR;
  // The text begins with the two letters of a BMP file, so it is refused for its contents. The
  // temporary stream closes at the end of the statement, so the data is on disk before the texture
  // opens it.
  std::ofstream(dir + "/damaged.bmp", std::ios::binary) << "BM this is no bitmap at all";
  const struct {
    std::string file;
    // Part of the expected log text. The entry for the damaged file stops after "(BMP " and leaves
    // the exact reason open.
    std::string line;
  } cases[] = {
      {dir + "/missing.bmp", "Can't find texture " + dir + "/missing.bmp, building default texture"},
      {dir + "/damaged.bmp", "Texture " + dir + "/damaged.bmp was found but refused (BMP "},
      {dir + "/ramp.png", "Texture " + dir + "/ramp.png was refused (Bad extension), building default texture"},
  };
  Util::CBitmap pattern;
  pattern.makeDefaultPattern();
  for (const auto& c : cases) {
    CTexture2DFile texture(c.file, kFileRGBA);
    texture.mipmaps = false;
    // Capturing starts before getBitmap because that call loads the file and writes the log; the
    // constructor alone would be too early to look.
    testing::internal::CaptureStderr();
    const Util::CBitmap& bitmap = texture.getBitmap();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bitmap.getLevel(0).bytes, pattern.getLevel(0).bytes) << c.file;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // Comparing addresses picks out the first entry, which works because the loop binds c by
    // reference: the missing file alone may be reported as not found.
    EXPECT_EQ(log.find("Can't find") != std::string::npos, &c == &cases[0]) << log;
  }
}

TEST_F(FileTexture, StoredFormRoundTrips) {
  CTexture2DFile texture("tex\\stone.jpg", kFileDuDvNormalized);
  texture.addressU = kAddressMirror;
  const std::vector<uint8_t> bytes = write(texture);
  // Common block 32, tag 4, name length 4, 13 characters and kind 4 make 57 bytes. The texture's
  // own name is not stored; it follows from the file name and the kind.
  ASSERT_EQ(bytes.size(), 32u + 4 + 4 + 13 + 4);
  EXPECT_EQ(tagAt(bytes, 32), "f2xt");
  EXPECT_EQ(bytes[36], 13);  // name length, no version byte before it
  EXPECT_EQ(std::string(bytes.begin() + 40, bytes.begin() + 53), "tex\\stone.jpg");
  EXPECT_EQ(bytes[53], 4);
  CTexture2DFile copy;
  read(copy, bytes);
  EXPECT_EQ(copy.getFileName(), "tex\\stone.jpg");
  EXPECT_EQ(copy.getKind(), 4u);
  EXPECT_EQ(copy.getName(), texture.getName());
  EXPECT_EQ(copy.addressU, kAddressMirror);
  EXPECT_EQ(write(copy), bytes);
}

TEST(TextureKinds, BitmapStoredFormsRoundTrip) {
  CTexture2DBitmap texture;
  texture.bitmap.create(2, 2, Util::CBitmap::FORMAT_RGBA);
  texture.bitmap.fill(0, 0x11223344);
  std::vector<uint8_t> bytes = write(texture);
  EXPECT_EQ(tagAt(bytes, 32), "mbxt");
  EXPECT_EQ(bytes[36], 0);  // version
  CTexture2DBitmap copy;
  read(copy, bytes);
  EXPECT_EQ(copy.bitmap.getLevel(0).bytes, texture.bitmap.getLevel(0).bytes);
  EXPECT_EQ(write(copy), bytes);

  CTexture3DBitmap volume;
  EXPECT_EQ(volume.getWidth(), 0u);
  volume.slices.resize(3);
  for (Util::CBitmap& slice : volume.slices) slice.create(4, 2, Util::CBitmap::FORMAT_RGBA);
  // Filling just the last slice makes the slices differ, so a reader that mixed up their order
  // would be noticed.
  volume.slices[2].fill(0, 7);
  bytes = write(volume);
  EXPECT_EQ(tagAt(bytes, 32), "mb3t");
  EXPECT_EQ(bytes[36], 0);
  // The tag takes bytes 32 to 35 and the version byte 36, so the count starts at 37.
  EXPECT_EQ(bytes[37], 3);  // slice count
  CTexture3DBitmap volumeCopy;
  read(volumeCopy, bytes);
  EXPECT_EQ(volumeCopy.getDepth(), 3u);
  EXPECT_EQ(volumeCopy.getWidth(), 4u);
  EXPECT_EQ(volumeCopy.getHeight(), 2u);
  EXPECT_EQ(volumeCopy.getSlice(2)->getLevel(0).bytes, volume.slices[2].getLevel(0).bytes);
  EXPECT_EQ(write(volumeCopy), bytes);
}

TEST(TextureKinds, CompositeKeys) {
  CCubicTextureComposite cube;
  // The key is "%CT%" followed by the name of each of the six faces, every one closed by "$". An
  // empty face adds nothing but its "$", so the position of a face stays part of the key.
  EXPECT_EQ(cube.getName(), "%CT%$$$$$$");
  cube.setFace(0, new CTexture2DFile("a.tga", kFileRGBA));
  cube.setFace(1, new CTexture2DFile("b.tga", kFileDuDv));
  EXPECT_EQ(cube.getName(), "%CT%@fileTexRGBA@:a.tga$@fileTexDUDV@:b.tga$$$$$");
  EXPECT_EQ(cube.getFaceBitmap(2), nullptr);
  EXPECT_EQ(cube.getFaceBitmap(9), nullptr);
  // Setting a face out of range throws, while asking for one answers null.
  EXPECT_THROW(cube.setFace(6, nullptr), std::out_of_range);
  cube.releaseBitmaps();
}

TEST(TextureKinds, CompositeOfUnshareableFacesIsNotShareable) {
  // Two cubes of different bitmap faces have the same key: sharing one device
  // texture between them would show the first cube's pixels in the second.
  CCubicTextureComposite a, b;
  CTexture2DBitmap* faceA = new CTexture2DBitmap;
  faceA->bitmap.create(1, 1, Util::CBitmap::FORMAT_RGBA);
  faceA->bitmap.fill(0, 0xFFFF0000);
  CTexture2DBitmap* faceB = new CTexture2DBitmap;
  faceB->bitmap.create(1, 1, Util::CBitmap::FORMAT_RGBA);
  faceB->bitmap.fill(0, 0xFF0000FF);
  a.setFace(0, faceA);
  b.setFace(0, faceB);
  // Bitmap textures have an empty name, so both keys equal that of a cube without faces.
  EXPECT_EQ(a.getName(), b.getName());
  EXPECT_FALSE(a.isShareable());
  EXPECT_FALSE(b.isShareable());
  EXPECT_EQ(texel(*a.getFaceBitmap(0), 0, 0), 0xFFFF0000u);

  CCubicTextureComposite files;
  files.setFace(3, new CTexture2DFile("c.tga"));
  EXPECT_TRUE(files.isShareable());
  // One unshareable face is enough to make the whole cube unshareable, even next to a file face.
  files.setFace(4, new CTexture2DBitmap);
  EXPECT_FALSE(files.isShareable());
}

TEST(TextureKinds, CompositeStoredFormRoundTrips) {
  // Faces are stored with their class name, and reading creates them through the registry, so the
  // classes must be registered before read().
  registerTextureClasses();
  registerTextureClasses();  // once is enough; again changes nothing
  EXPECT_EQ(Util::g_classRegistry.count("CTexture2DFile"), 1u);
  EXPECT_EQ(Util::g_classRegistry.count("CTexture3DBitmap"), 1u);

  CCubicTextureComposite cube;
  CTexture2DFile* shared = new CTexture2DFile("sky.tga", kFileRGBA);
  cube.setFace(0, shared);
  cube.setFace(2, shared);  // the same object twice: written once
  cube.setFace(5, new CTexture2DFile("ground.tga", kFileNormalMap));
  const std::vector<uint8_t> bytes = write(cube);
  EXPECT_EQ(tagAt(bytes, 0), "ocxt");  // no texture block first
  uint64_t face1;
  // Face 0 takes an 8-byte id, a 4-byte length, the 14 letters of "CTexture2DFile" and 51 bytes of
  // data (32 + 4 + 4 + 7 + 4 for "sky.tga"). With the tag in front, the id of face 1 starts at
  // byte 81, and 0 marks an empty face.
  std::memcpy(&face1, bytes.data() + 4 + 8 + 4 + 14 + 51, 8);  // after face 0's id, class name and data
  EXPECT_EQ(face1, 0u);

  CCubicTextureComposite copy;
  copy.setFace(1, new CTexture2DFile("old.tga"));  // replaced by the empty face read
  read(copy, bytes);
  EXPECT_EQ(copy.getName(), cube.getName());
  EXPECT_EQ(copy.getFace(0), copy.getFace(2));
  EXPECT_EQ(copy.getFace(1), nullptr);
  // Faces 0 and 2 of the copy hold the two references to one object, so reading restored the
  // sharing and kept no extra reference.
  EXPECT_EQ(copy.getFace(0)->getRefCount(), 2);
  // Compares the sizes alone, where the other round trips compare the bytes.
  EXPECT_EQ(write(copy).size(), bytes.size());

  CCubicTextureComposite empty;
  const std::vector<uint8_t> emptyBytes = write(empty);
  // The tag and six zero ids of 8 bytes, 52 bytes in total.
  EXPECT_EQ(emptyBytes.size(), 4u + 6 * 8);
  CCubicTextureComposite emptyCopy;
  emptyCopy.setFace(4, new CTexture2DFile("x.tga"));
  read(emptyCopy, emptyBytes);
  for (uint32_t face = 0; face < 6; ++face) EXPECT_EQ(emptyCopy.getFace(face), nullptr);
}

}  // namespace
