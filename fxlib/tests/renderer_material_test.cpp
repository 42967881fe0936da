// Renderer materials, mix-ins, texture references and texture groups.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "driver3d/texture_kinds.h"
#include "fxlib/face_look_at.h"
#include "fxlib/texture_grouped.h"
#include "fxlib/texture_ref.h"
#include "renderer_support.h"
#include "test_objects.h"
#include "util/bitmap.h"
#include "util/memory_stream.h"

using namespace FXLIB;
using namespace Driver3D;

namespace {

typedef Util::CSmartPtr<CTexture> TTexturePtr;

// A fixed index maker: every element gets value.
class CIndexMaker : public CPSAttribMaker<int32_t> {
 public:
  int32_t value;
  explicit CIndexMaker(int32_t v = 0) : value(v) {}
  CPSAttribMakerBase* clone() const override { return new CIndexMaker(*this); }
  int32_t getForNewElement(const CPSNewElementInfo&) override { return value; }
  int32_t getForElement(const CPSLocated&, uint32_t) override { return value; }
  void* doMake(const CPSLocated&, uint32_t, void* dest, uint32_t stride, uint32_t count, bool, uint32_t,
               bool) override {
    for (uint32_t k = 0; k < count; ++k) std::memcpy(static_cast<uint8_t*>(dest) + k * stride, &value, 4);
    return dest;
  }
  void doMake4(const CPSLocated&, uint32_t, void*, uint32_t, uint32_t, uint32_t) override {}
  void doMakeN(const CPSLocated&, uint32_t, void*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
};

std::vector<uint8_t> bytesOf(Util::CMemoryStream& s) { return s.getBuffer(); }

// A reading stream over a copy of bytes.
void loadInto(Util::CMemoryStream& in, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> copy = bytes;
  in.reset(false);
  in.swapBuffer(copy);
}

}  // namespace

TEST(ParticleMaterial, BlendingModes) {
  struct Case {
    uint32_t mode;
    bool blending;
    uint32_t src, dest;
    bool depthWrite, alphaTest;
  };
  const Case cases[] = {
      {0, true, kBlendOne, kBlendOne, false, false},
      {1, true, kBlendZero, kBlendSrcColor, false, false},
      {2, true, kBlendSrcAlpha, kBlendInvSrcAlpha, false, false},
      {3, false, kBlendSrcAlpha, kBlendInvSrcAlpha, true, true},  // factors unchanged from mode 2
  };
  CPSMaterial m;
  for (const Case& c : cases) {
    m.setBlendingMode(c.mode);
    const CRenderStates& s = m.getRenderStates();
    EXPECT_EQ(s.isBlendingEnabled(), c.blending) << c.mode;
    EXPECT_EQ(s.getSrcBlend(), c.src) << c.mode;
    EXPECT_EQ(s.getDestBlend(), c.dest) << c.mode;
    EXPECT_EQ(s.isDepthWriteEnabled(), c.depthWrite) << c.mode;
    EXPECT_EQ(s.isAlphaTestEnabled(), c.alphaTest) << c.mode;
    EXPECT_EQ(m.getBlendingMode(), c.mode);
  }
  m.setBlendingMode(7);  // nothing changes
  EXPECT_EQ(m.getBlendingMode(), 3u);
  m.getRenderStates().enableBlending(true);
  m.getRenderStates().setSrcBlend(kBlendOne);
  m.getRenderStates().setDestBlend(kBlendZero);
  EXPECT_EQ(m.getBlendingMode(), 3u);
  m.enableZTest(false);
  EXPECT_EQ(m.getRenderStates().depthFunc, uint32_t(kCmpAlways));
  EXPECT_FALSE(m.isZTestEnabled());
  m.enableZTest(true);
  EXPECT_EQ(m.getRenderStates().depthFunc, uint32_t(kCmpLess));
}

TEST(ParticleMaterial, WhiteTexturesAndStoredForm) {
  CPSMaterial m;
  TTexturePtr t0(new CTexture2DFile("a.tga")), t3(new CTexture2DFile("b.tga"));
  m.getRenderStates().textures[0] = t0;
  m.getRenderStates().textures[3] = t3;
  m.setWhiteTextures(2);
  EXPECT_EQ(m.getRenderStates().textures[0].get(), t0.get());
  ASSERT_TRUE(m.getRenderStates().textures[1]);
  EXPECT_EQ(m.getRenderStates().textures[1]->getName(), "*1x1WhiteTex*");
  EXPECT_FALSE(m.getRenderStates().textures[2]);
  EXPECT_FALSE(m.getRenderStates().textures[3]);

  // Version 3 with flag bit 1: four more bytes are consumed.
  Util::CMemoryStream out;
  uint8_t version = 3, flags = 3;
  int32_t mode = 2;
  uint32_t extra = 0xDEADBEEF, marker = 0x12345678;
  out.serial(version);
  out.serial(mode);
  out.serial(flags);
  out.serial(extra);
  out.serial(marker);
  Util::CMemoryStream in(false);
  loadInto(in, bytesOf(out));
  CPSMaterial read;
  read.serialMaterial(in);
  EXPECT_EQ(read.getBlendingMode(), 2u);
  EXPECT_TRUE(read.isZTestEnabled());
  uint32_t after = 0;
  in.serial(after);
  EXPECT_EQ(after, marker);
}

TEST(ParticleMixins, TextureAndGroupSetters) {
  FXTest::CScene scene;
  auto* quad = new CPSFaceLookAt;
  scene.located->bind(quad);
  Util::CSmartPtr<CTextureGrouped> group(new CTextureGrouped({"a.tga", "b.tga"}));
  quad->setTextureGroup(group.get());
  quad->setTextureIndexScheme(new CIndexMaker(1));
  TTexturePtr plain(new CTexture2DFile("c.tga"));
  // A group keeps the index scheme when set again; a plain texture deletes it.
  quad->setTextureGroup(group.get());
  EXPECT_NE(quad->getTextureIndexScheme(), nullptr);
  quad->setTexture(plain.get());
  EXPECT_EQ(quad->getTextureIndexScheme(), nullptr);
  EXPECT_EQ(quad->getTextureGroup(), nullptr);
  quad->setTextureGroup(group.get());
  EXPECT_EQ(quad->getTexture(), nullptr);
  EXPECT_EQ(quad->getRenderStates().textures[0].get(), group.get());
}

TEST(TextureGroup, CoordinatesWrapAndPack) {
  const std::string dir = MORVANE_TEST_TMP_DIR;
  Util::CBitmap image;
  image.create(64, 32, Util::CBitmap::FORMAT_RGBA);
  image.fill(0, 0xFF00FF00u);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    names.push_back(dir + "/group" + std::to_string(i) + ".bmp");
    image.saveBMP(names.back());
  }
  CTextureGrouped group(names);
  EXPECT_EQ(group.getName(), "*CTextureGrouped*$" + names[0] + "$" + names[1] + "$" + names[2]);
  EXPECT_FALSE(group.mipmaps);
  Util::CBitmap& packed = group.getBitmap();
  EXPECT_EQ(packed.getWidth(), 64u);
  EXPECT_EQ(packed.getHeight(), 128u);
  // U = 0.75: entry 0 spans v 0.75 .. 0.5, entry 2 0.25 .. 0.
  EXPECT_FLOAT_EQ(group.getTexGroupCoords(0).uv[0][1], 0.75f);
  EXPECT_FLOAT_EQ(group.getTexGroupCoords(0).uv[2][1], 0.5f);
  EXPECT_FLOAT_EQ(group.getTexGroupCoords(2).uv[0][1], 0.25f);
  EXPECT_FLOAT_EQ(group.getTexGroupCoords(2).uv[3][1], 0.0f);
  EXPECT_FLOAT_EQ(group.getTexGroupCoords(2).uv[1][0], 1.0f);

