/*
 * Checks the objects that supply a sampler with its texture: one that holds a fixed texture,
 * several that read the shading context at each draw, and one that picks a specular cube map by
 * the context's specular factor. The tests fill a context, ask each object for its texture and
 * compare pointers, names and reference counts. Equality between these objects is tested as well.
 * The cube maps are followed from the factor to a slot, from the slot to a cached map in the
 * context, and down to the single texels. A recording driver counts the uploads.
 */
#include "sl/shader_texture.h"

#include <cmath>
#include <limits>
#include <memory>

#include "sl/specular_cube_map.h"
#include "test_support.h"
#include "util/bitmap.h"

namespace {

using Driver3D::CTexture;
using Util::CSmartPtr;

// A plain shareable 2D texture with a name and no pixels of its own.
class CNamedTexture : public Driver3D::CTexture2D {
 public:
  // A texture that is not shareable stands for one whose name must not be used to compare it.
  explicit CNamedTexture(const std::string& name, bool shareable = true) : m_name(name), m_shareable(shareable) {}
  bool isShareable() const override { return m_shareable; }
  void releaseBitmaps() override {}
  const std::string& getName() override { return m_name; }
  Util::CBitmap& getBitmap() override { return m_bitmap; }

 private:
  std::string m_name;
  bool m_shareable;
  Util::CBitmap m_bitmap;
};

// Accepts null so that a missing texture shows up as a failed comparison and not as a crash.
std::string nameOf(CTexture* t) { return t ? t->getName() : "(null)"; }

// Two shareable textures are equal when name and sampling settings agree, even if they are
// different objects. The unnamed pair has equal names too, but is not shareable, so there only the
// same object is equal to itself.
TEST(ShaderTextures, FromPtrEquality) {
  CSmartPtr<CTexture> a(new CNamedTexture("a.tga")), sameName(new CNamedTexture("a.tga")),
      other(new CNamedTexture("b.tga")), unnamed1(new CNamedTexture("", false)), unnamed2(new CNamedTexture("", false));
  const auto wrap = [](CTexture* t) { return CSmartPtr<SL::CShaderTexture>(new SL::CShaderTextureFromPtr(t)); };
  EXPECT_TRUE(wrap(a.get())->isEqual(*wrap(a.get())));
  EXPECT_TRUE(wrap(a.get())->isEqual(*wrap(sameName.get())));
  EXPECT_FALSE(wrap(a.get())->isEqual(*wrap(other.get())));
  EXPECT_FALSE(wrap(unnamed1.get())->isEqual(*wrap(unnamed2.get()))) << "not shareable";
  EXPECT_TRUE(wrap(unnamed1.get())->isEqual(*wrap(unnamed1.get())));
  // Every sampling setting counts.
  const std::function<void(CTexture&)> changes[] = {[](CTexture& t) { t.addressU = Driver3D::kAddressClamp; },
                                                    [](CTexture& t) { t.addressV = Driver3D::kAddressClamp; },
                                                    [](CTexture& t) { t.addressW = Driver3D::kAddressClamp; },
                                                    [](CTexture& t) { t.minFilter = Driver3D::kFilterPoint; },
                                                    [](CTexture& t) { t.magFilter = Driver3D::kFilterPoint; },
                                                    [](CTexture& t) { t.mipFilter = Driver3D::kFilterPoint; },
                                                    [](CTexture& t) { t.mipmaps = false; }};
  for (const auto& change : changes) {
    // The name is the same as that of the first texture, so the one changed setting alone must
    // make them differ. This works only while each value set above differs from the default.
    CSmartPtr<CTexture> changed(new CNamedTexture("a.tga"));
    change(*changed);
    EXPECT_FALSE(wrap(a.get())->isEqual(*wrap(changed.get())));
  }
  // An absent texture equals only another absent one, never a held texture.
  EXPECT_FALSE(wrap(nullptr)->isEqual(*wrap(a.get())));
  EXPECT_FALSE(wrap(a.get())->isEqual(*wrap(nullptr)));
  EXPECT_TRUE(wrap(nullptr)->isEqual(*wrap(nullptr)));
  EXPECT_FALSE(wrap(a.get())->isEqual(SL::CShaderTextureSpot()));
}

// The cube starts without an owner, and the wrapper takes the first reference. The extra addRef
// inside the block lets the cube outlive the wrapper, so the count afterwards shows that the
// wrapper gave back exactly its own reference; the last release then frees the cube.
TEST(ShaderTextures, FromPtrHoldsItsTextureAndCompilesIt) {
  Driver3DTest::CRecordingDriver driver;
  SL::CShadingContext context;
  CTexture* cube = SL::specularCubeMap(4, 2);
  {
    SL::CShaderTextureFromPtr t(cube);
    EXPECT_EQ(cube->getRefCount(), 1);
    EXPECT_EQ(t.getTexture(context), cube);
    EXPECT_EQ(t.getTextureKind(), uint32_t(Driver3D::kTextureCube));
    EXPECT_EQ(t.getClassName(), "CShaderTextureFromPtr");
    t.compile(&driver);
    // Without a driver nothing is uploaded, so the count below stays at one.
    t.compile(nullptr);
    EXPECT_EQ(driver.callsStartingWith("uploadTexture").size(), 1u);
    cube->addRef();
  }
  EXPECT_EQ(cube->getRefCount(), 1);
  cube->release();

  SL::CShaderTextureFromPtr none(nullptr);
  EXPECT_EQ(none.getTexture(context), nullptr);
  // With nothing held, the kind still has an answer, 2D.
  EXPECT_EQ(none.getTextureKind(), uint32_t(Driver3D::kTexture2D));
  none.compile(&driver);  // nothing to upload
  // The recorder is the one used above, so the count is still that of the first upload.
  EXPECT_EQ(driver.callsStartingWith("uploadTexture").size(), 1u);
}

TEST(ShaderTextures, ContextTexturesPerDraw) {
  SL::CShadingContext context;
  // Reflection and refraction are told their kind when they are made; the spot texture is a cube
  // and the shadow map is 2D without being told.
  SL::CShaderTextureReflect reflect2D(Driver3D::kTexture2D), reflectCube(Driver3D::kTextureCube);
  SL::CShaderTextureRefract refract(Driver3D::kTextureCube);
  SL::CShaderTextureSpot spot;
  SL::CShaderTextureShadowMap shadow;
  EXPECT_EQ(reflectCube.getTextureKind(), uint32_t(Driver3D::kTextureCube));
  EXPECT_EQ(reflect2D.getTextureKind(), uint32_t(Driver3D::kTexture2D));
  EXPECT_EQ(refract.getTextureKind(), uint32_t(Driver3D::kTextureCube));
  EXPECT_EQ(spot.getTextureKind(), uint32_t(Driver3D::kTextureCube));
  EXPECT_EQ(shadow.getTextureKind(), uint32_t(Driver3D::kTexture2D));
  // Unset: every sampler stays empty.
  for (const SL::CShaderTexture* t : {(SL::CShaderTexture*)&reflect2D, (SL::CShaderTexture*)&refract,
                                      (SL::CShaderTexture*)&spot, (SL::CShaderTexture*)&shadow})
    EXPECT_EQ(t->getTexture(context), nullptr);

  CSmartPtr<CTexture> r(new CNamedTexture("r")), f(new CNamedTexture("f")), s(new CNamedTexture("s"));
  auto map = std::make_unique<Driver3DTest::CFakeRenderTarget2D>(0, 64, 64);
  context.reflectionTexture = r.get();
  context.refractionTexture = f.get();
  context.spotTexture = s.get();
  context.shadowMap = map.get();
  EXPECT_EQ(reflect2D.getTexture(context), r.get());
  // The texture in the context is 2D, yet the cube reflection returns it as it is: the declared
  // kind is not checked against the texture.
  EXPECT_EQ(reflectCube.getTexture(context), r.get());
  EXPECT_EQ(refract.getTexture(context), f.get());
  EXPECT_EQ(spot.getTexture(context), s.get());
  EXPECT_EQ(shadow.getTexture(context), map.get());
  EXPECT_EQ(r->getRefCount(), 1) << "the context does not keep its pass textures alive";
  // A texture that is gone reads null.
  map.reset();
  // This drops the last owner. The context's entry then reads null by itself, so it need not be
  // cleared by hand when a pass texture goes away.
  f = nullptr;
  EXPECT_EQ(shadow.getTexture(context), nullptr);
  EXPECT_EQ(refract.getTexture(context), nullptr);
}

TEST(ShaderTextures, EqualityIsByClassForContextTextures) {
  const std::vector<CSmartPtr<SL::CShaderTexture>> all = {
      new SL::CShaderTextureReflect(0), new SL::CShaderTextureRefract(0),      new SL::CShaderTextureSpot,
      new SL::CShaderTextureShadowMap,  new SL::CShaderTextureSpecularCubeMap, new SL::CShaderTextureFromPtr(nullptr)};
  const char* names[] = {"CShaderTextureReflect",   "CShaderTextureRefract",         "CShaderTextureSpot",
                         "CShaderTextureShadowMap", "CShaderTextureSpecularCubeMap", "CShaderTextureFromPtr"};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->getClassName(), names[i]);
    // Compares each pair in both directions, so equality has to be symmetric as well as limited to
    // the same class.
    for (size_t j = 0; j < all.size(); ++j) EXPECT_EQ(all[i]->isEqual(*all[j]), i == j) << i << " " << j;
  }
  // A 2D and a cube reflection share one sampler.
  EXPECT_TRUE(SL::CShaderTextureReflect(0).isEqual(SL::CShaderTextureReflect(2)));
  EXPECT_TRUE(SL::CShaderTextureRefract(0).isEqual(SL::CShaderTextureRefract(2)));
}

