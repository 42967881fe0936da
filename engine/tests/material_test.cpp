/*
 * Checks how materials build, cache and release the shaders of their passes, and how materials are
 * stored, compared and cloned. The shader tests ask a material for a pass through a shared render
 * context, then inspect the returned shader's constants and render states, or the program sources
 * that the recording driver kept. Pointer identity stands for caching: the same request must
 * return the same shader, and a different key another one. The storage tests write a material into
 * a memory stream and read the bytes back, which needs the engine classes registered first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "driver3d/tests/recording_driver.h"
#include "engine/engine_classes.h"
#include "engine/material.h"
#include "engine/probe.h"
#include "render_test_support.h"
#include "sl/builders.h"
#include "sl/skinning.h"
#include "test_quad.h"
#include "util/class_registry.h"
#include "util/counted_ref_stream.h"
#include "util/format.h"
#include "util/memory_stream.h"
#include "util/stream.h"

namespace {

using namespace EngineTest;
using Engine::CMaterial;
using Engine::CMaterialDesc;
using Engine::CNullMaterial;
using Util::CVector4;

// Googletest builds a new fixture object for each test, so the context and the driver's recordings
// start fresh, and no test depends on the shaders of another.
class MaterialTest : public ::testing::Test, public CContextFixture {
 protected:
  // The defaults form one base request (no alpha source, reference 128, mesh format, variant 0),
  // so a test spells out just the part of the cache key it varies.
  SL::CShader* unlit(Engine::CMaterialBase& m, SL::CNode* alpha = nullptr, uint8_t ref = 128,
                     Driver3D::TVertexFormat format = meshFormat(), int variant = 0) {
    return m.getUnlitPassShader(context, format, variant, alpha, ref);
  }
};

TEST_F(MaterialTest, UnlitPassWithoutDiffuseIsOpaqueMagentaAndCachedPerFormatAndVariant) {
  CMaterial m;
  m.desc.lighted = false;
  SL::CShader* shader = unlit(m);
  ASSERT_NE(shader, nullptr);
  // With no diffuse node set, the shader falls back to a constant colour: red 1, green 0, blue 1,
  // alpha 1.
  EXPECT_TRUE(hasConstant(shader, CVector4(1, 0, 1, 1)));
  EXPECT_EQ(unlit(m), shader);
  // Another vertex format and the skinned variant each have their own shader.
  SL::CShader* other = unlit(m, nullptr, 128, Driver3D::kFormatPosition | Driver3D::texCoordCountFormat(1));
  EXPECT_NE(other, shader);
  EXPECT_NE(unlit(m, nullptr, 128, skinnedFormat(), 1), shader);
  // Asking for the first key again after two others shows that the new shaders were added beside
  // the first one and did not replace it.
  EXPECT_EQ(unlit(m), shader);
  // Single-sided: counter-clockwise culling on both programs.
  EXPECT_EQ(shader->getRenderStates(false).cullMode, Driver3D::kCullCounterClockwise);
  EXPECT_EQ(shader->getRenderStates(true).cullMode, Driver3D::kCullCounterClockwise);
  // This material keeps the default lighted flag, which is true, and still answers the unlit pass.
  CMaterial twoSided;
  twoSided.desc.double_sided = true;
  EXPECT_EQ(unlit(twoSided)->getRenderStates(true).cullMode, Driver3D::kCullNone);
}

TEST_F(MaterialTest, AlphaSourcesHaveTheirOwnSlotsWithTheAlphaTest) {
  CMaterial m;
  m.desc.diffuse = SL::constant(0.5f, 0.5f, 0.5f, 1);
  SL::CNodePtr alpha4 = SL::constant(0, 0, 0, 0.25f);
  SL::CNodePtr alpha3 = SL::vertexNormalNode(nullptr);  // a float3 node
  // Guards the premise of the second half: with a four-component node here, the float3 case below
  // would merely repeat the float4 one.
  ASSERT_EQ(alpha3->width, SL::kWidthFloat3);
  SL::CShader* plain = unlit(m);
  SL::CShader* tested = unlit(m, alpha4.get(), 100);
  EXPECT_NE(tested, plain);
  EXPECT_EQ(unlit(m, alpha4.get(), 100), tested);
  EXPECT_TRUE(tested->getRenderStates(true).isAlphaTestEnabled());
  EXPECT_EQ(tested->getRenderStates(true).alphaRef, 100);
  // A float3 source: the plain unlit root, but with the alpha test at the given
  // reference, and not in the plain slot (whichever is asked first).
  SL::CShader* tested3 = unlit(m, alpha3.get(), 77);
  EXPECT_NE(tested3, plain);
  EXPECT_TRUE(tested3->getRenderStates(true).isAlphaTestEnabled());
  EXPECT_EQ(tested3->getRenderStates(true).alphaRef, 77);
  // Checked after both tested shaders exist: had they shared render states with the plain shader,
  // the alpha test would now show up here.
  EXPECT_FALSE(plain->getRenderStates(true).isAlphaTestEnabled());
  EXPECT_EQ(unlit(m), plain);
}

TEST_F(MaterialTest, TransparentMaterialAnswersTheUnlitPassWithItsTransparentShader) {
  CMaterial m;
  m.desc.transparent = true;
  m.desc.diffuse = SL::constant(1, 1, 1, 0.5f);
  m.desc.src_blend = Driver3D::kBlendSrcAlpha;
  m.desc.dest_blend = Driver3D::kBlendInvSrcAlpha;
  SL::CNodePtr alpha = SL::constant(0, 0, 0, 1);
  // The unlit pass is asked first, so it is this call that builds the transparent shader, and the
  // transparent pass below must then find it in the cache. The alpha source makes no difference:
  // the call without one returns the same shader.
  SL::CShader* u = unlit(m, alpha.get());
  SL::CShader* t = m.getTransparentPassShader(context, meshFormat(), 0);
  EXPECT_EQ(u, t);
  EXPECT_EQ(unlit(m), t);
  const Driver3D::CRenderStates& s = t->getRenderStates(true);
  EXPECT_TRUE(s.isBlendingEnabled());
  EXPECT_EQ(s.getSrcBlend(), Driver3D::kBlendSrcAlpha);
  EXPECT_EQ(s.getDestBlend(), Driver3D::kBlendInvSrcAlpha);
  EXPECT_FALSE(s.isDepthWriteEnabled());
  // force_z_write set afterwards takes effect on the next call; src_blend
  // does not (the blend is fixed when the shader is built).
  m.desc.force_z_write = true;
  m.desc.src_blend = Driver3D::kBlendOne;
  // The result is dropped because the call itself matters: it refreshes the depth-write state of
  // the cached shader that t already points to.
  m.getTransparentPassShader(context, meshFormat(), 0);
  EXPECT_TRUE(t->getRenderStates(false).isDepthWriteEnabled());
  EXPECT_EQ(t->getRenderStates(false).getSrcBlend(), Driver3D::kBlendSrcAlpha);
}

TEST_F(MaterialTest, AmbientPassRoots) {
  // Neither ambient nor emissive: black (0, 0, 0, 0); depth writes off on
  // every call.
  CMaterial none;
  SL::CShader* black = none.getAmbientPassShader(context, meshFormat(), 0);
  EXPECT_TRUE(hasConstant(black, CVector4(0, 0, 0, 0)));
  // Spoils the cached shader's state on purpose. The next call has to switch depth writes off
  // again, which a state set only at build time would not do.
  black->getRenderStates(true).enableDepthWrite(true);
  none.getAmbientPassShader(context, meshFormat(), 0);
  EXPECT_FALSE(black->getRenderStates(true).isDepthWriteEnabled());
  // diffuse x ambient + emissive.
  CMaterial lit;
  lit.desc.diffuse = SL::constant(0.25f, 0.5f, 0.75f, 1);
  lit.desc.ambient = SL::constant(0.5f, 0.5f, 0.5f, 1);
  lit.desc.emissive = SL::constant(0.125f, 0, 0, 0);
  SL::CShader* s = lit.getAmbientPassShader(context, meshFormat(), 0);
  // The factors are looked for separately, since the product is left to the shader: a product
  // folded at build time would show up as (0.125, 0.25, 0.375, 1) instead.
  EXPECT_TRUE(hasConstant(s, CVector4(0.25f, 0.5f, 0.75f, 1)));
  EXPECT_TRUE(hasConstant(s, CVector4(0.5f, 0.5f, 0.5f, 1)));
  EXPECT_TRUE(hasConstant(s, CVector4(0.125f, 0, 0, 0)));
}

TEST_F(MaterialTest, SkinnedVariantCarriesTheExactPrelude) {
  CMaterial m;
  m.desc.diffuse = SL::constant(1, 1, 1, 1);
  // Emptied so that the last recorded source can only come from the build below.
  driver.vertexSources.clear();
  unlit(m, nullptr, 128, skinnedFormat(), 1);
  ASSERT_FALSE(driver.vertexSources.empty());
  const std::string prelude = SL::skinningPreShaderCode(false);
  EXPECT_NE(driver.vertexSources.back().find(prelude), std::string::npos);
  // The search above compares against the function's own output and would pass for any text it
  // returns, even an empty one. These checks pin the text itself.
  EXPECT_NE(prelude.find("float3 skinnedPos = weight0 * mul(bone0, vertex.Position)"), std::string::npos);
  EXPECT_EQ(prelude.substr(prelude.size() - 2), "}\n");
  EXPECT_NE(driver.vertexSources.back().find("BoneMatrixArray"), std::string::npos);
}

TEST_F(MaterialTest, ProbePassesNeedAProbeTextureOfAKnownKind) {
  CMaterial m;
  m.desc.reflection.on = true;
  // No probe texture in the context: no pass, nothing cached.
  EXPECT_EQ(m.getReflectionPassShader(context, meshFormat(), 0), nullptr);
  EXPECT_EQ(m.getRefractionPassShader(context, meshFormat(), 0), nullptr);
  // A refused request must not leave an empty entry behind, or the refraction pass could go on
  // answering null after the texture is set below.
  EXPECT_EQ(m.getCachedShaderCount(), 0u);
  Util::CSmartPtr<Driver3D::CTexture> cube = new Driver3DTest::CFakeRenderTargetCube(1, 64);
  context.shadingContext.refractionTexture = cube.get();
  // Refraction through a cube probe with chromatic aberration 0.02 at index
  // 1.33: red at 1.35, green at 1.34, blue at 1.33.
  m.desc.refraction.offset = 1.33f;
  // Red gets the whole aberration on top of the index (1.33 + 0.02), green half of it (1.33 +
  // 0.01) and blue none.
  m.desc.chromatic_abberation = 0.02f;
  m.desc.refraction.glossmode = 5;  // no blend kind: the factors stay
  m.desc.refraction.opacity = 1.0f;
  SL::CShader* s = m.getRefractionPassShader(context, meshFormat(), 0);
  ASSERT_NE(s, nullptr);
  // Each channel has its own constant holding eta, its square and one minus the square. For blue
  // that is 1.33, 1.7689 and -0.7689, hence the small tolerance.
  for (float eta : {1.35f, 1.34f, 1.33f})
    EXPECT_TRUE(hasConstant(s, CVector4(0, eta, eta * eta, 1 - eta * eta), 1e-4f)) << eta;
  EXPECT_TRUE(s->getRenderStates(true).isBlendingEnabled());
  EXPECT_EQ(m.getRefractionPassShader(context, meshFormat(), 0), s);
}

// Screen-projected refraction (a 2D probe texture) through the material's
// probe: a probe that grabs the screen lerps the plain fetch towards the
// scaled one by the grab's alpha, or, with a normal term, fetches at the
// normal projected by the model-view rows; without a grab (or for the
// reflection pass) the plain forms stay.
TEST_F(MaterialTest, ScreenProjectedRefractionFollowsTheProbesGrabFlag) {
  CQuadScene scene;
  context.currentScene = &scene;
  Engine::CCubicProbeInstance* probe = new Engine::CCubicProbeInstance;
  // The probe carries the material's name plus a dot, which ties it to the materials named glass
  // that passOf creates.
  probe->CTransformable::setName("glass.");
  scene.addInstance(probe);
  Util::CSmartPtr<Driver3D::CTexture> grab = new Driver3DTest::CFakeRenderTarget2D(1, 512, 512);
  // Both passes get the same texture, so a difference between them comes from the pass and not
  // from its input.
  context.shadingContext.reflectionTexture = grab.get();
  context.shadingContext.refractionTexture = grab.get();

  // The pixel program of a pass and whether the model-view rows reach it.
  struct TPass {
    std::string pixels;
    bool modelViewRows = false;
  };
  // Builds one pass on a new material each time, so no shader comes from an earlier case's cache
  // and the driver records its source again. The grab flag is set on the shared probe before the
  // build, because the build reads it.
  auto passOf = [&](bool grabs, bool normal, bool reflection) {
    probe->grab = grabs;
    CMaterial m;
    m.name = "glass";
    m.desc.refraction.on = m.desc.reflection.on = true;
    m.desc.refraction.offset = 1.25f;
    if (normal) m.desc.normal = SL::constant(0, 0, 1, 1);
    driver.pixelSources.clear();
    SL::CShader* s = reflection ? m.getReflectionPassShader(context, meshFormat(), 0)
                                : m.getRefractionPassShader(context, meshFormat(), 0);
    TPass pass;
    // An empty result means that no shader was built, and the case loop stops on it.
    if (!s || driver.pixelSources.empty()) return pass;
    pass.pixels = driver.pixelSources.back();
    // The cast relies on these passes returning shade-tree shaders, whose programs array holds the
    // bindings.
    const SL::CShaderProgram& p = static_cast<SL::CShaderShadeTree*>(s)->programs[SL::CShaderShadeTree::kMainNoFog];
    // Either program may take the rows, so both constant lists are searched, and one matching
    // parameter is enough.
    for (const auto* list : {&p.pixelConstants, &p.vertexConstants})
      for (const SL::TParamBinding& b : *list)
        pass.modelViewRows |= b.param->getClassName() == "CShaderParamNormalModelViewRow" ||
                              b.param->getClassName() == "CShaderParamMultiply";
    return pass;
  };
  // The first three flags are the inputs to passOf and the last two are what its result must show.
  struct TCase {
    bool grabs, normal, reflection;
    bool lerp, modelViewRows;
  };
  const TCase kCases[] = {
      {false, false, false, false, false},  // plain projected fetch
      {true, false, false, true, true},     // lerp(plain, scaled, alpha(scaled))
      {true, false, true, false, false},    // reflection ignores the grab
      {false, true, false, false, false},   // offset by the normal term
      {true, true, false, false, true},     // the normal projected by the model-view rows
  };
  for (const TCase& c : kCases) {
    const TPass pass = passOf(c.grabs, c.normal, c.reflection);
    SCOPED_TRACE(Util::format("grab %d normal %d reflection %d", c.grabs, c.normal, c.reflection));
    ASSERT_FALSE(pass.pixels.empty());
    EXPECT_EQ(pass.pixels.find("lerp(") != std::string::npos, c.lerp);
    EXPECT_EQ(pass.modelViewRows, c.modelViewRows);
  }
  // The two grab forms differ from their plain forms.
  EXPECT_TRUE(passOf(true, false, false).pixels != passOf(false, false, false).pixels);
  EXPECT_TRUE(passOf(true, true, false).pixels != passOf(false, true, false).pixels);
  // The scene is a local and dies before the fixture's context, which must not keep pointing at
  // it.
  context.currentScene = nullptr;
}

TEST_F(MaterialTest, ReleaseShadersDropsEveryCache) {
  CMaterial m;
  m.desc.diffuse = SL::constant(1, 1, 1, 1);
  SL::CShader* plain = unlit(m);
  unlit(m, SL::constant(0, 0, 0, 1), 10);
  m.getAmbientPassShader(context, meshFormat(), 0);
  // Put in by hand, so that the lit list has something to count and release without a light being
  // rendered.
  m.getLitMaterials(1).push_back(new Engine::CMaterialBase::CLitMaterial);
  // The plain unlit shader, the alpha-tested one, the ambient one and the lit entry make four.
  EXPECT_EQ(m.getCachedShaderCount(), 4u);
  m.releaseShaders();
  EXPECT_EQ(m.getCachedShaderCount(), 0u);
  EXPECT_TRUE(m.getLitMaterials(1).empty());
  // The material stays usable and builds anew. The result is not compared with the old pointer,
  // since a new shader may get the address of a released one.
  EXPECT_NE(unlit(m), nullptr);
  (void)plain;
}

TEST_F(MaterialTest, CompileShadersBuildsTheUsedPassesAndUploadsTextures) {
  CMaterial m;
  m.desc.emissive = SL::constant(1, 0, 0, 1);
  m.desc.transparent = true;
  m.desc.diffuse = SL::constant(1, 1, 1, 0.5f);
  m.texture = new Driver3DTest::CFakeRenderTarget2D(1, 4, 4);
  // Drops earlier driver calls, so the single upload counted below belongs to compileShaders.
  driver.calls.clear();
  m.compileShaders(context, meshFormat(), 0);
  EXPECT_EQ(m.getCachedShaderCount(), 2u);  // ambient and transparent
  EXPECT_EQ(driver.callsStartingWith("uploadTexture").size(), 1u);
}

TEST(MaterialDescTest, ProbeOffsetAndBlendKinds) {
  CMaterialDesc d;
  EXPECT_EQ(d.getProbeOffset(true, true), 0.0f);
  d.reflection.on = true;
  d.reflection.offset = -3;
  d.refraction.on = true;
  d.refraction.offset = 1.5f;
  // A negative offset does not come through: reflection alone at -3 answers 0, and together with
  // refraction at 1.5 the answer is 1.5.
  EXPECT_EQ(d.getProbeOffset(true, false), 0.0f);
  EXPECT_EQ(d.getProbeOffset(true, true), 1.5f);
  EXPECT_EQ(d.getProbeOffset(false, true), 1.5f);
  struct {
    int mode;
    uint32_t source, destination;
  } const cases[] = {{0, 3, 5}, {1, 3, 1}, {2, 6, 1}, {7, 2, 4}};
  for (const auto& c : cases) {
    Driver3D::CRenderStates s;
    // Modes 0 to 2 set neither of these starting factors, so a mode that does nothing would be
    // noticed. Mode 7 leaves 2 and 4 in place but still turns blending on.
    s.setSrcBlend(2);
    s.setDestBlend(4);
    Engine::applyGlossMode(s, c.mode);
    EXPECT_TRUE(s.isBlendingEnabled()) << c.mode;
    EXPECT_EQ(s.getSrcBlend(), c.source) << c.mode;
    EXPECT_EQ(s.getDestBlend(), c.destination) << c.mode;
  }
}

std::vector<uint8_t> writeMaterial(Engine::CMaterialBase* m) {
  Util::CMemoryStream stream(true);
  stream.serialPtr(m);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

// Takes the bytes by value because swapBuffer moves them into the stream. The caller's copy stays
// whole and can be altered and read again.
Util::CSmartPtr<Engine::CMaterialBase> readMaterial(std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  Util::CSmartPtr<Engine::CMaterialBase> m;
  Util::serialCountedPtr(stream, m);
  return m;
}

TEST(MaterialStoredFormTest, PlainAndNullMaterialsRoundTripTheirBaseFields) {
  // Reading creates the object from its stored class name, so the classes must be registered
  // before the first read.
  Engine::registerEngineClasses();
  for (bool null : {false, true}) {
    Util::CSmartPtr<CMaterial> m = null ? new CNullMaterial : new CMaterial;
    m->name = "stone";
    m->maskCoordSet = 3;
    m->desc.lighted = false;
    const std::vector<uint8_t> bytes = writeMaterial(m.get());
    // Object id (8), class name (length + text), then the chunks.
    const std::string className = null ? "CNullMaterial" : "CMaterial";
    // The chunks start at 8 + 4 + 9 = 21 for CMaterial and at 8 + 4 + 13 = 25 for CNullMaterial.
    const size_t body = 8 + 4 + className.size();
    // A plain material opens with two four-letter tags in a row, a null material with the base tag
    // alone.
    const std::string tags(bytes.begin() + body, bytes.begin() + body + (null ? 4 : 8));
    EXPECT_EQ(tags, null ? "btam" : "ltambtam");
    Util::CSmartPtr<Engine::CMaterialBase> back = readMaterial(bytes);
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->getClassName(), className);
    EXPECT_EQ(back->name, "stone");
    EXPECT_EQ(back->maskCoordSet, 3);
    auto* plain = dynamic_cast<CMaterial*>(back.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->desc.lighted);  // the description is not stored
    // A null material comes back with a diffuse node of its own, while a plain one has none until
    // somebody sets it.
    EXPECT_EQ(bool(plain->desc.diffuse), null);
    // A newer version byte is refused.
    std::vector<uint8_t> newer = bytes;
    // The version byte follows the tags, at 21 + 8 for the plain material and 25 + 4 for the null
    // one, so at offset 29 in both.
    newer[body + (null ? 4 : 8)] = 1;
    EXPECT_THROW(readMaterial(newer), Util::EVersionException);
  }
}

TEST(MaterialIdentityTest, EqualityCloningAndTypeIds) {
  CNullMaterial a, b;
  a.name = b.name = "n";
  EXPECT_TRUE(a.equals(b));
  b.maskCoordSet = 2;
  EXPECT_FALSE(a.equals(b));
  CMaterial plain;
  // A plain material does not even equal itself, so equals cannot serve to check its clone. That
  // is why equalsBase is used below.
  EXPECT_FALSE(plain.equals(plain));
  EXPECT_FALSE(a.equals(plain));  // another type identifier
  EXPECT_EQ(CMaterial::kTypeId.low, 0x63ef1143u);
  EXPECT_EQ(CMaterial::kTypeId.high, 0x7b8c3213u);
  EXPECT_EQ(CNullMaterial::kTypeId.low, 0x4c3f52cfu);
  EXPECT_EQ(CNullMaterial::kTypeId.high, 0x27b73a64u);
  plain.name = "copy me";
  plain.desc.specularity = 0.25f;
  Util::CSmartPtr<Engine::CMaterialBase> copy = plain.clone();
  EXPECT_TRUE(copy->equalsBase(plain));
  // Cloning carries the description over, unlike the stored form, which loses it.
  EXPECT_EQ(static_cast<CMaterial&>(*copy).desc.specularity, 0.25f);
  Util::CSmartPtr<Engine::CMaterialBase> nullCopy = a.clone();
  // The clone of a null material is a new one of the same type: the name n is not copied.
  EXPECT_EQ(nullCopy->name, "");
  EXPECT_EQ(nullCopy->getTypeId(), CNullMaterial::kTypeId);
}

}  // namespace