  // Wrapping with four entries: -1 gives 3, 5 gives 1; no entries: the whole texture.
  names.push_back(names[0]);
  CTextureGrouped four(names);
  four.getBitmap();
  const struct { int32_t index, entry; } wraps[] = {{-1, 3}, {5, 1}, {-4, 0}, {-5, 3}, {INT32_MIN, 0}, {3, 3}};
  for (const auto& w : wraps) EXPECT_EQ(&four.getTexGroupCoords(w.index), &four.getTexGroupCoords(w.entry)) << w.index;
  CTextureGrouped empty;
  EXPECT_EQ(empty.getTexGroupCoords(7).uv[0][1], 1.0f);
  EXPECT_EQ(empty.getTexGroupCoords(-3).uv[2][0], 1.0f);

  // Nine 256 x 256 images need 4096 rows: the red pattern instead.
  Util::CBitmap big;
  big.create(256, 256, Util::CBitmap::FORMAT_RGBA);
  const std::string bigName = dir + "/big.bmp";
  big.saveBMP(bigName);
  CTextureGrouped nine(std::vector<std::string>(9, bigName));
  EXPECT_EQ(nine.getBitmap().getWidth(), 16u);
  EXPECT_EQ(nine.getNumTextures(), 9u);
  EXPECT_FLOAT_EQ(nine.getTexGroupCoords(4).uv[0][1], 1.0f);
  // Different sizes or a missing file: the pattern too.
  CTextureGrouped mixed({names[0], bigName});
  EXPECT_EQ(mixed.getBitmap().getWidth(), 16u);
  CTextureGrouped missing({dir + "/none.bmp"});
  EXPECT_EQ(missing.getBitmap().getHeight(), 16u);
}