TEST(SpecularCubeMaps, SlotForEveryFactor) {
  struct Case {
    float factor;
    uint32_t slot;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{0, 0},     {0.5f, 7}, {1.0f / 15, 1}, {0.999f, 14}, {1, 15},   {1.7f, 15},
                        {-0.2f, 0}, {inf, 15}, {-inf, 0},      {nan, 0},     {-nan, 0}, {1e30f, 15}};
  for (const Case& c : cases) EXPECT_EQ(SL::specularCubeMapSlot(c.factor), c.slot) << c.factor;
}

// The exponent is 16 + 240 times the limited factor, so 0.5 gives 136. Computed from slot 7 it
// would be 16 + 240 * 7 / 15 = 128, so the name shows which of the two was used. Each case has a
// new context, since a filled slot would hide how its map was made.
TEST(SpecularCubeMaps, MadeOnFirstUseFromTheFactorItself) {
  struct Case {
    float factor;
    uint32_t slot;
    const char* name;
  };
  const Case cases[] = {{0.5f, 7, "SpecCubeMap128:136.000000"},
                        {1.7f, 15, "SpecCubeMap128:256.000000"},
                        {-0.2f, 0, "SpecCubeMap128:16.000000"},
                        {std::numeric_limits<float>::quiet_NaN(), 0, "SpecCubeMap128:16.000000"}};
  SL::CShaderTextureSpecularCubeMap specular;
  for (const Case& c : cases) {
    SL::CShadingContext context;
    context.specularFactor = c.factor;
    CTexture* t = specular.getTexture(context);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, context.specularCubeMaps[c.slot].get());
    EXPECT_EQ(nameOf(t), c.name);
    EXPECT_EQ(t->getType(), uint32_t(Driver3D::kTextureCube));
    // A filled slot is kept, whatever factor of its band asks.
    context.specularFactor = c.slot / 15.0f + 0.01f;
    if (c.slot < 15) {
      EXPECT_EQ(specular.getTexture(context), t);
    }
  }
}

// Built ahead of use, the exponents come from the slot number in steps of 15: 16 for slot 0, 31
// for slot 1 and 241 for slot 15. This differs from a map made on first use, where a factor of 1
// gives 256. The slot filled beforehand keeps its texture but is uploaded with the others, which
// makes 16 uploads.
TEST(SpecularCubeMaps, BuildFillsEmptySlotsAndUploadsAll) {
  Driver3DTest::CRecordingDriver driver;
  SL::CShadingContext context;
  CSmartPtr<CTexture> mine(new CNamedTexture("mine"));
  context.specularCubeMaps[3] = mine;
  SL::buildSpecularCubeMaps(context, &driver);
  EXPECT_EQ(nameOf(context.specularCubeMaps[0].get()), "SpecCubeMap128:16.000000");
  EXPECT_EQ(nameOf(context.specularCubeMaps[1].get()), "SpecCubeMap128:31.000000");
  EXPECT_EQ(context.specularCubeMaps[3].get(), mine.get());
  EXPECT_EQ(nameOf(context.specularCubeMaps[15].get()), "SpecCubeMap128:241.000000");
  EXPECT_EQ(driver.callsStartingWith("uploadTexture").size(), 16u);
  SL::CShadingContext other;
  SL::buildSpecularCubeMaps(other, nullptr);  // no driver: made, not uploaded
  EXPECT_TRUE(other.specularCubeMaps[15]);
}