TEST(TextureRef, RoundTripsAndSharing) {
  TTexturePtr file(new CTexture2DFile("ball.tga"));
  file->setAddressUV(kAddressClamp, kAddressWrap);
  TTexturePtr group(new CTextureGrouped({"a.tga", "b.tga"}));
  TTexturePtr bump(new CTexture2DFile("height.tga", kFileDuDv));
  TTexturePtr proc(new CTexture2DProc(new CPSMaterial::CWhiteTexFn, 1, 1, "w"));
  Util::CMemoryStream out;
  writeTextureRef(out, file.get());
  const size_t firstSize = out.getPos();
  writeTextureRef(out, file.get());
  EXPECT_EQ(out.getPos() - firstSize, 8u);  // the identifier alone
  writeTextureRef(out, group.get());
  writeTextureRef(out, bump.get());
  writeTextureRef(out, proc.get());
  writeTextureRef(out, nullptr);

  Util::CMemoryStream in(false);
  loadInto(in, bytesOf(out));
  TTexturePtr a = readTextureRef(in), b = readTextureRef(in);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  auto* readFile = dynamic_cast<CTexture2DFile*>(a.get());
  ASSERT_NE(readFile, nullptr);
  EXPECT_EQ(readFile->getFileName(), "ball.tga");
  EXPECT_EQ(readFile->getKind(), uint32_t(kFileRGBA));
  EXPECT_EQ(readFile->addressU, uint32_t(kAddressClamp));
  EXPECT_EQ(readFile->addressV, uint32_t(kAddressWrap));
  TTexturePtr g = readTextureRef(in);
  auto* readGroup = dynamic_cast<CTextureGrouped*>(g.get());
  ASSERT_NE(readGroup, nullptr);
  EXPECT_EQ(readGroup->getFileNames(), std::vector<std::string>({"a.tga", "b.tga"}));
  TTexturePtr h = readTextureRef(in);
  auto* readBump = dynamic_cast<CTexture2DFile*>(h.get());
  ASSERT_NE(readBump, nullptr);
  EXPECT_EQ(readBump->getKind(), uint32_t(kFileDuDv));
  EXPECT_EQ(readBump->getFileName(), "height.tga");
  EXPECT_FALSE(readBump->mipmaps);
  EXPECT_FALSE(readTextureRef(in));  // a kind the format has no name for
  EXPECT_FALSE(readTextureRef(in));
  EXPECT_EQ(in.getRemaining(), 0u);
}