// The direction is normalised first, so length 5 gives the same white as length 1. Directions with
// z at or below zero give black with full alpha, and so does the zero vector, which has no length
// to divide by.
TEST(SpecularCubeMaps, FunctorTexels) {
  SL::CSpecularCubeMapFunctor f(16);
  EXPECT_EQ(f.evaluate(Util::CVector(0, 0, 1)).value, 0xFFFFFFFFu);
  EXPECT_EQ(f.evaluate(Util::CVector(0, 0, 5)).value, 0xFFFFFFFFu);
  for (const Util::CVector& d : {Util::CVector(1, 0, 0), Util::CVector(0, -1, 0), Util::CVector(0, 0, -1),
                                 Util::CVector(0, 0, 0), Util::CVector(3, 4, 0)})
    EXPECT_EQ(f.evaluate(d).value, 0xFF000000u) << d.x << " " << d.y << " " << d.z;
}

// The faces of a 2 x 2 map of exponent 2, texels taken at the face corners of
// the Direct3D layout: z = 1/sqrt 3 gives 84, 1/sqrt 2 gives 127, 1 gives 255.
TEST(SpecularCubeMaps, BuiltFacesHoldTheLobe) {
  CSmartPtr<Driver3D::CCubicTextureProc> cube(SL::specularCubeMap(2, 2));
  EXPECT_EQ(cube->getName(), "SpecCubeMap2:2.000000");
  const auto grey = [](uint8_t v) { return Util::CRGBA(v, v, v, 255).value; };
  // Texels run left to right, then down. They are taken at their corner and not at their centre,
  // so the second column and row lie on the middle of the face. On +Z the directions are (-1, 1,
  // 1), (0, 1, 1), (-1, 0, 1) and (0, 0, 1). Values are cut off, not rounded: half of 255 is 127.5
  // and gives 127, and a third falls just short of 85 and gives 84.
  const uint32_t expected[6][4] = {
      {grey(84), grey(0), grey(127), grey(0)},      // +X: corner (1, 1, 1), right -z, down -y
      {grey(0), grey(0), grey(0), grey(0)},         // -X: corner (-1, 1, -1), right +z
      {grey(0), grey(0), grey(0), grey(0)},         // +Y: corner (-1, 1, -1), down +z
      {grey(84), grey(127), grey(0), grey(0)},      // -Y: corner (-1, -1, 1), down -z
      {grey(84), grey(127), grey(127), grey(255)},  // +Z
      {grey(0), grey(0), grey(0), grey(0)},         // -Z
  };
  for (uint32_t face = 0; face < 6; ++face) {
    cube->mipmaps = false;
    Util::CBitmap* bitmap = cube->getFaceBitmap(face);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->getWidth(), 2u);
    const std::vector<uint8_t>& bytes = bitmap->getLevel(0).bytes;
    for (int texel = 0; texel < 4; ++texel) {
      uint32_t v;
      // Copying four bytes reads the texel as one value whatever its alignment. The offset of 4
      // bytes per texel relies on rows without padding.
      memcpy(&v, bytes.data() + 4 * texel, 4);
      EXPECT_EQ(v, expected[face][texel]) << "face " << face << " texel " << texel;
    }
  }
}

}  // namespace