// Group and bump references are read in full at every occurrence, also when
// an earlier one carried the same identifier; the writer writes them so.
TEST(TextureRef, GroupAndBumpReferencesAreNeverShared) {
  struct CRefWriter {
    Util::CMemoryStream out;
    void u8(uint8_t v) { out.serial(v); }
    void u32(uint32_t v) { out.serial(v); }
    void u64(uint64_t v) { out.serial(v); }
    void text(const std::string& t) {
      std::string copy = t;
      out.serialString(copy);
    }
    void fileRef(uint64_t id, const std::string& name) {
      u64(id), text("CTextureFile"), u8(1), u8(1);
      for (int k = 0; k < 5; ++k) u32(0);
      u8(0), text(name), u8(0);
    }
  };
  const struct {
    const char* name;
    void (*reference)(CRefWriter& w, uint64_t memberId, const std::string& file);
  } cases[] = {
      {"group",
       [](CRefWriter& w, uint64_t member, const std::string& file) {
         w.u64(5), w.text("CTextureGrouped"), w.u8(1), w.u32(1);
         w.fileRef(member, file);
       }},
      {"bump",
       [](CRefWriter& w, uint64_t member, const std::string& file) {
         w.u64(5), w.text("CTextureBump"), w.u8(3), w.u8(1);
         for (int k = 0; k < 5; ++k) w.u32(0);
         w.u8(0);
         w.fileRef(member, file);
         w.u8(0), w.u8(0), w.u8(0);
       }},
  };
  auto fileOf = [](const TTexturePtr& t) {
    if (auto* group = dynamic_cast<CTextureGrouped*>(t.get())) return group->getFileNames().at(0);
    auto* file = dynamic_cast<CTexture2DFile*>(t.get());
    return file && file->getKind() == kFileDuDv ? file->getFileName() : std::string();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRefWriter w;
    c.reference(w, 6, "one.tga");
    c.reference(w, 7, "two.tga");  // the same identifier 5, in full again
    w.u32(0xC0FFEE);
    Util::CMemoryStream in(false);
    loadInto(in, bytesOf(w.out));
    const TTexturePtr first = readTextureRef(in), second = readTextureRef(in);
    EXPECT_EQ(fileOf(first), "one.tga");
    EXPECT_EQ(fileOf(second), "two.tga");
    uint32_t marker = 0;
    in.serial(marker);
    EXPECT_EQ(marker, 0xC0FFEEu);
    EXPECT_EQ(in.getRemaining(), 0u);
  }
  // Written twice, each is in full twice, and reads back as two objects.
  TTexturePtr group(new CTextureGrouped({"a.tga", "b.tga"}));
  TTexturePtr bump(new CTexture2DFile("height.tga", kFileDuDv));
  Util::CMemoryStream out;
  for (CTexture* t : {group.get(), group.get(), bump.get(), bump.get()}) writeTextureRef(out, t);
  Util::CMemoryStream in(false);
  loadInto(in, bytesOf(out));
  TTexturePtr read[4];
  for (TTexturePtr& t : read) t = readTextureRef(in);
  EXPECT_EQ(in.getRemaining(), 0u);
  EXPECT_NE(read[0].get(), read[1].get());
  EXPECT_EQ(fileOf(read[1]), "a.tga");
  EXPECT_NE(read[2].get(), read[3].get());
  EXPECT_EQ(fileOf(read[3]), "height.tga");
}

TEST(TextureRef, RefusedReferences) {
  auto stringOf = [](Util::CMemoryStream& s, const std::string& text) {
    std::string t = text;
    s.serialString(t);
  };
  // A group member that is a group.
  {
    Util::CMemoryStream out;
    uint64_t id = 5, member = 6;
    uint8_t version = 1;
    uint32_t count = 1;
    out.serial(id);
    stringOf(out, "CTextureGrouped");
    out.serial(version);
    out.serial(count);
    out.serial(member);
    stringOf(out, "CTextureGrouped");
    out.serial(version);
    uint32_t zero = 0;
    out.serial(zero);
    Util::CMemoryStream in(false);
    loadInto(in, bytesOf(out));
    EXPECT_THROW(readTextureRef(in), std::runtime_error);
  }
  // A member count beyond the bytes left.
  {
    Util::CMemoryStream out;
    uint64_t id = 5;
    uint8_t version = 1;
    uint32_t count = 0x40000000;
    out.serial(id);
    stringOf(out, "CTextureGrouped");
    out.serial(version);
    out.serial(count);
    Util::CMemoryStream in(false);
    loadInto(in, bytesOf(out));
    EXPECT_THROW(readTextureRef(in), std::runtime_error);
  }
  // A known identifier that is not a texture.
  {
    Util::CMemoryStream out;
    uint64_t id = 9;
    out.serial(id);
    Util::CMemoryStream in(false);
    loadInto(in, bytesOf(out));
    CPSMaterial notATexture;
    bool inserted;
    in.lookupObjectId(9, inserted).set(&notATexture);
    EXPECT_THROW(readTextureRef(in), std::runtime_error);
  }
}
